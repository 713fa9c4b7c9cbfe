#include "app/startup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>
#include <QVariant>

#include <glog/logging.h>

#include "core/endpoints.h"
#include "core/foldertext.h"
#include "core/logtext.h"
#include "core/programname.h"
#include "core/registry.h"
#include "install/installrun.h"
#include "install/leftovers.h"
#include "install/targetlayout.h"
#include "platform/pathlimits.h"
#include "platform/platform.h"

namespace startup {

// Only joins the text; the folder is not created here.
QString logFolder(const QString &applicationFilePath, const QString &appConfigLocation)
{
    return appConfigLocation + QLatin1Char('/') + programname::exeBaseName(applicationFilePath) + QStringLiteral("/logs");
}

// The application keeps a pointer to `translator` without owning it, so the caller must keep it
// alive as long as translated text is needed.
QString chooseTranslation(const QStringList &uiLanguages, QTranslator &translator)
{
    QString language;
    for (const QString &entry : uiLanguages) {
        // Set before the load is tried, so that when nothing loads the last entry is returned
        // rather than an empty text.
        language = entry;
        // QLocale turns a UI-language entry such as "de-DE" into the underscore form "de_DE" that
        // the resource names use.
        const QString localeName = QLocale(entry).name();
        if (translator.load(QStringLiteral(":/i18n/InstallWizard_") + localeName)) {
            QCoreApplication::installTranslator(&translator);
            break;
        }
    }
    return language;
}

QStringList commandLineItems()
{
    QStringList arguments;
    const auto items = platform::instance().commandLineArguments();
    // A failed split looks like no arguments at all: isOptionForm then says false and
    // continuationFrom stays inactive.
    if (!items)
        return arguments;
    for (const std::string &item : *items)
        arguments.append(QString::fromStdString(item));
    return arguments;
}

QStringList readCommandLine()
{
    const QStringList arguments = commandLineItems();
    for (const QString &argument : arguments)
        LOG(INFO) << "argument: " << logtext::outside(argument);
    return arguments;
}

bool flagValue(const QString &text)
{
    return QVariant(text).toBool();
}

namespace {

// The text is translated at the moment of the call, so a refusal made before chooseTranslation has
// installed a translator stays in the source language. The context must match the one in
// QT_TRANSLATE_NOOP, or the lookup finds nothing.
QString refused(const char *reason)
{
    return QCoreApplication::translate("MainWindow", reason);
}

}  // namespace

// The checks run from the form of the path to its length, and the first that fails gives the
// reason. `isInstall` changes only the wording of the first one.
QString folderTextRefusal(const QString &folder, bool isInstall)
{
    // "C:/a" and "//server/share" on Windows, "/a" on Linux; a relative text would name a folder
    // below whatever the working folder happens to be.
    if (!QFileInfo(folder).isAbsolute())
        return isInstall ? refused(QT_TRANSLATE_NOOP("MainWindow", "Invalid command line: the install folder is not a full path."))
                         : refused(QT_TRANSLATE_NOOP("MainWindow", "Invalid command line: the workspace folder is not a full path."));
    if (logtext::hasControlCharacters(folder) || foldertext::hasUnsupportedCharacters(folder))
        return refused(QT_TRANSLATE_NOOP("MainWindow", "Unsupported characters."));
    // The limit itself is allowed: 255 characters pass, 256 are refused.
    if (folder.size() > kMaxFolderLength)
        return refused(QT_TRANSLATE_NOOP("MainWindow", "The file path is too long."));
    if (!platform::overlongPathComponent(folder.toStdString()).empty())
        return refused(QT_TRANSLATE_NOOP("MainWindow", "A folder name in the path is too long for its disk."));
    return {};
}

namespace {

// Five items, program path included: the shape of the continuation's command line.
bool hasContinuationShape(const QStringList &arguments)
{
    return arguments.size() == 5;
}

}  // namespace

Continuation continuationFrom(const QStringList &arguments)
{
    Continuation continuation;
    if (!hasContinuationShape(arguments))
        return continuation;
    continuation.active = true;
    continuation.installFolder = arguments.at(1);
    continuation.workspaceFolder = arguments.at(2);
    // The hand-off writes each flag as the number 0 or 1; "no", "off" or "2" come from elsewhere,
    // and Qt's text-to-boolean rule would read them as true.
    const auto isFlag = [](const QString &text) {
        return text == QLatin1String("0") || text == QLatin1String("1");
    };
    if (!isFlag(arguments.at(3)) || !isFlag(arguments.at(4))) {
        continuation.refusal = refused(QT_TRANSLATE_NOOP("MainWindow", "Invalid command line: the flags must be 0 or 1."));
        return continuation;
    }
    continuation.freshInstall = flagValue(arguments.at(3));
    continuation.currentUserOnly = flagValue(arguments.at(4));
    continuation.refusal = folderTextRefusal(continuation.installFolder, true);
    if (continuation.refusal.isEmpty())
        continuation.refusal = folderTextRefusal(continuation.workspaceFolder, false);
    return continuation;
}

namespace {

QString unattendedText(const char *text)
{
    return QCoreApplication::translate("SilentInstall", text);
}

// A single dash does not make an option, so "-silent" is treated as a bare word.
bool isOption(const QString &argument)
{
    return argument.startsWith(QLatin1String("--"));
}

}  // namespace

bool isOptionForm(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return false;
    if (isOption(arguments.at(1)))
        return true;
    if (hasContinuationShape(arguments))
        return false;  // the continuation's four values
    for (int i = 1; i < arguments.size(); ++i) {
        if (isOption(arguments.at(i)))
            return true;
    }
    return false;
}

StartKind startKind(const QStringList &arguments)
{
    if (isOptionForm(arguments))
        return StartKind::Unattended;
    // Four values the hand-off never writes are refused once the window shows; until then the
    // start is checked as the interactive one, not waited for as the copy that was handed over.
    const Continuation continuation = continuationFrom(arguments);
    return continuation.active && continuation.refusal.isEmpty() ? StartKind::Continuation : StartKind::Interactive;
}

// One pass from left to right that stops at the first problem. Missing --accept-terms is not
// refused here; `acceptTerms` just stays false for the caller to judge.
Unattended unattendedFrom(const QStringList &arguments)
{
    Unattended options;
    QStringList seen;
    const auto refuse = [&options](const QString &text) {
        if (options.refusal.isEmpty())
            options.refusal = text;
    };
    for (int i = 1; i < arguments.size() && options.refusal.isEmpty(); ++i) {
        const QString &argument = arguments.at(i);
        if (!isOption(argument)) {
            refuse(unattendedText(QT_TRANSLATE_NOOP("SilentInstall", "Unexpected argument: %1")).arg(argument));
            break;
        }
        // The first "=" splits the item, so a folder may contain further ones. In
        // "--install-dir=/opt/a=b" it is at 13, the name is the 13 characters before it and the
        // value is "/opt/a=b".
        const int equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        const bool takesValue = name == QLatin1String("--install-dir") || name == QLatin1String("--workspace");
        const bool known = takesValue || name == QLatin1String("--silent") || name == QLatin1String("--accept-terms")
                           || name == QLatin1String("--all-users") || name == QLatin1String("--help");
        if (!known) {
            refuse(unattendedText(QT_TRANSLATE_NOOP("SilentInstall", "Unknown option: %1")).arg(name));
            break;
        }
        // Compares the name without its value, so "--workspace=/a --workspace /b" is refused as
        // given twice.
        if (seen.contains(name)) {
            refuse(unattendedText(QT_TRANSLATE_NOOP("SilentInstall", "Option given twice: %1")).arg(name));
            break;
        }
        seen.append(name);
        // --help does not end the loop, so an unknown option after it is still refused.
        if (!takesValue) {
            if (equals >= 0) {
                refuse(unattendedText(QT_TRANSLATE_NOOP("SilentInstall", "Option takes no value: %1")).arg(name));
                break;
            }
            if (name == QLatin1String("--silent"))
                options.silent = true;
            else if (name == QLatin1String("--accept-terms"))
                options.acceptTerms = true;
            else if (name == QLatin1String("--all-users"))
                options.allUsers = true;
            else
                options.help = true;
            continue;
        }
        QString value;
        // After "=" the value is taken as it stands, even when empty or starting with "--"; the
        // next item is never used instead.
        if (equals >= 0) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < arguments.size() && !isOption(arguments.at(i + 1))) {
            // Stepping `i` consumes the folder, which the loop would otherwise refuse as an
            // unexpected argument. In "--install-dir --silent" nothing is consumed and the value
            // stays empty.
            value = arguments.at(++i);
        }
        // A folder that names nothing would be the working folder.
        if (value.trimmed().isEmpty()) {
            refuse(unattendedText(QT_TRANSLATE_NOOP("SilentInstall", "Option needs a folder: %1")).arg(name));
            break;
        }
        (name == QLatin1String("--install-dir") ? options.installFolder : options.workspaceFolder) = value;
    }
    // Can be judged only after the loop, because --silent may stand anywhere. "--all-users" alone
    // ends here.
    if (options.refusal.isEmpty() && !options.help && !options.silent)
        refuse(unattendedText(QT_TRANSLATE_NOOP("SilentInstall", "The options need --silent (or --help).")));
    return options;
}

