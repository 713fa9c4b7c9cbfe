// The smaller steps after the main extraction: the Python runtime unpacked in place, the shell
// thumbnail provider registered when its version changed, the web extensions moved to the
// per-user configuration folder, and the loose files of a download's unpack folder deleted.
#include "install/installrun.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <glog/logging.h>

#include "core/registry.h"
#include "install/filecopy.h"
#include "install/sevenzip.h"
#include "platform/platform.h"

namespace {

// Per user in both install scopes; its default value is the registered provider's version.
const QString kProviderKey =
    QStringLiteral("\\HKEY_CURRENT_USER\\SOFTWARE\\Classes\\mirovathumbnail\\provider");

// Every file below folder, depth first, each folder's entries by name ignoring letter case, hidden
// entries left out.
void collectFiles(const QString &folder, QStringList &files)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            collectFiles(entry.absoluteFilePath(), files);
        else
            files.append(entry.absoluteFilePath());
    }
}

}  // namespace

int InstallRun::installPython(const QString &installFolder)
{
    const QString dir = installFolder + QStringLiteral("/Engine/Binaries/ThirdParty/");
    const QString zip = dir + QStringLiteral("Python3.zip");
    LOG(INFO) << "install python: " << zip.toStdString();
    if (!QFile::exists(zip)) {
        LOG(INFO) << "install python: not exist";
        return 0;
    }

    QProcess process;
    QEventLoop loop;
    bool over = false;
    int result = sevenzip::kNotStartedCode;
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [this, &process] { onExtractOutput(&process, kPythonBand); });
    connect(
        &process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [&](int exitCode, QProcess::ExitStatus exitStatus) {
            LOG(INFO) << "install python: exit status " << exitStatus << " exit code " << exitCode;
            if (exitStatus == QProcess::CrashExit)
                result = exitCode != 0 ? exitCode : sevenzip::kCrashedCode;
            else
                result = exitCode < sevenzip::kFatalExitCode ? 0 : exitCode;
            emit progressChanged(kPythonBand.base + kPythonBand.span);
            over = true;
            loop.quit();
        },
        Qt::DirectConnection);
    // Without this the wait would never end: a program that cannot start sends no finished signal.
    connect(&process, &QProcess::errorOccurred, this, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        LOG(INFO) << "install python: 7z not started: " << process.errorString().toStdString();
        over = true;
        loop.quit();
    });
    sevenzip::startExtraction(process, zip, dir);
    if (!over)
        loop.exec();
    if (result != 0 && sevenzip::reportsEncryption(sevenzip::errorsOf(process)))
        LOG(INFO) << "install python: the runtime archive is encrypted: refused " << zip.toStdString();
    return result;
}

bool InstallRun::needUpdateThumbnailDll(QString &version)
{
    const QString registered = registry::value(kProviderKey, QStringLiteral(".")).toString();
    const QString local =
        getFileVersion(mTargetPath + QStringLiteral("/framework/mra_thumbnail_provider.dll"));
    version = local;
    LOG(INFO) << "needUpdateThumbnailDll reg: " << registered.toStdString()
              << " local:" << local.toStdString();
    return registered.isEmpty() || registered != local;
}

void InstallRun::updateThumbnailDll(const QString &version)
{
    LOG(INFO) << " dll install version:" << version.toStdString();
#ifdef Q_OS_WIN
    // The install folder text as it is, with the backslash suffix the shell uses.
    const QString library = mTargetPath + QStringLiteral("\\framework\\mra_thumbnail_provider.dll");
#else
    // A backslash is an ordinary file-name character here; the library sits at the same place.
    const QString library = mTargetPath + QStringLiteral("/framework/mra_thumbnail_provider.dll");
#endif
    bool hadExport = false;
    // Loads the library, calls its "DllRegisterServer" when it has one, unloads it.
    if (platform::instance().registerLibrary(library.toStdString(), &hadExport))
        registry::setText(kProviderKey, QStringLiteral("."), version);
    platform::instance().notifyAssociationsChanged(true);
}

bool InstallRun::moveWebExtensions()
{
    // Without a configuration folder the target would be "/extensions" at the root of the drive.
    if (mConfigPath.isEmpty()) {
        LOG(INFO) << "no config path, web extensions stay";
        return true;
    }
    const QString to = mConfigPath + QStringLiteral("/extensions");
    if (QDir(to).exists())
        QDir(to).removeRecursively();

    const QString from = mTargetPath + QStringLiteral("/web/extensions");
    QStringList files;
    collectFiles(from, files);

    const QDir source(from);
    bool allMoved = true;
    for (const QString &file : files) {
        LOG(INFO) << "file to rename: " << file.toStdString();
        // The same place relative to the extensions folder.
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(file);
        LOG(INFO) << "new name : " << target.toStdString();
        QDir().mkpath(QFileInfo(target).path());
        if (!filecopy::moveWhole(file, target))
            allMoved = false;
    }
    // Only when nothing is left behind: a failed move keeps its file where it was.
    if (allMoved && source.exists())
        QDir(from).removeRecursively();
    if (!allMoved)
        LOG(INFO) << "web extensions not all moved";
    return allMoved;
}

void InstallRun::removeUnpackedFiles()
{
    if (mUnpackPath.isEmpty())
        return;
    const QFileInfoList entries = QDir(mUnpackPath).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (!entry.isFile())
            continue;
        LOG(INFO) << "file to remove: " << entry.absoluteFilePath().toStdString();
        QFile::remove(entry.absoluteFilePath());
    }
}
