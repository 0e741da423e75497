// karvo-dxf-import: imports one DXF file into an empty model and writes the
// model file, through the same code as MODELER's File > Import DXF.
//
//   karvo-dxf-import FILE.dxf MODEL.mod
//
// The status-line messages of the import go to standard error as they come.
// Exit code 0 when the whole drawing was imported and MODEL.mod written; 1
// after the message when the import was refused or stopped, or the model could
// not be written (MODEL.mod is then not written); 3 when the model checker
// finds the imported model unsound.
#include <cstdio>
#include <string>

#include "lib/error.h"
#include "modeler/dxf_import.h"
#include "model/mesh_store.h"
#include "model/model_file.h"

namespace {

void print_status(void *, const char *text) {
    std::fprintf(stderr, "%s\n", text);
}

int import_and_write(const char *dxf, const char *mod) {
    model_state m;
    model_init(&m);
    m.hooks.status = print_status;
    int result = dxf_import_file(&m, dxf, nullptr);
    if (result == DXF_IMPORTED && model_check(&m) != 0) {
        std::fprintf(stderr, "the imported model is unsound\n");
        result = 3;
    } else if (result == DXF_IMPORTED) {
        m.file_name = mod;
        m.full_write_needed = 1;
        result = write_model_file(&m) == 0 ? 0 : 1;
        if (result == 0)
            std::printf("%u vertices, %u edges, %u blocks\n", m.vertex_count, m.edge_count,
                        m.block_count);
    } else {
        result = 1;
    }
    model_free(&m);
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: karvo-dxf-import FILE.dxf MODEL.mod\n");
        return 1;
    }
    int result = 1;
    int code = catch_error_code([&] {
        mesh_store_start();
        result = import_and_write(argv[1], argv[2]);
    });
    if (code != NO_ERROR_RAISED) {
        std::fprintf(stderr, "%s\n", error_message(code));
        return 1;
    }
    return result;
}
