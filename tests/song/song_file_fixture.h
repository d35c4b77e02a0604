// A sim machine whose drive A is a fresh temporary folder, for tests that
// load song files the test has just written. After each test the song is
// released and no file handle or far block may be left.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pc98/dos/dos_fs.h"
#include "sim_fixture.h"
#include "song/song.h"
#include "song_writer.h"
#include "temp_folder.h"

class SongFileTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_FALSE(temp.path.empty());
        dosfs_map_drive(*m.dos, 0, dir);
    }

    void TearDown() override {
        release_song();
        EXPECT_EQ(dosfs_open_count(*m.dos), 0) << "a reader left a file open";
        EXPECT_EQ(m.heap_used, 0u) << "far blocks left after release_song";
        SimTest::TearDown();
    }

    // Writes bytes as dir/name and returns its DOS path ("A:\NAME").
    std::string put(const std::string& name, const Bytes& bytes) {
        EXPECT_TRUE(write_host_file(dir + "/" + name, bytes));
        return "A:\\" + name;
    }

    TempFolder temp;
    const std::string dir = temp.path;
};
