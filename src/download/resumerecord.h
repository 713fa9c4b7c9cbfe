#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <string>

// The control record of a partial download, "<package>.parts" beside "<package>.part" in the
// Downloads folder. It names the release the partial file belongs to (URL, size, MD5) and, per
// part, how many bytes from the part's first byte are on the disk without a gap. It never claims
// more than has been flushed: the coordinator syncs the partial file before it records a count.
//
// The text is one JSON object:
//
//   {"format":1,"url":"https://.../MirovaRender-2.6.2.0100.zip","size":1073741824,
//    "md5":"<32 lower-case hex digits>",
//    "parts":[{"start":0,"end":178956970,"done":1048576}, ... six parts ...]}
//
// "start" and "end" are the part's requested range (inclusive, as sent in the Range header),
// "done" the bytes from "start" on that are on disk. A record of another format, another release
// or another split, or one that cannot be read, is not used: the download then starts over.
struct ResumeRecord {
    struct Part {
        qint64 start = 0;
        qint64 end = 0;
        qint64 done = 0;
    };

    QString url;
    qint64 size = 0;
    QString md5;  // lower case
    QVector<Part> parts;

    [[nodiscard]] QByteArray toJson() const;
    // False, with the reason, for anything but a complete record of this format whose counts stay
    // within their parts.
    [[nodiscard]] static bool fromJson(const QByteArray &text, ResumeRecord *record, QString *reason);
};

namespace resumerecord {

// "<package>.parts"; its text is written into "<package>.parts.new" first.
QString pathFor(const QString &packagePath);

// Reads the record at path. Only a plain file with one name and of at most 64 KiB is read (a
// link there is not followed); false with the reason otherwise.
[[nodiscard]] bool read(const QString &path, ResumeRecord *record, QString *reason);

// Replaces the record at path with text in one step: the text goes into a file created new
// beside it, reaches the disk, and that file takes the record's name, replacing whatever is there
// as a name (a link there is never written through). Safe to call on any thread; false with the
// system's reason.
[[nodiscard]] bool write(const QString &path, const QByteArray &text, std::string *error);

// Removes the record's name (and a half-written new one); a link there goes, not what it leads to.
void remove(const QString &path);

}  // namespace resumerecord
