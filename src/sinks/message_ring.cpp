#include "sinks/message_ring.h"

#include <cstring>

namespace {

// Each record is a header, then the message bytes padded to 8, or a pointer
// to a heap copy. A header that does not fit before the end of the buffer
// is never written: both sides skip such a short end. A record that does
// not fit contiguously leaves a skip header (kind SKIP) and starts over at 0.
struct Header {
    uint32_t size;  // of the whole record, a multiple of 8
    uint32_t length;
    MachineTime at;
    MachineTime last_at;
    uint8_t kind;
    uint8_t stream;
    uint8_t running;
    uint8_t on_heap;
    uint32_t unused;
};
static_assert(sizeof(Header) == 32);

constexpr uint8_t KIND_SKIP = 0xFF;

uint64_t padded(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

}  // namespace

void ring_init(MessageRing& r, uint64_t capacity) {
    uint64_t c = 4096;
    while (c < capacity) c <<= 1;
    r.buffer = std::make_unique<uint8_t[]>(c);
    r.capacity = c;
    r.head.store(0, std::memory_order_relaxed);
    r.tail.store(0, std::memory_order_relaxed);
    r.peeked_size = 0;
}

bool ring_push(MessageRing& r, const MidiMessage& m) {
    bool on_heap = m.length > r.capacity / 8;
    uint64_t need = sizeof(Header) + (on_heap ? sizeof(uint8_t*) : padded(m.length));
    uint64_t head = r.head.load(std::memory_order_relaxed);
    uint64_t pos = head & (r.capacity - 1);
    uint64_t to_end = r.capacity - pos;
    uint64_t skip = to_end < need ? to_end : 0;
    uint64_t used = head - r.tail.load(std::memory_order_acquire);
    if (r.capacity - used < skip + need) return false;
    if (skip) {
        if (to_end >= sizeof(Header)) {
            Header h{};
            h.size = static_cast<uint32_t>(to_end);
            h.kind = KIND_SKIP;
            std::memcpy(&r.buffer[pos], &h, sizeof h);
        }
        pos = 0;
    }
    Header h{static_cast<uint32_t>(need), m.length, m.at, m.last_at, m.kind, m.stream,
             static_cast<uint8_t>(m.running_status), static_cast<uint8_t>(on_heap), 0};
    std::memcpy(&r.buffer[pos], &h, sizeof h);
    if (on_heap) {
        auto* copy = new uint8_t[m.length];
        std::memcpy(copy, m.bytes, m.length);
        std::memcpy(&r.buffer[pos + sizeof h], &copy, sizeof copy);
    } else if (m.length) {
        std::memcpy(&r.buffer[pos + sizeof h], m.bytes, m.length);
    }
    r.head.store(head + skip + need, std::memory_order_release);
    return true;
}

bool ring_peek(MessageRing& r, MidiMessage* m) {
    uint64_t tail = r.tail.load(std::memory_order_relaxed);
    for (;;) {
        if (tail == r.head.load(std::memory_order_acquire)) return false;
        uint64_t pos = tail & (r.capacity - 1);
        uint64_t to_end = r.capacity - pos;
        Header h;
        if (to_end >= sizeof h) std::memcpy(&h, &r.buffer[pos], sizeof h);
        if (to_end < sizeof h || h.kind == KIND_SKIP) {
            tail += to_end;
            r.tail.store(tail, std::memory_order_release);
            continue;
        }
        const uint8_t* bytes = &r.buffer[pos + sizeof h];
        if (h.on_heap) std::memcpy(&bytes, bytes, sizeof bytes);
        *m = MidiMessage{static_cast<MidiMessageKind>(h.kind), h.stream, h.running != 0, bytes, h.length,
                         h.at, h.last_at};
        r.peeked_size = h.size;
        return true;
    }
}

void ring_pop(MessageRing& r) {
    uint64_t tail = r.tail.load(std::memory_order_relaxed);
    uint64_t pos = tail & (r.capacity - 1);
    Header h;
    std::memcpy(&h, &r.buffer[pos], sizeof h);
    if (h.on_heap) {
        uint8_t* copy;
        std::memcpy(&copy, &r.buffer[pos + sizeof h], sizeof copy);
        delete[] copy;
    }
    r.tail.store(tail + r.peeked_size, std::memory_order_release);
    r.peeked_size = 0;
}

bool ring_empty(const MessageRing& r) {
    return r.head.load(std::memory_order_acquire) == r.tail.load(std::memory_order_acquire);
}

uint64_t ring_used(const MessageRing& r) {
    return r.head.load(std::memory_order_acquire) - r.tail.load(std::memory_order_acquire);
}

void ring_discard(MessageRing& r) {
    MidiMessage m;
    while (ring_peek(r, &m)) ring_pop(r);
}
