// Where two lines of a face run close together, staggered vertices would give flat triangles. Each vertex therefore
// looks along its normal, and a line that it meets close by is split there.
#include <optional>

#include "generate/lines/grids.h"
#include "generate/lines/report.h"
#include "generate/lines/segments.h"
#include "generate/lines/stages.h"

namespace {

constexpr int kMostSweeps = 11;
constexpr double kThinRatio = 0.05;        // widest gap, relative to the length of the vertex's segment
constexpr double kEndClearance = 10;       // least distance of a cut from the ends of its segment, in gaps
constexpr double kLeastClearance = 1e-20;  // lines that touch are left to the search for intersections
constexpr double kUvEndClearance = 1e-8;   // the same in the parametric plane, relative to the face's diagonal
constexpr double kShortestRay2 = 1e-9;     // relative to the squared diagonal
constexpr double kParallelCross = 1e-10;
constexpr int kMostTangentIntervals = 6;
constexpr double kReachMargin = 1e-9;  // covers the rounding of crossings that lie on the edge of a box
// Each projection walks a ray across the face's grid, which takes longer the more lines the face has: on a face with a
// thousand holes, these take about 5 ms.
constexpr int kProjectionsPerPoll = 1 << 8;

// A point of a line.
struct station {
  vec2 uv;
  vec3 xyz;
  double arc = 0, uv_arc = 0;
};

station vertex_station(const kelvra_dcm_vertex& vertex) {
  return {vertex.face_uv, vertex.xyz, vertex.arc, vertex.uv_arc};
}

station support_station(const kelvra_dcm_support& support, int i) {
  return {support.uv(i), support.xyz(i), support.arcs()[i], support.uv_arcs()[i]};
}

std::optional<station> cross_piece(const station& a, const station& b, const kelvra_dcm_chord2& probe) {
  const vec2 along = b.uv - a.uv;
  const double denominator = cross(probe.direction(), along);
  if (std::abs(denominator) < kParallelCross) return std::nullopt;

  const double on_probe = cross(along, probe.from - a.uv), on_piece = cross(probe.direction(), probe.from - a.uv);
  const bool by_probe = std::abs(on_probe) > std::abs(on_piece);
  const double t = (by_probe ? on_probe : on_piece) / denominator;
  if (t < 0 || t > 1) return std::nullopt;

  const vec2 uv = by_probe ? lerp(probe.from, probe.to, t) : lerp(a.uv, b.uv, t);
  const double share = distance(uv, a.uv) / norm(along);
  if (share > 1) return std::nullopt;
  return station{uv, lerp(a.xyz, b.xyz, share), a.arc + share * (b.arc - a.arc),
                 a.uv_arc + share * (b.uv_arc - a.uv_arc)};
}

// Where the probe crosses the support of a segment, on the first piece that it meets.
std::optional<station> kelvra_dcm_segment_cross_uv(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment,
                                                   const kelvra_dcm_chord2& probe, double tolerance) {
  const auto meets = [&](const station& a, const station& b) {
    return kelvra_dcm_chords_meet(probe, {a.uv, b.uv}, tolerance);
  };
  const station end = vertex_station(dcm.vertices[segment.end]);
  station reached = vertex_station(dcm.vertices[segment.start]);
  if (segment.last_support == segment.first_support + 1) {
    return meets(reached, end) ? cross_piece(reached, end, probe) : std::nullopt;
  }
  for (int i = segment.first_support + 1; i < segment.last_support; ++i) {
    const station next = support_station(segment.use->support, i);
    if (meets(reached, next)) return cross_piece(reached, next, probe);
    reached = next;
  }
  return meets(end, reached) ? cross_piece(end, reached, probe) : std::nullopt;
}

// The direction of the line at one end of a segment; zero when it has none.
vec2 tangent(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment, bool at_end) {
  const kelvra_dcm_support& support = segment.use->support;
  const int first = segment.first_support, last = segment.last_support;
  const int available = at_end ? last : support.count - 1 - first;
  for (int span = 1; span <= std::min({kMostTangentIntervals, support.count / 2, available}); ++span) {
    const vec2 direction =
        at_end ? support.uv(last) - support.uv(last - span) : support.uv(first + span) - support.uv(first);
    if (norm2(direction) > 0) return direction;
  }
  return kelvra_dcm_uv_chord(dcm, segment).direction();
}

// The search, from one vertex and along one ray, for the nearest place at which to split a facing line. Only a line
// within `widest_gap` of the vertex is split, so the cells whose segments all lie farther away in space are not
// looked into: the ray crosses the whole face, and most of what it meets is far.
class facing_search {
 public:
  facing_search(kelvra_dcm& dcm, kelvra_dcm_edge& use, const kelvra_dcm_vertex& vertex, vec2 target, double widest_gap)
      : dcm_(dcm),
        use_(use),
        vertex_(vertex),
        ray_{vertex.face_uv, target},
        tolerance_(kelvra_dcm_uv_tolerance(*use.face)),
        uv_clearance_(use.face->uv_box.diagonal() * kUvEndClearance),
        farthest_(widest_gap * (1 + kReachMargin) + kReachMargin * largest_coordinate(vertex.xyz)) {}

  struct cut {
    kelvra_dcm_segment* segment = nullptr;
    double offset = 0;
    double gap = vx_infinity;
  };

