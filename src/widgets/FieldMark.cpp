#include "widgets/FieldMark.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kelmo {

void MarkFieldProblem(QWidget& field, const QString& problem, const QString& hint) {
    const bool invalid = !problem.isEmpty();
    field.setProperty("invalid", invalid);
    field.setToolTip(invalid ? problem : hint);
    // Only the base colour is set, so that everything else still follows the style; an
    // empty palette gives the field its parent's back.
    QPalette marked;
    if (invalid) {
        marked.setColor(QPalette::Base, QColor(255, 200, 200));
    }
    field.setPalette(marked);
}

}  // namespace kelmo
