#include "download/packagenaming.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include "core/logtext.h"
#include "download/resumerecord.h"
#include "platform/exclusivefile.h"

namespace packagenaming {

namespace {

// No file system the installer writes to takes a file name of more than 255 bytes (Linux counts
// its UTF-8 bytes, Windows its UTF-16 units, which are never more than the UTF-8 bytes).
constexpr int kMaxNameBytes = 255;

int nameBytes(const QString &name)
{
    return name.toUtf8().size();
}

// The working files of a download lie beside its package: the partial file "<stem>.part", its
// record "<stem>.parts" and the record's replacement "<stem>.parts.new". The stem is the package's
// own path, unless
// - the package's name is too long for those names to stay within kMaxNameBytes: then its start,
//   cut at a character, with a tag of the name's MD5, so that other packages keep other names;
// - a folder (the user's, which is left alone) is at one of those names: then "~2", "~3", ... is
//   added to the stem, and the first choice without a folder at its names is taken.
const QString kLongestWorkingSuffix = QStringLiteral(".parts.new");
constexpr int kWorkingNameChoices = 9;

QString choiceMark(int choice)
{
    return choice > 1 ? QStringLiteral("~%1").arg(choice) : QString();
}

// base + tail within limit bytes: when the whole would be longer, base is cut at a character and
// tagged with its MD5, so that other names keep other cuts.
QString fitName(const QString &base, const QString &tail, int limit)
{
    const int room = limit - nameBytes(tail);
    if (nameBytes(base) <= room)
        return base + tail;
    const QString tag = QLatin1Char('~')
                        + QString::fromLatin1(QCryptographicHash::hash(base.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    QString cut;
    int bytes = nameBytes(tag);
    for (int i = 0; i < base.size();) {
        const int length = base.at(i).isHighSurrogate() && i + 1 < base.size() ? 2 : 1;
        const QString character = base.mid(i, length);
        bytes += nameBytes(character);
        if (bytes > room)
            break;
        cut += character;
        i += length;
    }
    return cut + tag + tail;
}

QString workingStemName(const QString &name, int choice)
{
    return fitName(name, choiceMark(choice), kMaxNameBytes - nameBytes(kLongestWorkingSuffix));
}

// The package's own name, or "<stem>~N<extension>" (the extension from the last dot on, kept so
// that the file stays what it is), within kMaxNameBytes.
QString packageChoiceName(const QString &name, int choice)
{
    if (choice <= 1)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return fitName(stem, choiceMark(choice) + extension, kMaxNameBytes);
}

bool isFolder(const QString &path)
{
    return platform::pathKind(path.toStdString()) == platform::PathKind::Folder;
}

}  // namespace

QString packageFileName(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    QString name = parsed.fileName(QUrl::FullyDecoded);
    // A "\" is a folder separator on Windows: only the text after the last one counts.
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    // A name no file system takes could never hold the package: refused before anything is fetched.
    if (nameBytes(name) > kMaxNameBytes)
        return {};
    // The download archive is unpacked into the folder named by the text before its last dot:
    // "..7z" or ".7z" would name the Downloads folder itself (or its parent).
    const QString unpackName = name.left(name.lastIndexOf(QLatin1Char('.')) < 0 ? name.size()
                                                                               : name.lastIndexOf(QLatin1Char('.')));
    if (unpackName.isEmpty() || unpackName == QLatin1String(".") || unpackName == QLatin1String(".."))
        return {};
    // Names Windows keeps for devices (with any extension, in any case) open a device there, and
    // a trailing dot or blank is dropped by Windows: refused for every user alike.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return {};
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (device.match(name.section(QLatin1Char('.'), 0, 0)).hasMatch())
        return {};
    // A control character (DEL and C1 too) or a bidirectional control names no file a user could
    // recognise, and would reach every log line that names the package.
    if (logtext::hasControlCharacters(name))
        return {};
    // Characters Windows refuses in a file name (":" would open an alternate data stream).
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/|?*").contains(c))
            return {};
    }
    return name;
}

QString packagePath(const QString &downloadsFolder, const QString &url)
{
    const QString name = packageFileName(url);
    if (downloadsFolder.isEmpty() || name.isEmpty())
        return {};
    QString path = downloadsFolder + QLatin1Char('/') + name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool isDownloadableUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !parsed.host().isEmpty();
}

// The file the parts write: "<package name>.part" beside the package's name. The run creates it new,
// or opens the one of an earlier attempt when its record matches (a plain file with one name only,
// never through a link), and only once its MD5 has been checked is it renamed to the package's
// name, replacing whatever is there as a name.
QString partFilePath(const QString &packagePath)
{
    return packagePath + QStringLiteral(".part");
}

WorkingNames workingNames(const QString &packagePath)
{
    const int slash = packagePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = packagePath.left(slash + 1);
    const QString name = packagePath.mid(slash + 1);
    WorkingNames first;
    for (int choice = 1; choice <= kWorkingNameChoices; ++choice) {
        const QString stem = folder + workingStemName(name, choice);
        const WorkingNames names{partFilePath(stem), resumerecord::pathFor(stem)};
        if (choice == 1)
            first = names;
        bool folderThere = false;
        for (const QString &path : {names.part, names.record, names.record + QStringLiteral(".new")})
            folderThere = folderThere || isFolder(path);
        if (!folderThere)
            return names;
    }
    return first;  // folders everywhere: creating the partial file fails and says so
}

QString freePackagePath(const QString &packagePath)
{
    const int slash = packagePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = packagePath.left(slash + 1);
    const QString name = packagePath.mid(slash + 1);
    for (int choice = 1; choice <= kWorkingNameChoices; ++choice) {
        const QString path = folder + packageChoiceName(name, choice);
        if (!isFolder(path))
            return path;
    }
    return packagePath;  // folders everywhere: the download fails before it starts and says so
}

PackageTransport packageTransport(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (parsed.scheme() == QLatin1String("https"))
        return PackageTransport::Https;
    const QString host = parsed.host();  // lowercase, an IPv6 address without its brackets
    if (host == QLatin1String("localhost"))
        return PackageTransport::Loopback;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback() ? PackageTransport::Loopback : PackageTransport::PlainNetwork;
}

std::string loggableUrl(const QString &url)
{
    // Its display form decodes what the service percent-encoded. Signed URLs are long: a larger cap.
    return logtext::outside(QUrl(url, QUrl::TolerantMode).toDisplayString(QUrl::RemoveUserInfo), 2000);
}

}  // namespace packagenaming
