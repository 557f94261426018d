// The native system layer (core/platform_posix.cpp) on its own: the bench's
// children, started as this program again, in the ways a child goes wrong,
// and the files the bench refuses to read or remove.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/platform.h"

namespace {

// As the first of two arguments it turns this test program into a child; main looks for it before
// any test can run.
constexpr const char* kChildMode = "platform-test-child";

// What this program does when started as a child by the tests.
[[noreturn]] void runAsChild(const std::string& what) {
    if (what == "crash") raise(SIGSEGV);
    if (what == "exit") _exit(3);
    // Two bytes that are not UTF-8 and twelve more make 14. The child then stays alive, so its end
    // must come from outside.
    if (what == "garble") {
        (void)!write(1, "\xff\xfe not a frame", 14);
        pause();
    }
    if (what == "echo") {
        // Back what came in, a word on standard error, and whether any
        // descriptor of the parent's came along.
        char request[5] = {};
        // The exit codes tell which step failed: 5 for no input, 4 for a descriptor that came
        // along, 6 to 8 in the branches below.
        if (!readInput(request, 4)) _exit(5);
        (void)!write(1, request, 4);
        (void)!write(2, "said on stderr", 14);
        // 0 to 2 are the child's own standard descriptors. F_GETFD fails on a number that is not
        // open, so success from 3 up means an inherited one.
        for (int fd = 3; fd < 256; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) _exit(4);
        }
        _exit(0);
    }
    if (what == "closed-parent") {
        // A bench started with its standard descriptors closed: its child
        // still talks through its pipes.
        for (int fd = 0; fd <= 2; ++fd) close(fd);
        // With 0 to 2 free, the system hands out those lowest numbers first, so the pipe ends
        // meant for the child can already sit on the numbers its standard descriptors need.
        ChildProcess echo;
        std::string error, out, errPath = newTempFile();
        if (!startOwnChild({kChildMode, "echo"}, errPath, &echo, &error)) _exit(6);
        if (!writeToChild(echo, "ping", 4)) _exit(7);
        // Bounded, so a child that does not answer leads to exit code 8 and not to a hang. The
        // read after the loop fetches what came between the last read and the child's end.
        for (int i = 0; i < 2500 && !waitForChild(echo, 2); ++i) readFromChild(echo, &out);
        readFromChild(echo, &out);
        std::ifstream err(errPath);
        bool said = std::string(std::istreambuf_iterator<char>(err), {}) == "said on stderr";
        unlink(errPath.c_str());
        _exit(out == "ping" && said && echo.howEnded == "exit code 0x00000000" ? 0 : 8);
    }
    if (what == "parent") {
        // Starts a child that hangs, names it, and hangs itself.
        ChildProcess hanging;
        std::string error;
        std::string errPath = newTempFile();
        if (!startOwnChild({kChildMode, "hang"}, errPath, &hanging, &error)) _exit(6);
        std::string pid = std::to_string(hanging.process) + "\n";
        (void)!write(1, pid.data(), pid.size());
    }
    for (;;) pause();  // "hang", and "parent" after its word
}

// Nothing here cleans up: each test calls endChild and unlinks errPath itself.
struct Started {
    ChildProcess child;
    std::string errPath = newTempFile();
};

void start(Started& s, const char* what) {
    std::string error;
    ASSERT_FALSE(s.errPath.empty());
    ASSERT_TRUE(startOwnChild({kChildMode, what}, s.errPath, &s.child, &error)) << error;
}

// Waits for the child's end, reading what it writes, up to `ms`.
bool waitReading(ChildProcess& child, std::string* out, unsigned ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // The end is asked for before the read, so the last read comes after the child has ended
        // and can fetch its final words. On false the child was still running at the deadline, and
        // out holds what it wrote so far.
        bool ended = waitForChild(child, 2);
        readFromChild(child, out);
        if (ended) return true;
    }
    return false;
}

TEST(Children, EachEndIsNamed) {
    struct Case {
        const char* what;
        bool ends;
        const char* howEnded;
        const char* wrote;
    } cases[] = {
        {"crash", true, "signal 11, Segmentation fault", ""},
        {"exit", true, "exit code 0x00000003", ""},
        {"garble", false, "", "\xff\xfe not a frame"},
        {"hang", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Started s;
        start(s, c.what);
        std::string out;
        // A child that should end gets up to 5 s, but the wait is over as soon as it does. One
        // that hangs is watched for 300 ms, and howEnded must still be empty then.
        EXPECT_EQ(waitReading(s.child, &out, c.ends ? 5000 : 300), c.ends);
        EXPECT_EQ(s.child.howEnded, c.howEnded);
        EXPECT_EQ(out, c.wrote);
        endChild(s.child);  // a child still running is ended, and reaped
        EXPECT_TRUE(s.child.ended);
        unlink(s.errPath.c_str());
    }
}

TEST(Children, TalkThroughPipesAndKeepNothingElse) {
    // A descriptor the bench holds without close-on-exec stays out too.
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    Started s;
    start(s, "echo");
    EXPECT_TRUE(writeToChild(s.child, "ping", 4));
    std::string out;
    EXPECT_TRUE(waitReading(s.child, &out, 5000));
    EXPECT_EQ(out, "ping");
    // Exit code 0 also says that the child found nothing open from 3 to 255; it would have left
    // with 4.
    EXPECT_EQ(s.child.howEnded, "exit code 0x00000000");
    std::ifstream err(s.errPath);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), "said on stderr");
    endChild(s.child);
    close(leaked);
    unlink(s.errPath.c_str());
}

