#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextDecoder>

#include <memory>
#include <optional>

// The 7-Zip console program the installer carries among its resources (":/image/7z.exe", on
// Windows with its codec library ":/image/7z.dll"), and the reading of its progress output.
namespace sevenzip {

// Exit codes of 7-Zip: 0 success, 1 warnings (for example a file that could not be opened), 2 and
// above fatal errors (bad archive, disk full, bad command line, out of memory, user stop).
constexpr int kFatalExitCode = 2;

// Codes reported with the failed install result when no 7-Zip exit code exists.
constexpr int kNotStartedCode = -1;      // the program could not be started
constexpr int kPackageMissingCode = -2;  // no package archive to extract
constexpr int kCrashedCode = -3;         // the program crashed without an exit code

// Writes the tool into a folder that this process creates itself below parentFolder (owner-only
// access), keeping the file names "7z.exe" and "7z.dll", and returns the program's path. Done once
// per process; later calls return the same path while the file is still there. A file that someone
// else left in the temporary folder is never run. Empty when the tool could not be written.
[[nodiscard]] QString preparedTool(const QString &parentFolder);

// The start of the name of the folder preparedTool makes; six random letters or digits follow.
extern const char *const kToolFolderPrefix;

// The installer's temporary folder, which tool() makes its folder in ("/" separators, ending in "/").
[[nodiscard]] QString toolParentFolder();

// preparedTool below toolParentFolder() (empty when it could not be written, so that starting it
// fails).
[[nodiscard]] QString tool();

// Removes the folder preparedTool made: the run needs no more unpacking, or the process ends.
void removeTool();

// The arguments of one extraction, in the order 7-Zip is always given them. "-p" gives an empty
// password: an encrypted archive fails at once instead of asking for one.
[[nodiscard]] QStringList extractArguments(const QString &archive, const QString &outputFolder);

// The first file 7-Zip could not write or replace, from its error lines
// ("ERROR: Cannot open output file : <reason> : <path>", "... Cannot delete output file ...");
// empty when there is none.
[[nodiscard]] QString firstUnreplacedFile(const QString &errors);

// True when the error lines say that the archive is encrypted (a password would be needed).
[[nodiscard]] bool reportsEncryption(const QString &errors);

// Reads the percentages out of 7-Zip's "-bsp1" output as it arrives in chunks. 7-Zip rewrites its
// progress line in place with backspace characters ("  0%\b\b\b\b    \b\b\b\b 42% 3 - name"),
// so a chunk seldom ends in a line break; the last percentage in the chunk's last line counts.
// A line broken off between two chunks is carried over to the next chunk, and so is a UTF-8
// character split between them.
class ProgressReader
{
public:
    ProgressReader();
    ~ProgressReader();

    // The newest percentage in this chunk, or nothing when the chunk does not carry one (a chunk
    // whose last line is empty, e.g. one ending with a line break, or holds no "<number>%" at
    // the start of one of its states).
    std::optional<int> feed(const QByteArray &chunk);

    // One piece of text, without state: the last line (after the last line break) decides.
    static std::optional<int> parseLastLine(const QString &text);

private:
    std::unique_ptr<QTextDecoder> mDecoder;
    QString mTail;  // the last line so far, while no line break has ended it
};

}  // namespace sevenzip
