#include "render/render_play.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/console_setup.h"
#include "app/exit.h"
#include "app/player_reset.h"
#include "app/resolve.h"
#include "app/start_up.h"
#include "config/config.h"
#include "midi_out/player_settings.h"
#include "platform/devices/devices_config.h"
#include "platform/dos_fs.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_screen.h"
#include "platform/sinks/sinks.h"
#include "platform/sjis.h"
#include "render/render_info.h"

namespace {

// The sim machine with a progress line: the play loop polls the keyboard
// on every pass, so the poll is where virtual time is seen to move.
class RenderMachine : public SimMachine {
public:
    uint16_t key_bios(uint8_t function) override {
        if (progress && time >= next_progress) {
            next_progress = time + 10 * TIME_UNITS_PER_SECOND;
            std::fprintf(stderr, "\rquelp-render: %lld s", static_cast<long long>(time / TIME_UNITS_PER_SECOND));
            std::fflush(stderr);
            shown = true;
        }
        extend_limit_after_escape();
        if (keep_screen && (time >= next_snapshot || time >= time_limit)) snapshot_screen();
        return SimMachine::key_bios(function);
    }
    // The screen as the play loop last showed it, copied every 100 ms of
    // virtual time and when ESC is pressed at the limit: the exit clears it.
    void snapshot_screen() {
        next_snapshot = time + TIME_UNITS_PER_SECOND / 10;
        saved_vram.assign(vram, vram + TEXT_COLUMNS * TEXT_ROWS);
        saved_gfx.assign(gfx, gfx + GFX_WIDTH * GFX_HEIGHT);
        saved_palette = palette;
        saved_gfx_on = gfx_on;
    }
    // Puts the last snapshot back on the screen.
    void restore_screen() {
        if (saved_vram.empty()) return;
        std::copy(saved_vram.begin(), saved_vram.end(), vram);
        std::copy(saved_gfx.begin(), saved_gfx.end(), gfx);
        palette = saved_palette;
        gfx_on = saved_gfx_on;
    }
    bool keep_screen = false;
    MachineTime next_snapshot = 0;
    std::vector<TextCell> saved_vram;
    std::vector<uint8_t> saved_gfx;
    DisplayPalette saved_palette{};
    bool saved_gfx_on = false;
    void delay_ms(uint16_t ms) override {
        extend_limit_after_escape();
        SimMachine::delay_ms(ms);
    }
    // Once ESC has been pressed at the limit, the player is given time to
    // stop the song the usual way (sound-off, exit) before the run counts as
    // stalled.
    void extend_limit_after_escape() {
        if (escape_at_limit || extended || time_limit == INT64_MAX) return;
        extended = true;
        time_limit += 60 * TIME_UNITS_PER_SECOND;
    }
    bool extended = false;
    bool progress = false;
    bool shown = false;
    MachineTime next_progress = 0;
};

// The last four characters of a file name, in lower case.
std::string extension_of(const std::string& out) {
    std::string ext = out.size() < 4 ? "" : out.substr(out.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A .png or .txt output is the play screen, not a sink of the MIDI bytes.
bool is_screen_output(const std::string& out) {
    const std::string ext = extension_of(out);
    return ext == ".png" || ext == ".txt";
}

// Writes the play screen as last shown to out: false when it cannot be written.
bool write_screen_output(RenderMachine& m, const std::string& out) {
    m.restore_screen();
    if (extension_of(out) == ".txt") {
        std::ofstream f(out, std::ios::binary);
        f << sim_screen_text(m);
        return static_cast<bool>(f);
    }
    return sim_screen_png(m, out);
}

// The console text the player wrote (usage, exit messages), as UTF-8,
// decoded as the host's terminal decodes the console stream.
std::string transcript_utf8(const std::string& sjis) {
    std::string clean;
    for (char c : sjis_to_utf8(sjis, true)) {
        if (c != '\r') clean += c;
    }
    return clean;
}

// The start-up of the quelp program from its command line on, without the
// configuration, which a render does not read: settings, timer clock,
// interfaces, start directory, then the song argument. A picture of the
// screen takes the console over as the player does, in the colours of the
// QUELP.CFG beside quelp-render when there is one (program is its DOS path).
[[noreturn]] void render_player_main(std::vector<std::string>& words, const char* program) {
    player_reset();
    settings_reset();
    forget_start_dir();
    dos_ignore_ctrl_c();
    std::vector<char*> argv{const_cast<char*>("QUELP-RENDER")};
    for (std::string& w : words) argv.push_back(w.data());
    const char* song = parse_command_line(static_cast<int>(argv.size()), argv.data());
    if (!song) usage_exit();  // a render needs a song: no filer
    settings.saved_break = dos_get_break() ? 1 : 0;
    dos_set_break(false);
    if (program) {
        console_setup();
        if (read_config(program) == 0) apply_palette();
    }
    open_interfaces_and_start_dir();
    exit_program(run_song_argument(song));
}

const char* sink_error_text(int code) {
    switch (code) {
    case SINK_E_OPEN: return "cannot create the output file";
    case SINK_E_WRITE: return "writing the output file failed";
    case SINK_E_SOUNDFONT: return "no SoundFont could be loaded";
    case SINK_E_EXTENSION: return "the output file needs the extension .mid, .log, .wav, .png or .txt";
    case SINK_E_SYNTH: return "the synth could not be created";
    default: return "output failed";
    }
}

}  // namespace

int render_parse_play_args(int argc, char** argv, RenderPlayArgs* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" || a == "--seconds") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quelp-render: %s needs a value\n", a.c_str());
                return 1;
            }
            const char* value = argv[++i];
            if (a == "--out") {
                args->out = value;
            } else {
                char* end = nullptr;
                args->seconds = std::strtod(value, &end);
                if (end == value || *end != 0 || !(args->seconds > 0)) {
                    std::fprintf(stderr, "quelp-render: --seconds needs a number above 0, not \"%s\"\n", value);
                    return 1;
                }
            }
        } else if (a == "--quiet") {
            args->quiet = true;
        } else {
            args->words.push_back(a);
        }
    }
    if (args->out.empty() || args->words.empty()) {
        std::fputs("usage: quelp-render [player options] SONG --out FILE.mid|FILE.log|FILE.wav|FILE.png|FILE.txt "
                   "[--seconds N] [--quiet]\n",
                   stderr);
        return 1;
    }
    return 0;
}

