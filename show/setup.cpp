/*
 * The current view, contour and scales are turned into the bytes of a setup file and back. Reading
 * has two stages: parse_setup decodes and checks the whole file into a setup_image, and only after
 * that succeeds does apply_setup_verdict copy it into the program's state. Lengths are divided by
 * show_state.length_factor on writing and multiplied by it on reading. When setup_tail is set, its
 * hooks write, check and apply what follows the contour in place of the built-in scales, spacings
 * and grids. save_setup and load_setup put dialogs and messages around this and share the last
 * file name.
 */
#include "show/setup.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/error.h"
#include "lib/file_dialog.h"
#include "lib/float_bits.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/screen_config.h"
#include "lib/stream.h"
#include "lib/window.h"
#include "lib/colour_scheme.h"
#include "show/contour.h"
#include "show/loaders.h"
#include "show/picture.h"
#include "show/scales.h"
#include "show/show_state.h"
#include "show/zoom.h"

namespace {

constexpr size_t SETUP_MAX_BYTES = 4u << 20;  // far beyond any contour of the model's limits
// Sizes in the file: the header is 6 signature bytes, a letter, 8 floats and 2 words (43); the
// contour header and a piece are each 2 words and 2 doubles (20); a fragment is 6 words and 7
// floats (40). parse_setup limits its counts with them, so they must follow any change of the
// layout.
constexpr size_t HEADER = 43, CONTOUR_HEADER = 20, PIECE = 20, FRAGMENT = 40;

std::string setup_path;

size_t own_tail() {
    return setup_tail ? setup_tail->tail_bytes : SETUP_SHOW_TAIL;
}
size_t foreign_tail() {
    return setup_tail ? setup_tail->foreign_tail_bytes : SETUP_STRVIEW_TAIL;
}

struct byte_writer {
    std::vector<uint8_t> b;
    void u16(uint16_t v) {
        size_t at = b.size();
        b.resize(at + 2);
        stream_put_u16(&b[at], v);
    }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    // A length divided by the unit's factor can pass the float range (a view
    // typed in kilometres): it saturates, and reading refuses it.
    void f32(double v) {
        size_t at = b.size();
        b.resize(at + 4);
        // Clamping needs an ordering, which a NaN does not have, so a NaN goes through as it is.
        if (!std::isnan(v)) v = std::clamp(v, -double(FLT_MAX), double(FLT_MAX));
        stream_put_f32(&b[at], static_cast<float>(v));
    }
    void f64(double v) {
        size_t at = b.size();
        b.resize(at + 8);
        stream_put_f64(&b[at], v);
    }
};

// A reader over the bytes that fails (ok false) instead of reading past them.
struct byte_reader {
    const std::vector<uint8_t> &b;
    size_t at = 0;
    bool ok = true;
    // A failure is sticky: once ok is false, later reads give 0 and do not move, so a caller can
    // read a run of fields and test ok once. Since at never passes the size, the subtraction
    // cannot wrap.
    bool need(size_t n) {
        if (!ok || b.size() - at < n) ok = false;
        return ok;
    }
    uint16_t u16() {
        if (!need(2)) return 0;
        at += 2;
        return stream_get_u16(&b[at - 2]);
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    // A float of magnitude at most bound; decided on the bits, since
    // converting a signalling NaN would trap.
    double f32(float bound) {
        if (!need(4)) return 0;
        at += 4;
        uint32_t bits = stream_get_u32(&b[at - 4]);
        if (!float_bits_within(bits, bound)) {
            ok = false;
            return 0;
        }
        return float_from_bits(bits);
    }
    // A length of the file (metres) within SETUP_LENGTH_BOUND, times factor.
    double length(double factor) { return f32(float(SETUP_LENGTH_BOUND)) * factor; }
    double f64(double bound) {
        if (!need(8)) return 0;
        at += 8;
        if (!double_bits_within(stream_get_u64(&b[at - 8]), bound)) {
            ok = false;
            return 0;
        }
        return stream_get_f64(&b[at - 8]);
    }
    // The next n bytes, nullptr (and ok false) when fewer remain.
    const uint8_t *take(size_t n) {
        if (!need(n)) return nullptr;
        at += n;
        return &b[at - n];
    }
};

// A double of the bytes at p when its bits hold a value of magnitude at most
// bound.
bool double_within(const uint8_t *p, double bound, double *v) {
    if (!double_bits_within(stream_get_u64(p), bound)) return false;
    *v = stream_get_f64(p);
    return true;
}

// An equal-value step or user step: 0 (no lines) or one the drawing can
// divide by.
bool equiline_step_ok(double step) {
    return step == 0 || (step >= SETUP_SMALLEST_STEP && step <= SETUP_VALUE_BOUND);
}

// A grid cell or user cell in metres: 0 or within its bounds.
bool grid_cell_ok(double cell) {
    return cell == 0 || (cell >= SETUP_SMALLEST_CELL && cell <= SETUP_LENGTH_BOUND);
}

struct piece_image {
    uint8_t flags;
    std::vector<contour_fragment> fragments;
};

struct setup_image {
    char scheme[2];
    float drawing[4], side[4];
    int16_t layers, display_type;
    std::vector<piece_image> pieces;
    scale_slot scales[DISPLAY_TYPE_COUNT];
    equiline_slot equilines[2];
    grid_slot grids[2];
};

bool valid_rect(const float r[4]) {
    return r[2] > r[0] && r[3] > r[1];
}

// Index -1 means no object and passes with any kind; otherwise the index must exist in the loaded
// model's array for that kind. A setup saved with a different model can fail here.
bool valid_reference(const contour_reference &r) {
    const show_record &s = show_state;
    if (r.index == -1) return true;
    switch (r.kind) {
        case REF_EDGE:
            return r.index >= 0 && r.index < s.edges.count;
        case REF_VERTEX:
            return r.index >= 0 && r.index < s.vertices.count;
        case REF_BLOCK:
            return r.index >= 0 && r.index < s.blocks.count;
        default:
            return false;
    }
}

// Reads the fields in the order setup_bytes writes them; the format has no field tags, so the two
// must change together. The image is filled along the way and is meaningful only when the result
// is SETUP_APPLIED.
setup_verdict parse_setup(const std::vector<uint8_t> &bytes, setup_image &img) {
    const setup_verdict invalid = SETUP_INVALID;
    const show_record &s = show_state;
    const double f = s.length_factor;
    // The smaller tail is used because the file's owner is known only after the contour is read.
    // With tails of 320 and 552 bytes the shortest file accepted here has 43 + 20 + 320 = 383
    // bytes.
    if (bytes.size() < HEADER + CONTOUR_HEADER + std::min(own_tail(), foreign_tail()))
        return invalid;
    if (std::memcmp(bytes.data(), "KU 290", 6) != 0) return invalid;
    byte_reader r{bytes};
    r.at = 6;
    uint8_t letter = bytes[r.at++];
    if (letter != 0 && letter != 'c' && letter != 'l' && letter != 'g') return invalid;
    img.scheme[0] = static_cast<char>(letter);
    img.scheme[1] = 0;
    for (float &v : img.drawing) v = static_cast<float>(r.length(f));
    for (float &v : img.side) v = static_cast<float>(r.length(f));
    if (!r.ok || !valid_rect(img.drawing) || !valid_rect(img.side)) return invalid;
    img.layers = r.i16();
    img.display_type = r.i16();
    // The contour block.
    r.u16();  // contour flags: recomputed
    uint16_t count = r.u16();
    // These values are dropped, but the reads move past them and still refuse a file in which they
    // are not finite.
    r.f64(DBL_MAX);  // the totals: recomputed
    r.f64(DBL_MAX);
    // Compares the count with the bytes left before the loop trusts it: 400 bytes can hold at most
    // 20 pieces. The fragment count below is limited in the same way.
    if (!r.ok || count > (bytes.size() - r.at) / PIECE) return invalid;
    for (uint16_t p = 0; p < count; p++) {
        piece_image piece{};
        piece.flags = static_cast<uint8_t>(r.u16() & 3);
        r.f64(DBL_MAX);
        r.f64(DBL_MAX);
        uint16_t n = r.u16();
        if (!r.ok || n == 0 || n > (bytes.size() - r.at) / FRAGMENT) return invalid;
        for (uint16_t k = 0; k < n; k++) {
            contour_fragment fr{};
            uint16_t flags = r.u16();
            // Unknown fragment bits refuse the file, unlike the piece flags above, whose extra
            // bits are masked off.
            if (flags & ~0x1Fu) return invalid;
            fr.flags = static_cast<uint8_t>(flags);
            int16_t use = r.i16();
            fr.sx = float(r.length(f));
            fr.sy = float(r.length(f));
            fr.ex = float(r.length(f));
            fr.ey = float(r.length(f));
            fr.start_ref.kind = r.i16();
            fr.start_ref.index = r.i16();
            fr.end_ref.kind = r.i16();
            fr.end_ref.index = r.i16();
            fr.cx = float(r.length(f));
            fr.cy = float(r.length(f));
            fr.radius = float(r.length(f));
            if (!r.ok || fr.radius < 0 || !valid_reference(fr.start_ref) ||
                !valid_reference(fr.end_ref))
                return invalid;
            // A free fragment has no edge use, so the stored number (0 from setup_bytes) is
            // ignored and -1 put in. For the others each edge counts twice: a model of 10 edges
            // takes 0 to 19.
            if (fr.flags & FRAG_FREE) {
                fr.edge_use = -1;
            } else {
                if (use < 0 || use >= 2 * s.edges.count) return invalid;
                fr.edge_use = use;
            }
            piece.fragments.push_back(fr);
        }
        img.pieces.push_back(std::move(piece));
    }
    // The tail: the other program's size marks its file; then the view's limits.
    if (!r.ok) return invalid;
    const size_t rest = bytes.size() - r.at;
    // Only the length of the rest tells the two programs' files apart. Without hooks 320 bytes go
    // on, 552 give SETUP_FOREIGN and any other number is invalid.
    if (rest != own_tail()) return rest == foreign_tail() ? SETUP_FOREIGN : invalid;
    const int16_t layer_limit = setup_tail ? setup_tail->layer_limit : 15;
    const int16_t types = setup_tail ? setup_tail->display_types : int16_t(DISPLAY_TYPE_COUNT);
    if (img.layers < 0 || img.layers > layer_limit || img.display_type < 0 ||
        img.display_type >= types)
        return invalid;
    // The hook keeps what it decoded in a pending image of its own, which setup_tail->apply takes
    // later; img.scales, img.equilines and img.grids stay zero on this path.
    if (setup_tail) return setup_tail->check(&bytes[r.at]) ? SETUP_APPLIED : invalid;
    for (scale_slot &sc : img.scales)
        if (!setup_scale_from_bytes(r.take(24), sc)) return invalid;
    for (equiline_slot &e : img.equilines) {
        e.base = r.f64(SETUP_VALUE_BOUND);
        e.step = r.f64(SETUP_VALUE_BOUND);
        e.user_step = r.f64(SETUP_VALUE_BOUND);
        // A failed read gives zeros, which would pass as steps, so the failure is left to the test
        // of r.ok at the end.
        if (r.ok && !(equiline_step_ok(e.step) && equiline_step_ok(e.user_step))) return invalid;
    }
    for (grid_slot &g : img.grids)
        if (!setup_grid_from_bytes(r.take(40), f, g)) return invalid;
    return r.ok && r.at == bytes.size() ? SETUP_APPLIED : invalid;
}

// Rebuilds the contour from the checked pieces by the same append and finish calls for each piece.
// When an append returns nothing the copying stops there, and the contour keeps what was added so
// far.
void apply_contour(const setup_image &img) {
    if (img.pieces.empty()) return;  // the contour shown stays
    clear_contour();
    for (const piece_image &pi : img.pieces) {
        contour_piece *p = append_contour_piece();
        if (!p) break;
        for (const contour_fragment &src : pi.fragments) {
            contour_fragment *f = append_contour_fragment();
            if (!f) break;
            // The append has already linked f into its list. The plain copy overwrites both links
            // with the parsed fragment's null ones, so the backward link is kept aside and put
            // back.
            contour_fragment *prev = f->previous;
            *f = src;
            f->previous = prev;
            f->next = nullptr;
        }
        finish_contour_piece(p);
    }
    // Marks, totals and region are derived from the finished pieces, so they come after the loop.
    // The undo state goes because it belongs to the contour just replaced.
    mark_contour_edges();
    update_contour_totals();
    mark_contour_region();
    contour.undo_kind = UNDO_NONE;
}

bool read_whole(const std::string &path, std::vector<uint8_t> &bytes) {
    xfile f = xftry_open(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.fp)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Bounds the memory a huge file can take; as the test follows the insertion, up to one
        // buffer more than the limit is held. This is not reported as an error: the result tells
        // only of opening and reading, and the content is left to parse_setup.
        if (bytes.size() > SETUP_MAX_BYTES) break;
    }
    bool ok = !std::ferror(f.fp);
    std::fclose(f.fp);
    f.fp = nullptr;
    return ok;
}

void default_setup_path() {
    // Derives a name from the problem's descriptor path only while none is set, so a name chosen
    // in a dialog stays for the next save or load.
    if (setup_path.empty()) setup_path = merge_path(".sst", show_state.descriptor_path, "pn");
}

}  // namespace

