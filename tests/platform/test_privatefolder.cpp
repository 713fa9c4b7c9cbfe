// The elevated copy's own folders on Linux, against real folders, modes and owners, and another
// account ("nobody", through setpriv) that tries to change them: its private folder below the
// temporary folder, the check that only administrators can change a package it would take
// without a digest, the same for the install folder (and the folders it makes itself), and the
// links on the way to the per-user files it writes.
#include <QtTest>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/installfolder.h"
#include "platform/privatefolder.h"
#include "testsupport.h"

using testsupport::kNobody;

namespace {

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool setOwner(const QString &path, uid_t uid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

// What "nobody" achieves with a shell command; true when it succeeded.
bool nobodyCan(const QString &command)
{
    return testsupport::run(QStringLiteral("setpriv"),
                            {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                             QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("sh"),
                             QStringLiteral("-c"), command})
               .exitCode
        == 0;
}

// A folder below /tmp that every account can enter (the isolated TMPDIR is private to root).
struct OpenFolder {
    QTemporaryDir dir{QStringLiteral("/tmp/mirova-privatefolder-XXXXXX")};
    OpenFolder() { setMode(dir.path(), 0755); }
    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
};

QString quoted(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

bool makeFolders(const QString &base, const QStringList &relative, mode_t mode = 0755)
{
    for (const QString &name : relative) {
        if (!QDir().mkpath(base + QLatin1Char('/') + name) || !setMode(base + QLatin1Char('/') + name, mode))
            return false;
    }
    return true;
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

uid_t ownerOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

}  // namespace

class PrivateFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!testsupport::canSwitchToNobody())
            QSKIP("needs root and the right to switch to another account");
    }

    // The temporary folder the private folder goes into: the folder is used by its path for the
    // whole run, so no other account may be able to rename it away and put its own in its place.
    void privateFolderCannotBeRenamedByOthers_data()
    {
        QTest::addColumn<QString>("layout");  // how TMPDIR and the folder above it are made
        QTest::addColumn<bool>("belowTmpdir");
        QTest::newRow("ours, 0755") << "plain" << true;
        QTest::newRow("shared with the sticky bit, as /tmp") << "sticky" << true;
        QTest::newRow("writable by everyone, no sticky bit") << "open" << false;
        QTest::newRow("writable by its group, no sticky bit") << "group" << false;
        QTest::newRow("owned by another account") << "foreign" << false;
        QTest::newRow("a folder above writable by everyone") << "open parent" << false;
        QTest::newRow("a link to a folder of ours") << "link" << true;
    }
    void privateFolderCannotBeRenamedByOthers()
    {
        QFETCH(QString, layout);
        QFETCH(bool, belowTmpdir);
        OpenFolder shared;
        QVERIFY(shared.isValid());
        const QString parent = shared.path() + QStringLiteral("/parent");
        QString tmp = parent + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(tmp));
        QVERIFY(setMode(parent, 0755) && setMode(tmp, 0755));
        if (layout == QLatin1String("sticky"))
            QVERIFY(setMode(tmp, 01777));
        if (layout == QLatin1String("open"))
            QVERIFY(setMode(tmp, 0777));
        if (layout == QLatin1String("group"))
            QVERIFY(setMode(tmp, 0775));
        if (layout == QLatin1String("foreign"))
            QVERIFY(setOwner(tmp, kNobody));
        if (layout == QLatin1String("open parent"))
            QVERIFY(setMode(parent, 0777));
        if (layout == QLatin1String("link")) {
            QVERIFY(QFile::link(tmp, parent + QStringLiteral("/tmp-link")));
            tmp = parent + QStringLiteral("/tmp-link");
        }
        const QByteArray savedTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        std::string error;
        const QString folder = QString::fromStdString(platform::createPrivateFolder(&error));
        qputenv("TMPDIR", savedTmpdir);
        QVERIFY2(!folder.isEmpty(), error.c_str());
        const auto removeFolder = qScopeGuard([&] { QDir(folder).removeRecursively(); });

