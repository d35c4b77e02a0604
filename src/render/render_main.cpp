// quelp-render: the player on the virtual-time machine, as fast as the CPU
// allows, writing what the interfaces sent.
#include <cstdio>
#include <cstring>

#include "render/render_info.h"
#include "render/render_play.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--info") == 0) return render_info_main(argc, argv);
    }
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--out") == 0) return render_play_main(argc, argv);
    }
    std::fputs("usage: quelp-render [player options] SONG --out FILE | --info [--json] FILE\n", stderr);
    return 2;
}
