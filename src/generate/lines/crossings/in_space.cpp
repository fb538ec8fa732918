// Chords of different faces that meet in space, although their curves may not.
#include "generate/lines/crossings/crossings.h"
#include "generate/lines/grids.h"
#include "generate/lines/report.h"

namespace {

constexpr int kMostIterations = 15;
constexpr int kIterationVerbosity = 20;
constexpr double kMeetingTolerance = 1e-6;  // of the longer chord
constexpr double kQueryMargin = 1e-6;       // of the chord
// A segment is straight when its squared sag is below both these shares of a squared diagonal.
constexpr double kModelSag2 = 1e-5 * 1e-5;
constexpr double kFaceSag2 = 1e-6;
constexpr int kChecksPerPoll = 1 << 12;  // of a segment against those whose cells it shares

bool overlap_along_line(const kelvra_dcm_chord3& a, const kelvra_dcm_chord3& b, double tolerance) {
  return std::min({a.distance2_to(b.from), a.distance2_to(b.to), b.distance2_to(a.from), b.distance2_to(a.to)}) <=
         vx_square(tolerance);
}

// `normal` is a unit vector. Within the plane the ends are measured against the tolerance, and the areas that they span
// with the other chord against its square.
bool meet_in_plane(const kelvra_dcm_chord3& a, const kelvra_dcm_chord3& b, vec3 normal, double tolerance) {
  vec3 first_axis{1, 0, 0}, second_axis{0, 1, 0};
  if (normal.x != 0 || normal.y != 0) {
    first_axis = normalized(vec3{-normal.y, normal.x, 0});
    second_axis =
        normalized(vec3{normal.x * normal.z, normal.y * normal.z, -(vx_square(normal.x) + vx_square(normal.y))});
  }
  const auto project = [&](vec3 p) { return vec2{dot(p, first_axis), dot(p, second_axis)}; };
  return vx_segment2d_intersect(project(a.from), project(a.to), project(b.from), project(b.to), tolerance,
                                vx_square(tolerance));
}

// The peers of a periodic edge lie elsewhere in space, so one of them cannot stand for all.
bool takes_part(const kelvra_dcm_segment& segment) {
  return !segment.removed && !segment.use->periodic && !segment.use->degenerate;
}

bool lies_on(const kelvra_dcm_segment& segment, const kelvra_dcm_face* face) {
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) {
    if (peer.use->face == face) return true;
  }
  return false;
}

bool share_a_point(const kelvra_dcm& dcm, const kelvra_dcm_segment& a, const kelvra_dcm_segment& b) {
  const auto point = [&](int vertex) { return dcm.vertices[vertex].global_point; };
  const auto is_end_of_b = [&](int vertex) { return point(vertex) == point(b.start) || point(vertex) == point(b.end); };
  return is_end_of_b(a.start) || is_end_of_b(a.end);
}

// The curve of a segment, as the polyline from its start through its inner support points to its end.
template <class Visit>
void each_curve_piece(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment, Visit visit) {
  vec3 from = dcm.vertices[segment.start].xyz;
  for (int i = segment.first_support + 1; i < segment.last_support; ++i) {
    const vec3 to = segment.use->support.xyz(i);
    visit(from, to);
    from = to;
  }
  visit(from, dcm.vertices[segment.end].xyz);
}

bool curves_meet(const kelvra_dcm& dcm, const kelvra_dcm_segment& a, const kelvra_dcm_segment& b, double reach2) {
  bool meet = false;
  each_curve_piece(dcm, a, [&](vec3 p, vec3 q) {
    each_curve_piece(dcm, b, [&](vec3 r, vec3 s) { meet = meet || vx_segment_segment_dist2(p, q, r, s) <= reach2; });
  });
  return meet;
}

// Curves that cross or run together, as those of two solids that meet at a plane, keep their chords meeting however
// short these become, and so do their neighbours, whose chords sag across the crossing: refining there only grinds the
// faces into slivers. Lines that meet at a common point are no such case.
bool curves_meet_near(const kelvra_dcm& dcm, const kelvra_dcm_segment& a, const kelvra_dcm_segment& b) {
  const double reach2 = vx_square(kMeetingTolerance) * std::max(kelvra_dcm_xyz_chord(dcm, a).length2(),
                                                                 kelvra_dcm_xyz_chord(dcm, b).length2());
  const auto around = [](const kelvra_dcm_segment& s) {
    return std::array<const kelvra_dcm_segment*, 3>{s.previous, &s, s.next};
  };
  for (const kelvra_dcm_segment* near_a : around(a)) {
    for (const kelvra_dcm_segment* near_b : around(b)) {
      if (near_a && near_b && !share_a_point(dcm, *near_a, *near_b) && curves_meet(dcm, *near_a, *near_b, reach2)) {
        return true;
      }
    }
  }
  return false;
}

