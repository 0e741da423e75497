// Descriptor and data file of a fixture: see fixture_files.h.
#include "tests/mesh/fixture_files.h"

#include <cstring>
#include <map>

#include "lib/error.h"
#include "problem/chunk.h"
#include "problem/curve.h"
#include "problem/curve_rules.h"
#include "problem/datafile.h"
#include "problem/descriptor.h"

namespace {

// Turns the data lines of a fixture into a physical data file and a problem descriptor on disk.
// Each label gets one row in an in-memory label store, its values are appended to that row as
// chunks, and the store is sorted and saved before the descriptor is written. This work runs
// inside catch_error_code, so a raised error code comes back as a message, just as an ordinary
// failure does. The store and the problem's streams are released after that guard, whichever way
// it ended.
void put_float_le(std::vector<uint8_t> *out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Answers the save question with a fixed 0, so no user is needed. problem_init gets a pointer to
// the hooks, so this object is declared before the problem and outlives it.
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
        // The key is kind and label together: further data lines of one label extend its row,
        // while a block and an edge of the same name get separate rows.
        std::map<std::pair<int, std::string>, char *> rows;
        for (const fixture_data_line &d : p.data) {
            auto key = std::make_pair(d.kind, d.label);
            if (!rows.count(key)) {
                char *row = new_label_entry(store, d.label.c_str(), LABEL_IN_MODEL, LABEL_DEFINED);
                label_table &t = store.tables[d.kind];
                // Room is reserved before the row is stored. t refers to the table itself, so
                // t.rows is read afresh afterwards.
                reserve_label_table(store, d.kind, t.count + 1);
                t.rows[t.count++] = row;
                rows[key] = row;
            }
            if (d.curve) {
                // Point by point as the curve's editor makes it (a B-H curve
                // keeps its end slope at least H/B after every point), and
                // then the editor's closing check: a bundled curve is one
                // the editor accepts.
                point_list list;
                curve_list_init(list);
                const bool bh = p.type == PROBLEM_MAGNETOSTATICS && d.id == CHUNK_MATERIAL;
                for (size_t k = 0; k + 1 < d.values.size(); k += 2) {
                    curve_set_point(list, d.values[k], d.values[k + 1]);
                    if (bh) adjust_bh_curve_end(list);
                }
                // A negative result means the curve is accepted. On a fault the list has to be
                // freed here, because the break skips the normal release.
                int fault = curve_editor_fault(list, p.type, d.id);
                if (fault >= 0) {
                    curve_free_points(list);
                    result = "the curve of label " + d.label + " fails its editor's check at " +
                             "segment " + std::to_string(fault) +
                             (bh ? " (multiple-valued B(H))" : " (values of the wrong sign)");
                    break;
                }
                const uint16_t tag = uint16_t(d.id | CHUNK_NONLINEAR | CHUNK_CURVE);
                chunk_cursor cur = label_append_chunk(store, rows[key],
                                                      int16_t(curve_chunk_size(list.count)), tag);
                store_curve_chunk(list, store.nodes, cur);
                curve_free_points(list);
                continue;
            }
            const chunk_spec *spec = chunk_spec_of(d.kind, d.id);
            // Radiation makes a convection chunk nonlinear data.
            const bool radiation = d.kind == KIND_EDGE && d.id == CHUNK_CONVECTION &&
                                   d.values.size() == 3 && d.values[2] != 0.0f;
            chunk_cursor cur = label_append_chunk(
                store, rows[key], spec->size, uint16_t(d.id | (radiation ? CHUNK_NONLINEAR : 0)));
            // A chunk without values has nothing to write after its tag, so the write is skipped.
            std::vector<uint8_t> bytes;
            for (float v : d.values) put_float_le(&bytes, v);
            if (!bytes.empty()) chunk_write_bytes(store.nodes, bytes.data(), bytes.size(), cur);
        }
        // This leaves just the lambda; the cleanup below still runs, and neither file is written.
        if (!result.empty()) return;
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
