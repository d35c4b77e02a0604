// A sim machine whose drive A is a fresh temporary folder, with the player
// set up as its command line leaves it and the MPU-PC98 opened: the ground
// for tests that play song files the test has just written.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "app/settings.h"
#include "engine/timer.h"
#include "machine_access.h"
#include "midi_out/midi_open.h"
#include "midi_out/midi_out.h"
#include "pc98/dos/dos_fs.h"
#include "sim_fixture.h"
#include "temp_folder.h"

class SongDriveTest : public SimTest {
protected:
    // Maps drive A to the folder, takes the command-line options (which
    // choose the MPU-PC98) and opens the interfaces; a failure is fatal.
    void open_player(std::initializer_list<const char*> options) {
        ASSERT_FALSE(temp.path.empty());
        dosfs_map_drive(*m.dos, 0, dir);
        settings_reset();
        midi_out_reset();
        // The S-MPU would answer at the MPU-PC98's ports too.
        fit_card(m, MidiCard::Smpu, false);
        for (const char* option : options) ASSERT_EQ(parse_option(option), 0) << option;
        ASSERT_EQ(midi_open_interfaces(), 0);
        read_clock_flag();
    }

    TempFolder temp;
    const std::string dir = temp.path;
};
