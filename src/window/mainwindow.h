#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include "analytics/usagereporter.h"
#include "download/httphelper.h"
#include "install/installrun.h"

class ClickArea;
class FocusMark;
class QLabel;
class QTimer;

namespace Ui {
class MainWindow;
}

// The installer's only window: the view of one installation run. It forwards the user's choices
// (scope, folders, terms, install, retry, launch, close) into the run and shows what the run and
// the coordinator report; the application object that composes them ends the process when the
// window asks for it (endRequested). Its operations are spread over several files by subject: lifecycle and wiring
// (mainwindow.cpp), form set-up and restyling (mainwindow_ui.cpp), controls and messages
// (mainwindow_controls.cpp), folder choice and checks (pathcheck.cpp).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(UsageReporter &reporter, HttpHelper &downloader, InstallRun &run, const QString &language,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // Language-dependent background, layout shift and links.
    void applyLanguageLayout(const QString &language);
    void setTermsText(const QString &language);
    [[nodiscard]] QString helpLinkText() const;

    // The run's first choices as the window shows them: the install folder, then (once the
    // workspace is decided) the version label's query and the folders the pickers start from.
    void showInstallFolder();
    void presentChoices();

    // Release query for the version label.
    void queryLatestVersion();

    // Form set-up and restyling.
    void initUi();
    void updateEditStyles();
    void setInstallEnabled(bool on);
    void setWorkspaceEditable(bool on);
    void updateShieldIcon();
    void placeCustomPanel();

    // The keyboard and assistive technology (mainwindow_access.cpp): names, controls, Tab order,
    // focus mark. `announce` tells assistive technology of a message that has just been shown.
    void initAccessibility();
    void setTermsName(const QString &termsHtml);
    void announce(QLabel *message);
    // Gives `control` the focus when the keyboard is in use (a mouse user's window stays as it is:
    // Qt tints a focused blue button).
    void offerFocus(QWidget *control);

    // Progress and messages.
    void onDownloadProgress(float speed, int percent);
    void showDownloadSpeed();
    void showDownloadFailed(int errorCode);
    void onDownloadTimeout();
    // The fatal message box; once it is dismissed the window asks for the end.
    void showFatalError(const QString &message);
    // A failure the user can mend: the message under the title, and the retry button.
    void showInstallFailed(const QString &message);
    // The system did not start the elevated copy: the reason under the install folder, the choice
    // open again.
    void showElevationRefused(const QString &message);

    // Folder choice and validation.
    void checkPath(QString &path, bool isInstall);
    void showPathError(const QString &message, bool isInstall);
    void resolvePickedFolder(QString &path, bool isInstall);
    void commitTypedFolder(bool isInstall);

    Ui::MainWindow *form() const { return ui; }
    InstallRun &run() { return mRun; }
    UsageReporter &reporter() { return mReporter; }
    HttpHelper &downloader() { return mDownloader; }
    bool pathError() const { return mPathError; }
    QTimer *refreshTimer() const { return mRefreshTimer; }

signals:
    // The process is to end now (the close button, the launch, a fatal message dismissed).
    void endRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A close request of the system (Alt+F4, the taskbar, a log-off) is the close button: ignored
    // while the button is disabled (7-Zip is working), otherwise the same end of the process.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_button_min_clicked();
    void on_button_close_clicked();
    void on_button_install_clicked();
    void on_check_term_stateChanged(int arg1);
    void on_button_moreInst_clicked();
    void on_button_cur_clicked();
    void on_button_all_clicked();
    void on_button_launch_clicked();
    void on_button_custom_clicked();
    void on_button_moreSpace_clicked();
    void on_edit_pathInst_editingFinished();
    void on_edit_pathSpace_editingFinished();
    void on_button_retry_clicked();

private:
    // The run and the coordinator report into the window through these connections.
    void connectRun();
    // The two radio areas: current user only, or all users.
    void chooseScope(bool currentUserOnly);

    Ui::MainWindow *ui = nullptr;
    UsageReporter &mReporter;
    HttpHelper &mDownloader;
    InstallRun &mRun;
    int mTermsState = 0;
    bool mPathError = false;
    bool mDragging = false;
    QPoint mDragOrigin;
    QString mLanguage;
    QTimer *mRefreshTimer = nullptr;
    ClickArea *mInstallArea = nullptr;
    ClickArea *mCustomArea = nullptr;
    ClickArea *mCurrentUserArea = nullptr;
    ClickArea *mAllUsersArea = nullptr;
    FocusMark *mFocusMark = nullptr;
    QString mWorkSpaceParent;
    QString mTargetParent;
    float mLastSpeed = 0;
    int mLastPercent = 0;
};
