// User commands: template expansion with quoted host paths (hostile file
// names included, run through a real shell), the key-to-slot mapping, and
// what is given back to and taken again from the child.
#include "app/user_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "app/console_setup.h"
#include "app/player_reset.h"
#include "app/settings.h"
#include "config/config.h"
#include "machine_access.h"
#include "pc98/dos/dos_fs.h"
#include "platform/machine_install.h"
#include "sim/sim_machine.h"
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
    int run_child(const char* command_line, const char* const* parameters) override {
        views.push_back({command_line, playback.child_running.load(), break_on,
                         vectors[VECTOR_STOP_KEY] == stop_key_handler, gfx_on});
        if (child_chdir) dos_chdir(child_chdir);
        if (child_sets_break) break_on = true;
        return SimMachine::run_child(command_line, parameters);
    }
    std::vector<ChildView> views;
    const char* child_chdir = nullptr;
    bool child_sets_break = false;
};

std::vector<std::string> redraws;
void record_redraw(const char* path) { redraws.emplace_back(path); }

// What /bin/sh prints for line run with the values as its parameters, as
// the host runs a user command; the exit status into *status.
std::string run_sh(const std::string& line, const CommandValues& v, const std::string& dir, int* status) {
    int out[2];
    if (pipe(out) != 0) return "<no pipe>";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl("/bin/sh", "/bin/sh", "-c", line.c_str(), "quelp", v.list[0], v.list[1], v.list[2], v.list[3],
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string printed;
    char buffer[256];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    waitpid(pid, status, 0);
    return printed;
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
        if (expand_command(tmpl, song, out, sizeof out, &values) != 0) return "<too long>";
        return out;
    }
    std::string value(CommandValue k) const { return values.text[k]; }

    ChildSim m;
    std::string dir;
    CommandValues values{};
};

TEST_F(UserCommandTest, ExpandsTemplateSequences) {
    put("SONG.RCP");
    put("SONG.DOC");
    put("OTHER.MID");
    struct Case {
        const char* tmpl;
        const char* song;
        const char* want;
    };
    const Case cases[] = {
        {"VIEW /P README", "SONG.RCP", "VIEW /P README"},
        {"echo $$HOME $$$$", "SONG.RCP", "echo $HOME $$"},
        {"play $F", "SONG.RCP", "play \"${1}\""},
        {"x $f.MID", "SONG.RCP", "x \"${2}\".MID"},
        {"less $d; less $h", "SONG.RCP", "less \"${3}\"; less \"${4}\""},
        {"less $d!", "OTHER.MID", "less !"},  // no document: left out
        {"a$xb$Zc", "SONG.RCP", "abc"},       // unknown sequences dropped whole
        {"end$", "SONG.RCP", "end"},
        {"a$\x83\x41" "b", "SONG.RCP", "ab"},  // "$ア": the whole character goes
        // Each place in the quotes gets the reference that works there.
        {"echo \"[$F]\" '[$F]' \\'$F\\\"$F", "SONG.RCP",
         "echo \"[${1}]\" '['\"${1}\"']' \\'\"${1}\"\\\"\"${1}\""},
        {"echo '\"' $F \"'\" $F", "SONG.RCP", "echo '\"' \"${1}\" \"'\" \"${1}\""},
        {"echo \x83\x5C'$F'", "SONG.RCP", "echo \x83\x5C''\"${1}\"''"},  // "ソ" ends in a backslash byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        EXPECT_EQ(expand(c.tmpl, c.song), c.want);
    }
    expand("$F", "A:\\SONG.RCP");
    EXPECT_EQ(value(COMMAND_VALUE_SONG), dir + "/SONG.RCP");
    EXPECT_EQ(value(COMMAND_VALUE_STEM), dir + "/SONG");
    EXPECT_EQ(value(COMMAND_VALUE_DOC), dir + "/SONG.DOC");
    EXPECT_EQ(value(COMMAND_VALUE_HOSOKU), dir + "/SONG.DOC");  // no katakana file: DOC next
    expand("$F", "OTHER.MID");
    EXPECT_EQ(value(COMMAND_VALUE_DOC), "");
}

TEST_F(UserCommandTest, HostNamesKeepTheirSpellingAndLoseOnlyTheirLastExtension) {
    put("My.Song.rcp");
    const std::string dos = dosfs_dos_path_of(*m.dos, dir + "/My.Song.rcp");
    ASSERT_FALSE(dos.empty());
    expand("$F", dos.c_str());
    EXPECT_EQ(value(COMMAND_VALUE_SONG), dir + "/My.Song.rcp");
    EXPECT_EQ(value(COMMAND_VALUE_STEM), dir + "/My.Song");
}

// Whatever a song or its document is called, and wherever the template puts
// it (bare, in double quotes, in single quotes), the shell sees its path as
// one word: printf prints it back unchanged and nothing else runs.
TEST_F(UserCommandTest, HostileFileNamesCannotAddCommands) {
    const std::vector<std::string> names = {
        "it's",        "$(touch INJECTED)", "a;touch INJECTED;#", "`touch INJECTED`", "two\nlines",
        "'; touch INJECTED; '", "\"; touch INJECTED; \"", "q\"\\x", "$HOME", "${IFS}*",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string host = put(name + ".rcp");
        put(name + ".doc");
        const std::string dos = dosfs_dos_path_of(*m.dos, host);
        ASSERT_FALSE(dos.empty());
        const std::string stem = host.substr(0, host.size() - 4);
        // Quotes of the other kind inside a quoted part are the template's own text.
        const std::string want = host + "|" + host + "|" + host + "|'" + stem + "'|\"" + stem + ".doc\"|END";
        const std::string line = expand("printf '%s|' $F \"$F\" '$F' \"'$f'\" '\"'$d'\"'; printf END", dos.c_str());
        int status = -1;
        EXPECT_EQ(run_sh(line, values, dir, &status), want) << line;
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(std::filesystem::exists(dir + "/INJECTED"));
    }
}

TEST_F(UserCommandTest, OverlongLineIsRefusedWithoutOverrun) {
    put("SONG.RCP");
    std::string tmpl(COMMAND_LINE_MAX - 3, 'x');
    EXPECT_EQ(expand(tmpl.c_str(), "SONG.RCP"), tmpl);
    EXPECT_EQ(expand((tmpl + " $F").c_str(), "SONG.RCP"), "<too long>");
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(expand_command("12345678", "SONG.RCP", small, sizeof small, &values), -1);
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
    ASSERT_EQ(m.child_parameters.size(), 3u);
    EXPECT_EQ(m.child_parameters[0].size(), size_t{COMMAND_VALUES});  // the song's files, for the line to refer to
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
    EXPECT_EQ(keys_waiting(m), 0u);  // the key was taken before the screen came back

    m.transcript.clear();
    m.press_key_at_us(0, 0x1C0D);
    run_command_shell("SONG.RCP");
    EXPECT_EQ(m.child_commands.back(), "");
    EXPECT_TRUE(m.child_parameters.back().empty());
    EXPECT_EQ(m.transcript.find(WAIT_MESSAGE), std::string::npos);
    EXPECT_EQ(keys_waiting(m), 1u);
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
