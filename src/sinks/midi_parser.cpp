#include "sinks/midi_parser.h"

namespace {

void emit(MidiParser& p, MidiMessageKind kind, const uint8_t* bytes, uint32_t length,
          MachineTime at, MachineTime last, bool running = false) {
    if (kind == MIDI_MSG_FRAGMENT) ++p.fragments;
    if (!p.on_message) return;
    MidiMessage m{kind, p.stream, running, bytes, length, at, last};
    p.on_message(p.ctx, m);
}

// A status byte or the end of the line cuts short whatever is in progress:
// a module drops it, the parser hands it on as a fragment.
void drop_partial(MidiParser& p) {
    if (p.in_sysex) {
        emit(p, MIDI_MSG_FRAGMENT, p.sysex.data(), static_cast<uint32_t>(p.sysex.size()), p.first_at, p.last_at);
        p.sysex.clear();
        p.in_sysex = false;
    }
    if (p.have > 0) {
        // A running-status message cut short was only data bytes on the line.
        uint32_t skip = p.message_running ? 1 : 0;
        if (p.have > skip) emit(p, MIDI_MSG_FRAGMENT, p.message + skip, p.have - skip, p.first_at, p.last_at);
        p.have = 0;
    }
}

void put_status(MidiParser& p, uint8_t byte, MachineTime at) {
    if (byte == 0xF7) {
        if (p.in_sysex) {
            p.sysex.push_back(byte);
            emit(p, p.sysex_split ? MIDI_MSG_FRAGMENT : MIDI_MSG_SYSEX, p.sysex.data(),
                 static_cast<uint32_t>(p.sysex.size()), p.first_at, at);
            p.sysex.clear();
            p.in_sysex = false;
        } else {
            drop_partial(p);
            emit(p, MIDI_MSG_FRAGMENT, &byte, 1, at, at);
        }
        p.running = 0;
        return;
    }
    drop_partial(p);
    p.first_at = at;
    p.last_at = at;
    if (byte == 0xF0) {
        p.in_sysex = true;
        p.sysex_split = false;
        p.sysex.push_back(byte);
        p.running = 0;
        return;
    }
    int data = midi_data_length(byte);
    // System common messages cancel running status; channel messages set it.
    p.running = byte < 0xF0 ? byte : 0;
    p.message[0] = byte;
    p.have = 1;
    p.need = static_cast<uint8_t>(1 + data);
    p.message_running = false;
    if (data == 0) {
        emit(p, MIDI_MSG_COMMON, p.message, 1, at, at);
        p.have = 0;
    }
}

}  // namespace

int midi_data_length(uint8_t status) {
    if (status < 0x80) return -1;
    if (status < 0xF0) {
        uint8_t type = status & 0xF0;
        return type == 0xC0 || type == 0xD0 ? 1 : 2;
    }
    switch (status) {
    case 0xF1: return 1;  // MTC quarter frame
    case 0xF2: return 2;  // song position
    case 0xF3: return 1;  // song select
    case 0xF4:
    case 0xF5:
    case 0xF6: return 0;
    default: return -1;
    }
}

void midi_parser_init(MidiParser& p, MidiMessageHandler on_message, void* ctx, uint8_t stream) {
    p = MidiParser{};
    p.on_message = on_message;
    p.ctx = ctx;
    p.stream = stream;
    p.sysex.reserve(4096);  // GS and MT-32 set-up exclusives fit without growing
}

void midi_parser_reset(MidiParser& p) {
    p.running = 0;
    p.have = 0;
    p.in_sysex = false;
    p.sysex.clear();
}

void midi_parser_end(MidiParser& p) {
    drop_partial(p);
    p.running = 0;
}

void midi_parser_put(MidiParser& p, uint8_t byte, MachineTime at) {
    if (byte >= 0xF8) {  // real time: between any two bytes, changes nothing
        emit(p, MIDI_MSG_REALTIME, &byte, 1, at, at);
        return;
    }
    if (byte >= 0x80) {
        put_status(p, byte, at);
        return;
    }
    if (p.in_sysex) {
        if (p.sysex.size() >= MIDI_SYSEX_MAX) {
            emit(p, MIDI_MSG_FRAGMENT, p.sysex.data(), static_cast<uint32_t>(p.sysex.size()), p.first_at,
                 p.last_at);
            p.sysex.clear();
            p.sysex_split = true;
            p.first_at = at;
        }
        p.sysex.push_back(byte);
        p.last_at = at;
        return;
    }
    if (p.have == 0) {
        if (p.running == 0) {
            emit(p, MIDI_MSG_FRAGMENT, &byte, 1, at, at);
            return;
        }
        p.message[0] = p.running;
        p.have = 1;
        p.need = static_cast<uint8_t>(1 + midi_data_length(p.running));
        p.message_running = true;
        p.first_at = at;
    }
    p.message[p.have++] = byte;
    p.last_at = at;
    if (p.have < p.need) return;
    MidiMessageKind kind = p.message[0] < 0xF0 ? MIDI_MSG_CHANNEL : MIDI_MSG_COMMON;
    emit(p, kind, p.message, p.have, p.first_at, at, p.message_running);
    p.have = 0;
}
