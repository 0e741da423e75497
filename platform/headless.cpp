/*
 * Replays a script of keyboard, mouse, wait and screenshot lines as the program's input, against a
 * virtual clock that moves only when the program polls or waits. The text and the last parsed line
 * are held here, while the position in the script, the part of a line already delivered and the
 * due time are in the machine state. Polling and waiting both fetch the current line, turn wait
 * lines into a due time, deliver an event line and step past it. A script error, or a wait with
 * nothing left to read, ends the process with MACHINE_EXIT_SCRIPT_END.
 */
#include "platform/headless.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/screenshot.h"
#include "platform/trace.h"

// The script of this run, read once per program; its position is the machine's.
static std::string headless_text;
// Separate from the text being empty, because a run without a script also counts as loaded.
static bool headless_loaded = false;

// CMD_NONE has to stay the zero value: the end-of-script line is a value-initialised
// headless_line.
enum headless_command {
    CMD_NONE,
    CMD_KEY,
    CMD_TEXT,
    CMD_MOVE,
    CMD_MOVE_BY,
    CMD_CLICK,
    CMD_WAIT,
    CMD_SHOT,
    CMD_POLL_SHOT  // a shot that a program which only polls takes too
};

// One script line, parsed.
struct headless_line {
    headless_command command;    // CMD_NONE: the script has ended
    std::vector<uint16_t> keys;  // CMD_KEY, CMD_TEXT: the BIOS words, in order
    int32_t x, y;                // CMD_MOVE, CMD_MOVE_BY, CMD_CLICK (has_point)
    bool has_point;
    int button;            // CMD_CLICK
    int64_t ms;            // CMD_WAIT
    std::string name;      // CMD_SHOT, CMD_POLL_SHOT
    uint64_t next_offset;  // where the line after it starts
};

// The line last parsed and the script offset it starts at (none: UINT64_MAX).
static uint64_t headless_parsed_at = UINT64_MAX;
static headless_line headless_parsed;

// The line number is right because script_line goes up for blank and comment lines too, and a line
// is stepped past only after it has succeeded. Callers rely on this not returning and have no
// error path of their own.
[[noreturn]] static void headless_fail(const char *what) {
    machine_state *m = machine();
    std::fprintf(stderr, "karvo: KARVO_EVENTS line %u: %s\n", m->script_line, what);
    trace_printf("exhausted", "script error at line %u: %s", m->script_line, what);
    m->script_exhausted = 1;
    std::exit(MACHINE_EXIT_SCRIPT_END);
}

static void headless_load() {
    if (headless_loaded) return;
    headless_loaded = true;
    const char *path = std::getenv("KARVO_EVENTS");
    if (!path || !*path) return;  // no script: the first wait for input ends the program
    // Binary mode keeps script_offset a plain byte count; the carriage returns this may leave in
    // are skipped as blanks when a line is split.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "karvo: cannot read the event script %s: %s\n", path,
                     std::strerror(errno));
        machine()->script_exhausted = 1;
        std::exit(MACHINE_EXIT_SCRIPT_END);
    }
    std::ostringstream s;
    s << in.rdbuf();
    headless_text = s.str();
}

// The cached offset has to go together with the text, or a new script read at the same offset
// would be answered with the old line. The position in the machine state is not touched.
void headless_forget_script() {
    headless_parsed_at = UINT64_MAX;
    headless_text.clear();
    headless_loaded = false;
}

// Splits a line into words; "..." is one word (with \" and \\ inside).
static bool headless_words(const std::string &line, std::vector<std::string> &words,
                           std::vector<bool> &quoted) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            i++;
            continue;
        }
        std::string w;
        if (line[i] == '"') {
            i++;
            while (i < line.size() && line[i] != '"') {
                // A backslash makes the next character literal, whatever it is, so "a\"b" gives
                // the word a"b.
                if (line[i] == '\\' && i + 1 < line.size()) i++;
                w += line[i++];
            }
            if (i >= line.size()) return false;
            i++;
            words.push_back(w);
            quoted.push_back(true);
        } else {
            // A quote opens a quotation only at the start of a word; inside an unquoted word it is
            // an ordinary character.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                w += line[i++];
            words.push_back(w);
            quoted.push_back(false);
        }
    }
    return true;
}

// Base 0 accepts 0x10 as 16 and reads 010 as 8. Trailing characters (12ms) and values beyond 64
// bits are refused, and v is then left as it was.
static bool headless_number(const std::string &s, int64_t &v) {
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long long x = std::strtoll(s.c_str(), &end, 0);
    if (*end || errno) return false;
    v = x;
    return true;
}

// The two numbers must be the last words of the line, so a third number is an error rather than
// ignored.
static bool headless_point(const std::vector<std::string> &w, size_t at, int32_t &x, int32_t &y) {
    int64_t a, b;
    if (w.size() != at + 2 || !headless_number(w[at], a) || !headless_number(w[at + 1], b))
        return false;
    if (a < INT32_MIN || a > INT32_MAX || b < INT32_MIN || b > INT32_MAX) return false;
    x = static_cast<int32_t>(a);
    y = static_cast<int32_t>(b);
    return true;
}

