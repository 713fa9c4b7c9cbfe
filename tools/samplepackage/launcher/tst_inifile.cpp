// The Windows launcher's INI reader against QSettings, which wrote (and on Windows reads) the
// files. QSettings on Linux tells letter cases apart, so the cases below use one spelling per key
// and the Windows-only behaviour is checked on its own.
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "inifile.h"

namespace {

// A missing key and a list value both come back as an empty string here.
QString readByIniFile(const QByteArray &content, const QString &key)
{
    const sample::IniFile file =
        sample::IniFile::parse(std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
    return QString::fromStdString(file.value(key.toStdString()));
}

}  // namespace

// Qt Test runs a slot once for each row of its "_data" slot, all on one object, so the folder and
// the file counter carry over from row to row.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the other test slots, which all but one need the
    // folder.
    void initTestCase() { QVERIFY(mDir.isValid()); }

    // Values as the installer writes them: QSettings escapes, quotes and groups them.
    void writtenByQSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString chinese = QStringLiteral("D:/\u5de5\u4f5c \u533a/Mirova WorkSpace");
        QTest::newRow("non-ASCII path") << "libPath/dir" << chinese;
        QTest::newRow("key without group") << "top" << chinese;
        QTest::newRow("nested groups") << "a/b/c" << QStringLiteral("x");
        // The outer spaces and the comma survive only if they were written in quotes: unquoted,
        // the spaces would be dropped and the comma would make a list.
        QTest::newRow("spaces around, comma") << "libPath/dir" << QStringLiteral(" C:/a, b ");
        QTest::newRow("quote, backslash, semicolon")
            << "ShouldMig/Force" << QStringLiteral("C:\\x \"q\";=y");
        // The literal is split because C++ would read "\x012" as one character. The INI text has
        // the same trap: "\x" takes every hex digit after it, so "\x1" followed directly by "2"
        // would read back as U+0012.
        QTest::newRow("control characters") << "libPath/dir" << QStringLiteral("a\tb\nc\x01" "2");
        QTest::newRow("outside the BMP") << "libPath/dir" << QString::fromUtf8("\xF0\x9F\x98\x80 x");
        QTest::newRow("leading @") << "libPath/dir" << QStringLiteral("@home");
    }

    void writtenByQSettings()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The row's tag becomes the file name, so it must hold only characters that a file name
        // allows.
        const QString path = mDir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".ini");
        {
            // The inner scope matters: the destructor of QSettings writes pending changes, so the
            // file is complete before it is opened below.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("Version/InstallerVersion"), QStringLiteral("2.6.1.0498"));
            settings.setValue(key, value);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QCOMPARE(readByIniFile(content, key), value);
        QCOMPARE(readByIniFile(content, QStringLiteral("Version/InstallerVersion")),
                 QStringLiteral("2.6.1.0498"));
    }

    // Files written by hand or by other programs: QSettings' reading is the reference.
    void sameAsQSettings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("key with its group under [General]") << QByteArray("[General]\nlibPath\\dir=D:/w\n");
        QTest::newRow("comments, CRLF, spaces")
            << QByteArray("; note\r\n[ libPath ]\r\n  dir\t=  D:/my work  ; comment\r\n");
        // Reads as "a b" with both end spaces kept: the space after the closing quote is skipped,
        // but a value that had quotes is not chopped at its end.
        QTest::newRow("quoted value with trailing text") << QByteArray("[libPath]\ndir=\"a \" b  \n");
        QTest::newRow("unquoted comma: a list, no text") << QByteArray("[libPath]\ndir=a,b\n");
        QTest::newRow("continued line") << QByteArray("[libPath]\r\ndir=a\\\r\n b\r\n");
        QTest::newRow("quoted line break") << QByteArray("[libPath]\ndir=\"a\nb\"\n");
        // "\x4e2d" is one unit, "\101" is octal for 65, "A"; "\q" and an "\x" without digits add
        // nothing.
        QTest::newRow("hex, octal and dropped escapes") << QByteArray("[libPath]\ndir=\\x4e2d\\101\\q\\x\n");
        // 0x10000 + (0x3D << 10) + 0x200 gives U+1F600, one character.
        QTest::newRow("surrogate pair") << QByteArray("[libPath]\ndir=\\xd83d\\xde00\n");
        // "%50" is "P" and "%U0064" is "d", so both lines name libPath/dir and the later "y" wins.
        QTest::newRow("escaped key") << QByteArray("[lib%50ath]\ndir=x\n[libPath]\n%U0064ir=y\n");
        // The keys without a group have an empty section prefix, which sorts before "libpath/", so
        // "first" is read last and wins.
        QTest::newRow("section order decides, not file order")
            << QByteArray("[libPath]\ndir=first\n[General]\nlibPath\\dir=second\n");
        QTest::newRow("unclosed section") << QByteArray("[libPath\ndir=x\n");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[libPath]\ndir=x\n");
    }

    void sameAsQSettings()
    {
        QFETCH(QByteArray, content);
        // Numbered, not named by tag: some tags here hold a ":", which Windows file names do not
        // allow.
        const QString path = mDir.filePath(QString::number(++mFiles) + ".ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const QSettings settings(path, QSettings::IniFormat);
        const QStringList keys = settings.allKeys();
        // Without a key the loop below would compare nothing and the row would pass.
        QVERIFY(!keys.isEmpty());
        for (const QString &key : keys)
            QCOMPARE(readByIniFile(content, key), settings.value(key).toString());
    }

    // As on Windows: one key whatever the letter case, the spelling read last wins; raw bytes are
    // UTF-8.
    void windowsReading()
    {
        QCOMPARE(readByIniFile("[LIBPATH]\nDir=x\n", QStringLiteral("libPath/dir")), QStringLiteral("x"));
        // All three sections become "libpath/" in lower case; the stable sort keeps their file
        // order, so "c" is stored last.
        QCOMPARE(readByIniFile("[libPath]\ndir=a\n[LibPath]\nDIR=b\n[libpath]\nDir=c\n",
                               QStringLiteral("libPath/dir")),
                 QStringLiteral("c"));
        QCOMPARE(readByIniFile("[libPath]\ndir=D:/\xE5\xB7\xA5\n", QStringLiteral("libPath/dir")),
                 QStringLiteral("D:/\u5de5"));
        QCOMPARE(readByIniFile("[libPath]\ndir=x\n", QStringLiteral("libPath/other")), QString());
    }

private:
    QTemporaryDir mDir;
    int mFiles = 0;
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
