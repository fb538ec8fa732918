// The coarse discretisation of CAD edges on their faces.
#pragma once

#include "dravel/model/model.h"

// Fills a curve's points over [tmin, tmax], with its piece range and lengths. `recovered` is false when an end could
// not be put on the face.
vx_status dravel_discretize_curve(dravel_curve& curve, double tmin, double tmax, bool& recovered);

// Marches again next to one end, after that end was moved.
vx_status dravel_rediscretize_curve(dravel_curve& curve, int end);

// Whether the segment from a to b is too long, in uv or in space. `uv_length2` is that of the whole curve, squared.
bool dravel_disc_segment_needs_point(const dravel_curve_point& a, const dravel_curve_point& b, double uv_length2,
                                     const dravel_curve& curve);

enum class dravel_subdivision { none = 0, poorly_placed = 1, well_placed = 2 };

// Searches a point of the curve between a and b, at a fraction of the way between `low` and `high`, near `half`.
dravel_subdivision dravel_subdivide_curve_segment(dravel_curve& curve, const dravel_curve_point& a,
                                                  const dravel_curve_point& b, dravel_curve_point& mid, double low,
                                                  double half, double high);

// The largest squared distance from the curve's points to the chord between its ends.
double dravel_curve_max_chord_deviation(const dravel_curve& curve);
