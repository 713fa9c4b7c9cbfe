#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "download/releaseinfo.h"

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// The release service call shared by the version label and the download coordinator:
// POST <base>/setup/getAvailableInstaller with {"clientType":1,"majorVersion":"2.6"}.
namespace releasequery {

// "2.6.1.0498" -> "2.6": the text up to and including the character after the first ".".
[[nodiscard]] QString majorVersion(const QString &installerVersion);

// The compact JSON body, keys in sorted order.
[[nodiscard]] QByteArray requestBody(const QString &installerVersion);

// The largest answer the release service may give; a longer one is aborted and counts as none.
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

// Posts the query for the running installer's version on `manager` (whose transfer timeout
// the caller has set). The caller owns the reply.
QNetworkReply *post(QNetworkAccessManager &manager, const QString &baseUrl);

// What the service answered. `code` is 0 for success (also when absent or not an integer).
struct Answer {
    int code = 0;
    QString message;
    ReleaseInfo release;  // empty downloadUrl when the answer holds no release
};

// Parses a complete answer; a body that is not a JSON object reads as an empty object. A release
// whose MD5 is not exactly 32 hexadecimal digits, or whose URL holds a control character, is a
// malformed answer: the release comes back empty, as when the answer names none. The MD5 of a
// release that is taken is in lower case.
[[nodiscard]] Answer parseAnswer(const QByteArray &body);

// Exactly 32 hexadecimal digits, in either letter case (no blanks, no prefix).
[[nodiscard]] bool isMd5Text(const QString &text);

// The text of the URL after its last "-", without its last four characters (".exe", ".zip").
[[nodiscard]] QString versionFromUrl(const QString &downloadUrl);

// Label text for a complete answer: "Version " + the release's version, or the installer's
// own version when the service reports a failure or no release.
[[nodiscard]] QString versionLabel(const QByteArray &answer, const QString &installerVersion);

// Asynchronous query for the window's version label. `show` runs once with the label text when
// a complete answer has arrived; it never runs when nothing came back (no network, timeout), so
// the label keeps its text. The query dies with `context`.
void queryVersionLabel(QObject *context, const QString &baseUrl,
                       std::function<void(const QString &)> show);

}  // namespace releasequery
