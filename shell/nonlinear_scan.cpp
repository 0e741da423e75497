#include "shell/nonlinear_scan.h"

#include <cstring>
#include <string>

#include "lib/stream.h"
#include "problem/chunk.h"
#include "problem/datafile.h"
#include "shell/problem_files.h"

namespace {

// One of the two files the scan reads.
struct scan_file {
    xfile *stream;  // rewound cached stream, nullptr when the file is not there
    data_file_header header;
    int mask;  // the header's nonlinear mask doubled: the list's kind bits
};

// The data file's header and its doubled mask; an empty mask when the file is
// missing, short or not a data file.
scan_file scan_open(xfile &cache, const std::string &name) {
    scan_file s{nullptr, {}, 0};
    int code = catch_error_code([&] { s.stream = problem_cached_stream(cache, name); });
    if (code != NO_ERROR_RAISED || !s.stream) return s;
    uint8_t front[DATA_HEADER_SIZE];
    if (!read_file_front(*s.stream, front, DATA_HEADER_SIZE)) return s;
    if (!file_signature_ok(front, 'K', 'D')) return s;
    s.header = data_header_decode(front);
    s.mask = (s.header.nonlinear_mask & 0x07) << 1;
    return s;
}

// Reads one kind's section of a data file: the records of labels still on the
// list for that kind. Returns true at the first nonlinear chunk of such a
// label. Raises 3 for a record or chunk that does not fit, 2 on a read error.
bool scan_section(scan_file &s, int kind, model_label_list &list) {
    int16_t count = s.header.count[kind];
    int64_t offset = s.header.offset[kind];
    int64_t length = xfsize(*s.stream);
    if (count < 0 || offset < DATA_HEADER_SIZE || offset > length)
        raise_error_code(ERR_INVALID_DATA);
    int kind_bit = 2 << kind;
    xfseek(*s.stream, offset, 0);
    for (int i = 0; i < count && list.count > 0; i++) {
        int16_t record = xfread_i16(*s.stream);
        if (record < LABEL_NAME_SIZE || xftell(*s.stream) + record > length)
            raise_error_code(ERR_INVALID_DATA);
        char name[LABEL_NAME_SIZE + 1] = {};
        xfread(name, 1, LABEL_NAME_SIZE, *s.stream);
        int rest = record - LABEL_NAME_SIZE;
        if (!take_model_label(list, name, kind_bit)) {
            xfseek(*s.stream, rest, 1);
            continue;
        }
        while (rest > 0) {
            if (rest < 4) raise_error_code(ERR_INVALID_DATA);
            int16_t size = xfread_i16(*s.stream);
            uint16_t tag = xfread_u16(*s.stream);
            if (size < 2 || size + 2 > rest) raise_error_code(ERR_INVALID_DATA);
            if (tag & CHUNK_NONLINEAR) return true;
            xfseek(*s.stream, size - 2, 1);
            rest -= size + 2;
        }
    }
    return false;
}

}  // namespace

void update_nonlinear_flag(problem_state &p) {
    if (p.scan_valid) return;
    int16_t flags = int16_t(p.header.flags & ~PROBLEM_NONLINEAR);
    p.scan_valid = 1;

    scan_file files[2] = {scan_open(p.data_stream, p.data_name),
                          scan_open(p.library_stream, p.library_name)};
    if (files[0].mask | files[1].mask) {
        model_label_list list;
        int code = catch_error_code([&] {
            if (load_model_labels(p, list, files[0].mask | files[1].mask) == 0) return;
            for (scan_file &s : files) {
                for (int kind = 0; kind < LABEL_KIND_COUNT && list.count > 0; kind++) {
                    if (!(s.mask & (2 << kind))) continue;
                    bool nonlinear = false;
                    stream_eof_is_invalid_data([&] { nonlinear = scan_section(s, kind, list); });
                    if (nonlinear) {
                        flags |= PROBLEM_NONLINEAR;
                        return;
                    }
                }
            }
        });
        // Lack of memory: the nonlinear solvers solve a linear problem too.
        if (code == ERR_OUT_OF_MEMORY) flags |= PROBLEM_NONLINEAR;
        free_model_labels(list);
    }
    if (flags != p.header.flags) {
        p.header.flags = flags;
        if (p.changed == 0) p.changed = -1;
    }
}
