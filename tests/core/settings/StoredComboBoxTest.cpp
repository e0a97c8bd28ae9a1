/*
 * Checks how a combo box is turned into stored entries and back: an index, plus a typed text under
 * a second key when no list item is selected. Encoding and decoding are tested apart, and an empty
 * text counts as no text on both sides.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/settings/StoredComboBox.h"

namespace {

namespace combo = kelmo::stored_combo_box;

TEST(StoredComboBox, TypedTextIsKeptOnlyBesideIndexMinusOne) {
    struct Case {
        int index;
        std::string text;
        std::optional<std::string> typedText;
    };
    const Case cases[] = {
        {0, "XVID", std::nullopt},
        {1, "DX50", std::nullopt},
        {-1, "MP4S", "MP4S"},
        {-1, "", std::nullopt},  // an emptied box leaves no typed text behind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const combo::Entries entries = combo::Encode(c.index, c.text);
        EXPECT_EQ(entries.index, c.index);
        EXPECT_EQ(entries.typedText, c.typedText);
    }
    EXPECT_EQ(combo::TypedTextKey("DescCode1"), "DescCode1Text");
}

TEST(StoredComboBox, AnIndexThatNamesNoItemSelectsNone) {
    // An index stands from 0 to itemCount - 1, so with 2 items 1 is kept and 2 becomes -1; an
    // empty list turns even 0 into -1.
    const struct {
        int stored;
        std::size_t itemCount;
        int selected;
    } cases[] = {
        {0, 2, 0}, {1, 2, 1}, {2, 2, -1}, {-1, 2, -1}, {-7, 2, -1}, {0, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(combo::DecodeIndex(c.stored, c.itemCount), c.selected)
            << c.stored << " of " << c.itemCount;
    }
}

TEST(StoredComboBox, AnEmptyTypedTextLeavesTheBoxAlone) {
    EXPECT_EQ(combo::DecodeTypedText(std::nullopt), std::nullopt);
    EXPECT_EQ(combo::DecodeTypedText(std::string()), std::nullopt);
    EXPECT_EQ(combo::DecodeTypedText(std::string("MP4S")), std::string("MP4S"));
}

}  // namespace
