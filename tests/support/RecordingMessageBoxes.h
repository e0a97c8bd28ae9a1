#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "widgets/MessageBoxes.h"

// Takes the place of the real message boxes for the life of the object and records what
// would have been shown, so that no test waits on a modal box.
class RecordingMessageBoxes final : public kelmo::MessageBoxes {
public:
    struct Shown {
        kelmo::MessageKind kind;
        QString caption;
        QString text;
        QString detail;
    };

    RecordingMessageBoxes() : previous_(kelmo::setMessageBoxes(this)) {}
    ~RecordingMessageBoxes() override { kelmo::setMessageBoxes(previous_); }
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    void show(kelmo::MessageKind kind, const QString& caption, const QString& text,
              const QString& detail) override {
        shown.push_back({kind, caption, text, detail});
    }

    QStringList texts() const {
        QStringList result;
        for (const Shown& s : shown) {
            result << s.text;
        }
        return result;
    }

    std::vector<Shown> shown;

private:
    kelmo::MessageBoxes* previous_;
};