vx_status refine_if_curved(kelvra_dcm& dcm, kelvra_dcm_segment& segment) {
  for (kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) peer.stamp = dcm.stamp;
  const double straight =
      std::min(kModelSag2 * norm2(dcm.box.extent()), kFaceSag2 * norm2(segment.use->face->box.extent()));
  if (kelvra_dcm_segment_xyz_sag(dcm, segment) <= straight || kelvra_dcm_is_protected(segment)) return VX_OK;
  if (segment.zero_length) return VX_OK;
  VX_TRY(kelvra_dcm_halve(dcm, segment));
  kelvra_dcm_register_split(dcm, segment);
  return VX_OK;
}

// Tests a segment against those near it whose edge numbers lie in [first, last].
vx_status check_segment(kelvra_dcm& dcm, kelvra_dcm_segment& a, int first, int last) {
  a.visit = ++dcm.visit;
  const kelvra_dcm_chord3 chord = kelvra_dcm_xyz_chord(dcm, a);
  for (const int number : dcm.grid->items(chord.box().inflated(kQueryMargin * std::sqrt(chord.length2())))) {
    if (number < first || number > last) continue;
    kelvra_dcm_segment& b = *dcm.edge_list[number - 1];
    if (b.visit == dcm.visit || !takes_part(b) || lies_on(a, b.use->face) || share_a_point(dcm, a, b)) continue;
    b.visit = dcm.visit;
    if (!kelvra_dcm_segments_cross_3d(kelvra_dcm_xyz_chord(dcm, a), kelvra_dcm_xyz_chord(dcm, b)) ||
        curves_meet_near(dcm, a, b)) {
      continue;
    }
    VX_TRY(refine_if_curved(dcm, a));
    VX_TRY(refine_if_curved(dcm, b));
  }
  return VX_OK;
}

}  // namespace

bool kelvra_dcm_segments_cross_3d(const kelvra_dcm_chord3& a, const kelvra_dcm_chord3& b) {
  const double tolerance = kMeetingTolerance * std::sqrt(std::max(a.length2(), b.length2()));
  if (!a.box().inflated(tolerance).overlaps(b.box())) return false;

  // The plane through `a` and the end of `b` that lies farther from its line: the length of `area` is that of `a`
  // times the end's distance from the line. The other end of `b` must lie within the tolerance of that plane.
  const vec3 by_start = cross(a.direction(), b.from - a.from), by_end = cross(a.direction(), b.to - a.to);
  const bool through_start = norm2(by_start) > norm2(by_end);
  const vec3 area = through_start ? by_start : by_end;
  if (norm2(area) < vx_square(tolerance) * a.length2() || norm2(area) == 0) return overlap_along_line(a, b, tolerance);

  const vec3 normal = normalized(area);
  if (std::abs(dot(normal, (through_start ? b.to : b.from) - a.from)) > tolerance) return false;
  return meet_in_plane(a, b, normal, tolerance);
}

vx_status kelvra_dcm_intersections_3d(kelvra_dcm& dcm) {
  if (dcm.edge_list.empty() || std::ranges::any_of(dcm.faces, &kelvra_dcm_face::full_quad)) return VX_OK;
  if (!dcm.grid) kelvra_dcm_grid3d_fill(dcm);

  kelvra_dcm_poll_counter polls(kChecksPerPoll);
  for (int iteration = 1; iteration <= kMostIterations; ++iteration) {
    const int changed_since = dcm.stamp++;
    kelvra_dcm_trace(dcm, kIterationVerbosity, "iter : %ld\n", iteration);
    const int count = vx_count(dcm.edge_list);
    for (int number = 1; number <= count; ++number) {
      kelvra_dcm_segment& segment = *dcm.edge_list[number - 1];
      if (!takes_part(segment) || segment.stamp < changed_since) continue;
      VX_TRY(polls.step(dcm));
      // The first iteration meets every pair from both sides, and needs only one.
      VX_TRY(check_segment(dcm, segment, iteration == 1 ? number : 1, count));
    }
    if (vx_count(dcm.edge_list) == count) break;
  }
  return VX_OK;
}
