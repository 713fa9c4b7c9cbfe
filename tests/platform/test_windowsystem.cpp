// What the window system is told before the application object opens the display: the X
// platform's OpenGL integration is left out, unless the user chose one, whatever they chose; and
// the application the user starts from the installer gets the user's own setting back.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "platform/platform.h"
#include "platform/windowsystem.h"
#include "testsupport.h"

namespace {

const char kVariable[] = "QT_XCB_GL_INTEGRATION";

// What a program started as the desktop user finds in its environment: "unset" or "=<value>".
QByteArray launchedSees(const QTemporaryDir &scratch)
{
    const QString program = scratch.filePath(QStringLiteral("mirova_launcher.exe"));
    const QString record = scratch.filePath(QStringLiteral("seen"));
    QFile script(program);
    if (!script.open(QIODevice::WriteOnly))
        return "no script";
    script.write("#!/bin/sh\n{ if [ -n \"${QT_XCB_GL_INTEGRATION+set}\" ]; then printf '=%s' \"$QT_XCB_GL_INTEGRATION\";"
                 " else printf unset; fi; } > \"" + QFile::encodeName(record) + ".new\"\nmv \"" + QFile::encodeName(record)
                 + ".new\" \"" + QFile::encodeName(record) + "\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (platform::systemPlatform().startAsDesktopUser("\"" + program.toStdString() + "\"")
        != platform::LaunchResult::Started)
        return "not started";
    QFile seen(record);
    for (int i = 0; i < 100 && !seen.exists(); ++i)
        QTest::qWait(100);
    return seen.open(QIODevice::ReadOnly) ? seen.readAll() : QByteArray("unreadable");
}

}  // namespace

class TestWindowSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Started as the user who runs the test, not as another desktop user; root starts nothing
        // without one, so a root run starts it as "nobody", as after pkexec.
        qunsetenv("PKEXEC_UID");
        qunsetenv("SUDO_UID");
        if (testsupport::isRoot()) {
            if (!testsupport::canSwitchToNobody())
                QSKIP("as root, needs the set-uid right to start the program as a desktop user");
            qputenv("PKEXEC_UID", QByteArray::number(testsupport::kNobody));
        }
    }
    void init() { qunsetenv(kVariable); }
    void cleanup() { qunsetenv(kVariable); }

    void userSettingWins_data()
    {
        QTest::addColumn<bool>("userSet");
        QTest::addColumn<QByteArray>("userValue");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("launched");
        QTest::newRow("nothing set: no OpenGL here, the application gets its default")
            << false << QByteArray() << QByteArray("none") << QByteArray("unset");
        QTest::newRow("the user's integration") << true << QByteArray("xcb_glx") << QByteArray("xcb_glx")
                                                << QByteArray("=xcb_glx");
        QTest::newRow("the user's none") << true << QByteArray("none") << QByteArray("none") << QByteArray("=none");
        // Set but empty: Qt's own choice, which the user asked for by setting it so.
        QTest::newRow("set empty") << true << QByteArray() << QByteArray() << QByteArray("=");
    }
    void userSettingWins()
    {
        QFETCH(bool, userSet);
        QFETCH(QByteArray, userValue);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, launched);
        if (userSet)
            QVERIFY(qputenv(kVariable, userValue));
        platform::prepareWindowSystem();
        QVERIFY(qEnvironmentVariableIsSet(kVariable));
        QCOMPARE(qgetenv(kVariable), expected);

        // Below /tmp, open to every account: the desktop user writes the record there.
        QTemporaryDir scratch(QStringLiteral("/tmp/mirova-windowsystem-XXXXXX"));
        QVERIFY(scratch.isValid());
        QVERIFY(QFile::setPermissions(scratch.path(), QFile::permissions(scratch.path()) | QFileDevice::ReadOther
                                                          | QFileDevice::WriteOther | QFileDevice::ExeOther));
        QCOMPARE(launchedSees(scratch), launched);
    }
};

QTEST_GUILESS_MAIN(TestWindowSystem)
#include "test_windowsystem.moc"
