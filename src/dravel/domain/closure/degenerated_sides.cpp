// Poles: the sides of a parametric range that are a single point in space. What the host's curves run along them is
// cut out here, so that the closure can put one clean segment in its place.
#include "dravel/domain/closure.h"
#include "dravel/domain/closure/side_geometry.h"
#include "dravel/edit/curve_split.h"

namespace {

// A path is measured over four chords. With a single one, a closed path, such as a full turn
// around a cylinder, would start and end at the same place and measure zero in space, like a pole.
constexpr int kPathSteps = 4;
// Of the face's mean ratio of lengths in space to lengths in uv: below these, a path or a segment is degenerated.
constexpr double kDegeneratedPathRatio = 0.001;
constexpr double kDegeneratedSegmentRatio = 0.003;
// Of the surface's extent: curves that stay this far from a pole do not reach it.
constexpr double kPoleReach = 0.05;
// Of the face's extent: a segment this close to a side lies on it.
constexpr double kSideWidth = 0.007;

// ---- Finding the poles ----

bool is_degenerated_side(const dravel_face& face, const box2& box, dravel_side side) {
  vec2 from = box.min, to = box.max;
  // Gives both corners of the box the side's own coordinate, which leaves the two ends of that
  // side. For umin of a box from (0,0) to (2,1) they are (0,0) and (0,1).
  from[dravel_side_axis(side)] = to[dravel_side_axis(side)] = dravel_bound(box, side);
  return dravel_face_is_degenerated_path(face, from, to);
}

// Tells whether the curves come close enough to a side for its pole to matter. It reads
// degenerated_surface_sides for the case where they get all the way, so examine_sides must have
// set that entry before.
bool curves_reach_pole(const dravel_face& face, const box2& surface, dravel_side side) {
  const double bound = dravel_bound(surface, side), of_curves = dravel_bound(face.uv_box, side);
  // With a surface extent of 10 and a bound at 0, curves that start at 0.6 are too far away, and
  // those that start at 0.4 are examined further.
  if (std::abs(bound - of_curves) >= kPoleReach * surface.extent()[dravel_side_axis(side)]) return false;
  // If the curves stop before the bound, the edge of their own box must be degenerated too; being
  // near the pole is not enough.
  return dravel_is_beyond(side, bound, of_curves) ? is_degenerated_side(face, face.uv_box, side)
                                                  : face.degenerated_surface_sides[side];
}

void examine_sides(dravel_face& face, const box2& surface) {
  // Infinite bounds are replaced by those of the curves, so that the paths along the remaining
  // sides have finite ends and the extents stay usable.
  box2 finite = surface;
  for (const dravel_side side : dravel_sides) {
    if (std::isinf(dravel_bound(surface, side))) dravel_bound(finite, side) = dravel_bound(face.uv_box, side);
  }
  const auto periodic = face.periodicity().periodic;
  face.degenerated_surface_sides = {};
  face.degenerated_path_sides = {};
  for (const dravel_side side : dravel_sides) {
    const int axis = dravel_side_axis(side);
    // An infinite side has no path to measure, and the sides of a periodic axis, openly or hidden,
    // are not examined. Their entries keep the cleared value from above.
    if (std::isinf(dravel_bound(surface, side)) || periodic[axis] || face.hidden_periodicity[axis]) continue;
    face.degenerated_surface_sides[side] = is_degenerated_side(face, finite, side);
    // Has to follow the line above, whose result curves_reach_pole reads.
    if (curves_reach_pole(face, finite, side)) face.degenerated_path_sides[side] = dravel_degenerated_path::reached;
  }
}

// Cuts the range back to the pole on degenerated sides where it goes past it. A range may do so
// because dravel_face_parametric_range_init widens it to the curves.
void pull_range_onto_poles(dravel_face& face, const box2& surface) {
  constexpr const char* kTraces[] = {"  correcting surface range (2) @%ld on umin : %e -> %e \n",
                                     "  correcting surface range (2) @%ld on umax : %e -> %e \n",
                                     "  correcting surface range (2) @%ld on vmin : %e -> %e \n",
                                     "  correcting surface range (2) @%ld on vmax : %e -> %e \n"};
  for (const dravel_side side : dravel_sides) {
    const double pole = dravel_bound(surface, side);
    double& bound = dravel_bound(face.range, side);
    if (!face.degenerated_surface_sides[side] || !dravel_is_beyond(side, bound, pole)) continue;
    dravel_trace(face, kTraces[side], face.number, bound, pole);
    bound = pole;
    // Catches curves that overshoot by too much for curves_reach_pole. With a surface from 0 to 1,
    // a pole at vmax and curves up to 1.1, the distance 0.1 is over the limit of 0.05 there; here
    // the pole at 1 is not beyond 1.1, so the side is marked as reached.
    if (!dravel_is_beyond(side, pole, dravel_bound(face.uv_box, side))) {
      face.degenerated_path_sides[side] = dravel_degenerated_path::reached;
    }
  }
}

void trace_sides(const dravel_face& face, const char* format, const auto& sides) {
  dravel_info(face, 70, format, face.number, int(sides[0]), int(sides[1]), int(sides[2]), int(sides[3]));
}

// ---- Points beyond the poles ----

bool is_beyond_pole(const dravel_curve& curve, int index, const box2& surface) {
  constexpr const char* kTraces[] = {
      "  umin degen filtering @%ld : %ld  %e -> %e  \n", "  umax degen filtering @%ld : %ld   %e -> %e  \n",
      "  vmin degen filtering @%ld : %ld   %e -> %e  \n", "  vmax degen filtering @%ld : %ld   %e -> %e  \n"};
  const dravel_face& face = *curve.face;
  bool found = false;
  // The loop does not stop at the first hit, so a point past two poles is traced for both.
  for (const dravel_side side : dravel_sides) {
    const double value = curve.points[index].uv[dravel_side_axis(side)], pole = dravel_bound(surface, side);
    if (!face.degenerated_surface_sides[side] || !dravel_is_beyond(side, value, pole)) continue;
    dravel_trace(face, kTraces[side], face.number, index, value, pole);
    found = true;
  }
  return found;
}

bool ends_a_piece(const dravel_curve& curve, int index) {
  return std::ranges::any_of(
      curve.pieces, [&](const dravel_curve_piece& piece) { return piece.first == index || piece.last == index; });
}

// Removes the inner points of a curve that lie past a pole. The first and last points stay, and so
// do the ends of pieces, which are stored as point indices. A failed removal ends the work with
// its status, with the earlier removals already made.
vx_status drop_points_beyond_poles(dravel_curve& curve, const box2& surface) {
  for (int offset = 1; offset < curve.point_count() - 1;) {
    // Computed from curve.first in each round, as a removal may change the curve's indices.
    const int index = curve.first + offset;
    if (is_beyond_pole(curve, index, surface) && !ends_a_piece(curve, index)) {
      // The offset does not advance here, because the next point has moved into this place and
      // must be tested as well.
      VX_TRY(dravel_curve_remove_point(curve, index));
    } else {
      ++offset;
    }
  }
  return VX_OK;
}

// ---- Runs along the poles ----

// Consecutive points of a curve whose segments are all degenerated and lie on one side.
struct pole_run {
  dravel_side side;
  // Indices of the first and the last point, both included: a run over the segments 3-4 and 4-5
  // has the ends {3, 5}.
  std::array<int, 2> ends;
  bool is_interrupted = false;  // by a segment on another side: the rest of the curve was not looked at
};

constexpr struct {
  const char *found, *after_hole, *other_side;
} kRunTraces[] = {
    {" degen trim umin \n", " degen trim umin : hole !\n", " degen trim umin : dchg %ld -> %d \n"},
    {" degen trim umax \n", " degen trim umax : hole !\n", " degen trim umax : dchg %ld -> %d \n"},
    {" degen trim vmin \n", " degen trim vmin : hole !\n", " degen trim vmin : dchg %ld -> %d \n"},
    {" degen trim vmax \n", " degen trim vmax : hole !\n", " degen trim vmax : dchg %ld -> %d \n"},
};

// Sides are traced from 1 to 4, in the order umin, umax, vmin, vmax.
int side_code(dravel_side side) { return side + 1; }

bool has_uv_length(const dravel_curve& curve) {
  return curve.is_live() && !curve.is_internal_point() && curve.uv_length > 0;
}

// Measured against the box of the curves, not against the surface. With an extent of 10 both
// points must be less than 0.07 from the bound.
bool segment_lies_on(const dravel_face& face, vec2 a, vec2 b, dravel_side side) {
  const int axis = dravel_side_axis(side);
  const double bound = dravel_bound(face.uv_box, side), width = kSideWidth * face.uv_extent[axis];
  return std::abs(a[axis] - bound) < width && std::abs(b[axis] - bound) < width;
}

// Scans the segments in order and grows the first run found. It stops early when a degenerated
// segment lies on another side; the caller then cuts this run and scans what is left.
std::optional<pole_run> find_first_run(const dravel_curve& curve) {
  dravel_face& face = *curve.face;
  // Squared, so that squared distances can be compared without roots. With a diagonal of 100 in
  // space and of 2 in uv, the limit is 0.15 per unit of uv, or 0.0225 squared: a segment of length
  // 1 in uv and 0.1 in space passes with 0.01.
  const double ratio2 = vx_square(kDegeneratedSegmentRatio * face.diagonal / face.uv_diagonal);
  std::optional<pole_run> run;
  for (int i = curve.first; i < curve.last; ++i) {
    const dravel_curve_point &a = curve.points[i], &b = curve.points[i + 1];
    // Written as a negated "less than", so that segments without any length, and those with
    // coordinates that are not numbers, are passed over.
    if (!(distance2(a.xyz, b.xyz) < ratio2 * distance2(a.uv, b.uv))) continue;
    dravel_trace(face, " degen trim @%ld - %ld ??? \n", face.number, i);
    for (const dravel_side side : dravel_sides) {
      if (!dravel_face_reaches_pole(face, side) || !segment_lies_on(face, a.uv, b.uv, side)) continue;
      dravel_trace(face, kRunTraces[side].found);
      // Marked as soon as a segment is found, so a run that cut_run later leaves alone also marks
      // its side.
      face.degenerated_path_sides[side] = dravel_degenerated_path::cut;
      if (!run) {
        run = pole_run{side, {i, i + 1}};
      } else if (run->side != side) {
        // A short segment in a corner of the box can lie on two sides at once. The second side
        // then counts as a change and ends the scan.
        dravel_trace(face, kRunTraces[side].other_side, side_code(run->side), side_code(side));
        run->is_interrupted = true;
        return run;
      } else if (run->ends[1] < i) {
        // A later segment on the same side, with a normal one in between, does not join the run.
        // With the run at {3, 5}, segment 5-6 extends it to {3, 6}, while segment 7-8 is a hole
        // and stays in the curve.
        dravel_trace(face, kRunTraces[side].after_hole);
      } else {
        run->ends[1] = i + 1;
      }
    }
  }
  return run;
}

box2 run_box(const dravel_curve& curve, const pole_run& run) {
  box2 box;
  for (int i = run.ends[0]; i <= run.ends[1]; ++i) box.add(curve.points[i].uv);
  return box;
}

void warn_if_required(const dravel_curve& curve, const char* format) {
  if (curve.flags.any(dravel_curve_flag::required_discretization)) dravel_info(curve, 5, format, curve.face->number);
}

void detach_and_remove(dravel_curve& curve) {
  // The face points are let go before the curve is removed, while its ends still name them.
  for (const dravel_curve_end& end : curve.ends) dravel_face_point_detach(curve, end.face_point);
  dravel_curve_remove(curve);
}

// Makes the point at `index` an end of the curve, with a face point of its own.
void end_curve_at(dravel_curve& curve, int end, int index) {
  (end == 0 ? curve.first : curve.last) = index;
  (end == 0 ? curve.pieces[0].first : curve.pieces[0].last) = index;
  dravel_face_point_detach(curve, curve.ends[end].face_point);
  // The old point was detached just above, so the flag lands on the curve's own new point and not
  // on one shared with its neighbours.
  dravel_face_point_at(curve, end).flags.set(dravel_face_point_flag::dissociation_blocked);
}

// Shortens the curve to the inner end of the run and makes that point stand for the pole. For a
// run {0, 3} at the start, point 3 becomes the first: it takes the outermost coordinate of points
// 0 to 3 across the side, and the place of point 0 in space.
void cut_run_at_end(dravel_curve& curve, const pole_run& run, int end) {
  dravel_trace(curve, " dtr%ld\n", end);
  dravel_curve_point& new_end = curve.points[run.ends[1 - end]];
  new_end.uv[dravel_side_axis(run.side)] = dravel_bound(run_box(curve, run), run.side);
  // Must come before end_curve_at, after which at_end would already give the new end. Keeping the
  // old place in space leaves the curve joined to its neighbour there.
  new_end.xyz = curve.at_end(end).xyz;
  end_curve_at(curve, end, run.ends[1 - end]);
  // cut_runs tests uv_length before it looks for another run, so the lengths must be fresh.
  dravel_curve_lengths(curve);
  warn_if_required(curve, "  Warning : trimming a degenerated curve with a required discretization @%ld\n");
}

// Splits the curve at the start of the run. The curve keeps what came before, the rest takes the
// run and what follows; then both are shortened to leave out the run, and their new ends are
// trimmed towards the side.
void cut_inner_run(dravel_curve& curve, const pole_run& run) {
  dravel_trace(curve, " dtrs\n");
  // A cut at an inner point is never refused.
  dravel_curve& rest = *dravel_curve_split(curve, run.ends[0], 0, 0.0, /*overlap=*/true, /*new_takes_start=*/false);
  // A unit step out of the box across the side: {0, -1} for vmin, {1, 0} for umax.
  std::array<int, 2> outwards{};
  outwards[dravel_side_axis(run.side)] = dravel_side_is_max(run.side) ? 1 : -1;

  // After the split, the curve's last point is the first of the run, so the end goes back by one
  // to the point before it.
  end_curve_at(curve, 1, curve.last - 1);
  dravel_curve_trim(curve, 1, outwards, 0, /*force=*/false);
  dravel_curve_lengths(curve);

  // The rest starts after the run, unless that leaves it without a segment.
  end_curve_at(rest, 0, std::min(rest.first + run.ends[1] - run.ends[0] + 1, rest.last - 1));
  // The signs are turned round because the first part runs out to the side, while the rest comes
  // back from it.
  dravel_curve_trim(rest, 0, {-outwards[0], -outwards[1]}, 0, /*force=*/false);
}

// Answers whether the curve changed.
bool cut_run(dravel_curve& curve, const pole_run& run) {
  const bool at_start = run.ends[0] == curve.first, at_finish = run.ends[1] == curve.last;
  if (at_start && at_finish) {
    // A CAD kernel's curve is kept even when all of it is degenerated. The answer false also makes
    // cut_runs stop, which could otherwise find the same run again without end.
    if (dravel_options_of(curve).cad_kernel) return false;
    dravel_trace(curve, " dtr01\n");
    detach_and_remove(curve);
    warn_if_required(curve, "  Warning : removing a degenerated curve with a required discretization @%ld\n");
  } else if (at_start || at_finish) {
    cut_run_at_end(curve, run, at_start ? 0 : 1);
  } else {
    cut_inner_run(curve, run);
  }
  return true;
}

// `clear` shrinks to the part of the plane that no run came into.
void cut_runs(dravel_curve& curve, box2& clear) {
  // Tested in each round, as a cut may have removed the curve or left it without length in uv.
  while (has_uv_length(curve)) {
    const std::optional<pole_run> run = find_first_run(curve);
    if (!run) return;
    dravel_info(curve, 70, "found degen path on %ld : %ld -> %ld (%ld) (%ld-%ld)\n", curve.index + 1, run->ends[0],
                run->ends[1], side_code(run->side), curve.first, curve.last);
    warn_if_required(curve, "  Warning : degenerated curve has a required discretization @%ld\n");
    dravel_model_of(curve).statistics.required_discretization_conflicts +=
        curve.flags.any(dravel_curve_flag::required_discretization);

    // The value of the run that lies farthest from the pole, for umin the largest u. It is read
    // before cut_run, which changes the points.
    const double innermost = dravel_bound(run_box(curve, *run), dravel_opposite_side(run->side));
    double& limit = dravel_bound(clear, run->side);
    // The limit only moves inwards. It starts at infinity; after a run on umin that reaches 0.03,
    // another that reaches 0.02 leaves it at 0.03.
    if (dravel_is_beyond(run->side, limit, innermost)) limit = innermost;
    // Another round is needed only if the scan was cut short by a change of side; otherwise the
    // whole curve has been looked at.
    if (!cut_run(curve, *run) || !run->is_interrupted) return;
  }
}

// A curve that comes no farther from a pole than a run did is a leftover of that pole.
void remove_if_artifact(dravel_curve& curve, const box2& clear) {
  const box2 box = dravel_curve_uv_box(curve);
  // Compares the far bound of the curve with the limit of each side. With the umin limit at 0.03,
  // a curve that ends at u = 0.02 is a leftover and one that goes to 0.5 is not. A side without
  // runs still has an infinite limit and matches no finite curve.
  const auto side = std::ranges::find_if(dravel_sides, [&](dravel_side s) {
    return !dravel_is_beyond(s, dravel_bound(clear, s), dravel_bound(box, dravel_opposite_side(s)));
  });
  if (side == dravel_sides.end()) return;
  dravel_info(curve, 20, "found artifact on %ld @ %ld : %ld -> %ld (%ld)\n", curve.index + 1, curve.face->number,
              curve.first, curve.last, side_code(std::min(*side, dravel_vmin)));
  dravel_trace(curve, " dtra01\n");
  // The two ends become one point before the curve goes, so that the curves it linked stay
  // connected.
  dravel_global_points_merge(dravel_model_of(curve), curve.ends[1].global_point, curve.ends[0].global_point);
  detach_and_remove(curve);
  warn_if_required(curve, "  Warning : removing a degenerated curve artifact with a required discretization @%ld\n");
}

}  // namespace