QString usageText(const QString &programName, const QString &language)
{
    // The three texts go into one arg() call, which replaces all places in a single pass; chained
    // calls could replace a "%" sequence inside a link.
    const endpoints::TermsPages pages = endpoints::termsPages(language);
    return unattendedText(QT_TRANSLATE_NOOP(
               "SilentInstall",
               "Usage: %1 --silent --accept-terms [--all-users] [--install-dir FOLDER] [--workspace FOLDER]\n"
               "Installs Mirova Render without a window and ends with an exit code (0: installed).\n"
               "  --silent            no window and no question; progress on standard output, a refusal\n"
               "                      or failure as one line on standard error\n"
               "  --accept-terms      accepts the Privacy Policy and the Service Agreement (required):\n"
               "                        %2\n"
               "                        %3\n"
               "  --all-users         installs for all users (needs administrator rights already)\n"
               "  --install-dir DIR   the install folder itself (default: the scope's folder)\n"
               "  --workspace DIR     the workspace folder (default: as the window proposes)\n"
               "  --help              this text\n"))
        .arg(programName, pages.privacyPolicy, pages.serviceAgreement);
}

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

QString comparablePath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        path = path.mid(1, path.size() - 2);
    return QDir::cleanPath(path);
}

}  // namespace

QStringList installedLauncherPaths()
{
    const QString launcherName = QStringLiteral("/mirova_launcher.exe");
    QStringList paths;
    const targetlayout::DefaultFolders folders = targetlayout::defaultFolders();
    for (const QString &folder : {folders.currentUser, folders.allUsers}) {
        if (!folder.isEmpty())
            paths.append(comparablePath(folder + launcherName));
    }
    // An installation in a folder of the user's choice: its uninstall entry names the launcher.
    for (const char *root : {"\\HKEY_CURRENT_USER", "\\HKEY_LOCAL_MACHINE"}) {
        const QString key = QLatin1String(root)
                            + QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render");
        const QString icon = registry::value(key, QStringLiteral("DisplayIcon")).toString();
        if (!icon.isEmpty() && !paths.contains(comparablePath(icon), kPathCase))
            paths.append(comparablePath(icon));
    }
    return paths;
}

