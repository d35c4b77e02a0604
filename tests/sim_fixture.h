// A fresh sim machine installed for each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/sim/sim_machine.h"

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { machine_install(&m); }
    void TearDown() override { machine_install(nullptr); }
    SimMachine m;
};
