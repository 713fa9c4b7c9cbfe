#include "install/filecopy.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#include <glog/logging.h>

#include "core/md5.h"

namespace filecopy {

bool copyWhole(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        LOG(INFO) << "copy: " << target.toStdString() << " exists, not replaced";
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        LOG(INFO) << "copy: cannot read " << source.toStdString() << ": " << in.errorString().toStdString();
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        LOG(INFO) << "copy: cannot create " << target.toStdString() << ": " << out.errorString().toStdString();
        return false;
    }
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 length = in.read(block.data(), block.size());
        if (length < 0) {
            LOG(INFO) << "copy: cannot read " << source.toStdString() << ": " << in.errorString().toStdString();
            out.cancelWriting();
            return false;
        }
        if (length == 0)
            break;
        if (out.write(block.constData(), length) != length) {
            LOG(INFO) << "copy: cannot write " << target.toStdString() << ": " << out.errorString().toStdString();
            out.cancelWriting();
            return false;
        }
        copied += length;
    }
    if (copied != in.size()) {
        LOG(INFO) << "copy: " << source.toStdString() << " changed while it was copied";
        out.cancelWriting();
        return false;
    }
    // QSaveFile::commit() reports success even when the last write, still in Qt's buffer (up to
    // 16 KiB), is refused by a full volume on close: the target would take the name with 0 bytes.
    // So the buffer is written out here, and the bytes on disk are counted, before the commit.
    if (!out.flush() || out.size() != copied) {
        LOG(INFO) << "copy: " << target.toStdString() << " not written whole (" << out.size() << " of " << copied
                  << " bytes): " << out.errorString().toStdString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        LOG(INFO) << "copy: " << target.toStdString() << " not completed: " << out.errorString().toStdString();
        return false;
    }
    return true;
}

bool moveWhole(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        LOG(INFO) << "move: " << target.toStdString() << " exists, not replaced";
        return false;
    }
    // The C library's rename alone: QFile::rename (and QDir::rename, which uses it) falls back to
    // a copy of its own across volumes that reports success for a cut file. Where the rename is
    // refused for any reason (another volume; on Windows a name outside the local code page) the
    // whole copy below takes over.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (!copyWhole(source, target))
        return false;
    // copyWhole counted the bytes on disk before the target took its name; the source goes only
    // when the target still holds as many.
    if (QFileInfo(target).size() != QFileInfo(source).size()) {
        LOG(INFO) << "move: " << target.toStdString() << " differs in size from " << source.toStdString()
                  << ", source kept";
        return false;
    }
    if (!QFile::remove(source)) {
        LOG(INFO) << "move: " << source.toStdString() << " copied but not removed";
        return false;
    }
    return true;
}

QString copyWithMd5(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        LOG(INFO) << "copy: cannot read " << source.toStdString() << ": " << in.errorString().toStdString();
        return {};
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        LOG(INFO) << "copy: cannot create " << target.toStdString() << ": " << out.errorString().toStdString();
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    bool whole = true;
    qint64 written = 0;
    for (;;) {
        const qint64 length = in.read(block.data(), block.size());
        if (length == 0)
            break;
        if (length < 0 || out.write(block.constData(), length) != length) {
            whole = false;
            break;
        }
        hash.addData(block.constData(), int(length));
        written += length;
    }
    // A write that Qt still buffers fails only when the buffer is written out: the flush tells,
    // and the size on disk proves it.
    whole = whole && out.flush() && out.size() == written;
    out.close();
    if (!whole) {
        LOG(INFO) << "copy: " << source.toStdString() << " not copied whole to " << target.toStdString() << ": "
                  << (in.error() != QFileDevice::NoError ? in.errorString() : out.errorString()).toStdString();
        QFile::remove(target);
        return {};
    }
    return md5::hexOf(hash);
}

}  // namespace filecopy
