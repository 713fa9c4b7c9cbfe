// Copies and moves onto a volume that is nearly full, on a real small file system: a copy that
// does not fit is reported as failed and leaves nothing behind (no cut file, no temporary file),
// a move keeps its source, and a copy that fits is whole.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "fullvolume.h"
#include "install/filecopy.h"

namespace {

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestFileCopy : public QObject
{
    Q_OBJECT

private slots:
    void ontoNearlyFullVolume_data();
    void ontoNearlyFullVolume();
};

void TestFileCopy::ontoNearlyFullVolume_data()
{
    QTest::addColumn<QString>("operation");  // copyWhole, moveWhole, copyWithMd5
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("freePages");
    QTest::addColumn<bool>("fits");

    const qint64 page = NearlyFullVolume::pageSize();
    struct Case {
        const char *name;
        qint64 size;
        int freePages;
        bool fits;
    };
    // Writes of up to 16 KiB stay in Qt's write buffer until the file is closed: the volume's
    // refusal arrives only then.
    const Case cases[] = {
        {"42 bytes, no page free", 42, 0, false},
        {"2.5 pages, one page free", page * 5 / 2, 1, false},
        {"3.9 pages, three pages free", page * 39 / 10, 3, false},
        {"10 pages, four pages free", page * 10, 4, false},
        {"42 bytes, one page free", 42, 1, true},
        {"2 pages, two pages free", page * 2, 2, true},
    };
    for (const char *operation : {"copyWhole", "moveWhole", "copyWithMd5"}) {
        for (const Case &c : cases) {
            QTest::addRow("%s: %s", operation, c.name)
                << QString::fromLatin1(operation) << c.size << c.freePages << c.fits;
        }
    }
}

void TestFileCopy::ontoNearlyFullVolume()
{
    QFETCH(QString, operation);
    QFETCH(qint64, size);
    QFETCH(int, freePages);
    QFETCH(bool, fits);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // The source lies on another volume than the target, so a move has to copy.
    const QString source = scratch.filePath(QStringLiteral("source/usr.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(source).path()));
    const QByteArray bytes = randomBytes(size);
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), size);
    }
    NearlyFullVolume volume(scratch.filePath(QStringLiteral("volume")));
    if (!volume.mount())
        QSKIP("mounting a small tmpfs needs root");
    const QString targetFolder = scratch.filePath(QStringLiteral("volume/config"));
    QVERIFY(QDir().mkpath(targetFolder));
    QVERIFY(volume.leaveFree(freePages));
    const QString target = targetFolder + QStringLiteral("/usr.ini");

    bool reported = false;
    if (operation == QLatin1String("copyWhole")) {
        reported = filecopy::copyWhole(source, target);
    } else if (operation == QLatin1String("moveWhole")) {
        reported = filecopy::moveWhole(source, target);
    } else {
        const QString md5 = filecopy::copyWithMd5(source, target);
        reported = !md5.isEmpty();
        if (reported)
            QCOMPARE(md5, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    }

    QCOMPARE(reported, fits);
    if (fits) {
        QCOMPARE(contentOf(target), bytes);
    } else {
        QVERIFY2(!QFileInfo::exists(target),
                 qPrintable(QStringLiteral("%1 bytes left at the target").arg(QFileInfo(target).size())));
        // Nor a temporary file beside it.
        QCOMPARE(QDir(targetFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
    // A move gives up its source only for a whole copy.
    const bool sourceGone = operation == QLatin1String("moveWhole") && fits;
    QCOMPARE(QFileInfo::exists(source), !sourceGone);
    if (!sourceGone)
        QCOMPARE(contentOf(source), bytes);
}

QTEST_GUILESS_MAIN(TestFileCopy)

#include "test_filecopy.moc"
