// The folder check, the write probe, picked and typed folders and the drive with the most space,
// on real folders with drives, free space and drive types from the platform fake.
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <QScopeGuard>

#include <cstdlib>
#include <unistd.h>

#include "core/folders.h"
#include "windowfixture.h"

namespace {

constexpr qint64 kGiB = 1073741824;
constexpr qint64 kMiB5 = 5242880;

// A window whose fake machine has, besides the big scratch drive, a drive with one byte less
// than 1 GiB free and one with one byte less than 5 MiB (mount points inside the scratch folder).
struct CheckFixture : WindowFixture {
    QString big, gib, mib;
    CheckFixture()
    {
        big = scratch.path();
        gib = big + QStringLiteral("/gib");
        mib = big + QStringLiteral("/mib");
        QDir().mkpath(gib);
        QDir().mkpath(mib);
        fake.drives[gib.toStdString() + "/"] = {kGiB - 1, platform::DriveType::Fixed};
        fake.drives[mib.toStdString() + "/"] = {kMiB5 - 1, platform::DriveType::Fixed};
    }

    QString expand(QString text) const
    {
        return text.replace(QLatin1String("{big}"), big).replace(QLatin1String("{gib}"), gib).replace(QLatin1String("{mib}"), mib);
    }

    QLabel *warning(bool isInstall) const { return isInstall ? ui->label_warnInstall : ui->label_warnSpace; }
    QLineEdit *edit(bool isInstall) const { return isInstall ? ui->edit_pathInst : ui->edit_pathSpace; }
};

// The unwritable-folder checks, run by an unprivileged user: `root` is a folder that user can
// enter, holding "locked" which it cannot write.
void checkUnwritable(const QString &root)
{
    const QString locked = root + QStringLiteral("/locked");
    QVERIFY(!folders::canWrite(locked));
    QVERIFY(!folders::canWrite(locked + QStringLiteral("/New/Sub")));

    WindowFixture f;
    f.fake.drives[root.toStdString() + "/"] = {500LL * kGiB, platform::DriveType::Fixed};

    // Install folder: no message, the shield shows, the run will ask for administrator rights.
    QString install = locked + QStringLiteral("/Mirova Render");
    f.window->checkPath(install, true);
    QVERIFY(f.ui->label_warnInstall->isHidden());
    QVERIFY(f.window->run().needElevation());
    QVERIFY(!f.window->pathError());
    QVERIFY(!f.ui->label_insicon->isHidden());

    // The same folder as workspace is refused.
    QString workspace = locked + QStringLiteral("/Mirova WorkSpace");
    f.window->checkPath(workspace, false);
    QVERIFY(!f.ui->label_warnSpace->isHidden());
    QCOMPARE(f.ui->label_warnSpace->text(), QStringLiteral("Insufficient permissions."));
    QVERIFY(f.window->pathError());
    QCOMPARE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    // A folder this user cannot write and a third account can change: the elevated copy would
    // install where that account could replace what it loads, so the folder is refused here.
    if (QFileInfo::exists(root + QStringLiteral("/foreign"))) {
        QString foreign = root + QStringLiteral("/foreign/Mirova Render");
        f.window->checkPath(foreign, true);
        QVERIFY(!f.ui->label_warnInstall->isHidden());
        QVERIFY2(f.ui->label_warnInstall->text().startsWith(QStringLiteral("Other accounts can change ")),
                 qPrintable(f.ui->label_warnInstall->text()));
        QVERIFY(f.window->pathError());
        QCOMPARE(QDir(root + QStringLiteral("/foreign")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // A writable folder clears both flags again.
    QString writable = f.scratch.path() + QStringLiteral("/Mirova Render");
    f.window->checkPath(writable, true);
    QVERIFY(!f.window->run().needElevation());
    QVERIFY(!f.window->pathError());
    QVERIFY(f.ui->label_insicon->isHidden());
}

}  // namespace

class PathCheckTest : public QObject {
    Q_OBJECT

private slots:
    // First of all: the result is remembered for the process, and every window asks for it.
    void maxFreeDrive()
    {
        platform::FakePlatform fake;
        fake.drives["C:/"] = {20 * kGiB, platform::DriveType::Fixed};
        fake.drives["D:/"] = {80 * kGiB, platform::DriveType::Fixed};
        fake.drives["E:/"] = {200 * kGiB, platform::DriveType::Removable};
        fake.drives["N:/"] = {900 * kGiB, platform::DriveType::Remote};
        platform::setInstance(&fake);
        QCOMPARE(folders::maxFreeDrive(), QStringLiteral("D:/"));
        fake.drives["F:/"] = {500 * kGiB, platform::DriveType::Fixed};
        QCOMPARE(folders::maxFreeDrive(), QStringLiteral("D:/"));
        platform::setInstance(nullptr);
    }

    void checkPath_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("isInstall");
        QTest::addColumn<QString>("normalised");
        QTest::addColumn<QString>("message");  // empty: the folder passes

        const QString space = QStringLiteral("Not enough space on the disk.");
        const QString characters = QStringLiteral("Unsupported characters.");
        const QString missing = QStringLiteral("The file path does not exist.");
        QTest::newRow("install, 1 GiB less one byte") << "{gib}/Apps" << true << "{gib}/Apps" << space;
        QTest::newRow("workspace, 1 GiB less one byte") << "{gib}/Work" << false << "{gib}/Work" << "";
        QTest::newRow("install, 5 MiB less one byte") << "{mib}/Apps" << true << "{mib}/Apps" << space;
        QTest::newRow("workspace, 5 MiB less one byte") << "{mib}/Work" << false << "{mib}/Work" << space;
        QTest::newRow("separators turned, one trailing removed")
            << "{big}\\Games\\" << true << "{big}/Games" << "";
        for (const char *c : {"\"", "?", "<", ">", "|", "*"})
            QTest::newRow(qPrintable(QStringLiteral("character %1").arg(QLatin1String(c))))
                << QStringLiteral("{big}/App%1x").arg(QLatin1String(c)) << true
                << QStringLiteral("{big}/App%1x").arg(QLatin1String(c)) << characters;
        QTest::newRow("second colon") << "{big}/Data/a:b" << false << "{big}/Data/a:b" << characters;
        QTest::newRow("drive not present") << "Q:\\x" << true << "Q:/x" << missing;
        QTest::newRow("network path") << "\\\\server\\share\\dir" << true << "//server/share/dir" << missing;
        QTest::newRow("relative path") << "Games/Render" << false << "Games/Render" << missing;
        QTest::newRow("outside every drive") << "/mirova-no-such-mount/x" << true << "/mirova-no-such-mount/x"
                                             << missing;
    }
    // Each refusal shows its message under the field with a red border and sets the error;
    // nothing that was refused leaves a folder behind; a passing folder exists only during the check.
    void checkPath()
    {
        QFETCH(QString, typed);
        QFETCH(bool, isInstall);
        QFETCH(QString, normalised);
        QFETCH(QString, message);
        CheckFixture f;
        QString path = f.expand(typed);
        f.window->checkPath(path, isInstall);
        QCOMPARE(path, f.expand(normalised));
        QCOMPARE(f.window->pathError(), !message.isEmpty());
        QCOMPARE(!f.warning(isInstall)->isHidden(), !message.isEmpty());
        QVERIFY(f.warning(!isInstall)->isHidden());
        if (!message.isEmpty()) {
            QCOMPARE(f.warning(isInstall)->text(), message);
            QCOMPARE(f.edit(isInstall)->styleSheet(),
                     QStringLiteral("color:white; background: transparent; border-radius: 2px; border: 1px solid red; "));
        }
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(QStringLiteral("Q:")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("Games")));
        // The workspace row makes room for its message.
        QCOMPARE(f.ui->widget_custom->y(), !isInstall && !message.isEmpty() ? 60 : 42);
    }

    void pathLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("passes");
        QTest::newRow("255") << 255 << true;
        QTest::newRow("256") << 256 << false;
    }
    void pathLength()
    {
        QFETCH(int, length);
        QFETCH(bool, passes);
        CheckFixture f;
        const QString base = f.big + QStringLiteral("/long/");
        QVERIFY(length - base.size() > 0 && length - base.size() < 250);
        QString path = base + QString(length - base.size(), QLatin1Char('a'));
        QCOMPARE(path.size(), length);
        f.window->checkPath(path, true);
        QCOMPARE(f.window->pathError(), !passes);
        if (!passes)
            QCOMPARE(f.ui->label_warnInstall->text(), QStringLiteral("The file path is too long."));
        QVERIFY(!QFileInfo::exists(path));
    }

