#pragma once

// 7-Zip's progress output, cut into chunks at 0xFF bytes as the pipe might deliver it: every
// percentage read is one 7-Zip can show, and the last chunk's reading agrees with reading the
// whole text at once (as long as the last line is short enough to be carried whole).
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <QTextDecoder>

#include "fields.h"
#include "install/sevenzip.h"

namespace fuzzoracle {

inline std::string checkSevenZipProgress(const QByteArray &input)
{
    const QList<QByteArray> chunks = fields(input);
    sevenzip::ProgressReader reader;
    std::optional<int> last;
    for (const QByteArray &chunk : chunks) {
        last = reader.feed(chunk);
        if (last && (*last < 0 || *last > 100))
            return failure("percentage outside 0..100", std::to_string(*last));
    }

    const std::unique_ptr<QTextDecoder> decoder(QTextCodec::codecForName("UTF-8")->makeDecoder());
    QString whole;
    for (const QByteArray &chunk : chunks)
        whole += decoder->toUnicode(chunk);
    const QString lastLine = whole.mid(whole.lastIndexOf(QLatin1Char('\n')) + 1);
    if (lastLine.size() <= 1024) {
        const std::optional<int> once = sevenzip::ProgressReader::parseLastLine(whole);
        if (once != last)
            return failure("chunked reading differs from reading the whole text",
                           (last ? std::to_string(*last) : std::string("none")) + " vs "
                               + (once ? std::to_string(*once) : std::string("none")));
    }
    return {};
}

}  // namespace fuzzoracle
