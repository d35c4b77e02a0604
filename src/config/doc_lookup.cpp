#include "config/doc_lookup.h"

#include <cstdint>
#include <cstring>

#include "config/config.h"
#include "config/shift_jis.h"
#include "platform/platform.h"

const char DOC_EXT_DOC[] = ".DOC";
const char DOC_EXT_HOSOKU[] = ".\xCE\xBF\xB8";  // ".ﾎｿｸ"
const char DOC_EXT_TXT[] = ".TXT";

namespace {

// out = a + b + c when it fits in DOS_PATH_MAX bytes with the terminator.
bool join3(char out[DOS_PATH_MAX], const char* a, size_t a_length, const char* b, const char* c) {
    const size_t b_length = std::strlen(b);
    const size_t c_length = std::strlen(c);
    if (a_length + b_length + c_length + 1 > DOS_PATH_MAX) return false;
    std::memcpy(out, a, a_length);
    std::memcpy(out + a_length, b, b_length);
    std::memcpy(out + a_length + b_length, c, c_length + 1);
    return true;
}

// A candidate exists when a search for ordinary files finds it; hidden and
// system files and directories do not count.
bool candidate_exists(const char* candidate) {
    DosFind find{};
    return dos_find_first(candidate, 0, &find) == DOS_OK;
}

bool has_wild_card(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

}  // namespace

size_t path_name_start(const char* path) {
    const size_t length = std::strlen(path);
    size_t start = length >= 2 && path[1] == ':' ? 2 : 0;
    for (size_t i = start; i < length; ++i) {
        const auto b = static_cast<uint8_t>(path[i]);
        if (is_sjis_lead(b) && i + 1 < length) {
            ++i;
        } else if (b == '\\' || b == '/') {
            start = i + 1;
        }
    }
    return start;
}

size_t path_extension_start(const char* path) {
    const size_t length = std::strlen(path);
    size_t ext = length;
    for (size_t i = path_name_start(path); i < length; ++i) {
        const auto b = static_cast<uint8_t>(path[i]);
        if (is_sjis_lead(b) && i + 1 < length) {
            ++i;
        } else if (b == '.') {
            ext = i;
        }
    }
    return ext;
}

int path_base_of(const char* path, char* out, size_t size) {
    if (size == 0) return -1;
    const size_t n = path_extension_start(path);
    if (n + 1 > size) {
        out[0] = 0;
        return -1;
    }
    std::memcpy(out, path, n);
    out[n] = 0;
    return 0;
}

int find_document(const char* base, int kind, char found[80]) {
    found[0] = 0;
    // A wild card would let the search find some other file and hand its
    // pattern on as the document.
    if (has_wild_card(base)) return -1;

    // The document directory is DLDIR up to its last separator: a value
    // without a final backslash names its parent.
    const size_t doc_dir_length = path_name_start(config.dl_dir);
    // A song named with a drive or directory is looked for in the document
    // directory by its name alone; joining the whole path there would name
    // no file. Without a document directory the second places are the first.
    const char* doc_name = doc_dir_length == 0 ? base : base + path_name_start(base);

    const char* first = kind == DOC_PREFER_HOSOKU ? DOC_EXT_HOSOKU : DOC_EXT_DOC;
    const char* second = kind == DOC_PREFER_HOSOKU ? DOC_EXT_DOC : DOC_EXT_HOSOKU;
    const char* const order[3] = {first, second, DOC_EXT_TXT};

    char candidate[DOS_PATH_MAX];
    for (const char* ext : order) {
        if (join3(candidate, "", 0, base, ext) && candidate_exists(candidate)) {
            std::memcpy(found, candidate, std::strlen(candidate) + 1);
            return 0;
        }
        if (join3(candidate, config.dl_dir, doc_dir_length, doc_name, ext) &&
            candidate_exists(candidate)) {
            std::memcpy(found, candidate, std::strlen(candidate) + 1);
            return 0;
        }
    }
    return -1;
}
