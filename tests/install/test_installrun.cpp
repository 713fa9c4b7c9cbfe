// The install run against real parts: the sample package (tools/samplepackage), the real 7zz,
// nginx on loopback as the release service and package server, the real window offscreen and the
// real Linux platform layer inside a throwaway HOME. Runs that end the process go through child
// runs of this program (installrunscenarios.cpp).
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "app/installerapp.h"
#include "install/elevation.h"
#include "install/sevenzipjob.h"
#include "install/targetlayout.h"
#include "core/registry.h"
#include "fullvolume.h"
#include "installrunsupport.h"
#include "platform/fake/fakeplatform.h"

int runInstallScenario(int argc, char *argv[]);

using namespace installtest;

namespace {

const QString kProviderKey =
    QStringLiteral("\\HKEY_CURRENT_USER\\SOFTWARE\\Classes\\mirovathumbnail\\provider");

// The one folder below root whose name is "MirovaConfig", then its only subfolder.
QString configFolderBelow(const QString &root)
{
    QDirIterator it(root, {QStringLiteral("MirovaConfig")}, QDir::Dirs | QDir::Hidden,
                    QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    const QDir configRoot(it.next());
    const QStringList names = configRoot.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return names.size() == 1 ? configRoot.filePath(names.first()) : QString();
}

QList<int> barValues(const installtest::ChildResult &result)
{
    QList<int> values;
    for (const QByteArray &text : result.report("BAR").split(' ')) {
        if (!text.isEmpty())
            values.append(text.toInt());
    }
    return values;
}

QString describe(const installtest::ChildResult &result)
{
    return QStringLiteral("exit %1\n--- stdout\n%2\n--- stderr (end)\n%3")
        .arg(result.exitCode)
        .arg(QString::fromUtf8(result.out), QString::fromUtf8(result.err.right(4000)));
}

}  // namespace

class TestInstallRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void packageArchiveBesideInstaller_data();
    void packageArchiveBesideInstaller();
    void progressOnTheBar_data();
    void progressOnTheBar();
    void defaultContentNeverOverwrites();
    void webExtensionsMovedWithTheirNesting();
    void failedExtensionMoveKeepsItsSource();
    void thumbnailProviderOnlyWhenVersionChanged_data();
    void thumbnailProviderOnlyWhenVersionChanged();
    void realProviderRegistersItself();
    void elevationParameterText_data();
    void elevationParameterText();
    void elevationHandOff_data();
    void elevationHandOff();

    void installsPackageBesideInstallerAndLaunches();
    void installsAfterDownload();
    void downloadWithoutPackageIsAFailure();
    void downloadThatFailsItsCheckLeavesNoUnpack();
    void unpackLeavesWhatWasInDownloadsAlone_data();
    void unpackLeavesWhatWasInDownloadsAlone();
    void killDuringTheCheckIsRecoveredFrom_data();
    void killDuringTheCheckIsRecoveredFrom();
    void extractionOutcome_data();
    void extractionOutcome();
    void packageConfigStartingWithACommentInstalls();
    void sevenZipThatCannotStart();
    void systemCloseInEachPhase();
    void brokenArchivesFailTheInstallation_data();
    void filesInUseOverAnInstallation();
    void configurationVolumeFull_data();
    void configurationVolumeFull();
    void elevatedCopyInstallsOnlyCheckedBytes_data();
    void elevatedCopyInstallsOnlyCheckedBytes();
    void offlinePackageOnlyWhereOthersCannotChangeIt_data();
    void offlinePackageOnlyWhereOthersCannotChangeIt();
    void brokenArchivesFailTheInstallation();
    void administratorRunOnlyWhereOthersCannotChange_data();
    void administratorRunOnlyWhereOthersCannotChange();
    void administratorRunWritesNoUserFileThroughALink_data();
    void administratorRunWritesNoUserFileThroughALink();
    void privateFolderThatCannotHoldTheToolStopsFirst();

private:
    QString scenarioRoot(const QString &name);
    QString startReleaseService(const QString &packageDir, const QString &answerFile);
    void stopReleaseService();
    // A download archive holding `entries` (paths below the staging folder), served by nginx.
    // The package URL names packageHost instead of 127.0.0.1 when one is given (reached through a
    // proxy: nginx serves a request in absolute form by its path).
    QString serveDownloadArchive(const QString &stage, const QString &fileName, const QString &password = QString(),
                                 const QString &packageHost = QString());
    // The vendor's layout holding only the sample package ("Mirova Render/mirovapackage.7z"),
    // served as a download archive; the release service's base URL, empty on failure.
    QString serveSamplePackage(const QString &stageName, const QString &password = QString(),
                               const QString &packageHost = QString());
    // The window's own install run (no elevation) in a fresh scenario folder against the release
    // service at base; the release service is stopped afterwards.
    ChildResult runInstallScenario(const QString &name, const QString &base);
    // The sample tree with changes, packed as a package archive beside a copy of this program.
    QString installerWithPackage(const QString &root, const QString &tree, const QString &password = QString());

    QTemporaryDir mScratch;
    QString mSample;       // the sample package's output folder
    QString mPackage;      // its mirovapackage.7z
    QString mDownload;     // its download archive
    QString mRelease;      // its release answer
    int mPort = 0;
    QString mServiceState;
};

void TestInstallRun::initTestCase()
{
    QVERIFY(mScratch.isValid());
    mPort = freePort();
    QVERIFY(mPort > 0);
    mSample = mScratch.filePath(QStringLiteral("sample"));
    QByteArray output;
    QVERIFY2(run(QStringLiteral(SAMPLE_SCRIPT),
                 {QStringLiteral("--out"), mSample, QStringLiteral("--launcher"), QStringLiteral(LAUNCHER_PATH),
                  QStringLiteral("--provider"), QStringLiteral(PROVIDER_PATH), QStringLiteral("--base-url"),
                  QStringLiteral("http://127.0.0.1:%1/packages").arg(mPort), QStringLiteral("--payload-mb"),
                  QStringLiteral("12")},
                 &output),
             output.constData());
    mRelease = mSample + QStringLiteral("/release.json");
    mDownload = mSample + QStringLiteral("/download/MirovaRender-2.6.1.0498.exe");
    QVERIFY(QFile::exists(mDownload));
    // The package archive itself, out of the download archive.
    const QString unpacked = mScratch.filePath(QStringLiteral("sample-unpacked"));
    QVERIFY(run(QStringLiteral("7zz"), {QStringLiteral("x"), mDownload, QStringLiteral("-o") + unpacked,
                                        QStringLiteral("-y")}));
    mPackage = unpacked + QStringLiteral("/Mirova Render/mirovapackage.7z");
    QVERIFY(QFile::exists(mPackage));
}

void TestInstallRun::cleanupTestCase()
{
    stopReleaseService();
}

ChildResult TestInstallRun::runInstallScenario(const QString &name, const QString &base)
{
    const QString root = scenarioRoot(name);
    QProcessEnvironment env = isolatedEnvironment(root);
    env.insert(QStringLiteral("MIROVA_RELEASE_URL"), base);
    const ChildResult result = runChild(QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--scenario"), QStringLiteral("install"),
                                         root + QStringLiteral("/apps/Mirova Render"),
                                         root + QStringLiteral("/data/Mirova WorkSpace")},
                                        env);
    stopReleaseService();
    return result;
}

QString TestInstallRun::scenarioRoot(const QString &name)
{
    const QString root = mScratch.filePath(QStringLiteral("scenario-") + name);
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    return root;
}

QString TestInstallRun::startReleaseService(const QString &packageDir, const QString &answerFile)
{
    stopReleaseService();
    mServiceState = mScratch.filePath(QStringLiteral("nginx-") + QString::number(mPort));
    QDir(mServiceState).removeRecursively();
    QByteArray output;
    if (!run(QStringLiteral(RELEASE_SERVICE_SCRIPT),
             {QStringLiteral("start"), mServiceState, packageDir, answerFile, QString::number(mPort)},
             &output)) {
        qWarning() << output;
        return {};
    }
    return QString::fromUtf8(output.trimmed().split('\n').last());
}

void TestInstallRun::stopReleaseService()
{
    if (!mServiceState.isEmpty())
        run(QStringLiteral(RELEASE_SERVICE_SCRIPT), {QStringLiteral("stop"), mServiceState});
    mServiceState.clear();
}

QString TestInstallRun::installerWithPackage(const QString &root, const QString &tree, const QString &password)
{
    const QString installerFolder = root + QStringLiteral("/installer");
    QDir().mkpath(installerFolder);
    const QString installer = installerFolder + QStringLiteral("/InstallWizard");
    QFile::copy(QCoreApplication::applicationFilePath(), installer);
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bso0"),
                          installerFolder + QStringLiteral("/mirovapackage.7z"), tree + QStringLiteral("/*")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-p") + password << QStringLiteral("-mhe=on");
    return run(QStringLiteral("7zz"), arguments) ? installer : QString();
}

QString TestInstallRun::serveSamplePackage(const QString &stageName, const QString &password,
                                           const QString &packageHost)
{
    const QString stage = mScratch.filePath(stageName);
    QDir(stage).removeRecursively();
    if (!QDir().mkpath(stage + QStringLiteral("/Mirova Render"))
        || !QFile::copy(mPackage, stage + QStringLiteral("/Mirova Render/mirovapackage.7z")))
        return {};
    return serveDownloadArchive(stage, QStringLiteral("MirovaRender-2.6.1.0498.exe"), password, packageHost);
}

QString TestInstallRun::serveDownloadArchive(const QString &stage, const QString &fileName, const QString &password,
                                             const QString &packageHost)
{
    const QString served = mScratch.filePath(QStringLiteral("served-") + fileName);
    QDir(served).removeRecursively();
    QDir().mkpath(served);
    const QString archive = served + QLatin1Char('/') + fileName;
    QProcess pack;
    pack.setWorkingDirectory(stage);
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-mx=0"), archive,
                          QStringLiteral("*")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-p") + password;
    pack.start(QStringLiteral("7zz"), arguments);
    if (!pack.waitForFinished(60000) || pack.exitCode() != 0)
        return {};
    const QByteArray md5 =
        QCryptographicHash::hash(readFile(archive), QCryptographicHash::Md5).toHex();
    const QString answer = served + QStringLiteral(".json");
    writeFile(answer, QStringLiteral("{\"code\":0,\"msg\":\"ok\",\"data\":{\"latestAvailableInstaller\":"
                                     "\"http://%1/packages/%2\",\"installerMd5\":\"%3\","
                                     "\"installerSize\":%4}}")
                          .arg(packageHost.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(mPort) : packageHost)
                          .arg(fileName, QString::fromLatin1(md5))
                          .arg(QFileInfo(archive).size())
                          .toUtf8());
    return startReleaseService(served, answer);
}

void TestInstallRun::packageArchiveBesideInstaller_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain name before .bak")
        << QStringList{QStringLiteral("mirovapackage.7z.bak"), QStringLiteral("mirovapackage.7z")}
        << QStringLiteral("mirovapackage.7z");
    QTest::newRow("lone .bak") << QStringList{QStringLiteral("mirovapackage.7z.bak")}
                               << QStringLiteral("mirovapackage.7z.bak");
    QTest::newRow("other letter case") << QStringList{QStringLiteral("MirovaPackage.7z")} << QString();
    QTest::newRow("hidden") << QStringList{QStringLiteral(".mirovapackage.7z")} << QString();
    QTest::newRow("folder of that name") << QStringList{QStringLiteral("mirovapackage.7z/")} << QString();
    QTest::newRow("none") << QStringList{QStringLiteral("readme.txt")} << QString();
}

