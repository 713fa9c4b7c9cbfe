#pragma once

#include <QString>

#include <memory>

class QCryptographicHash;
struct evp_md_ctx_st;

// The one form every MD5 check of the installer compares: 32 lower-case hexadecimal digits.
namespace md5 {

// The release's or a caller's MD5 text in the compared form: blanks around it dropped, letters
// lower-cased; empty when it is not exactly 32 hexadecimal digits.
[[nodiscard]] QString normalised(const QString &text);

// Whether a digest taken here matches an expected text; an empty or malformed side never matches.
[[nodiscard]] bool matches(const QString &digest, const QString &expected);

// The digest of a hash in the compared form.
[[nodiscard]] QString hexOf(const QCryptographicHash &hash);

// An MD5 taken piece by piece, for files of gigabytes: OpenSSL's assembler digest, about a tenth
// faster than QCryptographicHash's portable one, which matters where the digest is what the user
// waits for after the last byte has arrived.
class Hasher
{
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher &) = delete;
    Hasher &operator=(const Hasher &) = delete;

    void addData(const char *data, qint64 length);
    // The digest in the compared form; empty when the system's digest could not be set up. The
    // hasher takes no more data afterwards.
    [[nodiscard]] QString result();

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> mContext;
    bool mUsable = false;
};

// MD5 of a file, read in large blocks; empty when it cannot be read.
[[nodiscard]] QString ofFile(const QString &filePath);

}  // namespace md5
