/*
 * Turns records into the form body of one post. They are joined to a JSON array, which is
 * compressed, Base64-encoded and percent-encoded in that order; a failed step gives nothing
 * instead of a partial body.
 */
#include "analytics/event_tracking/batchbody.h"

#include <iostream>

#include <QByteArray>
#include <curl/curl.h>
#include <zlib.h>

namespace event_tracking {

std::string BatchJson(const std::vector<std::string> &records)
{
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            out += ',';
        out += records[i];
    }
    return out + "]";
}

std::optional<std::string> GzipCompress(const std::string &data)
{
    z_stream stream{};
    // 31 is the largest window, 15, plus 16, which makes zlib write a gzip header and trailer.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::cerr << "deflateInit2 failed while compressing." << std::endl;
        return std::nullopt;
    }
    std::string out;
    // The single deflate call below must finish the whole stream, so the buffer has to hold the
    // worst case.
    out.resize(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    if (result != Z_STREAM_END) {
        std::cerr << "Exception during zlib compression: (" << result << ") "
                  << (stream.msg ? stream.msg : "output incomplete") << std::endl;
        deflateEnd(&stream);
        return std::nullopt;
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::optional<std::string> EncodeBatchBody(const std::string &batchJson)
{
    const std::optional<std::string> compressed = GzipCompress(batchJson);
    if (!compressed)
        return std::nullopt;
    // fromRawData does not copy, so compressed must stay alive until toBase64 has run.
    const QByteArray base64 = QByteArray::fromRawData(compressed->data(), static_cast<int>(compressed->size())).toBase64();
    // A plain "+" in a form body is read as a space; escaping turns it into "%2B".
    char *escaped = curl_easy_escape(nullptr, base64.constData(), base64.size());
    if (escaped == nullptr) {
        std::cerr << "Couldn't percent-encode the batch." << std::endl;
        return std::nullopt;
    }
    std::string body = "data_list=";
    body += escaped;
    body += "&gzip=1";
    curl_free(escaped);
    return body;
}

}  // namespace event_tracking
