#include "core/isolation.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "commands/serve/serve_protocol.h"
#include "core/json.h"
#include "core/output.h"
#include "driver.h"
#include "guard.h"

namespace {

constexpr DWORD kPollMs = 2;
// Past the child's own watchdog, the parent ends a call left running: one
// inside the loader, where the child cannot end itself.
constexpr DWORD kParentGraceMs = 2000;
constexpr DWORD kAnsweredExitMs = 5000;  // for a child that answered to be gone
constexpr uint32_t kLargestAnswerBytes = 1u << 20;
// Far more than any command prints; past it a child's output (a module
// writing to the standard handles, say) is cut, and says so.
constexpr size_t kLargestOutputBytes = 64u << 20;

std::vector<std::string> arguments;
bool childMode = false;
std::atomic<unsigned> childrenStarted{0};
// Pipes are made inheritable only while one child is started, so that no
// other child holds a copy of them.
std::mutex starting;

std::string ownPath() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

std::string newTempFile() {
    char dir[MAX_PATH] = "", path[MAX_PATH] = "";
    GetTempPathA(sizeof dir, dir);
    if (GetTempFileNameA(dir, "gbc", 0, path) == 0) return "";
    return path;
}

std::string takeFile(const std::string& path) {
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD got = 0;
        while (text.size() < kLargestOutputBytes && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            text.append(chunk, got);
        }
        if (text.size() >= kLargestOutputBytes) text += "\n[the rest of this output was dropped]\n";
        CloseHandle(file);
    }
    DeleteFileA(path.c_str());
    return text;
}

void put(std::vector<char>& bytes, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

// u32 length, kind, u32 count, then the output file and the command line,
// each ending with a NUL.
std::vector<char> runRequest(const std::string& outPath, const std::vector<std::string>& command) {
    std::vector<char> bytes(4);
    bytes.push_back(static_cast<char>(kRequestRun));
    uint32_t count = static_cast<uint32_t>(command.size() + 1);
    put(bytes, &count, 4);
    put(bytes, outPath.c_str(), outPath.size() + 1);
    for (const std::string& a : command) put(bytes, a.c_str(), a.size() + 1);
    uint32_t length = static_cast<uint32_t>(bytes.size() - 4);
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

struct Child {
    PROCESS_INFORMATION process = {};
    HANDLE toChild = nullptr;
    HANDLE fromChild = nullptr;
};

// Every child belongs to one job that ends them all when the bench ends,
// however it ends (Ctrl+C included); null where the system refuses one.
HANDLE childrenJob() {
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made != nullptr && !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            made = nullptr;
        }
        return made;
    }();
    return job;
}

// The bench's own standard handles stay out of its children: a module
// there must not write to the caller's terminal or pipe behind the bench.
void keepOwnHandles() {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE own = GetStdHandle(which);
        if (own != nullptr && own != INVALID_HANDLE_VALUE) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
}

bool startChild(const std::string& boardName, HANDLE errorFile, Child* c) {
    std::lock_guard<std::mutex> one(starting);
    keepOwnHandles();
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &c->toChild, &inherited, 0)) return false;
    if (!CreatePipe(&c->fromChild, &childOut, &inherited, 0)) {
        CloseHandle(childIn);
        return false;
    }
    SetHandleInformation(c->toChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(c->fromChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errorFile, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = childIn;
    start.hStdOutput = childOut;
    start.hStdError = errorFile;
    std::string self = ownPath();
    std::string line = "\"" + self + "\" serve-child --board " + boardName;
    bool started = CreateProcessA(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                  nullptr, nullptr, &start, &c->process);
    if (started) {
        if (HANDLE job = childrenJob()) AssignProcessToJobObject(job, c->process.hProcess);
        ResumeThread(c->process.hThread);
    }
    SetHandleInformation(errorFile, HANDLE_FLAG_INHERIT, 0);
    CloseHandle(childIn);
    CloseHandle(childOut);
    return started;
}

bool writeAll(HANDLE to, const std::vector<char>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD put = 0;
        if (!WriteFile(to, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &put, nullptr) || put == 0) {
            return false;
        }
        at += put;
    }
    return true;
}

