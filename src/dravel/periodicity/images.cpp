// The candidate images of every extremity trial point on the other side: the nearest extremity there, and the
// projection onto the nearest curve there, which becomes a trial point of its own where that curve may be cut.
#include "dravel/model/model.h"
#include "dravel/model/polyline.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// Grids are widened by these lengths around the boxes of the sides.
constexpr double kSideMargins[2] = {0.2, 0.1};
// A projection within this share of an end segment of the target curve falls on its end.
constexpr double kEndShare = 0.05;
// Second value in the row of a curve end, in the place where a segment's row holds the index of
// its first point.
constexpr int kEndRow = -1;

// Context handed through the `void*` of the grid search to the two distance callbacks, which turn
// an item number back into geometry through the tables of this side.
struct grid_search_data {
  const dravel_recovery* work;
  int side;  // searched
};

// Measures to curve ends alone. Segments have positive numbers and keep the infinite distance, so
// they can't win the search. An end's row gives its global point id, which `trial_of_point` turns
// into a trial index; a missing row or trial fails the search.
vx_status dravel_periodicity_pid_distance(vec3 point, int item, double& distance, const void* data) {
  const auto& [work, side] = *static_cast<const grid_search_data*>(data);
  distance = vx_infinity;
  if (item > 0) return VX_OK;
  const auto row = work->grid_items[side].row(item);
  if (row.empty()) return VX_ERROR;
  const int* index = work->trial_of_point[side].find(row.front().a);
  if (!index) return VX_ERROR;
  distance = ::distance(point, work->trials[*index].xyz);
  return VX_OK;
}

// Counterpart for segments: ends have negative numbers and stay at infinity. The row gives the
// entry and the index k of the segment's first point, so k + 1 must exist, which `fill_grid`
// ensures by giving the last point no segment.
vx_status dravel_periodicity_segment_distance(vec3 point, int item, double& distance, const void* data) {
  const auto& [work, side] = *static_cast<const grid_search_data*>(data);
  distance = vx_infinity;
  if (item < 0) return VX_OK;
  const auto row = work->grid_items[side].row(item);
  if (row.empty()) return VX_ERROR;
  const auto [entry, k] = row.front();
  const dravel_curve& curve = *work->entries[side][entry].curve;
  distance = std::sqrt(vx_point_segment_dist2(point, curve.points[k].xyz, curve.points[k + 1].xyz));
  return VX_OK;
}

box3 side_box(const dravel_recovery& work, int side) {
  box3 box = work.group->boxes[side];
  // An edge declaration whose edges had no curve when it was read has no box: take that of the curves now.
  if (box.empty()) {
    for (const dravel_entry& entry : work.entries[side]) {
      for (const dravel_curve_point& point : entry.curve->live_points()) box.add(point.xyz);
    }
  }
  return box.inflated(kSideMargins[side]);
}

int count_points(const vx_vector<dravel_entry>& entries) {
  int count = 0;
  for (const dravel_entry& entry : entries) count += entry.curve->point_count();
  return count;
}

struct item_numbers {
  int segments = 0, ends = 0;
};

// Enters each curve's segments under positive numbers and its ends under negative ones, so the
// sign tells the kind in a shared grid. Starting from zero counters, a curve with points 0 to 3
// gives segments 1, 2, 3 and ends -1, -2. A curve of one point gives a single end and no segment.
void fill_grid(dravel_recovery& work, int side, item_numbers& numbers) {
  vx_grid3d& grid = *work.grids[side];
  vx_hash2_int_pair& items = work.grid_items[side];
  for (int e = 0; e < vx_count(work.entries[side]); ++e) {
    const dravel_curve& curve = *work.entries[side][e].curve;
    for (int k = curve.first; k <= curve.last; ++k) {
      if (k != curve.last) {
        const int id = ++numbers.segments;
        grid.insert_box(box3::around(curve.points[k].xyz, curve.points[k + 1].xyz), id);
        items.insert(id, {e, k});
      }
      if (k == curve.first || k == curve.last) {
        // An end shared by several curves gets an item for each of them, but their rows hold the
        // same global point id and so lead to the same trial point.
        const int id = -(++numbers.ends);
        grid.link_item(grid.cell_of(curve.points[k].xyz), id);
        items.insert(id, {dravel_global_point_at(curve, k == curve.first ? 0 : 1).id, kEndRow});
      }
    }
  }
}

