// The main line on the sim machine: the command line into the settings,
// the usage exit, the configuration failures with the machine given back,
// and a start-up that reads QUELP.CFG beside the program.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/console_setup.h"
#include "app/exit.h"
#include "app/settings.h"
#include "config/config.h"
#include "machine_access.h"
#include "pc98/dos/dos_fs.h"
#include "quelp_run.h"
#include "sim_fixture.h"
#include "song_writer.h"
#include "temp_folder.h"

namespace {

const char usage_text[] =
    "Usage: QUELP {option} (filename)\r\n"
    "\r\n"
    "       No filename : Filer Mode\r\n"
    "       filename [*]: Wild Card\r\n"
    "\r\n"
    "Option : -SMPUA   MIDI Output S-MPU PORT A\r\n"
    "         -SMPUB   MIDI Output S-MPU PORT B\r\n"
    "         -MPU     MIDI Output MPU\r\n"
    "         -SB      MIDI Output SB16\r\n"
    "         -RS      MIDI Output RS232C\r\n"
    "         -F5      MIDI Output RS232C 32CH\r\n"
    "         -RATE1   RS232C 31250 bps(default)\r\n"
    "         -RATE2   RS232C 38400 bps\r\n"
    "         -CA      Send CM6 File PORT A(default)\r\n"
    "         -CB      Send CM6 File PORT B\r\n"
    "         -GA      Send GSD File PORT A(default)\r\n"
    "         -GB      Send GSD File PORT B\r\n"
    "         -R       Repeat Play (No Filer Mode Only)\r\n"
    "         -N       No Reset Sound Module\r\n"
    "         -B       No Send Bank Change\r\n"
    "         -W       Wait Keyin form Child Process\r\n";

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class StartTest : public SimTest {
protected:
    void TearDown() override {
        config_release();
        SimTest::TearDown();
    }
    // Drive A: becomes the test's folder, holding QUELP.CFG with this text.
    void write_config(const std::string& text) {
        ASSERT_FALSE(temp.path.empty());
        std::ofstream(folder_ / "QUELP.CFG", std::ios::binary) << text;
        dosfs_map_drive(*m.dos, 0, folder_.string());
    }
    // The machine as the player must leave it on every way out.
    void expect_machine_given_back(bool break_state) {
        EXPECT_FALSE(m.gfx_on);
        EXPECT_TRUE(m.function_row_shown);
        EXPECT_TRUE(m.cursor_visible);
        EXPECT_EQ(m.break_on, break_state);
        EXPECT_EQ(m.vectors[VECTOR_STOP_KEY], &bios_stop_handler);
    }
    void write_song(const char* name, const Bytes& bytes) {
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TempFolder temp;
    const std::filesystem::path folder_ = temp.path;
};

// Half a second of one note at 120 beats per minute.
Bytes short_song() {
    return SmfBuilder()
        .format(0)
        .division(480)
        .track({delta(0), tempo(500000), note_on(0, 60, 100), delta(480), note_off(0, 60), delta(0),
                end_of_track()})
        .bytes();
}

std::string all_palettes(int skip) {
    std::string s;
    for (int n = 1; n <= 16; ++n) {
        if (n != skip) s += "PALETTE" + std::to_string(n) + " = " + "0123456789ABCDEF"[n - 1] + "00\n";
    }
    return s;
}

TEST_F(StartTest, BadCommandLinePrintsUsageAndTouchesNothing) {
    const std::vector<std::vector<std::string>> lines = {
        {"-X"}, {"SONG", "-R"}, {"A", "B"}, {"-MPU2"}, {"-"}, {"-SMPUAB", "SONG"}, {"-R", "-mpu2"},
    };
    for (const auto& words : lines) {
        SCOPED_TRACE(words.front());
        m.transcript.clear();
        QuelpRun run = run_quelp(words);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.transcript, usage_text);
        EXPECT_TRUE(m.break_on);
        EXPECT_FALSE(m.gfx_on);
        EXPECT_EQ(m.vectors[VECTOR_STOP_KEY], &bios_stop_handler);
    }
}

struct SettingsCase {
    std::vector<std::string> words;
    int filer_mode, repeat_play;
    int interface_count, dual_port;
    MidiInterface port_a, port_b;
};

// Each command line runs until QUELP.CFG is found missing; the settings are
// then as the command line made them.
TEST_F(StartTest, CommandLineFillsTheSettings) {
    const SettingsCase cases[] = {
        {{}, 1, 0, 0, 2, IF_MPU98, IF_MPU98},
        {{"-R"}, 1, 0, 0, 2, IF_MPU98, IF_MPU98},
        {{"-R", "SONG.RCP"}, 0, 1, 0, 2, IF_MPU98, IF_MPU98},
        {{"-mpu"}, 1, 0, 1, 0, IF_MPU98, IF_MPU98},
        {{"-SMPUB", "SONG"}, 0, 0, 1, 0, IF_SMPU_B, IF_MPU98},
        {{"-SMPUA", "-SMPUB"}, 1, 0, 2, 2, IF_SMPU_A, IF_SMPU_B},
        {{"-SB", "-SB", "-MPU"}, 1, 0, 2, 2, IF_SB16, IF_MPU98},
        {{"-SB", "-MPU", "-RS"}, 1, 0, 2, 2, IF_SB16, IF_MPU98},
        {{"-F5", "-MPU"}, 1, 0, 2, 2, IF_RS232C_32CH_A, IF_RS232C_32CH_B},
        {{"-MPU", "-SB", "-f5", "X.MID"}, 0, 0, 2, 2, IF_RS232C_32CH_A, IF_RS232C_32CH_B},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        QuelpRun run = run_quelp(c.words);
        EXPECT_EQ(run.code, 10);
        EXPECT_EQ(settings.filer_mode, c.filer_mode);
        EXPECT_EQ(settings.repeat_play, c.repeat_play);
        EXPECT_EQ(settings.interface_count, c.interface_count);
        EXPECT_EQ(settings.dual_port, c.dual_port);
        EXPECT_EQ(settings.port_a_interface, c.port_a);
        if (c.dual_port == 2 && c.interface_count == 2) {
            EXPECT_EQ(settings.port_b_interface, c.port_b);
        }
    }
}

TEST_F(StartTest, LaterSwitchOptionsOverrideEarlierOnes) {
    run_quelp({"-RATE2", "-RATE1", "-CB", "-GB", "-GA", "-N", "-B", "-W", "SONG"});
    EXPECT_EQ(settings.rs232c_38400, 0);
    EXPECT_EQ(settings.cm6_port, 1);
    EXPECT_EQ(settings.gsd_port, 0);
    EXPECT_EQ(settings.send_reset, 0);
    EXPECT_EQ(settings.no_bank_change, 1);
    EXPECT_EQ(settings.wait_after_child, 1);
    run_quelp({"-RATE1", "-rate2"});
    EXPECT_EQ(settings.rs232c_38400, 1);
    EXPECT_EQ(settings.send_reset, 1);  // every run starts from the initial settings
}

TEST_F(StartTest, MissingConfigGivesTheMachineBackThenTheMessage) {
    for (bool break_state : {true, false}) {
        SCOPED_TRACE(break_state);
        m.break_on = break_state;
        m.transcript.clear();
        QuelpRun run = run_quelp({"-MPU", "SONG.MID"});
        EXPECT_EQ(run.code, 10);
        EXPECT_TRUE(m.ctrl_c_ignored);
        expect_machine_given_back(break_state);
        EXPECT_FALSE(mpu98_in_uart_mode(m));  // the interfaces come after the configuration
        EXPECT_TRUE(ends_with(run.transcript, sjis("QUELP.CFG がみつかりません") + "\r\n"));
    }
}

TEST_F(StartTest, NoMemoryForTheReadBuffer) {
    m.heap_limit = m.heap_used + 100;
    QuelpRun run = run_quelp({});
    EXPECT_EQ(run.code, 18);
    EXPECT_TRUE(ends_with(run.transcript, sjis("ファイルバッファを割り当てるメモリが足りません") + "\r\n"));
    expect_machine_given_back(true);
}

TEST_F(StartTest, ConfigBesideTheProgramIsRead) {
    write_config(all_palettes(9));
    QuelpRun run = run_quelp({});
    EXPECT_EQ(run.code, 15);
    EXPECT_TRUE(ends_with(run.transcript, sjis("QUELP.CFG に パレットが未定義です") + "\r\n"));
    expect_machine_given_back(true);
}

TEST_F(StartTest, ConfigFailuresEndWithTheirCodes) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t heap_room;  // far bytes left after the read buffer (0: no limit)
        int code;
        const char* message;
    } cases[] = {
        {"no memory for a command", all_palettes(0) + "F1 a long command\n", 8, 16,
         "FUNCTION KEY にコマンド登録するメモリが足りません"},
        {"no memory for a comment", all_palettes(0) + "COMMENT1 a long comment\n", 8, 17,
         "HELP メッセージを格納するメモリが足りません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_config(c.text);
        m.transcript.clear();
        m.heap_limit = m.heap_used + CONFIG_BUFFER_SIZE + c.heap_room;
        QuelpRun run = run_quelp({});
        EXPECT_EQ(run.code, c.code);
        EXPECT_TRUE(ends_with(run.transcript, sjis(c.message) + "\r\n"));
        expect_machine_given_back(true);
        m.heap_limit = 0;
    }
}

