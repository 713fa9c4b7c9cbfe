#include "install/sevenzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>

#include <glog/logging.h>

#include "core/folders.h"
#include "platform/platform.h"

// The resource file is compiled into the static product library; a program linking that library
// only pulls it in when something names it.
static void initToolResource()
{
    Q_INIT_RESOURCE(tool);
}

namespace sevenzip {

const char *const kToolFolderPrefix = "mirova-7zip-";

namespace {

const QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The folder holding the written tool; removed with its content by removeTool (end of the run,
// hand-off, launch, failure) or, failing that, when the process ends through static destruction.
std::unique_ptr<QTemporaryDir> &toolFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

bool writeResource(const QString &resource, const QString &target)
{
    QFile::remove(target);  // only ever inside our own folder
    if (!QFile::copy(resource, target))
        return false;
    return QFile::setPermissions(target, kOwnerOnly);
}

// 7-Zip goes back over its progress text with backspaces (and some builds with a carriage return)
// before it writes the next state.
bool isRewind(QChar c)
{
    return c == QLatin1Char('\b') || c == QLatin1Char('\r');
}

// "42%" -> 42; anything else -> nothing. Only what 7-Zip can show counts: plain digits up to
// 100, so that a stray "-5%" or "250%" in the output never moves the bar out of its step.
std::optional<int> percentToken(const QString &segment)
{
    const QString token = segment.trimmed().section(QLatin1Char(' '), 0, 0);
    if (!token.endsWith(QLatin1Char('%')))
        return std::nullopt;
    const QString number = token.chopped(1);
    for (const QChar c : number) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = number.toInt(&ok, 10);
    return ok && value <= 100 ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

QString preparedTool(const QString &parentFolder)
{
    std::unique_ptr<QTemporaryDir> &folder = toolFolder();
    if (folder) {
        const QString existing = folder->filePath(QStringLiteral("7z.exe"));
        if (QFileInfo(existing).isFile())
            return existing;
        folder.reset();
    }

    initToolResource();
    QDir().mkpath(parentFolder);
    // QTemporaryDir creates a new folder with a random name that did not exist before, readable
    // and writable by this user only, so nobody else can have put a program there.
    auto created = std::make_unique<QTemporaryDir>(QDir(parentFolder).filePath(
        QLatin1String(kToolFolderPrefix) + QStringLiteral("XXXXXX")));
    if (!created->isValid()) {
        LOG(INFO) << "7z folder not created: " << created->errorString().toStdString();
        return {};
    }
    QFile::setPermissions(created->path(), kOwnerOnly);

    const QString program = created->filePath(QStringLiteral("7z.exe"));
    if (!writeResource(QStringLiteral(":/image/7z.exe"), program)) {
        LOG(INFO) << "7z not written: " << program.toStdString();
        return {};
    }
    // The codec library exists on Windows only; the Linux program carries its codecs.
    const QString library = QStringLiteral(":/image/7z.dll");
    if (QFileInfo(library).size() > 0)
        writeResource(library, created->filePath(QStringLiteral("7z.dll")));

    folder = std::move(created);
    return program;
}

QString toolParentFolder()
{
    QString parent = folders::tempFolder();
    if (parent.isEmpty())
        parent = QString::fromStdString(platform::instance().tempFolder());
    return parent;
}

QString tool()
{
    return preparedTool(toolParentFolder());
}

void removeTool()
{
    toolFolder().reset();
}

QStringList extractArguments(const QString &archive, const QString &outputFolder)
{
    return {QStringLiteral("-bsp1"), QStringLiteral("-sccUTF-8"), QStringLiteral("x"), archive,
            QStringLiteral("-o") + outputFolder, QStringLiteral("-y"), QStringLiteral("-p")};
}

QString firstUnreplacedFile(const QString &errors)
{
    for (const QString &line : errors.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("ERROR:")) || !trimmed.contains(QLatin1String("output file")))
            continue;
        // The path is the field after the last " : " (a path that holds " : " itself is cut to its tail).
        const int separator = trimmed.lastIndexOf(QLatin1String(" : "));
        if (separator > 0)
            return trimmed.mid(separator + 3);
    }
    return {};
}

bool reportsEncryption(const QString &errors)
{
    return errors.contains(QLatin1String("Wrong password"))
           || errors.contains(QLatin1String("encrypted archive"), Qt::CaseInsensitive);
}

ProgressReader::ProgressReader()
    : mDecoder(QTextCodec::codecForName("UTF-8")->makeDecoder())
{
}

ProgressReader::~ProgressReader() = default;

std::optional<int> ProgressReader::feed(const QByteArray &chunk)
{
    const QString text = mTail + mDecoder->toUnicode(chunk);
    const std::optional<int> value = parseLastLine(text);

    mTail = text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
    // A progress line that never ends grows with every update; only its newest states matter.
    constexpr int kKeep = 1024;
    if (mTail.size() > 4 * kKeep) {
        mTail = mTail.right(kKeep);
        const int cut = mTail.indexOf(QLatin1Char('\b'));
        mTail = cut < 0 ? QString() : mTail.mid(cut);
    }
    return value;
}

std::optional<int> ProgressReader::parseLastLine(const QString &text)
{
    // The last line: "\r\n" on Windows, "\n" on Linux; a text ending with a line break ends
    // with an empty line, which leaves the bar as it is.
    const QString line = text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    // The line may have been rewritten in place: the newest state that shows a percentage
    // counts; the text that follows it (blanks wiping it, a closing "Everything is Ok") carries
    // none. Only a number with its percent sign is progress: a line cut inside a chunk can start
    // with other numbers ("64-bit" of the banner, "1 file" of the scan line).
    QStringList segments;
    QString current;
    for (const QChar c : line) {
        if (isRewind(c)) {
            if (!current.isEmpty())
                segments.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        segments.append(current);
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (const std::optional<int> value = percentToken(*it))
            return value;
    }
    return std::nullopt;
}

}  // namespace sevenzip
