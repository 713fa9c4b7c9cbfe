// The digest of a file that is still being written: what it reads, in which order, and what it
// reports when it stops or the file is not whole.
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "download/streamingdigest.h"

namespace {

QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return bytes;
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

bool writeAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size();
}

void waitFor(StreamingDigest &digest)
{
    QVERIFY(digest.thread());
    QVERIFY(digest.thread()->wait(60000));
}

}  // namespace

class TestStreamingDigest : public QObject
{
    Q_OBJECT

private slots:
    // The file has its size from the start (zeros) and is written front to back in steps while the
    // digest follows: it reads only bytes the owner has called final, never the zeros ahead of
    // them.
    void followsTheFinalFront()
    {
        QTemporaryDir dir;
        const QByteArray package = patternBytes(40 * 1024 * 1024 + 321);
        const QString path = dir.filePath(QStringLiteral("pkg.part"));
        QVERIFY(writeAt(path, 0, QByteArray(package.size(), '\0')));

        StreamingDigest digest;
        digest.start(path, package.size());
        const int step = 3 * 1024 * 1024 + 3;
        for (int at = 0; at < package.size(); at += step) {
            QVERIFY(writeAt(path, at, package.mid(at, step)));
            digest.advance(qMin(at + step, package.size()));
        }
        digest.finish();
        waitFor(digest);
        QCOMPARE(digest.result(), md5Of(package));
        QCOMPARE(digest.digested(), qint64(package.size()));
    }

    // The rest after the last part: what is final only at the end is read far ahead of the
    // digest, which still takes the blocks in the file's order.
    void readsTheRestAtTheEndInOrder()
    {
        QTemporaryDir dir;
        const QByteArray package = patternBytes(9 * 1024 * 1024 + 7);
        const QString path = dir.filePath(QStringLiteral("pkg.part"));
        QVERIFY(writeAt(path, 0, package));

        StreamingDigest digest;
        digest.start(path, package.size());
        digest.advance(1024 * 1024 + 1);
        digest.finish();
        waitFor(digest);
        QCOMPARE(digest.result(), md5Of(package));
        QCOMPARE(digest.digested(), qint64(package.size()));
    }

    void failsWithoutADigest_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelled half way") << "cancel";
        QTest::newRow("file shorter than its size") << "short";
        QTest::newRow("file missing") << "missing";
    }

    void failsWithoutADigest()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QByteArray package = patternBytes(24 * 1024 * 1024);
        const QString path = dir.filePath(QStringLiteral("pkg.part"));
        if (how != QLatin1String("missing"))
            QVERIFY(writeAt(path, 0, how == QLatin1String("short") ? package.left(1000) : package));

        StreamingDigest digest;
        digest.start(path, package.size());
        if (how == QLatin1String("cancel")) {
            digest.advance(package.size() / 2);
            QTRY_VERIFY(digest.digested() > 0);
            digest.cancel();
            QCOMPARE(digest.result(), QString());
            return;
        }
        digest.finish();
        waitFor(digest);
        QCOMPARE(digest.result(), QString());
        QVERIFY(!digest.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStreamingDigest)
#include "test_streamingdigest.moc"
