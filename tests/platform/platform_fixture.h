// A fresh headless machine in 640 x 480 for each test, without script or trace.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "platform/gfx.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tests/support/headless_machine.h"
#include "tests/support/pixels.h"

class fresh_machine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(headless_machine_start()); }
    void TearDown() override { machine_detach_for_test(); }
};
