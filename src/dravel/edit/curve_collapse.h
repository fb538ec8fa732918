// Removing a curve by making its two ends one point.
#pragma once

#include "dravel/model/model.h"

// Never refuses: ask dravel_curve_can_collapse first.
void dravel_curve_collapse(dravel_curve& curve);
