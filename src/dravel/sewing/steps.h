// The steps of which the sewing passes are made.
#pragma once

#include "dravel/model/model.h"

using dravel_marks = vx_flags<dravel_mark>;

// Makes the vertices of neighbouring faces match: an end that lies on a curve of another face is merged with that
// curve's nearest end, or cuts it. Points with one of the marks `skipped` are left alone.
void dravel_snap_curve_ends(dravel_model& model, dravel_marks skipped);

// Merges the ends of wires with those of the wires that they touch. No wire is cut.
void dravel_snap_wire_ends_to_wires(dravel_model& model);

// Makes the ends of wires vertices of the face curves that they touch.
void dravel_snap_wire_ends_to_curves(dravel_model& model);

// Within each sliver face, repeats the vertices of one side on the opposite side.
vx_status dravel_snap_sliver_ends(dravel_model& model);

// Makes one edge of the curves that join the same points and stay within the tolerance of each other.
void dravel_identify_coincident_curves(dravel_model& model, dravel_marks skipped);

// Collapses the short curves that keep free curves from being sewn, and answers their number.
int dravel_collapse_thin_curves(dravel_model& model, bool manifold);

// Whether two faces shared the edge before the sewing. Such an edge is given no third face, and a point that only such
// edges end at is not joined to another curve, which would pinch the surface there.
bool dravel_was_manifold_before_sewing(const dravel_model& model, const dravel_global_curve& edge);
// Whether a face of the first set and a face of the second, by number, lie on each other. Parts that touch along such
// faces are sewn there all the same: one of the two goes as a duplicate, and the other is shared by the two parts.
bool dravel_sewing_brings_duplicates(const dravel_model& model, const vx_int_set& a, const vx_int_set& b);
// Whether making one edge of these two would give a third face to an edge that two faces shared before the sewing,
// other than a duplicate.
bool dravel_sewing_would_crowd(const dravel_model& model, const dravel_global_curve& a, const dravel_global_curve& b);

// ---- Shared by the steps ----

// What comes from a tessellation is sewn at a tolerance of its own.
inline bool dravel_is_discrete(const dravel_curve& curve) {
  return curve.cad_edge && vx_get(vornix_cad_edge_get_from_tesselation, curve.cad_edge.get());
}
inline bool dravel_is_discrete(const dravel_wire& wire) {
  return vx_get(vornix_cad_wire_get_from_tesselation, wire.cad_wire.get());
}

// The tolerance for one line, or for a pair.
double dravel_sewing_tolerance(const auto& line, const auto&... others) {
  const dravel_options& options = dravel_options_of(line);
  if (options.is_removing_slivers()) return options.sliver_patches_tolerance;
  const bool discrete = (dravel_is_discrete(line) || ... || dravel_is_discrete(others));
  return discrete ? options.sewing_tolerance_discrete : options.sewing_tolerance;
}

// Whether two curves stay within a tolerance of each other, whichever way they run.
inline bool dravel_curves_coincide(const dravel_curve& a, const dravel_curve& b, double tolerance) {
  dravel_curve_gap gap;
  return dravel_curve_distance_xyz(a, b, vx_square(tolerance), dravel_curves_same_orientation(a, b), gap);
}

// Whether no other face shares the curve's edge.
inline bool dravel_is_free(const dravel_curve& curve) {
  return curve.is_live_in_space() && dravel_global_curve_of(curve).live_count == 1;
}

inline bool dravel_share_a_key(const vx_int_set& a, const vx_int_set& b) {
  return std::any_of(a.begin(), a.end(), [&](int key) { return b.contains(key); });
}

// Whether a pass must look at a point or an edge with these marks.
inline bool dravel_is_due(dravel_marks marks, dravel_marks skipped) {
  return marks.any(dravel_mark::revisit) || marks.none(dravel_mark::settled, skipped);
}

// Clears the marks that only last for one pass.
template <class Entry>
void dravel_end_pass(dravel_class_table<Entry>& table) {
  for (int slot = 1; slot <= table.size(); ++slot) table[slot].marks.clear(dravel_mark::settled, dravel_mark::revisit);
}
