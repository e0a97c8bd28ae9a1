#pragma once

#include <QDialog>
#include <optional>

#include "core/patch/Patcher.h"

class QDialogButtonBox;
class QLineEdit;

namespace kelmo {

// Asks which codes to write into files whatever their codec: the stream handler, the
// compression and the bit count of the first video stream. A field left empty keeps what
// each file holds. Each filled field is checked as it is typed (marked, with the reason in
// its tooltip), and OK is offered only when every filled field is valid and one is filled.
class ChosenCodesDialog final : public QDialog {
    Q_OBJECT

public:
    ChosenCodesDialog(int fileCount, QWidget* parent = nullptr);

    // The codes typed, when they can be written; nothing while a field is not valid or
    // every field is empty.
    std::optional<ChosenCodes> codes() const;

    QLineEdit* handler = nullptr;      // "handler"
    QLineEdit* compression = nullptr;  // "compression"
    QLineEdit* bitCount = nullptr;     // "bitCount"
    QDialogButtonBox* buttons = nullptr;

private:
    void check();
};

}  // namespace kelmo
