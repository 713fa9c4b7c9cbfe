#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace event_tracking {
namespace utils {

// Local date-time of a record: seconds since 1970 plus the milliseconds within that second.
struct DateTime {
    std::int64_t seconds = 0;
    int milliseconds = 0;
};

class JsonObject;

// One typed value of a JSON object.
struct JsonValue {
    enum class Type { Number, Integer, String, List, DateTime, Bool, Object };
    Type type = Type::Integer;
    double number = 0;
    std::int64_t integer = 0;
    std::string text;
    std::vector<std::string> list;
    DateTime dateTime;
    bool boolean = false;
    std::shared_ptr<const JsonObject> object;
};

// A map from member name to a typed value, kept in ascending byte order of the names, written
// as compact JSON (no white space). Setting a name that exists replaces its value.
class JsonObject {
public:
    virtual ~JsonObject() = default;

    virtual void SetList(const std::string &name, const std::vector<std::string> &values);
    virtual void SetObject(const std::string &name, const JsonObject &value);

    void SetNumber(const std::string &name, double value);
    void SetInteger(const std::string &name, std::int64_t value);
    void SetBool(const std::string &name, bool value);
    void SetDateTime(const std::string &name, DateTime value);
    // Stores the text as given; property sets check it first (PropertySet::SetString).
    void SetText(const std::string &name, const std::string &value);

    // Copies every member of other into this object; equal names take other's value.
    void Merge(const JsonObject &other);
    bool Contains(const std::string &name) const;
    const JsonValue *Find(const std::string &name) const;
    void Remove(const std::string &name);
    const std::map<std::string, JsonValue> &Members() const { return members; }

    std::string ToJson() const;

private:
    std::map<std::string, JsonValue> members;
};

// A JSON string literal: quoted, with the escapes of the wire format.
std::string QuoteString(const std::string &text);

}  // namespace utils
}  // namespace event_tracking
