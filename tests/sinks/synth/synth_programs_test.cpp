// The programs a song selects, read from its messages as the synth's
// modules read them: bank select and the part's kind at each program change.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sinks/midi_streams.h"
#include "sinks/synth/synth_programs.h"

namespace {

struct Sent {
    MidiStream stream;
    std::vector<uint8_t> bytes;
};

MidiMessageKind kind_of(const std::vector<uint8_t>& b) {
    if (b[0] == 0xF0) return MIDI_MSG_SYSEX;
    if (b[0] >= 0xF8) return MIDI_MSG_REALTIME;
    return MIDI_MSG_CHANNEL;
}

std::vector<SynthProgram> watch(const std::vector<Sent>& sent) {
    SynthProgramWatch w;
    synth_programs_reset(w);
    MachineTime t = 0;
    for (const Sent& s : sent) {
        t += TIME_UNITS_PER_MS;
        MidiMessage m{kind_of(s.bytes), s.stream, false, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), t, t};
        synth_programs_take(w, m);
    }
    return w.programs;
}

SynthProgram program(MidiStream stream, int channel, bool drum, int msb, int lsb, int prog, int ms) {
    SynthProgram p;
    p.stream = stream;
    p.module = static_cast<uint8_t>(midi_stream_module(stream));
    p.channel = static_cast<uint8_t>(channel);
    p.drum = drum;
    p.bank_msb = static_cast<uint8_t>(msb);
    p.bank_lsb = static_cast<uint8_t>(lsb);
    p.program = static_cast<uint8_t>(prog);
    p.at = ms * TIME_UNITS_PER_MS;
    return p;
}

const std::vector<uint8_t> GS_RESET = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
// Part 2 a rhythm part (40 12 15 01), and back (… 00).
const std::vector<uint8_t> PART2_DRUM = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x01, 0x18, 0xF7};
const std::vector<uint8_t> PART2_MELODIC = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x00, 0x19, 0xF7};

TEST(SynthPrograms, BankKindAndModuleAtEachProgramChange) {
    const MidiStream A = MIDI_STREAM_SMPU_A, B = MIDI_STREAM_SMPU_B;
    const std::vector<SynthProgram> got = watch({
        {A, GS_RESET},                 // 1 ms
        {A, {0xB0, 0x00, 0x08}},       // 2: bank 8 on part 1 ...
        {A, {0xB0, 0x20, 0x01}},       // 3
        {A, {0xC0, 0x18}},             // 4: ... used here
        {A, {0xC0, 0x18}},             // 5: the same again: once
        {A, {0xC9, 0x10}},             // 6: part 10 is the rhythm part
        {A, PART2_DRUM},               // 7: selects the kit at once
        {A, {0xC1, 0x19}},             // 8
        {A, {0xB1, 0x00, 0x05}},       // 9: bank select, then the part is melodic again: forgotten
        {A, PART2_MELODIC},            // 10
        {A, {0xC1, 0x19}},             // 11
        {B, {0xC0, 0x18}},             // 12: the other module
        {A, {0xFF}},                   // 13: system reset: bank 0 again
        {A, {0xC0, 0x18}},             // 14
        {A, {0xB2, 0x00, 0x03}},       // 15
        {A, GS_RESET},                 // 16: the reset forgets it too
        {A, {0xC2, 0x30}},             // 17
    });
    const std::vector<SynthProgram> want = {
        program(A, 0, false, 8, 1, 24, 4),  program(A, 9, true, 0, 0, 16, 6),  program(A, 1, true, 0, 0, 0, 7),
        program(A, 1, true, 0, 0, 25, 8),   program(A, 1, false, 0, 0, 0, 10), program(A, 1, false, 0, 0, 25, 11),
        program(B, 0, false, 0, 0, 24, 12), program(A, 0, false, 0, 0, 24, 14), program(A, 2, false, 0, 0, 48, 17),
    };
    EXPECT_EQ(got, want);
}

TEST(SynthPrograms, JsonRoundTrip) {
    std::vector<SynthProgram> list = {program(MIDI_STREAM_SERIAL_2, 15, true, 127, 0, 127, 1500),
                                      program(MIDI_STREAM_MPU98, 0, false, 8, 3, 0, 2)};
    std::vector<SynthProgram> back;
    ASSERT_TRUE(synth_programs_parse("{\"programs\": " + synth_programs_json(list) + "}", back));
    EXPECT_EQ(back, list);
    EXPECT_FALSE(synth_programs_parse("{\"programs\": 3}", back));
    EXPECT_FALSE(synth_programs_parse("not json", back));
    // Entries out of range are left out, the rest kept.
    ASSERT_TRUE(synth_programs_parse(
        "{\"programs\": [{\"stream\": 1, \"module\": 1, \"channel\": 17, \"drum\": false, \"bank_msb\": 0, "
        "\"bank_lsb\": 0, \"program\": 0}, {\"stream\": 1, \"module\": 1, \"channel\": 1, \"drum\": false, "
        "\"bank_msb\": 0, \"bank_lsb\": 0, \"program\": 5}]}",
        back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].program, 5);
}

}  // namespace
