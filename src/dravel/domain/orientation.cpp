/*
 * Finds which way a face's boundary turns in uv and records it in the face's flags. The edge check
 * has to run first, because the orientation is computed only when each edge is known to be
 * oriented. The answer is the sign of the area swept around the centre of the uv box, and an area
 * of exactly zero falls back on the leftmost point of the boundary.
 */
#include "dravel/domain/orientation.h"

namespace {

int orientation_of(const dravel_curve& curve) { return vx_get(vornix_cad_edge_get_orientation, curve.cad_edge.get()); }
bool is_reversed(const dravel_curve& curve) { return orientation_of(curve) == VORNIX_ORIENTATION_REVERSED; }

// The signed area of a triangle, positive when it turns anticlockwise: around (0, 0), going from
// (1, 0) to (0, 1) gives 0.5.
double swept_area(vec2 centre, vec2 from, vec2 to) { return 0.5 * cross(from - centre, to - centre); }

double area_swept_by_curves(const dravel_face& face, vec2 centre) {
  double area = 0;
  for (const dravel_curve& curve : face.boundary_curves()) {
    const double sign = is_reversed(curve) ? -1 : 1;
    for (int i = curve.first; i < curve.last; ++i) {
      area += sign * swept_area(centre, curve.points[i].uv, curve.points[i + 1].uv);
    }
  }
  return area;
}

// Two ends that the host calls one corner may lie apart in uv: the boundary is taken to run straight between them.
double area_swept_by_gaps(const dravel_face& face, vec2 centre) {
  struct corner {
    vec2 arrival, departure;
    int end_count = 0;
  };
  vx_hash_map<int, corner> corners;
  for (const dravel_curve& curve : face.boundary_curves()) {
    const int departing_end = is_reversed(curve) ? 1 : 0;
    for (const int end : dravel_ends) {
      const int* id = face.uv_extremity_ids.find(curve.ends[end].face_point);
      if (!id) continue;
      corner& at = corners[*id];
      (end == departing_end ? at.departure : at.arrival) = curve.at_end(end).uv;
      ++at.end_count;
    }
  }
  double area = 0;
  for (const auto [id, at] : corners) {
    // A gap needs exactly one pair of ends, so corners with one end or more than two are left out.
    // Ends that coincide add nothing.
    if (at.end_count == 2) area += swept_area(centre, at.arrival, at.departure);
  }
  return area;
}

// Positive for a direct boundary. The curves weigh twice as much as the gaps between them.
double boundary_turn(const dravel_face& face) {
  // A closed loop sweeps the same area around any centre, but for an open one the choice matters.
  const vec2 centre = face.uv_box.centre();
  const bool with_gaps = !dravel_options_of(face).has(dravel_process_option::discard_input_2d_topology);
  return 2 * area_swept_by_curves(face, centre) + (with_gaps ? area_swept_by_gaps(face, centre) : 0);
}

void report_undecided(const dravel_face& face) {
  dravel_info(face, 10, "Cannot determine face %ld orientation !\n", face.number);
}

// A direct boundary runs downwards from its leftmost point.
bool dravel_face_orientation_by_extreme_point(const dravel_face& face) {
  double leftmost = vx_infinity;
  bool decided = false, direct = true;
  for (const dravel_curve& curve : face.boundary_curves()) {
    const bool reversed = is_reversed(curve);
    for (int i = curve.first; i < curve.last; ++i) {
      const vec2 from = curve.points[i].uv, to = curve.points[i + 1].uv;
      if (!(from.x < leftmost)) continue;
      decided = from.y != to.y;
      leftmost = decided ? from.x : vx_infinity;
      // From (0, 2) to (0, 1) the curve runs downwards, which is direct, unless its edge is
      // reversed and the boundary therefore runs upwards.
      direct = !decided || (from.y > to.y) != reversed;
    }
  }
  if (!decided) report_undecided(face);
  dravel_trace(face, "face orientation @%ld! : %ld\n", face.number, direct);
  return direct;
}

bool orientation_without_area(const dravel_face& face) {
  if (face.boundary_curves().empty()) {
    dravel_info(face, 10, "Empty face %ld -> orientation supposed reversed \n", face.number);
    return false;
  }
  report_undecided(face);
  return dravel_face_orientation_by_extreme_point(face);
}

}  // namespace

void dravel_face_check_edge_orientations(dravel_face& face) {
  face.flags.set(dravel_face_flag::edges_oriented);
  for (const dravel_curve& curve : face.live_curves()) {
    // Isolated points and curves without a CAD edge have no orientation to know, so they do not
    // clear the flag.
    if (curve.is_internal_point() || !curve.cad_edge) continue;
    if (orientation_of(curve) == VORNIX_ORIENTATION_UNKNOWN) face.flags.clear(dravel_face_flag::edges_oriented);
  }
}

bool dravel_face_orientation(dravel_face& face) {
  // With an unknown edge the sum would mean nothing, so the face counts as direct and
  // orientation_reversed keeps its value.
  if (face.flags.none(dravel_face_flag::edges_oriented)) return true;
  const double turn = boundary_turn(face);
  const bool direct = turn != 0 ? turn > 0 : orientation_without_area(face);
  face.flags.assign(dravel_face_flag::orientation_reversed, !direct);
  dravel_trace(face, "face orientation @%ld! : %ld (%e) \n", face.number, direct, turn);
  return direct;
}
