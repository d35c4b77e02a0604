// quelp-render --info: loads a song file exactly as the play loop does (the
// Recomposer reader first, then the SMF reader) on a sim machine and prints
// what was read. Shift-JIS text is decoded for the terminal; the JSON form
// also carries every raw text field as hex.
#include "render/render_info.h"
#include "render/render_args.h"
#include "render/render_length.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exit.h"
#include "app/resolve.h"
#include "sinks/sink_describe.h"
#include "common/sjis.h"
#include "pc98/dos/dos_fs.h"
#include "pc98/machine_start_up.h"
#include "platform/machine_install.h"
#include "platform/platform.h"
#include "sim/sim_machine.h"
#include "song/song.h"

namespace {

// Song time after which --info gives up waiting for the end.
constexpr double RENDER_INFO_LIMIT_SECONDS = 3'600;

// Key code 0-31 of a Recomposer header: 0-7 major with sharps, 8-15 major
// with flats, 16-23 minor with sharps, 24-31 minor with flats.
const char* const RCP_KEY_NAMES[32] = {
    "C",  "G",  "D",   "A",   "E",   "B",   "F#",  "C#",  "C",  "F",  "Bb",  "Eb",  "Ab",  "Db",  "Gb",  "Cb",
    "Am", "Em", "Bm",  "F#m", "C#m", "G#m", "D#m", "A#m", "Am", "Dm", "Gm",  "Cm",  "Fm",  "Bbm", "Ebm", "Abm",
};

// Major and minor keys by sharps (+) or flats (-), index sf + 7.
const char* const SMF_MAJOR[15] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                   "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
const char* const SMF_MINOR[15] = {"Abm", "Ebm", "Bbm", "Fm",  "Cm",  "Gm",  "Dm", "Am",
                                   "Em",  "Bm",  "F#m", "C#m", "G#m", "D#m", "A#m"};

const char* rcp_key_name(uint8_t key) { return key < 32 ? RCP_KEY_NAMES[key] : ""; }

std::string smf_key_name(int8_t sf, uint8_t mi) {
    if (sf < -7 || sf > 7) return "";
    return (mi ? SMF_MINOR : SMF_MAJOR)[sf + 7];
}

// A text field as the screen would take it: up to its first zero byte,
// trailing blanks dropped, decoded from Shift-JIS.
std::string field_text(const char* bytes, size_t width) {
    size_t n = strnlen(bytes, width);
    while (n > 0 && bytes[n - 1] == ' ') n--;
    return sjis_to_utf8(bytes, n);
}

std::string hex(const char* bytes, size_t width) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < width; i++) {
        auto b = static_cast<uint8_t>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Length of the well-formed UTF-8 sequence at s[i] (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0 when the byte starts none.
size_t utf8_sequence(const std::string& s, size_t i) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t n;
    uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<uint8_t>(s[i + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    }
    return n;
}

// Every string comes out as valid JSON in UTF-8: a byte that starts no
// well-formed UTF-8 sequence (a file name in another encoding) is given as
// U+FFFD, the replacement character, each on its own.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x80) {
            if (const size_t n = utf8_sequence(s, i); n > 0) {
                out.append(s, i, n);
                i += n;
            } else {
                out += "\\ufffd";
                ++i;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            out += esc;
        } else {
            out += c;
        }
        ++i;
    }
    return out + "\"";
}

// "name": "decoded", "name_hex": "raw bytes"
std::string json_text(const char* name, const char* bytes, size_t width) {
    return json_string(name) + ": " + json_string(field_text(bytes, width)) + ", " +
           json_string(std::string(name) + "_hex") + ": " + json_string(hex(bytes, width));
}

bool all_blank(const char* bytes, size_t width) {
    for (size_t i = 0; i < width; i++)
        if (bytes[i] != ' ') return false;
    return true;
}

constexpr size_t MEMO_LINES = 12;

// The header's text fields as wide as the song's form has them.
size_t title_width() { return static_cast<size_t>(rcp_title_bytes()); }
size_t memo_line_width() { return static_cast<size_t>(rcp_memo_line_bytes()); }
size_t name_width() { return static_cast<size_t>(rcp_name_bytes()); }
bool rcp3() { return rcp_header.form == RCP_FORM_3; }

