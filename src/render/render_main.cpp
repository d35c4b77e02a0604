// quelp-render: the player on the virtual-time machine, as fast as the CPU
// allows, writing what the interfaces sent.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs("usage: quelp-render [player options] SONG --out FILE | --info [--json] FILE\n", stderr);
    return 2;
}
