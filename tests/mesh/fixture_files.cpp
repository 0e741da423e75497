// Descriptor and data file of a fixture: see fixture_files.h.
#include "tests/mesh/fixture_files.h"

#include <cstring>
#include <map>

#include "lib/error.h"
#include "shell/chunk.h"
#include "shell/datafile.h"
#include "shell/descriptor.h"

namespace {

void put_float_le(std::vector<uint8_t> *out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

struct answer_hooks {
    problem_hooks hooks{};
    answer_hooks() {
        hooks.ask_save_changes = [](void *, const char *, const char *) { return 0; };
    }
};

}  // namespace

std::string fixture_data_extension(const fixture_problem &p) {
    return data_file_extension(p.type);
}

std::string write_problem_files(const fixture_problem &p, const std::string &pbm,
                                const std::string &mod, const std::string &dat) {
    answer_hooks hooks;
    problem_state prob;
    problem_init(prob, &hooks.hooks);
    prob.path = pbm;
    prob.header.type = p.type;
    prob.header.problem_class = p.problem_class;
    prob.header.precision = p.precision;
    prob.header.length_unit = p.unit;
    prob.model_name = mod;
    prob.data_name = dat;
    prob.changed = 1;

    label_store store{};
    std::string result;
    int code = catch_error_code([&] {
        reset_label_store(store, &prob);
        std::map<std::pair<int, std::string>, char *> rows;
        for (const fixture_data_line &d : p.data) {
            auto key = std::make_pair(d.kind, d.label);
            if (!rows.count(key)) {
                char *row = new_label_entry(store, d.label.c_str(), LABEL_IN_MODEL, LABEL_DEFINED);
                label_table &t = store.tables[d.kind];
                reserve_label_table(store, d.kind, t.count + 1);
                t.rows[t.count++] = row;
                rows[key] = row;
            }
            const chunk_spec *spec = chunk_spec_of(d.kind, d.id);
            chunk_cursor cur = label_append_chunk(store, rows[key], spec->size, d.id);
            std::vector<uint8_t> bytes;
            for (float v : d.values) put_float_le(&bytes, v);
            if (!bytes.empty()) chunk_write_bytes(store.nodes, bytes.data(), bytes.size(), cur);
        }
        for (int k = 0; k < LABEL_KIND_COUNT; k++) sort_labels(store, k);
        store.changed = 1;
        if (save_data_file(store, dat.c_str(), 0) != 0) result = "data file not written";
        if (result.empty() && write_problem_file(prob, 0) != 0) result = "descriptor not written";
    });
    destroy_label_store(store);
    problem_close_streams(prob);
    if (code != NO_ERROR_RAISED) return "raised " + std::string(error_message(code));
    return result;
}
