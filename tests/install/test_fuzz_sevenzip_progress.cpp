// Replays every committed input of the sevenzip_progress fuzz target through the target's own check (see
// fuzz/oracles/sevenzip_progress.h for the rules it holds the code to).
#include <QtTest>

#include "fuzz/oracles/sevenzip_progress.h"
#include "fuzz/oracles/replay.h"

class TestFuzzSevenZipProgress : public QObject
{
    Q_OBJECT

private slots:
    void replay_data()
    {
        QVERIFY2(fuzzoracle::addInputRows(QStringLiteral(FUZZ_ROOT), QStringLiteral("sevenzip_progress")) > 0,
                 "no committed inputs found below " FUZZ_ROOT);
    }

    void replay()
    {
        QFETCH(QByteArray, input);
        const std::string broken = fuzzoracle::checkSevenZipProgress(input);
        QVERIFY2(broken.empty(), broken.c_str());
    }
};

QTEST_GUILESS_MAIN(TestFuzzSevenZipProgress)
#include "test_fuzz_sevenzip_progress.moc"
