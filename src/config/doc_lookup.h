// The document file of a song: a text file named like the song with the
// extension ".DOC", ".ﾎｿｸ" or ".TXT", beside the song or in the document
// directory (DLDIR of the configuration).
#pragma once

#include <cstddef>

// Document extensions as stored; DOC_EXT_HOSOKU is a dot and the half-width
// katakana "ﾎｿｸ".
extern const char DOC_EXT_DOC[];
extern const char DOC_EXT_HOSOKU[];
extern const char DOC_EXT_TXT[];

// Which extension find_document tries first.
constexpr int DOC_PREFER_DOC = 0;
constexpr int DOC_PREFER_HOSOKU = 1;

// Offset in path of its name: just past the drive ("A:") and the last
// directory separator; Shift-JIS trail bytes are never taken as separators.
size_t path_name_start(const char* path);

// Offset in path of its extension (the name's last "."), or the length of
// path when the name has none.
size_t path_extension_start(const char* path);

// The path without its extension (drive, directory and name), into out of
// size bytes: 0, or -1 when it does not fit (out empty then).
int path_base_of(const char* path, char* out, size_t size);

// Finds the document of the song whose path without extension is base:
// 0 with the candidate as built in found (80 bytes with its terminator), or
// -1 when none exists. kind DOC_PREFER_DOC tries ".DOC" before ".ﾎｿｸ",
// DOC_PREFER_HOSOKU the other way round; ".TXT" comes last either way.
int find_document(const char* base, int kind, char found[80]);
