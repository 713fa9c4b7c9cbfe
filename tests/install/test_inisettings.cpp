// The INI access that the installed application's settings files need: "libPath/Dir" and
// "libPath/dir" are one key, as they are for the application on Windows.
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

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

}  // namespace

class TestIniSettings : public QObject
{
    Q_OBJECT

private slots:
    void readsAnySpelling_data();
    void readsAnySpelling();
    void writeKeepsTheStoredSpelling();
    void writeJoinsSeveralSpellingsIntoOne();
    void newKeyKeepsCallerSpellingAndOtherSettings();
    void unparseableFileIsNeverRewritten();
};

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

void TestIniSettings::unparseableFileIsNeverRewritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    const QByteArray broken = "[Render\nQuality=high\n; the application's own notes\n";
    writeFile(path, broken);
    {
        IniSettings settings(path);
        settings.setValue("ConfigPath/Path", "0123abcd");
        QVERIFY(!settings.sync());
    }
    QCOMPARE(readFile(path), broken);
}

QTEST_GUILESS_MAIN(TestIniSettings)
#include "test_inisettings.moc"
