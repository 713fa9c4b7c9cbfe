#pragma once

#include <optional>
#include <string>

#include "analytics/event_tracking/propertyset.h"

namespace event_tracking {

constexpr const char *kLibName = "cpp";
constexpr const char *kLibVersion = "1.0.3";

// Checks an event and builds its JSON record (action "track"): `_track_id`, `distinct_id`,
// `event`, `lib`, `properties` (common properties overlaid by the event's own), `time`, `type`.
// Returns nothing, with a diagnostic on standard error, when a name breaks the name rule or
// "$time" / "$project" have the wrong type.
std::optional<std::string> BuildTrackRecord(const std::string &eventName, const PropertySet &own,
                                            const PropertySet &common, const std::string &distinctId,
                                            bool loginId);

}  // namespace event_tracking