// ---- Images of one extremity ----

bool may_cut_use(const dravel_model& model, const dravel_curve& use, vec3 image) {
  const dravel_curve_place place = dravel_curve_nearest_place(use, image);
  if (dravel_is_inner_position(use, {place.segment, place.t}) && use.pieces.size() <= 1) return true;
  dravel_info(model, dravel_trace_verbosity, "Can't split curve %ld : associate the point with the nearest pid\n",
              use.global_curve);
  return false;
}

// Whether every use of the curve's edge may be cut where the image falls.
vx_status cut_allowed(const dravel_model& model, const dravel_curve& curve, vec3 image, bool& allowed) {
  // Stays true when no live, non-degenerated use objects. The loop goes on after a refusal, so
  // each refused use is reported and an empty slot still gives an error.
  allowed = true;
  for (const int slot : dravel_global_curve_of(curve).members) {
    const dravel_curve* use = model.curve_of(slot);
    if (!use) return VX_ERROR;
    if (!use->is_live() || use->is_degenerated()) continue;
    if (!may_cut_use(model, *use, image)) allowed = false;
  }
  return VX_OK;
}

struct candidate {
  int trial = -1;  // the nearest extremity
  int entry = -1;  // of the nearest curve
  double distance = vx_infinity;
  bool far = true;
};

// Nearest end on the other side, whatever its distance: the limit of -1 sets no bound, and `far`
// records whether it exceeds the tolerance.
vx_status nearest_extremity(dravel_recovery& work, int other, vec3 image, double tolerance, candidate& found) {
  const grid_search_data data{&work, other};
  dravel_grid_nearest nearest;
  VX_TRY(dravel_grid3d_nearest(*work.grids[other], image, -1, dravel_periodicity_pid_distance, &data, nearest));
  found = {};
  if (nearest.found) {
    const auto row = work.grid_items[other].row(nearest.item);
    const int* index = row.empty() ? nullptr : work.trial_of_point[other].find(row.front().a);
    if (!index) return VX_ERROR;
    // The map holds indices from 0, trial numbers start at 1.
    found.trial = *index + 1;
  }
  found.distance = nearest.distance;
  // When nothing is found the distance stays infinite, so the candidate counts as far.
  found.far = !(nearest.distance <= tolerance);
  return VX_OK;
}

vx_status nearest_curve(dravel_recovery& work, int other, vec3 image, double tolerance, candidate& found) {
  const grid_search_data data{&work, other};
  dravel_grid_nearest nearest;
  VX_TRY(dravel_grid3d_nearest(*work.grids[other], image, -1, dravel_periodicity_segment_distance, &data, nearest));
  found = {};
  if (nearest.found) {
    const auto row = work.grid_items[other].row(nearest.item);
    if (row.empty()) return VX_ERROR;
    found.entry = row.front().a;
  }
  found.distance = nearest.distance;
  found.far = !(nearest.distance <= tolerance);
  return VX_OK;
}

// A new trial point where the image of `from` falls on the curve of the entry.
vx_status add_projection(dravel_recovery& work, int from, int other, int entry_index,
                         const dravel_curve_place& place) {
  dravel_entry& entry = work.entries[other][entry_index];
  const dravel_curve& curve = *entry.curve;
  // Appending may move the whole array, so `source` is fetched only afterwards. `entry` is in
  // another array and stays valid.
  dravel_trial_point& point = work.trials.emplace_back();
  point.number = vx_count(work.trials);
  point.kind = dravel_trial_projection;
  point.curve = entry.curve;
  point.segment = place.segment;
  point.t = place.t;
  const dravel_curve_point at = lerp(curve.points[place.segment], curve.points[place.segment + 1], place.t);
  point.uv = at.uv;
  point.xyz = at.xyz;
  dravel_trial_point& source = work.trial(from);
  point.side = -source.side;
  point.image_count = 1;
  // The link goes both ways: the projection has the extremity as its one image, and the extremity
  // gains the projection among its own.
  point.images[0] = from;
  source.images[source.image_count++] = point.number;
  return dravel_edges_bis_insert_trial_point(work.trials, entry, point.number, place.segment, place.t, 0);
}

