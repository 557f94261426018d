// Kept for the commands that include it; what they use lives in the driver.
#pragma once
#include "driver.h"
