#pragma once

#include <QString>

class QWidget;

namespace kelmo {

// Marks an input field that holds what cannot be used: its background turns light red and
// its tooltip says why (`problem`); with no problem the mark goes and the tooltip is `hint`.
void MarkFieldProblem(QWidget& field, const QString& problem, const QString& hint);

}  // namespace kelmo
