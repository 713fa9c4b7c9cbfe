// The elevated copy's own folders on Linux, against real folders, modes and owners, and another
// account ("nobody", through setpriv) that tries to change them: its private folder below the
// temporary folder, and the check that only administrators can change a package it would take
// without a digest.
#include <QtTest>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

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
};

QTEST_GUILESS_MAIN(PrivateFolderTest)
#include "test_privatefolder.moc"