TEST_F(StartTest, FullStartUpShowsTheConfiguredPaletteAndLeavesWithCode0) {
    write_config(all_palettes(0) + "F1 less $d\nCOMMENT1 Read the document\nMIDIDIR\n");
    m.time_limit = time_from_us(60'000'000);
    m.escape_at_limit = true;  // a filer that waits for keys is left with ESC
    gfx_start();
    const DisplayPalette kit = m.palette;
    gfx_end();
    m.break_on = false;
    QuelpRun run = run_quelp({});
    const DisplayPalette seen = m.palette;
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.transcript.find(sjis("QUELP.CFG")), std::string::npos);  // no message
    // Colours 0-6 come from PALETTE1-PALETTE7 (red level n - 1 here); entry 0
    // went back to black on the way out.
    for (int i = 1; i < 7; ++i) EXPECT_EQ(seen.red[i], i) << i;
    for (int i = 7; i < 16; ++i) EXPECT_EQ(seen.red[i], kit.red[i]) << i;  // PALETTE8-16 not shown
    EXPECT_STREQ(config.commands[0], "less $d");
    expect_machine_given_back(false);
}

TEST_F(StartTest, NoInterfaceEndsWithCode9AfterTheConfiguration) {
    write_config(all_palettes(0));
    fit_card(m, MidiCard::Smpu, false);
    fit_card(m, MidiCard::Mpu98, false);
    fit_card(m, MidiCard::Sb16, false);
    set_serial_cs_active(m, false);
    QuelpRun run = run_quelp({"SONG.MID"});
    EXPECT_EQ(run.code, 9);
    EXPECT_TRUE(ends_with(run.transcript, sjis("I/F が見つかりません") + "\r\n"));
    expect_machine_given_back(true);
}

