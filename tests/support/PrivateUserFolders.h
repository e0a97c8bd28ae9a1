#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "EnvironmentVariable.h"

// The variables that name the folders under which the program keeps the user's settings and
// its journal (core/system/Environment.h): XDG's on Linux, the profile's on Windows.
#ifdef _WIN32
inline constexpr char kSettingsRootVariable[] = "APPDATA";
inline constexpr char kStateRootVariable[] = "LOCALAPPDATA";
#else
inline constexpr char kSettingsRootVariable[] = "XDG_CONFIG_HOME";
inline constexpr char kStateRootVariable[] = "XDG_STATE_HOME";
#endif

// `path` ("/" between folders, as Qt gives it) as the program writes it: with "\" on Windows.
inline QString systemPath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A settings folder and a state folder (the journal's) of the test's own, for the life of the
// object; the user's own are never touched, and the variables are put back afterwards.
class PrivateUserFolders {
public:
    PrivateUserFolders() {
        config_.set(systemPath(dir_.path()).toLocal8Bit().constData());
        state_.set(systemPath(dir_.path() + "/state").toLocal8Bit().constData());
    }

    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    EnvironmentVariable config_{kSettingsRootVariable};
    EnvironmentVariable state_{kStateRootVariable};
};
