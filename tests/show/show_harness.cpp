#include "show_harness.h"

#include <cstdlib>

#include "lib/bigstore.h"
#include "lib/stream.h"
#include "show/fatal.h"
#include "show/loaders.h"
#include "show/quantities.h"
#include "show/show_state.h"

static void harness_fatal(const std::string &message) { throw show_fatal(message); }

void harness_reset() {
    // Polling the keyboard needs a machine: the headless one, without a script.
    setenv("KARVO_VIDEO", "headless", 0);
    show_state_reset();
    bigstore_reset();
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
    show_state.class_index = class_of_problem_type(show_state.descriptor_header.type);
    select_class_tables();
    load_results(model, results, nullptr);
}

std::string harness_load_message(const std::string &pbm) {
    std::string message;
    try {
        int code = catch_error_code([&] { harness_load(pbm); });
        if (code != NO_ERROR_RAISED) message = "raise " + std::to_string(code);
    } catch (const show_fatal &f) {
        message = f.what();
    }
    return message;
}
