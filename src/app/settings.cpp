#include "app/settings.h"

#include <cstring>

#include "platform/console.h"

namespace {

// The first interface named drives port A, a second different one port B;
// any further one is ignored.
void choose_interface(MidiInterface v) {
    PlayerSettings& s = settings;
    if (s.interface_count >= 2) return;
    if (s.interface_count == 0) {
        s.dual_port = 0;
        s.port_a_interface = v;
        s.interface_count = 1;
        return;
    }
    if (v == s.port_a_interface) return;
    s.dual_port = 2;
    s.port_b_interface = v;
    s.interface_count = 2;
}

enum OptionId {
    OPT_SMPUA, OPT_SMPUB, OPT_MPU, OPT_SB, OPT_RS, OPT_F5, OPT_RATE1, OPT_RATE2,
    OPT_CA, OPT_CB, OPT_GA, OPT_GB, OPT_R, OPT_N, OPT_B, OPT_W,
};

struct OptionName {
    const char* name;
    OptionId id;
};

const OptionName option_names[] = {
    {"-SMPUA", OPT_SMPUA}, {"-SMPUB", OPT_SMPUB}, {"-MPU", OPT_MPU},     {"-SB", OPT_SB},
    {"-RS", OPT_RS},       {"-F5", OPT_F5},       {"-RATE1", OPT_RATE1}, {"-RATE2", OPT_RATE2},
    {"-CA", OPT_CA},       {"-CB", OPT_CB},       {"-GA", OPT_GA},       {"-GB", OPT_GB},
    {"-R", OPT_R},         {"-N", OPT_N},         {"-B", OPT_B},         {"-W", OPT_W},
};

constexpr size_t OPTION_MAX = 8;  // longer than every option name

void apply_option(OptionId id) {
    PlayerSettings& s = settings;
    switch (id) {
    case OPT_SMPUA: choose_interface(IF_SMPU_A); break;
    case OPT_SMPUB: choose_interface(IF_SMPU_B); break;
    case OPT_MPU: choose_interface(IF_MPU98); break;
    case OPT_SB: choose_interface(IF_SB16); break;
    case OPT_RS: choose_interface(IF_RS232C); break;
    case OPT_F5: s.rs232c_32ch = 1; break;
    case OPT_RATE1: s.rs232c_38400 = 0; break;
    case OPT_RATE2: s.rs232c_38400 = 1; break;
    case OPT_CA: s.cm6_port = 0; break;
    case OPT_CB: s.cm6_port = 1; break;
    case OPT_GA: s.gsd_port = 0; break;
    case OPT_GB: s.gsd_port = 1; break;
    case OPT_R: s.repeat_play = 1; break;
    case OPT_N: s.send_reset = 0; break;
    case OPT_B: s.no_bank_change = 1; break;
    case OPT_W: s.wait_after_child = 1; break;
    }
}

}  // namespace

int parse_option(const char* argument) {
    if (argument[0] != '-') return -2;
    size_t length = std::strlen(argument);
    if (length >= OPTION_MAX) return -1;
    // Only a-z are turned to upper case: Shift-JIS bytes stay as they are.
    char upper[OPTION_MAX];
    for (size_t i = 0; i <= length; ++i) {
        char c = argument[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    for (const OptionName& o : option_names) {
        if (std::strcmp(upper, o.name) == 0) {
            apply_option(o.id);
            return 0;
        }
    }
    return -1;
}

void print_usage() {
    static const char* const lines[] = {
        "Usage: QUELP {option} (filename)",
        "",
        "       No filename : Filer Mode",
        "       filename [*]: Wild Card",
        "",
        "Option : -SMPUA   MIDI Output S-MPU PORT A",
        "         -SMPUB   MIDI Output S-MPU PORT B",
        "         -MPU     MIDI Output MPU",
        "         -SB      MIDI Output SB16",
        "         -RS      MIDI Output RS232C",
        "         -F5      MIDI Output RS232C 32CH",
        "         -RATE1   RS232C 31250 bps(default)",
        "         -RATE2   RS232C 38400 bps",
        "         -CA      Send CM6 File PORT A(default)",
        "         -CB      Send CM6 File PORT B",
        "         -GA      Send GSD File PORT A(default)",
        "         -GB      Send GSD File PORT B",
        "         -R       Repeat Play (No Filer Mode Only)",
        "         -N       No Reset Sound Module",
        "         -B       No Send Bank Change",
        "         -W       Wait Keyin form Child Process",
    };
    for (const char* line : lines) {
        con_puts(line);
        con_puts("\r\n");
    }
}
