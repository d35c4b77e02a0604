// Text taken from song files (titles, memos, comments, file names) written
// to the console so that no byte of it is obeyed as a control code.
#pragma once

// Writes at most max_bytes of text (fewer at a zero byte) at the cursor in
// the current attribute: control bytes 0x01-0x1F and 0x7F show as '.', and
// a double-byte character cut off by the limit shows as a blank.
void con_put_song_text(const char* text, int max_bytes);