std::string name_or_none(const char* name) {
    return all_blank(name, name_width()) ? "(none)" : field_text(name, name_width());
}

void print_rcp_text() {
    const RcpHeader& h = rcp_header;
    std::printf("Kind: %s\n", song_kind_label(song_kind()));
    std::printf("Title: %s\n", field_text(h.title, title_width()).c_str());
    std::vector<std::string> memo;
    for (size_t l = 0; l < MEMO_LINES; l++) memo.push_back(field_text(h.memo + l * memo_line_width(), memo_line_width()));
    while (!memo.empty() && memo.back().empty()) memo.pop_back();
    std::printf("Memo:\n");
    for (const std::string& line : memo) std::printf("  %s\n", line.c_str());
    std::printf("Timebase: %u\n", h.timebase);
    std::printf("Tempo: %u\n", h.tempo);
    std::printf("Beat: %u/%u\n", h.beat_numerator, h.beat_denominator);
    std::printf("Key: %u %s\n", h.key, rcp_key_name(h.key));
    std::printf("Play bias: %d\n", h.play_bias);
    std::printf("CM6: %s\n", name_or_none(h.cm6_name).c_str());
    if (rcp3()) {
        std::printf("GSD port A: %s\n", name_or_none(h.gsd_name).c_str());
        std::printf("GSD port B: %s\n", name_or_none(h.gsd_b_name).c_str());
        if (rcp_tracks_left_out()) {
            std::printf("Tracks: %u of the %u the file holds: the player holds %d, the others do not play\n",
                        h.rcp_track_count, h.stored_track_count, RCP_MAX_TRACKS);
        } else {
            std::printf("Tracks: %u\n", h.rcp_track_count);
        }
    } else {
        std::printf("GSD: %s\n", name_or_none(h.gsd_name).c_str());
        std::printf("Tracks: %u (track-count byte %u)\n", h.rcp_track_count, h.track_count_byte);
    }
    std::printf("  TR   CH  KEY   ST MODE EVENTS COMMENT\n");
    for (int t = 0; t < h.rcp_track_count; t++) {
        const RcpTrack& r = h.tracks[t];
        std::printf("  %2d %4u %4u %4u %4u %6u %s\n", t + 1, r.channel, r.key_shift, r.step_shift, r.mode,
                    r.event_count, field_text(r.comment, sizeof r.comment).c_str());
    }
}

void print_rcp_json(const std::string& file) {
    const RcpHeader& h = rcp_header;
    std::printf("{%s: %s, \"result\": 0, \"kind\": %s,\n", json_string("file").c_str(), json_string(file).c_str(),
                json_string(song_kind_label(song_kind())).c_str());
    std::printf(" %s,\n", json_text("title", h.title, title_width()).c_str());
    std::printf(" \"memo\": [");
    for (size_t l = 0; l < MEMO_LINES; l++)
        std::printf("%s%s", l ? ", " : "", json_string(field_text(h.memo + l * memo_line_width(), memo_line_width())).c_str());
    std::printf("], \"memo_hex\": %s,\n", json_string(hex(h.memo, MEMO_LINES * memo_line_width())).c_str());
    std::printf(" \"timebase\": %u, \"tempo\": %u, \"beat_numerator\": %u, \"beat_denominator\": %u,\n", h.timebase,
                h.tempo, h.beat_numerator, h.beat_denominator);
    std::printf(" \"key\": %u, \"key_name\": %s, \"play_bias\": %d,\n", h.key, json_string(rcp_key_name(h.key)).c_str(),
                h.play_bias);
    std::printf(" %s, %s,\n", json_text("cm6_name", h.cm6_name, name_width()).c_str(),
                json_text("gsd_name", h.gsd_name, name_width()).c_str());
    if (rcp3()) {
        // Port B's GSD file, and the tracks the file holds beside those
        // that play (36 at most).
        std::printf(" %s,\n", json_text("gsd_b_name", h.gsd_b_name, name_width()).c_str());
        std::printf(" \"file_track_count\": %u, \"tracks_left_out\": %s, \"track_count\": %u,\n \"tracks\": [",
                    h.stored_track_count, rcp_tracks_left_out() ? "true" : "false", h.rcp_track_count);
    } else {
        std::printf(" \"track_count_byte\": %u, \"track_count\": %u,\n \"tracks\": [", h.track_count_byte,
                    h.rcp_track_count);
    }
    for (int t = 0; t < h.rcp_track_count; t++) {
        const RcpTrack& r = h.tracks[t];
        std::printf("%s\n  {\"number\": %d, \"length\": %u, \"event_count\": %u, \"channel\": %u, \"key_shift\": %u, "
                    "\"step_shift\": %u, \"mode\": %u, %s}",
                    t ? "," : "", t + 1, r.length, r.event_count, r.channel, r.key_shift, r.step_shift, r.mode,
                    json_text("comment", r.comment, sizeof r.comment).c_str());
    }
    std::printf("]");
}

