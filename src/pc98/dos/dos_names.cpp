// 8.3 names of host folders: Shift-JIS conversion, the 8.3 fit test, the
// NAME~N.EXT aliases and FCB-style matching.
#include "pc98/dos/dos_names.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

namespace {

bool is_trail_byte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Bytes of the character that starts at i: 2 for a complete double-byte
// character, 1 otherwise, 0 for a lead byte cut off at the end.
size_t char_length(std::string_view s, size_t i) {
    if (!dosname_is_lead_byte(static_cast<uint8_t>(s[i]))) return 1;
    if (i + 1 < s.size() && is_trail_byte(static_cast<uint8_t>(s[i + 1]))) return 2;
    return 0;
}

// Letters, digits, the punctuation FAT allows, and bytes above 0x7F
// (half-width katakana; double-byte characters are taken whole elsewhere).
bool is_legal_single(uint8_t c) {
    if (c >= 0x80) return c != 0xFF;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// The first `limit` bytes of s, not splitting a double-byte character.
std::string cut(const std::string& s, size_t limit) {
    size_t i = 0;
    while (i < s.size()) {
        size_t n = dosname_is_lead_byte(static_cast<uint8_t>(s[i])) ? 2 : 1;
        if (i + n > limit) break;
        i += n;
    }
    return s.substr(0, i);
}

// The legal, upper-cased characters of part: blanks and dots dropped, other
// illegal characters replaced by '_'.
std::string clean_part(std::string_view part) {
    std::string out;
    for (size_t i = 0; i < part.size();) {
        size_t n = char_length(part, i);
        if (n == 2) {
            out.append(part.substr(i, 2));
            i += 2;
            continue;
        }
        uint8_t c = static_cast<uint8_t>(part[i]);
        ++i;
        if (c == ' ' || c == '.') continue;
        if (n == 1 && is_legal_single(c)) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
        } else {
            out += '_';
        }
    }
    return out;
}

// A host name that is no UTF-8 but whole Shift-JIS (copied from an old
// disk) is already the PC-98's name: true, and it is taken as it is.
bool host_name_is_sjis(std::string_view host_name, std::string* sjis) {
    for (size_t i = 0; i < host_name.size(); ++i) {
        const auto c = static_cast<uint8_t>(host_name[i]);
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;  // ASCII, half-width katakana
        if (!dosname_is_lead_byte(c) || i + 1 == host_name.size()) return false;
        const auto t = static_cast<uint8_t>(host_name[++i]);
        if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
    }
    *sjis = std::string(host_name);
    return true;
}

// Alias stem and extension of a host name that does not fit 8.3.
void alias_parts(const std::string& host_name, std::string* stem, std::string* ext) {
    std::string sjis;
    if (!dosname_host_to_sjis(host_name, &sjis)) {
        // Not convertible: keep what is ASCII.
        sjis.clear();
        for (char c : host_name)
            if (static_cast<uint8_t>(c) < 0x80) sjis += c;
    }
    size_t dot = std::string::npos;
    for (size_t i = 0; i < sjis.size();) {
        if (sjis[i] == '.') dot = i;
        size_t n = char_length(sjis, i);
        i += n == 0 ? 1 : n;
    }
    std::string_view all(sjis);
    *stem = clean_part(dot == std::string::npos ? all : all.substr(0, dot));
    *ext = cut(dot == std::string::npos ? std::string() : clean_part(all.substr(dot + 1)), 3);
    if (stem->empty()) *stem = "_";
}

std::string join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace

bool dosname_is_lead_byte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

std::string dosname_upper(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size();) {
        size_t n = char_length(out, i);
        if (n == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 0x20);
        i += n == 0 ? 1 : n;
    }
    return out;
}

bool dosname_host_to_sjis(std::string_view host_name, std::string* sjis) {
    if (std::all_of(host_name.begin(), host_name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
        *sjis = std::string(host_name);
        return true;
    }
    // One converter for the process; the timer thread never names files,
    // but the lock keeps two foreground users apart all the same.
    static std::mutex lock;
    static iconv_t cd = [] {
        iconv_t c = iconv_open("CP932", "UTF-8");
        if (c == reinterpret_cast<iconv_t>(-1)) c = iconv_open("SHIFT_JIS", "UTF-8");
        return c;
    }();
    if (cd == reinterpret_cast<iconv_t>(-1)) return host_name_is_sjis(host_name, sjis);
    std::lock_guard<std::mutex> guard(lock);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(host_name);
    std::string out(in.size() * 2 + 4, '\0');
    char* inp = in.data();
    size_t inleft = in.size();
    char* outp = out.data();
    size_t outleft = out.size();
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &outp, &outleft) == static_cast<size_t>(-1)) {
        return host_name_is_sjis(host_name, sjis);
    }
    out.resize(out.size() - outleft);
    *sjis = out;
    return true;
}

