// A sim machine with its MIDI lines and S-MPU native words recorded, and
// the player's settings and output state back at their start values.
#pragma once

#include <cstdint>
#include <vector>

#include "app/settings.h"
#include "machine_access.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "platform/platform.h"
#include "sim_fixture.h"
#include "song/playback_state.h"

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

struct TapEntry {
    MidiLine line;
    uint8_t byte;
    MachineTime at;
};

class MidiTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        reset_player();
    }

    // A machine just switched on with the default cards, and the player's
    // state as at program start; for tables of cases in one test.
    void fresh_start() {
        m.bus.midi_setup = MidiDeviceSetup{};
        m.environment.clear();
        power_on(false);
        reset_player();
        clear_records();
    }

    void reset_player() {
        settings_reset();
        midi_out_reset();
        playback.timer_clock_8mhz = 0;
        playback.last_status = 0;
        wire();
    }

    // Power-on of the machine (the setup of the cards is kept), wired again.
    void power_on(bool eight_mhz_family) {
        m.power_on(eight_mhz_family);
        playback.timer_clock_8mhz = eight_mhz_family ? 1 : 0;
        wire();
    }

    void wire() {
        set_midi_tap(m, MidiTap{this, [](void* ctx, MidiLine line, uint8_t byte, MachineTime at) {
                                     static_cast<MidiTest*>(ctx)->tap.push_back({line, byte, at});
                                 }});
        m.bus.smpu.word_ctx = this;
        m.bus.smpu.on_word = [](void* ctx, uint16_t word, MachineTime) {
            static_cast<MidiTest*>(ctx)->words.push_back(word);
        };
    }

    // Every card absent; the serial port stays, with its CS line inactive.
    void fit_nothing() {
        fit_card(m, MidiCard::Smpu, false);
        fit_card(m, MidiCard::Mpu98, false);
        fit_card(m, MidiCard::Sb16, false);
        set_serial_cs_active(m, false);
    }

    // Settings as the command line leaves them for one or two interfaces.
    void choose(MidiInterface a) {
        settings.interface_count = 1;
        settings.dual_port = 0;
        settings.port_a_interface = a;
    }
    void choose(MidiInterface a, MidiInterface b) {
        settings.interface_count = 2;
        settings.dual_port = 2;
        settings.port_a_interface = a;
        settings.port_b_interface = b;
    }

    // Opens the MPU-PC98 as port A and, when dual, the SB16 as port B (the
    // S-MPU, which answers at the MPU-PC98's ports, taken out); the records
    // start empty.
    void open_mpu98_and_sb16(bool dual) {
        fit_card(m, MidiCard::Smpu, false);
        if (dual) {
            choose(IF_MPU98, IF_SB16);
        } else {
            choose(IF_MPU98);
        }
        ASSERT_EQ(midi_open_interfaces(), 0);
        clear_records();
    }

    Bytes bytes_on(MidiLine line) const {
        Bytes out;
        for (const TapEntry& e : tap) {
            if (e.line == line) out.push_back(e.byte);
        }
        return out;
    }

    void clear_records() {
        tap.clear();
        words.clear();
    }

    std::vector<TapEntry> tap;
    Words words;
};
