// User commands: template expansion with quoted host paths (hostile file
// names included, run through a real shell), the key-to-slot mapping, and
// what is given back to and taken again from the child.
#include "app/user_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/console_setup.h"
#include "app/player_reset.h"
#include "app/settings.h"
#include "config/config.h"
#include "platform/dos_fs.h"
#include "platform/sim/sim_machine.h"
#include "song/playback_state.h"
#include "song_writer.h"

namespace {

// What the player had given back while the child ran.
struct ChildView {
    std::string line;
    int child_running;
    bool break_on;
    bool stop_vector_ours;
    bool gfx_on;
};

class ChildSim : public SimMachine {
public:
    int run_child(const char* command_line) override {
        views.push_back({command_line, playback.child_running.load(), break_on,
                         vectors[VECTOR_STOP_KEY] == stop_key_handler, gfx_on});
        if (child_chdir) dos_chdir(child_chdir);
        if (child_sets_break) break_on = true;
        return SimMachine::run_child(command_line);
    }
    std::vector<ChildView> views;
    const char* child_chdir = nullptr;
    bool child_sets_break = false;
};

std::vector<std::string> redraws;
void record_redraw(const char* path) { redraws.emplace_back(path); }

// The POSIX single-quoted form of text.
std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class UserCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine_install(&m);
        player_reset();
        char pattern[] = "/tmp/quelp-usercmd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        dosfs_map_drive(*m.dos, 0, dir);
        settings_reset();
        redraws.clear();
        user_command_redraw = record_redraw;
        console_setup();
        hook_stop_key();
        m.break_on = false;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        player_reset();
        machine_install(nullptr);
    }

    std::string put(const std::string& relative) {
        const std::filesystem::path p = dir + "/" + relative;
        std::filesystem::create_directories(p.parent_path());
        EXPECT_TRUE(write_host_file(p.string(), Bytes{'x'}));
        return p.string();
    }

    std::string expand(const char* tmpl, const char* song) {
        char out[COMMAND_LINE_MAX + 1] = "unchanged";
        if (expand_command(tmpl, song, out, sizeof out) != 0) return "<too long>";
        return out;
    }

    ChildSim m;
    std::string dir;
};

TEST_F(UserCommandTest, ExpandsTemplateSequences) {
    put("SONG.RCP");
    put("SONG.DOC");
    put("OTHER.MID");
    const std::string song = quoted(dir + "/SONG.RCP");
    const std::string stem = quoted(dir + "/SONG");
    const std::string doc = quoted(dir + "/SONG.DOC");
    struct Case {
        const char* tmpl;
        const char* song;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"VIEW /P README", "SONG.RCP", "VIEW /P README"},
        {"echo $$HOME $$$$", "SONG.RCP", "echo $HOME $$"},
        {"play $F", "SONG.RCP", "play " + song},
        {"play $F", "A:\\SONG.RCP", "play " + song},
        {"x $f.MID", "SONG.RCP", "x " + stem + ".MID"},
        {"less $d", "SONG.RCP", "less " + doc},
        {"less $h", "SONG.RCP", "less " + doc},  // no katakana file: DOC next
        {"less $d!", "OTHER.MID", "less !"},     // no document: left out
        {"a$xb$Zc", "SONG.RCP", "abc"},          // unknown sequences dropped whole
        {"end$", "SONG.RCP", "end"},
        {"a$\x83\x41" "b", "SONG.RCP", "ab"},  // "$ア": the whole character goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        EXPECT_EQ(expand(c.tmpl, c.song), c.want);
    }
}

TEST_F(UserCommandTest, HostNamesKeepTheirSpellingAndLoseOnlyTheirLastExtension) {
    put("My.Song.rcp");
    const std::string dos = dosfs_dos_path_of(*m.dos, dir + "/My.Song.rcp");
    ASSERT_FALSE(dos.empty());
    EXPECT_EQ(expand("$F", dos.c_str()), quoted(dir + "/My.Song.rcp"));
    EXPECT_EQ(expand("$f", dos.c_str()), quoted(dir + "/My.Song"));
}

// Whatever a file is called, the shell sees its path as one word: printf
// prints it back unchanged and nothing else runs.
TEST_F(UserCommandTest, HostileFileNamesCannotAddCommands) {
    const std::vector<std::string> names = {
        "it's.rcp",        "$(echo INJECTED).rcp", "a;echo INJECTED;.rcp", "`echo INJECTED`.rcp",
        "two\nlines.rcp",  "'; echo INJECTED; '.rcp", "q\"\\x.rcp",       "$HOME.rcp",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string host = put(name);
        const std::string dos = dosfs_dos_path_of(*m.dos, host);
        ASSERT_FALSE(dos.empty());
        for (const char* seq : {"$F", "$f"}) {
            const std::string want = seq[1] == 'F' ? host : host.substr(0, host.size() - 4);
            const std::string tmpl = std::string("printf '%s|' ") + seq + " ; printf END";
            const std::string line = expand(tmpl.c_str(), dos.c_str());
            FILE* shell = popen(line.c_str(), "r");
            ASSERT_NE(shell, nullptr);
            std::string printed;
            char buffer[256];
            size_t got;
            while ((got = fread(buffer, 1, sizeof buffer, shell)) > 0) printed.append(buffer, got);
            EXPECT_EQ(pclose(shell), 0);
            EXPECT_EQ(printed, want + "|END");
        }
    }
}

TEST_F(UserCommandTest, HostileDocumentNameIsQuotedToo) {
    const std::string song = put("'$(id)'.rcp");
    const std::string doc = put("'$(id)'.doc");
    const std::string dos = dosfs_dos_path_of(*m.dos, song);
    ASSERT_FALSE(dos.empty());
    EXPECT_EQ(expand("less $d", dos.c_str()), "less " + quoted(doc));
    EXPECT_EQ(quoted(doc), "'" + dir + "/'\\''$(id)'\\''.doc'");
}

