// The PC speaker: one square tone at a time.
//
// The frequency is what the PC's timer channel 2 would make of it: the divisor
// 1193180 / f, kept within 1..65535 (so 19 Hz to 1193180 Hz), gives the tone
// 1193180 / divisor. With a window the display process plays it; headless and
// whenever KARVO_TRACE is set, each change goes into the trace as "tone F".
#pragma once

// Sounds a tone of frequency hz until the next call; 0 is silence.
void sound_tone(unsigned hz);
void sound_off();

// The tone sounding now, 0 for silence.
unsigned sound_current();
