// DOS drives over host folders: drive map, current drives and directories,
// DOS path parsing and walking, and the conversions between host and DOS
// paths that the host machine uses.
#include "pc98/dos/dos_fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "pc98/dos/dos_fs_internal.h"

#include "pc98/dos/dos_names.h"
#include "pc98/machine.h"

namespace {

// DOS refuses longer paths than this (bytes with the terminator).
constexpr size_t PATH_INPUT_MAX = 128;
// The current directory without drive and leading backslash, with its
// terminator: what the get-current-directory buffer holds (64 bytes), so
// the whole path "A:\..." stays within 67 bytes.
constexpr size_t CWD_MAX = 64;

}  // namespace

bool dosfs_parse_path(const char* path, DosParsedPath* p) {
    size_t length = strnlen(path, PATH_INPUT_MAX);
    if (length >= PATH_INPUT_MAX) return false;
    std::string_view s(path, length);
    size_t i = 0;
    if (s.size() >= 2 && s[1] == ':') {
        char d = s[0];
        if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 0x20);
        if (d < 'A' || d > 'Z') return false;
        p->drive = d - 'A';
        i = 2;
    }
    auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    p->absolute = i < s.size() && is_sep(s[i]);
    std::string part;
    bool after_separator = false;
    while (i < s.size()) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        // A backslash byte may be the second half of a double-byte character.
        if (dosname_is_lead_byte(c) && i + 1 < s.size()) {
            part.append(s.substr(i, 2));
            after_separator = false;
            i += 2;
            continue;
        }
        after_separator = is_sep(s[i]);
        if (after_separator) {
            if (!part.empty()) p->parts.push_back(part);
            part.clear();
        } else {
            part += s[i];
        }
        ++i;
    }
    if (!part.empty()) p->parts.push_back(part);
    p->trailing_separator = after_separator;
    return true;
}

std::string dosfs_join_host(const DosDrive& d, const std::vector<DosPathPart>& parts) {
    std::string path = d.root;
    for (const DosPathPart& part : parts) {
        if (path.empty() || path.back() != '/') path += '/';
        path += part.host;
    }
    return path;
}

