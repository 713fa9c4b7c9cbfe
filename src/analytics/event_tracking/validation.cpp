/*
 * Decides whether names and text values are acceptable, without changing them or keeping state.
 * Names are checked byte by byte against a small ASCII set. Text is walked one UTF-8 sequence at a
 * time: the lead byte fixes the length and the range of the second byte, and the first bad byte
 * ends the walk with false.
 */
#include "analytics/event_tracking/validation.h"

namespace event_tracking {

namespace {

bool isAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAllowedSingleByte(unsigned char c)
{
    return (c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

bool IsValidName(const std::string &name)
{
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A digit is refused at index 0 alone: "a1" passes, "1a" fails.
        const bool allowed = isAsciiLetter(c) || c == '_' || c == '$' || (i > 0 && c >= '0' && c <= '9');
        if (!allowed)
            return false;
    }
    return true;
}

// Empty text is valid, and no length limit is applied here.
bool IsValidUtf8Text(const std::string &text)
{
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (!isAllowedSingleByte(lead))
                return false;
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Narrowing the second byte is enough to exclude the forbidden code points: E0 9F BF fails
        // because 9F is below A0, while E0 A0 80 (U+0800) passes.
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;  // overlong
            if (lead == 0xED)
                high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;  // overlong
            if (lead == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            return false;  // a lone continuation byte, an overlong lead or a byte never used
        }
        // Must precede the reads below, which index up to i + length - 1; text ending in a lone C3
        // fails here.
        if (i + length > size)
            return false;
        const unsigned char second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

}  // namespace event_tracking
