/*
 * Runs SHOW's loading and drawing code inside a test process. Loading starts from a reset of the
 * shared state, then fills show_state from the descriptor, the model and the results; fatal errors
 * come out as exceptions, which can be turned into text for comparison. Screen tests set up a
 * headless machine with scripted events, and the layout step then needs a loaded model window.
 * Drawing is checked through a recorder that stands in for the picture operations and keeps what
 * it is given.
 */
#include "show_harness.h"

#include <cstdlib>

#include "lib/bigstore.h"
#include "lib/fpe.h"
#include "lib/screen_config.h"
#include "lib/stream.h"
#include "show/draw_ops.h"
#include "show/fatal.h"
#include "show/loaders.h"
#include "show/quantities.h"
#include "show/show_state.h"
#include "tests/support/screen_tests.h"

static void harness_fatal(const std::string &message) {
    throw show_fatal(message);
}

// Overwrite is 0 here, so a KARVO_VIDEO already in the environment stays; harness_screen forces it
// instead.
void harness_reset() {
    // The program runs with the floating-point traps; so do its tests.
    fpe_install();
    // Polling the keyboard needs a machine: the headless one, without a script.
    setenv("KARVO_VIDEO", "headless", 0);
    show_state_reset();
    bigstore_reset();
    // With this hook a fatal error unwinds to the test as a show_fatal.
    set_fatal_hook(harness_fatal);
}

void harness_load(const std::string &pbm) {
    harness_reset();
    show_read_problem_descriptor(pbm.c_str());
    xfile model = xftry_open(show_state.model_path.c_str(), "rb");
    if (!model) throw show_fatal("Unable to open file " + show_state.model_path);
    xfile results = xftry_open(show_state.results_path.c_str(), "rb");
    if (!results) throw show_fatal("Unable to open file " + show_state.results_path);
    read_model(model);
    load_physical_data();
    clear_inactive_labels();
    // The class index is derived from the descriptor's type and set before the class tables are
    // selected and the results loaded.
    show_state.class_index = class_of_problem_type(show_state.descriptor_header.type);
    select_class_tables();
    load_results(model, results, nullptr);
}

std::string harness_load_message(const std::string &pbm) {
    return harness_message_of(harness_load, pbm);
}

// Returns an empty string when the load succeeds, "raise N" for a raised error code N, and the
// exception's own text for a show_fatal. Exceptions of other types pass through to the caller.
std::string harness_message_of(void (*load)(const std::string &pbm), const std::string &pbm) {
    std::string message;
    try {
        int code = catch_error_code([&] { load(pbm); });
        if (code != NO_ERROR_RAISED) message = "raise " + std::to_string(code);
    } catch (const show_fatal &f) {
        message = f.what();
    }
    return message;
}

void harness_screen(const std::string &events) {
    forget_everything();
    setenv("KARVO_VIDEO", "headless", 1);
    unsetenv("KARVO_MACHINE");
    // Static, so the script files outlive this call; the counter gives each script its own name
    // (events0, events1, ...).
    static fx_dir scripts;
    static int count = 0;
    if (events.empty()) {
        unsetenv("KARVO_EVENTS");
    } else {
        std::string path = scripts.path + "/events" + std::to_string(count++);
        std::vector<uint8_t> text(events.begin(), events.end());
        fx_write_file(path, text);
        setenv("KARVO_EVENTS", path.c_str(), 1);
    }
    std::string config = std::string(KARVO_SOURCE_DIR) + "/lib/screens/screen.cfg";
    if (load_screen_config_file(config) != 0) throw std::runtime_error("screen configuration");
}

// Copies the window back from the first view transform after the layout, since that may differ
// from the model window passed in.
void harness_layout() {
    const float *w = show_state.model_window;
    layout_main_windows(w[0], w[1], w[2], w[3]);
    const view_transform &v = view_transforms[0];
    show_state.view_window[0] = v.wx1;
    show_state.view_window[1] = v.wy1;
    show_state.view_window[2] = v.wx2;
    show_state.view_window[3] = v.wy2;
}

static picture_recorder *recorder_current;

static void rec_line(void *ctx, double x1, double y1, double x2, double y2) {
    auto *r = static_cast<picture_recorder *>(ctx);
    r->lines.push_back({x1, y1, x2, y2, r->colour, false});
    r->order.push_back('l');
}
static void rec_xor_line(void *ctx, double x1, double y1, double x2, double y2, int) {
    auto *r = static_cast<picture_recorder *>(ctx);
    r->lines.push_back({x1, y1, x2, y2, r->colour, true});
    r->order.push_back('l');
}
static void rec_polygon(void *ctx, int colour, int second, int n, const float *xy) {
    auto *r = static_cast<picture_recorder *>(ctx);
    // xy holds n pairs, so a triangle (n = 3) copies 6 floats; the recorder keeps its own copy.
    r->polygons.push_back({colour, second, std::vector<float>(xy, xy + 2 * n)});
    r->order.push_back('p');
}
static void rec_marker(void *ctx, double x, double y) {
    auto *r = static_cast<picture_recorder *>(ctx);
    r->markers.push_back({x, y});
    r->order.push_back('m');
}
// Returns the colour it replaces, so a caller can restore it.
static int rec_colour(void *ctx, int colour) {
    auto *r = static_cast<picture_recorder *>(ctx);
    int previous = r->colour;
    r->colour = colour;
    return previous;
}

void picture_recorder::install() {
    // Static because its address is handed over and must stay valid after the return. The table is
    // shared: a later install redirects drawing to that recorder.
    static picture_ops ops;
    ops = picture_ops{rec_line, rec_xor_line, rec_polygon, rec_marker, rec_colour, this};
    recorder_current = this;
    set_picture_ops(&ops);
}

// The current colour is kept, so lines recorded next still carry it.
void picture_recorder::clear() {
    polygons.clear();
    lines.clear();
    markers.clear();
    order.clear();
}
