// Keeps the points of a face on their side of its boundary when the curves are replaced by chords.
#include "generate/lines/segments.h"
#include "generate/lines/stages.h"
#include "util/cad_access.h"

namespace {

constexpr double kFirstProjection = 0.001, kLastProjection = 0.999;  // along a chord
constexpr double kOnChordArea = 1e-12;                               // of the squared chord
constexpr int kMostSplits = 7;                                       // for one point and one line

// The face's own points, then the ends of its internal edges that no other kind of edge reaches.
vx_status collect_guarded_points(const kelvra_dcm_face& face, vx_vector<vec2>& points) {
  const int count = vx_get(vornix_cad_face_get_point_count, face.handle);
  for (int i = 1; i <= count; ++i) {
    VX_TRY(vornix_cad_point_get_uv(vx_get(vornix_cad_face_get_point, face.handle, i), points.emplace_back().data()));
  }
  if (std::ranges::none_of(face.uses, &kelvra_dcm_edge::internal)) return VX_OK;

  vx_int_set boundary_points(vx_count(face.uses));
  for (const kelvra_dcm_edge& use : face.uses) {
    if (use.internal) continue;
    for (const int id : use.face_point_ids) boundary_points.insert(id);
  }
  for (const kelvra_dcm_edge& use : face.uses) {
    if (!boundary_points.contains(use.face_point_ids[0])) points.push_back(use.support.uv(0));
    if (!boundary_points.contains(use.face_point_ids[1])) points.push_back(use.support.uv(use.support.count - 1));
  }
  return VX_OK;
}

// The sign tells the side of the chord on which the point lies; zero when it is on the chord, or not abreast of it.
double side_of_chord(const kelvra_dcm_chord2& chord, vec2 point) {
  const double projection = dot(point - chord.from, chord.direction()) / chord.length2();
  if (!(projection >= kFirstProjection && projection <= kLastProjection)) return 0;
  const double area = vx_triangle_area_2d(chord.from, point, chord.to);
  return std::abs(area) < chord.length2() * kOnChordArea ? 0 : area;
}

bool curve_passes_on_side(const kelvra_dcm_segment& segment, vec2 point, double side) {
  const kelvra_dcm_support& support = segment.use->support;
  for (int i = segment.first_support; i < segment.last_support; ++i) {
    if (vx_triangle_area_2d(support.uv(i), point, support.uv(i + 1)) * side > 0) return true;
  }
  return false;
}

vx_status kelvra_dcm_guard_point(kelvra_dcm& dcm, kelvra_dcm_edge& use, vec2 point) {
  kelvra_dcm_segment* segment = use.head;
  const int vertex_limit = use.vertex_count + kMostSplits;
  while (segment && use.vertex_count < vertex_limit) {
    const double side = side_of_chord(kelvra_dcm_uv_chord(dcm, *segment), point);
    if (side == 0) break;
    if (curve_passes_on_side(*segment, point, side)) {
      segment = segment->next;
    } else {
      if (segment->zero_length) break;
      VX_TRY(kelvra_dcm_halve(dcm, *segment));
      segment = use.head;
    }
  }
  return VX_OK;
}

// A point can lie between a chord and its curve only within the box of the line.
vx_grid2d grid_of_bounding_uses(const kelvra_dcm& dcm, const kelvra_dcm_face& face) {
  vx_grid2d grid(face.uv_box, vx_count(face.uses));
  for (int k = 0; k < vx_count(face.uses); ++k) {
    const kelvra_dcm_edge& use = face.uses[k];
    if (use.degenerate || use.internal) continue;
    box2 box;
    for (int i = 0; i < use.support.count; ++i) box.add(use.support.uv(i));
    for (const kelvra_dcm_segment& segment : kelvra_dcm_chain(use)) box.add(kelvra_dcm_uv_chord(dcm, segment).box());
    grid.insert_box(box, k);
  }
  return grid;
}

vx_status guard_face(kelvra_dcm& dcm, kelvra_dcm_face& face) {
  vx_vector<vec2> points;
  VX_TRY(collect_guarded_points(face, points));
  if (points.empty()) return VX_OK;

  const vx_grid2d grid = grid_of_bounding_uses(dcm, face);
  vx_vector<int> near_uses;
  for (const vec2 point : points) {
    near_uses.clear();
    for (const int k : grid.items(grid.cell_of(point))) near_uses.push_back(k);
    std::ranges::sort(near_uses);
    for (const int k : near_uses) VX_TRY(kelvra_dcm_guard_point(dcm, face.uses[k], point));
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_dcm_guard_points(kelvra_dcm& dcm) {
  for (kelvra_dcm_face& face : dcm.faces) {
    if (!face.uses.empty()) VX_TRY(guard_face(dcm, face));
  }
  return VX_OK;
}
