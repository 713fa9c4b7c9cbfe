#pragma once

// For the regression tests: every committed input of a fuzz target (fuzz/corpus/<target>/ and
// fuzz/regressions/<target>/) becomes one row of a QtTest data table.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

namespace fuzzoracle {

inline int addInputRows(const QString &fuzzRoot, const QString &target)
{
    QTest::addColumn<QByteArray>("input");
    int rows = 0;
    for (const QString &kind : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
        const QDir folder(fuzzRoot + QLatin1Char('/') + kind + QLatin1Char('/') + target);
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
            if (name.endsWith(QLatin1String(".md")))
                continue;  // notes beside the inputs
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QTest::newRow(qPrintable(kind + QLatin1Char('/') + name)) << file.readAll();
            ++rows;
        }
    }
    return rows;
}

}  // namespace fuzzoracle
