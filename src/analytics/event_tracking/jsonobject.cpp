/*
 * Holds named, typed values and writes them as JSON. Each setter fills a JsonValue with a type tag
 * and the one field that belongs to it, and valueText later picks the field by that tag. ToJson
 * walks the sorted map and calls valueText for each member, which leads back to ToJson for a
 * nested object. Text values pass through QuoteString, member names do not.
 */
#include "analytics/event_tracking/jsonobject.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <locale>
#include <sstream>

namespace event_tracking {
namespace utils {

namespace {

std::string numberText(double value)
{
    // JSON has no spelling for these; null keeps the document valid.
    if (!std::isfinite(value))
        return "null";
    std::ostringstream out;
    // Under a global locale with a decimal comma, 0.5 would otherwise come out as "0,5", which is
    // not a JSON number.
    out.imbue(std::locale::classic());
    // Fifteen significant digits keep binary rounding out of the text: 0.1 is written as 0.1, not
    // 0.10000000000000001. Digits beyond the fifteenth are lost.
    out.precision(15);
    out << value;
    return out.str();
}

std::string dateTimeText(const DateTime &value)
{
    const std::time_t seconds = static_cast<std::time_t>(value.seconds);
    std::tm local{};
#ifdef _WIN32
    // The two platform functions take the same arguments in opposite order.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give "2024-01". The quotes belong
    // to the format because valueText adds none, and 7 milliseconds become ".007".
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d:%02d:%02d.%03d\"", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  value.milliseconds);
    return text;
}

std::string listText(const std::vector<std::string> &values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += QuoteString(values[i]);
    }
    return out + "]";
}

std::string valueText(const JsonValue &value)
{
    switch (value.type) {
    case JsonValue::Type::Number: return numberText(value.number);
    case JsonValue::Type::Integer: return std::to_string(value.integer);
    case JsonValue::Type::String: return QuoteString(value.text);
    case JsonValue::Type::List: return listText(value.list);
    case JsonValue::Type::DateTime: return dateTimeText(value.dateTime);
    case JsonValue::Type::Bool: return value.boolean ? "true" : "false";
    // An Object value whose pointer is null is written as an empty object.
    case JsonValue::Type::Object: return value.object ? value.object->ToJson() : "{}";
    }
    // Reached only for a tag outside the enumeration, since each listed type returns above.
    return "null";
}

}  // namespace

std::string QuoteString(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // Checked property values never hold other control bytes, but a distinct id is
            // taken as stored; a raw control byte would make the whole batch invalid JSON.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                // Bytes from 0x80 up are copied unchanged, so UTF-8 sequences survive. The test
                // above casts to unsigned char because, where char is signed, these bytes would be
                // negative and wrongly count as control bytes.
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

void JsonObject::SetList(const std::string &name, const std::vector<std::string> &values)
{
    // Starting from a fresh JsonValue, here and in the other setters, means that replacing a
    // member leaves nothing of its former type behind.
    JsonValue value;
    value.type = JsonValue::Type::List;
    value.list = values;
    members[name] = std::move(value);
}

void JsonObject::SetObject(const std::string &name, const JsonObject &object)
{
    JsonValue value;
    value.type = JsonValue::Type::Object;
    // Stores a copy, so later changes to the caller's object do not show here. Copies of this
    // JsonValue share that one constant object.
    value.object = std::make_shared<const JsonObject>(object);
    members[name] = std::move(value);
}

void JsonObject::SetNumber(const std::string &name, double number)
{
    JsonValue value;
    value.type = JsonValue::Type::Number;
    value.number = number;
    members[name] = std::move(value);
}

void JsonObject::SetInteger(const std::string &name, std::int64_t integer)
{
    JsonValue value;
    value.type = JsonValue::Type::Integer;
    value.integer = integer;
    members[name] = std::move(value);
}

void JsonObject::SetBool(const std::string &name, bool boolean)
{
    JsonValue value;
    value.type = JsonValue::Type::Bool;
    value.boolean = boolean;
    members[name] = std::move(value);
}

void JsonObject::SetDateTime(const std::string &name, DateTime dateTime)
{
    JsonValue value;
    value.type = JsonValue::Type::DateTime;
    value.dateTime = dateTime;
    members[name] = std::move(value);
}

void JsonObject::SetText(const std::string &name, const std::string &text)
{
    JsonValue value;
    value.type = JsonValue::Type::String;
    value.text = text;
    members[name] = std::move(value);
}

void JsonObject::Merge(const JsonObject &other)
{
    for (const auto &member : other.members)
        members[member.first] = member.second;
}

bool JsonObject::Contains(const std::string &name) const
{
    return members.count(name) != 0;
}

const JsonValue *JsonObject::Find(const std::string &name) const
{
    const auto found = members.find(name);
    // The pointer leads into the map: adding or removing other members leaves it valid, but
    // removing this member ends it.
    return found == members.end() ? nullptr : &found->second;
}

void JsonObject::Remove(const std::string &name)
{
    // Removing a name that is not present does nothing.
    members.erase(name);
}

std::string JsonObject::ToJson() const
{
    // Member names are written unchanged: property names follow the name rule, and the record's
    // own member names are fixed.
    std::string out = "{";
    bool first = true;
    for (const auto &member : members) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += member.first;
        out += "\":";
        out += valueText(member.second);
    }
    return out + "}";
}

}  // namespace utils
}  // namespace event_tracking
