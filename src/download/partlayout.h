#pragma once

#include <QPair>
#include <QString>
#include <QVector>
#include <QtGlobal>

struct ResumeRecord;

// How a package is split into the six byte ranges its parts fetch side by side, and what of a
// partially written file is final.
namespace partlayout {

constexpr int kPartCount = 6;

// Inclusive byte range of part `index` (0 to 5) of a package of `size` bytes. Neighbouring parts
// overlap by two bytes and the last one ends at `size`, one past the last byte.
[[nodiscard]] QPair<qint64, qint64> partRange(int index, qint64 size);

// The bytes part `index` can get: its range, less the last part's end one past the package.
[[nodiscard]] qint64 partLength(int index, qint64 size);

// How far the partial file is final: bytes before the returned offset are on disk and no part
// writes them again. `done` holds, per part, its bytes from its first byte on without a gap.
[[nodiscard]] qint64 finalPrefix(const QVector<qint64> &done, qint64 size);

// Whether a record belongs to this release and this split of it; the reason when not.
[[nodiscard]] bool recordMatches(const ResumeRecord &record, const QString &url, qint64 size,
                                 const QString &md5, QString *reason);

}  // namespace partlayout
