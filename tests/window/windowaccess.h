#pragma once

// Reach into the window's run state from tests and the screenshot program.

#include <QTimer>

#include "window/mainwindow.h"

class MainWindowTestAccess {
public:
    static int &termsState(MainWindow &w) { return w.mTermsState; }
    static bool &pathError(MainWindow &w) { return w.mPathError; }
    static bool &needElevation(MainWindow &w) { return w.mNeedElevation; }
    static bool &currentUserOnly(MainWindow &w) { return w.mCurrentUserOnly; }
    static bool &workSpaceChosen(MainWindow &w) { return w.mWorkSpaceChosen; }
    static QString &targetPath(MainWindow &w) { return w.mTargetPath; }
    static QString &workSpacePath(MainWindow &w) { return w.mWorkSpacePath; }
    static QString &installPath(MainWindow &w) { return w.mInstallPath; }
    static QString &programPath(MainWindow &w) { return w.mProgramPath; }
    static QString &folderName(MainWindow &w) { return w.mFolderName; }
    static QString &packagePath(MainWindow &w) { return w.mPackagePath; }
    static QString &language(MainWindow &w) { return w.mLanguage; }
    static int &retryCount(MainWindow &w) { return w.mRetryCount; }
    static QTimer *refreshTimer(MainWindow &w) { return w.mRefreshTimer; }

    // The private slots, as the event filter and the form reach them.
    static void customClicked(MainWindow &w) { w.on_button_custom_clicked(); }
    static void curClicked(MainWindow &w) { w.on_button_cur_clicked(); }
    static void allClicked(MainWindow &w) { w.on_button_all_clicked(); }
    static void retryClicked(MainWindow &w) { w.on_button_retry_clicked(); }
    static void termsChanged(MainWindow &w, int state) { w.on_check_term_stateChanged(state); }
};