void TestInstallRun::packageArchiveBesideInstaller()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    for (const QString &file : files) {
        if (file.endsWith(QLatin1Char('/')))
            QDir().mkpath(folder.filePath(file));
        else
            QVERIFY(writeFile(folder.filePath(file), "x"));
    }
    QCOMPARE(targetlayout::findPackage(folder.path()), expected.isEmpty() ? QString() : folder.filePath(expected));
    QCOMPARE(targetlayout::editionFolderName(), QStringLiteral("Mirova Render"));
}

void TestInstallRun::progressOnTheBar_data()
{
    QTest::addColumn<QString>("printed");  // printf format of what the stand-in 7-Zip writes
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("42%") << "42%% 3 - name" << QList<int>{42};
    QTest::newRow("rewritten line") << "  0%%\\b\\b\\b\\b 57%% 9 - a/b.txt" << QList<int>{57};
    QTest::newRow("line break at the end") << "42%% 3 - name\\r\\n" << QList<int>{};
    QTest::newRow("Python 99%") << "99%% 1 - Python3/python.exe" << QList<int>{99};
}

// The output of a real child process reaches the job's progress, and its exit code its outcome.
void TestInstallRun::progressOnTheBar()
{
    QFETCH(QString, printed);
    QFETCH(QList<int>, expected);
    QTemporaryDir folder;
    const QString tool = folder.filePath(QStringLiteral("7z.exe"));
    QVERIFY(writeFile(tool, QStringLiteral("#!/bin/sh\nprintf '%1'\nexit 1\n").arg(printed).toUtf8()));
    QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner));
    SevenZipJob job(tool);
    QList<int> percents;
    connect(&job, &SevenZipJob::progress, &job, [&percents](int percent) { percents.append(percent); });
    QSignalSpy ended(&job, &SevenZipJob::finished);
    job.start(QStringLiteral("archive.7z"), folder.path());
    QCOMPARE(ended.count(), 0);  // never inside start
    QVERIFY(ended.wait(10000));
    QCOMPARE(percents, expected);
    const auto outcome = ended.first().first().value<ExtractionOutcome>();
    QVERIFY(outcome.started && !outcome.crashed && outcome.exitCode == 1 && outcome.whole());
}

void TestInstallRun::defaultContentNeverOverwrites()
{
    QTemporaryDir workspace;
    QVERIFY(writeFile(workspace.filePath(QStringLiteral("content/m2/normal.jpg")), "the user's own"));
    InstallerApp windowApp(startup::StartKind::Continuation, QStringLiteral("en-US"));
    MainWindow &window = windowApp.window();
    InstallRun &state = window.run();
    state.setTargetPath(mSample + QStringLiteral("/tree"));
    state.setWorkSpacePath(workspace.path());
    window.run().copyDefaultContent();

    QCOMPARE(filesBelow(workspace.filePath(QStringLiteral("content"))),
             (QStringList{QStringLiteral("ext/33/texture.hdr"), QStringLiteral("m2/black_texture.jpg"),
                          QStringLiteral("m2/normal.jpg"), QStringLiteral("m2/white_texture.jpg")}));
    QCOMPARE(readFile(workspace.filePath(QStringLiteral("content/m2/normal.jpg"))), QByteArray("the user's own"));
    QCOMPARE(readFile(workspace.filePath(QStringLiteral("content/ext/33/texture.hdr"))),
             readFile(mSample + QStringLiteral("/tree/mirova_immerse/content/ext/33/texture.hdr")));
}

void TestInstallRun::webExtensionsMovedWithTheirNesting()
{
    QTemporaryDir scratch;
    const QString install = scratch.filePath(QStringLiteral("Mirova Render"));
    const QString config = scratch.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(install));
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-r"), mSample + QStringLiteral("/tree/web"), install}));
    const QStringList shipped = filesBelow(install + QStringLiteral("/web/extensions"));
    QVERIFY(shipped.contains(QStringLiteral("a/deep/er/c.json")));
    // An extensions folder of an earlier installation is replaced as a whole.
    QVERIFY(writeFile(config + QStringLiteral("/extensions/old/stale.js"), "old"));

    InstallerApp windowApp(startup::StartKind::Continuation, QStringLiteral("en-US"));

    MainWindow &window = windowApp.window();
    InstallRun &state = window.run();
    state.setTargetPath(install);
    state.setConfigPath(config);
    QVERIFY(state.moveWebExtensions());

    QCOMPARE(filesBelow(config + QStringLiteral("/extensions")), shipped);
    QCOMPARE(readFile(config + QStringLiteral("/extensions/a/b.js")),
             readFile(mSample + QStringLiteral("/tree/web/extensions/a/b.js")));
    QVERIFY(!QFileInfo::exists(install + QStringLiteral("/web/extensions")));

    // Without a configuration folder nothing moves (the target would be "/extensions").
    QVERIFY(writeFile(install + QStringLiteral("/web/extensions/x.js"), "x"));
    state.setConfigPath(QString());
    QVERIFY(state.moveWebExtensions());
    QVERIFY(QFile::exists(install + QStringLiteral("/web/extensions/x.js")));
}

void TestInstallRun::failedExtensionMoveKeepsItsSource()
{
    // A folder the installer may not change: its file cannot leave it. As root (CI) the step
    // runs as an unprivileged user; otherwise the folder's write permission is taken away.
    const bool asRoot = ::getuid() == 0;
    QTemporaryDir scratch(QStringLiteral("/tmp/mirova-move-XXXXXX"));
    QFile::setPermissions(scratch.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                              QFileDevice::ExeGroup);
    const QString world = scratch.filePath(QStringLiteral("world"));
    const QString install = world + QStringLiteral("/install");
    const QString config = world + QStringLiteral("/config");
    const QString from = install + QStringLiteral("/web/extensions");
    QVERIFY(writeFile(from + QStringLiteral("/free/a.js"), "a"));
    QVERIFY(writeFile(from + QStringLiteral("/locked/b.js"), "b"));
    QVERIFY(writeFile(from + QStringLiteral("/z.js"), "z"));
    const QString program = scratch.filePath(QStringLiteral("test_installrun"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QProcessEnvironment env = isolatedEnvironment(world + QStringLiteral("/child"));

    QStringList command{program, QStringLiteral("--scenario"), QStringLiteral("move-extensions"), install, config};
    if (asRoot) {
        QVERIFY(run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), world}));
        QVERIFY(run(QStringLiteral("chown"), {QStringLiteral("0:0"), from + QStringLiteral("/locked")}));
        command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")} + command;
        command.prepend(QStringLiteral("setpriv"));
    }
    QVERIFY(QFile::setPermissions(from + QStringLiteral("/locked"),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther));
    if (!asRoot)
        QVERIFY(QFile::setPermissions(from + QStringLiteral("/locked"),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    const ChildResult result = runChild(command.first(), command.mid(1), env);
    QFile::setPermissions(from + QStringLiteral("/locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(result.report("MOVED") == "over", qPrintable(describe(result)));
    QCOMPARE(result.report("ALL_MOVED"), QByteArray("0"));  // the run counts it as a failure

    QVERIFY(QFile::exists(config + QStringLiteral("/extensions/free/a.js")));
    QVERIFY(QFile::exists(config + QStringLiteral("/extensions/z.js")));
    // The file that could not move is still in its place, and so is the source folder.
    QCOMPARE(readFile(from + QStringLiteral("/locked/b.js")), QByteArray("b"));
    QVERIFY(!QFile::exists(from + QStringLiteral("/free/a.js")));
    if (asRoot)
        run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("0:0"), world});
}

void TestInstallRun::thumbnailProviderOnlyWhenVersionChanged_data()
{
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("registers");
    QTest::addColumn<QString>("keyAfter");
    QTest::newRow("same version") << "1.0.0.3" << "1.0.0.3" << true << false << "1.0.0.3";
    QTest::newRow("newer library") << "1.0.0.2" << "1.0.0.3" << true << true << "1.0.0.3";
    QTest::newRow("nothing registered yet") << "" << "1.0.0.3" << true << true << "1.0.0.3";
    QTest::newRow("no version resource, empty key") << "" << "" << true << true << "";
    QTest::newRow("library that does not load") << "1.0.0.2" << "1.0.0.3" << false << true << "1.0.0.2";
}

void TestInstallRun::thumbnailProviderOnlyWhenVersionChanged()
{
    QFETCH(QString, registered);
    QFETCH(QString, local);
    QFETCH(bool, loads);
    QFETCH(bool, registers);
    QFETCH(QString, keyAfter);

    platform::FakePlatform fake;
    fake.temp = QDir::tempPath().toStdString() + "/";
    platform::setInstance(&fake);
    {
        InstallerApp windowApp(startup::StartKind::Continuation, QStringLiteral("en-US"));
        MainWindow &window = windowApp.window();
        InstallRun &state = window.run();
        state.setTargetPath(QStringLiteral("/opt/Mirova Render"));
        const std::string library = "/opt/Mirova Render/framework/mra_thumbnail_provider.dll";
        fake.fileVersions[library] = local.toStdString();
        if (loads)
            fake.libraries[library] = true;
        if (!registered.isEmpty())
            registry::setText(kProviderKey, QStringLiteral("."), registered);
        fake.registeredLibraries.clear();
        fake.associationNotifications.clear();

        // onExtractFinished's step.
        QString version;
        if (window.run().needUpdateThumbnailDll(version))
            window.run().updateThumbnailDll(version);

        QCOMPARE(version, local);
        QCOMPARE(fake.registeredLibraries.size(), registers ? size_t(1) : size_t(0));
        if (registers)
            QCOMPARE(QString::fromStdString(fake.registeredLibraries.front()), QString::fromStdString(library));
        QCOMPARE(fake.associationNotifications, registers ? std::vector<bool>{true} : std::vector<bool>{});
        QCOMPARE(registry::value(kProviderKey, QStringLiteral(".")).toString(), keyAfter);
        QCOMPARE(registry::value(kProviderKey, QStringLiteral(".")).isValid(),
                 !registered.isEmpty() || (registers && loads));
    }
    platform::setInstance(nullptr);
}

void TestInstallRun::realProviderRegistersItself()
{
    // The sample provider is a shared object: the real platform loads it and calls its
    // DllRegisterServer, which leaves a trace.
    QTemporaryDir scratch;
    const QString install = scratch.filePath(QStringLiteral("Mirova Render"));
    QVERIFY(QDir().mkpath(install + QStringLiteral("/framework")));
    QVERIFY(QFile::copy(QStringLiteral(PROVIDER_PATH), install + QStringLiteral("/framework/mra_thumbnail_provider.dll")));
    const QString trace = scratch.filePath(QStringLiteral("provider.trace"));
    qputenv("MIROVA_PROVIDER_TRACE", trace.toUtf8());

    InstallerApp windowApp(startup::StartKind::Continuation, QStringLiteral("en-US"));

    MainWindow &window = windowApp.window();
    InstallRun &state = window.run();
    state.setTargetPath(install);
    QString version = QStringLiteral("unset");
    // No version resource in an ELF file: the version is empty, so it registers every time.
    QVERIFY(window.run().needUpdateThumbnailDll(version));
    QCOMPARE(version, QString());
    window.run().updateThumbnailDll(version);
    qunsetenv("MIROVA_PROVIDER_TRACE");

    QCOMPARE(readFile(trace), QByteArray("registered ") + (install + QStringLiteral("/framework/mra_thumbnail_provider.dll")).toUtf8() + "\n");
    const QVariant written = registry::value(kProviderKey, QStringLiteral("."));
    QVERIFY(written.isValid());
    QCOMPARE(written.toString(), QString());

    // With administrator rights (root), a library that another account could have swapped since
    // the extraction is not loaded: its folder belongs to that account now.
    if (::geteuid() != 0)
        return;
    QVERIFY(QFile::remove(trace));
    QVERIFY(::chown(QFile::encodeName(install + QStringLiteral("/framework")).constData(), 65534, 65534) == 0);
    qputenv("MIROVA_PROVIDER_TRACE", trace.toUtf8());
    QVERIFY(!window.run().updateThumbnailDll(version));
    qunsetenv("MIROVA_PROVIDER_TRACE");
    QVERIFY(!QFile::exists(trace));
}

void TestInstallRun::elevationParameterText_data()
{
    QTest::addColumn<QString>("install");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<bool>("currentUserOnly");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default folders with blanks")
        << "C:/Program Files/Mirova Render" << "D:/Mirova WorkSpace" << true << false
        << "\"C:/Program Files/Mirova Render\" \"D:/Mirova WorkSpace\" \"1\" \"0\"";
    QTest::newRow("non-ASCII, per-user folder not writable")
        << QStringLiteral("/opt/渲染 软件/Mirova Render") << QStringLiteral("/home/zoë/Mirova WorkSpace") << false << true
        << QStringLiteral("\"/opt/渲染 软件/Mirova Render\" \"/home/zoë/Mirova WorkSpace\" \"0\" \"1\"");
    // Characters the system's splitting treats specially cannot end a field early.
    QTest::newRow("quote in a folder name")
        << "/data/a\" \"b" << "/w" << true << true << "\"/data/a\\\" \\\"b\" \"/w\" \"1\" \"1\"";
    QTest::newRow("trailing backslash") << "/data/x\\" << "/w\\\\y" << true << true
                                        << "\"/data/x\\\\\" \"/w\\\\y\" \"1\" \"1\"";
}

void TestInstallRun::elevationParameterText()
{
    QFETCH(QString, install);
    QFETCH(QString, workspace);
    QFETCH(bool, fresh);
    QFETCH(bool, currentUserOnly);
    QFETCH(QString, expected);
    QCOMPARE(elevation::parameterText(install, workspace, fresh, currentUserOnly), expected);
}

void TestInstallRun::elevationHandOff_data()
{
    QTest::addColumn<bool>("currentUserOnly");
    QTest::addColumn<bool>("needElevation");
    QTest::addColumn<int>("elevatorExit");  // 126: the user declined; -1: no elevator program at all
    QTest::addColumn<int>("starts");        // elevated starts requested
    QTest::addColumn<bool>("windowStays");
    QTest::addColumn<bool>("customOpen");  // the custom panel was open at the click
    QTest::newRow("all users, consent") << false << false << 0 << 1 << false << false;
    QTest::newRow("folder not writable, consent") << true << true << 0 << 1 << false << false;
    QTest::newRow("declined twice: window stays, asks again") << false << false << 126 << 2 << true << false;
    QTest::newRow("declined with the custom panel open: compact window") << false << false << 126 << 2 << true << true;
    // The system refuses the start itself (the elevator is missing): nothing carries on, so the
    // window stays with the reason, and the user may try again or choose the current user.
    QTest::newRow("refused by the system: window stays with the reason") << false << false << -1 << 0 << true << false;
}

// The real platform layer starts the elevated copy through its elevator; a recording stand-in
// takes pkexec's place (MIROVA_ELEVATE_COMMAND) and writes each argument it receives on a line.
void TestInstallRun::elevationHandOff()
{
    QFETCH(bool, currentUserOnly);
    QFETCH(bool, needElevation);
    QFETCH(int, elevatorExit);
    QFETCH(int, starts);
    QFETCH(bool, windowStays);
    QFETCH(bool, customOpen);

    const QString root = scenarioRoot(QStringLiteral("elevate"));
    const QString record = root + QStringLiteral("/elevator.record");
    const QString elevator = root + QStringLiteral("/elevator.sh");
    QVERIFY(writeFile(elevator, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n"
                                               "echo ---- >> '%1'\nexit %2\n")
                                    .arg(record)
                                    .arg(elevatorExit)
                                    .toUtf8()));
    QFile::setPermissions(elevator, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    QProcessEnvironment env = isolatedEnvironment(root);
    env.insert(QStringLiteral("MIROVA_ELEVATE_COMMAND"),
               elevatorExit < 0 ? root + QStringLiteral("/no-such-elevator") : elevator);

    const QString install = root + QStringLiteral("/Program Files/渲染 Mirova Render");
    const QString workspace = root + QStringLiteral("/data/Mirova WorkSpace");
    const ChildResult result = runChild(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--scenario"), QStringLiteral("elevate"), install, workspace,
         currentUserOnly ? QStringLiteral("1") : QStringLiteral("0"),
         needElevation ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("2"),
         customOpen ? QStringLiteral("--custom") : QString()},
        env);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QCOMPARE(!result.report("STAYED").isEmpty(), windowStays);
    if (windowStays) {
        QCOMPARE(result.report("SIZE"), QByteArray("650x368"));
        QCOMPARE(result.report("INSTALL_HIDDEN"), QByteArray("0"));  // no install run started
        // Declined: nothing to say. Refused: the system's reason, each time.
        QCOMPARE(result.report("WARN").contains("administrator rights (error 2)"), elevatorExit < 0);
    }

    const QList<QByteArray> calls = readFile(record).split('\n');
    QStringList expectedCall{QCoreApplication::applicationFilePath(), install, workspace, QStringLiteral("1"),
                             currentUserOnly ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("----")};
    QStringList expected;
    for (int i = 0; i < starts; ++i)
        expected += expectedCall;
    QStringList seen;
    for (const QByteArray &line : calls) {
        if (!line.isEmpty())
            seen.append(QString::fromUtf8(line));
    }
    QCOMPARE(seen, expected);
}

