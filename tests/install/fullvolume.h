#pragma once

// A real, small file system that is nearly full: a tmpfs of 64 KiB mounted on a folder, filled by
// one filler file so that only a given number of pages stay free. Mounting needs root: a test
// skips when mount() fails.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <unistd.h>

class NearlyFullVolume
{
public:
    explicit NearlyFullVolume(const QString &mountPoint) : mMountPoint(mountPoint) {}
    ~NearlyFullVolume()
    {
        if (mMounted)
            QProcess::execute(QStringLiteral("umount"), {mMountPoint});
    }
    NearlyFullVolume(const NearlyFullVolume &) = delete;
    NearlyFullVolume &operator=(const NearlyFullVolume &) = delete;

    static qint64 pageSize() { return ::sysconf(_SC_PAGESIZE); }

    // Mounts the tmpfs; false when this user may not mount (tests skip then).
    bool mount()
    {
        if (::geteuid() != 0 || !QDir().mkpath(mMountPoint))
            return false;
        mMounted = QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mMountPoint})
                   == 0;
        return mMounted;
    }

    // Fills the volume up to its last byte, then gives back `pages` pages: a write of more than
    // that fails with "No space left on device". Call it after everything else is in place.
    bool leaveFree(int pages)
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray page(int(pageSize()), 'f');
        while (filler.write(page) == page.size()) {
        }
        filler.close();
        const qint64 full = QFileInfo(fillerPath()).size();
        return full >= pages * pageSize() && QFile::resize(fillerPath(), full - pages * pageSize());
    }

    QString fillerPath() const { return mMountPoint + QStringLiteral("/.filler"); }

private:
    QString mMountPoint;
    bool mMounted = false;
};
