// A small writer of Recomposer and Standard MIDI File bytes, so a test builds
// the file it needs from a few readable lines:
//
//   Bytes smf = SmfBuilder().format(1).division(480)
//       .track({delta(0), tempo(500000), note_on(0, 60, 100),
//               delta(480), note_off(0, 60), delta(0), end_of_track()})
//       .bytes();
//   Bytes rcp = RcpBuilder().title("SONG").timebase(480).tempo(120)
//       .track({rcp_note(60, 48, 40, 100), rcp_end()})
//       .bytes();
//
// RcpBuilder writes either form of a Recomposer file: the 4-byte events of
// a Recomposer 2 song (.RCP, .R36) as given, or with rcp3() the same song as
// a Recomposer 3 file (.G36, .G18): every event rewritten as the 6-byte
// event that plays the same (rcp3_events), or 6-byte events given as they
// are (RcpTrackDef::events3).
//
// Nothing is added behind the test's back except what the format needs to be
// well formed (chunk headers, lengths, the Recomposer header); tracks not
// given are filled in by RcpBuilder only (see fill_tracks).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// ---- SMF track items ------------------------------------------------------------

// Some bytes of an MTrk chunk's data.
struct SmfItem {
    Bytes bytes;
};

// The variable-length quantity of value (1-4 bytes).
Bytes vlq(uint32_t value);

SmfItem delta(uint32_t ticks);
SmfItem note_on(uint8_t channel, uint8_t note, uint8_t velocity);
SmfItem note_off(uint8_t channel, uint8_t note, uint8_t velocity = 0);
SmfItem control(uint8_t channel, uint8_t controller, uint8_t value);
SmfItem program(uint8_t channel, uint8_t number);
SmfItem pitch_bend(uint8_t channel, uint16_t value14);
// Status-less data bytes, for running status.
SmfItem running(std::initializer_list<uint8_t> data);
// F0, length, data (data should end with F7).
SmfItem sysex(const Bytes& data);
// FF type length data.
SmfItem meta(uint8_t type, const Bytes& data);
SmfItem meta_text(uint8_t type, const std::string& text);
SmfItem text(const std::string& s);             // FF 01
SmfItem track_name(const std::string& s);       // FF 03
SmfItem instrument_name(const std::string& s);  // FF 04
SmfItem tempo(uint32_t us_per_quarter);         // FF 51 03
SmfItem time_signature(uint8_t numerator, uint8_t denominator_power, uint8_t clocks = 24, uint8_t thirty_seconds = 8);
SmfItem key_signature(int8_t sharps_flats, uint8_t minor);
SmfItem end_of_track();                         // FF 2F 00
SmfItem raw(const Bytes& bytes);
// The items' bytes one after another, as a track's data.
Bytes track_bytes(const std::vector<SmfItem>& items);

// ---- SMF file -------------------------------------------------------------------

class SmfBuilder {
public:
    SmfBuilder& format(uint16_t f);
    SmfBuilder& division(uint16_t d);
    // The track-count word written in the header; by default the number of
    // track() calls.
    SmfBuilder& track_count(uint16_t n);
    // Extra header data bytes after the six standard ones (header length grows).
    SmfBuilder& header_extra(const Bytes& extra);
    // The header length field as written, whatever the data holds.
    SmfBuilder& header_length(uint32_t length);
    // 128 bytes (of fill) before "MThd".
    SmfBuilder& preamble(uint8_t fill = 0);
    // An MTrk chunk of the items' bytes.
    SmfBuilder& track(std::initializer_list<SmfItem> items);
    SmfBuilder& track(const Bytes& data);
    // An MTrk chunk whose length field says length, with data as given.
    SmfBuilder& track_with_length(uint32_t length, const Bytes& data);
    // Any chunk in the place of the next track.
    SmfBuilder& chunk(const char id[4], const Bytes& data);
    // Bytes after the last chunk.
    SmfBuilder& trailing(const Bytes& bytes);

    Bytes bytes() const;

private:
    uint16_t format_ = 1;
    uint16_t division_ = 480;
    int track_count_ = -1;
    int64_t header_length_ = -1;
    Bytes header_extra_;
    bool preamble_ = false;
    uint8_t preamble_fill_ = 0;
    int tracks_ = 0;
    Bytes chunks_;
    Bytes trailing_;
};

// ---- Recomposer file ------------------------------------------------------------

struct RcpEvent {
    uint8_t b[4];
};

RcpEvent rcp_event(uint8_t command, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0);
// A note event: key, step, gate, velocity.
RcpEvent rcp_note(uint8_t key, uint8_t step, uint8_t gate, uint8_t velocity);
// The end-of-track event (FE).
RcpEvent rcp_end();

