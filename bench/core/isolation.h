// Module code never runs in the process the user started. Every command
// that loads a module hands the work to children of its own (the same
// program as `serve-child`, speaking the workbench child's protocol,
// serve_protocol.h), each watched through a board it shares with its parent
// (guard.h), so that a module that crashes past every guard, smashes its
// stack, hangs in the loader or ends the process becomes one line naming
// the module, the phase and what happened, and the command goes on.
#pragma once

#include <string>
#include <vector>

// Work for one child: the bench command line it runs (after "gaugebench")
// and the module its failure line names.
struct ChildJob {
    std::vector<std::string> arguments;
    std::string module;
};

struct ChildOutcome {
    bool answered = false;  // the command ran to its end in the child
    int exitCode = 1;       // the command's, when answered
    std::string out, err;   // what it printed, whether or not it answered
    std::string failure;    // when it did not: "navdisc: process detach: did not return within 5 s"
};

// Runs each job in a child of its own, at most `parallel` at once (0: one
// per processor); the outcomes come back in the order of the jobs.
std::vector<ChildOutcome> runInChildren(const std::vector<ChildJob>& jobs, unsigned parallel);

// Prints what the child printed, and its failure line; the exit code the
// command gives for it (1 when it did not answer).
int reportChild(const ChildOutcome& outcome);

// The bench command line as given (after "gaugebench"), for a command that
// runs whole in one child.
void rememberArguments(int argc, char** argv);
const std::vector<std::string>& givenArguments();

// The command as given, run in one child and reported, once every module
// passed the file check here (1 at the first that does not); the one module
// is named in its failure line (with several, the board names the one).
int runCommandInChild(const std::vector<std::string>& modules);

// True inside a child running a command: the command then does its work
// itself instead of starting children.
bool insideChild();
void becomeChild();
