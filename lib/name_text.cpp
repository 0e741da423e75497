/*
 * Passes file names through the keymap in both directions; an edited field is recognised by
 * comparing it with the original's displayed form.
 */
#include "lib/name_text.h"

#include "platform/keymap.h"

std::string name_shown(std::string_view system_name) {
    return keymap_utf8_to_package(system_name, NAME_PLACEHOLDER);
}

std::string name_from_typed(std::string_view typed) {
    return keymap_package_to_utf8(typed);
}

std::string name_from_field(std::string_view typed, std::string_view original) {
    if (typed == name_shown(original)) return std::string(original);
    return name_from_typed(typed);
}