TEST_F(StartTest, MissingSongEndsWithCode2AndItsMessage) {
    write_config(all_palettes(0));
    QuelpRun run = run_quelp({"-MPU", "NOSUCH.MID"});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(ends_with(run.transcript, sjis("指定されたファイルは存在しません") + "\r\n"));
    expect_machine_given_back(true);
}

TEST_F(StartTest, SongOnTheCommandLineEndsWith0OrWith10OnEsc) {
    write_config(all_palettes(0));
    write_song("SONG.MID", short_song());
    m.time_limit = time_from_us(30'000'000);
    QuelpRun played = run_quelp({"-MPU", "SONG"});
    EXPECT_EQ(played.code, 0);
    expect_machine_given_back(true);

    // With -R the song starts again and again until ESC, which ends silently.
    m.transcript.clear();
    m.press_key_at_us(time_to_us(m.now()) + 2'000'000, 0x001B);
    QuelpRun stopped = run_quelp({"-MPU", "-R", "SONG.MID"});
    EXPECT_EQ(stopped.code, 10);
    // Code 10 of ESC is not the code 10 of a missing QUELP.CFG.
    EXPECT_FALSE(ends_with(stopped.transcript, sjis("QUELP.CFG がみつかりません") + "\r\n"));
    expect_machine_given_back(true);
}

