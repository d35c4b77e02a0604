#include "filer/filer_list.h"

#include <cstring>

#include "config/shift_jis.h"
#include "filer/selected_files.h"
#include "platform/platform.h"
#include "song/song.h"

FilerEntry* filer_list = nullptr;
PlayListEntry* play_list = nullptr;
void* reserve_block = nullptr;

namespace {

// Blanks the last byte of a 64-byte title when it is the first half of a
// double-byte character. The title is walked from its start so that the
// second half of a character that ends exactly at byte 64 (second halves
// share the lead-byte range) is left alone.
void blank_cut_character(char* title) {
    int i = 0;
    while (i < FILER_TITLE_SIZE - 1) {
        i += is_sjis_lead(static_cast<uint8_t>(title[i])) ? 2 : 1;
    }
    // A double-byte character starting at byte 62 takes i to 64 and skips this test; i is 63 only
    // when the last byte starts a character.
    if (i == FILER_TITLE_SIZE - 1 && is_sjis_lead(static_cast<uint8_t>(title[i]))) {
        title[i] = ' ';
    }
}

// Reads up to count bytes; the number read (0 at the end or on an error).
uint32_t read_some(uint16_t handle, void* buffer, uint32_t count) {
    uint32_t got = 0;
    if (dos_read(handle, buffer, count, &got) != DOS_OK) return 0;
    return got;
}

bool read_byte(uint16_t handle, uint8_t* b) { return read_some(handle, b, 1) == 1; }

bool is_song_extension(const char* ext) {
    static const char* const song_extensions[] = {".RCP", ".R36", ".MID", ".STD", ".MFF", ".G36", ".G18"};
    for (const char* e : song_extensions) {
        if (std::strcmp(ext, e) == 0) return true;
    }
    return false;
}

FilerEntry* new_entry(const char* name, EntryKind kind) {
    auto* e = static_cast<FilerEntry*>(far_alloc(sizeof(FilerEntry)));
    if (!e) return nullptr;
    // The zeros terminate the name, of which at most 12 bytes are copied, and make both links
    // null; chain_append relies on that for the end of the list.
    std::memset(e, 0, sizeof *e);
    std::memcpy(e->name, name, strnlen(name, FILER_NAME_SIZE - 1));
    std::memset(e->title, ' ', FILER_TITLE_SIZE);
    e->kind = kind;
    return e;
}

// A chain being built: its first and last entries.
struct Chain {
    FilerEntry* first;
    FilerEntry* last;
};

void chain_append(Chain& c, FilerEntry* e) {
    e->previous = c.last;
    if (c.last) c.last->next = e; else c.first = e;
    c.last = e;
}

}  // namespace

void read_rcp_title(const char* name, char* title) {
    // A file that cannot be read, or is too short, shows blanks where the
    // bytes are missing rather than whatever the buffer held before.
    std::memset(title, ' ', FILER_TITLE_SIZE);
    uint16_t handle = 0;
    if (dos_open(name, &handle) != DOS_OK) return;
    uint32_t pos = 0;
    if (dos_seek(handle, 32, 0, &pos) == DOS_OK) read_some(handle, title, FILER_TITLE_SIZE);
    dos_close(handle);
    blank_cut_character(title);
}

void read_smf_title(const char* name, char* title) {
    std::memset(title, ' ', FILER_TITLE_SIZE);
    uint16_t handle = 0;
    if (dos_open(name, &handle) != DOS_OK) return;
    uint32_t pos = 0;
    // The header chunk takes 14 bytes and the first track's id and length 8, so byte 22 is the
    // delta time of its first event.
    if (dos_seek(handle, 22, 0, &pos) != DOS_OK) {
        dos_close(handle);
        return;
    }
    // Each pass takes one event, such as 00 FF 03 05 and five bytes of name. The first nonzero
    // delta time, other kind of event or failed read ends the search.
    for (;;) {
        uint8_t b = 0;
        if (!read_byte(handle, &b) || b != 0) break;     // delta time
        if (!read_byte(handle, &b) || b != 0xFF) break;  // meta event
        uint8_t type = 0;
        if (!read_byte(handle, &type)) break;
        uint8_t vlq[4];
        int n = 0;
        bool ok = true;
        do {
            if (!read_byte(handle, &vlq[n])) { ok = false; break; }
        } while ((vlq[n++] & 0x80) && n < 4);
        if (!ok) break;
        uint32_t length = decode_vlq(n, vlq);
        if (type == 3) {
            if (length <= FILER_TITLE_SIZE) {
                read_some(handle, title, length);
            } else {
                read_some(handle, title, FILER_TITLE_SIZE);
                blank_cut_character(title);
            }
            break;
        }
        // Skips the data of another meta event, counted from the present position, to reach the
        // next delta time.
        if (dos_seek(handle, static_cast<int32_t>(length), 1, &pos) != DOS_OK) break;
    }
    dos_close(handle);
}

int scan_directory() {
    Chain dirs{nullptr, nullptr};
    Chain songs{nullptr, nullptr};
    int result = 0;
    DosFind find{};
    for (int r = dos_find_first("*.*", DOS_ATTR_DIRECTORY, &find); r == DOS_OK; r = dos_find_next(&find)) {
        if (find.attrib & DOS_ATTR_DIRECTORY) {
            FilerEntry* e = new_entry(find.name, ENTRY_DIR);
            if (!e) { result = -1; break; }
            chain_append(dirs, e);
            continue;
        }
        const char* ext = std::strchr(find.name, '.');
        if (!ext || !is_song_extension(ext)) continue;
        FilerEntry* e = new_entry(find.name, ENTRY_SONG);
        if (!e) { result = -1; break; }
        // A Recomposer file of either form (.RCP, .R36, .G36, .G18) has its
        // title at offset 32.
        if (ext[1] == 'R' || ext[1] == 'G') read_rcp_title(e->name, e->title); else read_smf_title(e->name, e->title);
        chain_append(songs, e);
    }
    if (dirs.last && songs.first) {
        dirs.last->next = songs.first;
        songs.first->previous = dirs.last;
    }
    filer_list = dirs.first ? dirs.first : songs.first;
    return result;
}

void free_directory_list() {
    FilerEntry* e = filer_list;
    while (e) {
        FilerEntry* next = e->next;
        far_free(e);
        e = next;
    }
    filer_list = nullptr;
}

int build_play_list() {
    // Starting from the present end keeps songs already in the play list; last is null when there
    // are none.
    PlayListEntry* last = play_list;
    while (last && last->next) last = last->next;
    for (FilerEntry* e = filer_list; e; e = e->next) {
        if (e->kind != ENTRY_MARKED) continue;
        auto* p = static_cast<PlayListEntry*>(far_alloc(sizeof(PlayListEntry)));
        // Entries added before the failure stay linked, for free_play_list to free.
        if (!p) return -1;
        std::memcpy(p->name, e->name, FILER_NAME_SIZE);
        p->next = nullptr;
        if (last) last->next = p; else play_list = p;
        last = p;
    }
    return 0;
}

void free_play_list() {
    PlayListEntry* p = play_list;
    while (p) {
        PlayListEntry* next = p->next;
        far_free(p);
        p = next;
    }
    play_list = nullptr;
    // This pointer leads into the list just freed, so it must go with it.
    selected_files_next = nullptr;
}

void reserve_filer_memory() {
    if (!reserve_block) reserve_block = far_alloc(FILER_RESERVE_SIZE);
}

void release_filer_memory() {
    if (reserve_block) far_free(reserve_block);
    reserve_block = nullptr;
}

bool filer_memory_reserved() { return reserve_block != nullptr; }
