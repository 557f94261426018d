// The bench's command table: each command's name, help and options (declared
// in its folder's options.cpp) with the function that runs it.
#pragma once

#include <vector>

#include "core/options.h"

const std::vector<Command>& benchCommands();
