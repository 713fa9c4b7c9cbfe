#pragma once

#include <QString>

// The build's edition, decided by its region word. The word is read and normalised (trimmed,
// lower-cased) here once; every layer asks this model instead of comparing the raw word.
namespace edition {

// The build's region word, trimmed and lower-cased ("cn" in the shipped build).
[[nodiscard]] QString region();

enum class Kind { Release, Preview, Test, Dev };

// "pre" is the preview, "test" the test and "dev" the development edition; any other word is the
// release edition.
[[nodiscard]] Kind kind();
[[nodiscard]] Kind kindOf(const QString &normalisedRegion);

// Only the "usa" build links to the international web site.
[[nodiscard]] bool international();

}  // namespace edition