    // A folder made for the check goes again; its new parents stay; an existing folder stays.
    void createdFolders()
    {
        CheckFixture f;
        QString path = f.big + QStringLiteral("/New/Sub");
        f.window->checkPath(path, true);
        QVERIFY(!f.window->pathError());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo(f.big + QStringLiteral("/New")).isDir());

        QVERIFY(QDir().mkpath(f.big + QStringLiteral("/Existing")));
        QString existing = f.big + QStringLiteral("/Existing");
        f.window->checkPath(existing, false);
        QVERIFY(QFileInfo(existing).isDir());
    }

    // Windows drive letters: the first three characters name the drive, in any letter case.
    void driveLetters()
    {
        CheckFixture f;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(f.big));  // "C:/Data" is a relative folder on this system
        f.fake.drives["C:/"] = {100 * kGiB, platform::DriveType::Fixed};
        for (const QString &typed : {QStringLiteral("C:\\Data"), QStringLiteral("c:/Data")}) {
            QString path = typed;
            f.window->checkPath(path, true);
            QVERIFY2(!f.window->pathError(), qPrintable(typed));
            QVERIFY(!QFileInfo::exists(path));
        }
        QVERIFY(QDir::setCurrent(before));
    }

    // The probe never touches a file that already carries its name, and leaves nothing behind.
    void writeProbe()
    {
        QTemporaryDir dir;
        const QString probe = dir.path() + QStringLiteral("/happytreefriends.txt");
        QFile existing(probe);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("the user's own notes\n");
        existing.close();
        QVERIFY(folders::canWrite(dir.path()));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("the user's own notes\n"));
        existing.close();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("happytreefriends.txt")});

        // A missing folder is probed in its nearest existing ancestor, which is left as it was.
        QVERIFY(folders::canWrite(dir.path() + QStringLiteral("/a/b/c")));
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/a")));
        QVERIFY(!folders::canWrite(QStringLiteral("no-such-relative-folder")));
    }

    // Unwritable folders: run by an unprivileged user (root writes everywhere).
    void unwritableFolder()
    {
        const QByteArray tmpl = QByteArray("/tmp/mirova-unwritable-XXXXXX");
        QByteArray rootName = tmpl;
        QVERIFY(mkdtemp(rootName.data()));
        const QString root = QString::fromLocal8Bit(rootName);
        auto cleanup = qScopeGuard([root] {
            QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QDir(root).removeRecursively();
        });
        QVERIFY(QDir().mkpath(root + "/locked"));
        QVERIFY(QDir().mkpath(root + "/tmp"));
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                          | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(root, open));
        QVERIFY(QFile::setPermissions(root + "/tmp", open | QFileDevice::WriteGroup | QFileDevice::WriteOther));
        QVERIFY(QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                            | QFileDevice::ReadOther | QFileDevice::ExeOther));
        if (geteuid() != 0) {
            checkUnwritable(root);
            return;
        }
        QVERIFY(QDir().mkpath(root + "/foreign"));
        QVERIFY(::chown(QFile::encodeName(root + "/foreign").constData(), 65533, 65533) == 0);
        QVERIFY(QFile::setPermissions(root + "/foreign", open));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH_CHECK_UNWRITABLE_ROOT"), root);
        env.insert(QStringLiteral("HOME"), root + "/tmp");
        env.insert(QStringLiteral("TMPDIR"), root + "/tmp");
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                QCoreApplication::applicationFilePath(),
                                                QStringLiteral("unwritableFolderAsUser")});
        if (!child.waitForStarted(10000))
            QSKIP("setpriv cannot be started");
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAll();
        if (child.exitCode() == 126 || child.exitCode() == 127)
            QSKIP(qPrintable("the unprivileged user cannot run this test program: " + QString::fromLocal8Bit(out.right(300))));
        QVERIFY2(out.contains("PASS   : PathCheckTest::unwritableFolderAsUser()"), out.constData());
        QCOMPARE(child.exitCode(), 0);
    }
    void unwritableFolderAsUser()
    {
        const QString root = qEnvironmentVariable("PATH_CHECK_UNWRITABLE_ROOT");
        if (root.isEmpty())
            QSKIP("run by unwritableFolder as an unprivileged user");
        QVERIFY(geteuid() != 0);
        checkUnwritable(root);
    }

    void pickedFolder_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("isInstall");
        QTest::addColumn<QString>("result");
        QTest::newRow("install: edition name appended") << "{big}/D\\" << true << "{big}/D/Mirova Render";
        QTest::newRow("install: existing installation kept") << "{big}/Old" << true << "{big}/Old";
        QTest::newRow("workspace: suffix appended") << "{big}/Projects" << false << "{big}/Projects/Mirova WorkSpace";
        QTest::newRow("workspace: existing kept") << "{big}/E/Mirova WorkSpace" << false << "{big}/E/Mirova WorkSpace";
        QTest::newRow("workspace: existing, other case") << "{big}/F/mirova workspace" << false
                                                         << "{big}/F/mirova workspace";
        QTest::newRow("workspace: named but missing") << "{big}/G/Mirova WorkSpace" << false
                                                      << "{big}/G/Mirova WorkSpace/Mirova WorkSpace";
    }
    void pickedFolder()
    {
        QFETCH(QString, picked);
        QFETCH(bool, isInstall);
        QFETCH(QString, result);
        CheckFixture f;
        QVERIFY(QDir().mkpath(f.big + "/Old"));
        QFile launcher(f.big + "/Old/mirova_launcher.exe");
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.close();
        QVERIFY(QDir().mkpath(f.big + "/E/Mirova WorkSpace"));
        QVERIFY(QDir().mkpath(f.big + "/F/mirova workspace"));
        QString path = f.expand(picked);
        f.window->resolvePickedFolder(path, isInstall);
        QCOMPARE(path, f.expand(result));
        QCOMPARE(isInstall ? f.window->run().targetPath() : f.window->run().workSpacePath(),
                 f.expand(result));
    }

    // A typed folder is stored only when it passes, and as typed; a picked one is stored even
    // when it fails. Both keep the install area off after a failure.
    void typedAndPickedFolders()
    {
        CheckFixture f;
        f.ui->check_term->setChecked(true);
        const QString before = f.window->run().targetPath();

        f.ui->edit_pathInst->setText(f.gib + "\\Apps");
        f.window->commitTypedFolder(true);
        QCOMPARE(f.window->run().targetPath(), before);
        QVERIFY(!f.ui->widget_install->isEnabled());

        f.ui->edit_pathInst->setText(QString(f.big + "/Games/").replace('/', '\\'));
        f.window->commitTypedFolder(true);
        QCOMPARE(f.window->run().targetPath(), f.big + "/Games");
        QVERIFY(f.ui->widget_install->isEnabled());

        // The workspace: a passing typed folder that differs counts as the user's choice.
        QVERIFY(!f.window->run().workSpaceChosen());
        f.ui->edit_pathSpace->setText(f.mib + "\\Work");
        f.window->commitTypedFolder(false);
        QVERIFY(!f.window->run().workSpaceChosen());
        f.ui->edit_pathSpace->setText(f.big + "\\Work");
        f.window->commitTypedFolder(false);
        QCOMPARE(f.window->run().workSpacePath(), f.big + "/Work");
        QVERIFY(f.window->run().workSpaceChosen());

        // Picked through the dialog: stored with the edition name although the drive is too small.
        QTimer::singleShot(0, [&f] {
            QTimer *poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, [poll, &f] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                poll->deleteLater();
                poll->stop();
                dialog->setDirectory(f.gib);
                QMetaObject::invokeMethod(dialog, "done", Q_ARG(int, QDialog::Accepted));
            });
            poll->start(50);
        });
        QMetaObject::invokeMethod(f.window, "on_button_moreInst_clicked");
        QCOMPARE(f.window->run().targetPath(), f.gib + "/Mirova Render");
        QCOMPARE(f.ui->edit_pathInst->text(), QString(f.gib + "/Mirova Render").replace('/', '\\'));
        QCOMPARE(f.ui->label_warnInstall->text(), QStringLiteral("Not enough space on the disk."));
        QVERIFY(!f.ui->widget_install->isEnabled());
    }
};

QTEST_MAIN(PathCheckTest)
#include "test_path_check.moc"
