/*
 * Splits a parameter text in one pass, gathering the current argument and handing it over at a
 * blank or tab outside quotes or at the end of the text. Two flags carry the state between rounds:
 * whether an argument has begun and whether a quoted part is open.
 */
#include "platform/linux/commandline.h"

namespace platform {

std::vector<std::string> splitWindowsParameters(const std::string &text)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;  // "" is an argument too, so track it apart from current's size
    bool quoted = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            std::size_t count = 0;
            while (i < text.size() && text[i] == '\\') {
                ++count;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                current.append(count / 2, '\\');
                // Three backslashes and a quote give one backslash and a literal quote, which is
                // consumed here so that it cannot toggle quoting.
                if (count % 2 == 1) {
                    current += '"';
                    ++i;
                }
                // With an even count the quote is handled by the next round.
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    // An unclosed quote does not lose the last argument, and blanks at the end add none.
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

}  // namespace platform
