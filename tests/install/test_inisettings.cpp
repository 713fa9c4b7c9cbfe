// The INI access that the installed application's settings files need: "libPath/Dir" and
// "libPath/dir" are one key, as they are for the application on Windows.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <glog/logging.h>

#include "fullvolume.h"
#include "install/inisettings.h"

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The keys as Qt's own (case-sensitive) INI reader sees them.
QStringList rawKeys(const QString &path)
{
    return QSettings(path, QSettings::IniFormat).allKeys();
}

// Whether Qt's INI reader reports the content as malformed, asked only once it has parsed the
// file (it reads the sections lazily). A folder of its own keeps Qt's cache of parsed files
// out of the way of the file under test.
bool qtReportsFormatError(const QByteArray &content)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("probe.ini");
    writeFile(path, content);
    QSettings qt(path, QSettings::IniFormat);
    qt.value("Render/Quality");
    return qt.status() == QSettings::FormatError;
}

// The file as QSettings writes it with its default INI handling.
QByteArray writtenByQt(const QString &key, const QString &value)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("qt.ini");
    QSettings(path, QSettings::IniFormat).setValue(key, value);
    return readFile(path);
}

}  // namespace

class TestIniSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAnySpelling_data();
    void readsAnySpelling();
    void writeKeepsTheStoredSpelling();
    void writeJoinsSeveralSpellingsIntoOne();
    void newKeyKeepsCallerSpellingAndOtherSettings();
    void unparsedLinesDoNotStopAWrite_data();
    void unparsedLinesDoNotStopAWrite();
    void failedWriteOfAFileWithUnparsedLinesIsReported();
    void fileThatIsNotTextIsNeverWritten_data();
    void fileThatIsNotTextIsNeverWritten();
    void fileKeepsItsEncoding_data();
    void fileKeepsItsEncoding();
    void absentFileIsCreated();
    void nearlyFullVolumeNeverCutsTheFile_data();
    void nearlyFullVolumeNeverCutsTheFile();

private:
    QString logText() const;

    QTemporaryDir mLogDir;
};

void TestIniSettings::initTestCase()
{
    QVERIFY(mLogDir.isValid());
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    google::InitGoogleLogging("test_inisettings");
    google::SetLogDestination(google::GLOG_INFO, (mLogDir.path() + "/inisettings_").toLocal8Bit().constData());
}

QString TestIniSettings::logText() const
{
    google::FlushLogFiles(google::GLOG_INFO);
    QString text;
    for (const QFileInfo &file : QDir(mLogDir.path()).entryInfoList(QDir::Files))
        text += QString::fromUtf8(readFile(file.absoluteFilePath()));
    return text;
}

void TestIniSettings::readsAnySpelling_data()
{
    QTest::addColumn<QString>("asked");
    QTest::newRow("as stored") << "libPath/Dir";
    QTest::newRow("key in lower case") << "libPath/dir";
    QTest::newRow("group in other case") << "LIBPATH/DIR";
    QTest::newRow("leading and doubled slashes") << "/libPath//dir";
}

void TestIniSettings::readsAnySpelling()
{
    QFETCH(QString, asked);
    QTemporaryDir dir;
    const QString path = dir.filePath("usr.ini");
    writeFile(path, "[libPath]\nDir=D:/Assets\n");
    IniSettings settings(path);
    QCOMPARE(settings.text(asked), QString("D:/Assets"));
    QVERIFY(settings.contains(asked));
    QVERIFY(!settings.contains("libPath/Dirs"));
    QCOMPARE(settings.value("libPath/Dirs", 7).toInt(), 7);
}

void TestIniSettings::writeKeepsTheStoredSpelling()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("usr.ini");
    writeFile(path, "[libPath]\nDir=D:/Assets\n");
    {
        IniSettings settings(path);
        settings.setValue("libPath/dir", "E:/New");
        QVERIFY(settings.sync());
    }
    QCOMPARE(rawKeys(path), QStringList{"libPath/Dir"});
    QCOMPARE(IniSettings(path).text("libPath/Dir"), QString("E:/New"));
}

void TestIniSettings::writeJoinsSeveralSpellingsIntoOne()
{
    // A file written on a case-sensitive system may hold two spellings; after a write one is
    // left, so no reader can pick up the stale one.
    QTemporaryDir dir;
    const QString path = dir.filePath("usr.ini");
    writeFile(path, "[libPath]\nDir=D:/Old\ndir=D:/Older\n");
    QCOMPARE(IniSettings(path).text("libPath/dir"), QString("D:/Older"));  // exact spelling first
    {
        IniSettings settings(path);
        settings.setValue("libPath/DIR", "E:/New");
        QVERIFY(settings.sync());
    }
    const QStringList keys = rawKeys(path);
    QCOMPARE(keys.size(), 1);
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(keys.first()).toString(), QString("E:/New"));
}

