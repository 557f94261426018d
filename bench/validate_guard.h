// Kept for the commands that include it; the guard lives in the host layer.
#pragma once
#include "guard.h"
