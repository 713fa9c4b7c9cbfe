#include "install/inisettings.h"

#include <QFile>
#include <QStringList>
#include <QTextCodec>

#include <algorithm>

#include <glog/logging.h>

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

QStringList IniSettings::existingKeys(const QString &key) const
{
    const QString wanted = normalizedKey(key);
    QStringList found;
    for (const QString &candidate : mSettings->allKeys()) {
        if (candidate.compare(wanted, Qt::CaseInsensitive) == 0)
            found.append(candidate);
    }
    return found;
}

QString IniSettings::preferredKey(const QString &key, const QStringList &spellings)
{
    // When a file holds several spellings of one key, the caller's own spelling wins.
    const QString wanted = normalizedKey(key);
    return spellings.contains(wanted) ? wanted : spellings.first();
}

QVariant IniSettings::value(const QString &key, const QVariant &defaultValue) const
{
    const QStringList keys = existingKeys(key);
    if (keys.isEmpty())
        return defaultValue;
    return mSettings->value(preferredKey(key, keys), defaultValue);
}

void IniSettings::setValue(const QString &key, const QVariant &value)
{
    if (mNotText)
        return;
    const QStringList keys = existingKeys(key);
    const QString target = keys.isEmpty() ? normalizedKey(key) : preferredKey(key, keys);
    for (const QString &other : keys) {
        if (other != target)
            mSettings->remove(other);
    }
    mSettings->setValue(target, value);
    mPendingChanges = true;
}

bool IniSettings::unparsedFileWasWritten() const
{
    // QSettings never writes a line that it cannot parse, so a file that still holds the content
    // read at first, with its unparsable lines, was not written.
    bool readable = false;
    const QByteArray content = readAll(mFilePath, &readable);
    return readable && content != mUnparsedContent;
}

bool IniSettings::sync()
{
    if (mNotText)
        return false;
    mSettings->sync();
    const QSettings::Status status = mSettings->status();
    if (status != QSettings::FormatError || mUnparsedContent.isNull()) {
        if (status == QSettings::NoError)
            mPendingChanges = false;
        return status == QSettings::NoError;
    }

    // The format error met on reading stays in the status for good and would hide a write that
    // failed, so the file itself tells.
    if (!mPendingChanges)
        return true;
    if (!unparsedFileWasWritten())
        return false;
    // The file is now as QSettings wrote it; a fresh QSettings has a status that means something.
    mUnparsedContent.clear();
    mPendingChanges = false;
    openSettings();
    return true;
}
