// QUELP.CFG parsing: separators, line limits, the file's end, keys matched
// exactly, later keys winning, comments cut without half characters, and
// the palette and memory failures.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config.h"
#include "pc98/dos/dos_fs.h"
#include "sim_fixture.h"
#include "temp_folder.h"

namespace {

std::string palettes(int skip = 0) {
    std::string s;
    for (int n = 1; n <= 16; ++n) {
        if (n != skip) s += "PALETTE" + std::to_string(n) + " = 123\n";
    }
    return s;
}

class ConfigTest : public SimTest {
protected:
    void TearDown() override {
        config_release();
        SimTest::TearDown();
    }
    int parse(const std::string& text) {
        text_ = text;
        config_reader_from_memory(text_.data(), static_cast<uint32_t>(text_.size()));
        return parse_config();
    }
    static std::string command(int slot) { return config.commands[slot] ? config.commands[slot] : "(absent)"; }
    static std::string comment(int slot) { return config.comments[slot] ? config.comments[slot] : "(absent)"; }
    std::string text_;
};

struct CommandCase {
    const char* line;
    int slot;
    const char* want;
};

TEST_F(ConfigTest, CommandValueIsTheRestOfTheLineAfterTheKey) {
    const CommandCase cases[] = {
        {"F1=less $d", 0, "less $d"},
        {"F1 less $d", 0, "less $d"},
        {"F1 = less $d", 0, "less $d"},
        {"\t F1\t=\t less  $d  ", 0, "less  $d  "},  // inner and trailing blanks stay
        {"F1 =a=b c", 0, "a=b c"},                    // "=" after the first character stays
        {"F1", 0, "(absent)"},
        {"F1 = ", 0, "(absent)"},
        {"F10 x", 9, "x"},
        {"SF1 y", 10, "y"},
        {"CF10 z", 29, "z"},
        {"f1 lower", 0, "(absent)"},                  // keys are matched exactly
        {"F11 out of range", 0, "(absent)"},
        {"F1 a\rb", 0, "ab"},                         // CR anywhere is ignored
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(parse(palettes() + c.line + "\n"), 0);
        EXPECT_EQ(command(c.slot), c.want);
    }
}

TEST_F(ConfigTest, PaletteLevelsFromTheFirstThreeCharacters) {
    struct Case {
        const char* value;
        uint8_t red, green, blue;
    } cases[] = {{"0AF", 0, 10, 15}, {"F", 15, 0, 0}, {"aBz9", 10, 11, 0}, {"=fff", 15, 15, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(parse(palettes(3) + "PALETTE3 " + c.value + "\n"), 0);
        EXPECT_EQ(config.palette_red[2], c.red);
        EXPECT_EQ(config.palette_green[2], c.green);
        EXPECT_EQ(config.palette_blue[2], c.blue);
        EXPECT_EQ(config.palette_red[0], 1);  // the other entries keep their own values
    }
}

TEST_F(ConfigTest, PaletteFailures) {
    struct Case {
        const char* name;
        std::string text;
        int want;
    } cases[] = {
        {"PALETTE9 missing", palettes(9), -11},
        {"lower-case key does not count", palettes(1) + "palette1 = 123\n", -3},
        {"key without value fails at once", "PALETTE5\n" + palettes(), -7},
        {"key with only separators", palettes() + "PALETTE16 = \t\n", -18},
        {"lowest missing entry wins", palettes(12).erase(palettes(12).find("PALETTE4 "), 14), -6},
        {"empty file", "", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.text), c.want);
    }
}

TEST_F(ConfigTest, LinesEndAtLfAndTheFileAtItsEndOrAt1A) {
    // The last line needs no LF.
    std::string all = palettes();
    all.pop_back();
    EXPECT_EQ(parse(all), 0);
    // 0x1A ends the file: what follows is never read.
    EXPECT_EQ(parse(palettes(16) + "\x1A" + "PALETTE16 123\n"), -18);
    EXPECT_EQ(parse(palettes() + "F1 ok\x1A\nF2 never\n"), 0);
    EXPECT_EQ(command(0), "ok");
    EXPECT_EQ(command(1), "(absent)");
    // CR LF line ends.
    std::string crlf;
    for (char c : palettes()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(parse(crlf + "F1 x\r\n"), 0);
    EXPECT_EQ(command(0), "x");
}

TEST_F(ConfigTest, LongLineKeepsEightyCharactersAndTheNextLineIsRead) {
    std::string value(97, 'v');
    ASSERT_EQ(parse(palettes() + "F1 " + value + "\nF2 next\n"), 0);
    EXPECT_EQ(command(0), std::string(77, 'v'));
    EXPECT_EQ(command(1), "next");
}

TEST_F(ConfigTest, CommentLinesAndUnknownKeysAreIgnored) {
    ASSERT_EQ(parse(palettes() + "#F1 commented out\nWHATEVER 1 2 3\n\n \t= \nF2 y\n"), 0);
    EXPECT_EQ(command(0), "(absent)");
    EXPECT_EQ(command(1), "y");
}

TEST_F(ConfigTest, LaterKeyWinsAndTheEarlierStringIsFreed) {
    uint64_t before = m.heap_used;
    ASSERT_EQ(parse(palettes() + "PALETTE2 FFF\nF1 first\nF1 second\nCOMMENT1 a\nCOMMENT1 b\n"), 0);
    EXPECT_EQ(config.palette_red[1], 15);
    EXPECT_EQ(command(0), "second");
    EXPECT_EQ(comment(0), "b");
    EXPECT_EQ(m.heap_used - before, sizeof "second" + sizeof "b");
}

TEST_F(ConfigTest, CommentsAreCutAtThirtySixBytesWithoutHalfACharacter) {
    const std::string a35(35, 'a');
    struct Case {
        const char* name;
        std::string value;
        std::string want;
    } cases[] = {
        {"40 bytes keep 36", std::string(40, 'c'), std::string(36, 'c')},
        {"36 bytes kept whole", std::string(36, 'c'), std::string(36, 'c')},
        {"lead byte at byte 36 becomes a blank", a35 + "\x82\xA0xyz", a35 + " "},
        {"character ending at byte 36 stays", std::string(34, 'a') + "\x82\xA0xyz",
         std::string(34, 'a') + "\x82\xA0"},
        // Byte 36 is 0x81 but the second byte of the character before it.
        {"trail byte with a lead value stays", std::string(34, 'a') + "\x81\x81\x81\x81",
         std::string(34, 'a') + "\x81\x81"},
        {"half-width katakana are single bytes", std::string(35, '\xB1') + "\x82\xA0",
         std::string(35, '\xB1') + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(parse(palettes() + "COMMENT30 = " + c.value + "\n"), 0);
        EXPECT_EQ(comment(29), c.want);
    }
}

TEST_F(ConfigTest, DirectoriesTakeTheSecondField) {
    ASSERT_EQ(parse(palettes() + "DLDIR = A:\\DOC\\ extra\nMIDIDIR\n"), 0);
    EXPECT_STREQ(config.dl_dir, "A:\\DOC\\");
    EXPECT_STREQ(config.midi_dir, "");
    ASSERT_EQ(parse(palettes() + "MIDIDIR=B:\\SONGS\nMIDIDIR\n"), 0);
    EXPECT_STREQ(config.midi_dir, "");  // the later, empty value wins
}

TEST_F(ConfigTest, NoMemoryForACommandOrAComment) {
    m.heap_limit = m.heap_used + 4;
    EXPECT_EQ(parse(palettes() + "F1 abc\n"), 0);  // 4 bytes fit
    EXPECT_EQ(parse(palettes() + "SF2 abcd\n"), -19);
    EXPECT_EQ(parse(palettes() + "COMMENT3 abcd\n"), -20);
    EXPECT_EQ(parse(palettes() + "F1\nCOMMENT1\n"), 0);  // absent values need no memory
}

TEST_F(ConfigTest, ExampleFileOfTheProjectParses) {
    std::ifstream in(QUELP_SOURCE_DIR "/examples/QUELP.CFG", std::ios::binary);
    ASSERT_TRUE(in);
    ASSERT_EQ(parse(std::string(std::istreambuf_iterator<char>(in), {})), 0);
    EXPECT_EQ(command(0), "if [ -n \"$d\" ]; then less $d; else echo \"$F has no document\" | less; fi");
    EXPECT_EQ(comment(0), "Read the song's document");
    EXPECT_STREQ(config.midi_dir, "");
}

// QUELP.CFG is looked up in the program's own directory, found through its
// DOS path; the read buffer is given back whatever the result.
TEST_F(ConfigTest, ReadConfigLooksInTheProgramsDirectory) {
    TempFolder temp;
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path root = temp.path;
    std::filesystem::create_directories(root / "BIN");
    std::filesystem::create_directories(root / "\xe8\xa1\xa8");  // 表, Shift-JIS 95 5C
    std::ofstream(root / "BIN" / "QUELP.CFG", std::ios::binary) << palettes() << "F1 bin\n";
    std::ofstream(root / "\xe8\xa1\xa8" / "QUELP.CFG", std::ios::binary) << palettes() << "F1 kanji\n";
    dosfs_map_drive(*m.dos, 0, root.string());
    const std::string deep = "A:\\" + std::string(8, 'D') + "\\" + std::string(8, 'D') + "\\" +
                             std::string(8, 'D') + "\\" + std::string(8, 'D') + "\\" + std::string(8, 'D') +
                             "\\" + std::string(8, 'D') + "\\" + std::string(8, 'D') + "\\QUELP.EXE";
    struct Case {
        std::string program;
        int result;
        const char* f1;
    } cases[] = {
        {"A:\\BIN\\QUELP.EXE", 0, "bin"},
        {"A:BIN\\QUELP.EXE", 0, "bin"},
        {"A:\\QUELP.EXE", 1, "(absent)"},  // not in the current or root directory
        {"A:\\\x95\x5C\\QUELP.EXE", 0, "kanji"},
        // The second byte of 表 is "\\" but ends no directory.
        {"A:\\BIN\\\x95\x5C.EXE", 0, "bin"},
        {deep, 1, "(absent)"},  // QUELP.CFG beside it would pass the path limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const uint64_t before = m.heap_used;
        EXPECT_EQ(read_config(c.program.c_str()), c.result);
        EXPECT_EQ(command(0), c.f1);
        config_release();
        EXPECT_EQ(m.heap_used, before);
    }
}

TEST(ConfigField, GetFieldCountsRunsOfSeparators) {
    char out[8];
    EXPECT_EQ(get_field(" =KEY== a\tb ", out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "KEY");
    EXPECT_EQ(get_field(" =KEY== a\tb ", out, sizeof out, 2), 0);
    EXPECT_STREQ(out, "b");
    EXPECT_EQ(get_field(" =KEY== a\tb ", out, sizeof out, 3), -1);
    EXPECT_EQ(get_field("K 0123456789", out, sizeof out, 1), 0);
    EXPECT_STREQ(out, "0123456");  // cut to the output's size
}

}  // namespace
