/*
 * Hands each message or question to the caller's hook when both the record and that hook are set,
 * and otherwise gives a fixed answer: standard error for a message, -1 for a question.
 */
#include "problem/problem_hooks.h"

#include <cstdarg>
#include <cstdio>

void problem_status(const problem_hooks *h, const char *format, ...) {
    va_list args, again;
    va_start(args, format);
    // Measuring the length uses up args, so the second vsnprintf, which writes the text, needs a
    // copy of its own.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    if (h && h->status) {
        h->status(h->ctx, text.c_str());
        return;
    }
    const char *shown = text.c_str();
    // At most one kind character is dropped, so "!!x" is printed as "!x".
    if (*shown == '!' || *shown == '$' || *shown == '+' || *shown == '\t') shown++;
    std::fprintf(stderr, "%s\n", shown);
}

int problem_message_box(const problem_hooks *h, const char *text, const problem_button *buttons,
                        int count, int default_code) {
    if (h && h->message_box) return h->message_box(h->ctx, text, buttons, count, default_code);
    return -1;
}

int problem_ask_file_name(const problem_hooks *h, std::string *name, const char *pattern,
                          const char *title, const char *prompt, const char *cancel_help) {
    if (h && h->ask_file_name) return h->ask_file_name(h->ctx, name, pattern, title, prompt, cancel_help);
    return -1;
}

int problem_ask_save_changes(const problem_hooks *h, const char *path, const char *cancel_help) {
    if (h && h->ask_save_changes) return h->ask_save_changes(h->ctx, path, cancel_help);
    return -1;
}