// Adds up the chords between points of the straight uv path from a to b, and calls it degenerated
// if their length in space is tiny both in absolute terms and for the distance covered in uv. An
// infinite path, or a surface that cannot be evaluated, gives false.
bool dravel_face_is_degenerated_path(const dravel_face& face, vec2 a, vec2 b) {
  dravel_curve_point previous{.uv = a};
  if (!is_finite(b - a) || face.surface(a, previous.xyz) != VX_OK) return false;
  double uv_length = 0, xyz_length = 0;
  for (int step = 0; step < kPathSteps; ++step) {
    // The clamp keeps rounding errors in the steps from leaving the span between a and b, beyond
    // which the surface may not be defined.
    dravel_curve_point next{.uv = box2::around(a, b).clamp(previous.uv + (b - a) / kPathSteps)};
    if (face.surface(next.uv, next.xyz) != VX_OK) return false;
    uv_length += distance(previous.uv, next.uv);
    xyz_length += distance(previous.xyz, next.xyz);
    previous = next;
  }

  const double tolerance = dravel_options_of(face).sewing_tolerance;
  double scale = face.diagonal / face.uv_diagonal;
  dravel_trace(face, " dr : %e %e %e / %e %e %e  (%e - %e) \n ", uv_length, xyz_length, xyz_length / uv_length,
               face.diagonal, face.uv_diagonal, scale, tolerance, tolerance * face.diagonal);
  dravel_trace(face, " drp : %e %e -> %e %e \n ", a.x, a.y, b.x, b.y);
  if (!(face.uv_diagonal > 0 && std::isfinite(face.uv_diagonal))) {
    dravel_trace(face, " Warning : detecting degen path on a null uv sized patch \n");
    // Replaces the quotient above, which is of no use when the uv diagonal is zero or not finite.
    scale = 1;
  }
  if (uv_length == 0) dravel_trace(face, " Warning : detecting degen path on a null uv sized path \n");
  // With a scale of 50 and a uv length of 2, the length in space must be below 0.1 and also below
  // the sewing tolerance. A path without uv length makes the second limit 0, so it does not count
  // as degenerated.
  return xyz_length < tolerance && xyz_length < kDegeneratedPathRatio * scale * uv_length;
}

