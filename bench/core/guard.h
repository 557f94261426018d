// What the commands take from the validator's driver until the one driver in
// the host layer offers it: running module code under the guard, the host
// table with trap slots, and module paths in the form the loader needs.
// Commands include this header, never the validator's own; when these move,
// only the two lines below change.
#pragma once

#include "validate_drive.h"  // absoluteModulePath
#include "validate_guard.h"  // guarded, escapingHostTable
