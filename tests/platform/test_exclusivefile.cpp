// New files beside names the installer must not trust, on Linux, with real files, links, folders
// and a named pipe: what a name is (links not followed), a file created only where nothing is, and
// a rename that replaces a link as a name and leaves what it points to alone.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exclusivefile.h"

Q_DECLARE_METATYPE(platform::PathKind)

namespace {

const QByteArray kDocument = "the user's document\n";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// What lies at the name "target" in folder, and the user's document it may lead to.
bool makeThing(const QString &kind, const QTemporaryDir &folder)
{
    const QString document = folder.filePath(QStringLiteral("document.txt"));
    const QString target = folder.filePath(QStringLiteral("target"));
    if (!writeFile(document, kDocument))
        return false;
    if (kind == QLatin1String("nothing"))
        return true;
    if (kind == QLatin1String("file"))
        return writeFile(target, "an old file");
    if (kind == QLatin1String("hard link"))
        return ::link(native(document).c_str(), native(target).c_str()) == 0;
    if (kind == QLatin1String("symbolic link"))
        return QFile::link(document, target);
    if (kind == QLatin1String("link to nowhere"))
        return QFile::link(folder.filePath(QStringLiteral("created-through-the-link")), target);
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(target);
    if (kind == QLatin1String("link to a folder"))
        return QDir().mkdir(folder.filePath(QStringLiteral("sub"))) && QFile::link(folder.filePath(QStringLiteral("sub")), target);
    if (kind == QLatin1String("named pipe"))
        return ::mkfifo(native(target).c_str(), 0600) == 0;
    return false;
}

bool isSymbolicLink(const QString &path)
{
    struct stat info;
    return ::lstat(native(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

int linkCount(const QString &path)
{
    struct stat info;
    return ::lstat(native(path).c_str(), &info) == 0 ? int(info.st_nlink) : 0;
}

}  // namespace

class ExclusiveFileTest : public QObject
{
    Q_OBJECT

private slots:
    // pathKind names what is there; createNewFile succeeds only where nothing is, and whatever
    // was there (and whatever it leads to) stays as it was.
    void createOnlyWhereNothingIs_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<platform::PathKind>("kind");
        QTest::newRow("nothing") << "nothing" << platform::PathKind::Missing;
        QTest::newRow("file") << "file" << platform::PathKind::PlainFile;
        QTest::newRow("hard link") << "hard link" << platform::PathKind::HardLinkedFile;
        QTest::newRow("symbolic link") << "symbolic link" << platform::PathKind::Link;
        QTest::newRow("link to nowhere") << "link to nowhere" << platform::PathKind::Link;
        QTest::newRow("folder") << "folder" << platform::PathKind::Folder;
        QTest::newRow("link to a folder") << "link to a folder" << platform::PathKind::Link;
        QTest::newRow("named pipe") << "named pipe" << platform::PathKind::Other;
    }

    void createOnlyWhereNothingIs()
    {
        QFETCH(QString, thing);
        QFETCH(platform::PathKind, kind);
        QTemporaryDir folder;
        QVERIFY(makeThing(thing, folder));
        const QString target = folder.filePath(QStringLiteral("target"));
        QCOMPARE(platform::pathKind(native(target)), kind);

        std::string error;
        const int descriptor = platform::createNewFile(native(target), &error);
        if (kind != platform::PathKind::Missing) {
            QCOMPARE(descriptor, -1);
            QVERIFY(!error.empty());
            QCOMPARE(platform::pathKind(native(target)), kind);
            QCOMPARE(readFile(folder.filePath(QStringLiteral("document.txt"))), kDocument);
            QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("created-through-the-link"))));
            return;
        }
        QVERIFY2(descriptor >= 0, error.c_str());
        // Not handed to the programs the installer starts.
        QVERIFY(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
        QCOMPARE(::pwrite(descriptor, "package", 7, 3), ssize_t(7));
        platform::closeFile(descriptor);
        QCOMPARE(readFile(target), QByteArray("\0\0\0package", 10));
        QCOMPARE(platform::pathKind(native(target)), platform::PathKind::PlainFile);
    }

    void createInAMissingFolderFails()
    {
        QTemporaryDir folder;
        std::string error;
        const std::string path = native(folder.filePath(QStringLiteral("missing/target")));
        QCOMPARE(platform::pathKind(path), platform::PathKind::Missing);
        QCOMPARE(platform::createNewFile(path, &error), -1);
        QVERIFY(!error.empty());
    }

    // replaceWith gives the new file the name: a file or link there goes as a name (what a link
    // points to keeps its content), a folder stays and the new file keeps its own name.
    void replaceTheNameNotTheTarget_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("file") << "file" << true;
        QTest::newRow("hard link") << "hard link" << true;
        QTest::newRow("symbolic link") << "symbolic link" << true;
        QTest::newRow("link to nowhere") << "link to nowhere" << true;
        QTest::newRow("link to a folder") << "link to a folder" << true;
        QTest::newRow("folder") << "folder" << false;
    }

    void replaceTheNameNotTheTarget()
    {
        QFETCH(QString, thing);
        QFETCH(bool, replaced);
        QTemporaryDir folder;
        QVERIFY(makeThing(thing, folder));
        const QString target = folder.filePath(QStringLiteral("target"));
        const QString fresh = folder.filePath(QStringLiteral("target.part"));
        QVERIFY(writeFile(fresh, "verified package"));
        const platform::PathKind before = platform::pathKind(native(target));

        std::string error;
        QCOMPARE(platform::replaceWith(native(fresh), native(target), &error), replaced);
        const QString document = folder.filePath(QStringLiteral("document.txt"));
        QCOMPARE(readFile(document), kDocument);
        QCOMPARE(linkCount(document), 1 + int(!replaced && thing == QLatin1String("hard link")));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("created-through-the-link"))));
        if (replaced) {
            QVERIFY(!QFile::exists(fresh));
            QVERIFY(!isSymbolicLink(target));
            QCOMPARE(platform::pathKind(native(target)), platform::PathKind::PlainFile);
            QCOMPARE(readFile(target), QByteArray("verified package"));
        } else {
            QVERIFY(!error.empty());
            QCOMPARE(readFile(fresh), QByteArray("verified package"));
            QCOMPARE(platform::pathKind(native(target)), before);
        }
    }
};

QTEST_GUILESS_MAIN(ExclusiveFileTest)
#include "test_exclusivefile.moc"