vx_status dravel_face_process_degenerated_sides(dravel_face& face) {
  // Also refuses a diagonal that is not a number. The ratios in find_first_run divide by it.
  if (!(face.uv_diagonal > 0)) return VX_ERROR;
  const box2 surface = vx_surface_range(face.cad_face.get());
  examine_sides(face, surface);
  pull_range_onto_poles(face, surface);
  trace_sides(face, " degen sr pathes @%ld : %ld %ld %ld %ld \n", face.degenerated_surface_sides);
  // The range may have been pulled back by now, but without curves at a pole there is nothing to
  // cut.
  if (!face.has_degenerated_path()) return VX_OK;
  trace_sides(face, " degen pathes @%ld : %ld %ld %ld %ld \n", face.degenerated_path_sides);

  // Points past a pole go first, so that the search for runs does not meet them.
  for (dravel_curve& curve : face.live_curves()) VX_TRY(drop_points_beyond_poles(curve, surface));
  box2 clear{vec2::filled(-vx_infinity), vec2::filled(vx_infinity)};
  for (dravel_curve& curve : face.live_curves()) cut_runs(curve, clear);
  if (!dravel_options_of(face).cad_kernel) {
    // A loop of its own, because `clear` must have taken in the runs of every curve before any
    // curve is judged against it.
    for (dravel_curve& curve : face.live_curves()) {
      if (has_uv_length(curve)) remove_if_artifact(curve, clear);
    }
  }
  // Left to the end: the search for runs measures against the box, which the cuts have now made
  // out of date.
  dravel_face_uv_box_update(face);
  return VX_OK;
}
