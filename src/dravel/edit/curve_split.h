// Cutting a curve in two, and cutting its end back.
#pragma once

#include "dravel/model/model.h"

// Cuts the curve at the fraction `t` of the segment from point `segment`, and answers the new part, already appended to
// the face; null when the cut is refused. `merge_with` is a global point slot to identify the cut with, or 0. With
// `overlap`, both parts keep the segment. The new part is the later one, unless `new_takes_start`.
dravel_curve* dravel_curve_split(dravel_curve& curve, int segment, int merge_with, double t, bool overlap,
                                 bool new_takes_start);

// Trims an end onto the sides of the face's range that `direction` names (-1, 0 or 1 for u and for v). `partner` is
// the face point left on the opposite side, or 0. Without `force`, only in a direction in which the end
// segment mainly runs. False for a curve without a segment.
bool dravel_curve_trim(dravel_curve& curve, int end, std::array<int, 2> direction, int partner, bool force);
