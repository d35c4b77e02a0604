// The `quelp` program: installs the real-time machine and runs the player.
// --help and --version are answered here, in English, before the machine
// starts; every other word goes to the player as a DOS command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/quelp_main.h"
#include "host/host_problems.h"
#include "programs/quelp/run.h"

#ifndef QUELP_VERSION
#define QUELP_VERSION "0"
#endif

namespace {

const char* const HELP =
    "Usage: quelp [OPTION]... [SONG]...\n"
    "Plays Recomposer songs (.RCP, .R36, and Recomposer 3's .G36, .G18) and\n"
    "Standard MIDI Files (.MID, .STD, .MFF) as a NEC PC-9801 under MS-DOS plays\n"
    "them, through an emulated PC-98 whose MIDI is heard through the built-in\n"
    "synth or sent to your own ports.\n"
    "\n"
    "No SONG opens the filer. A name without extension is completed in the order\n"
    ".RCP .MID .R36 .STD .MFF .G36 .G18; a lone * plays every song of a folder\n"
    "('SONGS\\*'). A Recomposer file is known by its contents whatever its name.\n"
    "Several SONGs (or a shell glob: *.MID) play in the order given as one run;\n"
    "a file that cannot be played is skipped and told. '--' ends the options: a\n"
    "song named -x.mid plays after it, or as ./-x.mid.\n"
    "Options (upper or lower case):\n"
    "  -SMPUA -SMPUB -MPU -SB -RS   interfaces of ports A and B (first named: A);\n"
    "                               none named: the machine is probed\n"
    "  -F5            the serial line in 32-channel mode on both ports\n"
    "  -RATE1 -RATE2  serial line at 31,250 (default) or 38,400 bit/s\n"
    "  -CA -CB        port that receives CM6 files;  -GA -GB  GSD files\n"
    "  -R, --repeat   repeat until ESC (not in the filer); with several songs the list\n"
    "  --shuffle[=SEED]  several songs in a random order (the same one for a SEED)\n"
    "  --start TIME   begin the (first) song at TIME: seconds, or M:SS\n"
    "  -N             no module reset before a song\n"
    "  -B             no bank-select messages\n"
    "  -W             after a command run by a function key ends, keep its output\n"
    "                 on the screen until any one key is pressed\n"
    "  --soundfont FILE  a SoundFont of the synth, in place of QUELP_SOUNDFONT;\n"
    "                 again for more, each later one over the earlier\n"
    "  --list-ports   list the MIDI ports QUELP_SINK can name (ALSA, JACK) and exit\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Keys while a song plays:\n"
    "  Esc            stop (closes the command list or the song list first)\n"
    "  q              stop, as Esc does\n"
    "  ?              these keys over the screen, until the next key\n"
    "  + -            synth level 1 dB up, down (a MIDI port: its master volume)\n"
    "  Right, Left    10 s on, back;  Shift+Right, Shift+Left (or > <)  60 s\n"
    "  Space, n       end the song: the next one plays\n"
    "  p              (several songs) the previous song, or this one again after\n"
    "                 its first 3 seconds\n"
    "  Home           pause with every note silenced; again: go on\n"
    "  End, F11       show or hide the command list (arrows, Page Up/Down, Enter)\n"
    "  F1-F10         run the command QUELP.CFG binds (also with Shift, Ctrl)\n"
    "  F12            a command shell; 'exit' comes back\n"
    "  T              the other 18 tracks of a 36-track song\n"
    "  F, Ins, Del    (filer) the marked songs, repeat on, repeat off\n"
    "  Ctrl-C         end the program (as SIGINT);  Ctrl-Z  suspend it (as SIGTSTP)\n"
    "Keys in the filer:\n"
    "  Up/Down, Page Up/Down   move;  Space  mark;  Home  mark all / clear\n"
    "  Enter          enter a folder, or play the marked songs (or this one)\n"
    "  Backspace      parent folder;  A-Z  drive;  Ins/Del  repeat on/off\n"
    "  Esc            leave the filer\n"
    "\n"
    "Environment:\n"
    "  QUELP_SINK, QUELP_SINK_MPU, QUELP_SINK_SMPU_A, QUELP_SINK_SMPU_B,\n"
    "  QUELP_SINK_SB16, QUELP_SINK_SERIAL\n"
    "                 where the MIDI goes: synth, alsa:NAME, alsa:CLIENT:PORT,\n"
    "                 jack (ports quelp:LINE), jack:PORT (and connected to the\n"
    "                 JACK port PORT, or the one whose name holds it),\n"
    "                 smf:FILE, log:FILE or none (default synth)\n"
    "  QUELP_SOUNDFONT    SoundFont(s) of the synth, ':'-separated\n"
    "  QUELP_GAIN         synth level in dB (default -3); 0 is FluidSynth's gain 0.2\n"
    "  QUELP_AUDIO_DRIVER the synth's audio: pulseaudio, pipewire, alsa, oss (the\n"
    "                     default tries them in turn), or jack, jack:PORTS (its own\n"
    "                     JACK ports, connected to the playback ports or to PORTS)\n"
    "  QUELP_SAMPLE_RATE  synth sample rate in Hz, 22050 to 192000 (default 44100)\n"
    "  QUELP_CLOCK        8: an 8 MHz-family machine\n"
    "  QUELP_SMPU, QUELP_MPU, QUELP_SB16   on/off: the interfaces fitted\n"
    "  SMPU, MPU, BLASTER interface ports, in their DOS form\n"
    "  QUELP_DRIVE_A ... QUELP_DRIVE_Z     host folder of a DOS drive\n"
    "  COMSPEC, SHELL     the shell of the F12 key\n"
    "  QUELP_STATUS       off: no status line or meters around the PC-98 screen\n"
    "  QUELP_DEBUG        show the synth's and the emulated machine's warnings\n"
    "\n"
    "QUELP.CFG (colours, function-key commands, folders) is read from the\n"
    "program's folder. See quelp(1) for the exit codes.\n";

// Takes "--soundfont FILE" (once or more) out of argv into QUELP_SOUNDFONT,
// which the synth and every program quelp starts read; false (with a
// message) for a bad one.
bool take_soundfonts(int* argc, char** argv) {
    std::string fonts;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], "--soundfont") != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const char* font = i + 1 < *argc ? argv[++i] : "";
        if (*font == 0 || std::strchr(font, ':')) {
            std::fprintf(stderr, "quelp: --soundfont needs a SoundFont file (a name without ':'), not \"%s\"\n", font);
            return false;
        }
        fonts += (fonts.empty() ? "" : ":") + std::string(font);
    }
    argv[kept] = nullptr;
    *argc = kept;
    return fonts.empty() || setenv("QUELP_SOUNDFONT", fonts.c_str(), 1) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0;
        if (help || std::strcmp(argv[i], "--version") == 0) {
            std::fputs(help ? HELP : "quelp " QUELP_VERSION "\nA MIDI song player for the NEC PC-9801, on Linux.\n",
                       stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list-ports") == 0) return host_list_ports();
    }
    if (!take_soundfonts(&argc, argv)) return 1;
    return quelp_run(argc, argv, quelp_main);
}
