#pragma once

// One event built from fuzzed parts, its record, a batch of it and the form body that carries
// the batch. Fields (cut at 0xFF): event name, distinct id, flags ("L" somewhere: login id), then
// pairs of property name and typed value; the value's first byte picks its type:
// s string, i integer, n number, b bool, l list (items cut at ","), t date-time, anything else a
// text stored unchecked.
//   - A record comes out exactly when every name follows the name rule, "$time"/"$project" have
//     their types and "$time" fits 64-bit milliseconds.
//   - When every text that goes in is UTF-8, the record is a JSON object carrying the event, the
//     distinct id and each string property unchanged; a batch of two records is a JSON array.
//   - The form body of any bytes holds only unreserved characters, "%XX", and gives back the
//     bytes after percent-decoding, Base64 and gunzip.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <zlib.h>

#include "analytics/event_tracking/batchbody.h"
#include "analytics/event_tracking/propertyset.h"
#include "analytics/event_tracking/record.h"
#include "event_validation.h"
#include "fields.h"

namespace fuzzoracle {

inline std::string gunzip(const std::string &data, bool &ok)
{
    ok = false;
    z_stream stream{};
    if (inflateInit2(&stream, 31) != Z_OK)
        return {};
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    ok = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return out;
}

inline std::string checkBatchBody(const std::string &batch)
{
    const std::optional<std::string> body = event_tracking::EncodeBatchBody(batch);
    if (!body)
        return failure("the form body could not be made");
    const std::string prefix = "data_list=", suffix = "&gzip=1";
    if (body->compare(0, prefix.size(), prefix) != 0 || body->size() < prefix.size() + suffix.size()
        || body->compare(body->size() - suffix.size(), suffix.size(), suffix) != 0)
        return failure("form body framing", *body);
    const std::string value = body->substr(prefix.size(), body->size() - prefix.size() - suffix.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        const bool escape = c == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(value[i + 2]));
        if (!unreserved && !escape)
            return failure("form body character not encoded", std::string(1, c));
    }
    const QByteArray base64 = QByteArray::fromPercentEncoding(QByteArray::fromStdString(value));
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return failure("form body is not Base64");
    bool ok = false;
    const std::string unpacked = gunzip(toStd(decoded.decoded), ok);
    if (!ok || unpacked != batch)
        return failure("form body does not give the batch back");
    return {};
}

// "$time" must come out as milliseconds since 1970 in 64 bits.
inline bool fitsMilliseconds(const event_tracking::utils::DateTime &stamp)
{
    const __int128 milliseconds = static_cast<__int128>(stamp.seconds) * 1000 + stamp.milliseconds;
    return milliseconds >= INT64_MIN && milliseconds <= INT64_MAX;
}

inline std::string checkEventRecord(const QByteArray &input)
{
    namespace et = event_tracking;
    const QList<QByteArray> parts = fields(input);
    const std::string eventName = toStd(parts.value(0));
    const std::string distinctId = toStd(parts.value(1));
    const bool loginId = parts.value(2).contains('L');

    et::PropertySet own;
    et::PropertySet common;
    common.SetString("$app_version", "2.6.1.0498");
    common.SetString("platform_type", "PC");
    bool jsonText = referenceUtf8(eventName, true) && referenceUtf8(distinctId, true);
    std::map<std::string, std::string> strings;  // string properties expected in the record
    for (int i = 3; i + 1 < parts.size(); i += 2) {
        const std::string name = toStd(parts[i]);
        const QByteArray raw = parts[i + 1];
        const std::string rest = toStd(raw.mid(1));
        strings.erase(name);
        switch (raw.isEmpty() ? 's' : raw[0]) {
        case 's':
            if (own.SetString(name, rest))
                strings[name] = rest;
            break;
        case 'i': {
            std::int64_t value = 0;
            std::memcpy(&value, rest.data(), std::min(rest.size(), sizeof value));
            own.SetInteger(name, value);
            break;
        }
        case 'n': {
            double value = 0;
            std::memcpy(&value, rest.data(), std::min(rest.size(), sizeof value));
            own.SetNumber(name, value);
            break;
        }
        case 'b':
            own.SetBool(name, rest == "1");
            break;
        case 'l': {
            std::vector<std::string> items;
            for (const QByteArray &item : raw.mid(1).split(','))
                items.push_back(toStd(item));
            for (const std::string &item : items)
                jsonText = jsonText && referenceUtf8(item, true);
            own.SetList(name, items);
            break;
        }
        case 't': {
            et::utils::DateTime value;
            std::memcpy(&value.seconds, rest.data(), std::min(rest.size(), sizeof value.seconds));
            std::int16_t ms = 0;
            if (rest.size() > sizeof value.seconds)
                std::memcpy(&ms, rest.data() + sizeof value.seconds, std::min(rest.size() - sizeof value.seconds, sizeof ms));
            value.milliseconds = ms;
            own.SetDateTime(name, value);
            break;
        }
        default:
            own.SetText(name, rest);
            jsonText = jsonText && referenceUtf8(rest, true);
        }
    }
    for (const auto &member : own.Members())
        jsonText = jsonText && referenceUtf8(member.first, true);

    bool acceptable = referenceName(eventName);
    for (const auto &member : own.Members()) {
        const auto type = member.second.type;
        acceptable = acceptable && referenceName(member.first)
            && (member.first != "$time"
                || (type == et::utils::JsonValue::Type::DateTime && fitsMilliseconds(member.second.dateTime)))
            && (member.first != "$project" || type == et::utils::JsonValue::Type::String);
    }

    const std::optional<std::string> record = et::BuildTrackRecord(eventName, own, common, distinctId, loginId);
    if (record.has_value() != acceptable)
        return failure(acceptable ? "a sound event was refused" : "an unsound event was recorded");
    if (!record)
        return checkBatchBody(toStd(input));

    if (jsonText) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*record), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return failure("record is not a JSON object", *record);
        const QJsonObject object = document.object();
        if (object.value("event").toString().toStdString() != eventName)
            return failure("event name changed", *record);
        if (object.value("distinct_id").toString().toStdString() != distinctId)
            return failure("distinct id changed", *record);
        if (object.value("type").toString() != QLatin1String("track"))
            return failure("record type", *record);
        const QJsonObject properties = object.value("properties").toObject();
        if (properties.contains("$time") || properties.contains("$project"))
            return failure("$time or $project left among the properties", *record);
        if (loginId && properties.value("$is_login_id") != QJsonValue(true))
            return failure("login id flag", *record);
        for (const auto &entry : strings) {
            if (loginId && entry.first == "$is_login_id")
                continue;  // the flag replaces a property of that name
            if (entry.first == "$project") {
                if (object.value("project").toString().toStdString() != entry.second)
                    return failure("project changed", *record);
            } else if (properties.value(QString::fromStdString(entry.first)).toString().toStdString() != entry.second) {
                return failure("string property changed: " + entry.first, *record);
            }
        }
        const QJsonDocument batch = QJsonDocument::fromJson(QByteArray::fromStdString(et::BatchJson({*record, *record})));
        if (!batch.isArray() || batch.array().size() != 2)
            return failure("batch of two records is not an array of two");
    }
    return checkBatchBody(et::BatchJson({*record}));
}

}  // namespace fuzzoracle
