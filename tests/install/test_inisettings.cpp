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

// A failed QVERIFY leaves just this helper: the failure is recorded, but the calling test runs on.
// The parent folder must exist already. The file is closed on return, so its content is on disk
// before a reader opens it.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that cannot be opened reads as empty, so a test that must tell an absent file from an
// empty one checks its existence separately.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The keys as Qt's own (case-sensitive) INI reader sees them.
QStringList rawKeys(const QString &path)
{
    // Keys come back as "group/key", so two spellings of one setting show up as two entries.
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
    // The result is dropped; the lookup is there to make Qt parse the [Render] section. Content
    // handed in must therefore have its odd line in that section or in its header, or the status
    // read next would not show it.
    qt.value("Render/Quality");
    return qt.status() == QSettings::FormatError;
}

// The file as QSettings writes it with its default INI handling.
QByteArray writtenByQt(const QString &key, const QString &value)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("qt.ini");
    // The QSettings object is a temporary: it is destroyed at the end of this statement and writes
    // the file then, so the read that follows finds the content.
    QSettings(path, QSettings::IniFormat).setValue(key, value);
    return readFile(path);
}

}  // namespace

// Most tests put exact bytes into a file of their own, change it through IniSettings, and then
// judge the result from outside: by the raw bytes, by Qt's own reader or by a fresh IniSettings.
// The return value of sync() is checked along with the file, since a wrong report counts as much
// as a wrong write. Slots ending in _data supply the rows for the slot of the same name.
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
    void writeChangesOnlyTheValuesItSets_data();
    void writeChangesOnlyTheValuesItSets();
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

    // Lives as long as the test object because glog keeps its file open across tests. Nothing else
    // may be put here: logText() joins whatever files it finds.
    QTemporaryDir mLogDir;
};

// Qt Test runs this once before the other slots, which suits glog, as it may be initialised just
// once per process. The flags send messages to files instead of standard error, where logText()
// could not read them.
void TestIniSettings::initTestCase()
{
    QVERIFY(mLogDir.isValid());
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    google::InitGoogleLogging("test_inisettings");
    // glog completes the file name itself. Messages of higher severity also go to the INFO file,
    // so this one destination catches warnings and errors too.
    google::SetLogDestination(google::GLOG_INFO, (mLogDir.path() + "/inisettings_").toLocal8Bit().constData());
}

// Flushes first, because glog buffers and a message just logged may not be on disk yet. The text
// covers the whole run so far, so a caller has to search for something unique to its own row, such
// as its temporary path.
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
    // QSettings drops a leading slash and joins doubled ones, so "/libPath//dir" means
    // "libPath/dir"; the lookup here has to do the same before it compares letter case.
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
    // "Dirs" is one letter longer than the stored key: ignoring case must not turn into matching
    // by prefix. The lookup of the same key below must then give the caller's default, 7.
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
    // One key, spelled as in the file: had the write used the caller's "dir", Qt's case-sensitive
    // reader would list that spelling instead or as well.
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
        // A third spelling that matches neither stored key exactly, so the write has to find both
        // by ignoring case.
        settings.setValue("libPath/DIR", "E:/New");
        QVERIFY(settings.sync());
    }
    // Which spelling survives is left open; what counts is that one key remains and that it holds
    // the new value.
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
        // Neither section exists yet, so there is no stored spelling to follow and the caller's is
        // used. The checks below read with Qt's case-sensitive reader, which would not find
        // another spelling.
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

