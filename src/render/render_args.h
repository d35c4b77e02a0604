// The command line of quelp-render: its own options, split from the
// player's options and the song, and its help and version texts.
#pragma once

#include <string>
#include <vector>

// What the render's own arguments chose; the rest are the player's words.
struct RenderPlayArgs {
    std::string out;                 // output file; "-" is standard output
    std::string out_dir;             // several songs: each to DIR/NAME.EXT
    int jobs = 0;                    // songs rendered at once; 0: one per core
    std::string format;              // output kind when the name does not say it ("wav", "mid", ...)
    double seconds = 0;              // > 0: ESC is pressed at this song time
    double start_s = 0;              // --start: the output begins at this song time
    bool quiet = false;              // no progress line
    int loops = -1;                  // passes of a looping song; -1: the default
    double fade = -1;                // fade-out seconds; -1: the default
    bool gain_set = false;           // --gain given
    double gain_db = 0;              // synth level, dB relative to FluidSynth's default gain
    int sample_rate = 0;             // 0: the default
    std::string sample_format;       // "16", "24", "float"; empty: the default
    std::vector<std::string> soundfonts;  // --soundfont, in order (later over earlier)
    std::vector<std::string> options;  // the player's options, in order
    std::vector<std::string> songs;    // the songs, in order, as named
    // The player's words for one song: its options, then the song (a name
    // that starts with '-' as ./NAME, so that it is not taken for an option).
    std::vector<std::string> words;
    int threads = 0;       // threads one song's synth may use; 0: one per core
    int progress_fd = -1;  // a batch's song: progress goes to this pipe as lines, not to the terminal
};

// The cores this process may run on.
int render_cores();

// The player's words for song: the options, then the song.
std::vector<std::string> render_song_words(const std::vector<std::string>& options, const std::string& song);

// A song's name without its folder and extension ("out/A.MID" -> "A").
std::string render_song_stem(const std::string& song);

// The player tells a folder named as the song only as "file not found"
// (code 2): this says on standard error what it is.
void render_tell_folder(const std::string& song, int code);

// Splits argv (argv[0] the program, "--info" and "--json" not among them)
// into the render's arguments and the player's words: 0, or 1 with a
// message on stderr when they do not make a run. out (or out_dir) is
// required unless out_optional. Words after "--" are all songs.
int render_parse_args(int argc, char** argv, RenderPlayArgs* args, bool out_optional);

// The output kind of a run: the format given, else the extension of out in
// lower case without the dot ("mid", "wav", ...); "" when neither says.
std::string render_output_kind(const RenderPlayArgs& args);

// The texts of --help and --version (LF line ends).
const char* render_help_text();
std::string render_version_text();
