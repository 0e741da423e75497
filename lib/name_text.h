// File names between the system and the screen.
//
// A file name is the bytes the system gave it (UTF-8 on Debian): on disk, in
// every stored field and in every path the package opens it stays so, whole.
// Only where it is shown is it converted to the package's characters (code
// page 866 with the Greek letters and signs, what the fonts draw); a character
// they lack, and a byte that is not UTF-8, shows as the placeholder. A name
// the user types is in the package's characters and becomes UTF-8 before it
// reaches the disk.
#pragma once

#include <string>
#include <string_view>

// The placeholder: the small square of the package's characters.
constexpr char NAME_PLACEHOLDER = '\xFE';

// The name (or a path, or a text holding one) as it is shown.
std::string name_shown(std::string_view system_name);

// A name typed in the package's characters, as the system names it.
std::string name_from_typed(std::string_view typed);

// The name a field stands for: original when the field still shows it
// unchanged (so that a name with characters the fonts lack stays whole), else
// what was typed, converted.
std::string name_from_field(std::string_view typed, std::string_view original);