bool dosname_fits_83(std::string_view sjis) {
    size_t base = 0, ext = 0;
    bool dot = false;
    for (size_t i = 0; i < sjis.size();) {
        size_t n = char_length(sjis, i);
        if (n == 0) return false;
        if (n == 1) {
            uint8_t c = static_cast<uint8_t>(sjis[i]);
            if (c == '.') {
                if (dot) return false;
                dot = true;
                i += 1;
                continue;
            }
            if (!is_legal_single(c)) return false;
        }
        (dot ? ext : base) += n;
        i += n;
    }
    return base >= 1 && base <= 8 && (dot ? ext >= 1 && ext <= 3 : true);
}

namespace {

// Whether the entry d of host_dir is listed, and as a folder or a file:
// links, and file systems that give no type, are followed to the target.
bool listed_kind(const std::string& host_dir, const dirent* d, bool* is_dir) {
    if (d->d_name[0] == '.') return false;  // dot-files, "." and ".."
    if (d->d_type == DT_DIR || d->d_type == DT_REG) {
        *is_dir = d->d_type == DT_DIR;
        return true;
    }
    struct stat st {};
    if (stat(join(host_dir, d->d_name).c_str(), &st) != 0) return false;
    *is_dir = S_ISDIR(st.st_mode);
    return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);  // devices, pipes, sockets: nothing DOS could open
}

// Names are given in byte order of the host names, so the result depends
// only on what the folder holds: fitting names first (the first of a
// case-only clash keeps the name), then aliases numbered per stem.
void give_dos_names(std::vector<DosDirEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const DosDirEntry& a, const DosDirEntry& b) { return a.host_name < b.host_name; });
    std::set<std::string> used;
    for (DosDirEntry& e : entries) {
        std::string sjis;
        if (!dosname_host_to_sjis(e.host_name, &sjis) || !dosname_fits_83(sjis)) continue;
        std::string upper = dosname_upper(sjis);
        if (used.insert(upper).second) e.dos_name = upper;
    }
    std::map<std::string, unsigned> next_number;  // last number given per stem
    for (DosDirEntry& e : entries) {
        if (!e.dos_name.empty()) continue;
        std::string stem, ext;
        alias_parts(e.host_name, &stem, &ext);
        // Keyed by what the alias keeps of the name, so that a run of names
        // with one beginning is numbered in one pass.
        unsigned& n = next_number[cut(stem, 6) + "." + ext];
        for (++n;; ++n) {
            std::string suffix = "~" + std::to_string(n);
            std::string name = cut(stem, 8 - suffix.size()) + suffix;
            if (!ext.empty()) name += "." + ext;
            if (used.insert(name).second) {
                e.dos_name = name;
                break;
            }
        }
    }
}

bool read_folder(const std::string& host_dir, std::vector<DosDirEntry>* out) {
    DIR* dir = opendir(host_dir.c_str());
    if (!dir) return false;
    std::vector<DosDirEntry> entries;
    while (dirent* d = readdir(dir)) {
        bool is_dir = false;
        if (listed_kind(host_dir, d, &is_dir)) entries.push_back(DosDirEntry{d->d_name, "", is_dir});
    }
    closedir(dir);
    give_dos_names(entries);
    std::sort(entries.begin(), entries.end(),
              [](const DosDirEntry& a, const DosDirEntry& b) { return a.dos_name < b.dos_name; });
    *out = std::move(entries);
    return true;
}

