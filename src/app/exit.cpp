/*
 * Keeps the start drive and directory for the whole run and takes the program down in a fixed
 * order. save_start_dir fills the globals and sets a flag for each part it obtained;
 * restore_start_dir acts only on parts whose flag is set, so it may run before anything was saved.
 * exit_program goes through that restore and then looks up its text in exit_message, which
 * config_failure_message also uses for most failed configuration results.
 */
#include "app/exit.h"

#include <cstring>

#include "app/console_setup.h"
#include "midi_out/midi_open.h"
#include "midi_out/player_settings.h"
#include "platform/console.h"
#include "platform/platform.h"


uint16_t start_drive = 0;
char start_dir[80] = {};
bool drive_recorded = false;
bool dir_recorded = false;

namespace {

// 指定されたファイルは存在しません
const char MSG_NO_SUCH_FILE[] = "\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83t\x83@\x83\x43\x83\x8B\x82\xCD\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1";
// ファイルの読み込みに失敗しました
const char MSG_READ_FAILED[] = "\x83t\x83@\x83\x43\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// メモリーが足りません
const char MSG_NO_MEMORY[] = "\x83\x81\x83\x82\x83\x8A\x81[\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// ファイルのタイプが RCP/R36 または SMF ではありません
const char MSG_NOT_A_SONG[] = "\x83t\x83@\x83\x43\x83\x8B\x82\xCC\x83^\x83\x43\x83v\x82\xAA RCP/R36 \x82\xDC\x82\xBD\x82\xCD SMF \x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// I/F が見つかりません
const char MSG_NO_INTERFACE[] = "I/F \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// QUELP.CFG がみつかりません
const char MSG_NO_CONFIG[] = "QUELP.CFG \x82\xAA\x82\xDD\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// QUELP.CFG に パレットが未定義です
const char MSG_NO_PALETTE[] = "QUELP.CFG \x82\xC9 \x83p\x83\x8C\x83\x62\x83g\x82\xAA\x96\xA2\x92\xE8\x8B`\x82\xC5\x82\xB7";
// FUNCTION KEY にコマンド登録するメモリが足りません
const char MSG_NO_COMMAND_MEMORY[] = "FUNCTION KEY \x82\xC9\x83R\x83}\x83\x93\x83h\x93o\x98^\x82\xB7\x82\xE9\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// HELP メッセージを格納するメモリが足りません
const char MSG_NO_COMMENT_MEMORY[] = "HELP \x83\x81\x83\x62\x83Z\x81[\x83W\x82\xF0\x8Ai\x94[\x82\xB7\x82\xE9\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// ファイルバッファを割り当てるメモリが足りません
const char MSG_NO_BUFFER_MEMORY[] = "\x83t\x83@\x83\x43\x83\x8B\x83o\x83\x62\x83t\x83@\x82\xF0\x8A\x84\x82\xE8\x93\x96\x82\xC4\x82\xE9\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1";

}  // namespace

int save_start_dir() {
    start_drive = dos_get_drive();
    drive_recorded = true;
    char cwd[DOS_PATH_MAX];
    // On failure start_dir and dir_recorded keep their earlier values, while the drive is already
    // recorded and can still be restored.
    if (dos_get_cwd(0, cwd) != DOS_OK) return -1;
    // DOS returns the path without drive or leading backslash, so both go in front: drive 1 with
    // SONGS gives B:\SONGS, and a root directory, returned empty, gives B:\.
    start_dir[0] = static_cast<char>('A' + start_drive);
    start_dir[1] = ':';
    start_dir[2] = '\\';
    // dos_get_cwd gives at most 64 bytes; the copy stays within start_dir.
    size_t length = strnlen(cwd, sizeof start_dir - 4);
    std::memcpy(start_dir + 3, cwd, length);
    start_dir[3 + length] = 0;
    dir_recorded = true;
    return 0;
}

void restore_start_dir() {
    // Both calls are needed: under DOS, changing directory on a named drive does not make that
    // drive current.
    if (drive_recorded) dos_set_drive(static_cast<uint8_t>(start_drive));
    if (dir_recorded) dos_chdir(start_dir);
}

void forget_start_dir() {
    drive_recorded = false;
    dir_recorded = false;
    start_drive = 0;
    start_dir[0] = 0;
}

const char* exit_message(int code) {
    switch (code) {
    case 2: return MSG_NO_SUCH_FILE;
    case 3: return MSG_READ_FAILED;
    case 4: return MSG_NO_MEMORY;
    case 5: return MSG_NOT_A_SONG;
    case 9: return MSG_NO_INTERFACE;
    case 15: return MSG_NO_PALETTE;
    case 16: return MSG_NO_COMMAND_MEMORY;
    case 17: return MSG_NO_COMMENT_MEMORY;
    case 18: return MSG_NO_BUFFER_MEMORY;
    default: return nullptr;  // 0, 10 (ESC) and any other code end silently
    }
}

const char* config_failure_message(int result, int* code) {
    // Result -7, for example, falls in the range -3 to -18 and gives code 15, the palette message.
    if (result == 2) *code = 18;
    else if (result == 1) *code = 10;
    else if (result <= -3 && result >= -18) *code = 15;
    else if (result == -19) *code = 16;
    else if (result == -20) *code = 17;
    else {
        *code = 10;  // no other result is reported; treat it as an unreadable file
        return MSG_NO_CONFIG;
    }
    // Code 10 is silent in exit_message because ESC ends with it too, so its text is chosen here.
    return *code == 10 ? MSG_NO_CONFIG : exit_message(*code);
}

void write_message(const char* text) {
    con_puts(text);
    con_puts("\r\n");
}

void exit_program(int code) {
    dos_set_break(settings.saved_break != 0);
    // Must come before the message is written, since it clears the screen and would wipe the text.
    console_restore();
    unhook_stop_key();
    midi_close_interfaces();
    restore_start_dir();
    if (const char* message = exit_message(code)) write_message(message);
    dos_exit(code);
}
