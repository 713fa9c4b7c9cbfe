#include "platform/linux/linuxlaunch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/linuxwindowsystem.h"
#include "platform/platform.h"

extern char **environ;

namespace platform {

namespace {

std::string envText(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool exists(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The executable that PATH resolves name to ("" when none); a name with "/" is taken as it is.
std::string resolveProgram(const std::string &name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return name;
    std::string path = envText("PATH");
    if (path.empty())
        path = "/usr/local/bin:/usr/bin:/bin";
    std::string::size_type start = 0;
    for (;;) {
        const auto end = path.find(':', start);
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> list;
    for (std::string &text : texts)
        list.push_back(&text[0]);
    list.push_back(nullptr);
    return list;
}

// The executable of a process; "" when it cannot be read (a set-user-id program such as pkexec
// running for an ordinary user hides it).
std::string executableOf(pid_t pid)
{
    char target[4096];
    const ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The real user id of a process from /proc/<pid>/status; -1 when unknown.
long realUserOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") == 0)
            return std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return -1;
}

// Reads the errno that a child writes when its exec fails; 0 when the exec succeeded (the
// close-on-exec pipe reaches end of file).
int execError(int readEnd)
{
    int error = 0;
    ssize_t got;
    do {
        got = ::read(readEnd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(readEnd);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

[[noreturn]] void failChild(int writeEnd)
{
    const int error = errno;
    ssize_t ignored = ::write(writeEnd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

void resetSignals()
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The user to run as when this process is root after an elevation; all looked up before any
// fork, since the child may only make plain system calls.
struct DesktopUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string name;
    std::string home;
};

bool desktopUser(DesktopUser &user)
{
    if (::getuid() != 0)
        return false;
    std::string text = envText("PKEXEC_UID");
    if (text.empty())
        text = envText("SUDO_UID");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    const uid_t uid = static_cast<uid_t>(std::stoul(text));
    if (uid == 0)
        return false;
    user.uid = uid;
    const passwd *entry = ::getpwuid(uid);
    if (entry) {
        user.gid = entry->pw_gid;
        user.name = entry->pw_name ? entry->pw_name : "";
        user.home = entry->pw_dir ? entry->pw_dir : "";
        int count = 64;
        user.groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(entry->pw_name, entry->pw_gid, user.groups.data(), &count) < 0) {
            user.groups.resize(static_cast<std::size_t>(count));
            ::getgrouplist(entry->pw_name, entry->pw_gid, user.groups.data(), &count);
        }
        user.groups.resize(static_cast<std::size_t>(count));
    } else {
        // An id without an account: its own group only.
        const std::string gidText = envText("SUDO_GID");
        user.gid = !gidText.empty() && gidText.find_first_not_of("0123456789") == std::string::npos
                       && gidText.size() <= 9
                   ? static_cast<gid_t>(std::stoul(gidText))
                   : static_cast<gid_t>(uid);
        user.groups = {user.gid};
    }
    return true;
}

std::vector<std::string> environmentFor(const DesktopUser *user)
{
    std::vector<std::string> list;
    // The application may draw with OpenGL: what this process set for its own window stays here.
    const std::string ownEntry = ownWindowSystemEntry();
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        if (!ownEntry.empty() && text == ownEntry)
            continue;
        if (user && (text.compare(0, 5, "HOME=") == 0 || text.compare(0, 5, "USER=") == 0
                     || text.compare(0, 8, "LOGNAME=") == 0))
            continue;
        list.push_back(text);
    }
    if (user) {
        if (!user->home.empty())
            list.push_back("HOME=" + user->home);
        if (!user->name.empty()) {
            list.push_back("USER=" + user->name);
            list.push_back("LOGNAME=" + user->name);
        }
    }
    return list;
}

}  // namespace

std::string localPathOf(const std::string &path)
{
    if (exists(path) || path.find('\\') == std::string::npos)
        return path;
    std::string slashes = path;
    for (char &c : slashes) {
        if (c == '\\')
            c = '/';
    }
    return exists(slashes) ? slashes : path;
}

std::uint32_t startElevatedProgram(const std::string &program, const std::vector<std::string> &arguments)
{
    const std::string configured = envText("MIROVA_ELEVATE_COMMAND");
    // Already root: there is nothing to ask (as for an elevated process on Windows), and pkexec
    // would still need the authority service, which a bare system or container lacks.
    const bool direct = configured.empty() && ::geteuid() == 0;
    const std::string elevator = direct ? program : resolveProgram(configured.empty() ? "pkexec" : configured);
    if (elevator.empty() || !exists(elevator))
        return kErrorFileNotFound;
    std::vector<std::string> texts = {elevator};
    if (!direct)
        texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv = pointers(texts);

    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return kErrorGeneralFailure;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return kErrorGeneralFailure;
    }
    if (pid == 0) {
        ::close(channel[0]);
        resetSignals();
        ::execv(argv[0], argv.data());
        failChild(channel[1]);
    }
    ::close(channel[1]);
    const int error = execError(channel[0]);
    if (error != 0) {
        ::waitpid(pid, nullptr, 0);
        return error == ENOENT ? kErrorFileNotFound
             : error == EACCES || error == EPERM ? kErrorAccessDenied
                                                 : kErrorGeneralFailure;
    }
    if (direct) {
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return 0;
    }
    // pkexec asks for consent and then replaces itself with the program; when it ends instead,
    // its exit code tells why. The wait lasts as long as the consent dialog, as the shell's
    // elevation request does on Windows. "Started" is seen in one of two ways:
    //  - the elevator's executable is readable (this process is root, or a test's elevator): the
    //    link changes when the elevator has become the program. The close-on-exec pipe reports
    //    the exec only after the link has switched, so the first reading is the elevator's.
    //  - it is hidden (set-user-id pkexec for an ordinary user): pkexec switches its real user id
    //    to the target account only after consent, right before it becomes the program.
    const std::string elevatorExe = executableOf(pid);
    const long ownUser = static_cast<long>(::getuid());
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (!WIFEXITED(status))
                return kErrorGeneralFailure;
            const int code = WEXITSTATUS(status);
            return code == 126 || code == 127 ? kErrorCancelled : 0;
        }
        if (done < 0 && errno != EINTR)
            return 0;  // reaped elsewhere: it ran
        bool started = false;
        if (!elevatorExe.empty()) {
            // An unreadable link here is an elevator that just ended: the next round reaps it.
            const std::string exe = executableOf(pid);
            started = !exe.empty() && exe != elevatorExe;
        } else {
            const long user = realUserOf(pid);
            started = user >= 0 && user != ownUser;
        }
        if (started) {
            // Nobody else waits for the elevated copy, so a thread reaps it.
            std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
            return 0;
        }
        ::usleep(20 * 1000);
    }
}

LaunchResult startDetachedAsDesktopUser(const std::string &text)
{
    std::string program = text;
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
        program = program.substr(1, program.size() - 2);
    program = localPathOf(program);
    if (program.empty())
        return LaunchResult::Failed;
    if (program[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return LaunchResult::Failed;
        program = std::string(cwd) + "/" + program;
    }
    DesktopUser user;
    const bool dropRights = desktopUser(user);
    // Root with nobody to run as (a root login, a root shell without sudo or pkexec): the program
    // may lie in a folder an ordinary account can replace, so it never runs with root's rights.
    if (!dropRights && (::getuid() == 0 || ::geteuid() == 0))
        return LaunchResult::NoDesktopUser;
    std::vector<std::string> environment = environmentFor(dropRights ? &user : nullptr);
    std::vector<char *> envp = pointers(environment);
    std::vector<std::string> argvTexts = {program};
    std::vector<char *> argv = pointers(argvTexts);
    const auto slash = program.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);

    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return LaunchResult::Failed;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return LaunchResult::Failed;
    }
    if (pid == 0) {
        // The middle process leaves at once, so the program belongs to no one here.
        ::close(channel[0]);
        ::setsid();
        const pid_t inner = ::fork();
        if (inner != 0)
            ::_exit(inner < 0 ? 1 : 0);
        resetSignals();
        if (dropRights) {
            if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0
                || ::setuid(user.uid) != 0)
                failChild(channel[1]);
            // Never go on with root rights.
            if (::getuid() != user.uid || ::geteuid() != user.uid || ::setuid(0) == 0) {
                errno = EPERM;
                failChild(channel[1]);
            }
        }
        if (!folder.empty() && ::chdir(folder.c_str()) != 0 && ::chdir("/") != 0)
            failChild(channel[1]);
        ::execve(argv[0], argv.data(), envp.data());
        failChild(channel[1]);
    }
    ::close(channel[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int error = execError(channel[0]);
    return error == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? LaunchResult::Started
                                                                       : LaunchResult::Failed;
}

}  // namespace platform
