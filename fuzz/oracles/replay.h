#pragma once

// For the regression test: every committed input of a fuzz target (fuzz/corpus/<target>/ and
// fuzz/regressions/<target>/) becomes one row of a QtTest data table with the columns "target"
// (an int the caller gives, standing for the target) and "input"; the caller adds the columns.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

namespace fuzzoracle {

inline int addInputRows(const QString &fuzzRoot, const QString &target, int targetIndex)
{
    int rows = 0;
    for (const QString &kind : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
        const QDir folder(fuzzRoot + QLatin1Char('/') + kind + QLatin1Char('/') + target);
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
            if (name.endsWith(QLatin1String(".md")))
                continue;  // notes beside the inputs
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QTest::newRow(qPrintable(target + QLatin1Char('/') + kind + QLatin1Char('/') + name))
                << targetIndex << file.readAll();
            ++rows;
        }
    }
    return rows;
}

}  // namespace fuzzoracle
