// Replays every committed input of every fuzz target (fuzz/corpus/<target>/ and
// fuzz/regressions/<target>/) through that target's own check; fuzz/oracles/<target>.h holds the
// rules each check holds the code to.
#include <QtTest>

#include "fuzz/oracles/event_record.h"
#include "fuzz/oracles/event_validation.h"
#include "fuzz/oracles/folder_text.h"
#include "fuzz/oracles/release_answer.h"
#include "fuzz/oracles/replay.h"
#include "fuzz/oracles/sevenzip_progress.h"

namespace {

struct Target {
    const char *name;
    // Returns an empty string when the input keeps the target's rules; other text becomes the
    // test's failure message.
    std::string (*check)(const QByteArray &input);
};

// Each name must match its folder below corpus, and a row's position is the number that the data
// rows carry, so 2 selects folder_text.
const Target kTargets[] = {
    {"event_record", fuzzoracle::checkEventRecord},
    {"event_validation", fuzzoracle::checkEventValidation},
    {"folder_text", fuzzoracle::checkFolderText},
    {"release_answer", fuzzoracle::checkReleaseAnswer},
    {"sevenzip_progress", fuzzoracle::checkSevenZipProgress},
};

}  // namespace

class TestFuzzReplay : public QObject
{
    Q_OBJECT

private slots:
    // Guards the table both ways before replay runs: a corpus folder missing from it fails, and so
    // does an entry that yields no inputs.
    void replay_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("input");
        // Every target with committed inputs is in the table above.
        QStringList known;
        for (const Target &target : kTargets)
            known.append(QString::fromLatin1(target.name));
        // FUZZ_ROOT must be a string literal, since it is joined to "/corpus" at compile time. A
        // missing folder gives an empty list, which passes here and leaves the row count below to
        // catch it.
        const QStringList seeded = QDir(QStringLiteral(FUZZ_ROOT "/corpus")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : seeded)
            QVERIFY2(known.contains(name), qPrintable("fuzz target without a replay: " + name));
        for (int i = 0; i < int(std::size(kTargets)); ++i) {
            const QString name = QString::fromLatin1(kTargets[i].name);
            QVERIFY2(fuzzoracle::addInputRows(QStringLiteral(FUZZ_ROOT), name, i) > 0,
                     qPrintable("no committed inputs found for " + name + " below " FUZZ_ROOT));
        }
    }

    void replay()
    {
        QFETCH(int, target);
        QFETCH(QByteArray, input);
        // Indexes the same table that replay_data numbered.
        const std::string broken = kTargets[target].check(input);
        QVERIFY2(broken.empty(), broken.c_str());
    }
};

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "test_fuzz_replay.moc"
