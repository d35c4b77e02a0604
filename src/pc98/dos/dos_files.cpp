// DOS file handles and directory searches over host folders: a table of
// 20 open files with 32-bit positions, find-first / find-next with 8.3
// wild cards and attribute masks, results in DOS-name order.
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "pc98/dos/dos_fs.h"
#include "pc98/dos/dos_fs_internal.h"
#include "pc98/dos/dos_names.h"

namespace {

// Searches whose results are kept. DOS never ends a search, so a search is
// dropped once it has handed out its last entry (a later find-next rightly
// answers "no more files"), and past this many the least recently used goes.
constexpr size_t SEARCHES_KEPT = 64;

// DOS packed date and time of a host time, clamped to 1980-2107.
void pack_time(time_t t, uint16_t* date, uint16_t* time_of_day) {
    struct tm tm {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        *date = (0 << 9) | (1 << 5) | 1;
        *time_of_day = 0;
        return;
    }
    if (year > 2107) {
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *time_of_day = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time_of_day = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Fills a search result from the host entry; false when it vanished.
bool fill_find(const std::string& host, const std::string& dos_name, bool is_dir, DosFind* f) {
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return false;
    *f = DosFind{};
    f->attrib = is_dir ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE;
    if (!is_dir && (st.st_mode & S_IWUSR) == 0) f->attrib |= DOS_ATTR_READONLY;
    f->size = is_dir ? 0 : static_cast<uint32_t>(st.st_size > UINT32_MAX ? UINT32_MAX : st.st_size);
    pack_time(st.st_mtime, &f->date, &f->time);
    std::strncpy(f->name, dos_name.c_str(), sizeof f->name - 1);
    return true;
}

int* handle_slot(DosFs& fs, uint16_t handle) {
    if (handle < DOSFS_FIRST_HANDLE || handle >= DOSFS_FIRST_HANDLE + DOSFS_HANDLES) return nullptr;
    int* fd = &fs.fds[handle - DOSFS_FIRST_HANDLE];
    return *fd >= 0 ? fd : nullptr;
}

}  // namespace

int dosfs_open(DosFs& fs, const char* path, uint16_t* handle) {
    if (!path || !*path) return DOS_E_FILE_NOT_FOUND;
    DosResolved r;
    if (int e = dosfs_resolve(fs, path, &r); e != DOS_OK) return e;
    if (r.is_dir) return DOS_E_ACCESS_DENIED;
    int slot = 0;
    while (slot < DOSFS_HANDLES && fs.fds[slot] >= 0) ++slot;
    if (slot == DOSFS_HANDLES) return DOS_E_TOO_MANY_FILES;
    int fd = ::open(dosfs_join_host(fs.drives[r.drive], r.parts).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) return DOS_E_ACCESS_DENIED;
        if (errno == EMFILE || errno == ENFILE) return DOS_E_TOO_MANY_FILES;
        return DOS_E_FILE_NOT_FOUND;
    }
    // Only ordinary files: what was checked by name may have been swapped.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DOS_E_ACCESS_DENIED;
    }
    fs.fds[slot] = fd;
    *handle = static_cast<uint16_t>(DOSFS_FIRST_HANDLE + slot);
    return DOS_OK;
}