  cut run() {
    bool corner_seen = false;
    for (vx_grid2d_walk walk(*use_.face->grid, ray_.from, ray_.to); walk.next();) {
      const auto cell = walk.cell(), previous = walk.previous_cell();
      scan(cell);
      // A diagonal step jumps over a cell. It matters only next to the vertex, since only near lines are split.
      if (!corner_seen && cell[0] != previous[0] && cell[1] != previous[1]) {
        corner_seen = true;
        scan({previous[0], cell[1]});
      }
    }
    return best_;
  }

 private:
  static double largest_coordinate(vec3 point) {
    return std::max({std::abs(point.x), std::abs(point.y), std::abs(point.z)});
  }

  void scan(const vx_grid2d::coordinates& cell) {
    const kelvra_dcm_face& face = *use_.face;
    const box3& reach = face.cell_reach[face.grid->cell_index(cell)];
    if (distance(vertex_.xyz, reach.clamp(vertex_.xyz)) > farthest_) return;
    for (const int item : face.grid->items(cell)) {
      if (item >= 0) consider(*face.segments[item]);
    }
  }

  void consider(kelvra_dcm_segment& segment) {
    if (segment.removed || segment.use->id == use_.id || segment.use->degenerate) return;
    const kelvra_dcm_vertex &start = dcm_.vertices[segment.start], &end = dcm_.vertices[segment.end];
    if (start.face_point == vertex_.face_point || end.face_point == vertex_.face_point) return;
    ++use_.face->thin_strip_test_count;
    if (!kelvra_dcm_chords_meet(ray_, {start.face_uv, end.face_uv}, tolerance_)) return;

    // The curve may pass behind the vertex although its chord is ahead.
    const auto at = kelvra_dcm_segment_cross_uv(dcm_, segment, {2 * ray_.from - ray_.to, ray_.to}, tolerance_);
    if (!at) return;
    const double gap = distance(vertex_.xyz, at->xyz), clearance = kEndClearance * gap;
    const bool clear_of_ends = clearance < at->arc - start.arc && clearance < end.arc - at->arc &&
                               at->uv_arc - start.uv_arc >= uv_clearance_ && end.uv_arc - at->uv_arc >= uv_clearance_;
    if (clearance >= kLeastClearance && clear_of_ends && gap < best_.gap && !kelvra_dcm_is_protected(segment)) {
      best_ = {&segment, at->arc - start.arc, gap};
    }
  }

  const kelvra_dcm& dcm_;
  kelvra_dcm_edge& use_;
  const kelvra_dcm_vertex vertex_;
  const kelvra_dcm_chord2 ray_;
  const double tolerance_, uv_clearance_;
  const double farthest_;  // a crossing is at least as far from the vertex as the box of its cell
  cut best_;
};

vx_status kelvra_dcm_thin_project(kelvra_dcm& dcm, const kelvra_dcm_segment& segment, bool at_end) {
  kelvra_dcm_edge& use = *segment.use;
  const kelvra_dcm_vertex vertex = dcm.vertices[at_end ? segment.end : segment.start];
  const double reach = use.face->uv_box.diagonal();
  const vec2 normal = normalized(left_normal(tangent(dcm, segment, at_end)));
  if (norm2(normal) == 0) return VX_OK;

  const double widest_gap = kThinRatio * (dcm.vertices[segment.end].arc - dcm.vertices[segment.start].arc);
  for (const double side : {1.0, -1.0}) {
    const vec2 target = vertex.face_uv + side * reach * normal;
    if (distance2(target, vertex.face_uv) < vx_square(reach) * kShortestRay2) continue;
    const facing_search::cut cut = facing_search(dcm, use, vertex, target, widest_gap).run();
    if (!cut.segment || cut.segment->zero_length) continue;
    if (widest_gap < cut.gap) continue;

    kelvra_dcm_segment* rest = nullptr;
    VX_TRY(kelvra_dcm_split(dcm, *cut.segment, cut.offset, rest));
    kelvra_dcm_register_split(dcm, *cut.segment);
    ++use.face->thin_strip_split_count;
    use.chosen = true;
  }
  return VX_OK;
}

vx_status kelvra_dcm_thin_face(kelvra_dcm& dcm, kelvra_dcm_face& face, kelvra_dcm_poll_counter& polls) {
  if (face.uses.empty()) return VX_OK;
  if (!face.grid) kelvra_dcm_face_build_grid(dcm, face);
  kelvra_dcm_face_build_reach(dcm, face);
  // Assigning an empty list would keep the block: the reach is given back whole.
  const vx_on_exit drop_reach([&] { face.cell_reach = vx_vector<box3>(); });
  face.to_check = false;
  for (const kelvra_dcm_edge& use : face.uses) {
    if (use.degenerate) continue;
    VX_TRY(polls.step(dcm));
    VX_TRY(kelvra_dcm_thin_project(dcm, *use.head, false));
    for (const kelvra_dcm_segment& segment : kelvra_dcm_chain(use)) {
      VX_TRY(polls.step(dcm));
      VX_TRY(kelvra_dcm_thin_project(dcm, segment, true));
    }
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_dcm_thin_strips(kelvra_dcm& dcm) {
  kelvra_dcm_mark_faces_to_check(dcm);
  kelvra_dcm_poll_counter polls(kProjectionsPerPoll);
  for (int sweep = 0; sweep < kMostSweeps; ++sweep) {
    const int points_before = dcm.point_count;
    for (kelvra_dcm_face& face : dcm.faces) {
      if (face.to_check) VX_TRY(kelvra_dcm_thin_face(dcm, face, polls));
    }
    if (dcm.point_count == points_before) break;
  }
  return VX_OK;
}
