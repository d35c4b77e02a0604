// Writes well-formed songs as seeds for the fuzz targets: song_seeds FOLDER
// writes FOLDER/rcp/* and FOLDER/smf/* for the song readers, and the same
// kinds of song with the engine targets' set-up byte in front into
// FOLDER/rcp_engine/* and FOLDER/smf_engine/*, so that their inputs load as
// songs and play from the first run.
#include <string>
#include <sys/stat.h>
#include <vector>

#include "song_writer.h"

namespace {

RcpEvent same_measure(uint16_t index) {
    const uint16_t offset = static_cast<uint16_t>(44 + 4 * index);
    return rcp_event(0xFC, 0, static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8));
}

// Recomposer songs that reach every kind of event the engine plays: notes,
// channel messages, tempo, exclusives, loops and same-measure references.
std::vector<Bytes> rcp_songs() {
    RcpTrackDef odd;
    odd.events = {rcp_note(60, 48, 40, 100), rcp_event(0xE7, 0, 64)};
    odd.extra = {0xFE, 0x00};
    RcpTrackDef loops;
    loops.events = {rcp_note(62, 2, 1, 90), rcp_event(0xFD), rcp_event(0xF9),       rcp_note(64, 2, 1, 90),
                    same_measure(0),        rcp_event(0xF9),  rcp_note(65, 1, 1, 80), rcp_event(0xF8, 3),
                    rcp_event(0xF8, 2),     rcp_event(0xFE)};
    RcpTrackDef messages;
    messages.channel = 1;
    messages.events = {rcp_event(0xEC, 0, 5),          rcp_event(0xEB, 0, 7, 100), rcp_event(0xEE, 0, 0, 64),
                       rcp_event(0xEA, 0, 30),         rcp_event(0xED, 0, 60, 20), rcp_event(0xE2, 0, 3, 1),
                       rcp_event(0xE6, 0, 2),          rcp_event(0xE7, 0, 128),    rcp_event(0xDD, 0, 0x40, 0),
                       rcp_event(0xDE, 1, 0x7F, 0x00), rcp_event(0xDF, 0, 0x10),   rcp_event(0x98, 0, 0x41, 0x10),
                       rcp_event(0xF7, 0, 0x42, 0x12), rcp_event(0xF7, 0, 0x83, 0x40), rcp_event(0xF7, 0, 0x84, 0xF7),
                       rcp_event(0x90, 1, 0x80, 0x81), rcp_note(67, 4, 8, 110),   rcp_event(0xFE)};
    Bytes exclusive(24, 0);
    exclusive[0] = 0x41;
    exclusive[1] = 0x10;
    exclusive[2] = 0x42;
    exclusive[3] = 0x12;
    exclusive[4] = 0x83;
    exclusive[5] = 0x80;
    exclusive[6] = 0x81;
    exclusive[7] = 0x84;
    exclusive[8] = 0xF7;
    // The Recomposer 3 form: the same songs in 6-byte events, and one with
    // what only that form holds (16-bit steps, gates and ratios, two GSD
    // names, 40 tracks of which 36 are read, a footer after the last track).
    RcpTrackDef wide;
    wide.channel = 0x10;
    wide.events3 = {rcp3_note(60, 300, 700, 100), rcp3_event(0xE7, 0, 0, 320), rcp3_event(0xF9),
                    rcp3_note(62, 2, 1, 90),      rcp3_event(0xF8, 0, 300),      rcp3_same_measure(0),
                    rcp3_event(0x98, 1, 2, 3),    rcp3_exclusive_data({0x41, 0x10, 0x83, 0x80, 0x84}),
                    rcp3_event(0x91, 0, 1, 2),    rcp3_event(0xFE)};
    RcpBuilder forty;
    forty.rcp3().title("WIDE").timebase(480).tempo(300).gsd("A.GSD").gsd_b("B.GSD").track_count(40)
        .user_exclusive(1, exclusive).track(wide).trailing({'R', 'C', 'F', 'W', 0, 0, 0, 0});
    return {
        RcpBuilder().title("SEED").timebase(480).track({rcp_note(60, 48, 40, 100), rcp_end()}).track(odd).bytes(),
        RcpBuilder().track_count_byte(36).bytes(),
        RcpBuilder().title("LOOPS").timebase(48).tempo(200).track(loops).track(messages).user_exclusive(0, exclusive)
            .bytes(),
        RcpBuilder().rcp3().title("SEED").timebase(480).track({rcp_note(60, 48, 40, 100), rcp_end()}).bytes(),
        RcpBuilder().rcp3().title("LOOPS").timebase(48).tempo(200).track(loops).track(messages)
            .user_exclusive(0, exclusive).bytes(),
        forty.bytes(),
    };
}

