// Choice and check of the install and workspace folders, and the small folder services that the
// install run and the workspace default use (write probe, free space, drives, temporary folder).
#include "window/mainwindow.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

#include <glog/logging.h>

#include "platform/platform.h"
#include "ui_mainwindow.h"
#include "window/foldertext.h"
#include "window/windowstyles.h"

namespace {

constexpr qint64 kInstallMinFree = 1073741824;  // 1 GiB
constexpr qint64 kWorkspaceMinFree = 5242880;   // 5 MiB
constexpr int kMaxPathLength = 255;
const QLatin1String kLauncherName("/mirova_launcher.exe");
const QLatin1String kWorkspaceName("/Mirova WorkSpace");

QString shown(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QStringList driveRoots()
{
    QStringList roots;
    for (const std::string &root : platform::instance().driveRoots())
        roots.append(QString::fromStdString(root));
    return roots;
}

// The drive root that holds a folder, or an empty text when it lies on no present drive.
QString driveOf(const QString &path)
{
    return foldertext::driveRootOf(path, driveRoots());
}

// Free bytes of a drive root; a failed query counts as a full disk.
qint64 freeBytesOfRoot(const QString &root)
{
    const std::int64_t free = platform::instance().freeBytes(root.toStdString());
    return free < 0 ? 0 : free;
}

}  // namespace

void MainWindow::checkPath(QString &path, bool isInstall)
{
    path = foldertext::normalised(path);

    // Forbidden characters, in the order they are looked for; a colon only as the drive colon.
    const QChar forbidden = foldertext::forbiddenCharacter(path);
    if (!forbidden.isNull())
        qDebug() << "str: " << forbidden;
    if (foldertext::hasUnsupportedCharacters(path)) {
        showPathError(tr("Unsupported characters."), isInstall);
        placeCustomPanel();  // make room for a workspace message, as every other message does
        return;
    }

    const QString drive = path.left(3);
    LOG(INFO) << "path to confirm : " << path.toStdString() << " path drive: " << drive.toStdString();
    const QString root = driveOf(path);
    if (root.isEmpty()) {
        LOG(INFO) << "disk contain drive : " << (driveRoots().contains(drive, Qt::CaseInsensitive) ? 1 : 0);
        showPathError(tr("The file path does not exist."), isInstall);
        placeCustomPanel();
        return;
    }

    // The folder is created for the test and removed afterwards. This happens only once the
    // characters and the drive are known to be sound, so that a refused text never leaves a
    // folder behind (on Linux such texts would otherwise name real, creatable folders).
    bool created = false;
    if (!QFileInfo::exists(path)) {
        qDebug() << "need mk path";
        QDir().mkpath(path);
        created = true;
    }

    const qint64 free = diskFreeBytes(root);
    if ((isInstall && free < kInstallMinFree) || (!isInstall && free < kWorkspaceMinFree)) {
        showPathError(tr("Not enough space on the disk."), isInstall);
    } else if (!canWrite(path)) {
        if (isInstall) {
            // Not a refusal: the install run will ask for administrator rights.
            ui->label_warnInstall->hide();
            updateEditStyles();
            mNeedElevation = true;
        } else {
            showPathError(tr("Insufficient permissions."), isInstall);
        }
    } else if (path.size() > kMaxPathLength) {
        showPathError(tr("The file path is too long."), isInstall);
    } else {
        (isInstall ? ui->label_warnInstall : ui->label_warnSpace)->hide();
        updateEditStyles();
        mPathError = false;
        mNeedElevation = false;
    }

    placeCustomPanel();
    if (created)
        QDir().rmdir(path);  // only the last folder, only when empty; new parents stay
    updateShieldIcon();
}

void MainWindow::showPathError(const QString &message, bool isInstall)
{
    if (isInstall) {
        ui->label_warnInstall->show();
        ui->label_warnInstall->setText(message);
        qDebug() << "err style";
        ui->edit_pathInst->setStyleSheet(windowstyles::errorFieldFromCheck());
    } else {
        ui->label_warnSpace->show();
        ui->label_warnSpace->setText(message);
        ui->edit_pathSpace->setStyleSheet(windowstyles::errorFieldFromCheck());
    }
    mPathError = true;
}

bool MainWindow::canWrite(const QString &folder)
{
    QString probeFolder = folder;
    while (!QFileInfo::exists(probeFolder) && probeFolder.contains(QLatin1Char('/')))
        probeFolder = probeFolder.left(probeFolder.lastIndexOf(QLatin1Char('/')));
    if (probeFolder.isEmpty() && folder.startsWith(QLatin1Char('/')))
        probeFolder = QStringLiteral("/");
    if (!QFileInfo::exists(probeFolder))
        return false;

    // The probe is created new-only, so a file that already carries the probe's name is never
    // truncated or removed; another free name is tried instead.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = attempt == 0 ? QStringLiteral("/happytreefriends.txt")
                                          : QStringLiteral("/happytreefriends_%1.txt").arg(attempt);
        QFile probe(probeFolder + name);
        if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            {
                QTextStream out(&probe);
                out << "test permi" << "\n";
            }
            probe.close();
            probe.remove();
            return true;
        }
        if (!probe.exists())
            return false;  // the name was free, so the folder refused the file
    }
    return false;
}

