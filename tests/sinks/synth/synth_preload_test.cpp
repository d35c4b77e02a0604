// The preloader pins, for each program of a song's list, the very preset
// the live synth selects when the song plays it: bank variations, banks the
// fonts lack, rhythm parts and kits they lack, on both modules. Pins of
// earlier songs go when a later list no longer selects them; the presets
// every reset selects stay.
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "sinks/midi_streams.h"
#include "sinks/synth/synth_module.h"
#include "sinks/synth/synth_preload.h"

namespace {

const char* const GM = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* const GS = "/usr/share/sounds/sf2/FluidR3_GS.sf2";

struct Sent {
    MidiStream stream;
    std::vector<uint8_t> bytes;
};

MidiMessage message(const Sent& s) {
    const MidiMessageKind kind = s.bytes[0] == 0xF0 ? MIDI_MSG_SYSEX : MIDI_MSG_CHANNEL;
    return MidiMessage{kind, s.stream, false, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), 1, 1};
}

class SynthPreloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat st {};
        if (stat(GM, &st) != 0 || stat(GS, &st) != 0) GTEST_SKIP() << "Debian's GM and GS SoundFonts are needed";
        for (int level : {FLUID_WARN, FLUID_INFO}) fluid_set_log_function(level, nullptr, nullptr);
        settings = new_fluid_settings();
        fluid_settings_setint(settings, "synth.midi-channels", 32);
        fluid_settings_setstr(settings, "synth.midi-bank-select", "gs");
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        fluid_settings_setint(settings, "synth.lock-memory", 0);
        live.fonts = {GM, GS};
        live.synth = new_fluid_synth(settings);
        fluid_synth_sfload(live.synth, GM, 1);
        fluid_synth_sfload(live.synth, GS, 1);
        for (int module = 0; module < 2; ++module) synth_module_reset(live.synth, module);
        live.ready.store(true);
        preload = synth_preload_start(live, false);
    }
    void TearDown() override {
        if (preload) synth_preload_stop(*preload);
        if (live.synth) delete_fluid_synth(live.synth);
        if (settings) delete_fluid_settings(settings);
    }

    // The programs of `script`, as quelp-render lists them.
    static std::vector<SynthProgram> programs_of(const std::vector<Sent>& script) {
        SynthProgramWatch w;
        synth_programs_reset(w);
        for (const Sent& s : script) synth_programs_take(w, message(s));
        return w.programs;
    }

    bool pinned(int ch) const {
        fluid_preset_t* preset = fluid_synth_get_channel_preset(live.synth, ch);
        if (!preset) return false;
        SynthPin pin;
        pin.sfont_id = fluid_sfont_get_id(fluid_preset_get_sfont(preset));
        pin.bank = fluid_preset_get_banknum(preset);
        pin.program = fluid_preset_get_num(preset);
        return std::find(preload->pins.begin(), preload->pins.end(), pin) != preload->pins.end();
    }

    fluid_settings_t* settings = nullptr;
    SynthLive live;
    std::unique_ptr<SynthPreload> preload;
};

const std::vector<uint8_t> GS_RESET = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const std::vector<uint8_t> PART2_DRUM = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x01, 0x18, 0xF7};
const std::vector<uint8_t> PART2_MELODIC = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x00, 0x19, 0xF7};

TEST_F(SynthPreloadTest, PinsThePresetEachProgramPlays) {
    const MidiStream A = MIDI_STREAM_SMPU_A, B = MIDI_STREAM_SMPU_B;
    const std::vector<Sent> script = {
        {A, GS_RESET},
        {A, {0xB0, 0x00, 0x08}}, {A, {0xC0, 0x04}},  // a variation the GS font has
        {A, {0xB2, 0x00, 0x05}}, {A, {0xC2, 0x00}},  // a bank no font has: bank 0
        {A, {0xB3, 0x00, 0x00}}, {A, {0xC3, 0x7F}},  // the last program
        {A, {0xC9, 0x19}},                           // a kit the GM font has
        {A, {0xC9, 0x03}},                           // one no font has: the standard kit
        {A, {0xB9, 0x00, 0x08}}, {A, {0xC9, 0x18}},  // a rhythm part ignores the bank select
        {A, PART2_DRUM},         {A, {0xC1, 0x10}},  // part 2 made a rhythm part
        {A, PART2_MELODIC},      {A, {0xC1, 0x10}},  // and melodic again
        {B, {0xB5, 0x00, 0x10}}, {B, {0xC5, 0x30}},  // the second module
        {B, {0xC9, 0x30}},
    };
    const std::vector<SynthProgram> list = programs_of(script);
    ASSERT_GE(list.size(), 12u);
    EXPECT_GT(synth_preload_pin(*preload, list, 1), 8);
    std::vector<int> unpinned;
    for (size_t i = 0; i < script.size(); ++i) {
        const MidiMessage m = message(script[i]);
        synth_module_play(live.synth, m);
        const int module = midi_stream_module(script[i].stream);
        if ((m.bytes[0] & 0xF0) == 0xC0 && !pinned(module * 16 + (m.bytes[0] & 0x0F))) unpinned.push_back(int(i));
        if (m.bytes[0] == 0xF0 && !pinned(module * 16 + 1)) unpinned.push_back(int(i));
    }
    EXPECT_EQ(unpinned, std::vector<int>{}) << "script entries whose preset is not pinned";
    for (int ch = 0; ch < 32; ++ch) EXPECT_TRUE(pinned(ch)) << "part " << ch;
    EXPECT_EQ(synth_preload_pin(*preload, list, 1), 0) << "pinned once";
}

TEST_F(SynthPreloadTest, ALaterSongReleasesWhatItDoesNotSelect) {
    const MidiStream A = MIDI_STREAM_SMPU_A;
    const std::vector<SynthProgram> first = programs_of({{A, {0xC0, 0x30}}, {A, {0xC1, 0x38}}});
    const std::vector<SynthProgram> second = programs_of({{A, {0xC0, 0x38}}, {A, {0xC1, 0x49}}});
    synth_preload_pin(*preload, first, 1);
    const size_t resets_and_first = preload->pins.size();
    EXPECT_EQ(resets_and_first, 4u);
    synth_preload_pin(*preload, second, 2);
    synth_preload_release(*preload, 2);
    std::vector<int> programs;
    for (const SynthPin& pin : preload->pins) programs.push_back(pin.program);
    std::sort(programs.begin(), programs.end());
    EXPECT_EQ(programs, (std::vector<int>{0, 0, 0x38, 0x49})) << "the reset presets and the second song's";
}

}  // namespace
