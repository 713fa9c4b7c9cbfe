#pragma once

// Shared by the fuzz targets and the regression tests that replay their inputs: one input is cut
// into fields at every 0xFF byte (a byte that never occurs in UTF-8 text), so that a fuzzer can
// shape several arguments from one buffer and a committed input stays readable.
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>

namespace fuzzoracle {

inline QList<QByteArray> fields(const QByteArray &input)
{
    return input.split('\xff');
}

inline std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A failure description: what was broken, for the fuzzer's abort message and the test's output.
inline std::string failure(const std::string &what, const std::string &detail = std::string())
{
    return detail.empty() ? what : what + ": " + detail;
}

}  // namespace fuzzoracle
