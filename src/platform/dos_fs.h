// DOS file and directory services over the host file system: drive letters
// mapped to host folders, 8.3 upper-case names with stable NAME~N.EXT
// aliases for longer host names, lookup without regard to case, dot-files
// hidden, the 80-byte path limit. Shared by both machines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct DosFs;

// A file system with no drives; add them with dosfs_map_drive.
DosFs* dosfs_create();
void dosfs_destroy(DosFs* fs);
// Maps drive (0 = A) to a host folder; its current directory becomes the root.
void dosfs_map_drive(DosFs& fs, uint8_t drive, const std::string& host_folder);
// Makes the DOS path of host_folder current (drive and directory); false when
// no drive holds it or its DOS path would pass the path limit.
bool dosfs_set_current_host_dir(DosFs& fs, const std::string& host_folder);
// The DOS path ("A:\DIR\FILE.EXT") of an existing host file or folder, or ""
// when no mapped drive holds it.
std::string dosfs_dos_path_of(DosFs& fs, const std::string& host_path);
// The host path of a DOS path (relative paths against the current drive and
// directory), or "" when it names nothing that exists.
std::string dosfs_host_path_of(DosFs& fs, const char* dos_path);
// The host folder of the current directory of the current drive.
std::string dosfs_current_host_dir(DosFs& fs);

int dosfs_open(DosFs& fs, const char* path, uint16_t* handle);
int dosfs_read(DosFs& fs, uint16_t handle, void* buffer, uint32_t count, uint32_t* got);
int dosfs_seek(DosFs& fs, uint16_t handle, int32_t offset, int whence, uint32_t* position);
int dosfs_close(DosFs& fs, uint16_t handle);
// Handles still open (the tests check that readers close what they open).
int dosfs_open_count(const DosFs& fs);
int dosfs_find_first(DosFs& fs, const char* pattern, uint8_t attributes, DosFind* find);
int dosfs_find_next(DosFs& fs, DosFind* find);
uint8_t dosfs_get_drive(const DosFs& fs);
uint8_t dosfs_set_drive(DosFs& fs, uint8_t drive);
int dosfs_get_cwd(DosFs& fs, uint8_t drive, char* out);
int dosfs_chdir(DosFs& fs, const char* path);
