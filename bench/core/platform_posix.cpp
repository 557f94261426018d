// The POSIX form of the bench's system layer (platform.h), for the native
// build: paths are the user's bytes, children are this program again
// (/proc/self/exe), every descriptor the bench opens is closed on exec.
#include "core/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// ------------------------------------------------------------------ files

namespace {

bool statOf(const std::string& path, struct stat* info) { return ::stat(path.c_str(), info) == 0; }

bool endsWithModuleSuffix(const char* name) {
    size_t length = std::strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".gau") == 0;
}

}  // namespace

std::string systemPath(const std::string& path) { return path; }

bool pathExists(const std::string& path) {
    struct stat info;
    return statOf(path, &info);
}

bool isFolder(const std::string& path) {
    struct stat info;
    return statOf(path, &info) && S_ISDIR(info.st_mode);
}

uint64_t fileSize(const std::string& path) {
    struct stat info;
    return statOf(path, &info) && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

bool readWholeFile(const std::string& path, size_t limit, std::string* text, std::string* error) {
    if (isFolder(path)) {
        *error = path + " is a folder, not a file";
        return false;
    }
    // Opened without waiting: a pipe with no writer must not block the bench.
    int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        *error = "cannot open " + path;
        return false;
    }
    struct stat info;
    bool regular = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode);
    text->clear();
    char chunk[4096];
    for (ssize_t got = 1; regular && text->size() <= limit && got > 0;) {
        got = ::read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) got = 1;
        else if (got > 0) text->append(chunk, static_cast<size_t>(got));
    }
    ::close(file);
    if (!regular) {
        *error = path + " is not a plain file";
        return false;
    }
    if (text->size() > limit) {
        *error = path + " holds more than " + std::to_string(limit) + " bytes";
        return false;
    }
    return true;
}

std::vector<std::string> moduleFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (endsWithModuleSuffix(entry->d_name) && !isFolder(folder + "/" + entry->d_name)) {
            names.push_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return names;
}

bool makeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
    }
    return isFolder(path);
}

void removeWrittenFile(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
}

std::string newTempFile() {
    std::error_code ignored;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ignored);
    std::string path = (dir.empty() ? std::string("/tmp") : dir.string()) + "/gbc-XXXXXX";
    int file = ::mkostemp(path.data(), O_CLOEXEC);
    if (file < 0) return "";
    ::close(file);
    return path;
}

// ---------------------------------------------------------------- threads

namespace {

constexpr int kFavouredNice = -10;

}  // namespace

void favourThisThread() {
    // A thread's own nice value; refused without the privilege, which is fine.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kFavouredNice);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        return;
    }
}

// --------------------------------------------------------------- children

namespace {

// A child whose reader is gone gets EPIPE, not a signal that ends the bench.
void ignoreBrokenPipes() {
    static const bool ignored = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

// A bench started with a standard descriptor closed would get its pipes in
// those slots, and the child's own 0, 1 and 2 would be lost among them:
// the free slots are taken first (by /dev/null, as an ended stream).
void takeFreeStandardSlots() {
    static const bool taken = [] {
        for (int fd = 0; fd <= 2; ++fd) {
            if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) < 0) break;
        }
        return true;
    }();
    (void)taken;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void becomeOwnChild(int in, int out, int err, pid_t parent, char* const* argv) {
    // The child ends with the bench, however the bench ends (the signal
    // follows the thread that forked); the bench may have ended already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    // Nothing else of the bench's: no other child's pipe, no file it writes.
    close_range(3, ~0u, 0);
    execv("/proc/self/exe", argv);
    _exit(127);
}

void closeBoth(int fds[2]) {
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace

std::string watchBoardName(unsigned serial) {
    return "/gaugebench-" + std::to_string(getpid()) + "-" + std::to_string(serial);
}

bool startOwnChild(const std::vector<std::string>& arguments, const std::string& errorPath, ChildProcess* child,
                   std::string* error) {
    ignoreBrokenPipes();
    takeFreeStandardSlots();
    std::vector<char*> argv = {const_cast<char*>("gaugebench")};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2];
    int err = ::open(errorPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (err < 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        if (err >= 0) ::close(err);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        closeBoth(in);
        ::close(err);
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) becomeOwnChild(in[0], out[1], err, parent, argv.data());
    int forkError = errno;
    ::close(in[0]);
    ::close(out[1]);
    ::close(err);
    if (pid < 0) {
        *error = std::strerror(forkError);
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    *child = {.process = pid, .toChild = in[1], .fromChild = out[0], .ended = false, .howEnded = {}};
    return true;
}

bool writeToChild(const ChildProcess& child, const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t put = ::write(static_cast<int>(child.toChild), p, bytes);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        bytes -= static_cast<size_t>(put);
    }
    return true;
}

void readFromChild(const ChildProcess& child, std::string* bytes) {
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(static_cast<int>(child.fromChild), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // nothing more for now, or the end
        bytes->append(chunk, static_cast<size_t>(got));
    }
}

namespace {

std::string statusText(int status) {
    char text[96];
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        std::snprintf(text, sizeof text, "signal %d, %s", signal, strsignal(signal));
    } else {
        std::snprintf(text, sizeof text, "exit code 0x%08x", static_cast<unsigned>(WEXITSTATUS(status)));
    }
    return text;
}

bool reaped(ChildProcess& child, int flags) {
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(static_cast<pid_t>(child.process), &status, flags);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<pid_t>(child.process)) return false;
    child.ended = true;
    child.howEnded = statusText(status);
    return true;
}

}  // namespace

bool waitForChild(ChildProcess& child, unsigned ms) {
    if (child.ended || reaped(child, WNOHANG)) return true;
    // Woken early by output; a pipe at its end would wake at once, so then
    // the wait is a plain sleep.
    pollfd output = {.fd = static_cast<int>(child.fromChild), .events = POLLIN, .revents = 0};
    int ready = ::poll(&output, 1, static_cast<int>(ms));
    if (ready > 0 && (output.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(output.revents & POLLIN)) {
        ::usleep(ms * 1000);
    }
    return reaped(child, WNOHANG);
}

void endChild(ChildProcess& child) {
    if (!child.ended) {
        ::kill(static_cast<pid_t>(child.process), SIGKILL);
        reaped(child, 0);
    }
    for (intptr_t fd : {child.toChild, child.fromChild}) {
        if (fd >= 0) ::close(static_cast<int>(fd));
    }
    child.process = child.toChild = child.fromChild = -1;
}

// ------------------------------------------------------ inside a child

namespace {

int responses = -1;  // standard output as the child started

}  // namespace

bool readInput(void* buffer, size_t bytes) {
    auto* p = static_cast<char*>(buffer);
    while (bytes > 0) {
        ssize_t got = ::read(0, p, bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        bytes -= static_cast<size_t>(got);
    }
    return true;
}

void keepResponseChannel() { responses = ::fcntl(1, F_DUPFD_CLOEXEC, 3); }

void writeResponse(const void* data, size_t bytes) {
    auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t put = ::write(responses, p, bytes);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) endProcessNow(1);
        p += put;
        bytes -= static_cast<size_t>(put);
    }
}

bool sendOutputTo(const std::string& path) {
    int out = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) return false;
    std::fflush(stdout);
    ::dup2(out, 1);
    ::close(out);
    return true;
}

void endProcessNow(int exitCode) { _exit(exitCode); }
