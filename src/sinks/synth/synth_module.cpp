#include "sinks/synth/synth_module.h"

#include "sinks/midi_streams.h"

// What a GS module does on GS reset or GM System On, for its own 16 parts:
// sounds off, controllers, programs and the rhythm part back to power-on.
// FluidSynth's own handling resets all 32 channels (both modules) and GM On
// would switch it out of GS bank-select mode, so these never reach it.
void synth_module_reset(fluid_synth_t* synth, int module) { synth_module_reset_at(synth, module * CHANNELS_PER_MODULE); }

void synth_module_reset_at(fluid_synth_t* synth, int first) {
    for (int i = 0; i < CHANNELS_PER_MODULE; ++i) {
        int ch = first + i;
        bool drum = i == 9;
        fluid_synth_all_sounds_off(synth, ch);
        fluid_synth_set_channel_type(synth, ch, drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        fluid_synth_cc(synth, ch, 121, 0);  // reset all controllers
        fluid_synth_cc(synth, ch, 7, 100);
        fluid_synth_cc(synth, ch, 10, 64);
        fluid_synth_cc(synth, ch, 91, 40);
        fluid_synth_cc(synth, ch, 93, 0);
        fluid_synth_pitch_wheel_sens(synth, ch, 2);
        fluid_synth_bank_select(synth, ch, drum ? 128 : 0);
        fluid_synth_program_change(synth, ch, 0);
    }
}

SynthExclusive synth_module_exclusive(const uint8_t* m, uint32_t length) {
    SynthExclusive e;
    if (length < 2) return e;
    const uint8_t* d = m + 1;  // without F0 and F7
    uint32_t n = length - 2;
    bool gm_mode = n >= 4 && d[0] == 0x7E && d[2] == 0x09 && d[3] >= 1 && d[3] <= 3;
    bool roland_dt1 = n >= 8 && d[0] == 0x41 && d[2] == 0x42 && d[3] == 0x12;
    bool gs_reset = roland_dt1 && ((d[4] == 0x40 && d[5] == 0x00 && d[6] == 0x7F) ||
                                   (d[4] == 0x00 && d[5] == 0x00 && d[6] == 0x7F));
    bool xg_reset = n >= 7 && d[0] == 0x43 && (d[1] & 0xF0) == 0x10 && d[2] == 0x4C && d[3] == 0x00 &&
                    d[4] == 0x00 && d[5] == 0x7E;
    if (gm_mode || gs_reset || xg_reset) {
        e.kind = SYNTH_EXCLUSIVE_RESET;
    } else if (roland_dt1 && d[4] == 0x40 && (d[5] & 0xF0) == 0x10 && d[6] == 0x15) {
        // Roland "use for rhythm part": address 40 1x 15, x = 0 part 10,
        // 1-9 parts 1-9, A-F parts 11-16.
        uint8_t block = d[5] & 0x0F;
        e.kind = SYNTH_EXCLUSIVE_RHYTHM_PART;
        e.part = block == 0 ? 9 : block <= 9 ? block - 1 : block;
        e.drum = d[7] != 0;
    }
    return e;
}

namespace {

// Makes a part of a module a rhythm part (drum) or a melodic one again.
void set_rhythm_part(fluid_synth_t* synth, int first, int part, bool drum) {
    int ch = first + part;
    fluid_synth_set_channel_type(synth, ch, drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    fluid_synth_bank_select(synth, ch, drum ? 128 : 0);
    fluid_synth_program_change(synth, ch, 0);
}

void play_exclusive(fluid_synth_t* synth, int first, const uint8_t* m, uint32_t length) {
    SynthExclusive e = synth_module_exclusive(m, length);
    if (e.kind == SYNTH_EXCLUSIVE_RESET) {
        synth_module_reset_at(synth, first);
    } else if (e.kind == SYNTH_EXCLUSIVE_RHYTHM_PART) {
        set_rhythm_part(synth, first, e.part, e.drum);
    } else {
        fluid_synth_sysex(synth, reinterpret_cast<const char*>(m + 1), static_cast<int>(length - 2), nullptr,
                          nullptr, nullptr, 0);
    }
}

void play_channel(fluid_synth_t* synth, int first, const uint8_t* m) {
    int ch = first + (m[0] & 0x0F);
    switch (m[0] & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, ch, m[1]); break;
    case 0x90: fluid_synth_noteon(synth, ch, m[1], m[2]); break;  // velocity 0 is a note-off
    case 0xA0: fluid_synth_key_pressure(synth, ch, m[1], m[2]); break;
    case 0xB0: fluid_synth_cc(synth, ch, m[1], m[2]); break;
    case 0xC0: fluid_synth_program_change(synth, ch, m[1]); break;
    case 0xD0: fluid_synth_channel_pressure(synth, ch, m[1]); break;
    case 0xE0: fluid_synth_pitch_bend(synth, ch, m[1] | m[2] << 7); break;
    default: break;
    }
}

}  // namespace

void synth_module_play(fluid_synth_t* synth, const MidiMessage& m) {
    synth_module_play_at(synth, synth_module_of(m) * CHANNELS_PER_MODULE, m);
}

int synth_module_of(const MidiMessage& m) { return midi_stream_module(static_cast<MidiStream>(m.stream)); }

void synth_module_play_at(fluid_synth_t* synth, int first, const MidiMessage& m) {
    switch (m.kind) {
    case MIDI_MSG_CHANNEL: play_channel(synth, first, m.bytes); break;
    case MIDI_MSG_SYSEX: play_exclusive(synth, first, m.bytes, m.length); break;
    case MIDI_MSG_REALTIME:
        if (m.bytes[0] == 0xFF) synth_module_reset_at(synth, first);  // system reset
        break;
    default: break;
    }
}
