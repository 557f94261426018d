#include "core/isolation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "commands/serve/serve_protocol.h"
#include "core/json.h"
#include "core/output.h"
#include "core/platform.h"
#include "driver.h"
#include "guard.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kPollMs = 2;
// Past the child's own watchdog, the parent ends a call left running: one
// inside the loader, where the child cannot end itself.
constexpr unsigned kParentGraceMs = 2000;
constexpr unsigned kAnsweredExitMs = 5000;  // for a child that answered to be gone
constexpr uint32_t kLargestAnswerBytes = 1u << 20;
// Far more than any command prints; past it a child's output (a module
// writing to the standard handles, say) is cut, and says so.
constexpr size_t kLargestOutputBytes = 64u << 20;

std::vector<std::string> arguments;
bool childMode = false;
std::atomic<unsigned> childrenStarted{0};

std::string takeFile(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(systemPath(path).c_str(), "rb")) {
        char chunk[4096];
        size_t got = 0;
        while (text.size() < kLargestOutputBytes && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            text.append(chunk, got);
        }
        if (text.size() >= kLargestOutputBytes) text += "\n[the rest of this output was dropped]\n";
        std::fclose(file);
    }
    std::remove(systemPath(path).c_str());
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
std::string exitText(const std::string& howEnded, bool inCall) {
    return std::string("the process ended ") + (inCall ? "inside it" : "before answering") + " (" + howEnded + ")";
}

// One line naming the module, the phase the board shows and what happened.
std::string failureLine(const ChildJob& job, const WatchBoard& board, bool inCall, const std::string& what) {
    std::string phase = inCall ? phaseOf(board, job.module) : "";
    std::string line = job.module.empty() ? "" : job.module + ": ";
    if (!phase.empty()) line += phase + ": ";
    return line + what;
}

struct Watch {
    ChildProcess& child;
    WatchBoard& board;
    std::string answer;
    int exitCode = 0;
    // The call the board shows and when this process first saw it: the
    // child's clock is its own, so the time is taken here.
    uint32_t since = 0;
    Clock::time_point seenAt = {};
};

bool overTime(Watch& w, uint32_t since) {
    if (since != w.since) {
        w.since = since;
        w.seenAt = Clock::now();
    }
    constexpr auto kLimit = std::chrono::milliseconds(kModuleCallLimitMs + kParentGraceMs);
    return since != 0 && Clock::now() - w.seenAt > kLimit;
}

// Waits for the answer, the end of the child or a call it cannot end;
// "" once the command answered, else what happened.
std::string watchChild(Watch& w, bool* inCall) {
    for (;;) {
        bool ended = waitForChild(w.child, kPollMs);
        readFromChild(w.child, &w.answer);
        Answer a = readAnswer(w.answer, &w.exitCode);
        if (a == Answer::Complete) return "";
        if (a == Answer::Garbage) {
            *inCall = w.board.since.load() != 0;
            return "wrote what is not an answer on the bench's pipe";
        }
        uint32_t since = w.board.since.load();
        *inCall = since != 0;
        if (ended) {
            if (w.board.ended.load()) return std::string(w.board.why, strnlen(w.board.why, WatchBoard::kTextBytes));
            return exitText(w.child.howEnded, *inCall);
        }
        if (overTime(w, since)) return "did not return within " + std::to_string(kModuleCallLimitMs / 1000) + " s";
    }
}

// Runs the started child's command to its end, or names what stopped it.
void runStarted(const ChildJob& job, ChildProcess& child, WatchBoard& board, const std::string& outPath,
                ChildOutcome* o) {
    std::vector<char> request = runRequest(outPath, job.arguments);
    bool sent = writeToChild(child, request.data(), request.size());
    Watch w = {child, board, {}};
    bool inCall = false;
    std::string what = sent ? watchChild(w, &inCall) : "did not take its request";
    o->answered = what.empty();
    o->exitCode = w.exitCode;
    if (!o->answered) o->failure = failureLine(job, board, inCall, what);
    // An answered child ends by itself; one that did not is ended here.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnsweredExitMs);
    while (o->answered && !waitForChild(child, kPollMs) && Clock::now() < deadline) readFromChild(child, &w.answer);
    endChild(child);
}

ChildOutcome runOne(const ChildJob& job) {
    ChildOutcome o;
    std::string boardName = watchBoardName(childrenStarted.fetch_add(1));
    WatchBoard* board = createWatchBoard(boardName.c_str());
    std::string outPath = newTempFile(), errPath = newTempFile();
    ChildProcess child;
    std::string error = "no watch board or temporary file";
    if (board == nullptr || outPath.empty() || errPath.empty() ||
        !startOwnChild({"serve-child", "--board", boardName}, errPath, &child, &error)) {
        o.failure = (job.module.empty() ? "" : job.module + ": ") + "cannot start a process for it (" + error + ")";
    } else {
        runStarted(job, child, *board, outPath, &o);
    }
    o.out = outPath.empty() ? "" : takeFile(outPath);
    o.err = errPath.empty() ? "" : takeFile(errPath);
    closeWatchBoard(board);
    return o;
}

int processors() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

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
