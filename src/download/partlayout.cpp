#include "download/partlayout.h"

#include "core/md5.h"
#include "download/resumerecord.h"

namespace partlayout {

QPair<qint64, qint64> partRange(int index, qint64 size)
{
    const qint64 start = index == 0 ? 0 : index * size / kPartCount - 1;
    const qint64 end = (index + 1) * size / kPartCount;
    return {start, end};
}

qint64 partLength(int index, qint64 size)
{
    const QPair<qint64, qint64> range = partRange(index, size);
    return qMin(range.second, size - 1) - range.first + 1;
}

// Each part writes its range front to back (done: its bytes from its start without a gap), and a
// part's last two bytes are the next part's first two, so they count only once both parts have
// written them.
qint64 finalPrefix(const QVector<qint64> &done, qint64 size)
{
    for (int i = 0; i < kPartCount; ++i) {
        const qint64 length = partLength(i, size);
        if (length <= 0)
            continue;
        if (done.at(i) < length) {
            const qint64 written = partRange(i, size).first + done.at(i);
            const qint64 nextStart = i + 1 < kPartCount ? partRange(i + 1, size).first : size;
            return qMax<qint64>(0, qMin(written, nextStart));
        }
    }
    return size;
}

bool recordMatches(const ResumeRecord &record, const QString &url, qint64 size, const QString &md5,
                   QString *reason)
{
    if (record.url != url || record.size != size || !md5::matches(record.md5, md5)) {
        *reason = QStringLiteral("the record belongs to another release");
        return false;
    }
    if (record.parts.size() != kPartCount) {
        *reason = QStringLiteral("the record has another number of parts");
        return false;
    }
    for (int i = 0; i < kPartCount; ++i) {
        const QPair<qint64, qint64> range = partRange(i, size);
        const ResumeRecord::Part &part = record.parts.at(i);
        if (part.start != range.first || part.end != range.second || part.done > partLength(i, size)) {
            *reason = QStringLiteral("the record's parts are not this release's");
            return false;
        }
    }
    return true;
}

}  // namespace partlayout
