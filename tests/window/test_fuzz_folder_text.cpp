// Replays every committed input of the folder_text fuzz target through the target's own check (see
// fuzz/oracles/folder_text.h for the rules it holds the code to).
#include <QtTest>

#include "fuzz/oracles/folder_text.h"
#include "fuzz/oracles/replay.h"

class TestFuzzFolderText : public QObject
{
    Q_OBJECT

private slots:
    void replay_data()
    {
        QVERIFY2(fuzzoracle::addInputRows(QStringLiteral(FUZZ_ROOT), QStringLiteral("folder_text")) > 0,
                 "no committed inputs found below " FUZZ_ROOT);
    }

    void replay()
    {
        QFETCH(QByteArray, input);
        const std::string broken = fuzzoracle::checkFolderText(input);
        QVERIFY2(broken.empty(), broken.c_str());
    }
};

QTEST_GUILESS_MAIN(TestFuzzFolderText)
#include "test_fuzz_folder_text.moc"
