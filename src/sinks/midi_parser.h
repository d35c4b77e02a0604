// MIDI byte-stream parser: turns the bytes of one MIDI line into whole
// messages, as a receiving module does (running status, real-time bytes
// anywhere, exclusives F0..F7, system common), and reports the bytes that
// form no message instead of losing them silently.
#pragma once

#include <cstdint>
#include <vector>

#include "common/time.h"

enum MidiMessageKind : uint8_t {
    MIDI_MSG_CHANNEL = 0,   // channel voice or mode message, status included
    MIDI_MSG_COMMON = 1,    // system common F1-F6 (F4/F5 undefined: one byte)
    MIDI_MSG_REALTIME = 2,  // one byte F8-FF, delivered where it arrived
    MIDI_MSG_SYSEX = 3,     // F0 ... F7, both included
    MIDI_MSG_FRAGMENT = 4,  // bytes that form no message: a data byte with no
                            // running status, a message or exclusive cut short
                            // by a status byte, a lone F7
    MIDI_MSG_PORT_SELECT = 5,  // F5 nn on the serial line (not from the parser)
};

struct MidiMessage {
    MidiMessageKind kind;
    uint8_t stream;         // the parser's tag (which line or module fed it)
    bool running_status;    // channel message whose status byte was not sent
    const uint8_t* bytes;   // whole message; a running-status message has its status
    uint32_t length;
    MachineTime at;         // time of the message's first byte on the line
    MachineTime last_at = 0;  // time of its last byte: when a module acts on it
};

using MidiMessageHandler = void (*)(void* ctx, const MidiMessage& message);

// Longest exclusive kept whole; a longer one is handed on in fragments.
constexpr uint32_t MIDI_SYSEX_MAX = 1u << 20;

struct MidiParser {
    MidiMessageHandler on_message = nullptr;
    void* ctx = nullptr;
    uint8_t stream = 0;
    // internal:
    uint8_t running = 0;     // status in force for data bytes, 0 = none
    uint8_t message[3] = {};
    uint8_t have = 0;        // bytes in message[] (status included)
    uint8_t need = 0;        // bytes the message takes, status included
    bool message_running = false;
    bool in_sysex = false;
    bool sysex_split = false;  // the exclusive outgrew MIDI_SYSEX_MAX: all of it goes as fragments
    MachineTime first_at = 0;
    MachineTime last_at = 0;  // of the last byte taken into the message in progress
    std::vector<uint8_t> sysex;
    uint32_t fragments = 0;  // fragment messages reported
};

// Sets up a parser that hands its messages to on_message(ctx, ...) tagged with stream.
void midi_parser_init(MidiParser& p, MidiMessageHandler on_message, void* ctx, uint8_t stream);
// Forgets any message in progress and the running status.
void midi_parser_reset(MidiParser& p);
// Takes one byte that arrived at machine time `at`.
void midi_parser_put(MidiParser& p, uint8_t byte, MachineTime at);
// The line ends: a message still in progress is handed on as a fragment.
void midi_parser_end(MidiParser& p);

// Data bytes a channel or system common status takes (-1: not such a status).
int midi_data_length(uint8_t status);
