#include <QTest>
#include <QTranslator>

#include "app/crashevidence.h"
#include "app/startup.h"

// A full path on the system the test runs on.
#ifdef Q_OS_WIN
const QString kFullPathPrefix = QStringLiteral("C:/");
#else
const QString kFullPathPrefix = QStringLiteral("/");
#endif

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void continuationNeedsExactlyFourArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("active");
        QTest::newRow("none") << QStringList{"/p/InstallWizard"} << false;
        QTest::newRow("three") << QStringList{"/p/iw", "a", "b", "1"} << false;
        QTest::newRow("four") << QStringList{"/p/iw", "a", "b", "1", "0"} << true;
        QTest::newRow("five") << QStringList{"/p/iw", "a", "b", "1", "0", "x"} << false;
    }
    void continuationNeedsExactlyFourArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, active);
        QCOMPARE(startup::continuationFrom(arguments).active, active);
    }

    void flagsFollowQtsBooleanRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("value");
        for (const char *t : {"1", "true", "yes", "x", "TRUE", "2"})
            QTest::newRow(t) << QString::fromLatin1(t) << true;
        for (const char *f : {"", "0", "false", "FALSE", "False"})
            QTest::newRow(*f ? f : "empty") << QString::fromLatin1(f) << false;
    }
    void flagsFollowQtsBooleanRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, value);
        QCOMPARE(startup::flagValue(text), value);
    }

    void foldersArriveUnchanged()
    {
        const QString install = QStringLiteral("/home/用户/Mirova Render ÄÖ");
        const QString workspace = kFullPathPrefix + QStringLiteral("Работа/Mirova WorkSpace");
        const auto c = startup::continuationFrom({"/p/iw", install, workspace, "1", "0"});
        QVERIFY(c.active);
        QCOMPARE(c.refusal, QString());
        QCOMPARE(c.installFolder, install);
        QCOMPARE(c.workspaceFolder, workspace);
        QCOMPARE(c.freshInstall, true);
        QCOMPARE(c.currentUserOnly, false);
    }

    // The continuation takes only what the hand-off writes: full paths the folder check let
    // through and the flags as the numbers 0 and 1. Anything else is refused with a reason, and
    // the run does not start.
    void continuationRefusesWhatTheHandOffNeverWrites_data()
    {
        QTest::addColumn<QString>("install");
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("currentUser");
        QTest::addColumn<QString>("refusal");  // part of the reason; empty: taken
        const QString install = kFullPathPrefix + QStringLiteral("apps/Mirova Render");
        const QString workspace = kFullPathPrefix + QStringLiteral("data/Mirova WorkSpace");
        QTest::newRow("as the hand-off writes it") << install << workspace << "1" << "0" << "";
        QTest::newRow("both flags set") << install << workspace << "1" << "1" << "";
        for (const char *flag : {"no", "false", "true", "yes", "", "2", " 1", "01", "x"}) {
            QTest::newRow(qPrintable(QStringLiteral("fresh flag '%1'").arg(QLatin1String(flag))))
                << install << workspace << flag << "0" << "flags must be 0 or 1";
            QTest::newRow(qPrintable(QStringLiteral("scope flag '%1'").arg(QLatin1String(flag))))
                << install << workspace << "0" << flag << "flags must be 0 or 1";
        }
        QTest::newRow("relative install folder") << "apps/Mirova Render" << workspace << "1" << "1"
                                                 << "install folder is not a full path";
        QTest::newRow("empty install folder") << "" << workspace << "1" << "1" << "install folder is not a full path";
        QTest::newRow("dot install folder") << "." << workspace << "1" << "1" << "install folder is not a full path";
        QTest::newRow("relative workspace") << install << "Mirova WorkSpace" << "1" << "1"
                                           << "workspace folder is not a full path";
        QTest::newRow("line break in a folder") << install + QStringLiteral("\n*** SIGSEGV") << workspace << "1" << "1"
                                                << "Unsupported characters.";
        QTest::newRow("tab in a folder") << install << workspace + QStringLiteral("\t") << "1" << "1" << "Unsupported characters.";
        QTest::newRow("forbidden character") << install + QStringLiteral("|x") << workspace << "1" << "1"
                                             << "Unsupported characters.";
        const QString atLimit = install + QLatin1Char('/') + QString(startup::kMaxFolderLength - install.size() - 1, QLatin1Char('a'));
        QCOMPARE(atLimit.size(), startup::kMaxFolderLength);
        QTest::newRow("folder at the length limit") << atLimit << workspace << "1" << "1" << "";
        QTest::newRow("folder over the length limit") << atLimit + QLatin1Char('a') << workspace << "1" << "1"
                                                      << "The file path is too long.";
        // 86 three-byte characters: 258 bytes, one name more than the disk holds, within 255 characters.
        QTest::newRow("name longer than its disk allows")
            << kFullPathPrefix + QString(86, QChar(0x7528)) << workspace << "1" << "1" << "too long for its disk";
        QTest::newRow("name as long as its disk allows")
            << kFullPathPrefix + QString(85, QChar(0x7528)) << workspace << "1" << "1" << "";
    }
    void continuationRefusesWhatTheHandOffNeverWrites()
    {
        QFETCH(QString, install);
        QFETCH(QString, workspace);
        QFETCH(QString, fresh);
        QFETCH(QString, currentUser);
        QFETCH(QString, refusal);
        const auto c = startup::continuationFrom({"/p/iw", install, workspace, fresh, currentUser});
        QVERIFY(c.active);
        if (refusal.isEmpty())
            QCOMPARE(c.refusal, QString());
        else
            QVERIFY2(c.refusal.contains(refusal), qPrintable(c.refusal));
    }

    void logFolderIsNamedAfterTheExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("windows name") << "C:/dl/InstallWizard.exe" << "/cfg/InstallWizard/logs";
        QTest::newRow("upper-case extension") << "C:/dl/Setup.EXE" << "/cfg/Setup/logs";
        QTest::newRow("linux name") << "/opt/x/InstallWizard" << "/cfg/InstallWizard/logs";
        QTest::newRow("renamed") << "/opt/x/mirova-setup-2.6" << "/cfg/mirova-setup-2.6/logs";
        QTest::newRow("short name kept whole") << "/opt/x/ab" << "/cfg/ab/logs";
    }
    void logFolderIsNamedAfterTheExecutable()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(startup::logFolder(path, "/cfg"), folder);
    }

    // The elevated copy logs into the folder of the process that started it, and glog keeps the
    // links and files of other severities there: only this process's own file takes the crash.
    void crashEvidenceGoesToThisProcesssLog_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("chosen");
        const QString mine = QStringLiteral("set_up_install_20240102-030405.23");
        QTest::newRow("beside the starter's log")
            << QStringList{"set_up_install_20240102-030400.123", mine} << mine;
        QTest::newRow("pid as a suffix of another")
            << QStringList{"set_up_install_20240102-030400.123", "set_up_install_20240102-030400.1023"} << "";
        QTest::newRow("newest of its own") << QStringList{mine, "set_up_install_20240102-030359.23"} << mine;
        QTest::newRow("glog's link and other names")
            << QStringList{"InstallWizard.INFO", "set_up_install_20240102-030405.23.dmp", "x.23"} << "";
    }
    void crashEvidenceGoesToThisProcesssLog()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, chosen);
        QCOMPARE(crashevidence::logFileOf(names, 23), chosen);
    }

    void translationChoice_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("translated");
        QTest::newRow("chinese first") << QStringList{"zh-CN", "en-US"} << "zh-CN" << true;
        QTest::newRow("english only") << QStringList{"en-US", "en"} << "en" << false;
        QTest::newRow("chinese second") << QStringList{"en-US", "zh-CN"} << "zh-CN" << true;
        QTest::newRow("empty list") << QStringList{} << "" << false;
    }
    void translationChoice()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, chosen);
        QFETCH(bool, translated);
        QTranslator translator;
        QCOMPARE(startup::chooseTranslation(languages, translator), chosen);
        QCOMPARE(!translator.isEmpty(), translated);
        QCoreApplication::removeTranslator(&translator);
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
