#include "song/song_file.h"

#include "platform/platform.h"
#include "song/song.h"

namespace {

// Large tracks are read in few calls, each small enough for a 16-bit count.
constexpr uint32_t READ_PIECE = 32768;

}  // namespace

int song_file_open(SongFile& f, const char* path) {
    f = SongFile{};
    if (const int e = dos_open(path, &f.handle); e != DOS_OK) {
        // A file that is there but cannot be opened (no permission to read
        // it, no handle left) is a file that cannot be read, not a missing
        // one; a folder of the name is not a song file at all.
        DosFind find;
        if (e == DOS_E_TOO_MANY_FILES || (e == DOS_E_ACCESS_DENIED && dos_find_first(path, 0, &find) == DOS_OK))
            return SONG_E_UNREADABLE;
        return SONG_E_OPEN;
    }
    // The size lets every length field be checked before anything that large
    // is allocated or read.
    uint32_t end = 0;
    if (dos_seek(f.handle, 0, 2, &end) != DOS_OK || dos_seek(f.handle, 0, 0, &f.position) != DOS_OK) {
        dos_close(f.handle);
        return SONG_E_OPEN;
    }
    f.size = end;
    f.position = 0;
    return SONG_OK;
}

void song_file_close(SongFile& f) { dos_close(f.handle); }

int song_file_read(SongFile& f, void* buffer, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t want = count - done < READ_PIECE ? count - done : READ_PIECE;
        uint32_t got = 0;
        if (dos_read(f.handle, out + done, want, &got) != DOS_OK) return SONG_E_SHORT;
        if (got == 0) break;
        done += got;
        f.position += got;
    }
    return done == count ? SONG_OK : SONG_E_SHORT;
}

int song_file_seek(SongFile& f, uint32_t offset) {
    if (offset > f.size) return SONG_E_SHORT;
    uint32_t at = 0;
    if (dos_seek(f.handle, static_cast<int32_t>(offset), 0, &at) != DOS_OK) return SONG_E_SHORT;
    f.position = offset;
    return SONG_OK;
}

int song_file_skip(SongFile& f, uint32_t count) {
    if (count > song_file_left(f)) return SONG_E_SHORT;
    return song_file_seek(f, f.position + count);
}

uint32_t song_file_left(const SongFile& f) { return f.position < f.size ? f.size - f.position : 0; }