void readWhatIsThere(HANDLE from, std::string* bytes) {
    DWORD ready = 0;
    while (PeekNamedPipe(from, nullptr, 0, nullptr, &ready, nullptr) && ready > 0) {
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(from, chunk, std::min<DWORD>(ready, sizeof chunk), &got, nullptr) || got == 0) return;
        bytes->append(chunk, got);
    }
}

enum class Answer { Incomplete, Complete, Garbage };

// The response frame: u32 length, u32 JSON length, the JSON {"exit": N}.
Answer readAnswer(const std::string& bytes, int* exitCode) {
    if (bytes.size() < 8) return Answer::Incomplete;
    uint32_t length = 0, jsonLength = 0;
    std::memcpy(&length, bytes.data(), 4);
    std::memcpy(&jsonLength, bytes.data() + 4, 4);
    if (length > kLargestAnswerBytes || jsonLength + 4 != length) return Answer::Garbage;
    if (bytes.size() < 4 + size_t{length}) return Answer::Incomplete;
    if (bytes.size() > 4 + size_t{length}) return Answer::Garbage;
    Json answer = Json::parse(bytes.begin() + 8, bytes.end(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("exit") ||
        !answer["exit"].is_number_integer()) {
        return Answer::Garbage;
    }
    *exitCode = answer["exit"].get<int>();
    return Answer::Complete;
}

// The call on the board without the module's name in front of it.
std::string phaseOf(const WatchBoard& board, const std::string& module) {
    std::string call(board.call, strnlen(board.call, WatchBoard::kTextBytes));
    if (!module.empty() && call.compare(0, module.size() + 1, module + " ") == 0) call.erase(0, module.size() + 1);
    return call;
}

// A child that ended without answering and without saying why: inside a
// call (its stack smashed, or the module ended the process) or not.
std::string exitText(DWORD code, bool inCall) {
    char text[128];
    std::string name = exceptionCodeText(code);
    bool named = name.compare(0, 10, "exception ") != 0;
    std::snprintf(text, sizeof text, "the process ended %s (exit code 0x%08lx%s%s)",
                  inCall ? "inside it" : "before answering", static_cast<unsigned long>(code), named ? ", " : "",
                  named ? name.c_str() : "");
    return text;
}

// One line naming the module, the phase the board shows and what happened.
std::string failureLine(const ChildJob& job, const WatchBoard& board, bool inCall, const std::string& what) {
    std::string phase = inCall ? phaseOf(board, job.module) : "";
    std::string line = job.module.empty() ? "" : job.module + ": ";
    if (!phase.empty()) line += phase + ": ";
    return line + what;
}

struct Watch {
    Child& child;
    WatchBoard& board;
    std::string answer;
    int exitCode = 0;
};

// Waits for the answer, the end of the child or a call it cannot end;
// "" once the command answered, else what happened.
std::string watchChild(Watch& w, bool* inCall) {
    for (;;) {
        bool ended = WaitForSingleObject(w.child.process.hProcess, kPollMs) == WAIT_OBJECT_0;
        readWhatIsThere(w.child.fromChild, &w.answer);
        Answer a = readAnswer(w.answer, &w.exitCode);
        if (a == Answer::Complete) return "";
        if (a == Answer::Garbage) {
            *inCall = w.board.since.load() != 0;
            return "wrote what is not an answer on the bench's pipe";
        }
        DWORD since = w.board.since.load();
        *inCall = since != 0;
        if (ended) {
            DWORD code = 0;
            GetExitCodeProcess(w.child.process.hProcess, &code);
            if (w.board.ended.load()) return std::string(w.board.why, strnlen(w.board.why, WatchBoard::kTextBytes));
            return exitText(code, *inCall);
        }
        constexpr int32_t kLimit = static_cast<int32_t>(kModuleCallLimitMs + kParentGraceMs);
        if (since != 0 && static_cast<int32_t>(GetTickCount() - since) > kLimit) {
            return "did not return within " + std::to_string(kModuleCallLimitMs / 1000) + " s";
        }
    }
}

ChildOutcome runOne(const ChildJob& job) {
    ChildOutcome o;
    std::string boardName = "Local\\gaugebench-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(childrenStarted.fetch_add(1));
    WatchBoard* board = createWatchBoard(boardName.c_str());
    std::string outPath = newTempFile(), errPath = newTempFile();
    HANDLE errorFile = INVALID_HANDLE_VALUE;
    if (!errPath.empty()) {
        errorFile = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, 0, nullptr);
    }
    Child child;
    if (board == nullptr || outPath.empty() || errorFile == INVALID_HANDLE_VALUE ||
        !startChild(boardName, errorFile, &child)) {
        o.failure = (job.module.empty() ? "" : job.module + ": ") + "cannot start a process for it (error " +
                    std::to_string(GetLastError()) + ")";
    } else {
        bool sent = writeAll(child.toChild, runRequest(outPath, job.arguments));
        Watch w = {child, *board, {}};
        bool inCall = false;
        std::string what = sent ? watchChild(w, &inCall) : "did not take its request";
        o.answered = what.empty();
        o.exitCode = w.exitCode;
        if (!o.answered) o.failure = failureLine(job, *board, inCall, what);
        // An answered child ends by itself; one that did not is ended here.
        if (!o.answered || WaitForSingleObject(child.process.hProcess, kAnsweredExitMs) != WAIT_OBJECT_0) {
            TerminateProcess(child.process.hProcess, 1);
            WaitForSingleObject(child.process.hProcess, INFINITE);
        }
        CloseHandle(child.process.hProcess);
        CloseHandle(child.process.hThread);
        CloseHandle(child.toChild);
        CloseHandle(child.fromChild);
    }
    if (errorFile != INVALID_HANDLE_VALUE) CloseHandle(errorFile);
    o.out = outPath.empty() ? "" : takeFile(outPath);
    o.err = errPath.empty() ? "" : takeFile(errPath);
    closeWatchBoard(board);
    return o;
}

