/*
 * Takes MD5 digests and brings them to one text form for comparison. Hasher wraps an OpenSSL
 * context and turns unusable at the first failure, which result() reports as empty text. ofFile()
 * feeds a file through a HashingStage. matches() refuses empty text, so a failed digest never
 * counts as a match.
 */
#include "core/md5.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>

#include "core/hashingstage.h"

namespace md5 {

QString normalised(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{32}$"));
    const QString trimmed = text.trimmed();
    return hex.match(trimmed).hasMatch() ? trimmed.toLower() : QString();
}

bool matches(const QString &digest, const QString &expected)
{
    const QString left = normalised(digest);
    return !left.isEmpty() && left == normalised(expected);
}

QString hexOf(const QCryptographicHash &hash)
{
    return QString::fromLatin1(hash.result().toHex());
}

void Hasher::ContextFree::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

Hasher::Hasher()
    : mContext(EVP_MD_CTX_new())
{
    mUsable = mContext && EVP_DigestInit_ex(mContext.get(), EVP_md5(), nullptr) == 1;
}

Hasher::~Hasher() = default;

void Hasher::addData(const char *data, qint64 length)
{
    if (mUsable && length > 0)
        mUsable = EVP_DigestUpdate(mContext.get(), data, size_t(length)) == 1;
}

QString Hasher::result()
{
    if (!mUsable)
        return {};
    // The context is finalised once: a second result() gives empty text and a later addData() does
    // nothing.
    mUsable = false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(mContext.get(), digest, &length) != 1 || length != 16)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString ofFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    // Read here in large blocks, digested on the stage's thread meanwhile.
    HashingStage hashing;
    // The size is taken once: 2.5 MiB is read as 1, 1 and 0.5 MiB. An empty file skips the loop
    // and gives the digest of no data.
    qint64 remaining = file.size();
    while (remaining > 0) {
        char *block = hashing.freeBlock();
        const qint64 length = file.read(block, qMin<qint64>(remaining, HashingStage::kBlockSize));
        // A read that fails or ends early gives no digest, and the destructor of hashing stops its
        // thread.
        if (length <= 0)
            return {};
        hashing.hand(length);
        remaining -= length;
    }
    return hashing.finish();
}

}  // namespace md5
