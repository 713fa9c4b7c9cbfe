// The values every layer shares: the MD5 form every check compares, the edition a region word
// names, and what the window makes of each failure.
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