const setup_tail_hooks *setup_tail = nullptr;

bool setup_scale_from_bytes(const uint8_t *p, scale_slot &out) {
    if (!p) return false;
    scale_slot s{};
    if (!double_within(p, SETUP_VALUE_BOUND, &s.minimum) ||
        !double_within(p + 8, SETUP_VALUE_BOUND, &s.maximum) ||
        !double_within(p + 16, SETUP_VALUE_BOUND, &s.step))
        return false;
    if (!(s.maximum >= s.minimum) || !(s.step >= 0)) return false;
    // A value inside the range falls into band (value - minimum) / step, and
    // the band limits minimum + k step cut a triangle's values: at least one
    // band and not too many keep both in range.
    const double range = s.maximum - s.minimum;
    // For 0 to 100 a step of 10 gives 10 bands and passes. A step of 200 is larger than the range,
    // a step of 0 fails the second comparison and 0.00001 would make ten million bands, so all
    // three are refused.
    if (range > 0 && !(s.step <= range && range <= s.step * SETUP_BANDS_BOUND)) return false;
    out = s;
    return true;
}

bool setup_grid_from_bytes(const uint8_t *p, double factor, grid_slot &out) {
    if (!p) return false;
    double v[5];
    for (int k = 0; k < 5; k++) {
        double bound = k < 4 ? SETUP_LENGTH_BOUND : SETUP_SCALE_BOUND;
        if (!double_within(p + 8 * k, bound, &v[k])) return false;
    }
    // The cells are tested in metres, before the factor. The output is written only after every
    // test, so a refused slot leaves the caller's untouched.
    if (!grid_cell_ok(v[2]) || !grid_cell_ok(v[3]) || !(v[4] >= 0)) return false;
    out = grid_slot{v[0] * factor, v[1] * factor, v[2] * factor, v[3] * factor, v[4] * factor};
    return true;
}

