// A fresh headless machine in the 640 x 480 mode, without script or trace.
#pragma once

#include <stdlib.h>

#include "platform/machine.h"
#include "platform/video.h"

// Ends the machine the test had and starts a headless one in mode 12h; false
// when the mode cannot be set. machine_detach_for_test() ends it again.
inline bool headless_machine_start() {
    machine_detach_for_test();
    setenv("KARVO_VIDEO", "headless", 1);
    unsetenv("KARVO_MACHINE");
    unsetenv("KARVO_EVENTS");
    unsetenv("KARVO_TRACE");
    return video_set_mode(0x12);
}
