#pragma once

#include <QTemporaryDir>

#include "EnvironmentVariable.h"

// A settings folder and a state folder (the journal's) of the test's own, for the life of the
// object; the user's own are never touched, and the variables are put back afterwards.
class PrivateUserFolders {
public:
    PrivateUserFolders() {
        config_.set(dir_.path().toLocal8Bit().constData());
        state_.set((dir_.path() + "/state").toLocal8Bit().constData());
    }

    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    EnvironmentVariable config_{"XDG_CONFIG_HOME"};
    EnvironmentVariable state_{"XDG_STATE_HOME"};
};
