/*
 * Collects the labels of a model file in a pool list and lets a caller take them off one kind at a
 * time. load_model_labels checks the header and the bounds of the label section before it reads
 * records, and take_model_label drops an element together with its last kind bit, keeping count in
 * step with the pool. The pool is created before the first read, so a caller must call
 * free_model_labels even after loading has raised.
 */
#include "shell/model_labels.h"

#include <cstring>

#include "lib/stream.h"
#include "model/model_file.h"
#include "shell/problem_files.h"

static_assert(MODEL_FRONT_SIZE == MODEL_HEADER_SIZE);

void free_model_labels(model_label_list &list) {
    pool_destroy(list.labels);
    list.labels = nullptr;
    list.count = 0;
}

int32_t load_model_labels(problem_state &p, model_label_list &list, int kind_bits) {
    xfile *f = problem_cached_stream(p.model_stream, p.model_name);
    if (!f) raise_error_code(ERR_INVALID_DATA);
    if (!list.labels) {
        list.labels = pool_create(MODEL_LABEL_ELEMENT);
        list.count = 0;
    }
    stream_eof_is_invalid_data([&] {
        uint8_t header[MODEL_HEADER_SIZE];
        xfread(header, 1, sizeof header, *f);
        if (!file_signature_ok(header, 'K', 'M')) raise_error_code(ERR_INVALID_DATA);
        int16_t labels = stream_get_i16(header + MH_LABELS);
        int64_t offset = stream_get_i32(header + MH_LABEL_OFFSET);
        if (labels < 0) raise_error_code(ERR_INVALID_DATA);
        if (labels == 0) return;
        // Computed in 64 bits, so an offset near the int32 limit cannot wrap round and pass the
        // test.
        if (offset < MODEL_HEADER_SIZE || offset + int64_t(labels) * MODEL_LABEL_SIZE > xfsize(*f))
            raise_error_code(ERR_INVALID_DATA);
        xfseek(*f, offset, 0);
        for (int i = 0; i < labels; i++) {
            uint8_t record[MODEL_LABEL_SIZE];
            xfread(record, 1, sizeof record, *f);
            // File flags: bit 0 block, bit 1 edge, bit 2 vertex; doubled in the list.
            int kinds = (stream_get_u16(record) & 0x07) << 1 & kind_bits;
            // A file edge, 0x02, is 0x04 here; with kind_bits 0x02 nothing remains and the label
            // is left out.
            if (!kinds) continue;
            uint8_t *element = static_cast<uint8_t *>(pool_alloc(list.labels));
            element[0] = uint8_t(kinds);
            std::memcpy(element + 1, record + 2, LABEL_NAME_SIZE);
            // A name that fills all its 16 characters has no NUL in the file; strcmp needs this
            // one.
            element[1 + LABEL_NAME_SIZE] = 0;
            list.count++;
        }
    });
    return list.count;
}

int take_model_label(model_label_list &list, const char *name, int kind_bit) {
    if (!list.labels) return 0;
    pool_iter_start(list.labels, nullptr);
    while (uint8_t *element = static_cast<uint8_t *>(pool_iter_next(list.labels))) {
        if (!(element[0] & kind_bit)) continue;
        if (std::strcmp(reinterpret_cast<const char *>(element + 1), name) != 0) continue;
        // A label of kinds 0x06 taken as an edge stays listed as 0x02: a second edge request
        // passes it by, a block request still finds it.
        element[0] = uint8_t(element[0] & ~kind_bit);
        if ((element[0] & (MODEL_LABEL_BLOCK | MODEL_LABEL_EDGE | MODEL_LABEL_VERTEX)) == 0) {
            // The walk ends right after this, so the iterator never steps on from a freed element.
            pool_free(list.labels, element);
            list.count--;
        }
        return 1;
    }
    return 0;
}
