/*
 * Builds the undo item's captions: one overload for a batch that can be undone, one for the reason
 * why none can.
 */
#include "gui/UndoItemText.h"

#include <string>

#include "core/i18n/Translation.h"

namespace kelmo {

QString UndoItemText(const BatchSummary& batch, const QDateTime& now) {
    const QDateTime time = QDateTime::fromSecsSinceEpoch(batch.time).toLocalTime();
    // A batch of another day would pass for today's by its time alone.
    const QString shown = time.date() == now.toLocalTime().date()
                              ? time.toString(QStringLiteral("HH:mm"))
                              : time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const std::string count = std::to_string(batch.fileCount);
    // The numbered places let a translation put the time before the count. One file patched today
    // at 14:05 gives "&Undo: 1 file, 14:05".
    QString text = QString::fromStdString(FormatText(
        batch.fileCount == 1 ? Tr("&Undo: %1$s file, %2$s") : Tr("&Undo: %1$s files, %2$s"),
        {count, shown.toStdString()}));
    // Added after formatting, so the program's name stays out of the translated text.
    if (batch.source == BatchSource::CommandLine) {
        text += QStringLiteral(" (kelmo-cli)");
    }
    return text;
}

QString UndoItemText(UndoUnavailable reason) {
    switch (reason) {
        case UndoUnavailable::BatchRunning:
            return QString::fromUtf8(Tr("&Undo (files are being patched)"));
        case UndoUnavailable::JournalUnreadable:
            return QString::fromUtf8(Tr("&Undo (the journal cannot be read)"));
        // Shares the return after the switch, which gives a caption to a value outside the enum
        // too.
        case UndoUnavailable::NothingToUndo:
            break;
    }
    return QString::fromUtf8(Tr("&Undo (nothing to undo)"));
}

}  // namespace kelmo
