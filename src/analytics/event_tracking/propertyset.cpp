/*
 * Checks text before it enters a property set, first its size and then its encoding. Rejected text
 * changes nothing, so a value stored earlier under that name stays.
 */
#include "analytics/event_tracking/propertyset.h"

#include <iostream>

#include "analytics/event_tracking/validation.h"

namespace event_tracking {

// Being an override, this also stores nothing when called through a JsonObject reference.
void PropertySet::SetObject(const std::string &, const utils::JsonObject &)
{
}

bool PropertySet::SetString(const std::string &name, const std::string &value)
{
    if (value.size() > kMaxStringBytes) {
        std::cerr << "String property '" << name << "' is too long, value: " << value << std::endl;
        return false;
    }
    if (!IsValidUtf8Text(value)) {
        std::cerr << "String property '" << name << "' is not valid UTF-8 string, value: " << value << std::endl;
        return false;
    }
    SetText(name, value);
    return true;
}

bool PropertySet::SetString(const std::string &name, const char *value)
{
    // Must come first: building a std::string from a null pointer is undefined.
    if (value == nullptr) {
        std::cerr << "String property '" << name << "' value is NULL" << std::endl;
        return false;
    }
    return SetString(name, std::string(value));
}

}  // namespace event_tracking
