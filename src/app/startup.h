#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

// The decisions the entry makes before the window exists, as plain functions so that tests can
// drive them with any input.
namespace startup {

// Application-configuration location + "/" + base name + "/logs".
QString logFolder(const QString &applicationFilePath, const QString &appConfigLocation);

// Walk the UI-language list in order and install the first translation that loads. Returns the
// entry it loaded, else the last entry tried, else an empty string.
QString chooseTranslation(const QStringList &uiLanguages, QTranslator &translator);

// The process's command line as the system splits it, program path first; empty when the
// command line cannot be split. Each item is logged.
QStringList readCommandLine();

// Qt's string-to-boolean rule: "", "0" and "false" in any letter case are false.
bool flagValue(const QString &text);

// The longest folder text the installer hands over (the window's folder check refuses longer ones).
constexpr int kMaxFolderLength = 255;

// The elevated continuation is exactly four arguments after the program path: the install folder,
// the workspace folder, and the fresh-install and current-user-only flags as the hand-off writes
// them. Only what the hand-off can have written is taken: both folders full paths of at most
// kMaxFolderLength characters, without control characters or the characters the folder check
// refuses, each name short enough for its file system; both flags exactly "0" or "1". Anything
// else leaves `active` set (the four arguments were meant as a continuation) with `refusal`
// holding the translated reason, and the run is not started.
struct Continuation {
    bool active = false;
    QString installFolder;
    QString workspaceFolder;
    bool freshInstall = false;
    bool currentUserOnly = false;
    QString refusal;  // empty when the arguments are taken
};
Continuation continuationFrom(const QStringList &arguments);

}  // namespace startup