// With the sample package beside the installer: no download, the tree, the configuration, the
// Python runtime, the extensions, a moving bar, and the launch button starting the launcher.
void TestInstallRun::installsPackageBesideInstallerAndLaunches()
{
    const QString root = scenarioRoot(QStringLiteral("beside"));
    const QString installerFolder = root + QStringLiteral("/installer");
    QVERIFY(QDir().mkpath(installerFolder));
    const QString installer = installerFolder + QStringLiteral("/InstallWizard");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), installer));
    QVERIFY(QFile::copy(mPackage, installerFolder + QStringLiteral("/mirovapackage.7z")));
    // Names that must not be taken: each is no archive, so taking one would fail the run.
    QVERIFY(writeFile(installerFolder + QStringLiteral("/mirovapackage.7z.bak"), "not an archive"));
    QVERIFY(writeFile(installerFolder + QStringLiteral("/MirovaPackage.7z"), "not an archive"));
    QVERIFY(writeFile(installerFolder + QStringLiteral("/.mirovapackage.7z"), "not an archive"));

    QProcessEnvironment env = isolatedEnvironment(root);
    const QString launched = root + QStringLiteral("/launcher.trace");
    env.insert(QStringLiteral("MIROVA_LAUNCHER_TRACE"), launched);
    // No desktop user is named: an ordinary account starts the launcher itself, root starts
    // nothing (the launcher's folder may be one another account can change) and says so.
    env.remove(QStringLiteral("PKEXEC_UID"));
    env.remove(QStringLiteral("SUDO_UID"));
    const bool rootWithoutDesktopUser = ::getuid() == 0 || ::geteuid() == 0;
    const QString install = root + QStringLiteral("/apps/Mirova Render");
    const QString workspace = root + QStringLiteral("/data/Mirova WorkSpace");

    const ChildResult result = runChild(installer, {QStringLiteral("--scenario"), QStringLiteral("install"),
                                                    install, workspace, QStringLiteral("--launch")},
                                        env);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QCOMPARE(result.report("TIP"), QByteArray("Installation Complete"));
    QCOMPARE(result.report("LAUNCH_VISIBLE"), QByteArray("1"));
    QCOMPARE(result.report("CLOSE_ENABLED"), QByteArray("1"));
    QVERIFY(!result.err.contains("start download package"));

    // The tree.
    QStringList expectedTree = filesBelow(mSample + QStringLiteral("/tree"));
    expectedTree.erase(std::remove_if(expectedTree.begin(), expectedTree.end(),
                                      [](const QString &file) { return file.startsWith(QLatin1String("web/")); }),
                       expectedTree.end());
    const QStringList tree = filesBelow(install);
    for (const QString &file : expectedTree)
        QVERIFY2(tree.contains(file), qPrintable(file));
    QCOMPARE(readFile(install + QStringLiteral("/mirova_launcher.exe")), readFile(QStringLiteral(LAUNCHER_PATH)));
    // The Python runtime unpacked in place, the archive kept.
    QVERIFY(tree.contains(QStringLiteral("Engine/Binaries/ThirdParty/Python3/python.exe")));
    QVERIFY(tree.contains(QStringLiteral("Engine/Binaries/ThirdParty/Python3/Lib/site-packages/README.txt")));
    QVERIFY(tree.contains(QStringLiteral("Engine/Binaries/ThirdParty/Python3.zip")));
    // The first installation completed: no incomplete-installation marker is left.
    QVERIFY(!QFileInfo::exists(install + InstallRun::kIncompleteMarker));
    // Extensions moved into the configuration folder with their nesting.
    QVERIFY(!QFileInfo::exists(install + QStringLiteral("/web/extensions")));
    const QString config = configFolderBelow(root + QStringLiteral("/home"));
    QVERIFY2(!config.isEmpty(), "no configuration folder");
    QCOMPARE(filesBelow(config + QStringLiteral("/extensions")),
             filesBelow(mSample + QStringLiteral("/tree/web/extensions")));
    QVERIFY(QFile::exists(config + QStringLiteral("/usr/usr.ini")));
    QVERIFY(QFile::exists(config + QStringLiteral("/config.ini")));
    // Default content in the workspace.
    QCOMPARE(filesBelow(workspace + QStringLiteral("/content")).size(), 4);

    // The bar moved through the extraction (100..200) and ended the Python step at 250. How many
    // steps 7-Zip reports depends on the machine's speed: it prints its progress at intervals of time.
    const QList<int> bar = barValues(result);
    const int extractionSteps =
        int(std::count_if(bar.cbegin(), bar.cend(), [](int v) { return v > 100 && v < 200; }));
    QVERIFY2(extractionSteps >= 1, result.report("BAR").constData());
    QCOMPARE(bar.last(), 250);
    QVERIFY(std::is_sorted(bar.cbegin(), bar.cend()));

    // The private tool folder is gone with the run.
    QCOMPARE(QDir(root + QStringLiteral("/tmp")).entryList({QStringLiteral("mirova-7zip-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());

    if (rootWithoutDesktopUser) {
        QCOMPARE(result.report("AFTER_LAUNCH_TIP"),
                 QByteArray("Mirova Render was not started with administrator rights. "
                            "Start it from the Start menu or the desktop shortcut."));
        QCOMPARE(result.report("AFTER_LAUNCH_VISIBLE"), QByteArray("1"));
        QVERIFY(result.err.contains("launch not started: this process has administrator rights"));
        // Nothing was started: the launch returned before any process was made, and the sample
        // launcher writes its trace as it starts.
        QVERIFY(!QFile::exists(launched));
        QVERIFY(waitUntilNoLauncherRuns());
        return;
    }
    // The launch button started the sample launcher, which found the version and the workspace.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(launched), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(launched).contains("workspace:"), 5000);
    const QByteArray seen = readFile(launched);
    QVERIFY2(seen.contains("version: 2.6.1.0498"), seen.constData());
    QVERIFY2(seen.contains("workspace: " + workspace.toUtf8()), seen.constData());
    QVERIFY(waitUntilNoLauncherRuns());
}

// After a download from loopback: the archive unpacked beside itself, the package found and
// installed, loose files removed, folders removed only when empty, the download archive kept.
void TestInstallRun::installsAfterDownload()
{
    // The vendor's layout plus a loose file and a subfolder next to the package archive.
    const QString stage = mScratch.filePath(QStringLiteral("stage-extra"));
    QDir(stage).removeRecursively();
    QVERIFY(QDir().mkpath(stage + QStringLiteral("/Mirova Render/docs")));
    QVERIFY(QFile::copy(mPackage, stage + QStringLiteral("/Mirova Render/mirovapackage.7z")));
    QVERIFY(writeFile(stage + QStringLiteral("/Mirova Render/readme.txt"), "loose"));
    QVERIFY(writeFile(stage + QStringLiteral("/Mirova Render/docs/guide.txt"), "kept"));

    struct Case {
        QString stage;
        QString fileName;
        bool foldersStay;
    };
    // The sample's own download archive (only the package inside), then the one with extras.
    const QString sampleStage = mScratch.filePath(QStringLiteral("stage-plain"));
    QDir(sampleStage).removeRecursively();
    QVERIFY(QDir().mkpath(sampleStage + QStringLiteral("/Mirova Render")));
    QVERIFY(QFile::copy(mPackage, sampleStage + QStringLiteral("/Mirova Render/mirovapackage.7z")));
    for (const Case &c : {Case{sampleStage, QStringLiteral("MirovaRender-2.6.1.0498.exe"), false},
                          Case{stage, QStringLiteral("MirovaRender-2.6.2.0100.exe"), true}}) {
        const QString base = serveDownloadArchive(c.stage, c.fileName);
        QVERIFY(!base.isEmpty());
        const QString root = scenarioRoot(QStringLiteral("download"));
        QProcessEnvironment env = isolatedEnvironment(root);
        env.insert(QStringLiteral("MIROVA_RELEASE_URL"), base);
        const QString install = root + QStringLiteral("/apps/Mirova Render");
        const QString workspace = root + QStringLiteral("/data/Mirova WorkSpace");

        const ChildResult result = runChild(QCoreApplication::applicationFilePath(),
                                            {QStringLiteral("--scenario"), QStringLiteral("install"), install, workspace},
                                            env);
        QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.report("TIP"), QByteArray("Installation Complete"));
        QVERIFY(QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
        QVERIFY(QFile::exists(install + QStringLiteral("/Engine/Binaries/ThirdParty/Python3/python.exe")));
        // The window kept serving its events while the download was checked and unpacked.
        QVERIFY2(result.report("UNPACK_TICKS").toInt() > 0, qPrintable(describe(result)));
        // Unpacked while its digest was checked, and taken once the check had passed.
        QVERIFY2(result.err.contains("unpacking the download while it is checked")
                     && result.err.contains("the download was unpacked while it was checked"),
                 qPrintable(describe(result)));

        QStringList downloads;
        QDirIterator it(root + QStringLiteral("/home"), {c.fileName}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            downloads.append(it.next());
        QCOMPARE(downloads.size(), 1);  // the download archive stays
        const QString unpackFolder = downloads.first().chopped(4);
        const QString inner = unpackFolder + QStringLiteral("/Mirova Render");
        QVERIFY(!QFile::exists(inner + QStringLiteral("/mirovapackage.7z")));
        QVERIFY(!QFile::exists(inner + QStringLiteral("/readme.txt")));
        QCOMPARE(QFileInfo::exists(unpackFolder), c.foldersStay);
        QCOMPARE(QFileInfo::exists(inner), c.foldersStay);
        if (c.foldersStay)
            QCOMPARE(readFile(inner + QStringLiteral("/docs/guide.txt")), QByteArray("kept"));

        const QList<int> bar = barValues(result);
        QVERIFY2(std::any_of(bar.cbegin(), bar.cend(), [](int v) { return v > 100 && v < 200; }) &&
                     bar.last() == 250,
                 result.report("BAR").constData());
    }
    stopReleaseService();
}

// A download whose digest does not match was being unpacked while it was checked: 7-Zip is
// stopped and everything it unpacked goes with the folder it made; nothing is installed.
void TestInstallRun::downloadThatFailsItsCheckLeavesNoUnpack()
{
    const QString name = QStringLiteral("MirovaRender-2.6.1.0498.exe");
    QVERIFY(!serveSamplePackage(QStringLiteral("stage-badmd5")).isEmpty());
    // The same package, served with a release record that names another digest.
    const QString served = mScratch.filePath(QStringLiteral("served-") + name);
    const QString answer = served + QStringLiteral(".json");
    QByteArray record = readFile(answer);
    const int at = record.indexOf("\"installerMd5\":\"") + 16;
    QVERIFY(at > 16);
    record.replace(at, 32, QByteArray(32, '0'));
    QVERIFY(writeFile(answer, record));
    const QString base = startReleaseService(served, answer);
    QVERIFY(!base.isEmpty());

    const ChildResult result = runInstallScenario(QStringLiteral("badmd5"), base);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QCOMPARE(result.report("RETRY_VISIBLE"), QByteArray("1"));
    QVERIFY2(result.err.contains("md5 mismatch") && result.err.contains("unpacking the download while it is checked")
                 && result.err.contains("its unpack is removed"),
             qPrintable(describe(result)));
    const QString root = mScratch.filePath(QStringLiteral("scenario-badmd5"));
    QCOMPARE(QDir(root + QStringLiteral("/home/Downloads")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/apps/Mirova Render/mirova_launcher.exe")));
}

void TestInstallRun::unpackLeavesWhatWasInDownloadsAlone_data()
{
    QTest::addColumn<QString>("archiveName");   // the release's download archive
    QTest::addColumn<QString>("userEntry");     // what the user has at the archive's name without extension
    QTest::addColumn<bool>("link");              // userEntry is a link to the user's folder "Projects"
    QTest::addColumn<QStringList>("userFiles");  // below userEntry (below "Projects" for a link)
    QTest::addColumn<bool>("inDownloads");       // the archive is in Downloads already: unpacked after its check

    const QString release = QStringLiteral("MirovaRender-2.6.1.0498.exe");
    const QString versionFolder = QStringLiteral("MirovaRender-2.6.1.0498");
    const QStringList work{QStringLiteral("Mirova Render/notes.txt"), QStringLiteral("Mirova Render/scene.mrs")};
    const QStringList photos{QStringLiteral("notes.txt"), QStringLiteral("Mirova Render/trip.jpg")};
    for (const bool inDownloads : {false, true}) {
        const char *when = inDownloads ? ", archive already in Downloads" : ", unpacked during the check";
        QTest::addRow("user's folder at the unpack name%s", when)
            << release << versionFolder << false << work << inDownloads;
        QTest::addRow("link to the user's projects at the unpack name%s", when)
            << release << versionFolder << true << work << inDownloads;
        // The archive brings a notes.txt of its own beside "Mirova Render".
        QTest::addRow("release named like the user's photos%s", when)
            << QStringLiteral("photos.7z") << QStringLiteral("photos") << false << photos << inDownloads;
    }
}

// Downloads already holds a folder (or a link to one) at the name the download archive is
// unpacked under: the run unpacks into a new folder of its own beside it and removes only that,
// so every file of the user stays as it was and the installation completes.
void TestInstallRun::unpackLeavesWhatWasInDownloadsAlone()
{
    QFETCH(QString, archiveName);
    QFETCH(QString, userEntry);
    QFETCH(bool, link);
    QFETCH(QStringList, userFiles);
    QFETCH(bool, inDownloads);

    const QString stage = mScratch.filePath(QStringLiteral("stage-user-") + archiveName);
    QDir(stage).removeRecursively();
    QVERIFY(QDir().mkpath(stage + QStringLiteral("/Mirova Render")));
    QVERIFY(QFile::copy(mPackage, stage + QStringLiteral("/Mirova Render/mirovapackage.7z")));
    QVERIFY(writeFile(stage + QStringLiteral("/notes.txt"), "the archive's notes"));
    const QString base = serveDownloadArchive(stage, archiveName);
    QVERIFY(!base.isEmpty());

    const QString root = scenarioRoot(QStringLiteral("user-downloads"));
    QProcessEnvironment env = isolatedEnvironment(root);
    env.insert(QStringLiteral("MIROVA_RELEASE_URL"), base);
    const QString downloads = root + QStringLiteral("/home/Downloads");
    const QString entry = downloads + QLatin1Char('/') + userEntry;
    const QString userFolder = link ? root + QStringLiteral("/home/Projects") : entry;
    QVERIFY(QDir().mkpath(downloads));
    if (link)
        QVERIFY(QFile::link(userFolder, entry));
    for (const QString &file : userFiles)
        QVERIFY(writeFile(userFolder + QLatin1Char('/') + file, "the user's " + file.toUtf8()));
    if (inDownloads) {
        QVERIFY(QFile::copy(mScratch.filePath(QStringLiteral("served-") + archiveName + QLatin1Char('/') + archiveName),
                            downloads + QLatin1Char('/') + archiveName));
    }

    const QString install = root + QStringLiteral("/apps/Mirova Render");
    const ChildResult result = runChild(QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--scenario"), QStringLiteral("install"), install,
                                         root + QStringLiteral("/data/Mirova WorkSpace")},
                                        env);
    stopReleaseService();
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QVERIFY2(result.report("TIP") == "Installation Complete", qPrintable(describe(result)));
    QVERIFY(QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));

    // Every file of the user is there, unchanged, and nothing was added among them.
    QCOMPARE(filesBelow(userFolder), [&] { QStringList sorted = userFiles; sorted.sort(); return sorted; }());
    for (const QString &file : userFiles)
        QCOMPARE(readFile(userFolder + QLatin1Char('/') + file), "the user's " + file.toUtf8());
    QCOMPARE(QFileInfo(entry).isSymLink(), link);
    if (link)
        QCOMPARE(QFileInfo(entry).symLinkTarget(), userFolder);
    // What is left of the run's own unpack folder beside it: only what the archive brought beside
    // "Mirova Render" (its notes.txt), as after any download.
    QStringList left = QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    left.removeOne(archiveName);
    left.removeOne(userEntry);
    QCOMPARE(left.size(), 1);
    QCOMPARE(filesBelow(downloads + QLatin1Char('/') + left.first()), QStringList{QStringLiteral("notes.txt")});
    QCOMPARE(readFile(downloads + QLatin1Char('/') + left.first() + QStringLiteral("/notes.txt")),
             QByteArray("the archive's notes"));
    QCOMPARE(result.err.contains("unpacking the download while it is checked"), !inDownloads);
    QVERIFY(result.err.contains("of the user is there; trying another name beside it"));
}

void TestInstallRun::killDuringTheCheckIsRecoveredFrom_data()
{
    QTest::addColumn<bool>("tampered");  // after the kill, a file lies where the archive's folder belongs
    QTest::newRow("leftover as the kill left it") << false;
    QTest::newRow("leftover changed after the kill") << true;
}

// The installer is killed with its 7-Zip while the download is checked: the unpack folder it was
// filling stays in Downloads. The next run recovers: it trusts nothing in that folder, unpacks the
// checked download afresh and completes, and no unpack folder of either run is left.
void TestInstallRun::killDuringTheCheckIsRecoveredFrom()
{
    QFETCH(bool, tampered);
    const QString name = QStringLiteral("MirovaRender-2.6.1.0498.exe");
    const QString base = serveSamplePackage(QStringLiteral("stage-kill"));
    QVERIFY(!base.isEmpty());
    const QString root = scenarioRoot(QStringLiteral("kill-check"));
    QProcessEnvironment env = isolatedEnvironment(root);
    env.insert(QStringLiteral("MIROVA_RELEASE_URL"), base);
    const QString downloads = root + QStringLiteral("/home/Downloads");
    const QString leftover = downloads + QStringLiteral("/MirovaRender-2.6.1.0498");
    const QString install = root + QStringLiteral("/apps/Mirova Render");
    const QStringList arguments{QStringLiteral("--scenario"), QStringLiteral("install"), install,
                                root + QStringLiteral("/data/Mirova WorkSpace")};

    const ChildResult killed = runChild(QCoreApplication::applicationFilePath(),
                                        arguments + QStringList{QStringLiteral("--kill-at-check")}, env);
    QVERIFY2(killed.finished && killed.report("KILLED") == "check", qPrintable(describe(killed)));
    QVERIFY2(QFileInfo(leftover).isDir(), qPrintable(describe(killed)));
    QVERIFY(!QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
    if (tampered) {
        QVERIFY(QDir(leftover + QStringLiteral("/Mirova Render")).removeRecursively());
        QVERIFY(writeFile(leftover + QStringLiteral("/Mirova Render"), "not the archive's folder"));
    }

    for (int run = 1; run <= 2; ++run) {  // and the run after it
        const ChildResult result = runChild(QCoreApplication::applicationFilePath(), arguments, env);
        QByteArrayList unpackLines;  // what 7-Zip and the unpack said, cut off in describe's tail
        for (const QByteArray &line : result.err.split('\n')) {
            if (line.contains("7z: ") || line.contains("unpack") || line.contains("unzip"))
                unpackLines.append(line);
        }
        const QString told = QStringLiteral("run %1\n--- unpack\n").arg(run) + QString::fromUtf8(unpackLines.join('\n'))
                             + QStringLiteral("\n") + describe(result);
        QVERIFY2(result.finished && result.exitCode == 0, qPrintable(told));
        QVERIFY2(result.report("TIP") == "Installation Complete", qPrintable(told));
        QCOMPARE(result.err.contains("unpack folder left by a run that did not end, removed: " + leftover.toUtf8()), run == 1);
        QVERIFY(QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList{name});
    }
    stopReleaseService();
}

void TestInstallRun::downloadWithoutPackageIsAFailure()
{
    const QString stage = mScratch.filePath(QStringLiteral("stage-empty"));
    QDir(stage).removeRecursively();
    QVERIFY(writeFile(stage + QStringLiteral("/Mirova Render/readme.txt"), "no package here"));
    const QString base = serveDownloadArchive(stage, QStringLiteral("MirovaRender-2.6.1.0498.exe"));
    QVERIFY(!base.isEmpty());

    const ChildResult result = runInstallScenario(QStringLiteral("nopackage"), base);
    const QString install = mScratch.filePath(QStringLiteral("scenario-nopackage/apps/Mirova Render"));
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QVERIFY2(result.report("FATAL").contains("UnknownError"), qPrintable(describe(result)));
    QVERIFY(result.err.contains("install result: error code: -2"));
    QCOMPARE(result.report("TIP"), QByteArray());
    QVERIFY(!QFile::exists(install + QStringLiteral("/config.ini")));
    // The failed run takes its unpack folder with it; the download archive stays.
    QCOMPARE(QDir(mScratch.filePath(QStringLiteral("scenario-nopackage/home/Downloads")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("MirovaRender-2.6.1.0498.exe")});
}

void TestInstallRun::extractionOutcome_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<bool>("completes");
    QTest::newRow("success") << 0 << false << true;
    QTest::newRow("warnings go on") << 1 << false << true;
    QTest::newRow("fatal error") << 2 << false << false;
    QTest::newRow("out of memory") << 8 << false << false;
    QTest::newRow("crash") << 11 << true << false;
}

// The end of the main extraction over a tree in place: a crash or a fatal exit code reports
// the error and ends with the fatal message after the Python step; nothing is registered.
void TestInstallRun::extractionOutcome()
{
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(bool, completes);
    const QString root = scenarioRoot(QStringLiteral("finish"));
    const QString install = root + QStringLiteral("/apps/Mirova Render");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/apps")));
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-r"), mSample + QStringLiteral("/tree"), install}));
    const QString workspace = root + QStringLiteral("/data/Mirova WorkSpace");

    const ChildResult result = runChild(QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--scenario"), QStringLiteral("finish"), install, workspace,
                                         QString::number(exitCode), crashed ? QStringLiteral("1") : QStringLiteral("0")},
                                        isolatedEnvironment(root));
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    // The Python step ran first in every case.
    QVERIFY(QFile::exists(install + QStringLiteral("/Engine/Binaries/ThirdParty/Python3/python.exe")));
    if (completes) {
        QCOMPARE(result.report("TIP"), QByteArray("Installation Complete"));
        QCOMPARE(result.err.contains("7z finished with warnings"), exitCode == 1);
        QCOMPARE(filesBelow(workspace + QStringLiteral("/content")).size(), 4);
    } else {
        QVERIFY2(result.report("FATAL").contains("UnknownError"), qPrintable(describe(result)));
        QVERIFY(result.err.contains("install result: error code: " + QByteArray::number(exitCode)));
        QCOMPARE(result.report("TIP"), QByteArray());
        QVERIFY(!QFileInfo::exists(workspace + QStringLiteral("/content")));
        QVERIFY(QFileInfo::exists(install + QStringLiteral("/web/extensions")));
    }
}

// The vendor's config.ini starts with a comment: the installation completes, and the installed
// file and the configuration folder's copy keep every line of it beside the pointer to that folder.
void TestInstallRun::packageConfigStartingWithACommentInstalls()
{
    const QString root = scenarioRoot(QStringLiteral("commented-config"));
    const QString tree = root + QStringLiteral("/tree");
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-r"), mSample + QStringLiteral("/tree"), tree}));
    const QByteArray vendorConfig("# Mirova Render, as packed\n[Version]\nInstallerVersion=2.6.1.0498\n");
    QVERIFY(writeFile(tree + QStringLiteral("/config.ini"), vendorConfig));
    const QString installer = installerWithPackage(root, tree);
    QVERIFY(!installer.isEmpty());
    const QString install = root + QStringLiteral("/apps/Mirova Render");

    const ChildResult result = runChild(installer, {QStringLiteral("--scenario"), QStringLiteral("install"), install,
                                                    root + QStringLiteral("/data/Mirova WorkSpace")},
                                        isolatedEnvironment(root));
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QVERIFY2(result.report("TIP") == "Installation Complete", qPrintable(describe(result)));
    const QString config = configFolderBelow(root + QStringLiteral("/home"));
    QVERIFY2(!config.isEmpty(), "no configuration folder");
    const QByteArray installed = readFile(install + QStringLiteral("/config.ini"));
    QVERIFY2(installed.startsWith(vendorConfig), installed.constData());
    QCOMPARE(QSettings(install + QStringLiteral("/config.ini"), QSettings::IniFormat)
                 .value(QStringLiteral("ConfigPath/Path")).toString(),
             QFileInfo(config).fileName());
    QCOMPARE(readFile(config + QStringLiteral("/config.ini")), vendorConfig);
}

// The unpacking tool cannot be written (the temporary folder is a file), so 7-Zip cannot start:
// the Python step does not wait for ever, and the install run ends with the fatal message
// instead of waiting with a disabled close button.
void TestInstallRun::sevenZipThatCannotStart()
{
    const QString root = scenarioRoot(QStringLiteral("nostart"));
    QProcessEnvironment env = isolatedEnvironment(root);
    const QString blocked = root + QStringLiteral("/tmp-is-a-file");
    QVERIFY(writeFile(blocked, "file"));
    env.insert(QStringLiteral("TMPDIR"), blocked);

    const QString tree = root + QStringLiteral("/tree");
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-r"), mSample + QStringLiteral("/tree"), tree}));
    const ChildResult python = runChild(QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--scenario"), QStringLiteral("python"), tree}, env, 60000);
    QVERIFY2(python.finished && python.report("PYTHON") == "over", qPrintable(describe(python)));
    QVERIFY(!QFile::exists(tree + QStringLiteral("/Engine/Binaries/ThirdParty/Python3/python.exe")));

    const QString installerFolder = root + QStringLiteral("/installer");
    QVERIFY(QDir().mkpath(installerFolder));
    const QString installer = installerFolder + QStringLiteral("/InstallWizard");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), installer));
    QVERIFY(QFile::copy(mPackage, installerFolder + QStringLiteral("/mirovapackage.7z")));
    const ChildResult result = runChild(installer, {QStringLiteral("--scenario"), QStringLiteral("install"),
                                                    root + QStringLiteral("/apps/Mirova Render"),
                                                    root + QStringLiteral("/data/Mirova WorkSpace")},
                                        env, 60000);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QVERIFY2(result.report("FATAL").contains("UnknownError"), qPrintable(describe(result)));
    QVERIFY(result.err.contains("install result: error code: -1"));
}

// A close request of the system (Alt+F4, the taskbar, a log-off): ignored while 7-Zip works (the
// package and the Python runtime are installed whole and the window stays), and during the
// download the same end as the close button (exit 0, nothing extracted).
void TestInstallRun::systemCloseInEachPhase()
{
    {
        const QString root = scenarioRoot(QStringLiteral("close-python"));
        const QString tree = root + QStringLiteral("/tree");
        QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-r"), mSample + QStringLiteral("/tree"), tree}));
        const ChildResult result = runChild(QCoreApplication::applicationFilePath(),
                                            {QStringLiteral("--scenario"), QStringLiteral("python"), tree,
                                             QStringLiteral("--close")},
                                            isolatedEnvironment(root));
        QVERIFY2(result.finished && result.exitCode == 0 && result.report("PYTHON") == "over", qPrintable(describe(result)));
        QCOMPARE(result.report("VISIBLE"), QByteArray("1"));
        QVERIFY(result.err.contains("close request ignored"));
        QCOMPARE(filesBelow(tree + QStringLiteral("/Engine/Binaries/ThirdParty/Python3")),
                 (QStringList{QStringLiteral("Lib/os.py"), QStringLiteral("Lib/site-packages/README.txt"),
                              QStringLiteral("python.exe")}));
    }
    {
        const QString root = scenarioRoot(QStringLiteral("close-extraction"));
        const QString installerFolder = root + QStringLiteral("/installer");
        QVERIFY(QDir().mkpath(installerFolder));
        const QString installer = installerFolder + QStringLiteral("/InstallWizard");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), installer));
        QVERIFY(QFile::copy(mPackage, installerFolder + QStringLiteral("/mirovapackage.7z")));
        const QString install = root + QStringLiteral("/apps/Mirova Render");
        const ChildResult result = runChild(installer, {QStringLiteral("--scenario"), QStringLiteral("install"), install,
                                                        root + QStringLiteral("/data/Mirova WorkSpace"),
                                                        QStringLiteral("--close-at"), QStringLiteral("extraction")},
                                            isolatedEnvironment(root));
        QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.report("TIP"), QByteArray("Installation Complete"));
        QCOMPARE(result.report("VISIBLE"), QByteArray("1"));
        QVERIFY(result.err.contains("close request ignored"));
        QVERIFY(!result.err.contains("Destroyed while process"));
        QVERIFY(QFile::exists(install + QStringLiteral("/Engine/Binaries/ThirdParty/Python3/python.exe")));
    }
    {
        const QString base = serveSamplePackage(QStringLiteral("stage-close"));
        QVERIFY(!base.isEmpty());
        const QString root = scenarioRoot(QStringLiteral("close-download"));
        QProcessEnvironment env = isolatedEnvironment(root);
        env.insert(QStringLiteral("MIROVA_RELEASE_URL"), base);
        const QString install = root + QStringLiteral("/apps/Mirova Render");
        const ChildResult result = runChild(QCoreApplication::applicationFilePath(),
                                            {QStringLiteral("--scenario"), QStringLiteral("install"), install,
                                             root + QStringLiteral("/data/Mirova WorkSpace"), QStringLiteral("--close-at"),
                                             QStringLiteral("download")},
                                            env);
        stopReleaseService();
        QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.report("TIP"), QByteArray());
        QVERIFY(result.err.contains("close request"));
        QVERIFY(!result.err.contains("unzip package"));
        QVERIFY(!result.err.contains("after download : "));
        QVERIFY(!QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
    }
}