qint64 MainWindow::diskFreeBytes(const QString &path)
{
    QString root = driveOf(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (root.isEmpty())
        root = path;
    return freeBytesOfRoot(root);
}

QString MainWindow::maxFreeDrive()
{
    static QString remembered;
    if (!remembered.isEmpty())
        return remembered;

    platform::Platform &system = platform::instance();
    QMap<qint64, QString> drivesByFree;
    qint64 largest = 0;
    for (const QString &root : driveRoots()) {
        // Only fixed drives count: no removable, network or optical drive becomes the default.
        if (root.isEmpty() || system.driveType(root.toStdString()) != platform::DriveType::Fixed)
            continue;
        // The root is its own drive: asked directly, without listing the drives again, so that
        // every root of one volume reports the figure read first during this walk.
        const qint64 free = freeBytesOfRoot(root);
        drivesByFree.insert(free, root);
        if (free > largest)
            largest = free;
    }
    remembered = drivesByFree.value(largest);
    qDebug() << "max disk : " << remembered;
    LOG(INFO) << "max disk : " << remembered.toStdString();
    return remembered;
}

QString MainWindow::tempFolder()
{
    static QString remembered;
    if (remembered.isEmpty()) {
        remembered = QString::fromStdString(platform::instance().tempFolder()).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!remembered.isEmpty() && !remembered.endsWith(QLatin1Char('/')))
            remembered += QLatin1Char('/');
    }
    return remembered;
}

void MainWindow::resolvePickedFolder(QString &path, bool isInstall)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    qDebug() << "path to deal: " << path;
    if (isInstall) {
        mTargetPath = QFileInfo::exists(path + kLauncherName) ? path : path + QLatin1Char('/') + mFolderName;
        qDebug() << "mInstallPath: " << mTargetPath;
        path = mTargetPath;
    } else {
        const bool isWorkspace = path.endsWith(kWorkspaceName, Qt::CaseInsensitive) && QFileInfo::exists(path);
        mWorkSpacePath = isWorkspace ? path : path + kWorkspaceName;
        qDebug() << "mWorkSpacePath: " << mWorkSpacePath;
        path = mWorkSpacePath;
    }
}

void MainWindow::defaultPaths()
{
    platform::Platform &system = platform::instance();
    const QString appData = QString::fromStdString(system.knownFolder(platform::KnownFolder::RoamingAppData));
    qDebug() << "mInstallPath: " << appData << " result: " << (appData.isEmpty() ? "false" : "true");
    mInstallPath = QString(appData).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + mFolderName;

    const QString programFiles = QString::fromStdString(system.knownFolder(platform::KnownFolder::ProgramFiles));
    qDebug() << "mProgramPath: " << programFiles;
    mProgramPath = QString(programFiles).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + mFolderName;

    mTargetPath = mInstallPath;
    ui->edit_pathInst->setText(shown(mTargetPath));
}

void MainWindow::commitTypedFolder(bool isInstall)
{
    if (isInstall) {
        QString text = ui->edit_pathInst->text();
        checkPath(text, true);
        setInstallEnabled(mTermsState == 2 && !mPathError);
        if (!mPathError)
            mTargetPath = text;  // a typed folder is taken as it stands, no edition name added
        initWorkspacePath();
        ui->edit_pathInst->clearFocus();
    } else {
        QString text = ui->edit_pathSpace->text();
        checkPath(text, false);
        setInstallEnabled(mTermsState == 2 && !mPathError);
        if (!mPathError && text != mWorkSpacePath)
            mWorkSpaceChosen = true;
        if (!mPathError)
            mWorkSpacePath = text;
        ui->edit_pathSpace->clearFocus();
    }
}

void MainWindow::on_button_moreInst_clicked()
{
    qDebug() << "last instal path :" << mTargetParent;
    QString answer = QFileDialog::getExistingDirectory(this, QString(), mTargetParent, QFileDialog::ShowDirsOnly);
    if (answer.isEmpty())
        return;
    mTargetParent = answer;
    resolvePickedFolder(answer, true);
    checkPath(answer, true);
    setInstallEnabled(mTermsState == 2 && !mPathError);
    ui->edit_pathInst->setText(shown(mTargetPath));
    initWorkspacePath();
}

void MainWindow::on_button_moreSpace_clicked()
{
    QString answer = QFileDialog::getExistingDirectory(this, QString(), mWorkSpaceParent, QFileDialog::ShowDirsOnly);
    if (answer.isEmpty())
        return;
    mWorkSpaceParent = answer;
    resolvePickedFolder(answer, false);
    checkPath(answer, false);
    setInstallEnabled(mTermsState == 2 && !mPathError);
    if (ui->label_warnSpace->isHidden())
        mWorkSpaceChosen = true;
    ui->edit_pathSpace->setText(shown(mWorkSpacePath));
}

void MainWindow::on_edit_pathInst_editingFinished()
{
    commitTypedFolder(true);
}

void MainWindow::on_edit_pathSpace_editingFinished()
{
    commitTypedFolder(false);
}
