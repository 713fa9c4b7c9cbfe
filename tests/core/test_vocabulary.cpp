// The values every layer shares: the MD5 form every check compares, the edition a region word
// names, and what the window makes of each failure.
#include <QCryptographicHash>
#include <QtTest>

#include "core/edition.h"
#include "core/failure.h"
#include "core/md5.h"

class TestVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void md5Form_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("form");
        const QString lower = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("lower case") << lower << lower;
        QTest::newRow("upper case") << lower.toUpper() << lower;
        QTest::newRow("blanks around") << QStringLiteral(" \t") + lower.toUpper() + QStringLiteral("\n") << lower;
        QTest::newRow("31 digits") << lower.left(31) << QString();
        QTest::newRow("33 digits") << lower + QStringLiteral("0") << QString();
        QTest::newRow("not hexadecimal") << lower.left(31) + QStringLiteral("g") << QString();
        QTest::newRow("blank inside") << lower.left(16) + QStringLiteral(" ") + lower.mid(16) << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    // The release service may send its digest in either case; a digest taken here is lower case.
    // Every check compares the one form, and an empty side never matches.
    void md5Form()
    {
        QFETCH(QString, text);
        QFETCH(QString, form);
        QCOMPARE(md5::normalised(text), form);
        QCOMPARE(md5::matches(QStringLiteral("0123456789abcdef0123456789abcdef"), text), !form.isEmpty());
        QVERIFY(!md5::matches(QString(), text));
    }

    void md5OfFile()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("abc");
        file.close();
        QCOMPARE(md5::ofFile(file.fileName()), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        QCOMPARE(md5::ofFile(file.fileName() + QStringLiteral(".missing")), QString());
    }

    // A file of several read blocks and a short last one: read on one thread, digested on
    // another, the blocks still come in the file's order.
    void md5OfFileOverSeveralBlocks()
    {
        QByteArray bytes(3 * 1024 * 1024 + 5, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();
        QCOMPARE(md5::ofFile(file.fileName()),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    }

    // The digest taken piece by piece: the reference vectors of the MD5 definition, fed in pieces
    // that cross the digest's 64-byte blocks at odd places, give the same text as in one piece.
    void md5InPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVector<int>>("pieces");  // lengths; the rest goes in one last piece
        QTest::addColumn<QString>("digest");
        const QByteArray digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
        QTest::newRow("nothing") << QByteArray() << QVector<int>{0} << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("one piece") << QByteArray("message digest") << QVector<int>{} << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("across a block") << digits << QVector<int>{1, 62, 0, 2} << "57edf4a22be3c955ac49da2e2107b67a";
        QTest::newRow("byte by byte") << digits << QVector<int>(79, 1) << "57edf4a22be3c955ac49da2e2107b67a";
    }

    void md5InPieces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QVector<int>, pieces);
        QFETCH(QString, digest);
        md5::Hasher hash;
        int at = 0;
        for (const int length : qAsConst(pieces)) {
            hash.addData(bytes.constData() + at, length);
            at += length;
        }
        hash.addData(bytes.constData() + at, bytes.size() - at);
        QCOMPARE(hash.result(), digest);
        QCOMPARE(hash.result(), QString());  // taken once: a second call has nothing to give
    }

    void editionOfRegion_data()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<int>("kind");
        QTest::newRow("pre") << "pre" << int(edition::Kind::Preview);
        QTest::newRow("test") << "test" << int(edition::Kind::Test);
        QTest::newRow("dev") << "dev" << int(edition::Kind::Dev);
        QTest::newRow("cn") << "cn" << int(edition::Kind::Release);
        QTest::newRow("usa") << "usa" << int(edition::Kind::Release);
    }

    void editionOfRegion()
    {
        QFETCH(QString, region);
        QFETCH(int, kind);
        QCOMPARE(int(edition::kindOf(region)), kind);
        // The build's word reaches every layer normalised.
        QCOMPARE(edition::region(), edition::region().trimmed().toLower());
    }

    // What the window does with each failure: a download failure reads as a lost connection and
    // offers a retry; files in use and a refused elevated start can be mended; the rest end the run.
    void failureTable()
    {
        using failure::Reason;
        for (Reason reason : {Reason::ReleaseRefused, Reason::NoRelease, Reason::UnusableRelease,
                              Reason::PackageFileUnusable, Reason::TransferFailed, Reason::TransferIncomplete,
                              Reason::ChecksumMismatch, Reason::PackageNotNamed}) {
            QVERIFY(failure::retryOffered(reason));
            QCOMPARE(failure::userText(failure::of(reason)),
                     QStringLiteral("Disconnected, Click the button above to retry"));
        }
        QCOMPARE(failure::of(Reason::NoRelease).code, -1);
        QCOMPARE(failure::withCode(Reason::ReleaseRefused, 40301).code, 40301);
        QCOMPARE(failure::of(Reason::PackageMissing).code, -2);
        QCOMPARE(failure::of(Reason::ConfigurationFailed).code, -4);
        QCOMPARE(failure::of(Reason::PrivateFolderFailed).code, -5);
        QVERIFY(!failure::retryOffered(Reason::ExtractionFailed));
        QVERIFY(failure::userText(failure::withCode(Reason::FilesInUse, 2, QStringLiteral("a.dll"))).contains(QStringLiteral("(a.dll)")));
        QVERIFY(failure::userText(failure::withCode(Reason::ElevationRefused, 1260)).contains(QStringLiteral("error 1260")));
        QVERIFY(!failure::Failure().failed());
    }
};

QTEST_GUILESS_MAIN(TestVocabulary)
#include "test_vocabulary.moc"