void TestInstallRun::brokenArchivesFailTheInstallation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("logLine");
    QTest::addColumn<int>("errorCode");
    QTest::newRow("encrypted package") << "package" << QByteArray("the package archive is encrypted") << 2;
    QTest::newRow("encrypted Python runtime") << "python" << QByteArray("the runtime archive is encrypted") << 2;
    QTest::newRow("damaged Python runtime") << "damaged" << QByteArray("install python: exit status 0 exit code 2") << 2;
    QTest::newRow("Python runtime on a full volume") << "full" << QByteArray("No space left on device") << 2;
    QTest::newRow("encrypted download archive") << "download" << QByteArray("the download archive is encrypted") << -2;
}

// 7-Zip never waits for a password (its input is closed, an empty password is given), and a
// package or Python runtime that cannot be extracted whole is a failed installation: the fatal
// message and the install result "error", never "Installation Complete".
void TestInstallRun::brokenArchivesFailTheInstallation()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, logLine);
    QFETCH(int, errorCode);
    const QString root = scenarioRoot(QStringLiteral("broken-") + kind);
    QProcessEnvironment env = isolatedEnvironment(root);
    const QString install = root + QStringLiteral("/apps/Mirova Render");
    const QString tree = root + QStringLiteral("/tree");
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-r"), mSample + QStringLiteral("/tree"), tree}));
    const QString pythonZip = tree + QStringLiteral("/Engine/Binaries/ThirdParty/Python3.zip");
    QString installer = QCoreApplication::applicationFilePath();
    bool mounted = false;
    if (kind == QLatin1String("package")) {
        installer = installerWithPackage(root, tree, QStringLiteral("secret"));
    } else if (kind == QLatin1String("python") || kind == QLatin1String("full")) {
        // A runtime whose unpacking needs room: 8 MiB that do not compress.
        const QString runtime = root + QStringLiteral("/runtime/Python3");
        QVERIFY(writeFile(runtime + QStringLiteral("/python.exe"), "python"));
        QVERIFY(run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c 8388608 /dev/urandom > \"$0\""),
                                           runtime + QStringLiteral("/lib.bin")}));
        QVERIFY(QFile::remove(pythonZip));
        QStringList arguments{QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx=0"), QStringLiteral("-bso0"),
                              pythonZip, runtime};
        if (kind == QLatin1String("python"))
            arguments << QStringLiteral("-psecret");
        QVERIFY(run(QStringLiteral("7zz"), arguments));
        installer = installerWithPackage(root, tree);
        if (kind == QLatin1String("full")) {
            // The install folder's volume holds the tree and its runtime archive, not the unpacked runtime.
            qint64 treeBytes = 0;
            QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                treeBytes += QFileInfo(it.next()).size();
            QVERIFY(QDir().mkpath(install));
            // Mode 0755: a tmpfs's root is open to everyone by default, which no install folder of
            // a run with administrator rights may be.
            const QString size = QStringLiteral("size=%1k,mode=0755").arg((treeBytes + 2 * 1024 * 1024) / 1024);
            if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                           size, QStringLiteral("tmpfs"), install}) != 0)
                QSKIP("mounting a small tmpfs needs root (CI runs as root)");
            mounted = true;
        }
    } else if (kind == QLatin1String("damaged")) {
        QFile zip(pythonZip);
        QVERIFY(zip.open(QIODevice::ReadWrite) && zip.resize(zip.size() / 2));
        zip.close();
        installer = installerWithPackage(root, tree);
    } else {
        const QString base = serveSamplePackage(QStringLiteral("stage-encrypted"), QStringLiteral("secret"));
        QVERIFY(!base.isEmpty());
        env.insert(QStringLiteral("MIROVA_RELEASE_URL"), base);
    }
    QVERIFY(!installer.isEmpty());
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {install});
    });

    const ChildResult result = runChild(installer, {QStringLiteral("--scenario"), QStringLiteral("install"), install,
                                                    root + QStringLiteral("/data/Mirova WorkSpace")},
                                        env, 60000);
    stopReleaseService();
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QVERIFY2(result.report("FATAL").contains("UnknownError"), qPrintable(describe(result)));
    QVERIFY2(result.err.contains(logLine), qPrintable(describe(result)));
    QVERIFY(result.err.contains("install result: error code: " + QByteArray::number(errorCode)));
    QCOMPARE(result.report("TIP"), QByteArray());
}

