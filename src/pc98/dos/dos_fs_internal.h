// The state of the DOS file system and the path walk shared by its two
// source files (drives and paths; files and searches).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc98/dos/dos_fs.h"

constexpr int DOSFS_DRIVES = 26;
constexpr int DOSFS_HANDLES = 20;
// DOS keeps handles 0-4 for the standard devices; files start at 5.
constexpr uint16_t DOSFS_FIRST_HANDLE = 5;

// One folder of a path: its host name and the DOS name it had when walked.
struct DosPathPart {
    std::string host;
    std::string dos;
};

struct DosDrive {
    bool mapped = false;
    std::string root;  // host folder, absolute, no trailing '/' but for "/"
    std::vector<DosPathPart> cwd;
};

// The results of one directory search, taken when it started.
struct DosSearch {
    uint32_t id;
    std::vector<DosFind> results;
};

struct DosFs {
    DosDrive drives[DOSFS_DRIVES];
    uint8_t drive = 0;             // current drive, 0 = A
    int fds[DOSFS_HANDLES];        // host descriptors, -1 when free
    std::vector<DosSearch> searches;
    uint32_t next_search_id = 1;
};

// A DOS path taken apart: drive (-1 when none given), whether it starts at
// the root, whether it ends in a separator, its parts between backslashes
// (or slashes).
struct DosParsedPath {
    int drive = -1;
    bool absolute = false;
    bool trailing_separator = false;
    std::vector<std::string> parts;
};

// A walked path: drive, the folders from its root, and whether the last
// part is a folder (the root is).
struct DosResolved {
    uint8_t drive = 0;
    std::vector<DosPathPart> parts;
    bool is_dir = true;
};

// Takes a DOS path apart; false when it is too long or its drive no letter.
bool dosfs_parse_path(const char* path, DosParsedPath* p);
// Walks all parts of p but the last skip_last: 0, DOS_E_PATH_NOT_FOUND when
// the drive is unmapped or a folder on the way is missing,
// DOS_E_FILE_NOT_FOUND when only the last part is, DOS_E_NOT_READY when the
// drive's folder is gone.
int dosfs_walk(DosFs& fs, const DosParsedPath& p, size_t skip_last, DosResolved* r);
// Walks a whole DOS path, with the results of dosfs_walk.
int dosfs_resolve(DosFs& fs, const char* path, DosResolved* r);
// The host path of the folders parts below a drive's root.
std::string dosfs_join_host(const DosDrive& d, const std::vector<DosPathPart>& parts);
