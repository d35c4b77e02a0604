// A single-producer, single-consumer ring of MIDI messages: the thread that
// sends (the interrupt thread, or the foreground under the CPU lock) copies
// each message with its machine times into the ring; one other thread takes
// them out in order. Neither side locks or waits, and nothing is allocated
// per message, except for an exclusive too long to sit in the ring, which
// is copied to the heap (rare: set-up dumps of a few kB fit).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "sinks/midi_parser.h"

struct MessageRing {
    // internal:
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t capacity = 0;  // bytes, a power of two
    alignas(64) std::atomic<uint64_t> head{0};  // written up to here (producer)
    alignas(64) std::atomic<uint64_t> tail{0};  // read up to here (consumer)
    uint64_t peeked_size = 0;                   // bytes of the message last peeked
};

// Sets up an empty ring of `capacity` bytes (rounded up to a power of two).
void ring_init(MessageRing& r, uint64_t capacity);
// Copies the message in; false when the ring has no room for it now.
bool ring_push(MessageRing& r, const MidiMessage& m);
// The oldest message, left in the ring (its bytes stay valid until ring_pop);
// false when the ring is empty.
bool ring_peek(MessageRing& r, MidiMessage* m);
// Removes the message ring_peek returned.
void ring_pop(MessageRing& r);
// Nothing waits to be taken (either side may ask).
bool ring_empty(const MessageRing& r);
// Bytes in use, for the producer's "over half full" test.
uint64_t ring_used(const MessageRing& r);
// Takes out and drops every message still waiting (consumer side).
void ring_discard(MessageRing& r);
