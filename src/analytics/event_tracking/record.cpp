/*
 * Builds the JSON text of one tracked event. The event's own properties and its name are checked
 * first, and a failed check writes a diagnostic and gives no record. The own properties are then
 * merged over the common ones, "$time" and "$project" move from the properties to the record
 * itself, and the track id and library details are added.
 */
#include "analytics/event_tracking/record.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "analytics/event_tracking/validation.h"

namespace event_tracking {

namespace {

std::int64_t nowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A date-time as milliseconds since 1970, or nothing when that does not fit 64 bits (a stamp
// hundreds of millions of years away would otherwise overflow into a wrong time).
std::optional<std::int64_t> stampMilliseconds(const utils::DateTime &stamp)
{
    std::int64_t milliseconds = 0;
    // Both built-ins return true on overflow. 1700000000 seconds and 250 milliseconds give
    // 1700000000250; seconds above 9223372036854775 already fail at the multiplication.
    if (__builtin_mul_overflow(stamp.seconds, std::int64_t{1000}, &milliseconds)
        || __builtin_add_overflow(milliseconds, std::int64_t{stamp.milliseconds}, &milliseconds))
        return std::nullopt;
    return milliseconds;
}

bool checkOwnProperties(const PropertySet &own)
{
    for (const auto &member : own.Members()) {
        const std::string &name = member.first;
        if (name.empty() || name.size() > kMaxNameBytes) {
            std::cerr << "The Property Key is empty or too long, max length is 100" << std::endl;
            return false;
        }
        if (!IsValidName(name)) {
            std::cerr << "The Property Key need to be a valid variable name." << std::endl;
            return false;
        }
        // Must precede the range check, which reads dateTime: with another type that field holds
        // only its default and would pass.
        if (name == "$time" && member.second.type != utils::JsonValue::Type::DateTime) {
            std::cerr << "The property '$time' should be DateTime type." << std::endl;
            return false;
        }
        if (name == "$time" && !stampMilliseconds(member.second.dateTime)) {
            std::cerr << "The property '$time' is out of range." << std::endl;
            return false;
        }
        // BuildTrackRecord copies the text field, which the setters fill only for the String type.
        if (name == "$project" && member.second.type != utils::JsonValue::Type::String) {
            std::cerr << "The property '$project' should be String type." << std::endl;
            return false;
        }
    }
    return true;
}

bool checkEventName(const std::string &name)
{
    if (name.empty() || name.size() > kMaxNameBytes) {
        std::cerr << "The Event Name is empty or too long, max length is 100" << std::endl;
        return false;
    }
    if (!IsValidName(name)) {
        std::cerr << "The Event Name need to be a valid variable name." << std::endl;
        return false;
    }
    return true;
}

// Two random digit groups and the last four digits of the clock, read back as one number (so
// leading zeros vanish).
std::int64_t makeTrackId(std::int64_t nowMs)
{
    // The sum lies between 100 and 198; cutting off the leading 1 leaves exactly two digits, "00"
    // to "98".
    const std::string first = std::to_string(std::rand() % 99 + 100).substr(1);
    // In the same way, 1000 to 1998 leaves "000" to "998".
    const std::string second = std::to_string(std::rand() % 999 + 1000).substr(1);
    std::string clock = std::to_string(nowMs);
    if (clock.size() > 4)
        clock = clock.substr(clock.size() - 4);
    // "07", "042" and "1234" join to "070421234" and are read as 70421234. Nine digits at most
    // cannot overflow.
    return std::stoll(first + second + clock);
}

}  // namespace

std::optional<std::string> BuildTrackRecord(const std::string &eventName, const PropertySet &own,
                                            const PropertySet &common, const std::string &distinctId,
                                            bool loginId)
{
    if (!checkOwnProperties(own) || !checkEventName(eventName))
        return std::nullopt;

    PropertySet properties;
    properties.Merge(common);
    // Merged last, so an event's own value replaces a common one of the same name.
    properties.Merge(own);

    std::int64_t time = nowMilliseconds();
    if (const utils::JsonValue *stamp = properties.Find("$time")) {
        // stamp points into properties, so it must be read before Remove erases that member. A
        // common "$time" out of range falls back to the current time.
        time = stampMilliseconds(stamp->dateTime).value_or(time);
        properties.Remove("$time");
    }
    utils::JsonObject record;
    if (const utils::JsonValue *project = properties.Find("$project")) {
        record.SetText("project", project->text);
        properties.Remove("$project");
    }
    if (loginId)
        properties.SetBool("$is_login_id", true);

    utils::JsonObject lib;
    lib.SetText("$lib", kLibName);
    lib.SetText("$lib_method", "code");
    lib.SetText("$lib_version", kLibVersion);

    // Uses the clock again instead of time, which "$time" may have replaced.
    record.SetInteger("_track_id", makeTrackId(nowMilliseconds()));
    record.SetText("distinct_id", distinctId);
    record.SetText("event", eventName);
    record.SetObject("lib", lib);
    // Copies the set, so every change to properties has to come before this line.
    record.SetObject("properties", properties);
    record.SetInteger("time", time);
    record.SetText("type", "track");
    // Members are written in byte order of their names, not in the order set here, so "_track_id"
    // comes first.
    return record.ToJson();
}

}  // namespace event_tracking
