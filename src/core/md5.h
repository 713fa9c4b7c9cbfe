#pragma once

#include <QString>

class QCryptographicHash;

// The one form every MD5 check of the installer compares: 32 lower-case hexadecimal digits.
namespace md5 {

// The release's or a caller's MD5 text in the compared form: blanks around it dropped, letters
// lower-cased; empty when it is not exactly 32 hexadecimal digits.
[[nodiscard]] QString normalised(const QString &text);

// Whether a digest taken here matches an expected text; an empty or malformed side never matches.
[[nodiscard]] bool matches(const QString &digest, const QString &expected);

// The digest of a hash in the compared form.
[[nodiscard]] QString hexOf(const QCryptographicHash &hash);

// MD5 of a file, read in large blocks; empty when it cannot be read.
[[nodiscard]] QString ofFile(const QString &filePath);

}  // namespace md5