// SMF comment t as the screen holds it: up to 36 bytes, zero-terminated when shorter.
size_t comment_width(int t) { return strnlen(smf_info.comment[t], SMF_COMMENT_BYTES); }

void print_smf_text() {
    const SmfHeader& h = smf_header;
    std::printf("Kind: %s\n", song_kind_label(song_kind()));
    std::printf("Title: %s\n", field_text(smf_info.title, SMF_TITLE_BYTES).c_str());
    std::printf("Format: %u\n", h.format);
    std::printf("Timebase: %u\n", h.division);
    std::printf("Tempo: %u\n", smf_info.tempo_bpm.load());
    std::printf("Beat: %u/%u\n", smf_info.beat_numerator.load(), smf_info.beat_denominator.load());
    std::printf("Key: %s\n", smf_key_name(smf_info.key_sf, smf_info.key_mi).c_str());
    std::printf("Tracks: %u\n", h.track_count);
    std::printf("  TR   LENGTH COMMENT\n");
    for (int t = 0; t < h.track_count; t++) {
        std::string comment = t < SMF_COMMENT_TRACKS ? field_text(smf_info.comment[t], comment_width(t)) : "";
        std::printf("  %2d %8u %s\n", t + 1, h.tracks[t].length, comment.c_str());
    }
}

void print_smf_json(const std::string& file) {
    const SmfHeader& h = smf_header;
    std::printf("{%s: %s, \"result\": 0, \"kind\": %s,\n", json_string("file").c_str(), json_string(file).c_str(),
                json_string(song_kind_label(song_kind())).c_str());
    std::printf(" %s,\n", json_text("title", smf_info.title, strnlen(smf_info.title, SMF_TITLE_BYTES)).c_str());
    std::printf(" \"format\": %u, \"header_length\": %u, \"timebase\": %u,\n", h.format, h.header_length, h.division);
    std::printf(" \"tempo\": %u, \"beat_numerator\": %u, \"beat_denominator\": %u, \"key_sf\": %d, \"key_mi\": %u, "
                "\"key_name\": %s,\n",
                smf_info.tempo_bpm.load(), smf_info.beat_numerator.load(), smf_info.beat_denominator.load(),
                smf_info.key_sf.load(), smf_info.key_mi.load(),
                json_string(smf_key_name(smf_info.key_sf, smf_info.key_mi)).c_str());
    std::printf(" \"track_count\": %u,\n \"tracks\": [", h.track_count);
    for (int t = 0; t < h.track_count; t++) {
        std::printf("%s\n  {\"number\": %d, \"length\": %u", t ? "," : "", t + 1, h.tracks[t].length);
        if (t < SMF_COMMENT_TRACKS) std::printf(", %s", json_text("comment", smf_info.comment[t], comment_width(t)).c_str());
        std::printf("}");
    }
    std::printf("]");
}

void print_failure(const std::string& file, int result, int code, bool json) {
    const char* message = exit_message(code);
    std::string text = message ? sjis_to_utf8(message, std::strlen(message)) : "";
    if (json) {
        std::printf("{%s: %s, \"result\": %d, \"code\": %d, \"message\": %s, \"message_hex\": %s}\n",
                    json_string("file").c_str(), json_string(file).c_str(), result, code, json_string(text).c_str(),
                    json_string(message ? hex(message, std::strlen(message)) : "").c_str());
    } else {
        std::printf("Load result: %d\nCode: %d\n%s\n", result, code, text.c_str());
    }
}