void TestIniSettings::writeChangesOnlyTheValuesItSets_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");  // the whole file, byte for byte

    QTest::newRow("file starting with a # comment")
        << QByteArray("# Mirova Render 2.6\n[ConfigPath]\nPath=old\n[Version]\nInstallerVersion=2.6\n")
        << "ConfigPath/Path" << "0123abcd"
        << QByteArray("# Mirova Render 2.6\n[ConfigPath]\nPath=0123abcd\n[Version]\nInstallerVersion=2.6\n");
    // A new section goes to the end of the file, set off by one blank line.
    QTest::newRow("file starting with a # comment, section missing")
        << QByteArray("# Mirova Render 2.6\n[Version]\nInstallerVersion=2.6\n")
        << "ConfigPath/Path" << "0123abcd"
        << QByteArray("# Mirova Render 2.6\n[Version]\nInstallerVersion=2.6\n\n[ConfigPath]\nPath=0123abcd\n");
    QTest::newRow("; comments between keys")
        << QByteArray("[Render]\n; preview quality\nQuality=high\n; the last scene\nRecent=C:/a.mra\n")
        << "Render/Recent" << "C:/b.mra"
        << QByteArray("[Render]\n; preview quality\nQuality=high\n; the last scene\nRecent=C:/b.mra\n");
    // "version" has to find the existing [Version] instead of adding a second section. The new key
    // follows the section's last key, ahead of the two blank lines, so the gap between the
    // sections stays as it was.
    QTest::newRow("blank lines between sections, key missing in a section that exists")
        << QByteArray("[Version]\nInstallerVersion=2.0\n\n\n[Render]\nQuality=high\n\n")
        << "version/Build" << "0498"
        << QByteArray("[Version]\nInstallerVersion=2.0\nBuild=0498\n\n\n[Render]\nQuality=high\n\n");
    QTest::newRow("CRLF endings, value changed")
        << QByteArray("; vendor\r\n[Version]\r\nInstallerVersion=2.0\r\n\r\n[Render]\r\nQuality=high\r\n")
        << "Version/InstallerVersion" << "2.6.1.0498"
        << QByteArray("; vendor\r\n[Version]\r\nInstallerVersion=2.6.1.0498\r\n\r\n[Render]\r\nQuality=high\r\n");
    // Added lines take over the file's CRLF endings, the blank separator line included.
    QTest::newRow("CRLF endings, section missing")
        << QByteArray("# vendor\r\n[Render]\r\nQuality=high\r\n")
        << "ConfigPath/Path" << "0123abcd"
        << QByteArray("# vendor\r\n[Render]\r\nQuality=high\r\n\r\n[ConfigPath]\r\nPath=0123abcd\r\n");
    // Alpha changes where it stands, after Zeta, with no sorting. "fast", the unknown section and
    // the unclosed "[Render" at the end come through untouched.
    QTest::newRow("lines without =, unknown sections, keys out of order")
        << QByteArray("[Render]\nfast\nZeta=1\nAlpha=2\n[Vendor.Only]\nx = 1\n[Render\n")
        << "Render/Alpha" << "3"
        << QByteArray("[Render]\nfast\nZeta=1\nAlpha=3\n[Vendor.Only]\nx = 1\n[Render\n");
    // Just the characters of the value are replaced: "high" becomes "low", while the spaces around
    // = and the trailing comment stay.
    QTest::newRow("spaces around = and a comment after the value")
        << QByteArray("[Render]\nQuality = high ; set by the vendor\nSpeed=2\n")
        << "Render/Quality" << "low"
        << QByteArray("[Render]\nQuality = low ; set by the vendor\nSpeed=2\n");
    QTest::newRow("key and section in other letter case")
        << QByteArray("; vendor\n[render]\nquality=high\n")
        << "Render/Quality" << "low"
        << QByteArray("; vendor\n[render]\nquality=low\n");
    // Without quotes the ; would start a comment and the value would read back as "c".
    QTest::newRow("value that needs quotes, over a quoted one")
        << QByteArray("[Render]\nTitle=\"a; b\"\nQuality=high\n")
        << "Render/Title" << "c; d"
        << QByteArray("[Render]\nTitle=\"c; d\"\nQuality=high\n");
    // A backslash at the line end continues the value, so "a, \" and "  b" are one value on two
    // lines. Both give way to "List=c"; replacing the first alone would leave "  b" as a stray
    // line.
    QTest::newRow("value continued on the next line")
        << QByteArray("[Render]\nList=a, \\\n  b\n# vendor\nQuality=high\n")
        << "Render/List" << "c"
        << QByteArray("[Render]\nList=c\n# vendor\nQuality=high\n");
    // The line break is put in front of the new key, as "Speed=2" would otherwise be glued to
    // "high". The file still ends without one.
    QTest::newRow("last line without a line break")
        << QByteArray("# vendor\n[Render]\nQuality=high")
        << "Render/Speed" << "2"
        << QByteArray("# vendor\n[Render]\nQuality=high\nSpeed=2");
    // Speed stands in the second [Render]. A search that stopped at the first would add a second
    // Speed there instead of changing this one.
    QTest::newRow("section that appears twice")
        << QByteArray("[Render]\nQuality=high\n[Version]\nInstallerVersion=2.0\n[Render]\nSpeed=2\n")
        << "Render/Speed" << "3"
        << QByteArray("[Render]\nQuality=high\n[Version]\nInstallerVersion=2.0\n[Render]\nSpeed=3\n");
    // A key without a group belongs above the first header. Theme goes right after Mode=1 and
    // before the blank line; at the end of the file it would land in [Render].
    QTest::newRow("keys before the first section header")
        << QByteArray("# vendor\nMode=1\n\n[Render]\nQuality=high\n")
        << "Theme" << "dark"
        << QByteArray("# vendor\nMode=1\nTheme=dark\n\n[Render]\nQuality=high\n");
    // The mark's three bytes must stay in front, and must not hinder finding the section and key
    // behind them.
    QTest::newRow("UTF-8 byte order mark, then a comment")
        << QByteArray("\xef\xbb\xbf# vendor\n[Render]\nQuality=high\n")
        << "Render/Quality" << "low"
        << QByteArray("\xef\xbb\xbf# vendor\n[Render]\nQuality=low\n");
}

