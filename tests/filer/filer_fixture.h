// The filer on the sim machine: drive A a fresh temporary folder, keys
// scripted 10 ms apart and ESC after the last, the screen read afterwards.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/play_song.h"
#include "app/settings.h"
#include "config/config.h"
#include "filer/filer.h"
#include "key_codes.h"
#include "sim/sim_screen.h"
#include "song/song_file_fixture.h"

class FilerTest : public SongFileTest {
protected:
    void SetUp() override {
        SongFileTest::SetUp();
        settings_reset();
        settings.filer_mode = 1;
        m.time_limit = time_from_us(600'000'000);
    }
    void TearDown() override {
        EXPECT_EQ(filer_list, nullptr);
        EXPECT_EQ(play_list, nullptr);
        EXPECT_FALSE(filer_memory_reserved());
        SongFileTest::TearDown();
    }

    // Empty song files S00.MID ... for n entries.
    void put_songs(int n) {
        for (int i = 0; i < n; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "S%02d.MID", i);
            put(name, Bytes{});
        }
    }

    // Runs the filer with keys 10 ms apart from now, then ESC (at esc_at_us
    // from now when given); its result.
    int run(const std::vector<uint16_t>& keys, int64_t esc_at_us = 0) {
        int64_t start = time_to_us(m.now());
        int64_t us = start + 10'000;
        for (uint16_t k : keys) {
            m.press_key_at_us(us, k);
            us += 10'000;
        }
        m.press_key_at_us(esc_at_us ? start + esc_at_us : us, KEY_ESC);
        return run_filer(play_song_from_filer);
    }

    std::vector<uint16_t> repeat(uint16_t key, int n) { return std::vector<uint16_t>(n, key); }

    std::string row(int r) { return sim_screen_line(m, r); }
    // Text of the name field of list row r (0-20).
    std::string name_at(int r) { return sim_screen_text_at(m, 2, r + 4, 12); }
    // Colour letter of list row r: a digit, or a letter when reversed.
    char colour_at(int r) { return sim_screen_attributes(m)[static_cast<size_t>((r + 3) * 81 + 1)]; }
};