// The line at the machine's position, skipping blank and comment lines (the
// position moves past them). The line stays valid until the next call.
static const headless_line &headless_next() {
    static const headless_line none{};
    machine_state *m = machine();
    headless_load();
    headless_line l{};
    for (;;) {
        uint64_t at = m->script_offset;
        // A program that polls the keyboard asks for the same line many
        // times: it is parsed once.
        if (at == headless_parsed_at) return headless_parsed;
        // The offset can be one past the size: a last line without a newline still sets
        // next_offset to end + 1.
        if (at >= headless_text.size()) return none;
        size_t end = headless_text.find('\n', at);
        if (end == std::string::npos) end = headless_text.size();
        std::string line = headless_text.substr(at, end - at);
        l.next_offset = end + 1;
        std::vector<std::string> w;
        std::vector<bool> quoted;
        if (!headless_words(line, w, quoted)) headless_fail("unterminated quotation");
        // Only a # that begins the first word makes a comment; later in a line it is part of a
        // word.
        if (w.empty() || w[0][0] == '#') {
            m->script_offset = l.next_offset;
            m->script_line++;
            continue;
        }
        const std::string &c = w[0];
        if (c == "key") {
            l.command = CMD_KEY;
            for (size_t i = 1; i < w.size(); i++) {
                uint16_t k = keymap_named_key(w[i]);
                if (!k) headless_fail(("unknown key " + w[i]).c_str());
                l.keys.push_back(k);
            }
            if (l.keys.empty()) headless_fail("key without a key");
        } else if (c == "text") {
            l.command = CMD_TEXT;
            if (w.size() != 2 || !quoted[1]) headless_fail("text wants one quoted string");
            // The cast keeps bytes above 127 from turning negative where char is signed.
            for (char ch : keymap_utf8_to_package(w[1]))
                l.keys.push_back(keymap_text_key(static_cast<uint8_t>(ch), 0));
        } else if (c == "move" || c == "move-by") {
            l.command = c == "move" ? CMD_MOVE : CMD_MOVE_BY;
            if (!headless_point(w, 1, l.x, l.y)) headless_fail("move wants two numbers");
        } else if (c == "click") {
            l.command = CMD_CLICK;
            if (w.size() < 2) headless_fail("click wants a button");
            if (w[1] == "left")
                l.button = MOUSE_LEFT;
            else if (w[1] == "right")
                l.button = MOUSE_RIGHT;
            else if (w[1] == "middle")
                l.button = MOUSE_MIDDLE;
            else
                headless_fail("click wants left, right or middle");
            l.has_point = w.size() > 2;
            if (l.has_point && !headless_point(w, 2, l.x, l.y))
                headless_fail("click wants a button and two numbers");
        } else if (c == "wait") {
            l.command = CMD_WAIT;
            // A negative wait could move the due time below zero, which means that no wait is
            // pending.
            if (w.size() != 2 || !headless_number(w[1], l.ms) || l.ms < 0)
                headless_fail("wait wants milliseconds");
        } else if (c == "shot" || c == "poll-shot") {
            l.command = c == "shot" ? CMD_SHOT : CMD_POLL_SHOT;
            if (w.size() != 2) headless_fail("shot wants one name");
            l.name = w[1];
        } else {
            headless_fail(("unknown command " + c).c_str());
        }
        headless_parsed_at = at;
        // Moving the script offset is enough to retire this copy. Stepping past a line leaves its
        // contents intact, so callers may still use their reference afterwards.
        headless_parsed = std::move(l);
        return headless_parsed;
    }
}

// The due time is left alone on purpose: after a wait line it must carry over to the next event.
// Callers that have used it up clear it themselves.
static void headless_step_past(const headless_line &l) {
    machine_state *m = machine();
    m->script_offset = l.next_offset;
    m->script_line++;
    m->script_item = 0;
}

uint64_t headless_now_us() {
    return machine()->virtual_us;
}

// Nothing else here moves the clock, and no host time is read, so timing depends only on the
// script and the program's calls.
void headless_advance_us(uint64_t us) {
    machine_state *m = machine();
    machine_guard g;
    m->virtual_us += us;
}

// The length test comes first because size() - 4 would wrap round for a shorter name. The suffix
// is case-sensitive: menu becomes menu.png and a.PNG becomes a.PNG.png.
static void headless_shot(const std::string &name) {
    std::string path = name;
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0) path += ".png";
    std::string why;
    if (!screenshot_write_png(path, &why)) {
        std::string what = "cannot write " + path + ": " + why;
        headless_fail(what.c_str());
    }
    machine()->shot_count++;
    trace_printf("shot", "%s", path.c_str());
}

[[noreturn]] static void headless_exhausted() {
    machine_state *m = machine();
    m->script_exhausted = 1;
    std::string why;
    if (!screenshot_write_png("exhausted.png", &why))
        std::fprintf(stderr, "karvo: cannot write exhausted.png: %s\n", why.c_str());
    trace_printf("exhausted", "exhausted.png");
    std::fprintf(stderr, "karvo: the event script has run out while the program waits for input\n");
    std::exit(MACHINE_EXIT_SCRIPT_END);
}

