// Writes a few well-formed songs as seeds for the song-reader fuzz targets:
// song_seeds FOLDER writes FOLDER/rcp/* and FOLDER/smf/*.
#include <string>
#include <sys/stat.h>

#include "song_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    std::string rcp = std::string(argv[1]) + "/rcp";
    std::string smf = std::string(argv[1]) + "/smf";
    mkdir(argv[1], 0755);
    mkdir(rcp.c_str(), 0755);
    mkdir(smf.c_str(), 0755);
    RcpTrackDef odd;
    odd.events = {rcp_note(60, 48, 40, 100), rcp_event(0xE7, 0, 64)};
    odd.extra = {0xFE, 0x00};
    bool ok = true;
    ok &= write_host_file(rcp + "/basic.rcp", RcpBuilder().title("SEED").timebase(480)
                                                  .track({rcp_note(60, 48, 40, 100), rcp_end()})
                                                  .track(odd)
                                                  .bytes());
    ok &= write_host_file(rcp + "/r36.rcp", RcpBuilder().track_count_byte(36).bytes());
    ok &= write_host_file(smf + "/format1.mid",
                          SmfBuilder().format(1).division(480)
                              .track({delta(0), track_name("TITLE"), delta(0), tempo(500000), delta(0), end_of_track()})
                              .track({delta(0), instrument_name("PIANO"), delta(0), note_on(0, 60, 100), delta(480),
                                      note_off(0, 60), delta(0), end_of_track()})
                              .track(Bytes{})
                              .bytes());
    ok &= write_host_file(smf + "/format0.mid",
                          SmfBuilder().format(0).division(96).preamble()
                              .track({delta(0), text("\x83\x65\x83\x58\x83\x67"), delta(0), end_of_track()})
                              .bytes());
    return ok ? 0 : 1;
}
