#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/platform.h"

class InstallRun;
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
// The same without logging: for the decision taken before the file log exists.
QStringList commandLineItems();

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

// What a command line starts. This alone tells the continuation from any other start: each place
// that acts differently for it asks here, so that the start checks and the run agree.
enum class StartKind {
    Interactive,   // the window's own start: no arguments, and every command line of no other kind
    Continuation,  // the elevated continuation with four values it takes (continuationFrom)
    Unattended,    // the option form (isOptionForm)
};
StartKind startKind(const QStringList &arguments);

// Why a handed-over or given folder cannot be taken as it is written (not a full path, control
// characters or characters the folder check refuses, too long for the installer or for its
// disk), or an empty text.
QString folderTextRefusal(const QString &folder, bool isInstall);

// The unattended installation for administrators and deployment tools:
//   InstallWizard --silent --accept-terms [--all-users] [--install-dir PATH] [--workspace PATH]
//   InstallWizard --help
// A value may also follow its option after "=" (--install-dir=PATH). The command line is of
// this form when its first argument starts with "--" (the continuation's first argument is a
// full path, which never does), or, with other than four arguments, when any argument does.
bool isOptionForm(const QStringList &arguments);

struct Unattended {
    bool help = false;         // --help: print the usage and end
    bool silent = false;
    bool acceptTerms = false;
    bool allUsers = false;
    QString installFolder;     // as given; empty: the default folder of the scope
    QString workspaceFolder;   // as given; empty: the default workspace
    QString refusal;           // the command line is not a valid one of this form: what is wrong
};
// Reads the options; an unknown option, a missing or empty value, an option given twice, a bare
// word, or options without --silent (and without --help) set `refusal`. --help wins over
// everything else but a refusal.
Unattended unattendedFrom(const QStringList &arguments);

// The text --help prints: the command line, its options and the links of the terms that
// --accept-terms accepts (in the interface language's site).
QString usageText(const QString &programName, const QString &language);

// Whether a running process of our names can disturb this run or be disturbed by it. Any account
// can name a program like ours, so only these count: every process, when this process has
// administrator rights (its run may replace files that any session uses); a process of this
// account's own session; and a process whose executable is one of launcherPaths, the installed
// launcher itself, whoever runs it.
bool concernsThisRun(const platform::ProcessEntry &process, bool administrator, const QStringList &launcherPaths);

// Where the launcher is installed: in the two default folders, and where the uninstall entries
// of this account and of the machine name it. "/" separators.
QStringList installedLauncherPaths();

// Ids of the running processes whose executable file name is exactly `name` and that concern
// this run (concernsThisRun, with launcherPaths as the installed launcher's paths).
QVector<quint32> processIdsByName(const QString &name, const QStringList &launcherPaths = {});

// The checks before anything is chosen, for every kind of start: the application running (a
// launcher process that concerns this run), another installer of the same file name that
// concerns it (unless the start is a continuation, which waits for the copy that handed over),
// and the machine's run lock, taken by `run` for the rest of the process (waiting up to
// runLockWaitMs for it).
enum class StartCheck { Passed, ApplicationRunning, AnotherInstallation, RunLockUnusable };
StartCheck checkStart(InstallRun &run, bool checkOwnName, unsigned runLockWaitMs);
// The same with what the kind of start asks for: only the continuation skips the check of its own
// name and waits, up to kContinuationWaitMs, for the copy that handed over to let go of the run
// lock; every other start finds the lock at once or not at all.
constexpr unsigned kContinuationWaitMs = 15000;
StartCheck checkStart(InstallRun &run, StartKind kind);
// The translated message of a failed check (the window's fatal box shows it).
QString startCheckText(StartCheck check);

}  // namespace startup