TEST_F(StartTest, PortBControlFilesNeedASecondPort) {
    write_config(all_palettes(0));
    run_quelp({"-MPU", "-CB", "-GB", "NOSUCH.MID"});
    EXPECT_EQ(settings.cm6_port, 0);
    EXPECT_EQ(settings.gsd_port, 0);
    run_quelp({"-MPU", "-SB", "-CB", "-GB", "NOSUCH.MID"});
    EXPECT_EQ(settings.dual_port, 2);
    EXPECT_EQ(settings.cm6_port, 1);
    EXPECT_EQ(settings.gsd_port, 1);
}

TEST_F(StartTest, StartDirectoryIsRecordedAndGoneBackTo) {
    write_config(all_palettes(0));
    std::filesystem::create_directories(folder_ / "SONGS" / "OLD");
    ASSERT_EQ(dos_chdir("\\SONGS\\OLD"), DOS_OK);
    forget_start_dir();
    ASSERT_EQ(save_start_dir(), 0);
    EXPECT_STREQ(start_dir, "A:\\SONGS\\OLD");
    ASSERT_EQ(dos_chdir("\\"), DOS_OK);
    restore_start_dir();
    char cwd[DOS_PATH_MAX];
    ASSERT_EQ(dos_get_cwd(0, cwd), DOS_OK);
    EXPECT_STREQ(cwd, "SONGS\\OLD");
}

TEST_F(StartTest, ExitGoesBackToTheStartDriveAndDirectoryBeforeTheMessage) {
    write_config(all_palettes(0));
    std::filesystem::create_directories(folder_ / "SONGS");
    std::filesystem::create_directories(folder_ / "B");
    dosfs_map_drive(*m.dos, 1, (folder_ / "B").string());
    ASSERT_EQ(dos_chdir("\\SONGS"), DOS_OK);
    forget_start_dir();
    ASSERT_EQ(save_start_dir(), 0);
    ASSERT_EQ(dos_chdir("\\"), DOS_OK);
    dos_set_drive(1);
    m.transcript.clear();
    int code = -1;
    try {
        exit_program(3);
    } catch (const SimExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 3);
    EXPECT_EQ(dos_get_drive(), 0);
    char cwd[DOS_PATH_MAX];
    ASSERT_EQ(dos_get_cwd(0, cwd), DOS_OK);
    EXPECT_STREQ(cwd, "SONGS");
    EXPECT_EQ(m.transcript, sjis("ファイルの読み込みに失敗しました") + "\r\n");
}

// Every exit code with its message (null: silent), and the codes and
// messages of the failed configuration results.
TEST(StartMessages, ExitCodesAndConfigurationResults) {
    const std::pair<int, const char*> exits[] = {
        {0, nullptr}, {1, nullptr}, {2, "指定されたファイルは存在しません"},
        {3, "ファイルの読み込みに失敗しました"}, {4, "メモリーが足りません"},
        {5, "ファイルのタイプが RCP/R36 または SMF ではありません"}, {9, "I/F が見つかりません"},
        {10, nullptr}, {15, "QUELP.CFG に パレットが未定義です"},
        {16, "FUNCTION KEY にコマンド登録するメモリが足りません"},
        {17, "HELP メッセージを格納するメモリが足りません"},
        {18, "ファイルバッファを割り当てるメモリが足りません"}, {143, nullptr},
    };
    for (const auto& [code, text] : exits) {
        SCOPED_TRACE(code);
        const char* got = exit_message(code);
        if (!text) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got, sjis(text));
        }
    }
    const std::pair<int, int> results[] = {{2, 18}, {1, 10}, {-3, 15}, {-18, 15}, {-19, 16}, {-20, 17}};
    for (const auto& [result, want] : results) {
        SCOPED_TRACE(result);
        int code = 0;
        const char* text = config_failure_message(result, &code);
        EXPECT_EQ(code, want);
        EXPECT_EQ(text, want == 10 ? sjis("QUELP.CFG がみつかりません") : std::string(exit_message(want)));
    }
}

}  // namespace
