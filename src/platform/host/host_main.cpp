// The `quelp` program: installs the real-time machine and runs the player.
#include "app/quelp_main.h"
#include "platform/host/host_machine.h"

int main(int argc, char** argv) { return host_run(argc, argv, quelp_main); }