// A file of the installed tree that cannot be replaced (held by a running program on Windows;
// here in a folder of another user): 7-Zip extracts the rest and exits with 2. The installation
// keeps its configuration pointer, registration and extensions, the user is told which file is in
// use and may retry, and the result is "error", never "done".
void TestInstallRun::filesInUseOverAnInstallation()
{
    if (::getuid() != 0)
        QSKIP("handing a folder to another user needs root (CI runs as root)");
    QTemporaryDir scratch(QStringLiteral("/tmp/mirova-inuse-XXXXXX"));
    QFile::setPermissions(scratch.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString world = scratch.filePath(QStringLiteral("world"));
    const QString installerFolder = world + QStringLiteral("/installer");
    QVERIFY(QDir().mkpath(installerFolder));
    const QString program = installerFolder + QStringLiteral("/InstallWizard");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(QFile::copy(mPackage, installerFolder + QStringLiteral("/mirovapackage.7z")));
    const QProcessEnvironment env = isolatedEnvironment(world + QStringLiteral("/child"));
    const QString install = world + QStringLiteral("/apps/Mirova Render");
    QVERIFY(QDir().mkpath(install));
    QVERIFY(run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), world}));
    const auto giveBack = qScopeGuard([&] { run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("0:0"), world}); });
    const QStringList command{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                              QStringLiteral("--"), program, QStringLiteral("--scenario"), QStringLiteral("install"),
                              install, world + QStringLiteral("/data/Mirova WorkSpace")};

    const ChildResult first = runChild(QStringLiteral("setpriv"), command, env);
    QVERIFY2(first.finished && first.report("TIP") == "Installation Complete", qPrintable(describe(first)));
    const QString pointer = QSettings(install + QStringLiteral("/config.ini"), QSettings::IniFormat)
                                .value(QStringLiteral("ConfigPath/Path")).toString();
    QVERIFY(!pointer.isEmpty());

    // The provider's folder now belongs to another user: its library cannot be replaced.
    QVERIFY(run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("0:0"), install + QStringLiteral("/framework")}));
    const ChildResult second = runChild(QStringLiteral("setpriv"), command, env);
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(describe(second)));
    QVERIFY2(second.report("TIP").contains("in use (mra_thumbnail_provider.dll)"), qPrintable(describe(second)));
    QCOMPARE(second.report("RETRY_VISIBLE"), QByteArray("1"));
    QCOMPARE(second.report("FATAL"), QByteArray());
    QVERIFY(second.err.contains("install result: error code: 2"));
    QCOMPARE(QSettings(install + QStringLiteral("/config.ini"), QSettings::IniFormat)
                 .value(QStringLiteral("ConfigPath/Path")).toString(),
             pointer);
    QVERIFY(!QFileInfo::exists(install + QStringLiteral("/web/extensions")));
    QVERIFY(second.err.contains("extraction failed over an existing installation"));
}

