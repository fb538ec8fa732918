// The coarse discretisation of CAD edges on their faces.
#pragma once

#include "dravel/model/model.h"
#include "util/projection.h"

// Fills a curve's points over [tmin, tmax], with its piece range and lengths. An end at which the uv curve and the 3D
// curve disagree is projected or moved inwards. `recovered` is false when even that failed: the curve is then flagged
// and its points are left as they were.
vx_status dravel_discretize_curve(dravel_curve& curve, double tmin, double tmax, bool& recovered);

// Replaces the points of a curve of one piece, and measures it again.
void dravel_curve_set_points(dravel_curve& curve, vx_vector<dravel_curve_point> points);

// Marches again next to one end, after that end was moved. The lengths are the caller's to update.
vx_status dravel_rediscretize_curve(dravel_curve& curve, int end);

// Whether the segment from a to b is too long, in uv or in space. `uv_length2` is that of the whole curve, squared.
bool dravel_disc_segment_needs_point(const dravel_curve_point& a, const dravel_curve_point& b, double uv_length2,
                                     const dravel_curve& curve);
// The same with tighter limits.
bool dravel_disc_segment_needs_point_fine(const dravel_curve_point& a, const dravel_curve_point& b, double uv_length2,
                                          const dravel_curve& curve);

enum class dravel_subdivision { none = 0, poorly_placed = 1, well_placed = 2 };

// Searches a point of the curve between a and b. It is well placed when its squared distance to a is a share between
// `low` and `high`, ideally `half`, of the sum of its squared distances to both.
dravel_subdivision dravel_subdivide_curve_segment(dravel_curve& curve, const dravel_curve_point& a,
                                                  const dravel_curve_point& b, dravel_curve_point& mid,
                                                  double low = 0.3, double half = 0.5, double high = 0.7);

// The largest squared distance from the curve's points to the chord between its ends.
double dravel_curve_max_chord_deviation(const dravel_curve& curve);

struct dravel_face_search {
  double tolerance2 = 0;  // the search ends at this squared distance
  int max_iterations = 0;
  bool stop_without_gain = false;
  std::optional<box2> bounds;  // by default the surface's parametric range, slightly widened...
  box2 include;                // ...and enlarged to hold this
};

// The point of the surface nearest to `target`, searched from `start`. A start outside the bounds is a miss, at an
// infinite distance and without gain. Only an evaluation can fail.
vx_status dravel_curve_point_on_face(const vornix_cad_face* face, vec3 target, vec2 start,
                                     const dravel_face_search& search, vx_projection& result);
