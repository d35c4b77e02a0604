#include "render/render_args.h"

#include "common/play_time.h"

#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef QUELP_VERSION
#define QUELP_VERSION "0"
#endif

namespace {

const char* const USAGE =
    "usage: quelp-render [PLAYER OPTIONS] SONG --out FILE [--seconds N] [--loops N] [--fade S]\n"
    "                    [--gain DB] [--rate HZ] [--sample 16|24|float] [--format KIND] [--quiet]\n"
    "                    [--soundfont FILE]... [--threads N] [--start TIME]\n"
    "       quelp-render [OPTIONS] SONG... --out-dir DIR [--format KIND] [-j N]\n"
    "       quelp-render --info [--json] [PLAYER OPTIONS] SONG...\n"
    "       quelp-render --programs [PLAYER OPTIONS] SONG\n"
    "Try 'quelp-render --help' for more information.\n";

const char* const HELP =
    "Usage: quelp-render [PLAYER OPTIONS] SONG --out FILE [OPTIONS]\n"
    "       quelp-render [PLAYER OPTIONS] SONG... --out-dir DIR [--format KIND] [-j N] [OPTIONS]\n"
    "       quelp-render --info [--json] [PLAYER OPTIONS] SONG...\n"
    "       quelp-render --programs [PLAYER OPTIONS] SONG\n"
    "\n"
    "Plays SONG (Recomposer .RCP/.R36/.G36/.G18 or Standard MIDI File .MID/.STD/.MFF) on a\n"
    "virtual-time PC-98, as fast as the CPU allows, exactly as quelp plays it,\n"
    "and writes what the MIDI interfaces sent. Songs after \"--\" may start with '-'.\n"
    "\n"
    "Many songs (--out-dir DIR): each song to DIR/NAME.KIND (NAME: the song's\n"
    "file name without its extension; a name another song of the run has gets\n"
    "-2, -3, ...; KIND from --format, default wav), -j at once, each in a process\n"
    "of its own, so a song's file is the same whatever -j is. A song that fails\n"
    "is told with its reason and the others go on.\n"
    "\n"
    "Output (--out FILE; the kind follows the extension, or --format):\n"
    "  .wav .flac .ogg   the built-in synth rendered in step with song time\n"
    "  .mid              a Standard MIDI File of every byte sent (1 tick = 1 us)\n"
    "  .log              the byte log, one line per message\n"
    "  .png .txt         the play screen at the end (picture or UTF-8 text)\n"
    "  -                 standard output (the kind from --format, else mid);\n"
    "                    the progress line goes to standard error\n"
    "\n"
    "Options:\n"
    "  --out FILE        the output file (once); nothing is left when the render fails\n"
    "  --out-dir DIR     the folder for the songs' files (made when missing)\n"
    "  -j N, --jobs N    songs rendered at once (default: one per core)\n"
    "  --threads N       threads of one song's synth (default: the cores, shared\n"
    "                    among the songs of -j); the file is the same for any N\n"
    "  --soundfont FILE  a SoundFont of the synth, in place of QUELP_SOUNDFONT;\n"
    "                    again for more, each later one over the earlier\n"
    "  --seconds N       press ESC at N seconds of song time\n"
    "  --start TIME      begin the output at TIME of the song (seconds, or M:SS):\n"
    "                    what is in force there is sent at the start, no note\n"
    "                    begun before it sounds\n"
    "  --loops N         a song that loops forever: play N passes (default 2)\n"
    "  --fade S          then fade out over S seconds (default 5 for a looping song;\n"
    "                    a song that ends by itself is never faded unless asked)\n"
    "  --gain DB         synth level in dB; 0 is FluidSynth's default gain 0.2\n"
    "                    (default: QUELP_GAIN, else -3); a limiter keeps peaks\n"
    "                    below -0.3 dBFS and says so when it had to act\n"
    "  --rate HZ         sample rate of audio output (default 44100)\n"
    "  --sample KIND     16, 24 or float (.wav; .flac takes 16 or 24); default 16\n"
    "  --format KIND     wav, flac, ogg, mid, log, png or txt, whatever the name\n"
    "  --quiet           no progress line (on a terminal: one line that moves, with\n"
    "                    the songs done, music rendered, speed and time left; else a\n"
    "                    line per song of a batch)\n"
    "  --info            print what the song file holds and its length as played;\n"
    "                    --json prints one JSON object (length_s, intro_s, pass_s,\n"
    "                    loops_forever, render_cut); for several songs one object\n"
    "                    a line\n"
    "  --programs        print the programs the song selects on the built-in synth,\n"
    "                    one JSON object a line as they are found (line, module,\n"
    "                    channel, drum, bank_msb, bank_lsb, program, at_s), then\n"
    "                    {\"end\": true, \"complete\": ...}; quelp loads their\n"
    "                    samples before they play\n"
    "  --list-ports      list the MIDI ports quelp's QUELP_SINK can name (ALSA,\n"
    "                    JACK), one a line, and exit\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Player options are those of quelp (-SMPUA -SMPUB -MPU -SB -RS -F5 -RATE1\n"
    "-RATE2 -CA -CB -GA -GB -R -N -B -W); see quelp --help.\n"
    "\n"
    "Environment:\n"
    "  QUELP_GAIN        synth level in dB (as --gain)\n"
    "  QUELP_SOUNDFONT   SoundFont(s) of the synth, ':'-separated\n"
    "  QUELP_CLOCK       8: an 8 MHz-family machine (timer at 1.9968 MHz)\n"
    "  QUELP_SMPU QUELP_MPU QUELP_SB16   on/off: the interfaces fitted\n"
    "  SMPU MPU BLASTER  interface ports, in their DOS form\n"
    "  QUELP_DRIVE_A ... QUELP_DRIVE_Z   host folder of a DOS drive\n"
    "  QUELP_DEBUG       show the synth's and the emulated machine's warnings\n"
    "\n"
    "Exit status:\n"
    "  0   the song played to its end (or to --seconds, or its loops)\n"
    "  1   bad arguments, the output could not be written, or no SoundFont loaded\n"
    "  2   song not found        3  song could not be read\n"
    "  4   out of memory         5  not a Recomposer or Standard MIDI File\n"
    "  9   no MIDI interface     10 the song was still playing after 3,600 s\n"
    "  11  several songs: one or more failed (each is told; one song: its own code)\n"
    "  128+n  ended by signal n (no file is left)\n";

bool parse_number(const char* value, double* out) {
    char* end = nullptr;
    *out = std::strtod(value, &end);
    return end != value && *end == 0 && std::isfinite(*out);
}

bool bad_value(const std::string& option, const char* value, const char* what) {
    std::fprintf(stderr, "quelp-render: %s needs %s, not \"%s\"\n", option.c_str(), what, value);
    return false;
}

// One option that takes a value; false (with a message) for a bad one.
bool take_value(const std::string& a, const char* value, RenderPlayArgs* args) {
    double n = 0;
    if (a == "--out") {
        if (!args->out.empty()) {
            std::fprintf(stderr, "quelp-render: --out given twice (\"%s\" and \"%s\")\n", args->out.c_str(), value);
            return false;
        }
        if (*value == 0) return bad_value(a, value, "a file name");
        args->out = value;
    } else if (a == "--out-dir") {
        if (*value == 0) return bad_value(a, value, "a folder");
        args->out_dir = value;
    } else if (a == "-j" || a == "--jobs") {
        if (!parse_number(value, &n) || n < 1 || n > 1024 || n != std::floor(n))
            return bad_value(a, value, "a whole number from 1 to 1024");
        args->jobs = static_cast<int>(n);
    } else if (a == "--threads") {
        if (!parse_number(value, &n) || n < 1 || n > 64 || n != std::floor(n))
            return bad_value(a, value, "a whole number from 1 to 64");
        args->threads = static_cast<int>(n);
    } else if (a == "--soundfont") {
        // The synth takes its fonts as one ':'-separated list.
        if (*value == 0 || std::strchr(value, ':')) return bad_value(a, value, "a SoundFont file (a name without ':')");
        args->soundfonts.emplace_back(value);
    } else if (a == "--format") {
        static const char* const kinds[] = {"wav", "flac", "ogg", "mid", "log", "png", "txt"};
        for (const char* k : kinds) {
            if (std::strcmp(value, k) == 0) {
                args->format = value;
                return true;
            }
        }
        return bad_value(a, value, "wav, flac, ogg, mid, log, png or txt");
    } else if (a == "--seconds") {
        if (!parse_number(value, &n) || !(n > 0)) return bad_value(a, value, "a number above 0");
        args->seconds = n;
    } else if (a == "--start") {
        n = parse_play_time(value);
        if (n < 0) return bad_value(a, value, "a time: seconds, or M:SS");
        args->start_s = n;
    } else if (a == "--loops") {
        if (!parse_number(value, &n) || n < 1 || n > 1000 || n != std::floor(n))
            return bad_value(a, value, "a whole number from 1 to 1000");
        args->loops = static_cast<int>(n);
    } else if (a == "--fade") {
        if (!parse_number(value, &n) || n < 0 || n > 600) return bad_value(a, value, "seconds from 0 to 600");
        args->fade = n;
    } else if (a == "--gain") {
        if (!parse_number(value, &n) || n < -60 || n > 40) return bad_value(a, value, "dB from -60 to 40");
        args->gain_set = true;
        args->gain_db = n;
    } else if (a == "--rate") {
        if (!parse_number(value, &n) || n < 8000 || n > 192000 || n != std::floor(n))
            return bad_value(a, value, "a sample rate from 8000 to 192000 Hz");
        args->sample_rate = static_cast<int>(n);
    } else if (a == "--sample") {
        if (std::strcmp(value, "16") != 0 && std::strcmp(value, "24") != 0 && std::strcmp(value, "float") != 0)
            return bad_value(a, value, "16, 24 or float");
        args->sample_format = value;
    }
    return true;
}

bool takes_value(const std::string& a) {
    return a == "--out" || a == "--out-dir" || a == "-j" || a == "--jobs" || a == "--threads" || a == "--soundfont" || a == "--seconds" || a == "--start" || a == "--loops" || a == "--fade" || a == "--gain" || a == "--rate" ||
           a == "--sample" || a == "--format";
}

int usage(const char* why) {
    if (why) std::fprintf(stderr, "quelp-render: %s\n", why);
    std::fputs(USAGE, stderr);
    return 1;
}

}  // namespace

