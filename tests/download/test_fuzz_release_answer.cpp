// Replays every committed input of the release_answer fuzz target through the target's own check (see
// fuzz/oracles/release_answer.h for the rules it holds the code to).
#include <QtTest>

#include "fuzz/oracles/release_answer.h"
#include "fuzz/oracles/replay.h"

class TestFuzzReleaseAnswer : public QObject
{
    Q_OBJECT

private slots:
    void replay_data()
    {
        QVERIFY2(fuzzoracle::addInputRows(QStringLiteral(FUZZ_ROOT), QStringLiteral("release_answer")) > 0,
                 "no committed inputs found below " FUZZ_ROOT);
    }

    void replay()
    {
        QFETCH(QByteArray, input);
        const std::string broken = fuzzoracle::checkReleaseAnswer(input);
        QVERIFY2(broken.empty(), broken.c_str());
    }
};

QTEST_GUILESS_MAIN(TestFuzzReleaseAnswer)
#include "test_fuzz_release_answer.moc"
