// The loaded song: its kind, the load order of the play loop and the release
// of its track buffers.
#include "song/song.h"

#include "platform/platform.h"
#include "song/song_file.h"

uint8_t song_is_smf = 0;
RcpHeader rcp_header;
SmfHeader smf_header;
SmfInfo smf_info;

SongKind song_kind() {
    if (song_is_smf) return smf_header.format == 0 ? SONG_SMF0 : SONG_SMF1;
    if (rcp_header.form == RCP_FORM_3) return SONG_RCP3;
    return rcp_header.track_count_byte == 36 ? SONG_R36 : SONG_RCP;
}

const char* song_kind_label(SongKind kind) {
    switch (kind) {
    case SONG_RCP: return "RCM2";
    case SONG_R36: return "RC25F";
    case SONG_SMF0: return "SMF0";
    case SONG_SMF1: return "SMF1";
    case SONG_RCP3: return "RCP3";
    }
    return "";
}

int song_track_count() { return song_is_smf ? smf_header.track_count : rcp_header.rcp_track_count; }

int load_song(const char* path) {
    release_song();
    int r = load_rcp_song(path);
    if (r == SONG_OK) {
        song_is_smf = 0;
        return r;
    }
    // Only a file that is plainly not a Recomposer file goes on to the SMF
    // reader; an unreadable one fails as it is.
    if (r != SONG_E_KIND) return r;
    song_is_smf = 1;
    return load_smf_song(path);
}

int song_load_failure_code(int load_result) {
    switch (load_result) {
    case SONG_OK: return 0;
    case SONG_E_OPEN: return 2;
    case SONG_E_SHORT:
    case SONG_E_UNREADABLE: return 3;
    case SONG_E_MEMORY: return 4;
    default: return 5;
    }
}

void rcp_release_tracks() {
    for (RcpTrack& t : rcp_header.tracks) {
        far_free(t.events);
        t.events = nullptr;
        t.length = 0;
        t.event_count = 0;
    }
}

void smf_release_tracks() {
    for (TrackSlot& t : smf_header.tracks) {
        far_free(t.data);
        t.data = nullptr;
        t.length = 0;
    }
}

// Both tables are cleared whichever kind is loaded: the other one is empty
// already, and a stale flag can then never leave a block behind.
void release_song() {
    rcp_release_tracks();
    smf_release_tracks();
}
