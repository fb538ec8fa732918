// Making one curve of two that follow each other on a face.
#pragma once

#include "dravel/model/model.h"

// The end of `a` and the end of `b` that are one face point; starts are tried first.
std::optional<std::array<int, 2>> dravel_curves_junction(const dravel_curve& a, const dravel_curve& b);

// Whether the two meet, at a vertex that neither requires.
bool dravel_curves_can_merge_at_end(const dravel_curve& a, const dravel_curve& b);

// Replaces both curves by one that runs from the far end of `a` to the far end of `b`, and frees them. It takes the
// place of `a` in the face, whose last curve moves into that of `b`, and `kept_slot`, the global curve slot of one of
// them; the other slot is left empty. The points and the proximity grid are brought up to date.
// Null, with nothing changed, when the curves cannot be merged.
dravel_curve* dravel_curves_merge_at_end(dravel_curve& a, dravel_curve& b, int kept_slot);
