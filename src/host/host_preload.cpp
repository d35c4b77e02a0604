#include "host/host_preload.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "host/status/play_watch.h"
#include "pc98/machine.h"
#include "sinks/sinks.h"
#include "sinks/synth/sink_synth.h"
#include "sinks/synth/synth_preload.h"

namespace {

struct HostPreload {
    SynthSink* synth = nullptr;
    SynthPreloadAsk ask;
};

HostPreload g;

bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One name for one file, whichever way the path was written.
std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

void ask_for(const std::string& host_path) {
    if (!g.synth || host_path.empty()) return;
    g.ask.song = canonical(host_path);
    g.synth->preload_song(g.ask);
}

void on_song_load(void*, const std::string& host_path) { ask_for(host_path); }

// The song the command line names, when it is a file as written or with one
// of the player's extensions (the player completes a bare name the same way).
std::string named_song(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (w.empty() || w[0] == '-') continue;
        if (is_file(w)) return w;
        for (const char* ext : {".RCP", ".MID", ".R36", ".STD", ".MFF", ".G36", ".G18", ".rcp", ".mid", ".r36", ".std", ".mff",
                                ".g36", ".g18"}) {
            if (is_file(w + ext)) return w + ext;
        }
        return "";
    }
    return "";
}

}  // namespace

void host_preload_install(Machine& m, SinkRouter& r, const std::vector<std::string>& words, const std::string& program) {
    for (MidiSink* sink : r.lines) {
        if (auto* synth = dynamic_cast<SynthSink*>(sink); synth && synth->has_audio()) g.synth = synth;
    }
    if (!g.synth) return;
    size_t slash = program.find_last_of('/');
    if (slash != std::string::npos) g.ask.render = program.substr(0, slash + 1) + "quelp-render";
    g.ask.options.clear();
    for (const std::string& w : words) {
        // A song played again selects nothing new.
        const bool repeat = w.size() == 2 && (w[1] == 'R' || w[1] == 'r');
        if (w.size() > 1 && w[0] == '-' && !repeat) g.ask.options.push_back(w);
    }
    if (PlayWatch* watch = play_watch_of(m)) {
        watch->on_song_load = on_song_load;
        watch->on_song_load_ctx = nullptr;
    }
    ask_for(named_song(words));
}
