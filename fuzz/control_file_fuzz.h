// Shared by the control-file fuzz targets: one input becomes the header's
// 12-byte name and the file beside the song, and a transfer runs over it
// with no key pressed and MIDI bytes going nowhere.
//
// Byte 0 chooses: bit 0 set names the written file (FUZZ    .BIN) instead
// of taking the name from bytes 1-12; bit 1 set repeats the file's bytes up
// to image_size (the fuzzer's inputs are shorter than a CM6 image); bit 2
// set makes the far heap too small for the image.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/settings.h"
#include "song/song.h"
#include "song_fuzz_file.h"
#include "transfer/control_file.h"

inline void control_file_fuzz(const uint8_t* data, size_t size, char* name_field, uint32_t image_size,
                              int (*send)(const char* song_path)) {
    uint8_t flags = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    size_t rest_size = size > 0 ? size - 1 : 0;
    std::memset(name_field, ' ', 12);
    if (flags & 1) {
        std::memcpy(name_field, "FUZZ    .BIN", 12);
    } else {
        size_t n = rest_size < 12 ? rest_size : 12;
        std::memcpy(name_field, rest, n);
        rest += n;
        rest_size -= n;
    }
    std::vector<uint8_t> file(rest, rest + rest_size);
    if ((flags & 2) && !file.empty()) {
        file.resize(image_size);
        for (size_t i = rest_size; i < image_size; ++i) file[i] = file[i % rest_size];
    }
    song_fuzz_put(file.data(), file.size());

    settings_reset();
    settings.dual_port = 0;
    settings.port_a_interface = static_cast<MidiInterface>(7);  // sends nothing
    sim().keys.clear();
    sim().heap_limit = (flags & 4) ? image_size - 1 : 0;
    int r = send("A:\\SONG.RCP");
    if (r < TRANSFER_NOTHING || r > TRANSFER_SPACE) std::abort();
    song_fuzz_check_clean();
}
