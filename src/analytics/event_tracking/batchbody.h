#pragma once

#include <optional>
#include <string>
#include <vector>

namespace event_tracking {

// "[" + the records, oldest first, separated by "," + "]".
std::string BatchJson(const std::vector<std::string> &records);

// gzip format (zlib level 9, window bits 31, memory level 8, default strategy). Nothing, with a
// diagnostic on standard error, when compression cannot start or fails.
std::optional<std::string> GzipCompress(const std::string &data);

// The form body of one batch: "data_list=" + percent-encoded Base64 of the gzip-compressed batch
// + "&gzip=1". Only letters, digits, "-", ".", "_" and "~" stay unencoded. Nothing when the
// compression fails.
std::optional<std::string> EncodeBatchBody(const std::string &batchJson);

}  // namespace event_tracking
