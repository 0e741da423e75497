// MODELER's start-up.
#include "modeler/modeler_startup.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/cursor_input.h"
#include "lib/error.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/pool.h"
#include "lib/screen_config.h"
#include "lib/settings.h"
#include "lib/stream.h"
#include "lib/window.h"
#include "modeler/file_menu.h"
#include "model/mesh_store.h"
#include "modeler/model_draw.h"
#include "lib/colour_scheme.h"
#include "problem/datafile.h"
#include "lib/paged_memory.h"
#include "lib/save_under.h"

namespace {

// The signature test of the descriptor and the data files: the two letters,
// a version beginning " 3" and not above " 300" (bytes compared unsigned).
bool signature_ok(const uint8_t *bytes, const char *letters) {
    if (bytes[0] != uint8_t(letters[0]) || bytes[1] != uint8_t(letters[1])) return false;
    if (bytes[2] != ' ' || bytes[3] != '3') return false;
    // Four bytes are compared, and the first two are already known to be " 3". So " 300" gives 0
    // and passes, " 301" is greater and fails, and " 3.1" passes because '.' sorts before '0'.
    return std::memcmp(bytes + 2, " 300", 4) <= 0;
}

// The model's hook for breaking off mesh loading. Only the Yes button's code 1 gives a nonzero
// answer; any other result lets loading continue.
int confirm_cancel_mesh_loading(void *) {
    static const menu_item buttons[] = {
        {0, 1, "&Yes", "\"Yes\" button loads model without mesh"},
        {0, 2, "&No", "\"No\" button continues mesh loading"},
        {MENU_END, 0, nullptr, nullptr},
    };
    return message_box(buttons, 2, "Do you want to cancel mesh loading?") == 1;
}

// The names of one data file into the pool, adding the kind bits.
void read_one_data_file(const std::string &path, pool *names, int32_t &count) {
    if (path.empty()) return;
    xfile f = xftry_open(path.c_str(), "rb");
    if (!f) return;
    // Errors raised inside are caught as a code, so the file is closed below on every path. The
    // return for a wrong signature leaves only the lambda, with code 0. Names added before a
    // failure stay in the pool.
    int code = catch_error_code([&] {
        uint8_t header[DATA_HEADER_SIZE];
        xfread(header, 1, sizeof header, f);
        if (!signature_ok(header, "KD")) return;
        data_file_header h = data_header_decode(header);
        // The order must match the sections of h.count and h.offset: blocks, edges, vertices.
        static const uint16_t bits[3] = {LABEL_BLOCK, LABEL_EDGE, LABEL_VERTEX};
        for (int kind = 0; kind < 3; kind++) {
            if (h.count[kind] <= 0) continue;
            xfseek(f, h.offset[kind], 0);
            for (int i = 0; i < h.count[kind]; i++) {
                uint8_t record[2 + LABEL_NAME_SIZE];
                xfread(record, 1, sizeof record, f);
                // The length counts the bytes after the length field itself. A record of
                // LABEL_NAME_SIZE + 10 therefore has 10 bytes left once the name is read, and the
                // seek at the end of the loop skips them.
                int length = stream_get_i16(record);
                // A record shorter than its name would step backwards.
                if (length < LABEL_NAME_SIZE) raise_error_code(ERR_INVALID_DATA);
                // The extra zero byte ends a name that fills its whole field, which strcmp below
                // depends on.
                char name[LABEL_NAME_SIZE + 1] = {};
                std::memcpy(name, record + 2, LABEL_NAME_SIZE);
                data_label_name *slot = nullptr;
                // The search covers everything gathered so far, from other sections and from the
                // file read before. A name found as a block in the data file and as an edge in the
                // library keeps one element with both bits, and count grows by one only.
                for (int32_t k = 0; k < count && !slot; k++) {
                    auto *n = static_cast<data_label_name *>(pool_element_at(names, k));
                    if (std::strcmp(n->name, name) == 0) slot = n;
                }
                if (!slot) {
                    slot = static_cast<data_label_name *>(pool_alloc(names));
                    std::memcpy(slot->name, name, sizeof name);
                    // count is also the index one past the last element in the pool, so it must
                    // grow with each pool_alloc and nowhere else.
                    count++;
                }
                slot->kinds |= bits[kind];
                xfseek(f, length - LABEL_NAME_SIZE, 1);
            }
        }
    });
    xfdiscard(f);
    // A damaged file only loses its names; memory running out is the program's.
    if (code == ERR_OUT_OF_MEMORY) raise_error_code(code);
}

}  // namespace