std::vector<uint8_t> setup_bytes() {
    show_record &s = show_state;
    const double f = s.length_factor;
    byte_writer w;
    for (char c : std::string("KU 290")) w.b.push_back(static_cast<uint8_t>(c));
    const char *scheme = current_color_scheme();
    w.b.push_back(static_cast<uint8_t>(scheme && scheme[0] ? scheme[0] : 0));
    float drawing[4], side[4];
    get_view_rects(drawing, side);
    for (float v : drawing) w.f32(v / f);
    for (float v : side) w.f32(v / f);
    w.i16(s.layers);
    w.i16(s.display_type);
    select_scale_slot(s.display_type);
    w.u16(contour.flags & 3);
    w.u16(contour.count);
    w.f64(contour.length / f);
    // An area takes the factor twice: at 1000 units to the metre, 5,000,000 square units are
    // stored as 5.
    w.f64(contour.area / (f * f));
    for (contour_piece *p = contour.first; p; p = p->next) {
        // The count stands before the fragments in the file, so the list is walked once to count
        // and again to write.
        uint16_t n = 0;
        for (contour_fragment *fr = p->first; fr; fr = fr->next) n++;
        w.u16(p->flags & 3);
        w.f64(p->length / f);
        w.f64(p->area / (f * f));
        w.u16(n);
        for (contour_fragment *fr = p->first; fr; fr = fr->next) {
            w.u16(fr->flags & 0x1F);
            w.i16((fr->flags & FRAG_FREE) ? 0 : fr->edge_use);
            w.f32(fr->sx / f);
            w.f32(fr->sy / f);
            w.f32(fr->ex / f);
            w.f32(fr->ey / f);
            for (const contour_reference &ref : {fr->start_ref, fr->end_ref}) {
                // A reference of another kind keeps its kind but gets index -1, the one index
                // valid_reference accepts with every kind. With its own index the saved file would
                // be refused on loading.
                bool object =
                    ref.kind == REF_EDGE || ref.kind == REF_VERTEX || ref.kind == REF_BLOCK;
                w.i16(ref.kind);
                w.i16(object ? ref.index : -1);
            }
            w.f32(fr->cx / f);
            w.f32(fr->cy / f);
            w.f32(fr->radius / f);
        }
    }
    if (setup_tail) {
        setup_tail->write(w.b);
        return w.b;
    }
    // SHOW's files hold its own eight display types' scales.
    for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
        const scale_slot &sc = s.scales[t];
        w.f64(sc.minimum);
        w.f64(sc.maximum);
        w.f64(sc.step);
    }
    for (const equiline_slot &e : s.equilines) {
        w.f64(e.base);
        w.f64(e.step);
        w.f64(e.user_step);
    }
    for (const grid_slot &g : s.grids) {
        w.f64(g.origin_x / f);
        w.f64(g.origin_y / f);
        w.f64(g.cell / f);
        w.f64(g.user_cell / f);
        w.f64(g.scale / f);
    }
    return w.b;
}

