// 8.3 names of host folders as DOS shows them: host names that fit 8.3 (in
// Shift-JIS bytes) upper-cased, the rest as stable NAME~N.EXT aliases, and
// FCB-style wild-card matching of search patterns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One entry of a host folder as DOS shows it.
struct DosDirEntry {
    std::string host_name;  // the name in the host folder
    std::string dos_name;   // 8.3, upper case, Shift-JIS bytes
    bool is_dir;
};

// True for the first byte of a Shift-JIS double-byte character.
bool dosname_is_lead_byte(uint8_t byte);

// The name with its ASCII letters upper-cased; the second byte of a
// double-byte character is left as it is.
std::string dosname_upper(std::string_view name);

// The Shift-JIS bytes of a UTF-8 host name (ASCII stays as it is); false
// when the name does not convert.
bool dosname_host_to_sjis(std::string_view host_name, std::string* sjis);

// True when a Shift-JIS name fits 8.3: base of 1-8 bytes, optionally a dot
// and an extension of 1-3 bytes, DOS-legal characters only.
bool dosname_fits_83(std::string_view sjis);

// A folder's listing, shared: the cache hands out the same one until the
// folder changes.
using DosListing = std::shared_ptr<const std::vector<DosDirEntry>>;

// Lists a host folder as DOS shows it: dot-files and entries that are
// neither files nor folders left out, every name 8.3 and unique without
// regard to case, sorted by DOS name; null when the folder cannot be read.
DosListing dosname_list_folder(const std::string& host_dir);

// The entry of a sorted listing whose DOS name equals name without regard
// to ASCII case, or null.
const DosDirEntry* dosname_find(const std::vector<DosDirEntry>& entries, std::string_view name);

// In a folder that may be entered but not listed, an entry can still be
// reached by a name that is its own 8.3 name: host_name as it is on the
// host, or dos_name as DOS gives it (tried as given, in upper and in lower
// case). False when no such file or folder is there.
bool dosname_entry_by_host_name(const std::string& host_dir, const std::string& host_name, DosDirEntry* out);
bool dosname_entry_by_dos_name(const std::string& host_dir, std::string_view dos_name, DosDirEntry* out);

// The 11-byte FCB form of a name or search pattern: base padded to 8 and
// extension to 3 with blanks, '*' filling the rest of its field with '?'.
// "." and ".." keep their dots.
void dosname_to_fcb(std::string_view name, char out[11]);

// True when the 8.3 name matches the FCB pattern ('?' matches any byte).
bool dosname_matches(const char pattern[11], std::string_view dos_name);
