// The one place the bench asks the operating system for what the standard
// library does not give both builds alike: files and folders by the user's
// path, children of the bench itself with their pipes, the standard handles
// of a child and how it ends. platform_windows.cpp is the Windows build's
// form (paths in UTF-8 through the program's code page, Linux paths mapped
// to Wine's drive), platform_posix.cpp the native build's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ------------------------------------------------------------------ files

// The path as the system's C library takes it: fopen, remove.
std::string systemPath(const std::string& path);

bool pathExists(const std::string& path);
bool isFolder(const std::string& path);

// The file's size in bytes, 0 when it cannot be read.
uint64_t fileSize(const std::string& path);

// The whole file, at most `limit` bytes; false with the reason when it
// cannot be opened, is a folder, a device or a pipe, or holds more (read no
// further than that, so an endless stream ends too). A pipe with no writer
// does not hold the bench up.
bool readWholeFile(const std::string& path, size_t limit, std::string* text, std::string* error);

// The names of the .gau files in the folder (of any case, folders left
// out), in no particular order.
std::vector<std::string> moduleFilesIn(const std::string& folder);

// Makes the folder and every folder above it; true when it is a folder then.
bool makeFolders(const std::string& path);

// Removes a half-written output file; only a plain file is ever removed
// (a device named as the output stays).
void removeWrittenFile(const std::string& path);

// A new empty file of the bench's own in the system's temporary folder;
// "" when none can be made.
std::string newTempFile();

// ---------------------------------------------------------------- threads

// The thread that measures runs at a raised priority where the system
// grants one, and on one processor, so that figures are not spread over
// cores.
void favourThisThread();

// --------------------------------------------------------------- children

// A child process of the bench's own program, with a pipe to its standard
// input and one from its standard output. The fields are the system's own
// handles: for the platform files only.
struct ChildProcess {
    intptr_t process = -1;
    intptr_t thread = -1;
    intptr_t toChild = -1;
    intptr_t fromChild = -1;
    bool ended = false;  // and reaped, where the system asks for that
    std::string howEnded;
};

// A name for the watch board (guard.h) of the bench's `serial`th child,
// unique among the processes of the machine.
std::string watchBoardName(unsigned serial);

// Starts this program with `arguments`, its standard error into the file
// `errorPath`; the bench's own standard handles stay out of it, and it ends
// when the bench ends, however the bench ends (on Linux: when the thread
// that started it ends, so a child is seen to its end on that thread).
// False, with the system's error in `error`, when it cannot be started.
bool startOwnChild(const std::vector<std::string>& arguments, const std::string& errorPath, ChildProcess* child,
                   std::string* error);

// Every byte, or false when the child no longer reads.
bool writeToChild(const ChildProcess& child, const void* data, size_t bytes);

// Appends what the child wrote so far, without waiting for more.
void readFromChild(const ChildProcess& child, std::string* bytes);

// Waits up to `ms` for the child to end (less when it writes); true once
// it has, with `howEnded` set: "exit code 0x00000003" (with the fault's
// name where the code is a fault's) or "signal 11, Segmentation fault".
bool waitForChild(ChildProcess& child, unsigned ms);

// Ends the child if it still runs, waits for it and closes every handle.
void endChild(ChildProcess& child);

// ------------------------------------------------------ inside a child

// Reads exactly `bytes` from standard input; false at its end.
bool readInput(void* buffer, size_t bytes);

// Standard output as the process started, kept aside before a command run
// here moves standard output; responses are written there. Ends the
// process when the reader is gone.
void keepResponseChannel();
void writeResponse(const void* data, size_t bytes);

// Points standard output at the file (which exists), in binary, standard
// error too; false when the file cannot be opened.
bool sendOutputTo(const std::string& path);

// Ends the process at once: no exit handlers, no module entry point.
[[noreturn]] void endProcessNow(int exitCode);