int render_parse_args(int argc, char** argv, RenderPlayArgs* args, bool out_optional) {
    bool songs_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (songs_only || a.empty() || a[0] != '-') {
            args->songs.push_back(a);
        } else if (a == "--") {
            songs_only = true;
        } else if (takes_value(a)) {
            if (i + 1 >= argc) return usage((a + " needs a value").c_str());
            if (!take_value(a, argv[++i], args)) return 1;
        } else if (a.size() > 2 && a.compare(0, 2, "-j") == 0) {
            if (!take_value("-j", argv[i] + 2, args)) return 1;
        } else if (a == "--quiet") {
            args->quiet = true;
        } else if (a.rfind("--", 0) == 0) {
            return usage(("unknown option " + a).c_str());
        } else {
            args->options.push_back(a);
        }
    }
    if (args->songs.empty()) return usage("no song named");
    if (!args->out.empty() && !args->out_dir.empty()) return usage("--out and --out-dir do not go together");
    if (args->songs.size() > 1 && args->out_dir.empty() && !out_optional) {
        if (!args->out.empty()) return usage("--out names the file of one song; for several, --out-dir DIR");
        return usage("several songs need --out-dir DIR");
    }
    if (args->out.empty() && args->out_dir.empty() && !out_optional)
        return usage("no output named (--out FILE, or --out-dir DIR)");
    if (!args->out.empty() && render_output_kind(*args).empty()) {
        std::fprintf(stderr,
                     "quelp-render: %s: the output file needs the extension .wav, .flac, .ogg, .mid, .log, .png or "
                     ".txt (or --format)\n",
                     args->out.c_str());
        return 1;
    }
    args->words = render_song_words(args->options, args->songs.front());
    return 0;
}