void TestInstallRun::configurationVolumeFull_data()
{
    QTest::addColumn<int>("extensionSize");
    QTest::addColumn<int>("freePages");  // -1: an empty volume of 256 KiB
    QTest::newRow("extension larger than the volume") << 1048576 << -1;
    // Writes of up to 16 KiB wait in Qt's buffer and fail only when the file is closed.
    QTest::newRow("small files, one page free") << 12000 << 1;
    QTest::newRow("small files, four pages free") << 12000 << 4;
}

// The configuration folder's volume fills up while the run writes the user's settings and moves
// the web extensions there: every file there is whole or absent, an extension that does not fit
// stays whole where it was, and the run is a failure, never "Installation Complete".
void TestInstallRun::configurationVolumeFull()
{
    QFETCH(int, extensionSize);
    QFETCH(int, freePages);
    const QString root = scenarioRoot(QStringLiteral("config-full"));
    const QProcessEnvironment env = isolatedEnvironment(root);
    const QString configRoot = root + QStringLiteral("/home/.local/share/MirovaConfig");
    QVERIFY(QDir().mkpath(configRoot));
    const QString tree = root + QStringLiteral("/tree");
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-r"), mSample + QStringLiteral("/tree"), tree}));
    const QString big = QStringLiteral("/web/extensions/big/huge.js");
    QVERIFY(QDir().mkpath(QFileInfo(tree + big).path()));
    QVERIFY(run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c %1 /dev/urandom > \"$0\"").arg(extensionSize),
                                      tree + big}));
    const QByteArray extension = readFile(tree + big);
    const QString installer = installerWithPackage(root, tree);
    QVERIFY(!installer.isEmpty());
    NearlyFullVolume nearlyFull(configRoot);
    if (freePages < 0) {
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                       QStringLiteral("size=256k"), QStringLiteral("tmpfs"), configRoot}) != 0)
            QSKIP("mounting a small tmpfs needs root (CI runs as root)");
    } else {
        if (!nearlyFull.mount())
            QSKIP("mounting a small tmpfs needs root (CI runs as root)");
        QVERIFY(nearlyFull.leaveFree(freePages));
    }
    const auto unmount = qScopeGuard([&] {
        if (freePages < 0)
            QProcess::execute(QStringLiteral("umount"), {configRoot});
    });

    const QString install = root + QStringLiteral("/apps/Mirova Render");
    const ChildResult result = runChild(installer, {QStringLiteral("--scenario"), QStringLiteral("install"), install,
                                                    root + QStringLiteral("/data/Mirova WorkSpace")},
                                        env);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QVERIFY2(result.report("FATAL").contains("UnknownError"), qPrintable(describe(result)));
    QVERIFY(result.err.contains("install result: error code: -4"));
    QCOMPARE(result.report("TIP"), QByteArray());
    const QString config = configFolderBelow(root + QStringLiteral("/home"));
    QVERIFY(!config.isEmpty());
    // Whole in one place: where it was, or moved.
    const bool moved = QFileInfo::exists(config + QStringLiteral("/extensions/big/huge.js"));
    QVERIFY(moved != QFileInfo::exists(install + big));
    QVERIFY(readFile(moved ? config + QStringLiteral("/extensions/big/huge.js") : install + big) == extension);
    if (freePages < 0)
        QVERIFY(!moved);
    QDirIterator files(config, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        const QString relative = QDir(config).relativeFilePath(file.filePath());
        if (relative.startsWith(QStringLiteral("extensions/")))
            QVERIFY2(readFile(file.filePath()) == readFile(tree + QStringLiteral("/web/") + relative), qPrintable(relative));
        else if (relative == QLatin1String("usr/usr.ini"))  // the package's settings, and perhaps the workspace
            QVERIFY2(QSettings(file.filePath(), QSettings::IniFormat).value(QStringLiteral("renderQuality"))
                         == QStringLiteral("high"),
                     qPrintable(relative + QStringLiteral(" of %1 bytes").arg(file.size())));
        else
            QVERIFY2(relative == QLatin1String("config.ini")
                         && !QSettings(file.filePath(), QSettings::IniFormat).value(QStringLiteral("Version/InstallerVersion"))
                                 .toString().isEmpty(),
                     qPrintable(relative + QStringLiteral(" of %1 bytes").arg(file.size())));
    }
}

