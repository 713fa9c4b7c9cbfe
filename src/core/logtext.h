#pragma once

#include <string>

#include <QString>

// Text from outside the installer (the release service's answer, the command line, a server's
// header) on its way into the file log. Such text is written as a value after the log line's own
// prefix, never as lines of its own: a line break in a service message would otherwise start a
// new line that reads like a record of ours (a glog header, a crash trace).
namespace logtext {

// The most characters of one outside value that reach the log; the rest is replaced by a marker.
constexpr int kMaxChars = 300;

// The value for the log, as UTF-8:
//  - "\r", "\n" and "\t" become the two characters "\r", "\n", "\t";
//  - every other control character (U+0000 to U+001F, U+007F to U+009F) becomes "\xNN";
//  - the Unicode line and paragraph separators and the bidirectional controls, which make a
//    viewer break or reorder the line, become "\uNNNN";
//  - text beyond maxChars characters is cut (never inside a surrogate pair) and replaced by
//    "...(N more characters)".
// Everything else, backslashes of Windows paths included, stays as it is.
[[nodiscard]] std::string outside(const QString &text, int maxChars = kMaxChars);
[[nodiscard]] std::string outside(const std::string &utf8, int maxChars = kMaxChars);

// A whole line for a console (the unattended installation's standard output and error), with
// the escapes of outside() and never cut: a name or an argument from outside that holds an ESC
// sequence or a line break reaches the administrator's terminal as text, not as a command to the
// terminal or a line of its own. A text of several lines is written one line at a time.
[[nodiscard]] QString consoleLine(const QString &line);

// True when the text holds a character that outside() would escape: such a text never comes from
// the installer itself (a folder, a flag), so a caller may refuse it.
[[nodiscard]] bool hasControlCharacters(const QString &text);

}  // namespace logtext