// Tries the projection onto the nearest curve; answers whether it made a trial point.
vx_status try_projection(dravel_recovery& work, int from, int other, vec3 image, int entry_index, bool& made) {
  made = false;
  if (entry_index < 0) return VX_OK;
  const dravel_curve* target = work.entries[other][entry_index].curve;
  if (!target) return VX_ERROR;
  // A curve of one point has no segment to cut, and the interpolation in `add_projection` would
  // read past its last point.
  if (target->first == target->last) return VX_OK;
  const dravel_curve_place place = dravel_curve_nearest_place(*target, image);
  // With a share of 0.05, t = 0.04 on the first segment or t = 0.96 on the last makes no trial
  // point. On a curve of one segment both tests apply, leaving t from 0.05 to 0.95.
  if ((place.segment == target->first && place.t < kEndShare) ||
      (place.segment == target->last - 1 && place.t > 1 - kEndShare)) {
    return VX_OK;
  }
  bool allowed = false;
  VX_TRY(cut_allowed(*work.model, *target, image, allowed));
  if (!allowed || !dravel_curve_point_far_from_ends(*work.model, *target, place.t, place.segment)) return VX_OK;
  made = true;
  return add_projection(work, from, other, entry_index, place);
}

// Collects the images of one extremity: an end within tolerance first, then a projection that
// could be made. An internal point gets no projection, so without an end within tolerance it
// fails.
vx_status find_images(dravel_recovery& work, int number) {
  const dravel_model& model = *work.model;
  const double tolerance = model.session->periodic_tolerance;
  // Holds only until a projection is appended, which may move the trials; the steps below look the
  // trial up again by number.
  dravel_trial_point& point = work.trial(number);
  const dravel_curve& curve = *point.curve;
  const vec3 position = curve.at_end(dravel_global_point_at(curve, 0).id == point.point_id ? 0 : 1).xyz;
  vec3 image;
  VX_TRY(work.group->from_side(point.side).apply(position, image));
  const int other = point.side > 0 ? 1 : 0;
  const bool is_point = curve.is_internal_point();

  dravel_trace(model, "computing nearest pid to f(%ld)\n", number);
  candidate pid;
  VX_TRY(nearest_extremity(work, other, image, tolerance, pid));
  work.trial(number).image_count = 0;
  // There is room for two images. An end taken here makes `both_far` false, so the branches below
  // can add only a projection beside it.
  if (pid.trial != -1 && !pid.far) work.trial(number).images[work.trial(number).image_count++] = pid.trial;

  bool both_far = false;
  if (!is_point) {
    dravel_trace(model, "computing projection of f(%ld)\n", number);
    candidate projection;
    VX_TRY(nearest_curve(work, other, image, tolerance, projection));
    both_far = projection.far && pid.far;
    // When both are too far, the nearer is taken, and the extremity stands in for a projection that cannot be made.
    const bool projection_nearer = both_far && projection.distance < pid.distance;
    // With a tolerance of 0.01, an end at 0.05 and a projection at 0.03, the projection is tried
    // first and the end is used if it can't be made. At equal distances the end is taken directly.
    if (!projection.far || projection_nearer) {
      bool made = false;
      VX_TRY(try_projection(work, number, other, image, projection.entry, made));
      if (!made && projection_nearer && pid.trial != -1) {
        work.trial(number).images[work.trial(number).image_count++] = pid.trial;
      }
    } else if (both_far && pid.trial != -1) {
      work.trial(number).images[work.trial(number).image_count++] = pid.trial;
    }
  }
  dravel_trace(model, "computing pure image of f(%ld)\n", number);
  if (work.trial(number).image_count == 0) {
    dravel_info(model, dravel_announcement_verbosity, "point %ld has no images\n", number);
    return VX_ERROR;
  }
  // Exceeding the tolerance is counted and reported but does not fail the point, since it has an
  // image by now.
  if (both_far) {
    dravel_info(model, 0, "Warning : non respect of the periodic tolerance for point %ld\n", number);
    ++model.periodicity->tolerance_conflicts;
  }
  return VX_OK;
}

