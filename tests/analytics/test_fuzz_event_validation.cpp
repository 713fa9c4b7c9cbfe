// Replays every committed input of the event_validation fuzz target through the target's own check (see
// fuzz/oracles/event_validation.h for the rules it holds the code to).
#include <QtTest>

#include "fuzz/oracles/event_validation.h"
#include "fuzz/oracles/replay.h"

class TestFuzzEventValidation : public QObject
{
    Q_OBJECT

private slots:
    void replay_data()
    {
        QVERIFY2(fuzzoracle::addInputRows(QStringLiteral(FUZZ_ROOT), QStringLiteral("event_validation")) > 0,
                 "no committed inputs found below " FUZZ_ROOT);
    }

    void replay()
    {
        QFETCH(QByteArray, input);
        const std::string broken = fuzzoracle::checkEventValidation(input);
        QVERIFY2(broken.empty(), broken.c_str());
    }
};

QTEST_GUILESS_MAIN(TestFuzzEventValidation)
#include "test_fuzz_event_validation.moc"