void TestInstallRun::elevatedCopyInstallsOnlyCheckedBytes_data()
{
    QTest::addColumn<QString>("beside");  // the package beside the installer: "", "planted", "sample"
    QTest::addColumn<bool>("serviceAnswers");
    QTest::addColumn<QString>("swap");    // what another program of the user replaces: "", "download", "unpacked"
    QTest::addColumn<bool>("inDownloads");  // the release's download archive is in Downloads already
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QByteArray>("logged");
    QTest::addColumn<QString>("packageHost");  // the package URL's host: empty for 127.0.0.1

    QTest::newRow("planted beside, service answers")
        << "planted" << true << "" << false << true << QByteArray("package beside the installer does not match the release")
        << "";
    QTest::newRow("offline package beside")
        << "sample" << false << "" << false << true << QByteArray("package beside the installer not verified") << "";
    // The download goes into the private folder and is unpacked there while it is checked: a
    // file put in Downloads under the package's name reaches nothing.
    QTest::newRow("package planted in Downloads after the check")
        << "" << true << "download" << false << true << QByteArray("the download was unpacked while it was checked")
        << "";
    // Over plain http from another host, the download is checked before 7-Zip reads a byte of it.
    QTest::newRow("plain http from another host: checked, then unpacked")
        << "" << true << "download" << false << true
        << QByteArray("the elevated copy unpacks the download once it is checked: it comes over plain http from "
                      "another host (http://packages.mirova-test.invalid/packages/")
        << "packages.mirova-test.invalid";
    // A package found in Downloads is checked where it lies, then copied and checked once more.
    QTest::newRow("package in Downloads replaced after its check")
        << "" << true << "download" << true << false << QByteArray("the download changed after its check, refused") << "";
    QTest::newRow("unpacked package replaced")
        << "" << true << "unpacked" << false << true << QByteArray("private folder: ") << "";
}

