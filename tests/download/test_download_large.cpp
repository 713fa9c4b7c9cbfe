// A package of more than 4 GiB through nginx: every offset, range and counter must be 64-bit.
// The served file is sparse (a few marked blocks in zeros), the downloaded one is real: it needs
// about 4 GiB of free disk, and the test skips when there is less.

#include <QProcess>
#include <QStorageInfo>
#include <QtTest>

#include "download/httphelper.h"
#include "downloadtestsupport.h"
#include "nginxserver.h"
#include "packageserver.h"

using namespace downloadtest;

namespace {

const QString kPackageName = QStringLiteral("MirovaRender-2.6.9.0001.zip");
constexpr qint64 kSize = (qint64(1) << 32) + 1000003;  // 4 GiB and a bit, not a multiple of 6
constexpr int kMarkLength = 4096;

// Offsets of the marked blocks: the start, around every part boundary, around 2^31 and 2^32
// (where 32-bit offsets would wrap), and the end.
QList<qint64> markOffsets()
{
    QList<qint64> offsets{0, (qint64(1) << 31) - kMarkLength / 2, (qint64(1) << 32) - kMarkLength / 2,
                          kSize - kMarkLength};
    for (int i = 1; i < 6; ++i)
        offsets << i * kSize / 6 - kMarkLength / 2;
    return offsets;
}

QByteArray markAt(qint64 offset)
{
    return patternBytes(kMarkLength, quint32(offset % 1000003));
}

}  // namespace

class LargeDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initFileLog("test_download_large"); }

    void packageOverFourGiB()
    {
        QTemporaryDir site;
        if (QStorageInfo(site.path()).bytesAvailable() < kSize + (qint64(1) << 30))
            QSKIP("less than 5 GiB free for the downloaded package");

        QDir(site.path()).mkpath(QStringLiteral("pkg"));
        const QString served = site.path() + QStringLiteral("/pkg/") + kPackageName;
        {
            QFile file(served);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(kSize));  // sparse: only the marks take disk space
            for (qint64 offset : markOffsets()) {
                QVERIFY(file.seek(offset));
                QCOMPARE(file.write(markAt(offset)), qint64(kMarkLength));
            }
        }
        QProcess md5sum;
        md5sum.start(QStringLiteral("md5sum"), {served});
        QVERIFY(md5sum.waitForFinished(300000));
        const QString md5 = QString::fromLatin1(md5sum.readAllStandardOutput().left(32));
        QCOMPARE(md5.size(), 32);

        NginxServer nginx;
        QVERIFY2(nginx.start(site.path()), qPrintable(nginx.error()));
        PackageServer releaseService;
        QVERIFY(releaseService.start());
        qputenv("MIROVA_RELEASE_URL", releaseService.releaseBaseUrl().toUtf8());
        releaseService.setReleaseAnswer(PackageServer::releaseJson(
            nginx.baseUrl() + QStringLiteral("/pkg/") + kPackageName, md5, kSize));

        DownloadsFolder downloads;
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{});
        QCOMPARE(run.finished.size(), 1);  // emitted only after the MD5 matched
        QCOMPARE(run.percents.last(), 100);

        QFile downloaded(downloads.path(kPackageName));
        QCOMPARE(downloaded.size(), kSize);
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        for (qint64 offset : markOffsets()) {
            QVERIFY(downloaded.seek(offset));
            QCOMPARE(downloaded.read(kMarkLength), markAt(offset));
        }
        downloaded.close();
        QVERIFY(downloaded.remove());
    }
};

QTEST_GUILESS_MAIN(LargeDownloadTest)
#include "test_download_large.moc"