// A vendor's file keeps its comments, its layout and every line the installer does not set: the
// application and the people who read the file find it as it was, but for the one value.
void TestIniSettings::writeChangesOnlyTheValuesItSets()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    writeFile(path, before);
    // The file is read before it is written, as the installation reads the version first.
    IniSettings(path).text(key);
    {
        IniSettings settings(path);
        settings.setValue(key, value);
        QVERIFY(settings.sync());
    }
    // The strictest check: comments, spacing, line endings and order all count. The checks after
    // it show that other readers understand the same bytes.
    QCOMPARE(readFile(path), after);
    QCOMPARE(IniSettings(path).text(key), value);
    // Qt's own reader finds the value too, and every other setting as it was.
    QSettings raw(path, QSettings::IniFormat);
    QStringList spellings;
    for (const QString &written : raw.allKeys()) {
        // Case is ignored because the file may keep its own spelling: "version/Build" is stored as
        // "Version/Build". More than one match would mean that an old spelling was left behind.
        if (written.compare(key, Qt::CaseInsensitive) == 0)
            spellings.append(written);
    }
    QCOMPARE(spellings.size(), 1);
    QCOMPARE(raw.value(spellings.first()).toString(), value);
    // The content before the write gets a folder of its own, since the file under test has been
    // overwritten by now.
    QTemporaryDir beforeDir;
    writeFile(beforeDir.filePath("config.ini"), before);
    QSettings original(beforeDir.filePath("config.ini"), QSettings::IniFormat);
    // Goes through the keys of the old content, so a setting that was lost shows up as an invalid
    // value that differs from the original.
    for (const QString &other : original.allKeys()) {
        if (other.compare(key, Qt::CaseInsensitive) != 0)
            QCOMPARE(raw.value(other), original.value(other));
    }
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
    // The tests still expect Quality under Render here: a header without its closing bracket names
    // its section all the same.
    QTest::newRow("section header without ]")
        << QByteArray("[Render\nQuality=high\n[Version]\nInstallerVersion=2.0\n");
}

void TestIniSettings::unparsedLinesDoNotStopAWrite()
{
    QFETCH(QByteArray, content);
    // Qt takes ";" comments as comments, and reports the other lines as malformed.
    const bool malformed = qtReportsFormatError(content);
    // Checks the assumption about Qt before relying on it: the ; row is the one that Qt accepts,
    // the other three give a format error.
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
        // The value is already stored, so there is nothing to change, and the format error that Qt
        // reports for such a file must not turn this into a failure.
        QVERIFY(settings.sync());
    }
    QSettings raw(path, QSettings::IniFormat);
    QCOMPARE(raw.value("ConfigPath/Path").toString(), QString("0123abcd"));
    QCOMPARE(raw.value("Render/Quality").toString(), QString("high"));
    QCOMPARE(raw.value("Version/InstallerVersion").toString(), QString("2.0"));
    // The lines are kept as they were, the new section after them.
    const QByteArray written = readFile(path);
    // Comparing the beginning with the complete old content proves that nothing above the new
    // section moved or changed.
    QVERIFY2(written.startsWith(content), written.constData());
    // The warning is expected exactly for the rows that Qt calls malformed. The path belongs to
    // this row's temporary folder, so messages logged for earlier rows cannot match.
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
    // The file is swapped for a folder of the same name after the value is set and before sync().
    // This blocks the write for root as well, which read-only permissions would not do.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));  // nothing can be written there now
    QVERIFY(!settings.sync());
}

