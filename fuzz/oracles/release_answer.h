#pragma once

// The release service's answer: whatever bytes come back, parsing ends with a well-defined
// answer, and the version label follows from it.
#include <cmath>
#include <string>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "download/releasequery.h"
#include "fields.h"

namespace fuzzoracle {

inline std::string checkReleaseAnswer(const QByteArray &body)
{
    const QString ownVersion = QStringLiteral("2.6.1.0498");
    const releasequery::Answer answer = releasequery::parseAnswer(body);
    const releasequery::Answer again = releasequery::parseAnswer(body);
    if (answer.code != again.code || answer.message != again.message
        || answer.release.downloadUrl != again.release.downloadUrl
        || answer.release.md5 != again.release.md5 || answer.release.size != again.release.size)
        return failure("parsing the same answer twice gave different results");

    const ReleaseInfo &release = answer.release;
    if (release.version != releasequery::versionFromUrl(release.downloadUrl))
        return failure("release version is not the one of its URL");
    if (release.version.size() > release.downloadUrl.size())
        return failure("version longer than its URL");

    // A release is taken only with an MD5 of 32 hexadecimal digits, kept in lower case; without
    // one nothing of the release is kept.
    const bool taken = !release.downloadUrl.isEmpty();
    if (taken) {
        const std::string md5 = release.md5.toStdString();
        if (md5.size() != 32 || md5.find_first_not_of("0123456789abcdef") != std::string::npos)
            return failure("a release was taken with an MD5 that is not 32 lower-case hexadecimal digits", md5);
    } else if (!release.md5.isEmpty() || release.size != 0) {
        return failure("no release was taken, but part of it was kept");
    }

    // The size of a taken release is the JSON number rounded to whole bytes; a number that does
    // not fit a 64-bit integer, or that is not a number, reads as 0.
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    const QJsonValue sizeValue = root.value(QStringLiteral("data")).toObject().value(QStringLiteral("installerSize"));
    const double expected = taken && sizeValue.isDouble() ? sizeValue.toDouble() : 0;
    if (std::fabs(expected) < 9.0e18) {
        if (std::fabs(static_cast<double>(release.size) - expected) > 1.0)
            return failure("size is not the rounded number",
                           std::to_string(release.size) + " for " + std::to_string(expected));
    } else if (std::fabs(expected) > 9.3e18 && release.size != 0) {
        return failure("a size beyond 64 bits did not read as 0", std::to_string(release.size));
    }
    if (!root.contains(QStringLiteral("code")) && answer.code != 0)
        return failure("an answer without a code is not a success");

    const QString label = releasequery::versionLabel(body, ownVersion);
    const bool failed = answer.code != 0 || release.downloadUrl.isEmpty();
    const QString expectedLabel = QStringLiteral("Version ") + (failed ? ownVersion : release.version);
    if (label != expectedLabel)
        return failure("label", label.toStdString() + " instead of " + expectedLabel.toStdString());
    return {};
}

}  // namespace fuzzoracle
