/*
 * Runs programs of the bin folder in a fixture's folder and reads back what they leave there. Each
 * run overwrites the same event script file and passes the script and trace paths through KARVO_
 * variables. A run with a block creates the block file anew first, so the message read afterwards
 * belongs to the latest such run. The screenshot reader stands apart and needs only a file name.
 */
#include "show_process.h"

#include <png.h>

#include <cstdio>
#include <fstream>

show_process::show_process() {
    block = dir.path + "/block";
    trace = dir.path + "/trace.log";
}

void show_process::settings(const std::string &problem, const std::string &colour_table) {
    std::string text = "[karvo]\nProblem=" + problem + "\n";
    if (!colour_table.empty()) text += "ColorTable=" + colour_table + "\n";
    write_text_file(path("karvo.ini"), text);
}

fx_files show_process::problem(const fx_problem &p, const std::string &name, bool solve) {
    fx_files f = fx_write_problem(p, dir.path, name);
    // Rewrites karvo.ini without a ColorTable line, so a test that wants one calls settings again
    // after this.
    settings(name + ".pbm");
    if (solve) {
        // With the old results gone, a result file found afterwards comes from the solver run.
        std::remove(f.res.c_str());
        // POSTCALC follows FIELDLIN even when that failed: a nonzero status is only printed, with
        // the block's message read before the next run replaces the block.
        for (const char *program : {"FIELDLIN.OVL", "POSTCALC.OVL"}) {
            run_result r = run(program, "");
            if (r.status != 0) {
                std::fprintf(stderr, "%s ended with %d: %s %s\n", program, r.status,
                             message().c_str(), r.err.c_str());
            }
        }
    }
    return f;
}

run_result show_process::run(const std::string &program, const std::string &events,
                             block_token_kind token, const std::vector<std::string> &env) {
    block_file_spec spec;
    spec.action_code = 34;
    spec.token = token;
    block_file_create(block, spec);
    std::string script = path("events");
    write_text_file(script, events);
    std::vector<std::string> all = {"KARVO_VIDEO=headless", "KARVO_TRACE=" + trace,
                                    "KARVO_EVENTS=" + script};
    all.insert(all.end(), env.begin(), env.end());
    return run_with_block(std::string(KARVO_BIN_DIR) + "/" + program, block, 0, 3, all, dir.path);
}

// Creates no block, so message() still reads the one an earlier run left.
run_result show_process::run_alone(const std::vector<std::string> &args,
                                   const std::string &events) {
    std::string script = path("events");
    write_text_file(script, events);
    run_spec r;
    r.argv = {std::string(KARVO_BIN_DIR) + "/SHOW.OVL"};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.env = {"KARVO_VIDEO=headless", "KARVO_TRACE=" + trace, "KARVO_EVENTS=" + script};
    r.cwd = dir.path;
    return run_program(r);
}

std::string show_process::message() {
    block_fields f;
    // An unreadable block and an empty message both give "".
    return block_file_read(block, 0, &f) ? f.message : std::string();
}

std::vector<std::string> show_process::trace_lines(const std::string &kind) {
    std::vector<std::string> out;
    std::ifstream in(trace);
    std::string key = " " + kind + " ";
    for (std::string line; std::getline(in, line);) {
        // "MS PROGRAM KIND TEXT"
        size_t a = line.find(' ');
        size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos) continue;
        // With "12 SHOW status Ready", b is 7 and " status " matches there, giving "Ready". The
        // spaces around the kind keep "stat" from matching "status". The second branch takes a
        // line that ends right after its kind.
        if (line.compare(b, key.size(), key) == 0)
            out.push_back(line.substr(b + key.size()));
        else if (line.compare(b, key.size() - 1, key.substr(0, key.size() - 1)) == 0 &&
                 b + key.size() - 1 == line.size())
            out.push_back("");
    }
    return out;
}

bool read_shot(const std::string &file, shot_image *out) {
    FILE *f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports an error by jumping back here with a nonzero value, which skips to the
    // cleanup with ok still false; out may then be partly filled.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        // At 8 bits an index is one byte, so a row fills exactly width bytes of pixels.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
            png_get_bit_depth(png, info) == 8) {
            out->width = int(png_get_image_width(png, info));
            out->height = int(png_get_image_height(png, info));
            out->pixels.assign(size_t(out->width) * size_t(out->height), 0);
            for (int y = 0; y < out->height; y++)
                png_read_row(png, out->pixels.data() + size_t(y) * size_t(out->width), nullptr);
            png_colorp palette = nullptr;
            int n = 0;
            png_get_PLTE(png, info, &palette, &n);
            out->palette.clear();
            // Red 255, green 128, blue 0 packs to 0x00FF8000.
            for (int i = 0; i < n; i++)
                out->palette.push_back(uint32_t(palette[i].red) << 16 |
                                       uint32_t(palette[i].green) << 8 | palette[i].blue);
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}