int dosfs_read(DosFs& fs, uint16_t handle, void* buffer, uint32_t count, uint32_t* got) {
    int* fd = handle_slot(fs, handle);
    if (!fd) return DOS_E_BAD_HANDLE;
    uint32_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::read(*fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *got = done;
            return DOS_E_ACCESS_DENIED;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    *got = done;
    return DOS_OK;
}

int dosfs_seek(DosFs& fs, uint16_t handle, int32_t offset, int whence, uint32_t* position) {
    int* fd = handle_slot(fs, handle);
    if (!fd) return DOS_E_BAD_HANDLE;
    int64_t base;
    if (whence == 0) {
        base = 0;
    } else if (whence == 1) {
        base = lseek(*fd, 0, SEEK_CUR);
    } else if (whence == 2) {
        struct stat st {};
        base = fstat(*fd, &st) == 0 ? st.st_size : -1;
    } else {
        return DOS_E_BAD_FUNCTION;
    }
    // Positions are 32-bit and never before the start; past the end is
    // allowed (reads there give nothing).
    int64_t target = base + offset;
    if (base < 0 || target < 0 || target > UINT32_MAX) return DOS_E_BAD_FUNCTION;
    if (lseek(*fd, target, SEEK_SET) < 0) return DOS_E_BAD_FUNCTION;
    if (position) *position = static_cast<uint32_t>(target);
    return DOS_OK;
}

int dosfs_close(DosFs& fs, uint16_t handle) {
    int* fd = handle_slot(fs, handle);
    if (!fd) return DOS_E_BAD_HANDLE;
    ::close(*fd);
    *fd = -1;
    return DOS_OK;
}

int dosfs_open_count(const DosFs& fs) {
    int n = 0;
    for (int fd : fs.fds)
        if (fd >= 0) ++n;
    return n;
}

int dosfs_find_first(DosFs& fs, const char* pattern, uint8_t attributes, DosFind* find) {
    DosParsedPath p;
    if (!dosfs_parse_path(pattern, &p)) return DOS_E_PATH_NOT_FOUND;
    bool has_name = !p.parts.empty() && !p.trailing_separator;
    DosResolved dir;
    int e = dosfs_walk(fs, p, has_name ? 1 : 0, &dir);
    if (e == DOS_E_FILE_NOT_FOUND) e = DOS_E_PATH_NOT_FOUND;
    if (e != DOS_OK) return e;
    if (!dir.is_dir) return DOS_E_PATH_NOT_FOUND;
    if (!has_name) return DOS_E_NO_MORE_FILES;

    char fcb[11];
    dosname_to_fcb(p.parts.back(), fcb);
    const DosDrive& d = fs.drives[dir.drive];
    std::string folder = dosfs_join_host(d, dir.parts);
    const DosListing entries = dosname_list_folder(folder);
    if (!entries) return DOS_E_PATH_NOT_FOUND;

    DosSearch search{fs.next_search_id++, {}};
    bool want_dirs = (attributes & DOS_ATTR_DIRECTORY) != 0;
    DosFind f{};
    // A subdirectory starts with "." and "..", as on a DOS disk; a root has neither.
    if (want_dirs && !dir.parts.empty()) {
        std::vector<DosPathPart> parent(dir.parts.begin(), dir.parts.end() - 1);
        if (dosname_matches(fcb, ".") && fill_find(folder, ".", true, &f)) search.results.push_back(f);
        if (dosname_matches(fcb, "..") && fill_find(dosfs_join_host(d, parent), "..", true, &f))
            search.results.push_back(f);
    }
    for (const DosDirEntry& entry : *entries) {
        if (entry.is_dir && !want_dirs) continue;
        if (!dosname_matches(fcb, entry.dos_name)) continue;
        std::string host = folder == "/" ? "/" + entry.host_name : folder + "/" + entry.host_name;
        if (fill_find(host, entry.dos_name, entry.is_dir, &f)) search.results.push_back(f);
    }
    if (search.results.empty()) return DOS_E_NO_MORE_FILES;
    *find = search.results[0];
    find->search_id = search.id;
    find->next_index = 1;
    if (search.results.size() > 1) {
        if (fs.searches.size() >= SEARCHES_KEPT) fs.searches.erase(fs.searches.begin());
        fs.searches.push_back(std::move(search));
    }
    return DOS_OK;
}

int dosfs_find_next(DosFs& fs, DosFind* find) {
    for (auto it = fs.searches.begin(); it != fs.searches.end(); ++it) {
        if (it->id != find->search_id) continue;
        if (find->next_index >= it->results.size()) {
            fs.searches.erase(it);
            return DOS_E_NO_MORE_FILES;
        }
        uint32_t next = find->next_index;
        uint32_t id = it->id;
        *find = it->results[next];
        find->search_id = id;
        find->next_index = next + 1;
        if (find->next_index >= it->results.size()) {
            fs.searches.erase(it);  // its last entry is out
        } else {
            std::rotate(it, it + 1, fs.searches.end());  // most recently used last
        }
        return DOS_OK;
    }
    return DOS_E_NO_MORE_FILES;
}
