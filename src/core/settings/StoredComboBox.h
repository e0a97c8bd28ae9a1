#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::stored_combo_box {

// How the settings file holds an editable combo box. Under the box's key: the index of the
// item the box shows, -1 when its text is none of its items (typed by the user, or empty).
// Under "<key>Text": the typed text, present only while the index is -1 and the text is not
// empty, so that a code of the user's own survives; choosing an item removes it again. The
// settings dialog's boxes are stored this way, so this is part of the settings file's format.

// The key beside a combo box's own key that holds the text typed into it.
std::string TypedTextKey(std::string_view comboKey);

// What a combo box leaves in the file.
struct Entries {
    int index;                             // the item shown, -1 for none
    std::optional<std::string> typedText;  // nothing: the typed-text key is removed
};

// The entries of a box that shows item `index` (-1: none of its items) with the text `text`.
Entries Encode(int index, const std::string& text);

// The item a stored index selects in a box of `itemCount` items: the index itself when it
// names an item, else -1 (no item, an empty text), whatever the number.
int DecodeIndex(int stored, std::size_t itemCount);

// The text a box that shows no item takes from its typed-text entry; nothing (the box keeps
// its text) when the entry is missing or empty.
std::optional<std::string> DecodeTypedText(const std::optional<std::string>& stored);

}  // namespace kelmo::stored_combo_box
