// quelp-render: the player on the virtual-time machine, as fast as the CPU
// allows, writing what the interfaces sent.
#include <cstdio>
#include <cstring>

#include "render/render_args.h"
#include "render/render_info.h"
#include "render/render_play.h"
#include "render/render_programs.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(render_help_text(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(render_version_text().c_str(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--info") == 0) return render_info_main(argc, argv);
        if (std::strcmp(argv[i], "--programs") == 0) return render_programs_main(argc, argv);
    }
    return render_play_main(argc, argv);
}
