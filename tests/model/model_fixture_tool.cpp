// model_fixture_tool: model files made by the model fixtures, for the tests of
// programs that read models but keep a paged memory of another form (SHELL's).
//
//   model_fixture_tool preview PATH plain|meshed
//       writes PATH: a square block whose top side is an arc and an isolated
//       vertex; with meshed, a meshed square of nine nodes beside them
//
// The model lives in MODELER's paged memory, started as MODELER starts it.
// Exit code 0 when the file is written, 1 otherwise (with a message on
// standard error).
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/error.h"
#include "model/mesh_store.h"
#include "model/model_file.h"
#include "tests/model/model_fixture.h"

namespace {

int write_preview_model(const std::string &path, bool meshed) {
    fx_model m;
    int32_t a = fx_vertex(m.get(), 0, 0), b = fx_vertex(m.get(), 4, 0);
    int32_t c = fx_vertex(m.get(), 4, 4), d = fx_vertex(m.get(), 0, 4);
    fx_edge(m.get(), a, b);
    fx_edge(m.get(), b, c);
    fx_edge(m.get(), c, d, 1.2);  // the top side bulges upwards
    fx_edge(m.get(), d, a);
    fx_vertex(m.get(), 2, 2);  // isolated: drawn as a point
    if (meshed) fx_meshed_square(m.get(), 5, 0, 1);
    model_set_window(m.get(), -1, -1, 8, 6);
    m->file_name = path;
    m->full_write_needed = 1;
    if (model_check(m.get()) != 0 || write_model_file(m.get()) != 0) {
        std::fprintf(stderr, "model not written: %s\n", path.c_str());
        for (const std::string &text : m.messages) std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 || std::strcmp(argv[1], "preview") != 0 ||
        (std::strcmp(argv[3], "plain") != 0 && std::strcmp(argv[3], "meshed") != 0)) {
        std::fprintf(stderr, "usage: model_fixture_tool preview PATH plain|meshed\n");
        return 1;
    }
    int result = 1;
    int code = catch_error_code([&] {
        mesh_store_start();
        result = write_preview_model(argv[2], std::strcmp(argv[3], "meshed") == 0);
    });
    if (code != NO_ERROR_RAISED) {
        std::fprintf(stderr, "model not written: %s: error %d\n", argv[2], code);
        return 1;
    }
    return result;
}