// Listings of folders that have not changed since: the filer opens every
// song of a folder, and each open walks its folder again.
struct CachedFolder {
    dev_t dev;
    ino_t ino;
    timespec mtime;
    DosListing entries;
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::mutex g_cache_lock;
std::map<std::string, CachedFolder> g_cache;
constexpr size_t CACHE_FOLDERS = 64;
// A folder changed less than a tick of its file system's clock before it
// was read may change again without its time moving, so such a listing is
// not kept. The local file systems of Linux stamp times to the kernel's
// tick (at most 10 ms); others (FAT: 2 s) are given 2 s.
constexpr int64_t SETTLED_NS_FINE = 50'000'000;
constexpr int64_t SETTLED_NS_COARSE = 2'000'000'000;

int64_t settle_time_ns(const std::string& host_dir) {
    struct statfs fs {};
    if (statfs(host_dir.c_str(), &fs) != 0) return SETTLED_NS_COARSE;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x9123683E:  // btrfs
    case 0x58465342:  // xfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlayfs (the times of the file system below)
        return SETTLED_NS_FINE;
    default: return SETTLED_NS_COARSE;
    }
}

int64_t ns_of(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool entry_of(const std::string& host_dir, const std::string& host_name, DosDirEntry* out) {
    if (host_name.empty() || host_name[0] == '.') return false;
    std::string sjis;
    if (!dosname_host_to_sjis(host_name, &sjis) || !dosname_fits_83(sjis)) return false;
    struct stat st {};
    if (stat(join(host_dir, host_name).c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    *out = DosDirEntry{host_name, dosname_upper(sjis), S_ISDIR(st.st_mode)};
    return true;
}

}  // namespace

DosListing dosname_list_folder(const std::string& host_dir) {
    struct stat st {};
    if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    {
        std::lock_guard<std::mutex> guard(g_cache_lock);
        auto it = g_cache.find(host_dir);
        if (it != g_cache.end()) {
            const CachedFolder& c = it->second;
            if (c.dev == st.st_dev && c.ino == st.st_ino && same_time(c.mtime, st.st_mtim)) return c.entries;
            g_cache.erase(it);
        }
    }
    timespec read_at {};
    clock_gettime(CLOCK_REALTIME, &read_at);
    auto entries = std::make_shared<std::vector<DosDirEntry>>();
    if (!read_folder(host_dir, entries.get())) return nullptr;
    DosListing listing = std::move(entries);
    if (ns_of(read_at) - ns_of(st.st_mtim) >= settle_time_ns(host_dir)) {
        std::lock_guard<std::mutex> guard(g_cache_lock);
        if (g_cache.size() >= CACHE_FOLDERS) g_cache.clear();
        g_cache[host_dir] = CachedFolder{st.st_dev, st.st_ino, st.st_mtim, listing};
    }
    return listing;
}

const DosDirEntry* dosname_find(const std::vector<DosDirEntry>& entries, std::string_view name) {
    std::string want = dosname_upper(name);
    auto it = std::lower_bound(entries.begin(), entries.end(), want,
                               [](const DosDirEntry& e, const std::string& w) { return e.dos_name < w; });
    return it != entries.end() && it->dos_name == want ? &*it : nullptr;
}

bool dosname_entry_by_host_name(const std::string& host_dir, const std::string& host_name, DosDirEntry* out) {
    return entry_of(host_dir, host_name, out);
}

bool dosname_entry_by_dos_name(const std::string& host_dir, std::string_view dos_name, DosDirEntry* out) {
    std::string given(dos_name);
    if (!std::all_of(given.begin(), given.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) return false;
    std::string lower = given;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& name : {given, dosname_upper(given), lower})
        if (entry_of(host_dir, name, out)) return true;
    return false;
}

void dosname_to_fcb(std::string_view name, char out[11]) {
    std::memset(out, ' ', 11);
    if (name == "." || name == "..") {
        std::memcpy(out, name.data(), name.size());
        return;
    }
    std::string upper = dosname_upper(name);
    size_t i = 0;
    // Base into bytes 0-7, then after the first dot the extension into 8-10.
    for (int field = 0; field < 2; ++field) {
        size_t pos = field == 0 ? 0 : 8;
        size_t end = field == 0 ? 8 : 11;
        while (i < upper.size() && upper[i] != '.') {
            if (upper[i] == '*') {
                while (pos < end) out[pos++] = '?';
                ++i;
                continue;
            }
            size_t n = char_length(upper, i);
            if (n == 0) n = 1;
            if (pos + n <= end) {
                std::memcpy(out + pos, upper.data() + i, n);
                pos += n;
            }
            i += n;
        }
        if (i >= upper.size()) break;
        ++i;  // the dot
    }
}

bool dosname_matches(const char pattern[11], std::string_view dos_name) {
    char name[11];
    dosname_to_fcb(dos_name, name);
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}