bool concernsThisRun(const platform::ProcessEntry &process, bool administrator, const QStringList &launcherPaths)
{
    if (administrator || process.sameAccount)
        return true;
    return !process.exePath.empty()
           && launcherPaths.contains(comparablePath(QString::fromStdString(process.exePath)), kPathCase);
}

QVector<quint32> processIdsByName(const QString &name, const QStringList &launcherPaths)
{
    qDebug() << "name: " << name;
    QVector<quint32> ids;
    const std::string wanted = name.toStdString();
    platform::Platform &system = platform::instance();
    const bool administrator = system.hasAdministratorRights();
    for (const platform::ProcessEntry &process : system.processes()) {
        if (process.exeName != wanted)
            continue;
        if (concernsThisRun(process, administrator, launcherPaths))
            ids.append(process.pid);
        else
            LOG(INFO) << "not counted: process " << process.pid << " of another account";
    }
    return ids;
}

StartCheck checkStart(InstallRun &run, bool checkOwnName, unsigned runLockWaitMs)
{
    if (!processIdsByName(QStringLiteral("mirova_launcher.exe"), installedLauncherPaths()).isEmpty()) {
        LOG(INFO) << "mirova_launcher.exe is running";
        return StartCheck::ApplicationRunning;
    }

    const QString filePath = QCoreApplication::applicationFilePath();
    const QString ownName = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    qDebug() << "file Path: " << ownName;
    LOG(INFO) << "exe file Path: " << ownName.toStdString();

    if (checkOwnName && processIdsByName(ownName).size() > 1) {
        LOG(INFO) << "another installer is running";
        return StartCheck::AnotherInstallation;
    }
    // Every kind of start, the elevated continuation too, holds the machine's run lock.
    switch (run.acquireRunLock(runLockWaitMs)) {
    case platform::RunLockStatus::Acquired:
        leftovers::removeAfterKilledRuns();  // no other installer can be using them now
        return StartCheck::Passed;
    case platform::RunLockStatus::Held:
        LOG(INFO) << "another installer is running";
        return StartCheck::AnotherInstallation;
    case platform::RunLockStatus::Unusable:
        break;
    }
    return StartCheck::RunLockUnusable;
}

StartCheck checkStart(InstallRun &run, StartKind kind)
{
    const bool continuation = kind == StartKind::Continuation;
    return checkStart(run, !continuation, continuation ? kContinuationWaitMs : 0);
}

// An empty text means the check passed, so it can also serve as the test for success.
QString startCheckText(StartCheck check)
{
    switch (check) {
    case StartCheck::Passed:
        return {};
    case StartCheck::ApplicationRunning:
        return refused(QT_TRANSLATE_NOOP("MainWindow", "Mirova Render is running, please close it and try again."));
    case StartCheck::AnotherInstallation:
        return refused(QT_TRANSLATE_NOOP(
            "MainWindow", "Another installation is already in progress. Please wait for it to finish and then try again."));
    case StartCheck::RunLockUnusable:
        // Nothing holds it, so waiting would not help; an administrator's run replaces it, and a
        // restart clears the system's lock folder.
        return refused(QT_TRANSLATE_NOOP(
            "MainWindow", "The installation lock cannot be used. Run the installer as an administrator, or restart the computer."));
    }
    return {};
}

}  // namespace startup
