#pragma once

#include <QString>

// Copies and moves of the steps after the extraction that either complete or leave the target
// absent: a volume that fills up never leaves a cut file behind, and a source is removed only
// once its copy is whole. Failures are logged with the file and the system's reason.
namespace filecopy {

// Copies source to target, which must not exist yet (an existing target is never replaced:
// false). The bytes go to a temporary file beside target, which takes target's name only when
// every byte has been written and flushed.
[[nodiscard]] bool copyWhole(const QString &source, const QString &target);

// Moves source to target (which must not exist): a rename on one volume; across volumes a whole
// copy, after which the source is removed.
[[nodiscard]] bool moveWhole(const QString &source, const QString &target);

// Copies source into a new file target (nothing may be there, not even a link) and returns the
// MD5 digest (lower-case hexadecimal) of the bytes written, computed in the same pass; empty when
// the copy failed, in which case target is removed. A digest of the copy, not of the source,
// is what a check of the copy must rely on: the source may change while it is read.
[[nodiscard]] QString copyWithMd5(const QString &source, const QString &target);

}  // namespace filecopy