// The elevated continuation installs only bytes it checked itself, from its own private folder:
// what the user's programs put beside the installer or change in Downloads never reaches the
// install folder, unless no release service answers (an offline package, logged as not verified).
void TestInstallRun::elevatedCopyInstallsOnlyCheckedBytes()
{
    QFETCH(QString, beside);
    QFETCH(bool, serviceAnswers);
    QFETCH(QString, swap);
    QFETCH(bool, inDownloads);
    QFETCH(bool, complete);
    QFETCH(QByteArray, logged);
    QFETCH(QString, packageHost);

    // The planted package: a tree of its own, also as a download archive in the vendor's layout.
    const QString planted = mScratch.filePath(QStringLiteral("planted"));
    if (!QFileInfo::exists(planted + QStringLiteral("/download.exe"))) {
        QVERIFY(writeFile(planted + QStringLiteral("/tree/planted.txt"), "not from the release"));
        QVERIFY(run(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bso0"),
                                            planted + QStringLiteral("/stage/Mirova Render/mirovapackage.7z"),
                                            planted + QStringLiteral("/tree/*")}));
        QVERIFY(run(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bso0"),
                                            planted + QStringLiteral("/download.exe"),
                                            planted + QStringLiteral("/stage/*")}));
    }
    const QString plantedPackage = planted + QStringLiteral("/stage/Mirova Render/mirovapackage.7z");

    const QString root = scenarioRoot(QStringLiteral("elevated"));
    QProcessEnvironment env = isolatedEnvironment(root);
    if (serviceAnswers) {
        const QString base = serveSamplePackage(QStringLiteral("stage-elevated"), QString(), packageHost);
        QVERIFY(!base.isEmpty());
        env.insert(QStringLiteral("MIROVA_RELEASE_URL"), base);
    }
    if (!packageHost.isEmpty()) {  // the release service on loopback stays direct
        env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:%1").arg(mPort));
        env.remove(QStringLiteral("no_proxy"));
        env.remove(QStringLiteral("NO_PROXY"));
    }
    QString installer = QCoreApplication::applicationFilePath();
    if (!beside.isEmpty()) {
        installer = installerWithPackage(root, planted + QStringLiteral("/tree"));
        QVERIFY(!installer.isEmpty());
        if (beside == QLatin1String("sample")) {
            const QString besidePath = QFileInfo(installer).path() + QStringLiteral("/mirovapackage.7z");
            QVERIFY(QFile::remove(besidePath) && QFile::copy(mPackage, besidePath));
        }
    }
    if (inDownloads) {  // the archive the service serves
        const QString name = QStringLiteral("MirovaRender-2.6.1.0498.exe");
        const QString downloads = root + QStringLiteral("/home/Downloads");
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY(QFile::copy(mScratch.filePath(QStringLiteral("served-") + name + QLatin1Char('/') + name),
                            downloads + QLatin1Char('/') + name));
    }
    QStringList arguments{QStringLiteral("--scenario"), QStringLiteral("continue"),
                          root + QStringLiteral("/apps/Mirova Render"), root + QStringLiteral("/data/Mirova WorkSpace")};
    if (swap == QLatin1String("download"))
        arguments << QStringLiteral("--swap-download") << planted + QStringLiteral("/download.exe");
    if (swap == QLatin1String("unpacked"))
        arguments << QStringLiteral("--swap-unpacked") << plantedPackage;

    const ChildResult result = runChild(installer, arguments, env);
    stopReleaseService();
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QVERIFY2(result.err.contains(logged), qPrintable(describe(result)));
    if (serviceAnswers && beside.isEmpty() && !inDownloads) {  // downloaded: 7-Zip reads before the check only from loopback
        const bool fromLoopback = packageHost.isEmpty();
        QVERIFY2(result.err.contains(fromLoopback ? "the elevated copy unpacks the download while it is checked: it comes "
                                                    "over http from this machine (http://127.0.0.1:"
                                                  : "unpacking the checked download: "),
                 qPrintable(describe(result)));
        QCOMPARE(result.err.contains("unpacking the download while it is checked"), fromLoopback);
    }
    if (!swap.isEmpty())
        QCOMPARE(result.report(swap == QLatin1String("download") ? "SWAPPED_DOWNLOAD" : "SWAPPED_UNPACKED"), QByteArray("1"));
    const QString install = root + QStringLiteral("/apps/Mirova Render");
    QVERIFY(!QFileInfo::exists(install + QStringLiteral("/planted.txt")));
    if (complete) {
        QCOMPARE(result.report("TIP"), QByteArray("Installation Complete"));
        QVERIFY(QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
        // The window kept serving its events while the copy was checked and unpacked.
        if (serviceAnswers)
            QVERIFY2(result.report("UNPACK_TICKS").toInt() > 0, qPrintable(describe(result)));
    } else {
        QVERIFY2(result.report("FATAL").contains("UnknownError"), qPrintable(describe(result)));
    }
    // The private folder and the tool in it are gone with the run.
    QCOMPARE(QDir(root + QStringLiteral("/tmp")).entryList({QStringLiteral("mirova-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    // A download of the elevated copy writes nothing into Downloads: no partial file, no record,
    // no package but what another program put there.
    if (serviceAnswers && !inDownloads) {
        const QDir downloads(root + QStringLiteral("/home/Downloads"));
        QCOMPARE(downloads.entryList({QStringLiteral("*.part"), QStringLiteral("*.parts")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
        if (swap != QLatin1String("download"))
            QCOMPARE(downloads.entryList({QStringLiteral("*.exe")}, QDir::Files), QStringList());
    }
}

void TestInstallRun::offlinePackageOnlyWhereOthersCannotChangeIt_data()
{
    QTest::addColumn<QString>("layout");  // who else can change the installer's folder or the package
    QTest::addColumn<bool>("accepted");
    QTest::newRow("folder and package of root") << "" << true;
    QTest::newRow("folder writable by everyone") << "open folder" << false;
    QTest::newRow("folder of another account") << "foreign folder" << false;
    QTest::newRow("package of another account") << "foreign package" << false;
    QTest::newRow("package writable by everyone") << "open package" << false;
    // The private folder goes elsewhere; the offline package is still taken.
    QTest::newRow("temporary folder writable by everyone") << "open tmp" << true;
}

// Offline, nothing vouches for a package beside the installer but the folder it lies in: the
// elevated copy takes it unverified only where no other account could have put it there or can
// change it; otherwise it downloads, and offline that fails as any download does (retry).
void TestInstallRun::offlinePackageOnlyWhereOthersCannotChangeIt()
{
    QFETCH(QString, layout);
    QFETCH(bool, accepted);
    const QString root = scenarioRoot(QStringLiteral("offline-beside"));
    QProcessEnvironment env = isolatedEnvironment(root);
    const QString installer = installerWithPackage(root, mSample + QStringLiteral("/tree"));
    QVERIFY(!installer.isEmpty());
    const QString folder = QFileInfo(installer).path();
    const QString package = folder + QStringLiteral("/mirovapackage.7z");
    QVERIFY(QFile::remove(package) && QFile::copy(mPackage, package));
    const auto mode = [](const QString &path, mode_t bits) { return ::chmod(QFile::encodeName(path).constData(), bits) == 0; };
    const auto own = [](const QString &path) { return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0; };
    QVERIFY(mode(folder, 0755) && mode(package, 0644));
    if (layout == QLatin1String("open folder"))
        QVERIFY(mode(folder, 0777));
    if (layout == QLatin1String("foreign folder"))
        QVERIFY(own(folder));
    if (layout == QLatin1String("foreign package"))
        QVERIFY(own(package));
    if (layout == QLatin1String("open package"))
        QVERIFY(mode(package, 0666));
    if (layout == QLatin1String("open tmp"))
        QVERIFY(mode(root + QStringLiteral("/tmp"), 0777));

    // The release service is unreachable (isolatedEnvironment points it at a closed port).
    const ChildResult result = runChild(installer, {QStringLiteral("--scenario"), QStringLiteral("continue"),
                                                    root + QStringLiteral("/apps/Mirova Render"),
                                                    root + QStringLiteral("/data/Mirova WorkSpace")},
                                        env);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    const QString install = root + QStringLiteral("/apps/Mirova Render");
    if (accepted) {
        QVERIFY2(result.report("TIP") == "Installation Complete", qPrintable(describe(result)));
        QVERIFY(result.err.contains("package beside the installer not verified"));
        QVERIFY(QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
    } else {
        QVERIFY2(result.report("RETRY_VISIBLE") == "1", qPrintable(describe(result)));
        QVERIFY2(result.err.contains("package beside the installer refused (no answer from the release service"),
                 qPrintable(describe(result)));
        QVERIFY(!QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
    }
    // Nowhere another account could rename it: not below a temporary folder open to everyone.
    if (layout == QLatin1String("open tmp"))
        QVERIFY2(!result.err.contains("private folder: " + root.toUtf8() + "/tmp/"), qPrintable(describe(result)));
    QCOMPARE(QDir(root + QStringLiteral("/tmp")).entryList({QStringLiteral("mirova-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

namespace {

// Runs a shell command as the account "nobody", as another account of the machine would.
bool asNobody(const QString &command)
{
    return run(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                           QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("sh"),
                                           QStringLiteral("-c"), command});
}

bool setMode(const QString &path, mode_t bits)
{
    return ::chmod(QFile::encodeName(path).constData(), bits) == 0;
}

QString quoted(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

}  // namespace

void TestInstallRun::administratorRunOnlyWhereOthersCannotChange_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("refusal");  // in the fatal box; empty: the installation completes
    const QByteArray othersCanChange("Other accounts can change");
    QTest::newRow("root's own new folder") << "" << QByteArray();
    QTest::newRow("marker linked to a root-only file, folder open to everyone") << "marker link" << othersCanChange;
    QTest::newRow("a parent open to everyone (the folder could be renamed away)") << "open parent" << othersCanChange;
    QTest::newRow("the install folder is another account's link") << "folder link" << othersCanChange;
    QTest::newRow("the provider's folder belongs to another account") << "foreign provider" << othersCanChange;
    QTest::newRow("a folder with the user's files but no installation") << "user files" << QByteArray("holds other files");
}

// A run with administrator rights (root here, the elevated copy on Windows) writes, loads and
// starts what it puts into the install folder: it installs only where no other account can change
// anything, and never over a folder of someone's own files.
void TestInstallRun::administratorRunOnlyWhereOthersCannotChange()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, refusal);
    if (::geteuid() != 0)
        QSKIP("needs root as the administrator and a second account (CI runs as root)");
    const QString root = scenarioRoot(QStringLiteral("administrator-folder"));
    // A way down to the scenario for "nobody" (the scratch folder is root's alone).
    for (QString folder = root; folder != QLatin1String("/"); folder = QFileInfo(folder).path()) {
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(folder).constData(), &info) == 0);
        QVERIFY(setMode(folder, (info.st_mode & 07777) | 0111));
    }
    QProcessEnvironment env = isolatedEnvironment(root);
    const QString installer = installerWithPackage(root, mSample + QStringLiteral("/tree"));
    QVERIFY(!installer.isEmpty());
    const QString apps = root + QStringLiteral("/apps");
    const QString install = apps + QStringLiteral("/Mirova Render");
    QVERIFY(QDir().mkpath(apps) && setMode(apps, 0755));
    // A file only root may read or write; the account's link at the marker's name points at it.
    const QString secret = root + QStringLiteral("/secret");
    QVERIFY(writeFile(secret, "root's own\n") && setMode(secret, 0600));
    const QString otherApp = root + QStringLiteral("/other-app");
    QVERIFY(QDir().mkpath(otherApp) && writeFile(otherApp + QStringLiteral("/app.ini"), "other\n"));
    const QString trace = root + QStringLiteral("/provider-trace");
    env.insert(QStringLiteral("MIROVA_PROVIDER_TRACE"), trace);

    if (layout == QLatin1String("marker link")) {
        QVERIFY(QDir().mkpath(install) && setMode(install, 0777));
        QVERIFY(asNobody(QStringLiteral("ln -s %1 %2").arg(quoted(secret), quoted(install + QStringLiteral("/.install-incomplete")))));
    } else if (layout == QLatin1String("open parent")) {
        QVERIFY(setMode(apps, 0777));
    } else if (layout == QLatin1String("folder link")) {
        QVERIFY(setMode(apps, 01777));
        QVERIFY(asNobody(QStringLiteral("ln -s %1 %2").arg(quoted(otherApp), quoted(install))));
    } else if (layout == QLatin1String("foreign provider")) {
        // An installation in place whose provider folder another account can change: it could
        // swap the library between the extraction and its registration.
        QVERIFY(QDir().mkpath(install + QStringLiteral("/framework")));
        QVERIFY(QFile::copy(mSample + QStringLiteral("/tree/mirova_launcher.exe"), install + QStringLiteral("/mirova_launcher.exe")));
        QVERIFY(::chown(QFile::encodeName(install + QStringLiteral("/framework")).constData(), 65534, 65534) == 0);
    } else if (layout == QLatin1String("user files")) {
        QVERIFY(QDir().mkpath(install + QStringLiteral("/usr")) && QDir().mkpath(install + QStringLiteral("/web/extensions")));
        QVERIFY(writeFile(install + QStringLiteral("/config.ini"), "[Mine]\nkey=1\n"));
        QVERIFY(writeFile(install + QStringLiteral("/usr/usr.ini"), "[Mine]\nkey=2\n"));
        QVERIFY(writeFile(install + QStringLiteral("/web/extensions/mine.js"), "mine();\n"));
    }

    const ChildResult result = runChild(installer, {QStringLiteral("--scenario"), QStringLiteral("continue"), install,
                                                    root + QStringLiteral("/data/Mirova WorkSpace")},
                                        env);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    if (refusal.isEmpty()) {
        QVERIFY2(result.report("TIP") == "Installation Complete", qPrintable(describe(result)));
        QVERIFY(QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
        QVERIFY2(readFile(trace).contains("registered"), qPrintable(describe(result)));
        return;
    }
    QVERIFY2(result.report("FATAL").contains(refusal), qPrintable(describe(result)));
    QVERIFY2(result.report("TIP") != "Installation Complete", qPrintable(describe(result)));
    // Nothing was written, loaded or moved.
    QCOMPARE(readFile(secret), QByteArray("root's own\n"));
    QCOMPARE(QDir(otherApp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"app.ini"});
    QVERIFY2(!QFile::exists(trace), qPrintable(describe(result)));
    if (layout == QLatin1String("user files")) {
        QCOMPARE(readFile(install + QStringLiteral("/config.ini")), QByteArray("[Mine]\nkey=1\n"));
        QCOMPARE(readFile(install + QStringLiteral("/usr/usr.ini")), QByteArray("[Mine]\nkey=2\n"));
        QCOMPARE(readFile(install + QStringLiteral("/web/extensions/mine.js")), QByteArray("mine();\n"));
        QVERIFY(!QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
    }
    if (layout == QLatin1String("marker link"))
        QVERIFY(!QFile::exists(install + QStringLiteral("/mirova_launcher.exe")));
}

void TestInstallRun::administratorRunWritesNoUserFileThroughALink_data()
{
    QTest::addColumn<QString>("link");      // below the user's own folders, pointing at the victim folder
    QTest::addColumn<bool>("completes");
    // The product's own folder, replaced as a whole: the link goes as a name.
    QTest::newRow("configuration's extensions folder") << "config/extensions" << true;
    QTest::newRow("configuration's usr.ini") << "config/usr/usr.ini" << false;
    QTest::newRow("the configuration folder itself") << "config" << false;
    QTest::newRow("the workspace's content folder") << "workspace/content" << true;
    // The start menu's folder of the product, below the user's own programs folder.
    QTest::newRow("the start menu's folder") << "menu/Mirova Render" << false;
}

// The user's own folders can be changed by any program of the user while the run with
// administrator rights writes them: nothing there is written, moved or removed through a link.
void TestInstallRun::administratorRunWritesNoUserFileThroughALink()
{
    QFETCH(QString, link);
    QFETCH(bool, completes);
    if (::geteuid() != 0)
        QSKIP("a run with administrator rights needs root (CI runs as root)");
    const QString root = scenarioRoot(QStringLiteral("administrator-user-links"));
    const QProcessEnvironment env = isolatedEnvironment(root);
    const QString installer = installerWithPackage(root, mSample + QStringLiteral("/tree"));
    QVERIFY(!installer.isEmpty());
    const QString install = root + QStringLiteral("/apps/Mirova Render");
    const QString workspace = root + QStringLiteral("/data/Mirova WorkSpace");
    const QString config = env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/MirovaConfig/")
                           + installtarget::configFolderName(install);
    // What the link points at: a folder of root's, and a file in it.
    const QString victim = root + QStringLiteral("/victim");
    QVERIFY(QDir().mkpath(victim) && writeFile(victim + QStringLiteral("/keep.txt"), "kept\n"));
    QString at = link;
    at.replace(QStringLiteral("config"), config).replace(QStringLiteral("workspace"), workspace);
    at.replace(QStringLiteral("menu"), env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/applications"));
    QVERIFY(QDir().mkpath(QFileInfo(at).path()));
    const QString target = link.endsWith(QLatin1String(".ini")) ? victim + QStringLiteral("/keep.txt") : victim;
    QVERIFY(QFile::link(target, at));

    const ChildResult result =
        runChild(installer, {QStringLiteral("--scenario"), QStringLiteral("continue"), install, workspace}, env);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QCOMPARE(readFile(victim + QStringLiteral("/keep.txt")), QByteArray("kept\n"));
    QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"keep.txt"});
    if (completes) {
        QVERIFY2(result.report("TIP") == "Installation Complete", qPrintable(describe(result)));
    } else {
        QVERIFY2(!result.report("FATAL").isEmpty(), qPrintable(describe(result)));
        QVERIFY2(result.err.contains("a link is on the way"), qPrintable(describe(result)));
    }
}

// The elevated copy's private folder is made, but the unpacking tool does not fit into it (a
// full temporary volume): the run ends before it asks for or downloads anything it could not
// unpack.
void TestInstallRun::privateFolderThatCannotHoldTheToolStopsFirst()
{
    const QString root = scenarioRoot(QStringLiteral("tool-does-not-fit"));
    QProcessEnvironment env = isolatedEnvironment(root);
    NearlyFullVolume volume(root + QStringLiteral("/small-tmp"));
    if (!volume.mount())
        QSKIP("mounting a tmpfs needs root (CI runs as root)");
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/small-tmp"));
    const ChildResult result = runChild(QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--scenario"), QStringLiteral("continue"),
                                         root + QStringLiteral("/apps/Mirova Render"),
                                         root + QStringLiteral("/data/Mirova WorkSpace")},
                                        env);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
    QVERIFY2(!result.report("FATAL").isEmpty(), qPrintable(describe(result)));
    QCOMPARE(result.report("RETRY_VISIBLE"), QByteArray());
    QVERIFY2(result.err.contains("7z could not be prepared, nothing downloaded"), qPrintable(describe(result)));
    QVERIFY(!QFile::exists(root + QStringLiteral("/apps/Mirova Render/mirova_launcher.exe")));
}

int main(int argc, char *argv[])
{
    if (argc >= 3 && QByteArray(argv[1]) == "--scenario")
        return runInstallScenario(argc, argv);
    QApplication app(argc, argv);
    TestInstallRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_installrun.moc"
