// A fresh sim machine installed for each test, with the player's variables
// at their load-time values before and after it, so that no test sees what
// an earlier one left and nothing points into a machine that is gone.
#pragma once

#include <gtest/gtest.h>

#include "app/player_reset.h"
#include "platform/machine_install.h"
#include "sim/sim_machine.h"

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine_install(&m);
        player_reset();
    }
    void TearDown() override {
        player_reset();
        machine_install(nullptr);
    }
    SimMachine m;
};