std::vector<Bytes> smf_songs() {
    return {
        SmfBuilder().format(1).division(480)
            .track({delta(0), track_name("TITLE"), delta(0), tempo(500000), delta(0), end_of_track()})
            .track({delta(0), instrument_name("PIANO"), delta(0), note_on(0, 60, 100), delta(480), note_off(0, 60),
                    delta(0), end_of_track()})
            .track(Bytes{})
            .bytes(),
        SmfBuilder().format(0).division(96).preamble()
            .track({delta(0), text("\x83\x65\x83\x58\x83\x67"), delta(0), end_of_track()})
            .bytes(),
        SmfBuilder().format(1).division(24)
            .track({delta(0), tempo(250000), delta(0), time_signature(3, 2), delta(0), key_signature(-2, 1),
                    delta(12), tempo(600000), delta(0), end_of_track()})
            .track({delta(0), program(0, 19), delta(0), control(0, 0, 1), delta(0), control(0, 32, 2),
                    delta(0), note_on(0, 60, 90), delta(0), running({64, 90}), delta(0), running({67, 90}),
                    delta(6), pitch_bend(0, 0x3000),
                    delta(0), sysex({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}), delta(6),
                    note_off(0, 60), delta(0), running({64, 0}), delta(0), running({67, 0}), delta(0), end_of_track()})
            .track({delta(0), control(9, 7, 100), delta(3), note_on(9, 36, 127), delta(3), note_on(9, 36, 0),
                    delta(0), raw({0xA9, 36, 10}), delta(0), raw({0xD9, 20}), delta(0), end_of_track()})
            .bytes(),
    };
}

bool write_all(const std::string& folder, const std::vector<Bytes>& songs, const std::vector<uint8_t>& setups) {
    mkdir(folder.c_str(), 0755);
    bool ok = true;
    int n = 0;
    for (const Bytes& song : songs) {
        if (setups.empty()) {
            // The reader target puts a signature in front of an input whose
            // first byte is odd, as the Recomposer 3 signature's 'C' is: such
            // a song goes in as the byte that asks for that signature and
            // the rest of the file.
            Bytes input = song;
            if (!song.empty() && (song[0] & 1) && song.size() >= 32) {
                input = {0x11};
                input.insert(input.end(), song.begin() + 32, song.end());
            }
            ok &= write_host_file(folder + "/song" + std::to_string(n++), input);
            continue;
        }
        for (uint8_t setup : setups) {
            Bytes input = {setup};
            input.insert(input.end(), song.begin(), song.end());
            ok &= write_host_file(folder + "/song" + std::to_string(n++), input);
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    const std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    // Set-up bytes of the engine targets: the whole file as it is, with
    // "-B", through both S-MPU ports, and restarting under a child process.
    const std::vector<uint8_t> setups = {0x00, 0x02, 0x04, 0x08};
    bool ok = write_all(out + "/rcp", rcp_songs(), {});
    ok &= write_all(out + "/smf", smf_songs(), {});
    ok &= write_all(out + "/rcp_engine", rcp_songs(), setups);
    ok &= write_all(out + "/smf_engine", smf_songs(), setups);
    return ok ? 0 : 1;
}