TEST_F(UserCommandTest, OverlongLineIsRefusedWithoutOverrun) {
    put("SONG.RCP");
    std::string tmpl(COMMAND_LINE_MAX - 3, 'x');
    EXPECT_EQ(expand(tmpl.c_str(), "SONG.RCP"), tmpl);
    EXPECT_EQ(expand((tmpl + " $F").c_str(), "SONG.RCP"), "<too long>");
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(expand_command("12345678", "SONG.RCP", small, sizeof small), -1);
    EXPECT_STREQ(small, "");

    static char long_command[COMMAND_LINE_MAX + 8];
    std::memset(long_command, 'y', sizeof long_command - 1);
    config.commands[0] = long_command;
    run_user_command(COMMAND_KIND_PLAIN, 0, "SONG.RCP");
    EXPECT_TRUE(m.views.empty());
    EXPECT_TRUE(redraws.empty());
}

TEST_F(UserCommandTest, KeysSelectTheirSlotsAndAbsentSlotsDoNothing) {
    static char f1[] = "one", shift_f4[] = "four", ctrl_f10[] = "ten";
    config.commands[0] = f1;
    config.commands[13] = shift_f4;
    config.commands[29] = ctrl_f10;
    run_user_command(COMMAND_KIND_PLAIN, 0, "SONG.RCP");
    run_user_command(COMMAND_KIND_SHIFT, 3, "SONG.RCP");
    run_user_command(COMMAND_KIND_CTRL, 9, "SONG.RCP");
    run_user_command(COMMAND_KIND_PLAIN, 1, "SONG.RCP");  // absent
    run_user_command(4, 0, "SONG.RCP");                   // no such kind
    EXPECT_EQ(m.child_commands, (std::vector<std::string>{"one", "four", "ten"}));
    EXPECT_EQ(redraws.size(), 3u);
}

TEST_F(UserCommandTest, ChildGetsConsoleBreakAndStopKeyBack) {
    static char cmd[] = "view";
    config.commands[2] = cmd;
    settings.saved_break = 1;
    m.child_sets_break = false;
    run_user_command(COMMAND_KIND_PLAIN, 2, "A:\\SONG.RCP");
    ASSERT_EQ(m.views.size(), 1u);
    const ChildView& v = m.views[0];
    EXPECT_EQ(v.child_running, 1);
    EXPECT_TRUE(v.break_on);            // the user's BREAK state for the child
    EXPECT_FALSE(v.stop_vector_ours);   // DOS's STOP key
    EXPECT_FALSE(v.gfx_on);             // plain text screen
    // Taken again afterwards, and the play screen drawn anew.
    EXPECT_EQ(playback.child_running.load(), 0);
    EXPECT_FALSE(m.break_on);
    EXPECT_EQ(settings.saved_break, 1);
    EXPECT_EQ(m.vectors[VECTOR_STOP_KEY], stop_key_handler);
    EXPECT_TRUE(m.gfx_on);
    EXPECT_EQ(redraws, (std::vector<std::string>{"A:\\SONG.RCP"}));

    // BREAK as the child left it is what the player gives back later.
    settings.saved_break = 0;
    m.child_sets_break = true;
    run_user_command(COMMAND_KIND_PLAIN, 2, "A:\\SONG.RCP");
    EXPECT_FALSE(m.views[1].break_on);
    EXPECT_EQ(settings.saved_break, 1);
    EXPECT_FALSE(m.break_on);
}

// "なにかキーを押してください"
const char WAIT_MESSAGE[] =
    "\x82\xC8\x82\xC9\x82\xA9\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD"
    "\x82\xBE\x82\xB3\x82\xA2";

TEST_F(UserCommandTest, WaitAfterChildAppliesToCommandsNotToTheShell) {
    static char cmd[] = "view";
    config.commands[0] = cmd;
    settings.wait_after_child = 1;
    m.press_key_at_us(0, 0x1C0D);
    run_user_command(COMMAND_KIND_PLAIN, 0, "SONG.RCP");
    EXPECT_NE(m.transcript.find(std::string("\r\n") + WAIT_MESSAGE + "\r\n"), std::string::npos);
    EXPECT_TRUE(m.keys.empty());  // the key was taken before the screen came back

    m.transcript.clear();
    m.press_key_at_us(0, 0x1C0D);
    run_command_shell("SONG.RCP");
    EXPECT_EQ(m.child_commands.back(), "");
    EXPECT_EQ(m.transcript.find(WAIT_MESSAGE), std::string::npos);
    EXPECT_EQ(m.keys.size(), 1u);
    EXPECT_EQ(redraws.size(), 2u);
    EXPECT_EQ(m.views.back().child_running, 1);
}

TEST_F(UserCommandTest, FilerDirectorySurvivesAChildThatChangesIt) {
    std::filesystem::create_directories(dir + "/SONGS");
    std::filesystem::create_directories(dir + "/ELSE");
    ASSERT_EQ(dos_chdir("A:\\SONGS"), DOS_OK);
    m.child_chdir = "A:\\ELSE";
    char cwd[64];

    settings.filer_mode = 1;
    run_command_shell("SONG.RCP");
    ASSERT_EQ(dos_get_cwd(0, cwd), DOS_OK);
    EXPECT_STREQ(cwd, "SONGS");

    // Outside the filer the directory is left as the child made it.
    settings.filer_mode = 0;
    run_command_shell("SONG.RCP");
    ASSERT_EQ(dos_get_cwd(0, cwd), DOS_OK);
    EXPECT_STREQ(cwd, "ELSE");
}

}  // namespace