// Delivers what is left of an event line; true when something was delivered.
// The line is stepped past once all of it is in.
static bool headless_deliver(const headless_line &l) {
    machine_state *m = machine();
    bool any = false;
    switch (l.command) {
        case CMD_KEY:
        case CMD_TEXT:
            while (m->script_item < l.keys.size()) {
                // This break leaves the while loop, not the switch. With five keys and room for
                // three, script_item stops at 3, the call returns true and the next delivery
                // starts at the fourth key.
                if (!kbd_store(l.keys[m->script_item])) break;  // queue full: the rest later
                m->script_item++;
                any = true;
            }
            if (m->script_item < l.keys.size()) return any;
            // An empty text line stores nothing but still counts as delivered, so a wait returns
            // on it.
            if (l.keys.empty()) any = true;
            break;
        case CMD_MOVE:
            mouse_host_move_to(l.x, l.y), any = true;
            break;
        case CMD_MOVE_BY:
            mouse_host_move_by(l.x, l.y), any = true;
            break;
        case CMD_CLICK:
            // The move comes first so that the press and release happen at the given point;
            // without a point the pointer stays where it is.
            if (l.has_point) mouse_host_move_to(l.x, l.y);
            mouse_host_button(l.button, true);
            mouse_host_button(l.button, false);
            any = true;
            break;
        default:
            break;
    }
    headless_step_past(l);
    // The wait is used up. When polling, the next event line now needs a wait of its own; when
    // waiting, it is delivered at once.
    m->script_due_us = -1;
    return any;
}

// A wait line: the next line is due ms after the last due time, or after now.
static void headless_take_wait(const headless_line &l) {
    machine_state *m = machine();
    // Consecutive waits add up: at 5000 us, wait 10 then wait 20 gives a due time of 15000, then
    // 35000.
    int64_t base = m->script_due_us >= 0 ? m->script_due_us : static_cast<int64_t>(m->virtual_us);
    m->script_due_us = base + l.ms * 1000;
    headless_step_past(l);
}

void headless_poll() {
    machine_state *m = machine();
    // Each poll costs 1 ms, so a loop that only polls still reaches the due time. From clock 0
    // with wait 3 before a key, the first poll sets the due time to 4000 and the fourth delivers
    // the key.
    headless_advance_us(1000);
    if (m->script_exhausted) return;
    for (;;) {
        const headless_line &l = headless_next();
        // Polling never ends the program when the script runs out, and it leaves a plain shot for
        // headless_wait.
        if (l.command == CMD_NONE || l.command == CMD_SHOT) return;
        if (l.command == CMD_WAIT) {
            headless_take_wait(l);
            continue;
        }
        // A partly delivered line goes on regardless of time. An event line with no wait before it
        // is not due here, unlike in headless_wait.
        bool due = m->script_item > 0 || (m->script_due_us >= 0 &&
                                          static_cast<int64_t>(m->virtual_us) >= m->script_due_us);
        if (l.command == CMD_POLL_SHOT) {
            // The screen of a computation as it runs (a progress window): due
            // after the wait before it, at once without one. The lines after
            // it wait for a real wait again, as after a delivered line.
            if (!due && m->script_due_us >= 0) return;
            headless_shot(l.name);
            headless_step_past(l);
            m->script_due_us = -1;
            return;
        }
        if (due) headless_deliver(l);
        return;
    }
}

// Returns true once an event is delivered and false on a timeout; a negative timeout means no
// limit.
bool headless_wait(int timeout_ms) {
    machine_state *m = machine();
    if (m->script_exhausted) headless_exhausted();
    for (;;) {
        const headless_line &l = headless_next();
        switch (l.command) {
            case CMD_NONE:
                headless_exhausted();
            case CMD_WAIT:
                headless_take_wait(l);
                continue;
            case CMD_SHOT:
            case CMD_POLL_SHOT:
                // The shot is taken without moving the clock to a pending due time, which stays in
                // force for the event after it.
                headless_shot(l.name);
                headless_step_past(l);
                continue;
            default:
                break;
        }
        int64_t now = static_cast<int64_t>(m->virtual_us);
        if (m->script_item == 0 && m->script_due_us > now) {
            // At 5000 us with an event due at 20000, a timeout of 10 ms moves the clock to 15000
            // and returns false, leaving the line and its due time for a later call. A timeout of
            // 15 ms reaches the due time exactly, and the event is delivered.
            if (timeout_ms >= 0 &&
                now + static_cast<int64_t>(timeout_ms) * 1000 < m->script_due_us) {
                headless_advance_us(static_cast<uint64_t>(timeout_ms) * 1000);
                return false;
            }
            headless_advance_us(static_cast<uint64_t>(m->script_due_us - now));
        }
        if (headless_deliver(l)) return true;
    }
}
