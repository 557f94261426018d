// The bench's commands; each takes the arguments after its name and returns
// the process exit code.
#pragma once

int runRender(int argc, char** argv);
int runInspect(int argc, char** argv);
int runValidate(int argc, char** argv);
int runBench(int argc, char** argv);
int runServeChild(int argc, char** argv);
