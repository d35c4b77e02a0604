// The plain console stream: Shift-JIS to the locale's text with line ends
// kept and every other control byte (from a song title, say) made visible.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "host/terminal/host_terminal.h"

namespace {

// What terminal_write_stream wrote to standard output for each chunk in turn.
std::string stream_output(std::initializer_list<std::string> chunks) {
    std::fflush(stdout);
    FILE* capture = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(capture), 1);
    for (const std::string& c : chunks) terminal_write_stream(c.data(), c.size());
    dup2(saved, 1);
    close(saved);
    std::rewind(capture);
    std::string out;
    int ch;
    while ((ch = std::fgetc(capture)) != EOF) out.push_back(static_cast<char>(ch));
    std::fclose(capture);
    return out;
}

TEST(TerminalStream, LineEndsPassControlsShowAsPictures) {
    // The stream takes the locale from the environment the first time it runs.
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!std::setlocale(LC_ALL, "")) GTEST_SKIP() << "no UTF-8 locale";
    const struct {
        std::initializer_list<std::string> chunks;
        std::string out;
    } cases[] = {
        {{"\x8e\x77\x92\xe8\r\n"}, "\xe6\x8c\x87\xe5\xae\x9a\r\n"},          // 指定 CR LF
        {{"a\x1b[2Jb"}, "a\xe2\x90\x9b[2Jb"},                                // ESC never passes
        {{"a\rb"}, "a\xe2\x90\x8d" "b"},                                     // a lone CR is shown
        {{"end\r", "\nnext"}, "end\r\nnext"},                                // CR LF split over two writes
        {{"x\r", "y"}, "x\xe2\x90\x8dy"},
        {{"\a\t"}, "\a\t"},
    };
    for (const auto& c : cases) EXPECT_EQ(stream_output(c.chunks), c.out);
}

}  // namespace