// A Recomposer 3 event: command, value 2 (velocity), step (16-bit), value 1
// (gate, 16-bit).
struct Rcp3Event {
    uint8_t b[6];
};

Rcp3Event rcp3_event(uint8_t command, uint8_t value2 = 0, uint16_t step = 0, uint16_t value1 = 0);
// A note event: key, step, gate, velocity.
Rcp3Event rcp3_note(uint8_t key, uint16_t step, uint16_t gate, uint8_t velocity);
// A same-measure reference to event index (stored as index + 0x30).
Rcp3Event rcp3_same_measure(uint16_t index, uint16_t measure = 0);
// A track exclusive's data event (F7) with its five bytes.
Rcp3Event rcp3_exclusive_data(const Bytes& five);

// The 6-byte events that play as these 4-byte events do: each event's step,
// gate and velocity moved to their places; the data of a run of F7 events
// (two bytes each) regrouped five to an event, the last one filled with F7,
// which ends the data as the run's end did; same-measure references
// pointed at the events' new indices.
std::vector<Rcp3Event> rcp3_events(const std::vector<RcpEvent>& events);

struct RcpTrackDef {
    uint8_t channel = 0;
    uint8_t key_shift = 0;
    uint8_t step_shift = 0;
    uint8_t mode = 0;
    std::string comment;           // blank-padded to 36 bytes
    std::vector<RcpEvent> events;
    // In the Recomposer 3 form: these events as they are when given, else
    // rcp3_events(events).
    std::vector<Rcp3Event> events3;
    Bytes extra;                   // bytes after the events, inside the track (length counts them)
    // The length field as written; -1: the header (44 or 46) + events + extra.
    int64_t length = -1;
};

class RcpBuilder {
public:
    RcpBuilder& title(const std::string& s);   // blank-padded to 64 bytes
    RcpBuilder& memo(const std::string& s);    // blank-padded to 336 bytes
    RcpBuilder& timebase(uint16_t t);
    RcpBuilder& tempo(uint16_t bpm);  // a byte in the Recomposer 2 form
    RcpBuilder& beat(uint8_t numerator, uint8_t denominator);
    RcpBuilder& key(uint8_t code);
    RcpBuilder& play_bias(int8_t bias);
    RcpBuilder& cm6(const std::string& name);  // blank-padded to 12 bytes
    RcpBuilder& gsd(const std::string& name);  // port A's in the Recomposer 3 form
    RcpBuilder& gsd_b(const std::string& name);  // Recomposer 3 only: port B's GSD file
    // The track-count byte at offset 486 (18 by default).
    RcpBuilder& track_count_byte(uint8_t b);
    // Writes the Recomposer 3 form: title 128 bytes, memo 12 lines of 30
    // (the memo's lines of 28 bytes each padded to 30), names 16 bytes, user
    // exclusives of a blank-padded memo and 24 code bytes, tracks at 0xC98.
    RcpBuilder& rcp3();
    // Recomposer 3: the 16-bit track count (by default 36 when the
    // track-count byte is 36, else 18).
    RcpBuilder& track_count(uint16_t n);
    // The 24 kept bytes (codes) of user exclusive n (0-7), zero-filled.
    RcpBuilder& user_exclusive(int n, const Bytes& bytes24);
    // Writes fill into every byte the reader passes over (to show it never looks).
    RcpBuilder& skipped_fill(uint8_t fill);
    // A track of these events on channel = its index.
    RcpBuilder& track(std::initializer_list<RcpEvent> events);
    // A track as def describes it.
    RcpBuilder& track(const RcpTrackDef& def);
    // Whether tracks not given are written as end-only tracks up to the
    // header's track count (default on).
    RcpBuilder& fill_tracks(bool on);
    RcpBuilder& trailing(const Bytes& bytes);

    // The file as written; the header alone is 1,414 bytes (3,224 in the
    // Recomposer 3 form).
    Bytes bytes() const;

private:
    Bytes rcp3_bytes() const;

    bool rcp3_ = false;
    int track_count_ = -1;
    std::string gsd_b_;
    std::string title_ = "";
    std::string memo_ = "";
    uint16_t timebase_ = 48;
    uint16_t tempo_ = 120;
    uint8_t beat_n_ = 4;
    uint8_t beat_d_ = 4;
    uint8_t key_ = 0;
    int8_t play_bias_ = 0;
    std::string cm6_;
    std::string gsd_;
    uint8_t track_count_byte_ = 18;
    Bytes user_exclusive_[8];
    uint8_t skipped_fill_ = 0;
    std::vector<RcpTrackDef> tracks_;
    bool fill_tracks_ = true;
    Bytes trailing_;
};

// Writes bytes to a host file; false when it cannot be written.
bool write_host_file(const std::string& path, const Bytes& bytes);
