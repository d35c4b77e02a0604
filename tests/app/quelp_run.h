// Runs the player's main line on the installed sim machine and converts
// expected texts to Shift-JIS.
#pragma once

#include <iconv.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/quelp_main.h"
#include "platform/sim/sim_machine.h"

struct QuelpRun {
    int code;
    std::string transcript;  // everything written to the console
};

// quelp_main with argument 0 "A:\QUELP.EXE" and the given user words.
inline QuelpRun run_quelp(const std::vector<std::string>& words) {
    std::vector<std::string> args{"A:\\QUELP.EXE"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    QuelpRun run{-1, ""};
    try {
        quelp_main(static_cast<int>(args.size()), argv.data());
        ADD_FAILURE() << "quelp_main returned instead of exiting";
    } catch (const SimExit& e) {
        run.code = e.code;
    }
    run.transcript = sim().transcript;
    return run;
}

// The Shift-JIS bytes of a UTF-8 text.
inline std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t src_left = in.size();
    size_t dst_left = out.size();
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    EXPECT_NE(r, static_cast<size_t>(-1)) << "not convertible: " << utf8;
    out.resize(out.size() - dst_left);
    return out;
}