int processors() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max(1, static_cast<int>(info.dwNumberOfProcessors));
}

}  // namespace

std::vector<ChildOutcome> runInChildren(const std::vector<ChildJob>& jobs, unsigned parallel) {
    std::vector<ChildOutcome> outcomes(jobs.size());
    size_t workers = std::min<size_t>(jobs.size(), parallel > 0 ? parallel : static_cast<unsigned>(processors()));
    if (workers <= 1) {
        for (size_t i = 0; i < jobs.size(); ++i) outcomes[i] = runOne(jobs[i]);
        return outcomes;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < workers; ++t) {
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < jobs.size();) outcomes[i] = runOne(jobs[i]);
        });
    }
    for (std::thread& t : threads) t.join();
    return outcomes;
}

int reportChild(const ChildOutcome& o) {
    std::fwrite(o.out.data(), 1, o.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(o.err.data(), 1, o.err.size(), stderr);
    if (o.answered) return o.exitCode;
    return cannotUse(o.failure);
}

void rememberArguments(int argc, char** argv) { arguments.assign(argv + 1, argv + argc); }
const std::vector<std::string>& givenArguments() { return arguments; }

int runCommandInChild(const std::vector<std::string>& modules) {
    for (const std::string& path : modules) {
        if (std::string error; !checkGaugeFile(absoluteModulePath(path), &error)) return cannotUse(error);
    }
    std::string named = modules.size() == 1 ? fileStem(modules[0]) : "";
    return reportChild(runInChildren({{arguments, named}}, 1).front());
}

bool insideChild() { return childMode; }
void becomeChild() { childMode = true; }