        const QString realTmp = QFileInfo(tmp).canonicalFilePath();
        QCOMPARE(QFileInfo(folder).path() == realTmp, belowTmpdir);
        QVERIFY2(!folder.startsWith(parent) || belowTmpdir, qPrintable(folder));
        // Whatever the temporary folder, another account can neither rename the private folder
        // nor put anything in its place.
        QVERIFY(!nobodyCan(QStringLiteral("mv %1 %1.moved").arg(quoted(folder))));
        QVERIFY(!nobodyCan(QStringLiteral("mkdir %1/x").arg(quoted(folder))));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".moved")));
    }

    // A package the elevated copy would take without a digest: only from where nobody but the
    // administrators could have put it or can change it.
    void onlyAdministratorsCanChange_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<QString>("reason");
        QTest::newRow("root's file in root's folder") << "plain" << true << "";
        QTest::newRow("root's file in a sticky folder of root") << "sticky folder" << true << "";
        QTest::newRow("file writable by everyone") << "open file" << false << "can be written by other accounts";
        QTest::newRow("file writable by its group") << "group file" << false << "can be written by other accounts";
        QTest::newRow("file of another account") << "foreign file" << false << "belongs to another account";
        QTest::newRow("folder writable by everyone") << "open folder" << false << "no sticky bit";
        QTest::newRow("folder of another account") << "foreign folder" << false << "belongs to another account";
        QTest::newRow("sticky folder of another account") << "foreign sticky folder" << false << "belongs to another account";
        QTest::newRow("a folder above writable by everyone") << "open parent" << false << "no sticky bit";
        QTest::newRow("a folder above of another account") << "foreign parent" << false << "belongs to another account";
        QTest::newRow("file is a link") << "link file" << false << "is not a plain file";
        QTest::newRow("folder reached through a link") << "link folder" << false << "through a link";
        QTest::newRow("no such file") << "missing" << false << "No such file";
        QTest::newRow("relative path") << "relative" << false << "not the full path";
    }
    void onlyAdministratorsCanChange()
    {
        QFETCH(QString, layout);
        QFETCH(bool, safe);
        QFETCH(QString, reason);
        OpenFolder shared;
        QVERIFY(shared.isValid());
        const QString parent = shared.path() + QStringLiteral("/parent");
        const QString folder = parent + QStringLiteral("/installer");
        QString package = folder + QStringLiteral("/mirovapackage.7z");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(testsupport::writeAll(package, "7z"));
        QVERIFY(setMode(parent, 0755) && setMode(folder, 0755) && setMode(package, 0644));
        if (layout == QLatin1String("sticky folder"))
            QVERIFY(setMode(folder, 01777));
        if (layout == QLatin1String("open file"))
            QVERIFY(setMode(package, 0666));
        if (layout == QLatin1String("group file"))
            QVERIFY(setMode(package, 0664));
        if (layout == QLatin1String("foreign file"))
            QVERIFY(setOwner(package, kNobody));
        if (layout == QLatin1String("open folder"))
            QVERIFY(setMode(folder, 0777));
        if (layout == QLatin1String("foreign folder"))
            QVERIFY(setOwner(folder, kNobody));
        if (layout == QLatin1String("foreign sticky folder"))
            QVERIFY(setOwner(folder, kNobody) && setMode(folder, 01777));
        if (layout == QLatin1String("open parent"))
            QVERIFY(setMode(parent, 0777));
        if (layout == QLatin1String("foreign parent"))
            QVERIFY(setOwner(parent, kNobody));
        if (layout == QLatin1String("link file")) {
            QVERIFY(QFile::rename(package, folder + QStringLiteral("/real.7z")));
            QVERIFY(QFile::link(folder + QStringLiteral("/real.7z"), package));
        }
        if (layout == QLatin1String("link folder")) {
            QVERIFY(QFile::link(folder, parent + QStringLiteral("/link")));
            package = parent + QStringLiteral("/link/mirovapackage.7z");
        }
        if (layout == QLatin1String("missing"))
            QVERIFY(QFile::remove(package));
        if (layout == QLatin1String("relative"))
            package = QStringLiteral("mirovapackage.7z");

        std::string why;
        QCOMPARE(platform::onlyAdministratorsCanChange(package.toStdString(), &why), safe);
        if (!safe)
            QVERIFY2(QString::fromStdString(why).contains(reason), why.c_str());

        // What the answer stands for: where it says yes, another account can neither replace the
        // file's bytes nor the file under its name.
        if (safe && layout != QLatin1String("relative")) {
            QVERIFY(!nobodyCan(QStringLiteral("echo planted > %1").arg(quoted(package))));
            QVERIFY(!nobodyCan(QStringLiteral("mv %1 %1.x").arg(quoted(package))));
            QVERIFY(!nobodyCan(QStringLiteral("mv %1 %1.x").arg(quoted(folder))));
            QCOMPARE(testsupport::readAll(package), QByteArray("7z"));
        }
    }

    // The install folder of a run with administrator rights. Below `shared`: parent/install (root,
    // 0755) with install/sub/file.txt (0644); each layout changes one thing. `reason` is the
    // offending path relative to `shared`, a space and why.
    void installFolderOnlyAdministratorsCanChange_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("folder");  // the path checked, relative to `shared`
        QTest::addColumn<bool>("wholeTree");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<QString>("reason");
        const QString install = QStringLiteral("parent/install");
        QTest::newRow("ours, 0755 below 0755") << "plain" << install << false << true << "";
        QTest::newRow("folder 0777") << "open folder" << install << false << false
                                     << "parent/install can be written by other accounts";
        QTest::newRow("folder 1777: sticky does not help") << "sticky folder" << install << false << false
                                                           << "parent/install can be written by other accounts";
        QTest::newRow("folder 0775: its group may write") << "group folder" << install << false << false
                                                          << "parent/install can be written by other accounts";
        QTest::newRow("folder of another account") << "foreign folder" << install << false << false
                                                   << "parent/install belongs to another account (uid 65534)";
        QTest::newRow("parent writable by others, no sticky bit") << "open parent" << install << false << false
                                                                  << "parent can be written by other accounts";
        QTest::newRow("parent 1777, folder ours 0755") << "sticky parent" << install << false << true << "";
        QTest::newRow("folder is a link to a good folder") << "plain" << "parent/install-link" << false << false
                                                           << "parent/install-link is a symbolic link";
        QTest::newRow("a link above the folder") << "plain" << "parent-link/install" << false << false
                                                 << "parent-link is a symbolic link";
        QTest::newRow("relative path") << "plain" << "" << false << false << " is not an absolute path";
        QTest::newRow("path with ..") << "plain" << "parent/install/../install" << false << false
                                      << "is not a plain absolute path";
        // A folder the run makes itself: only the nearest existing folder counts.
        QTest::newRow("missing below a good folder") << "plain" << "parent/install/new/deeper" << true << true << "";
        QTest::newRow("missing below a sticky folder") << "sticky folder" << "parent/install/new" << false << true
                                                       << "";
        QTest::newRow("missing below another account's folder") << "foreign folder" << "parent/install/new" << false
                                                                << false
                                                                << "parent/install belongs to another account (uid 65534)";
        QTest::newRow("missing below an open folder") << "open folder" << "parent/install/new" << false << false
                                                      << "parent/install can be written by other accounts";
        QTest::newRow("missing, reached through a link") << "plain" << "parent/install-link/new" << false << false
                                                         << "parent/install-link is a symbolic link";
        // The tree below it.
        QTest::newRow("tree: clean") << "plain" << install << true << true << "";
        QTest::newRow("tree: a link inside") << "inner link" << install << true << false
                                             << "parent/install/sub/link is a symbolic link";
        QTest::newRow("tree: a 0777 subfolder") << "open subfolder" << install << true << false
                                                << "parent/install/sub can be written by other accounts";
        QTest::newRow("tree: a file of another account") << "foreign file" << install << true << false
                                                         << "parent/install/sub/file.txt belongs to another account (uid 65534)";
        QTest::newRow("tree: a file 0666") << "open file" << install << true << false
                                           << "parent/install/sub/file.txt can be written by other accounts";
        QTest::newRow("folder only: the tree is not looked at") << "open subfolder" << install << false << true << "";
    }
    void installFolderOnlyAdministratorsCanChange()
    {
        QFETCH(QString, layout);
        QFETCH(QString, folder);
        QFETCH(bool, wholeTree);
        QFETCH(bool, safe);
        QFETCH(QString, reason);
        OpenFolder shared;
        QVERIFY(shared.isValid());
        const QString base = shared.path() + QLatin1Char('/');
        QVERIFY(makeFolders(shared.path(), {QStringLiteral("parent"), QStringLiteral("parent/install"),
                                            QStringLiteral("parent/install/sub")}));
        const QString file = base + QStringLiteral("parent/install/sub/file.txt");
        QVERIFY(testsupport::writeAll(file, "x") && setMode(file, 0644));
        QVERIFY(QFile::link(base + QStringLiteral("parent/install"), base + QStringLiteral("parent/install-link")));
        QVERIFY(QFile::link(base + QStringLiteral("parent"), base + QStringLiteral("parent-link")));
        const QString install = base + QStringLiteral("parent/install");
        if (layout == QLatin1String("open folder"))
            QVERIFY(setMode(install, 0777));
        if (layout == QLatin1String("sticky folder"))
            QVERIFY(setMode(install, 01777));
        if (layout == QLatin1String("group folder"))
            QVERIFY(setMode(install, 0775));
        if (layout == QLatin1String("foreign folder"))
            QVERIFY(setOwner(install, kNobody));
        if (layout == QLatin1String("open parent"))
            QVERIFY(setMode(base + QStringLiteral("parent"), 0777));
        if (layout == QLatin1String("sticky parent"))
            QVERIFY(setMode(base + QStringLiteral("parent"), 01777));
        if (layout == QLatin1String("inner link"))
            QVERIFY(QFile::link(QStringLiteral("/etc"), install + QStringLiteral("/sub/link")));
        if (layout == QLatin1String("open subfolder"))
            QVERIFY(setMode(install + QStringLiteral("/sub"), 0777));
        if (layout == QLatin1String("foreign file"))
            QVERIFY(setOwner(file, kNobody));
        if (layout == QLatin1String("open file"))
            QVERIFY(setMode(file, 0666));
        const QString path = folder.isEmpty() ? QStringLiteral("parent/install") : base + folder;

        std::string why;
        QCOMPARE(platform::onlyAdministratorsCanChangeFolder(path.toStdString(), wholeTree, &why), safe);
        if (!safe) {
            const QString expected = reason.startsWith(QLatin1Char(' ')) || reason.startsWith(QLatin1String("is "))
                                         ? reason
                                         : base + reason;
            QVERIFY2(QString::fromStdString(why).contains(expected), why.c_str());
        }

        // What the answer stands for: where it says yes about an existing folder, another account
        // can neither add to it nor rename it.
        if (safe && QFileInfo(path).isDir()) {
            QVERIFY(!nobodyCan(QStringLiteral("mkdir %1/x").arg(quoted(path))));
            QVERIFY(!nobodyCan(QStringLiteral("mv %1 %1.x").arg(quoted(path))));
            QVERIFY(QFileInfo(path).isDir() && !QFileInfo::exists(path + QStringLiteral("/x")));
        }
    }

    // The run makes the missing folders itself: 0755 whatever its umask, owned by it, and never
    // through a name someone else put in their place. Below `shared`: good (root, 0755) and open
    // (1777, as /tmp), where "nobody" may add names; target is a folder a link may point to.
    void createAdministratorFolder_data()
    {
        QTest::addColumn<QString>("planted");  // what "nobody" puts into open/ before the run
        QTest::addColumn<QString>("folder");   // relative to `shared`
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a chain of three below a good folder") << "" << "good/a/b/c" << true << "";
        QTest::newRow("a chain below the shared folder") << "" << "open/a/b" << true << "";
        QTest::newRow("the folder exists already") << "" << "good" << true << "";
        QTest::newRow("a link in place of a folder on the way") << "ln -s ../target open/a" << "open/a/b/c" << false
                                                                << "open/a is a symbolic link";
        QTest::newRow("a link in place of the folder itself") << "ln -s ../target open/a" << "open/a" << false
                                                              << "open/a is a symbolic link";
        QTest::newRow("a file in place of a folder on the way") << "touch open/a" << "open/a/b" << false
                                                                << "open/a is not a folder";
        QTest::newRow("a folder of another account in place of one") << "mkdir -m 0777 open/a" << "open/a/b" << false
                                                                     << "open/a belongs to another account (uid 65534)";
        QTest::newRow("relative path") << "" << "" << false << "is not an absolute path";
    }
    void createAdministratorFolder()
    {
        QFETCH(QString, planted);
        QFETCH(QString, folder);
        QFETCH(bool, made);
        QFETCH(QString, reason);
        OpenFolder shared;
        QVERIFY(shared.isValid());
        const QString base = shared.path() + QLatin1Char('/');
        QVERIFY(makeFolders(shared.path(), {QStringLiteral("good")}));
        QVERIFY(makeFolders(shared.path(), {QStringLiteral("open"), QStringLiteral("target")}, 01777));
        if (!planted.isEmpty())
            QVERIFY(nobodyCan(QStringLiteral("cd %1 && %2").arg(quoted(shared.path()), planted)));
        const QString path = folder.isEmpty() ? QStringLiteral("good/new") : base + folder;

        const mode_t savedMask = ::umask(077);
        std::string error;
        const bool result = platform::createAdministratorFolder(path.toStdString(), &error);
        ::umask(savedMask);
        QCOMPARE(result, made);
        if (!made) {
            QVERIFY2(QString::fromStdString(error).contains(folder.isEmpty() ? reason : base + reason), error.c_str());
            // Nothing was made through the link, nor in what another account made.
            QVERIFY(QDir(base + QStringLiteral("target")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
            QVERIFY(!QFileInfo::exists(base + QStringLiteral("open/a/b")));
            return;
        }
        // Every folder it made: ours, 0755; and the result passes the install folder's check.
        for (QString made = path; made != base + QStringLiteral("good") && made != base + QStringLiteral("open");
             made = QFileInfo(made).path()) {
            QCOMPARE(modeOf(made), mode_t(S_IFDIR | 0755));
            QCOMPARE(ownerOf(made), ::geteuid());
        }
        std::string why;
        QVERIFY2(platform::onlyAdministratorsCanChangeFolder(path.toStdString(), true, &why), why.c_str());
    }

    // The per-user files a run with administrator rights writes: the first link on their way.
    // Below `shared`: base/a/b/c (folders), with one name made a link in each layout.
    void firstLinkBelow_data()
    {
        QTest::addColumn<QString>("link");    // the name replaced by a link, relative to `shared`
        QTest::addColumn<QString>("path");    // relative to `shared`
        QTest::addColumn<QString>("found");   // relative to `shared`, empty for none
        QTest::newRow("none") << "" << "base/a/b/c" << "";
        QTest::newRow("at the top") << "base/a" << "base/a/b/c" << "base/a";
        QTest::newRow("in the middle") << "base/a/b" << "base/a/b/c" << "base/a/b";
        QTest::newRow("the last name") << "base/a/b/c" << "base/a/b/c" << "base/a/b/c";
        QTest::newRow("base itself") << "base" << "base/a/b/c" << "base";
        QTest::newRow("a missing tail") << "" << "base/a/x/y/z" << "";
        QTest::newRow("a link past the end of the path") << "base/a/b/c" << "base/a/b" << "";
    }
    void firstLinkBelow()
    {
        QFETCH(QString, link);
        QFETCH(QString, path);
        QFETCH(QString, found);
        OpenFolder shared;
        QVERIFY(shared.isValid());
        const QString base = shared.path() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(base + QStringLiteral("base/a/b/c")));
        QVERIFY(QDir().mkpath(base + QStringLiteral("elsewhere/a/b/c")));
        if (!link.isEmpty()) {
            // The name now leads to a copy of what it held.
            QVERIFY(QDir(base + link).removeRecursively());
            QVERIFY(QFile::link(base + QStringLiteral("elsewhere/") + link.mid(4), base + link));
        }
        const QString result = QString::fromStdString(
            platform::firstLinkBelow((base + QStringLiteral("base")).toStdString(), (base + path).toStdString()));
        QCOMPARE(result, found.isEmpty() ? QString() : base + found);
    }
};

QTEST_GUILESS_MAIN(PrivateFolderTest)
#include "test_privatefolder.moc"
