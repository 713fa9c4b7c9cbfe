/*
 * Hands out references to the window's own fields, so assigning through an accessor changes the
 * live window at once, with no setter or signal in between.
 */
#pragma once

// The window's run state as the install, registration and configuration tests read and set it.

#include <QString>
#include <QTimer>

#include "window/mainwindow.h"

class MainWindowTestAccess
{
public:
    explicit MainWindowTestAccess(MainWindow &window) : w(window) {}
    QString &targetPath() { return w.mTargetPath; }
    QString &workSpacePath() { return w.mWorkSpacePath; }
    QString &configPath() { return w.mConfigPath; }
    QString &packagePath() { return w.mPackagePath; }
    QString &unpackPath() { return w.mUnpackPath; }
    QString &folderName() { return w.mFolderName; }
    bool &currentUserOnly() { return w.mCurrentUserOnly; }
    bool &needElevation() { return w.mNeedElevation; }
    bool &freshInstall() { return w.mFreshInstall; }
    bool &workSpaceChosen() { return w.mWorkSpaceChosen; }
    bool &pathError() { return w.mPathError; }
    QTimer *refreshTimer() { return w.mRefreshTimer; }
    // Calls the handler directly, so a hidden or disabled button does not stop it.
    void clickInstall() { w.on_button_install_clicked(); }

private:
    // Not owned: the window must outlive this object and the references taken through it.
    MainWindow &w;
};