int render_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::vector<std::string> render_song_words(const std::vector<std::string>& options, const std::string& song) {
    std::vector<std::string> words = options;
    words.push_back(!song.empty() && song[0] == '-' ? "./" + song : song);
    return words;
}

std::string render_song_stem(const std::string& song) {
    std::string name = song;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() || name == "." || name == ".." ? "song" : name;
}

void render_tell_folder(const std::string& song, int code) {
    std::error_code ec;
    if (code != 2 || !std::filesystem::is_directory(song, ec)) return;
    std::fprintf(stderr, "quelp-render: %s: a folder, not a song file\n", song.c_str());
}

std::string render_output_kind(const RenderPlayArgs& args) {
    if (!args.format.empty()) return args.format;
    if (args.out == "-") return "mid";
    const size_t slash = args.out.rfind('/');
    const size_t dot = args.out.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return "";
    std::string ext = args.out.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "midi") ext = "mid";
    static const char* const kinds[] = {"wav", "flac", "ogg", "mid", "log", "png", "txt"};
    for (const char* k : kinds) {
        if (ext == k) return ext;
    }
    return "";
}

const char* render_help_text() { return HELP; }

std::string render_version_text() {
    return std::string("quelp-render ") + QUELP_VERSION +
           "\nThe QUELP player on a virtual-time PC-98, writing MIDI, audio or the screen.\n";
}