// Sums the whole segments before `segment`, then adds the chord from its first point to `p`.
// Called with `curve.last` and the end point, that chord is zero and the result is the full
// length.
double arc_length_to(const dravel_curve& curve, int segment, vec3 p) {
  double length = 0;
  for (int i = curve.first; i < std::min(segment, curve.last); ++i) {
    length += distance(curve.points[i].xyz, curve.points[i + 1].xyz);
  }
  return length + distance(curve.points[segment].xyz, p);
}

}  // namespace

dravel_curve_place dravel_curve_nearest_place(const dravel_curve& curve, vec3 point) {
  if (curve.first == curve.last) return {curve.first, 0, distance2(point, curve.at_end(0).xyz)};
  dravel_curve_place best;
  for (int i = curve.first; i < curve.last; ++i) {
    double t;
    const double d2 = vx_point_segment_dist2(point, curve.points[i].xyz, curve.points[i + 1].xyz, t);
    // The strict comparison keeps the earliest segment among equals.
    if (d2 < best.distance2) best = {i, t, d2};
  }
  // If no segment gave a finite distance, the default segment 0 may lie outside the live range, so
  // it is moved to `first`.
  if (std::isinf(best.distance2)) best.segment = curve.first;
  return best;
}

// The chord test settles most cases cheaply, as arc length is never shorter than the chord. Close
// to an end by chord, arc length decides: with a tolerance of 1, a point halfway along a closed
// curve of length 10 passes even if it lies 0.5 from the ends, having 5 on either side.
bool dravel_curve_point_far_from_ends(const dravel_model& model, const dravel_curve& curve, double t, int segment) {
  const double tolerance = model.session->periodic_split_tolerance;
  const int next = std::min(segment + 1, curve.last);
  const vec3 p = lerp(curve.points[segment].xyz, curve.points[next].xyz, t);
  if (distance(p, curve.at_end(0).xyz) > tolerance && distance(p, curve.at_end(1).xyz) > tolerance) return true;
  const double before = arc_length_to(curve, segment, p);
  if (before < tolerance) return false;
  return arc_length_to(curve, curve.last, curve.at_end(1).xyz) - before >= tolerance;
}

vx_status dravel_periodicity_build_search_grids(dravel_recovery& work) {
  // Shared by both sides, so numbering continues on the second and no item number occurs in both
  // grids.
  item_numbers numbers;
  for (const int side : {0, 1}) {
    // Checked before anything else on the side, because the counting, the box and the filling all
    // dereference the curve.
    for (const dravel_entry& entry : work.entries[side]) {
      if (!entry.curve) return VX_ERROR;
    }
    const int points = count_points(work.entries[side]);
    work.grid_items[side] = vx_hash2_int_pair(1, points, points);
    // An upper bound: a curve of n points gives n - 1 segments and at most two ends, so 4 points
    // make 5 items where 6 are reserved.
    const int items = points + 2 * vx_count(work.entries[side]);
    work.grids[side] = vx_make<vx_grid3d>(side_box(work, side), items);
    work.grids[side]->reserve_items(items);
    fill_grid(work, side, numbers);
  }
  return VX_OK;
}

// Needs the search grids already built and the trials holding extremities only, since all those
// present on entry are mapped by their global point id and given images.
vx_status dravel_periodicity_compute_images(dravel_recovery& work) {
  for (const int side : {0, 1}) work.trial_of_point[side] = vx_int_map(2 * vx_count(work.entries[side]));
  // The maps serve this search alone and are emptied on failure too.
  const vx_on_exit release([&] {
    for (vx_int_map& map : work.trial_of_point) map = vx_int_map();
  });
  for (int i = 0; i < vx_count(work.trials); ++i) {
    const dravel_trial_point& point = work.trials[i];
    work.trial_of_point[point.side > 0 ? 0 : 1].set(point.point_id, i);
  }
  // Fixed before the loop, because `find_images` appends projections to the trials and these must
  // not be searched in turn.
  const int extremities = vx_count(work.trials);
  for (int number = 1; number <= extremities; ++number) VX_TRY(find_images(work, number));
  return VX_OK;
}
