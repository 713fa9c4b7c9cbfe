#pragma once

#include <QString>
#include <QtGlobal>

// The release record the release service answers with.
struct ReleaseInfo {
    QString downloadUrl;
    QString md5;  // 32 lower-case hexadecimal digits (releasequery::parseAnswer checks it)
    qint64 size = 0;
    QString version;  // text of downloadUrl after its last "-", less the extension
};