// The words of an --info run, --json taken out of them; false, with the
// usage told, on an unknown option or when no song is named.
bool info_words(int argc, char** argv, bool* json, std::vector<std::string>* words) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--info") == 0) continue;
        if (std::strcmp(argv[i], "--json") == 0) {
            *json = true;
        } else if (std::strncmp(argv[i], "--", 2) == 0) {
            std::fprintf(stderr, "quelp-render: unknown option %s\n", argv[i]);
            words->clear();
            break;
        } else {
            words->emplace_back(argv[i]);
        }
    }
    if (!words->empty() && words->back()[0] != '-') return true;
    std::fputs("usage: quelp-render --info [--json] [PLAYER OPTIONS] FILE\n"
               "Try 'quelp-render --help' for more information.\n",
               stderr);
    return false;
}

// A Standard MIDI File's fields, with what the play screen shows once the
// song plays: the tempo, beat and key its first tick sets.
void scan_smf_fields(const SongLength& length) {
    clear_smf_info();
    scan_smf_text();
    if (!length.start_known) return;
    smf_info.tempo_bpm = length.start_tempo;
    smf_info.beat_numerator = length.start_beat_numerator;
    smf_info.beat_denominator = length.start_beat_denominator;
    smf_info.key_sf = length.start_key_sf;
    smf_info.key_mi = length.start_key_mi;
}

// The loaded song's fields; as text after its file and its whole DOS path,
// drive and folders included.
void print_song_fields(SimMachine& m, const std::string& file, const std::string& dos_path, bool json) {
    if (json) {
        song_is_smf ? print_smf_json(file) : print_rcp_json(file);
        return;
    }
    char host[4096];
    std::string whole = dos_host_path(dos_path.c_str(), host, sizeof host) == DOS_OK
                            ? render_dos_path_of(m, host) : dos_path;
    if (whole.empty()) whole = dos_path;
    std::printf("File: %s\nDOS path: %s\n", file.c_str(), sjis_to_utf8(whole).c_str());
    song_is_smf ? print_smf_text() : print_rcp_text();
}

}  // namespace

void render_map_drives(SimMachine& m) { machine_map_drives(m); }

std::string render_dos_path_of(SimMachine& m, const std::string& host_file) {
    return machine_file_dos_path(m, host_file);
}

int render_info_main(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> words;
    if (!info_words(argc, argv, &json, &words)) return 1;
    const std::string file = words.back();

    // The length as the player plays it, with the options given, and the
    // tempo, beat and key it starts with.
    SongLength length;
    const bool measured = render_measure_song(words, RENDER_INFO_LIMIT_SECONDS, false, &length);
    if (!measured) length = SongLength{};

    SimMachine m;
    machine_install(&m);
    render_map_drives(m);
    // The song the player would open for this word: a bare name is
    // completed with a song extension, a DOS alias such as the filer shows
    // finds its file.
    char resolved[80] = "";
    bool pattern = false;
    resolve_song_argument(machine_dos_word(m, file).c_str(), resolved, &pattern);
    std::string dos_path = pattern ? "" : resolved;
    int result = dos_path.empty() ? SONG_E_OPEN : load_song(dos_path.c_str());
    int code = song_load_failure_code(result);
    if (result != SONG_OK) {
        print_failure(file, result, code, json);
        if (!json) render_tell_folder(file, code);
        release_song();
        machine_install(nullptr);
        return code;
    }
    if (song_is_smf) scan_smf_fields(length);
    print_song_fields(m, file, dos_path, json);
    release_song();
    machine_install(nullptr);

    if (json) {
        std::printf(", %s}\n", render_length_json(length).c_str());
    } else {
        std::fputs(render_length_text(length).c_str(), stdout);
    }
    // A run that never started the song failed on the options (usage, no interface).
    if (measured && !length.started && length.code != 0) return length.code;
    return code;
}

int render_list_ports() {
    std::vector<std::string> notes;
    for (const std::string& value : sinks_port_values(notes)) std::printf("%s\n", value.c_str());
    for (const std::string& note : notes) std::fprintf(stderr, "quelp-render: %s\n", note.c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
