#include "install/inisettings.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>

#include <glog/logging.h>

#include "install/filecopy.h"
#include "platform/exclusivefile.h"

namespace {

QByteArray readAll(const QString &filePath, bool *readable = nullptr)
{
    QFile file(filePath);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (readable)
        *readable = opened;
    return opened ? file.readAll() : QByteArray();
}

// Text files hold no NUL byte; binary content and UTF-16 text do, and QSettings can read
// neither, so writing such a file back would destroy it.
bool isText(const QByteArray &content)
{
    return !content.contains('\0');
}

// Bytes that another program wrote as UTF-8: valid UTF-8 with at least one non-ASCII character.
// A file of ASCII alone is left to QSettings' default, so that escapes it wrote stay escapes.
bool isUtf8WithNonAscii(const QByteArray &content)
{
    const bool ascii = std::all_of(content.cbegin(), content.cend(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return false;
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(content.constData(), content.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

}  // namespace

IniSettings::IniSettings(const QString &filePath)
    : mFilePath(filePath)
{
    const QByteArray content = readAll(filePath);
    mNotText = !isText(content);
    mUtf8 = !mNotText && isUtf8WithNonAscii(content);
    if (mNotText)
        LOG(WARNING) << filePath.toStdString() << " is not a text file; its settings are not written";
    openSettings();

    // QSettings parses the file's sections on first use only; its status tells about lines it
    // could not parse once every section has been read.
    mSettings->allKeys();
    if (!mNotText && mSettings->status() == QSettings::FormatError) {
        mUnparsedContent = content;
        LOG(INFO) << filePath.toStdString()
                  << " has lines that QSettings cannot parse; they are left out when the file is written";
    }
}

void IniSettings::openSettings()
{
    mSettings = std::make_unique<QSettings>(mFilePath, QSettings::IniFormat);
    if (mUtf8)
        mSettings->setIniCodec("UTF-8");  // before the first read, as QSettings needs
}

QString IniSettings::normalizedKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QStringList IniSettings::spellingsIn(const QSettings &settings, const QString &key)
{
    const QString wanted = normalizedKey(key);
    QStringList found;
    for (const QString &candidate : settings.allKeys()) {
        if (candidate.compare(wanted, Qt::CaseInsensitive) == 0)
            found.append(candidate);
    }
    return found;
}

QStringList IniSettings::existingKeys(const QString &key) const
{
    return spellingsIn(*mSettings, key);
}

QString IniSettings::preferredKey(const QString &key, const QStringList &spellings)
{
    // When a file holds several spellings of one key, the caller's own spelling wins.
    const QString wanted = normalizedKey(key);
    return spellings.contains(wanted) ? wanted : spellings.first();
}

const QVariant *IniSettings::queuedValue(const QString &key) const
{
    const QString wanted = normalizedKey(key);
    for (auto change = mQueued.crbegin(); change != mQueued.crend(); ++change) {
        if (normalizedKey(change->first).compare(wanted, Qt::CaseInsensitive) == 0)
            return &change->second;
    }
    return nullptr;
}

QVariant IniSettings::value(const QString &key, const QVariant &defaultValue) const
{
    if (const QVariant *queued = queuedValue(key))
        return *queued;
    const QStringList keys = existingKeys(key);
    if (keys.isEmpty())
        return defaultValue;
    return mSettings->value(preferredKey(key, keys), defaultValue);
}

bool IniSettings::contains(const QString &key) const
{
    return queuedValue(key) || !existingKeys(key).isEmpty();
}

void IniSettings::setValue(const QString &key, const QVariant &value)
{
    if (mNotText)
        return;
    mQueued.append({key, value});
}

// Hands the queued changes to settings, each to the spelling of its key already there.
void IniSettings::applyQueued(QSettings &settings) const
{
    for (const auto &[key, value] : mQueued) {
        const QStringList keys = spellingsIn(settings, key);
        const QString target = keys.isEmpty() ? normalizedKey(key) : preferredKey(key, keys);
        for (const QString &other : keys) {
            if (other != target)
                settings.remove(other);
        }
        settings.setValue(target, value);
    }
}

bool IniSettings::sync()
{
    if (mNotText)
        return false;
    if (mQueued.isEmpty())
        return mSettings->status() == QSettings::NoError || !mUnparsedContent.isNull();

    // QSettings writes through QSaveFile, whose commit reports success even when a full volume
    // refused the last bytes still in Qt's buffer: the file takes its name cut short, or empty,
    // and the status says "no error". Nor does QSettings forget changes it failed to write: the
    // next QSettings of that file in this process writes them, unasked. So QSettings writes a
    // working copy beside the file, the copy is read back, and only a copy that holds every
    // setting replaces the file; the file itself is never written half.
    const QFileInfo info(mFilePath);
    const QString finalPath = info.isSymLink() ? info.symLinkTarget() : mFilePath;
    const QString copyPath =
        finalPath + QStringLiteral(".new-") + QString::number(QRandomGenerator::global()->generate(), 16);
    const bool existed = QFileInfo::exists(finalPath);
    if (existed) {
        if (!filecopy::copyWhole(finalPath, copyPath)) {
            LOG(INFO) << mFilePath.toStdString() << " not written: no working copy of it";
            return false;
        }
        QFile::setPermissions(copyPath, QFile::permissions(finalPath));
    }

    bool written = false;
    {
        QSettings copy(copyPath, QSettings::IniFormat);
        if (mUtf8)
            copy.setIniCodec("UTF-8");
        applyQueued(copy);
        copy.sync();
        // A line that QSettings could not parse leaves a format error in the status for good,
        // which would hide a failed write: then the copy itself tells (QSettings never writes
        // such a line, so a copy that still holds the content read at first was not written).
        const bool formatErrorOnly = copy.status() == QSettings::FormatError && !mUnparsedContent.isNull();
        written = copy.status() == QSettings::NoError
                  || (formatErrorOnly && readAll(copyPath) != mUnparsedContent);
        written = written && fileHolds(copyPath, copy);
    }
    std::string reason;
    if (!written || !platform::replaceWith(copyPath.toStdString(), finalPath.toStdString(), &reason)) {
        LOG(INFO) << mFilePath.toStdString() << " not written completely, left as it was " << reason;
        QFile::remove(copyPath);
        return false;
    }
    mQueued.clear();
    // The file is now as QSettings wrote it, without unparsable lines.
    mUnparsedContent.clear();
    openSettings();
    return true;
}

bool IniSettings::fileHolds(const QString &path, const QSettings &expected) const
{
    // QSettings keeps every file it parsed in a cache of its own, which it trusts while the file's
    // size and time are unchanged: the bytes on disk are read through a copy with a name of its own.
    bool readable = false;
    const QByteArray content = readAll(path, &readable);
    QTemporaryDir folder;
    if (!readable || !folder.isValid())
        return false;
    const QString probePath = folder.filePath(QStringLiteral("written.ini"));
    {
        QFile probe(probePath);
        if (!probe.open(QIODevice::WriteOnly) || probe.write(content) != content.size() || !probe.flush())
            return false;
    }
    QSettings written(probePath, QSettings::IniFormat);
    if (mUtf8)
        written.setIniCodec("UTF-8");
    QStringList expectedKeys = expected.allKeys();
    QStringList writtenKeys = written.allKeys();
    expectedKeys.sort();
    writtenKeys.sort();
    if (writtenKeys != expectedKeys) {
        LOG(INFO) << path.toStdString() << " holds " << writtenKeys.size() << " of " << expectedKeys.size()
                  << " settings (" << content.size() << " bytes)";
        return false;
    }
    return std::all_of(expectedKeys.cbegin(), expectedKeys.cend(), [&](const QString &key) {
        return written.value(key) == expected.value(key);
    });
}