void TestIniSettings::fileThatIsNotTextIsNeverWritten_data()
{
    QTest::addColumn<QByteArray>("content");
    // The length is given because the content holds NUL bytes, the first at offset 30; without it
    // the array would end there. The two valid INI lines in front show that a look at the
    // beginning alone is not enough to call a file text.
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
        // The refusal has to be reported. The content is compared after the object is gone, so a
        // late write from its destructor would be noticed too.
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
    // The file already holds raw UTF-8, so the new name is expected as raw UTF-8 bytes as well.
    QTest::newRow("raw UTF-8, as other programs write")
        << QByteArray("[libPath]\nDir=D:/\xe8\xb5\x84\xe6\x96\x99/Mirova WorkSpace\n")
        << QByteArray("Dir=D:/\xe8\xb5\x84\xe6\x96\x99/Mirova WorkSpace\n")
        << QByteArray("Name=\xe9\xa1\xb9\xe7\x9b\xae\n");
    // Here the stored path is escaped as \x8d44\x6599, one escape per character, and a new value
    // has to follow that form. The doubled backslashes in the literals stand for single ones in
    // the file.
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
    // Makes sure that the line is there to begin with, in particular that Qt escaped the second
    // row as expected; otherwise the check after the write would blame the wrong step.
    QVERIFY(content.contains(libPathLine));

    QTemporaryDir dir;
    const QString path = dir.filePath("usr.ini");
    writeFile(path, content);
    {
        IniSettings settings(path);
        QCOMPARE(settings.text("libPath/dir"), libPath);
        settings.setValue("Project/Name", projectName);
        // A plain ASCII value looks the same in both forms and must come through next to the
        // encoded one.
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
    // The folder "usr" does not exist either, so sync() has to create it before the file.
    const QString path = dir.filePath("usr/usr.ini");
    const QString libPath = QString::fromUtf8("D:/\xe8\xb5\x84\xe6\x96\x99/Mirova WorkSpace");
    {
        IniSettings settings(path);
        QVERIFY(!settings.contains("libPath/Dir"));
        settings.setValue("libPath/Dir", libPath);
        QVERIFY(settings.sync());
    }
    // With no content whose encoding could be followed, a new file must equal QSettings' own
    // output byte for byte, which means the escaped form.
    QCOMPARE(readFile(path), writtenByQt("libPath/Dir", libPath));
    QCOMPARE(IniSettings(path).text("libPath/Dir"), libPath);
}

void TestIniSettings::nearlyFullVolumeNeverCutsTheFile_data()
{
    QTest::addColumn<bool>("existing");  // the application's settings file is there already
    QTest::addColumn<int>("freePages");
    QTest::addColumn<bool>("mustSucceed");
    // From 0 to 4 free pages either outcome is allowed, as mustSucceed is false; the test then
    // checks that the report and the file agree. The 8-page row keeps a write that fails every
    // time from passing.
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
    // The mount needs rights that an ordinary user lacks, so the row is skipped there instead of
    // failing.
    if (!volume.mount())
        QSKIP("mounting a small tmpfs needs root");
    const QString path = dir.filePath("volume/usr/usr.ini");
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // The application's own settings: more than a page, less than Qt's 16 KiB write buffer.
    QByteArray before;
    // Gives 6680 bytes, two pages of 4 KiB. For a new file the loop does not run and the array
    // stays empty, which matches what readFile() returns for an absent file.
    for (int n = 0; n < 150 && existing; ++n)
        before += "[Recent" + QByteArray::number(n) + "]\nProject=D:/Projects/scene-" + QByteArray::number(n) + ".mra\n";
    if (existing)
        writeFile(path, before);
    // Comes after the folder and the old file are written, so the free pages are what is left for
    // the settings write alone.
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
        // Recent149 is the last of the old sections, so it would be missing if the old content had
        // been cut short.
        if (existing)
            QCOMPARE(written.value("Recent149/Project").toString(), QString("D:/Projects/scene-149.mra"));
    } else {
        QVERIFY2(!mustSucceed, "the write fails with room enough");
        // An absent file and an emptied one both read as empty, so existence is checked apart from
        // the content.
        QCOMPARE(QFileInfo::exists(path), existing);
        // Sizes are compared first because a mismatch then prints two numbers, which tell a cut
        // file from changed bytes.
        QCOMPARE(after.size(), before.size());
        QVERIFY(after == before);
    }
    // Nothing else is left beside it.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             existing || reported ? QStringList{"usr.ini"} : QStringList());
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestIniSettings)
#include "test_inisettings.moc"
