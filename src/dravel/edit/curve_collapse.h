// Removing a curve by making its two ends one point.
#pragma once

#include "dravel/model/model.h"

// Whether the curve bends back on itself in space, and so is more than a link between its ends.
bool dravel_curve_is_loop(const dravel_curve& curve);

// Removes the curve and merges its two face points; its global points are left to the caller. Never refuses: ask
// dravel_curve_can_collapse first.
void dravel_curve_collapse(dravel_curve& curve);

// Whether nothing protects the curve and, with `check_visibility`, whether its neighbours can meet without crossing.
// A refusal because of a required discretisation counts as a conflict.
bool dravel_curve_can_collapse(const dravel_curve& curve, bool check_visibility);

// The same two on every face of the curve's edge, with the visibility test. The collapse also merges the global points.
bool dravel_global_curve_can_collapse(const dravel_curve& curve);
void dravel_global_curve_collapse(dravel_curve& curve);

// Merges two global points, after collapsing the curves between them that may be collapsed and do not form a loop.
void dravel_global_points_collapse(dravel_model& model, int a, int b);
