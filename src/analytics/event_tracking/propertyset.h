#pragma once

#include <cstdint>
#include <string>

#include "analytics/event_tracking/jsonobject.h"

namespace event_tracking {

// The properties of one event, or the common properties of every event. Values are checked as
// they are set; names are checked when the event is tracked.
class PropertySet : public utils::JsonObject {
public:
    // A property set never holds a nested object.
    void SetObject(const std::string &name, const utils::JsonObject &value) override;

    // Stored only when the text is at most 8192 bytes of valid text (IsValidUtf8Text); otherwise
    // the property is left out, with a diagnostic on standard error. Returns whether it was stored.
    bool SetString(const std::string &name, const std::string &value);
    bool SetString(const std::string &name, const char *value);
    // A 32-bit integer is widened to the 64-bit integer type.
    void SetInteger(const std::string &name, std::int32_t value) { utils::JsonObject::SetInteger(name, value); }
    void SetInteger(const std::string &name, std::int64_t value) { utils::JsonObject::SetInteger(name, value); }
};

}  // namespace event_tracking