void TestIniSettings::newKeyKeepsCallerSpellingAndOtherSettings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    writeFile(path, "[Render]\nQuality=high\n[Version]\nInstallerVersion=2.0\n");
    {
        IniSettings settings(path);
        settings.setValue("ConfigPath/Path", "0123abcd");
        settings.setValue("AssetMig/Mig", 1);
        QVERIFY(settings.sync());
    }
    QSettings raw(path, QSettings::IniFormat);
    QCOMPARE(raw.value("ConfigPath/Path").toString(), QString("0123abcd"));
    QCOMPARE(raw.value("AssetMig/Mig").toInt(), 1);
    QCOMPARE(raw.value("Render/Quality").toString(), QString("high"));
    QCOMPARE(raw.value("Version/InstallerVersion").toString(), QString("2.0"));
}

void TestIniSettings::unparsedLinesDoNotStopAWrite_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("# comment")
        << QByteArray("[Render]\nQuality=high\n# the application's own notes\n[Version]\nInstallerVersion=2.0\n");
    QTest::newRow("; comment")
        << QByteArray("[Render]\nQuality=high\n; the application's own notes\n[Version]\nInstallerVersion=2.0\n");
    QTest::newRow("line without =")
        << QByteArray("[Render]\nQuality=high\nfast\n[Version]\nInstallerVersion=2.0\n");
    QTest::newRow("section header without ]")
        << QByteArray("[Render\nQuality=high\n[Version]\nInstallerVersion=2.0\n");
}

void TestIniSettings::unparsedLinesDoNotStopAWrite()
{
    QFETCH(QByteArray, content);
    // Qt takes ";" comments as comments, and reports the other lines as malformed.
    const bool malformed = qtReportsFormatError(content);
    QCOMPARE(malformed, !content.contains(';'));

    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    writeFile(path, content);
    {
        IniSettings settings(path);
        QCOMPARE(settings.text("render/quality"), QString("high"));
        settings.setValue("ConfigPath/Path", "0123abcd");
        QVERIFY(settings.sync());
        // A write that changes nothing more is reported as done as well.
        settings.setValue("ConfigPath/Path", "0123abcd");
        QVERIFY(settings.sync());
    }
    QSettings raw(path, QSettings::IniFormat);
    QCOMPARE(raw.value("ConfigPath/Path").toString(), QString("0123abcd"));
    QCOMPARE(raw.value("Render/Quality").toString(), QString("high"));
    QCOMPARE(raw.value("Version/InstallerVersion").toString(), QString("2.0"));
    QCOMPARE(raw.status(), QSettings::NoError);
    QCOMPARE(logText().contains(path + " has lines that QSettings cannot parse"), malformed);
}

void TestIniSettings::failedWriteOfAFileWithUnparsedLinesIsReported()
{
    // Once QSettings has met a line it cannot parse, its status stays a format error, also when a
    // later write fails.
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    writeFile(path, "[Render]\nQuality=high\n# the application's own notes\n");
    IniSettings settings(path);
    settings.setValue("ConfigPath/Path", "0123abcd");
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));  // nothing can be written there now
    QVERIFY(!settings.sync());
}

void TestIniSettings::fileThatIsNotTextIsNeverWritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("binary") << QByteArray("[Render]\nQuality=high\n\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n", 36);
    // With the byte order mark that Qt's codec puts first, as Windows programs save "Unicode" text.
    QTest::newRow("UTF-16 text")
        << QTextCodec::codecForName("UTF-16LE")->fromUnicode("[Render]\r\nQuality=high\r\n");
}

void TestIniSettings::fileThatIsNotTextIsNeverWritten()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    writeFile(path, content);
    {
        IniSettings settings(path);
        settings.setValue("ConfigPath/Path", "0123abcd");
        QVERIFY(!settings.sync());
    }
    QCOMPARE(readFile(path), content);
}

void TestIniSettings::fileKeepsItsEncoding_data()
{
    // "D:/资料/Mirova WorkSpace", and "项目" as a new value.
    const QString libPath = QString::fromUtf8("D:/\xe8\xb5\x84\xe6\x96\x99/Mirova WorkSpace");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("libPathLine");
    QTest::addColumn<QByteArray>("newValueLine");
    QTest::newRow("raw UTF-8, as other programs write")
        << QByteArray("[libPath]\nDir=D:/\xe8\xb5\x84\xe6\x96\x99/Mirova WorkSpace\n")
        << QByteArray("Dir=D:/\xe8\xb5\x84\xe6\x96\x99/Mirova WorkSpace\n")
        << QByteArray("Name=\xe9\xa1\xb9\xe7\x9b\xae\n");
    QTest::newRow("escaped, as QSettings writes")
        << writtenByQt("libPath/Dir", libPath)
        << QByteArray("Dir=D:/\\x8d44\\x6599/Mirova WorkSpace\n")
        << QByteArray("Name=\\x9879\\x76ee\n");
}

