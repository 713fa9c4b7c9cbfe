// What the elevated copy of the installer trusts. It runs with administrator rights, but the
// folders it starts from (Downloads, the user's temporary folder, the folder the installer lies
// in) belong to the user, and any program of the user can change them at any moment. So it
// installs only bytes it has checked itself: each archive is copied into a folder that only the
// elevated account can write, its digest is taken from the copy, and 7-Zip reads only the copy.
#include "install/installrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glog/logging.h>

#include "core/logtext.h"
#include "core/offthread.h"
#include "download/httphelper.h"
#include "install/filecopy.h"
#include "install/sevenzip.h"
#include "platform/privatefolder.h"

bool InstallRun::makePrivateFolder()
{
    if (!mPrivateFolder.isEmpty() && QFileInfo(mPrivateFolder).isDir())
        return true;
    std::string reason;
    mPrivateFolder = QString::fromStdString(platform::createPrivateFolder(&reason));
    if (mPrivateFolder.isEmpty()) {
        LOG(INFO) << "private folder not created: " << reason;
        return false;
    }
    LOG(INFO) << "private folder: " << mPrivateFolder.toStdString();
    return true;
}

QString InstallRun::privateCopyOf(const QString &archive, QString *md5)
{
    if (!makePrivateFolder())
        return {};
    const QString copy = mPrivateFolder + QLatin1Char('/') + QFileInfo(archive).fileName();
    QFile::remove(copy);  // an earlier attempt's copy in our own folder
    // Gigabytes to read, write and hash: off the GUI thread, so the window keeps answering.
    *md5 = waitOffGuiThread([archive, copy] { return filecopy::copyWithMd5(archive, copy); });
    return md5->isEmpty() ? QString() : copy;
}

void InstallRun::checkPackageBesideInstaller()
{
    const QString beside = mPackagePath;
    const releasequery::Answer answer = mDownloader.QueryRelease();
    const QString releaseMd5 = answer.release.md5;  // 32 lower-case hexadecimal digits, or no release
    const bool answered = answer.code == 0 && !answer.release.downloadUrl.isEmpty() && !releaseMd5.isEmpty();

    // Without the release's digest nothing vouches for the package but the folder it lies in: it
    // is taken unverified only where no account but the administrators could have put it or can
    // change it (an installation medium, a folder the administrators keep). In the user's own
    // folders (Downloads) any program of the user could have planted it, and its provider would be
    // registered as administrator.
    std::string unsafe;
    if (!answered && !platform::onlyAdministratorsCanChange(beside.toStdString(), &unsafe)) {
        LOG(INFO) << "package beside the installer refused (no answer from the release service, and "
                  << logtext::outside(QString::fromStdString(unsafe))
                  << "), downloading instead: " << logtext::outside(beside);
        mPackagePath.clear();
        return;
    }

    QString md5;
    const QString copy = privateCopyOf(beside, &md5);
    if (copy.isEmpty()) {
        LOG(INFO) << "package beside the installer not copied, downloading instead: " << logtext::outside(beside);
        mPackagePath.clear();
        return;
    }
    if (!answered) {
        // Offline installation is what a package beside the installer is for.
        LOG(INFO) << "package beside the installer not verified (no answer from the release service; only "
                     "administrators can change it): "
                  << logtext::outside(beside) << " md5 " << md5.toStdString();
        mPackagePath = copy;
        return;
    }
    if (md5 == releaseMd5) {
        LOG(INFO) << "package beside the installer is the release's download archive: " << logtext::outside(beside);
        mPrivateArchive = copy;
        unpackDownloadArchive(copy, copy + QStringLiteral("_unpacked"));
        return;
    }
    LOG(INFO) << "package beside the installer does not match the release (md5 " << md5.toStdString()
              << ", release " << releaseMd5.toStdString() << "): refused, downloading instead: "
              << logtext::outside(beside);
    QFile::remove(copy);
    mPackagePath.clear();
}

void InstallRun::removePrivateFiles()
{
    // A 7-Zip still at work (the process ends during the unpack of the download) goes first: its
    // program and its output live in the folders removed here. So does a clean-up under way.
    stopChildProcesses();
    discardEarlyUnpack();  // an unpack of a download that was never taken
    if (mCleanup)
        mCleanup->wait();
    discardUnpackFolder();  // a download unpacked for an installation that did not complete
    sevenzip::removeTool();
    if (mPrivateFolder.isEmpty())
        return;
    QDir(mPrivateFolder).removeRecursively();
    mPrivateFolder.clear();
}
