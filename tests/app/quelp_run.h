// Runs the player's main line on the installed sim machine and converts
// expected texts to Shift-JIS.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/quelp_main.h"
#include "common/sjis.h"
#include "sim/sim_machine.h"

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
    bool exact = false;
    std::string out = utf8_to_sjis(utf8, &exact);
    EXPECT_TRUE(exact) << "not convertible: " << utf8;
    return out;
}
