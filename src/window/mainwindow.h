#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QVector>

#include "download/httphelper.h"

class QTimer;

namespace Ui {
class MainWindow;
}

// The installer's only window and, at the same time, the state of one installation run.
// Its operations are spread over several source files by subject: lifecycle (mainwindow.cpp),
// form set-up and restyling (window/), controls and messages (window/), folder checks (window/),
// the install pipeline, registration and configuration (install/), analytics glue (analytics/).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(int argumentCount, const QString &language, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Elevated continuation: store the four handed-over values and start the run at once.
    void applyCommandLine(const QString &installFolder, const QString &workspaceFolder,
                          bool freshInstall, bool currentUserOnly);

    // Language-dependent background, layout shift and links.
    void applyLanguageLayout(const QString &language);
    void setTermsText(const QString &language);
    QString helpLinkText() const;

    // Ids of the running processes whose executable file name is exactly `name`.
    static QVector<quint32> processIdsByName(const QString &name);

    // Release query for the version label.
    void queryLatestVersion();

    // Install run and package extraction.
    void startInstall();
    void onPackageDownloaded(int consumeTimes);
    void onExtractOutput();
    void onExtractFinished(int exitCode, QProcess::ExitStatus exitStatus);

    // Target layout and previous installation.
    void getInstallerPath(const QString &folder);
    void copyDefaultContent();
    static QString getFileVersion(const QString &filePath);

    // System registration.
    void registerInstallation();
    void registerUserProfiles();
    static void setRegistryValue(const QString &keyPath, const QString &valueName,
                                 const QVariant &value, bool write);

    // User configuration and migration.
    void initWorkspacePath();
    void storeConfigPath();
    static QString configFolderName(const QString &path);

    // Auxiliary components.
    void installPython(const QString &installFolder);
    void onPythonOutput();
    bool needUpdateThumbnailDll(QString &version);
    void updateThumbnailDll(const QString &version);
    void moveWebExtensions();
    void removeUnpackedFiles();

    // Form set-up and restyling.
    void initUi();
    void updateEditStyles();
    void setInstallEnabled(bool on);
    void setWorkspaceEditable(bool on);
    void updateShieldIcon();
    void placeCustomPanel();

    // Progress and messages.
    void onDownloadProgress(float speed, int percent);
    void showDownloadSpeed();
    void showDownloadFailed(int errorCode);
    void onDownloadTimeout();
    [[noreturn]] void showFatalError(const QString &message);

    // Folder choice and validation.
    void checkPath(QString &path, bool isInstall);
    void showPathError(const QString &message, bool isInstall);
    static bool canWrite(const QString &folder);
    static qint64 diskFreeBytes(const QString &path);
    static QString maxFreeDrive();
    static QString tempFolder();
    void resolvePickedFolder(QString &path, bool isInstall);
    void defaultPaths();
    void commitTypedFolder(bool isInstall);

    // Analytics.
    void initTracking();
    void reportEvent(const QString &name, const QMap<QString, QString> &strings,
                     const QMap<QString, int> &integers, bool flush);
    void reportDownloadResult(const QString &status, int downloadTime, int errorCode, int retry);
    void reportInstallResult(const QString &status, int installTime, int errorCode);
    void reportInstallStartClick();

    Ui::MainWindow *form() const { return ui; }
    HttpHelper &downloader() { return mDownloader; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    friend class MainWindowTestAccess;  // tests read and set the run state

    Ui::MainWindow *ui = nullptr;
    QString mTargetPath;
    QString mWorkSpacePath;
    int mTermsState = 0;
    QString mProgramPath;
    QString mInstallPath;
    bool mPathError = false;
    bool mCurrentUserOnly = true;
    bool mDragging = false;
    QPoint mDragOrigin;
    QString mPackagePath;
    QString mFolderName;
    bool mNeedElevation = false;
    QString mConfigPath;
    bool mFreshInstall = false;
    QString mLanguage;
    HttpHelper mDownloader;
    QTimer *mRefreshTimer = nullptr;
    QString mUnpackPath;
    QDateTime mInstallStart;
    QString mWorkSpaceParent;
    QString mTargetParent;
    bool mWorkSpaceChosen = false;
    int mRetryCount = 0;
    bool mFirstInstall = false;
    float mLastSpeed = 0;
    int mLastPercent = 0;

    bool mDownloadSignalsConnected = false;  // the run connects the coordinator's signals once
};
