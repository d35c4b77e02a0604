// quelp-render: the player on the virtual-time machine, as fast as the CPU
// allows, writing what the interfaces sent.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/render_args.h"
#include "render/render_batch.h"
#include "render/render_info.h"
#include "render/render_play.h"
#include "render/render_programs.h"

namespace {

// The words of --info and --programs, split into the rest and the songs
// (every word after "--", and each that does not start with '-').
struct LookArgs {
    std::vector<std::string> rest;
    std::vector<std::string> songs;
    std::string program;
    int (*main)(int, char**) = nullptr;
};

int look_at_one(void* ctx, size_t i) {
    auto& a = *static_cast<LookArgs*>(ctx);
    std::vector<std::string> words = a.rest;
    std::vector<std::string> song = render_song_words({}, a.songs[i]);
    words.insert(words.end(), song.begin(), song.end());
    std::vector<char*> argv{a.program.data()};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return a.main(static_cast<int>(argv.size() - 1), argv.data());
}

// --info or --programs: for each song in turn (--info only), each in a
// process of its own; with --json one object a line.
int look_main(int argc, char** argv, int (*main)(int, char**), bool many) {
    LookArgs a;
    a.program = argv[0];
    a.main = main;
    bool songs_only = false;
    bool json = false;
    for (int i = 1; i < argc; i++) {
        const std::string w = argv[i];
        if (songs_only || w.empty() || w[0] != '-') {
            a.songs.push_back(w);
        } else if (w == "--") {
            songs_only = true;
        } else {
            json = json || w == "--json";
            a.rest.push_back(w);
        }
    }
    if (a.songs.size() <= 1) {
        if (a.songs.empty()) return main(argc, argv);
        return look_at_one(&a, 0);
    }
    if (!many) {
        std::fputs("quelp-render: --programs takes one song\n", stderr);
        return 1;
    }
    const int code = render_each_in_child(a.songs.size(), look_at_one, &a, json);
    return code == 0 ? 0 : RENDER_EXIT_SOME_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(render_help_text(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--list-ports") == 0) return render_list_ports();
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(render_version_text().c_str(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
        if (std::strcmp(argv[i], "--info") == 0) return look_main(argc, argv, render_info_main, true);
        if (std::strcmp(argv[i], "--programs") == 0) return look_main(argc, argv, render_programs_main, false);
    }
    return render_play_main(argc, argv);
}
