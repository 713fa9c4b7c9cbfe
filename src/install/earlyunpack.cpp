// The unpack of a download while its digest is checked. 7-Zip reads the partial file into the
// folder the download archive is unpacked into anyway, but nothing of it is used before the check
// has passed: a mismatch stops 7-Zip and removes the folder with everything in it. Only a folder
// this run creates new is used (unpackfolder.h), so nothing that was there before is ever written
// or removed; one that a killed run left is recognised by its marker and replaced.
//
// The elevated copy never does this: it installs only bytes from its private folder, and its
// private copy is complete only when the check is.
#include "install/installrun.h"

#include <QEventLoop>

#include <glog/logging.h>

#include "install/sevenzip.h"
#include "install/unpackfolder.h"

void InstallRun::startEarlyUnpack(const QString &partPath)
{
    discardEarlyUnpack();
    if (mElevatedCopy)
        return;
    const QString suffix = QStringLiteral(".part");
    const QString package = partPath.endsWith(suffix) ? partPath.chopped(suffix.size()) : partPath;
    // On the GUI thread: a nested event loop here would let the check's end overtake the start.
    // Only a leftover of a killed run takes a moment to remove, and that is rare.
    QString reason;
    const QString folder = unpackfolder::create(unpackFolderOf(package), &reason);
    if (folder.isEmpty()) {
        LOG(INFO) << "the download is unpacked once checked: " << reason.toStdString();
        return;
    }
    mEarlyUnpackFolder = folder;
    mEarlyUnpack = new QProcess(this);
    LOG(INFO) << "unpacking the download while it is checked: " << folder.toStdString();
    sevenzip::startExtraction(*mEarlyUnpack, partPath, folder);
}

void InstallRun::endEarlyUnpack(bool matched)
{
    if (!mEarlyUnpack)
        return;
    if (!matched) {
        LOG(INFO) << "the download did not pass its check: its unpack is removed";
        discardEarlyUnpack();
        return;
    }
    // The partial file gets the package's name next: 7-Zip lets go of it first (the window keeps
    // answering meanwhile).
    QProcess &unzip = *mEarlyUnpack;
    if (unzip.state() != QProcess::NotRunning) {
        QEventLoop loop;
        connect(&unzip, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
        connect(&unzip, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                loop.quit();
        });
        loop.exec();
    }
    const bool whole = unzip.error() != QProcess::FailedToStart && unzip.exitStatus() == QProcess::NormalExit
                       && unzip.exitCode() < sevenzip::kFatalExitCode;
    if (!whole) {
        // Unpacked again from the checked package, which reports the failure as always.
        LOG(INFO) << "the unpack during the check failed (exit code " << unzip.exitCode() << "), discarded";
        discardEarlyUnpack();
        return;
    }
    if (unzip.exitCode() == 1)
        LOG(INFO) << "unzip package warnings, exit code : 1";
    mEarlyUnpack->deleteLater();
    mEarlyUnpack = nullptr;
    mEarlyUnpacked = true;
}

bool InstallRun::takeEarlyUnpack()
{
    if (!mEarlyUnpacked)
        return false;
    LOG(INFO) << "the download was unpacked while it was checked";
    getInstallerPath(mEarlyUnpackFolder + QStringLiteral("/Mirova Render"));
    mEarlyUnpacked = false;
    mUnpackFolder = mEarlyUnpackFolder;  // from here on the run's unpack folder, removed at its end
    mEarlyUnpackFolder.clear();
    return true;
}

void InstallRun::discardEarlyUnpack()
{
    if (mEarlyUnpack) {
        mEarlyUnpack->disconnect(this);
        if (mEarlyUnpack->state() != QProcess::NotRunning) {
            mEarlyUnpack->kill();
            mEarlyUnpack->waitForFinished(5000);
        }
        mEarlyUnpack->deleteLater();
        mEarlyUnpack = nullptr;
    }
    if (!mEarlyUnpackFolder.isEmpty())
        unpackfolder::remove(mEarlyUnpackFolder);
    mEarlyUnpackFolder.clear();
    mEarlyUnpacked = false;
}
