// Outside text on its way into the file log: one value on one line, whatever it holds.
#include <QtTest>

#include "core/logtext.h"

// Each table pairs a text with the exact UTF-8 bytes expected in the log.
class LogTextTest : public QObject
{
    Q_OBJECT

private slots:
    void escapesWhatBreaksOrRewritesALine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("plain") << QStringLiteral("ok") << QByteArray("ok");
        // Backslashes are not doubled, so paths stay readable.
        QTest::newRow("windows path keeps its backslashes")
            << QStringLiteral("C:\\Program Files\\Mirova Render") << QByteArray("C:\\Program Files\\Mirova Render");
        QTest::newRow("non-latin letters stay") << QStringLiteral("D:/Работа/用户") << QStringLiteral("D:/Работа/用户").toUtf8();
        QTest::newRow("line breaks and tab") << QStringLiteral("a\r\nb\tc") << QByteArray("a\\r\\nb\\tc");
        // Only the break is escaped; the rest of the record stays as text on the same line.
        QTest::newRow("forged glog record")
            << QStringLiteral("x\nI1217 10:00:00.000000 1 a.cpp:1] done") << QByteArray("x\\nI1217 10:00:00.000000 1 a.cpp:1] done");
        // The length 9 is given because fromUtf16 would otherwise stop at the zero after "a".
        QTest::newRow("nul, escape and delete") << QString::fromUtf16(u"a\u0000b\u001b[2Jc\u007f", 9)
                                                << QByteArray("a\\x00b\\x1b[2Jc\\x7f");
        QTest::newRow("C1 next line") << QString::fromUtf16(u"a\u0085b\u009bc") << QByteArray("a\\x85b\\x9bc");
        QTest::newRow("line and paragraph separators") << QString::fromUtf16(u"a\u2028b\u2029c") << QByteArray("a\\u2028b\\u2029c");
        // Left as it is, this character would make a viewer show the letters after it in reverse
        // order.
        QTest::newRow("right-to-left override") << QString::fromUtf16(u"exe.\u202Etxt") << QByteArray("exe.\\u202etxt");
    }
    void escapesWhatBreaksOrRewritesALine()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, logged);
        QCOMPARE(QByteArray::fromStdString(logtext::outside(text)), logged);
        // The overload for std::string gets the same text as UTF-8 and must give the same bytes.
        QCOMPARE(QByteArray::fromStdString(logtext::outside(text.toStdString())), logged);
    }

    void capsTheLengthWithAMarker_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("at the limit") << QStringLiteral("abcde") << 5 << QByteArray("abcde");
        QTest::newRow("one over") << QStringLiteral("abcdef") << 5 << QByteArray("abcde...(1 more characters)");
        // The cap counts the text's own characters; what escaping adds does not cut it shorter.
        QTest::newRow("escapes inside") << QStringLiteral("\n\n\n\n\n\n") << 5 << QByteArray("\\n\\n\\n\\n\\n...(1 more characters)");
        // U+1F600 is two UTF-16 units: it stays whole or goes whole, never half of it.
        QTest::newRow("pair at the cut") << QString::fromUtf16(u"abcd\U0001F600") << 5 << QByteArray("abcd...(2 more characters)");
        // "abc" and the pair fill exactly five units, so the pair stays, as four UTF-8 bytes, and
        // only "z" is counted as dropped.
        QTest::newRow("pair before the cut") << QString::fromUtf16(u"abc\U0001F600z") << 5
                                             << QByteArray("abc\xF0\x9F\x98\x80...(1 more characters)");
        // A cap of 0 is valid and leaves the marker alone.
        QTest::newRow("nothing kept") << QStringLiteral("abc") << 0 << QByteArray("...(3 more characters)");
    }
    void capsTheLengthWithAMarker()
    {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(QByteArray, logged);
        QCOMPARE(QByteArray::fromStdString(logtext::outside(text, maxChars)), logged);
    }

    void defaultCapKeepsALineShort()
    {
        const std::string logged = logtext::outside(QString(100000, QLatin1Char('x')));
        // A cap of 300 drops 100000 - 300 = 99700 characters, and the marker adds 26. Each "x" is
        // one byte, so the size in bytes equals the number of characters.
        QCOMPARE(int(logged.size()), logtext::kMaxChars + int(std::string("...(99700 more characters)").size()));
    }
};

QTEST_GUILESS_MAIN(LogTextTest)
#include "test_logtext.moc"
