// The portable PE version reader on PE32+ and PE32 libraries built with the mingw-w64 tools, on
// files of other kinds, and on every truncation and single-byte corruption of a fixture. This
// test builds the reader with the address and undefined-behaviour checkers, so a read outside
// the file's bytes ends the test.
#include <QtTest>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "platform/linux/peversion.h"

namespace {

QString fixture(const QString &name)
{
    return qEnvironmentVariable("PE_FIXTURES") + "/" + name;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string version(const QByteArray &bytes)
{
    return platform::peFileVersionFromBytes(bytes.toStdString());
}

}  // namespace

class PeVersionTest : public QObject {
    Q_OBJECT

private slots:
    void versionOfFixture_data();
    void versionOfFixture();
    void otherFilesGiveNothing();
    void damagedFilesNeverReadOutside_data();
    void damagedFilesNeverReadOutside();
};

void PeVersionTest::versionOfFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    for (const QString arch : {"x86_64", "i686"}) {
        QTest::addRow("provider library, 0804/04b0, %s", qPrintable(arch))
            << fixture("version_zh_" + arch + ".dll") << "2.6.1.0498";
        QTest::addRow("translation picks the second table, %s", qPrintable(arch))
            << fixture("version_two_tables_" + arch + ".dll") << "3.0 Ünïcode 版本 😀";
        QTest::addRow("no translation, %s", qPrintable(arch))
            << fixture("version_no_translation_" + arch + ".dll") << "";
    }
}

void PeVersionTest::versionOfFixture()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QCOMPARE(QString::fromStdString(platform::peFileVersion(file.toStdString())), expected);
    QCOMPARE(QString::fromStdString(version(readAll(file))), expected);
}

void PeVersionTest::otherFilesGiveNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray pe = readAll(fixture("version_zh_x86_64.dll"));
    const QList<QByteArray> contents = {
        QByteArray(),
        QByteArray("MZ"),
        QByteArray("version 2.6.1.0498\n"),
        readAll(QCoreApplication::applicationFilePath()),  // an ELF executable
        pe.left(64),                                       // DOS header only
    };
    int index = 0;
    for (const QByteArray &content : contents) {
        const QString path = dir.path() + "/file" + QString::number(index++) + ".dll";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QCOMPARE(platform::peFileVersion(path.toStdString()), std::string());
    }
    QCOMPARE(platform::peFileVersion(dir.path().toStdString()), std::string());
    QCOMPARE(platform::peFileVersion((dir.path() + "/missing.dll").toStdString()), std::string());
}

void PeVersionTest::damagedFilesNeverReadOutside_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("PE32+") << fixture("version_zh_x86_64.dll");
    QTest::newRow("PE32") << fixture("version_zh_i686.dll");
}

void PeVersionTest::damagedFilesNeverReadOutside()
{
    QFETCH(QString, file);
    const QByteArray original = readAll(file);
    QVERIFY(!original.isEmpty());
    const std::string expected = version(original);
    QCOMPARE(expected, std::string("2.6.1.0498"));

    // Every cut gives either nothing or the whole version (the value lies near the end of the
    // resource, so a cut before it must not produce part of it).
    for (int length = 0; length < original.size(); ++length) {
        const std::string got = version(original.left(length));
        QVERIFY2(got.empty() || got == expected, qPrintable(QString("cut at %1: %2").arg(length).arg(got.c_str())));
    }
    // Every single-byte change: any result, but no read outside (the checkers watch) and no
    // runaway text.
    for (int at = 0; at < original.size(); ++at) {
        for (const char replacement : {char(0xFF), char(0x00), char(0x7F)}) {
            QByteArray damaged = original;
            damaged[at] = replacement;
            QVERIFY(version(damaged).size() < 4096);
        }
    }
}

QTEST_GUILESS_MAIN(PeVersionTest)
#include "test_peversion.moc"
