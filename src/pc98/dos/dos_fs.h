// DOS file and directory services over the host file system: drive letters
// mapped to host folders, 8.3 upper-case names with stable NAME~N.EXT
// aliases for longer host names, lookup without regard to case, dot-files
// hidden, the DOS path limits, 20 file handles, directory searches.
// Shared by both machines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc98/pc98_types.h"

struct DosFs;

// A file system with no drives; add them with dosfs_map_drive.
DosFs* dosfs_create();
void dosfs_destroy(DosFs* fs);
// Maps drive (0 = A) to a host folder; its current directory becomes the root.
void dosfs_map_drive(DosFs& fs, uint8_t drive, const std::string& host_folder);
// Maps the drives named by QUELP_DRIVE_A ... QUELP_DRIVE_Z (each a host
// folder); A is "/" when QUELP_DRIVE_A is unset or empty.
void dosfs_configure_from_environment(DosFs& fs);
// Makes the DOS path of host_folder current (drive and directory); false when
// no drive holds it or its DOS path would pass the path limit.
bool dosfs_set_current_host_dir(DosFs& fs, const std::string& host_folder);
// The DOS path ("A:\DIR\FILE.EXT") of an existing host file or folder, or ""
// when no mapped drive holds it.
std::string dosfs_dos_path_of(DosFs& fs, const std::string& host_path);
// The DOS form of a command-line argument written as a host path: an
// existing file or folder, or a name in an existing folder (a name to
// complete, a "*"); relative when below the current directory, a bare name
// kept bare, and the argument unchanged when no drive holds it.
std::string dosfs_dos_argument(DosFs& fs, const std::string& arg);
// The host path of a DOS path (relative paths against the current drive and
// directory), or "" when it names nothing that exists.
std::string dosfs_host_path_of(DosFs& fs, const char* dos_path);
// The host folder of the current directory of the current drive.
std::string dosfs_current_host_dir(DosFs& fs);

// The DOS services of platform.h, on this file system (same results).
// Opens an ordinary file for reading; a folder gives DOS_E_ACCESS_DENIED,
// a 21st open file DOS_E_TOO_MANY_FILES.
int dosfs_open(DosFs& fs, const char* path, uint16_t* handle);
// Reads up to count bytes; *got is 0 at the end of the file.
int dosfs_read(DosFs& fs, uint16_t handle, void* buffer, uint32_t count, uint32_t* got);
// Moves to a 32-bit position (whence 0 start, 1 current, 2 end); a position
// before the start or past 4 GB gives DOS_E_BAD_FUNCTION and no move.
int dosfs_seek(DosFs& fs, uint16_t handle, int32_t offset, int whence, uint32_t* position);
int dosfs_close(DosFs& fs, uint16_t handle);
// Handles still open (the tests check that readers close what they open).
int dosfs_open_count(const DosFs& fs);
// Searches in DOS-name order, "." and ".." first in a subdirectory when
// folders are asked for; DOS_E_NO_MORE_FILES when nothing (more) matches.
int dosfs_find_first(DosFs& fs, const char* pattern, uint8_t attributes, DosFind* find);
int dosfs_find_next(DosFs& fs, DosFind* find);
uint8_t dosfs_get_drive(const DosFs& fs);
// Selects a mapped drive (an unmapped one selects nothing); returns the
// highest mapped drive + 1.
uint8_t dosfs_set_drive(DosFs& fs, uint8_t drive);
// Writes at most 64 bytes; DOS_E_BAD_DRIVE for an unmapped drive.
int dosfs_get_cwd(DosFs& fs, uint8_t drive, char* out);
// Changes the current directory of the path's drive; DOS_E_PATH_NOT_FOUND
// also when the new directory would not fit the 64-byte current directory.
int dosfs_chdir(DosFs& fs, const char* path);
