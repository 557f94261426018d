// Steps that both service callbacks share.
#pragma once

#include "gauge.h"

void refreshGaugeLevelVars();
void markDrawn();
