// Placeholder until the host-folder file system lands: no drives.
#include "platform/dos_fs.h"

struct DosFs {
    uint8_t drive = 0;
};

DosFs* dosfs_create() { return new DosFs; }
void dosfs_destroy(DosFs* fs) { delete fs; }
void dosfs_map_drive(DosFs&, uint8_t, const std::string&) {}
bool dosfs_set_current_host_dir(DosFs&, const std::string&) { return false; }
std::string dosfs_dos_path_of(DosFs&, const std::string&) { return ""; }
std::string dosfs_host_path_of(DosFs&, const char*) { return ""; }
std::string dosfs_current_host_dir(DosFs&) { return ""; }
int dosfs_open(DosFs&, const char*, uint16_t*) { return DOS_E_FILE_NOT_FOUND; }
int dosfs_read(DosFs&, uint16_t, void*, uint32_t, uint32_t*) { return DOS_E_BAD_HANDLE; }
int dosfs_seek(DosFs&, uint16_t, int32_t, int, uint32_t*) { return DOS_E_BAD_HANDLE; }
int dosfs_close(DosFs&, uint16_t) { return DOS_E_BAD_HANDLE; }
int dosfs_open_count(const DosFs&) { return 0; }
int dosfs_find_first(DosFs&, const char*, uint8_t, DosFind*) { return DOS_E_NO_MORE_FILES; }
int dosfs_find_next(DosFs&, DosFind*) { return DOS_E_NO_MORE_FILES; }
uint8_t dosfs_get_drive(const DosFs& fs) { return fs.drive; }
uint8_t dosfs_set_drive(DosFs&, uint8_t) { return 1; }
int dosfs_get_cwd(DosFs&, uint8_t, char* out) { out[0] = 0; return 0; }
int dosfs_chdir(DosFs&, const char*) { return DOS_E_PATH_NOT_FOUND; }