void modeler_read_problem_descriptor(modeler_state &s, const std::string &name) {
    std::string path = merge_path(name, ".pbm", "e");
    // Stored before the file is opened, while the other fields taken from the descriptor are set
    // only after it has been read completely.
    s.descriptor_name = path;
    xfile f = xftry_open(path.c_str(), "rb");
    if (!f) fatal_error_box("Unable to open file\r%s", name_shown(path).c_str());
    problem_descriptor d;
    int code = 0;
    with_handler_frame(
        [&] {
            // The header, then the three names: a file that ends before them
            // fails like any read, only a wrong signature or version is an
            // invalid format.
            uint8_t front[PROBLEM_RECORDS_OFFSET];
            xfread(front, 1, PROBLEM_HEADER_SIZE, f);
            if (!signature_ok(front, "KP")) raise_error_code(ERR_INVALID_DATA);
            const size_t names = PROBLEM_RECORDS_OFFSET - PROBLEM_HEADER_SIZE;
            xfread(front + PROBLEM_HEADER_SIZE, 1, names, f);
            xfdiscard(f);
            // The signature has already passed here, so whatever read_problem_descriptor reports
            // is treated as a read error and not as an invalid format.
            if (read_problem_descriptor(path.c_str(), d) != 0) raise_error_code(ERR_IO);
        },
        [&](int c) { code = c; });
    // The handler above only records the code, so the file is closed before one of the boxes below
    // ends the program.
    xfdiscard(f);
    if (code == ERR_INVALID_DATA)
        fatal_error_box("Problem descriptor file\r%s\rhas invalid format",
                        name_shown(path).c_str());
    if (code != 0) fatal_error_box("IO error while reading file\r%s", name_shown(path).c_str());
    s.header = d.header;
    s.data_name = d.data_name;
    s.library_name = d.library_name;
    s.model.file_name = d.model_name;
    s.model.problem_class = static_cast<uint16_t>(d.header.problem_class);
    // The reciprocal of the unit's factor: a factor of 0.001 gives a length_factor of 1000.
    s.model.length_factor = 1.0 / length_unit_factor(d.header.length_unit);
    // Every problem class other than PROBLEM_PLANE gets the letters z and r.
    set_coordinate_letters(d.header.problem_class == PROBLEM_PLANE ? "xy" : "zr");
}

// The pool is only a workspace: the names live on in paged memory, and the pool is destroyed on
// success and on error alike. The handler raises the code again, so the caller still sees the
// failure.
void read_data_file_labels(modeler_state &s) {
    pool *names = pool_create(sizeof(data_label_name));
    int32_t count = 0;
    with_handler_frame(
        [&] {
            // The data file goes first, which puts its names ahead of those found only in the
            // library.
            read_one_data_file(s.data_name, names, count);
            read_one_data_file(s.library_name, names, count);
            // The page of an earlier call is given back before the new names are stored, so
            // repeated calls do not pile up pages.
            mesh_store_free(s.model.label_names_page);
            s.model.label_names_page = mesh_store_put(names);
        },
        [&](int code) {
            pool_destroy(names);
            raise_error_code(code);
        });
    pool_destroy(names);
    s.data_label_count = count;
}

std::vector<data_label_name> data_file_label_names(const modeler_state &s) {
    std::vector<data_label_name> out;
    // A negative page number means that no names have been stored, which gives an empty list and
    // no error.
    if (s.model.label_names_page < 0) return out;
    pool *names = pool_create(sizeof(data_label_name));
    with_handler_frame(
        [&] {
            mesh_store_get(names, s.model.label_names_page);
            // The number of elements comes from data_label_count, so it must belong to the same
            // call that stored the page. The elements are copied out because the pool is destroyed
            // before returning.
            for (int32_t k = 0; k < s.data_label_count; k++)
                out.push_back(*static_cast<data_label_name *>(pool_element_at(names, k)));
        },
        [&](int code) {
            pool_destroy(names);
            raise_error_code(code);
        });
    pool_destroy(names);
    return out;
}

void modeler_startup(int argc, char **argv) {
    modeler_state &s = modeler();
    // The tests run left to right, so the block is attached only when there is an argument
    // beginning with '#'. The token check below needs the attached block.
    if (argc < 2 || argv[1][0] != '#' || !monitor_block_attach(&s.block, argv[1]))
        modeler_end(MODELER_EXIT_FAILED);
    if (!monitor_block_token_matches(&s.block)) modeler_end(MODELER_EXIT_TOKEN);

    install_critical_error_handler();
    // The settings are read before the screen is set up because the name of the colour table comes
    // from them; without that entry an empty name is passed on.
    ini_read_sections({INI_KARVO_SECTION});
    const char *colours = ini_get(INI_KARVO_SECTION, "ColorTable");
    if (load_screen_config(colours ? colours : "") != 0) {
        std::fprintf(stderr, "Cannot switch to graphics mode\n");
        modeler_end(MODELER_EXIT_SCREEN);
    }
    layout_main_windows(0.0f, 0.0f, 1.0f, 1.0f);
    status_printf(" ");

    // The store has to run before read_data_file_labels below, which puts its names there.
    mesh_store_start(paged_file_list_reserve());
    save_under_install();
    model_state &m = s.model;
    model_init(&m);
    install_model_drawing(&m);
    // Set after model_init and before the first model is loaded, so the question is available
    // during that load.
    m.hooks.confirm_cancel_mesh_loading = confirm_cancel_mesh_loading;

    const char *problem = ini_get(INI_KARVO_SECTION, "Problem");
    if (!problem || !problem[0]) fatal_error_box("No problem descriptor specified");
    // This must precede read_data_file_labels, which takes the data and library paths from the
    // state filled in here.
    modeler_read_problem_descriptor(s, problem);
    read_data_file_labels(s);
    // The descriptor left the model's name in file_name. It is copied before the field is cleared,
    // so the load starts with a model that has no file name and gets the name as an argument.
    std::string name = m.file_name;
    m.file_name.clear();
    load_model_or_new(&m, name);
}
