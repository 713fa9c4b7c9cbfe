/*
 * Turns the record of a partial download into JSON text and back, and keeps that text in a file.
 * Reading goes from a check of the path's kind through a size-limited read to fromJson, which
 * tests the fields before the caller's record is touched. Writing puts finished text into a
 * temporary file and syncs it before it takes the record's name, so a failure in an earlier step
 * leaves the old record in place.
 */
#include "download/resumerecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "platform/exclusivefile.h"

namespace {

// Written by toJson and demanded by fromJson: changing it makes records already on disk unusable.
constexpr int kFormat = 1;
constexpr qint64 kMaxRecordBytes = 64 * 1024;
// JSON numbers are doubles: whole numbers up to 2^53 come through exactly.
constexpr double kMaxExactNumber = 9007199254740992.0;

// Missing keys, strings and fractions such as 1.5 are refused, and *number is then left as it was.
bool wholeNumber(const QJsonValue &value, qint64 *number)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range is tested before the cast, since converting a double outside qint64's range is
    // undefined. Written as a negation, the test also refuses NaN.
    if (!(d >= 0 && d <= kMaxExactNumber) || d != double(qint64(d)))
        return false;
    *number = qint64(d);
    return true;
}

QString temporaryPath(const QString &path)
{
    return path + QStringLiteral(".new");
}

}  // namespace

QByteArray ResumeRecord::toJson() const
{
    QJsonArray partList;
    for (const Part &part : parts) {
        QJsonObject entry;
        entry.insert(QStringLiteral("start"), double(part.start));
        entry.insert(QStringLiteral("end"), double(part.end));
        entry.insert(QStringLiteral("done"), double(part.done));
        partList.append(entry);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("url"), url);
    root.insert(QStringLiteral("size"), double(size));
    root.insert(QStringLiteral("md5"), md5.toLower());
    root.insert(QStringLiteral("parts"), partList);
    return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

bool ResumeRecord::fromJson(const QByteArray &text, ResumeRecord *record, QString *reason)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *reason = QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject root = document.object();
    // A missing or non-numeric format reads as -1 and so never matches kFormat.
    if (root.value(QStringLiteral("format")).toInt(-1) != kFormat) {
        *reason = QStringLiteral("another format");
        return false;
    }
    // Filled in aside, so the caller's record changes only after the last part has passed.
    ResumeRecord parsed;
    parsed.url = root.value(QStringLiteral("url")).toString();
    parsed.md5 = root.value(QStringLiteral("md5")).toString();
    if (parsed.url.isEmpty() || parsed.md5.isEmpty() || !wholeNumber(root.value(QStringLiteral("size")), &parsed.size)) {
        *reason = QStringLiteral("no release in it");
        return false;
    }
    const QJsonValue partValue = root.value(QStringLiteral("parts"));
    if (!partValue.isArray()) {
        *reason = QStringLiteral("no parts in it");
        return false;
    }
    for (const QJsonValue &value : partValue.toArray()) {
        const QJsonObject entry = value.toObject();
        Part part;
        // Both ends are inclusive, so a part holds end - start + 1 bytes: 0 to 99 is 100 bytes,
        // where done may be 100 but not 101.
        if (!wholeNumber(entry.value(QStringLiteral("start")), &part.start)
            || !wholeNumber(entry.value(QStringLiteral("end")), &part.end)
            || !wholeNumber(entry.value(QStringLiteral("done")), &part.done) || part.end < part.start
            || part.done > part.end - part.start + 1) {
            *reason = QStringLiteral("a part that does not add up");
            return false;
        }
        parsed.parts.append(part);
    }
    *record = parsed;
    return true;
}

namespace resumerecord {

QString pathFor(const QString &packagePath)
{
    return packagePath + QStringLiteral(".parts");
}

bool read(const QString &path, ResumeRecord *record, QString *reason)
{
    const platform::PathKind kind = platform::pathKind(path.toStdString());
    if (kind == platform::PathKind::Missing) {
        *reason = QStringLiteral("no record");
        return false;
    }
    if (kind != platform::PathKind::PlainFile) {
        *reason = QStringLiteral("the record's name is not a plain file");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("the record cannot be read: ") + file.errorString();
        return false;
    }
    // One byte over the limit is asked for, which tells an oversized file from one of exactly
    // 65536 bytes. A failed read gives an empty array, which fromJson refuses.
    const QByteArray text = file.read(kMaxRecordBytes + 1);
    if (text.size() > kMaxRecordBytes) {
        *reason = QStringLiteral("the record is too large");
        return false;
    }
    return ResumeRecord::fromJson(text, record, reason);
}

bool write(const QString &path, const QByteArray &text, std::string *error)
{
    const QString temporary = temporaryPath(path);
    const std::string temporaryName = temporary.toStdString();
    // A leftover of an interrupted write, or anything else under that name: the name goes.
    QFile::remove(temporary);
    const int descriptor = platform::createNewFile(temporaryName, error);
    if (descriptor < 0)
        return false;
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor once it has opened it; when the open
    // fails, closing it is still up to this function.
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString().toStdString();
        platform::closeFile(descriptor);
        QFile::remove(temporary);
        return false;
    }
    bool written = file.write(text) == text.size();
    if (!written)
        *error = file.errorString().toStdString();
    // The sync comes before the close, because closing the QFile also closes the descriptor, and
    // before the replacement, so that the record's name does not lead to text still on its way to
    // the disk. After a failure the later steps are skipped and the first reason stays in *error.
    written = written && platform::syncFile(descriptor, error);
    file.close();
    written = written && platform::replaceWith(temporaryName, path.toStdString(), error);
    if (!written)
        QFile::remove(temporary);
    return written;
}

void remove(const QString &path)
{
    QFile::remove(temporaryPath(path));
    QFile::remove(path);
}

}  // namespace resumerecord