bool apply_setup_bytes(const std::vector<uint8_t> &bytes) {
    return apply_setup_verdict(bytes) == SETUP_APPLIED;
}

setup_verdict apply_setup_verdict(const std::vector<uint8_t> &bytes) {
    show_record &s = show_state;
    setup_image img{};
    setup_verdict verdict = parse_setup(bytes, img);
    if (verdict != SETUP_APPLIED) return verdict;
    const char *scheme = current_color_scheme();
    // The scheme is loaded only when it differs from the current one. A failure is reported but
    // does not stop the rest, and the verdict is still SETUP_APPLIED.
    if (std::strcmp(scheme ? scheme : "", img.scheme) != 0 && load_screen_config(img.scheme) != 0)
        status_printf("!Unable to load the color scheme");
    set_view_rects(img.drawing, img.side);
    s.layers = img.layers;
    s.display_type = img.display_type;
    apply_contour(img);
    if (setup_tail) {
        setup_tail->apply();
    } else {
        std::memcpy(s.scales, img.scales, sizeof img.scales);
        std::memcpy(s.equilines, img.equilines, sizeof s.equilines);
        std::memcpy(s.grids, img.grids, sizeof s.grids);
    }
    // Comes last, when both the new display type and its scales are in place.
    select_scale_slot(s.display_type);
    return SETUP_APPLIED;
}

