#include "sinks/channel_meters.h"

#include <cmath>

namespace {

constexpr auto RELAXED = std::memory_order_relaxed;

void on_message(void* ctx, const MidiMessage& message) {
    channel_meters_message(*static_cast<ChannelMeters*>(ctx), message);
}

void note_off(ChannelMeter& c) {
    uint8_t held = c.held.load(RELAXED);
    if (held > 0) c.held.store(static_cast<uint8_t>(held - 1), RELAXED);
}

}  // namespace

void channel_meters_reset(ChannelMeters& m) {
    for (auto& stream : m.channel) {
        for (ChannelMeter& c : stream) {
            c.velocity.store(0, RELAXED);
            c.held.store(0, RELAXED);
            c.program.store(METER_NO_PROGRAM, RELAXED);
            c.note_at.store(0, RELAXED);
        }
    }
    for (auto& r : m.rank) r.store(0, RELAXED);
    m.ranked = 0;
}

MidiObserver channel_meters_observer(ChannelMeters& m) { return MidiObserver{on_message, &m}; }

void channel_meters_message(ChannelMeters& m, const MidiMessage& message) {
    if (message.stream >= MIDI_STREAM_COUNT || message.kind == MIDI_MSG_FRAGMENT) return;
    if (m.rank[message.stream].load(RELAXED) == 0 && m.ranked < MIDI_STREAM_COUNT) {
        m.rank[message.stream].store(++m.ranked, RELAXED);
    }
    if (message.kind != MIDI_MSG_CHANNEL || message.length < 2) return;
    const uint8_t status = message.bytes[0];
    ChannelMeter& c = m.channel[message.stream][status & 0x0F];
    switch (status & 0xF0) {
    case 0x90:
        if (message.length >= 3 && message.bytes[2] > 0) {
            c.velocity.store(message.bytes[2], RELAXED);
            c.note_at.store(message.at, RELAXED);
            uint8_t held = c.held.load(RELAXED);
            if (held < 127) c.held.store(static_cast<uint8_t>(held + 1), RELAXED);
        } else {
            note_off(c);
        }
        break;
    case 0x80: note_off(c); break;
    case 0xB0:
        // All sound off (120), all notes off (123) and the mode changes that imply it (124-127).
        if (message.bytes[1] == 120 || message.bytes[1] >= 123) c.held.store(0, RELAXED);
        break;
    case 0xC0: c.program.store(message.bytes[1] & 0x7F, RELAXED); break;
    default: break;
    }
}

int channel_meter_level(const ChannelMeter& c, MachineTime now) {
    const int velocity = c.velocity.load(RELAXED);
    if (velocity == 0) return 0;
    const MachineTime age = now - c.note_at.load(RELAXED);
    double level = age <= 0 ? velocity
                            : velocity * std::exp2(-static_cast<double>(age) /
                                                   static_cast<double>(METER_HALF_LIFE_MS * TIME_UNITS_PER_MS));
    if (c.held.load(RELAXED) > 0 && level < velocity / 3.0) level = velocity / 3.0;
    return static_cast<int>(level + 0.5);
}

void channel_meters_shown(const ChannelMeters& m, MidiStream out[2]) {
    out[0] = out[1] = MIDI_STREAM_COUNT;
    for (int want = 1, found = 0; want <= MIDI_STREAM_COUNT && found < 2; ++want) {
        for (int s = 0; s < MIDI_STREAM_COUNT; ++s) {
            if (m.rank[s].load(RELAXED) == want) out[found++] = static_cast<MidiStream>(s);
        }
    }
}
