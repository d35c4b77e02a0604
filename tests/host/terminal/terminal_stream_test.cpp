// The plain console stream: Shift-JIS to the locale's text with line ends
// kept and every other control byte (from a song title, say) made visible;
// the screen's text placed by the cursor comes out as lines, as its rows read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "host/terminal/host_terminal.h"
#include "host/terminal/plain_lines.h"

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

// Pieces of text at the cursor places the player gave them, as the stream
// writes them: each row's pieces on one line at their columns.
TEST(PlainLines, PiecesAtTheirRowsAndColumns) {
    struct Piece {
        int column, row;
        std::string text;
    };
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        std::string want;
    } cases[] = {
        {"rows in turn", {{2, 4, "TIMEBASE"}, {2, 5, "TEMPO"}}, "  TIMEBASE\n  TEMPO\n"},
        {"one row, left to right", {{2, 4, "TIMEBASE"}, {11, 4, "480"}, {30, 4, "TR CH"}},
         "  TIMEBASE 480" + std::string(16, ' ') + "TR CH\n"},
        {"back to the left on a row", {{11, 4, "480"}, {2, 4, "TIMEBASE"}}, std::string(11, ' ') + "480\n  TIMEBASE\n"},
        {"a row above", {{0, 9, "MEMO"}, {0, 1, "TITLE"}}, "MEMO\nTITLE\n"},
        {"the piece's own line ends", {{0, 0, "Usage\r\n\r\n  -R\r\n"}, {0, 3, "next"}}, "Usage\r\n\r\n  -R\r\nnext\n"},
        {"where the last piece ended", {{0, 24, "Now "}, {4, 24, "Loading"}}, "Now Loading\n"},
        {"Shift-JIS: a column a byte", {{0, 2, "\x83\x65\x83\x58"}, {4, 2, "!"}}, "\x83\x65\x83\x58!\n"},
        {"a full row wraps", {{0, 0, std::string(80, 'x')}, {0, 1, "y"}}, std::string(80, 'x') + "y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlainLines s;
        std::string out;
        for (const Piece& p : c.pieces) out += plain_lines_place(s, p.column, p.row, p.text.data(), p.text.size()) + p.text;
        out += plain_lines_end(s);
        EXPECT_EQ(out, c.want);
    }
}

}  // namespace
