// The size of a label name in the package's files: the label records of the
// model file and the label data records of the physical data files hold a name
// in this many bytes, zero-padded and without a terminator when it is full.
// Memory copies add one byte for the terminating zero.
#pragma once

constexpr int LABEL_NAME_SIZE = 16;  // name bytes in files, no terminator counted