const std::string &setup_file_name() {
    return setup_path;
}

void save_setup() {
    default_setup_path();
    status_printf("Enter setup file name");
    std::string name = setup_path;
    if (!file_dialog(name, "*.sst", "Save Setup As...", "Save")) {
        status_printf("$Setup is not saved");
        return;
    }
    // Remembered before the write is tried, so after a failure the next dialog offers the same
    // name.
    setup_path = name;
    std::vector<uint8_t> bytes = setup_bytes();
    // The old file stays whole on any failure; the message tells whether the
    // file could not be opened (a folder not writable, a refused link) or not
    // be written (the disk full), and why.
    bool opened = false;
    // Drops the text of any earlier failure, so that what is fetched below belongs to this save.
    stream_clear_failure();
    int code = catch_error_code([&] {
        stream_replacement r = stream_replace_begin(name.c_str());
        opened = true;
        xfwrite(bytes.data(), 1, bytes.size(), r.file);
        stream_replace_commit(r);
    });
    if (code != NO_ERROR_RAISED) {
        std::string message =
            (opened ? "!Cannot write file " : "!Cannot open file ") + name_shown(name);
        std::string why = code == ERR_IO ? name_shown(stream_failure_text()) : std::string();
        const std::string named = name_shown(name) + ": ";
        // The failure text may begin with the file's name, which the message already shows: for
        // A.SST, "A.SST: disk full" is cut to "disk full".
        if (why.compare(0, named.size(), named) == 0) why.erase(0, named.size());
        if (!why.empty()) message += ": " + why;
        // The text goes through "%s" because a file name may contain a percent sign.
        status_printf("%s", message.c_str());
        return;
    }
    status_printf("$Setup saved to %s", name_shown(name).c_str());
}

void load_setup() {
    default_setup_path();
    // A file that was read but refused brings the dialog back with its name filled in. Cancelling,
    // or a file that cannot be read, ends the command without redrawing.
    for (;;) {
        status_printf("Enter setup file name");
        std::string name = setup_path;
        if (!file_dialog(name, "*.sst", "Load Setup From...", "Load")) return;
        setup_path = name;
        std::vector<uint8_t> bytes;
        if (!read_whole(name, bytes)) {
            status_printf("!Cannot open file %s", name_shown(name).c_str());
            return;
        }
        setup_verdict verdict = apply_setup_verdict(bytes);
        if (verdict == SETUP_FOREIGN) {
            status_printf("!Setup file %s belongs to another program", name_shown(name).c_str());
            continue;
        }
        if (verdict != SETUP_APPLIED) {
            status_printf("!Invalid setup file %s", name_shown(name).c_str());
            continue;
        }
        break;
    }
    // A setup can change the colours as well as the view, so everything is drawn again, from the
    // root window up to the picture.
    select_window(&root_window);
    clear_current_window();
    recolour_main_windows();
    draw_side_window();
    select_window(&drawing_window);
    draw_picture();
}
