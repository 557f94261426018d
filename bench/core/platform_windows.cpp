// The Windows form of the bench's system layer (platform.h). The program
// runs with UTF-8 as its code page (utf8.manifest), so the system's byte
// string calls take the user's paths as they are.
#include "core/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "guard.h"
#include "module.h"

// ------------------------------------------------------------------ files

std::string systemPath(const std::string& path) { return toWindowsPath(path); }

bool pathExists(const std::string& path) {
    return GetFileAttributesA(toWindowsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(toWindowsPath(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test
    // a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(toWindowsPath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    // Widened before the shift, since a DWORD has only 32 bits. A high part of 1 and a low part of
    // 5 give 4294967301.
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool readWholeFile(const std::string& path, size_t limit, std::string* text, std::string* error) {
    std::string windowsPath = toWindowsPath(path);
    // Asked first because CreateFileA, opened this way, refuses a folder, and the user would only
    // read that it cannot be opened.
    if (isFolder(path)) {
        *error = path + " is a folder, not a file";
        return false;
    }
    // Opened without waiting: a pipe with no writer must not block the bench.
    HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot open " + path;
        return false;
    }
    // Pipes and character devices report another type; the loop below then reads nothing from
    // them.
    bool regular = GetFileType(file) == FILE_TYPE_DISK;
    text->clear();
    char chunk[4096];
    DWORD got = 0;
    // Goes on while the text is within the limit, so one chunk may pass it and reveal a larger
    // file. With a limit of 4194304, a file of that size is accepted and one byte more is refused;
    // at most 4096 bytes too many are held.
    while (regular && text->size() <= limit && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        text->append(chunk, got);
    }
    CloseHandle(file);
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
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((toWindowsPath(folder) + "\\*.gau").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        // FindFirstFileA has already filled in the first entry, so it is handled before the next
        // is asked for. The names come without their folder.
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    return names;
}

bool makeFolders(const std::string& path) {
    std::string windows = toWindowsPath(path);
    // Runs one past the last character so that the final folder is made too. For C:\a\b the
    // prefixes are C:, which is skipped, then C:\a and C:\a\b.
    for (size_t i = 0; i <= windows.size(); ++i) {
        if (i == windows.size() || windows[i] == '\\') {
            std::string prefix = windows.substr(0, i);
            if (prefix.empty() || prefix.back() == ':') continue;
            // The result is ignored because a folder that already exists fails here as well; the
            // isFolder call at the end decides.
            CreateDirectoryA(prefix.c_str(), nullptr);
        }
    }
    return isFolder(path);
}

void removeWrittenFile(const std::string& path) { DeleteFileA(toWindowsPath(path).c_str()); }

std::string newTempFile() {
    char dir[MAX_PATH] = "", path[MAX_PATH] = "";
    GetTempPathA(sizeof dir, dir);
    // With 0 as the number, the system picks a free name and creates the file, which reserves it.
    // The caller has to remove it.
    if (GetTempFileNameA(dir, "gbc", 0, path) == 0) return "";
    return path;
}

// ---------------------------------------------------------------- threads

void favourThisThread() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    // Mask 1 has only bit 0 set, which is the first processor. Neither result is checked, so a
    // refusal leaves the thread as it was.
    SetThreadAffinityMask(GetCurrentThread(), 1);
}

// --------------------------------------------------------------- children

namespace {

// Pipes are made inheritable only while one child is started, so that no
// other child holds a copy of them.
std::mutex starting;

// ChildProcess holds handles as plain integers so that platform.h needs no Windows header; these
// two convert there and back.
HANDLE handleOf(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t fieldOf(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

std::string ownPath() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

// Every child belongs to one job that ends them all when the bench ends,
// however it ends (Ctrl+C included); null where the system refuses one.
HANDLE childrenJob() {
    // Made once, with the first child, and kept open until the process ends: closing the last
    // handle is what ends the children. It is not inheritable, so no child can keep the job open.
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        // Without this limit the job would not end anything, so it is dropped and children run
        // without one.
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
    // CreateProcessA is called below with inheritance on, which passes on every inheritable
    // handle, not just the three named in STARTUPINFOA.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE own = GetStdHandle(which);
        if (own != nullptr && own != INVALID_HANDLE_VALUE) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
}

// The arguments are the bench's own words (no spaces, no quotes): the
// command a child runs comes through its pipe.
bool startWithHandles(const std::vector<std::string>& arguments, HANDLE errorFile, ChildProcess* c) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr, toChild = nullptr, fromChild = nullptr;
    if (!CreatePipe(&childIn, &toChild, &inherited, 0)) return false;
    if (!CreatePipe(&fromChild, &childOut, &inherited, 0)) {
        CloseHandle(childIn);
        CloseHandle(toChild);
        return false;
    }
    // The bench's ends must not reach the child. With a copy of `toChild`, the child would hold
    // its own input open and not see it end when the bench closes its side.
    SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
    // Lent to the child only for the start; the flag is taken back below.
    SetHandleInformation(errorFile, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = childIn;
    start.hStdOutput = childOut;
    start.hStdError = errorFile;
    std::string self = ownPath();
    // Quoted because the program's path may contain spaces.
    std::string line = "\"" + self + "\"";
    for (const std::string& a : arguments) line += " " + a;
    PROCESS_INFORMATION process = {};
    // Started suspended so that it joins the job before it runs any code; otherwise it could
    // outlive a bench that ends in between.
    bool started = CreateProcessA(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                  nullptr, nullptr, &start, &process);
    if (started) {
        if (HANDLE job = childrenJob()) AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
        *c = {.process = fieldOf(process.hProcess), .thread = fieldOf(process.hThread), .toChild = fieldOf(toChild),
              .fromChild = fieldOf(fromChild), .ended = false, .howEnded = {}};
    } else {
        // After a failure nobody else would close these. After a success they belong to `*c` until
        // endChild.
        CloseHandle(toChild);
        CloseHandle(fromChild);
    }
    SetHandleInformation(errorFile, HANDLE_FLAG_INHERIT, 0);
    // The child has its own copies by now. An open `childOut` here would keep the output pipe from
    // ending, and an open `childIn` would let writes to a dead child seem to work.
    CloseHandle(childIn);
    CloseHandle(childOut);
    return started;
}

}  // namespace

std::string watchBoardName(unsigned serial) {
    // The Local prefix keeps the name within the login session. Process 1234 and serial 2 give
    // Local\gaugebench-1234-2.
    return "Local\\gaugebench-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial);
}

bool startOwnChild(const std::vector<std::string>& arguments, const std::string& errorPath, ChildProcess* child,
                   std::string* error) {
    // The path is used as it stands, without toWindowsPath. Sharing for deletion lets the file be
    // removed while it is still open.
    HANDLE errorFile = CreateFileA(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   CREATE_ALWAYS, 0, nullptr);
    bool started = false;
    if (errorFile != INVALID_HANDLE_VALUE) {
        // Held from before the pipes exist until their inheritable ends are closed again.
        std::lock_guard<std::mutex> one(starting);
        keepOwnHandles();
        started = startWithHandles(arguments, errorFile, child);
    }
    if (!started) *error = "error " + std::to_string(GetLastError());
    if (errorFile != INVALID_HANDLE_VALUE) CloseHandle(errorFile);
    return started;
}

// Waits while the pipe is full, so the child must be reading. On false, part of the data may
// already have gone out.
bool writeToChild(const ChildProcess& child, const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        DWORD put = 0;
        if (!WriteFile(handleOf(child.toChild), p, static_cast<DWORD>(bytes), &put, nullptr) || put == 0) return false;
        p += put;
        bytes -= put;
    }
    return true;
}

void readFromChild(const ChildProcess& child, std::string* bytes) {
    DWORD ready = 0;
    // Peeks first because ReadFile would wait on an empty pipe. With 5000 bytes ready it reads
    // 4096, then 904. An ended pipe makes the peek fail and looks like no news; waitForChild tells
    // the two apart.
    while (PeekNamedPipe(handleOf(child.fromChild), nullptr, 0, nullptr, &ready, nullptr) && ready > 0) {
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(handleOf(child.fromChild), chunk, std::min<DWORD>(ready, sizeof chunk), &got, nullptr) ||
            got == 0) {
            return;
        }
        bytes->append(chunk, got);
    }
}

bool waitForChild(ChildProcess& child, unsigned ms) {
    if (child.ended) return true;
    // A wait of 0 only asks. Output the child left in the pipe can still be read afterwards, until
    // endChild closes it.
    if (WaitForSingleObject(handleOf(child.process), ms) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(handleOf(child.process), &code);
    char text[96];
    std::string name = exceptionCodeText(code);
    // Text that starts with these ten characters counts as no name, and only the number is shown,
    // as in "exit code 0x00000003". Any other text follows after a comma.
    bool named = name.compare(0, 10, "exception ") != 0;
    std::snprintf(text, sizeof text, "exit code 0x%08lx%s%s", static_cast<unsigned long>(code), named ? ", " : "",
                  named ? name.c_str() : "");
    child.ended = true;
    child.howEnded = text;
    return true;
}

void endChild(ChildProcess& child) {
    if (!child.ended) {
        TerminateProcess(handleOf(child.process), 1);
        // TerminateProcess only starts the ending, so this waits until the process is really gone.
        // `howEnded` is left as it was.
        WaitForSingleObject(handleOf(child.process), INFINITE);
        child.ended = true;
    }
    for (intptr_t h : {child.process, child.thread, child.toChild, child.fromChild}) CloseHandle(handleOf(h));
    child.process = child.thread = child.toChild = child.fromChild = -1;
}

// ------------------------------------------------------ inside a child

namespace {

HANDLE responses = nullptr;  // standard output as the child started

}  // namespace

// A pipe hands over whatever has arrived, so reads repeat until the count is met. On false the
// buffer may be partly filled.
bool readInput(void* buffer, size_t bytes) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    auto* p = static_cast<char*>(buffer);
    while (bytes > 0) {
        DWORD got = 0;
        if (!ReadFile(in, p, static_cast<DWORD>(bytes), &got, nullptr) || got == 0) return false;
        p += got;
        bytes -= got;
    }
    return true;
}

void keepResponseChannel() {
    // A handle of its own: moving standard output closes the one it had.
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &responses, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
}

void writeResponse(const void* data, size_t bytes) {
    auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        DWORD put = 0;
        // With no reader left there is nobody to report to, so the child ends here.
        if (!WriteFile(responses, p, static_cast<DWORD>(bytes), &put, nullptr) || put == 0) endProcessNow(1);
        p += put;
        bytes -= put;
    }
}

bool sendOutputTo(const std::string& path) {
    // No create flag: a missing file is a failure. Binary mode keeps newlines as the command
    // writes them.
    int out = _open(toWindowsPath(path).c_str(), _O_WRONLY | _O_BINARY | _O_TRUNC);
    if (out < 0) return false;
    // Text still buffered for the old output has to leave before the descriptor moves, or it would
    // land in the file.
    std::fflush(stdout);
    _dup2(out, 1);
    _close(out);
    _setmode(2, _O_BINARY);  // the parent writes the text on as it came
    return true;
}

void endProcessNow(int exitCode) {
    // Text still buffered in stdio is lost here, so whatever must arrive has to be flushed first.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    for (;;) Sleep(INFINITE);  // not reached: the call above does not return to its caller
}