namespace {

std::string dos_relative(const std::vector<DosPathPart>& parts) {
    std::string s;
    for (const DosPathPart& part : parts) {
        if (!s.empty()) s += '\\';
        s += part.dos;
    }
    return s;
}

void raise_critical_error(int error) {
    if (machine_installed() && machine().critical_error) machine().critical_error(error);
}

// A mapped drive whose folder is gone (an unmounted disk) is not ready.
bool drive_ready(const DosDrive& d) {
    struct stat st {};
    if (stat(d.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    raise_critical_error(DOS_E_NOT_READY);
    return false;
}

}  // namespace

int dosfs_walk(DosFs& fs, const DosParsedPath& p, size_t skip_last, DosResolved* r) {
    int drive = p.drive >= 0 ? p.drive : fs.drive;
    const DosDrive& d = fs.drives[drive];
    if (!d.mapped) return DOS_E_PATH_NOT_FOUND;
    if (!drive_ready(d)) return DOS_E_NOT_READY;
    r->drive = static_cast<uint8_t>(drive);
    r->parts = p.absolute ? std::vector<DosPathPart>{} : d.cwd;
    r->is_dir = true;
    size_t count = p.parts.size() - skip_last;
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = p.parts[i];
        bool last = i + 1 == count;
        if (!r->is_dir) return DOS_E_PATH_NOT_FOUND;
        if (name == ".") continue;
        if (name == "..") {
            if (r->parts.empty()) return DOS_E_PATH_NOT_FOUND;
            r->parts.pop_back();
            continue;
        }
        // "NAME." is NAME without an extension.
        std::string_view want(name);
        if (want.size() > 1 && want.back() == '.') want.remove_suffix(1);
        const std::string folder = dosfs_join_host(d, r->parts);
        const DosListing entries = dosname_list_folder(folder);
        const DosDirEntry* e = nullptr;
        DosDirEntry unlisted;
        if (entries) {
            e = dosname_find(*entries, want);
        } else if (dosname_entry_by_dos_name(folder, want, &unlisted)) {
            e = &unlisted;  // a folder that may be entered but not read
        }
        if (!e) return last ? DOS_E_FILE_NOT_FOUND : DOS_E_PATH_NOT_FOUND;
        r->parts.push_back(DosPathPart{e->host_name, e->dos_name});
        r->is_dir = e->is_dir;
    }
    return DOS_OK;
}

int dosfs_resolve(DosFs& fs, const char* path, DosResolved* r) {
    DosParsedPath p;
    if (!dosfs_parse_path(path, &p)) return DOS_E_PATH_NOT_FOUND;
    return dosfs_walk(fs, p, 0, r);
}

DosFs* dosfs_create() {
    auto* fs = new DosFs;
    for (int& fd : fs->fds) fd = -1;
    return fs;
}

void dosfs_destroy(DosFs* fs) {
    if (!fs) return;
    for (int fd : fs->fds)
        if (fd >= 0) ::close(fd);
    delete fs;
}

void dosfs_map_drive(DosFs& fs, uint8_t drive, const std::string& host_folder) {
    if (drive >= DOSFS_DRIVES) return;
    DosDrive& d = fs.drives[drive];
    std::string root = host_folder;
    if (char* real = realpath(host_folder.c_str(), nullptr)) {
        root = real;
        std::free(real);
    } else if (root.empty() || root[0] != '/') {
        // Not there now (a disk not yet in): keep it, made absolute.
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) root = std::string(cwd) + "/" + root;
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    d.mapped = true;
    d.root = root;
    d.cwd.clear();
}

uint8_t dosfs_get_drive(const DosFs& fs) { return fs.drive; }

uint8_t dosfs_set_drive(DosFs& fs, uint8_t drive) {
    if (drive < DOSFS_DRIVES && fs.drives[drive].mapped) fs.drive = drive;
    uint8_t count = 0;
    for (int i = 0; i < DOSFS_DRIVES; ++i)
        if (fs.drives[i].mapped) count = static_cast<uint8_t>(i + 1);
    return count;
}

int dosfs_get_cwd(DosFs& fs, uint8_t drive, char* out) {
    int d = drive == 0 ? fs.drive : drive - 1;
    if (d >= DOSFS_DRIVES || !fs.drives[d].mapped) return DOS_E_BAD_DRIVE;
    std::string s = dos_relative(fs.drives[d].cwd);
    size_t n = s.size() < CWD_MAX - 1 ? s.size() : CWD_MAX - 1;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return DOS_OK;
}

int dosfs_chdir(DosFs& fs, const char* path) {
    if (!path || !*path) return DOS_E_PATH_NOT_FOUND;
    DosResolved r;
    int e = dosfs_resolve(fs, path, &r);
    if (e == DOS_E_FILE_NOT_FOUND) e = DOS_E_PATH_NOT_FOUND;
    if (e != DOS_OK) return e;
    if (!r.is_dir) return DOS_E_PATH_NOT_FOUND;
    if (dos_relative(r.parts).size() + 1 > CWD_MAX) return DOS_E_PATH_NOT_FOUND;
    fs.drives[r.drive].cwd = std::move(r.parts);
    return DOS_OK;
}


namespace {

// The drive whose root holds host (the longest such root) and the folders
// below it as DOS shows them; false when no drive holds it or a part of it
// is hidden from DOS.
bool host_to_parts(const DosFs& fs, const std::string& host, uint8_t* drive, std::vector<DosPathPart>* parts,
                   bool* is_dir) {
    char* real_c = realpath(host.c_str(), nullptr);
    if (!real_c) return false;
    std::string real = real_c;
    std::free(real_c);
    int best = -1;
    for (int i = 0; i < DOSFS_DRIVES; ++i) {
        const DosDrive& d = fs.drives[i];
        if (!d.mapped) continue;
        bool holds = d.root == "/" || real == d.root || real.compare(0, d.root.size() + 1, d.root + "/") == 0;
        if (holds && (best < 0 || d.root.size() > fs.drives[best].root.size())) best = i;
    }
    if (best < 0) return false;
    const DosDrive& d = fs.drives[best];
    parts->clear();
    *is_dir = true;
    size_t pos = d.root == "/" ? 1 : d.root.size() + 1;
    while (pos < real.size()) {
        size_t end = real.find('/', pos);
        if (end == std::string::npos) end = real.size();
        std::string name = real.substr(pos, end - pos);
        pos = end + 1;
        const std::string folder = dosfs_join_host(d, *parts);
        const DosListing entries = dosname_list_folder(folder);
        const DosDirEntry* found = nullptr;
        DosDirEntry unlisted;
        if (entries) {
            for (const DosDirEntry& e : *entries)
                if (e.host_name == name) found = &e;
        } else if (dosname_entry_by_host_name(folder, name, &unlisted)) {
            found = &unlisted;  // a folder that may be entered but not read
        }
        if (!found) return false;
        parts->push_back(DosPathPart{found->host_name, found->dos_name});
        *is_dir = found->is_dir;
    }
    *drive = static_cast<uint8_t>(best);
    return true;
}

}  // namespace

bool dosfs_set_current_host_dir(DosFs& fs, const std::string& host_folder) {
    uint8_t drive = 0;
    std::vector<DosPathPart> parts;
    bool is_dir = false;
    if (!host_to_parts(fs, host_folder, &drive, &parts, &is_dir) || !is_dir) return false;
    if (dos_relative(parts).size() + 1 > CWD_MAX) return false;
    fs.drive = drive;
    fs.drives[drive].cwd = std::move(parts);
    return true;
}

std::string dosfs_dos_path_of(DosFs& fs, const std::string& host_path) {
    uint8_t drive = 0;
    std::vector<DosPathPart> parts;
    bool is_dir = false;
    if (!host_to_parts(fs, host_path, &drive, &parts, &is_dir)) return "";
    return std::string(1, static_cast<char>('A' + drive)) + ":\\" + dos_relative(parts);
}

std::string dosfs_host_path_of(DosFs& fs, const char* dos_path) {
    DosResolved r;
    if (dosfs_resolve(fs, dos_path, &r) != DOS_OK) return "";
    return dosfs_join_host(fs.drives[r.drive], r.parts);
}

std::string dosfs_current_host_dir(DosFs& fs) {
    const DosDrive& d = fs.drives[fs.drive];
    return d.mapped ? dosfs_join_host(d, d.cwd) : "";
}

void dosfs_configure_from_environment(DosFs& fs) {
    for (int i = 0; i < DOSFS_DRIVES; ++i) {
        std::string name = std::string("QUELP_DRIVE_") + static_cast<char>('A' + i);
        const char* folder = std::getenv(name.c_str());
        if (folder && *folder) {
            dosfs_map_drive(fs, static_cast<uint8_t>(i), folder);
        } else if (i == 0) {
            dosfs_map_drive(fs, 0, "/");
        }
    }
}

std::string dosfs_dos_argument(DosFs& fs, const std::string& arg) {
    struct stat st {};
    bool exists = stat(arg.c_str(), &st) == 0;
    size_t slash = arg.rfind('/');
    if (slash == std::string::npos) {
        // A bare name stays bare: only a host name DOS cannot show changes.
        if (!exists) return arg;
        std::string dos = dosfs_dos_path_of(fs, arg);
        size_t cut = dos.rfind('\\');
        return cut == std::string::npos || cut + 1 == dos.size() ? arg : dos.substr(cut + 1);
    }
    std::string dos;
    if (exists) {
        dos = dosfs_dos_path_of(fs, arg);
    } else {
        // A name to complete or a "*" in an existing folder.
        std::string parent = dosfs_dos_path_of(fs, slash == 0 ? "/" : arg.substr(0, slash));
        if (parent.empty()) return arg;
        if (parent.back() != '\\') parent += '\\';
        dos = parent + arg.substr(slash + 1);
    }
    if (dos.empty()) return arg;
    // Below the current directory the path stays relative, as it was typed.
    const DosDrive& d = fs.drives[fs.drive];
    std::string here = std::string(1, static_cast<char>('A' + fs.drive)) + ":\\" + dos_relative(d.cwd);
    if (here.back() != '\\') here += '\\';
    if (d.mapped && dos.size() > here.size() && dos.compare(0, here.size(), here) == 0) return dos.substr(here.size());
    return dos;
}