TEST(Children, TalkWhenTheBenchHasNoStandardDescriptors) {
    Started s;
    // It is the child that closes its descriptors and starts a child in turn, so the test keeps
    // its own. The wait below is longer because it covers both.
    start(s, "closed-parent");
    std::string out;
    EXPECT_TRUE(waitReading(s.child, &out, 10000));
    EXPECT_EQ(s.child.howEnded, "exit code 0x00000000");
    endChild(s.child);
    unlink(s.errPath.c_str());
}

TEST(Children, WritingToAGoneChildFailsWithoutEndingTheBench) {
    Started s;
    start(s, "exit");
    std::string out;
    ASSERT_TRUE(waitReading(s.child, &out, 5000));
    std::string big(1 << 20, 'x');  // past the pipe's buffer
    // With no reader left, a write to a pipe raises SIGPIPE, which by default ends the process, so
    // getting past this call is part of the check.
    EXPECT_FALSE(writeToChild(s.child, big.data(), big.size()));
    endChild(s.child);
    unlink(s.errPath.c_str());
}

// The text looks like "123 (name) Z 1". The name may itself hold a bracket, so the last one is
// sought, and the state letter follows it. An empty text means no such process; Z is one that
// ended but is not yet reaped, which counts as gone.
bool processGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text(std::istreambuf_iterator<char>(stat), {});
    size_t close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.compare(close, 3, ") Z") == 0);
}

TEST(Children, EndWithTheBench) {
    Started s;
    start(s, "parent");
    std::string out;
    waitReading(s.child, &out, 300);
    while (out.find('\n') == std::string::npos && !waitReading(s.child, &out, 100)) {
    }
    pid_t grandchild = static_cast<pid_t>(std::stol(out));
    // Without this, a grandchild that had already ended by itself would pass the check below.
    ASSERT_FALSE(processGone(grandchild));
    endChild(s.child);  // the bench it belongs to ends at once
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The grandchild is not this process's own child and cannot be waited for, so it is polled
    // until it is gone or 5 s are over.
    while (!processGone(grandchild) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(processGone(grandchild));
    unlink(s.errPath.c_str());
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two runs at the same time apart; a folder left under the same name
        // is cleared first.
        dir = std::filesystem::temp_directory_path() / ("platform-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(at(name)) << text; }
    std::filesystem::path dir;
};

TEST_F(Files, ReadWholeRefusesWhatIsNoPlainFile) {
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    write("big.txt", std::string(100, 'x'));
    write("flüg.txt", "t=0 set 61=1\n");
    struct Case {
        std::string path;
        bool reads;
        std::string error;
    } cases[] = {
        {at("fifo"), false, at("fifo") + " is not a plain file"},  // with no writer: must not wait
        {"/dev/zero", false, "/dev/zero is not a plain file"},
        {dir.string(), false, dir.string() + " is a folder, not a file"},
        {at("missing.txt"), false, "cannot open " + at("missing.txt")},
        {at("big.txt"), false, at("big.txt") + " holds more than 99 bytes"},
        {at("flüg.txt"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text, error;
        EXPECT_EQ(readWholeFile(c.path, 99, &text, &error), c.reads);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(Files, ModuleFilesAreFilesOfAnyCase) {
    for (const char* name : {"a.gau", "B.GAU", "späed.gau", "c.gaux", "d.txt"}) write(name, "");
    std::filesystem::create_directory(dir / "folder.gau");
    std::vector<std::string> found = moduleFilesIn(dir.string());
    // A folder lists its files in no fixed order. Sorted by bytes, capital B comes before a.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"B.GAU", "a.gau", "späed.gau"}));
    EXPECT_TRUE(moduleFilesIn(at("missing")).empty());
}

TEST_F(Files, FoldersAndRemovals) {
    EXPECT_TRUE(makeFolders(at("bilder-ü/frames/a")));
    EXPECT_TRUE(isFolder(at("bilder-ü/frames/a")));
    write("file.txt", "a file, not a folder");
    EXPECT_FALSE(makeFolders(at("file.txt/x")));
    EXPECT_EQ(fileSize(at("file.txt")), 20u);
    // Only a plain file is removed: a pipe or device named as output stays.
    ASSERT_EQ(mkfifo(at("out.png").c_str(), 0600), 0);
    removeWrittenFile(at("out.png"));
    EXPECT_TRUE(pathExists(at("out.png")));
    removeWrittenFile(at("file.txt"));
    EXPECT_FALSE(pathExists(at("file.txt")));
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before InitGoogleTest and does not return, so a child cannot run the tests and start
    // children from them in turn.
    if (argc == 3 && std::strcmp(argv[1], kChildMode) == 0) runAsChild(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