void TestIniSettings::fileKeepsItsEncoding()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, libPathLine);
    QFETCH(QByteArray, newValueLine);
    const QString libPath = QString::fromUtf8("D:/\xe8\xb5\x84\xe6\x96\x99/Mirova WorkSpace");
    const QString projectName = QString::fromUtf8("\xe9\xa1\xb9\xe7\x9b\xae");
    QVERIFY(content.contains(libPathLine));

    QTemporaryDir dir;
    const QString path = dir.filePath("usr.ini");
    writeFile(path, content);
    {
        IniSettings settings(path);
        QCOMPARE(settings.text("libPath/dir"), libPath);
        settings.setValue("Project/Name", projectName);
        settings.setValue("Version/InstallerVersion", "2.1");
        QVERIFY(settings.sync());
    }
    const QByteArray written = readFile(path);
    QVERIFY2(written.contains(libPathLine), written.constData());
    QVERIFY2(written.contains(newValueLine), written.constData());
    IniSettings reread(path);
    QCOMPARE(reread.text("libPath/Dir"), libPath);
    QCOMPARE(reread.text("Project/Name"), projectName);
    QCOMPARE(reread.text("Version/InstallerVersion"), QString("2.1"));
}

void TestIniSettings::absentFileIsCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("usr/usr.ini");
    const QString libPath = QString::fromUtf8("D:/\xe8\xb5\x84\xe6\x96\x99/Mirova WorkSpace");
    {
        IniSettings settings(path);
        QVERIFY(!settings.contains("libPath/Dir"));
        settings.setValue("libPath/Dir", libPath);
        QVERIFY(settings.sync());
    }
    QCOMPARE(readFile(path), writtenByQt("libPath/Dir", libPath));
    QCOMPARE(IniSettings(path).text("libPath/Dir"), libPath);
}

void TestIniSettings::nearlyFullVolumeNeverCutsTheFile_data()
{
    QTest::addColumn<bool>("existing");  // the application's settings file is there already
    QTest::addColumn<int>("freePages");
    QTest::addColumn<bool>("mustSucceed");
    for (int pages = 0; pages <= 4; ++pages) {
        QTest::addRow("existing file, %d pages free", pages) << true << pages << false;
        QTest::addRow("new file, %d pages free", pages) << false << pages << false;
    }
    QTest::newRow("existing file, room enough") << true << 8 << true;
}

// A write of settings onto a nearly full volume either completes or leaves the file as it was:
// never cut short, never emptied, and never reported as done when it is not.
void TestIniSettings::nearlyFullVolumeNeverCutsTheFile()
{
    QFETCH(bool, existing);
    QFETCH(int, freePages);
    QFETCH(bool, mustSucceed);
    QTemporaryDir dir;
    NearlyFullVolume volume(dir.filePath("volume"));
    if (!volume.mount())
        QSKIP("mounting a small tmpfs needs root");
    const QString path = dir.filePath("volume/usr/usr.ini");
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // The application's own settings: more than a page, less than Qt's 16 KiB write buffer.
    QByteArray before;
    for (int n = 0; n < 150 && existing; ++n)
        before += "[Recent" + QByteArray::number(n) + "]\nProject=D:/Projects/scene-" + QByteArray::number(n) + ".mra\n";
    if (existing)
        writeFile(path, before);
    QVERIFY(volume.leaveFree(freePages));

    bool reported = false;
    {
        IniSettings settings(path);
        settings.setValue("ShouldMig/Force", "D:/Assets/Mirova WorkSpace");
        reported = settings.sync();
    }
    const QByteArray after = readFile(path);
    if (reported) {
        QSettings written(path, QSettings::IniFormat);
        QCOMPARE(written.value("ShouldMig/Force").toString(), QString("D:/Assets/Mirova WorkSpace"));
        if (existing)
            QCOMPARE(written.value("Recent149/Project").toString(), QString("D:/Projects/scene-149.mra"));
    } else {
        QVERIFY2(!mustSucceed, "the write fails with room enough");
        QCOMPARE(QFileInfo::exists(path), existing);
        QCOMPARE(after.size(), before.size());
        QVERIFY(after == before);
    }
    // Nothing else is left beside it.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             existing || reported ? QStringList{"usr.ini"} : QStringList());
}

QTEST_GUILESS_MAIN(TestIniSettings)
#include "test_inisettings.moc"