int render_play_main(int argc, char** argv) {
    RenderPlayArgs args;
    if (int r = render_parse_play_args(argc, argv, &args); r != 0) return r;

    RenderMachine m;
    const char* clock = std::getenv("QUELP_CLOCK");
    m.power_on(clock && std::strcmp(clock, "8") == 0);
    devices_configure_from_environment(m.bus, [](const char* name) -> const char* { return std::getenv(name); });
    machine_install(&m);
    render_map_drives(m);
    for (const char* name : {"SMPU", "MPU", "BLASTER", "COMSPEC"}) {
        if (const char* v = std::getenv(name)) m.environment[name] = v;
    }
    // A song named by a host path with folders is opened by its DOS path,
    // however deep the folder; a name in the working folder, a bare name or
    // a pattern goes as written, as the quelp program takes it.
    std::string& song = args.words.back();
    std::error_code ec;
    if (song.find('/') != std::string::npos && std::filesystem::is_regular_file(song, ec)) {
        std::string dos = render_dos_path_of(m, std::filesystem::absolute(song, ec).string());
        if (!dos.empty()) song = dos;
    }

    SinkRouter& router = sinks_router();
    m.keep_screen = is_screen_output(args.out);
    if (int r = m.keep_screen ? 0 : sinks_add_output_file(router, args.out.c_str(), sinks_environment()); r != 0) {
        std::fprintf(stderr, "quelp-render: %s: %s\n", args.out.c_str(), sink_error_text(r));
        machine_install(nullptr);
        return 1;
    }
    sinks_install(router, m.bus);

    const double limit = args.seconds > 0 ? args.seconds : RENDER_DEFAULT_LIMIT_SECONDS;
    m.time_limit = static_cast<MachineTime>(limit * static_cast<double>(TIME_UNITS_PER_SECOND));
    m.escape_at_limit = true;
    m.progress = !args.quiet && isatty(STDERR_FILENO);

    int code = 0;
    bool stalled = false;
    try {
        std::string program;
        if (m.keep_screen) {
            std::error_code exe_error;
            program = dosfs_dos_path_of(*m.dos, std::filesystem::read_symlink("/proc/self/exe", exe_error).string());
        }
        render_player_main(args.words, m.keep_screen ? program.c_str() : nullptr);
    } catch (const SimExit& e) {
        code = e.code;
    } catch (const SimStalled& e) {
        std::fprintf(stderr, "quelp-render: stopped: %s\n", e.reason.c_str());
        code = 1;
        stalled = true;
    }
    const bool stopped_at_limit = !m.escape_at_limit;
    if (m.shown) std::fputc('\n', stderr);
    // The console also carries the play screen; of it only the exit's own
    // words are wanted here: the usage text, which is all a code 1 run
    // wrote, or the message of the code.
    if (code == 1 && !stalled) {
        std::fputs(transcript_utf8(m.transcript).c_str(), stderr);
    } else if (const char* message = exit_message(code)) {
        std::fprintf(stderr, "%s\n", transcript_utf8(message).c_str());
    }
    if (stopped_at_limit) {
        if (args.seconds > 0) {
            if (code == 10) code = 0;
        } else {
            std::fprintf(stderr, "quelp-render: stopped after %.0f s of song (use --seconds to set the length)\n",
                         limit);
        }
    }
    if (int r = sinks_finish(router, m.now()); r != 0) {
        std::fprintf(stderr, "quelp-render: %s: %s\n", args.out.c_str(), sink_error_text(r));
        if (code == 0) code = 1;
    }
    if (m.keep_screen && !write_screen_output(m, args.out)) {
        std::fprintf(stderr, "quelp-render: %s: %s\n", args.out.c_str(), sink_error_text(SINK_E_WRITE));
        if (code == 0) code = 1;
    }
    machine_install(nullptr);
    return code;
}
