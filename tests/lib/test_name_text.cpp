// File names between the system's bytes and the package's characters.
#include <gtest/gtest.h>

#include "lib/name_text.h"

TEST(name_text, names_are_shown_in_the_package_characters_with_a_placeholder) {
    struct {
        const char *system, *shown;
    } cases[] = {
        {"coax.pbm", "coax.pbm"},
        // Cyrillic: code page 866; Greek small letters at B0h and up.
        {"\u0417\u0430\u0434\u0430\u0447\u0430.pbm", "\x87\xA0\xA4\xA0\xE7\xA0.pbm"},
        {"\u03B1\u03B2.res", "\xB0\xB1.res"},
        // What the fonts lack, one placeholder a character: o umlaut, sharp s, euro.
        {"Gr\u00F6\u00DFe.pbm",
         "Gr\xFE\xFE"
         "e.pbm"},
        {"\u20AC.pbm", "\xFE.pbm"},
        // Bytes that are no UTF-8, a sequence cut short, a control character.
        {"bad\xFF.mod", "bad\xFE.mod"},
        {"x\xD0", "x\xFE"},
        {"a\tb",
         "a\xFE"
         "b"},
    };
    for (const auto &c : cases) EXPECT_EQ(name_shown(c.system), c.shown) << c.system;
}

TEST(name_text, a_field_stands_for_the_name_it_shows_or_for_what_was_typed) {
    // Typed Cyrillic becomes UTF-8.
    EXPECT_EQ(name_from_typed("\x8D\xAE\xA2\xA0\xEF.pbm"), "\u041D\u043E\u0432\u0430\u044F.pbm");
    // The field unchanged: the name whole, placeholders and all; changed: typed.
    const char *grosse = "/tmp/Gr\u00F6\u00DFe.pbm";
    EXPECT_EQ(name_from_field(name_shown(grosse), grosse), grosse);
    EXPECT_EQ(name_from_field("/tmp/new.pbm", grosse), "/tmp/new.pbm");
    EXPECT_EQ(name_from_field("\x87.pbm", ""), "\u0417.pbm");
}
