#include "analytics/event_tracking/sender.h"

#include <iostream>
#include <mutex>

#include <curl/curl.h>

namespace event_tracking {

namespace {

// The most of an answer that is kept. Only a refusal's text is ever looked at (for the
// diagnostic); a service that answers without end must not fill the process's memory.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

struct Answer {
    std::string text;
    bool cut = false;  // the answer went beyond kMaxAnswerBytes and its transfer was stopped
};

std::size_t collectResponse(char *data, std::size_t size, std::size_t count, void *target)
{
    auto *answer = static_cast<Answer *>(target);
    const std::size_t length = size * count;
    const std::size_t room = kMaxAnswerBytes - answer->text.size();
    if (length > room) {
        answer->text.append(data, room);
        answer->cut = true;
        return 0;  // any count other than length ends the transfer with CURLE_WRITE_ERROR
    }
    answer->text.append(data, length);
    return length;
}

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace

bool PostBatchBody(const std::string &serverUrl, const std::string &body)
{
    initialiseCurlOnce();
    CURL *handle = curl_easy_init();
    if (handle == nullptr) {
        std::cerr << "Couldn't initialize curl handle" << std::endl;
        return false;
    }
    Answer response;
    char transportError[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(handle, CURLOPT_URL, serverUrl.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 3L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The certificates the system trusts: on Windows libcurl with OpenSSL has no store of its own
    // and would refuse every server; elsewhere the option changes nothing.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    // The scheme of the URL decides between https (production) and http (loopback staging);
    // nothing else (file, ftp, ...) may be reached through a configured URL.
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectResponse);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transportError);

    const CURLcode result = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);

    // The status arrives before the body: a 200 whose answer was cut at the limit has been
    // accepted by the service, the rest of its answer is of no interest.
    if (status == 200 && (result == CURLE_OK || (result == CURLE_WRITE_ERROR && response.cut)))
        return true;
    if (result != CURLE_OK)
        std::cerr << "event tracking send failed: "
                  << (transportError[0] != '\0' ? transportError : curl_easy_strerror(result)) << std::endl;
    else
        std::cerr << "event tracking send failed: "
                  << (response.text.empty() ? "HTTP status " + std::to_string(status) : response.text) << std::endl;
    return false;
}

}  // namespace event_tracking
