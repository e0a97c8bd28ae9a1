/*
 * Turns a combo box's state into its two settings entries and back, with -1 standing for no item
 * in both directions.
 */
#include "core/settings/StoredComboBox.h"

namespace kelmo::stored_combo_box {

std::string TypedTextKey(std::string_view comboKey) {
    return std::string(comboKey) + "Text";
}

Entries Encode(int index, const std::string& text) {
    if (index == -1 && !text.empty()) {
        return {index, text};
    }
    return {index, std::nullopt};
}

int DecodeIndex(int stored, std::size_t itemCount) {
    // The sign is tested before the cast, which would turn -1 into a huge number.
    return stored >= 0 && static_cast<std::size_t>(stored) < itemCount ? stored : -1;
}

std::optional<std::string> DecodeTypedText(const std::optional<std::string>& stored) {
    if (!stored || stored->empty()) {
        return std::nullopt;
    }
    return stored;
}

}  // namespace kelmo::stored_combo_box
