/*
 * Takes MD5 digests and brings them to one text form before comparing them. An empty string stands
 * for a malformed text as well as an unreadable file, and the comparison turns either into false.
 */
#include "core/md5.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

namespace md5 {

QString normalised(const QString &text)
{
    // "$" would also accept a final line break, which the trimming has removed before the match.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{32}$"));
    const QString trimmed = text.trimmed();
    return hex.match(trimmed).hasMatch() ? trimmed.toLower() : QString();
}

bool matches(const QString &digest, const QString &expected)
{
    const QString left = normalised(digest);
    // Two malformed texts both normalise to empty and would count as equal without the emptiness
    // test.
    return !left.isEmpty() && left == normalised(expected);
}

QString hexOf(const QCryptographicHash &hash)
{
    return QString::fromLatin1(hash.result().toHex());
}

QString ofFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Large blocks: the same digest as any block size, with far fewer system calls.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    qint64 remaining = file.size();
    while (remaining > 0) {
        const qint64 length = file.read(block.data(), qMin<qint64>(remaining, block.size()));
        // The file failed or ended before the size taken at the start, so no digest of a partial
        // read is returned.
        if (length <= 0)
            return {};
        hash.addData(block.constData(), int(length));
        remaining -= length;
    }
    return hexOf(hash);
}

}  // namespace md5
