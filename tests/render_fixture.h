// Runs of the built quelp-render, started the way a user starts it: from a
// shell in a folder of the test's own, which holds the songs it reads and
// the files it writes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "temp_folder.h"

struct RenderRun {
    int status;       // exit code, or -1 when it did not exit
    std::string out;  // everything written to either stream
};

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(temp.path.empty()); }

    // Runs quelp-render with args from the folder, after the shell variable
    // assignments in env ("" for none).
    RenderRun run_render(const std::string& env, const std::string& args) {
        std::string command = "cd '" + dir + "' && " + env + " '" QUELP_BINARY_DIR "/quelp-render' " + args + " 2>&1";
        RenderRun run{-1, ""};
        FILE* p = popen(command.c_str(), "r");
        if (!p) return run;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) run.out.append(buffer, n);
        int status = pclose(p);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    TempFolder temp;
    const std::string dir = temp.path;
};
