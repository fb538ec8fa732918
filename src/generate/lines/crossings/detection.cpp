// Tells what is wrong between two segments, or two pairs of segments, in a face's parametric plane.
#include <optional>

#include "generate/lines/crossings/crossings.h"
#include "util/geometry.h"

namespace {

using enum kelvra_dcm_crossing_kind;

constexpr double kCollinearTolerance = 1e-11;  // on a cosine
constexpr double kCrossingTolerance = 1e-13;   // of the face's uv diagonal
constexpr double kClearCut = 0.1;              // a verdict that fails at this share of its tolerance is borderline
constexpr double kNegligibleArea = 1e-9;
constexpr double kReachSlack = 1e-9;  // of a curve's length, for rounding

// How far the cosine of two directions is from 1. A zero vector is aligned with nothing.
double misalignment(vec2 a, vec2 b) {
  const double lengths2 = norm2(a) * norm2(b);
  return lengths2 > 0 ? 1 - std::clamp(dot(a, b) / std::sqrt(lengths2), -1.0, 1.0) : 1.0;
}

// A segment, or a pair, seen from one of its ends.
struct arm {
  kelvra_dcm_pair piece;
  int end = 0;  // 0 its start, 1 its end

  kelvra_dcm_chord2 chord(const kelvra_dcm& dcm) const {
    const kelvra_dcm_chord2 forward = kelvra_dcm_uv_chord(dcm, piece);
    return end == 0 ? forward : kelvra_dcm_chord2{forward.to, forward.from};
  }
  int far_vertex() const { return end == 0 ? piece.second->end : piece.first->start; }
  bool at_line_end() const { return end == 0 ? !piece.first->previous : !piece.second->next; }
  int face_point_id() const { return piece.first->use->face_point_ids[end]; }
};

struct corner {
  arm a, b;
};

// Which ends are tried first matters only for closed lines and for two lines between the same two points.
struct end_choice {
  int a, b;
};
constexpr end_choice kSegmentEnds[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
constexpr end_choice kPairEnds[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

std::optional<corner> common_line_end(const kelvra_dcm_pair& a, const kelvra_dcm_pair& b,
                                      std::span<const end_choice> choices) {
  for (const end_choice ends : choices) {
    const corner c{{a, ends.a}, {b, ends.b}};
    if (c.a.at_line_end() && c.b.at_line_end() && c.a.face_point_id() == c.b.face_point_id()) return c;
  }
  return std::nullopt;
}

bool are_duplicate_lines(const kelvra_dcm_pair& a, const kelvra_dcm_pair& b) {
  if (a.first->previous || a.second->next || b.first->previous || b.second->next) return false;
  const int* ends = b.first->use->face_point_ids;
  return std::ranges::all_of(a.first->use->face_point_ids, [&](int id) { return id == ends[0] || id == ends[1]; });
}

// The verdict on two pieces whose chords lie on each other.
kelvra_dcm_crossing judge_overlap(kelvra_dcm& dcm, const corner& c, kelvra_dcm_crossing_kind kind, double deviation) {
  if (!kelvra_dcm_is_curved(dcm, c.a.piece) && !kelvra_dcm_is_curved(dcm, c.b.piece)) {
    ++dcm.thin_count;
    return {};
  }
  return {kind, deviation > kClearCut * kCollinearTolerance};
}

kelvra_dcm_crossing fold_test(kelvra_dcm& dcm, const corner& c) {
  const double deviation = misalignment(c.a.chord(dcm).direction(), c.b.chord(dcm).direction());
  return deviation < kCollinearTolerance ? judge_overlap(dcm, c, folded, deviation) : kelvra_dcm_crossing{};
}

// No verdict unless the two chords leave the corner along one line.
std::optional<kelvra_dcm_crossing> overlap_test(kelvra_dcm& dcm, const corner& c) {
  const kelvra_dcm_chord2 p = c.a.chord(dcm), q = c.b.chord(dcm);
  const auto [least, most] =
      std::minmax({misalignment(p.direction(), q.direction()), misalignment(q.to - p.from, p.direction()),
                   misalignment(p.to - q.from, q.direction())});
  if (!(most < kCollinearTolerance)) return std::nullopt;
  return judge_overlap(dcm, c, overlapping, least);
}

// Whether a segment's curve is long enough, compared with its chord, to get to the far end of the other arm.
bool may_reach(const kelvra_dcm& dcm, const arm& curved, const arm& other) {
  const kelvra_dcm_segment& segment = *curved.piece.first;
  const std::span<const double> arcs = segment.use->support.uv_arcs();
  const kelvra_dcm_chord2 chord = curved.chord(dcm);
  const double excess = arcs[segment.last_support] - arcs[segment.first_support] - norm(chord.direction());
  return excess >= chord.distance2_to(other.chord(dcm).to);
}

// Whether a segment's curve changes sides of the line through the other arm, beyond that arm's far end. The curve runs
// through its inner support points to its own far end: a curve with a single inner point can only change sides on the
// piece that reaches that end, where it turns a face's boundary inside out (the chords then run round the face the
// other way from the curves).
bool passes_beyond(const kelvra_dcm& dcm, const arm& curved, const arm& other, vec2 apex) {
  const vec2 direction = other.chord(dcm).direction();
  if (norm2(direction) == 0) return false;
  const kelvra_dcm_segment& segment = *curved.piece.first;
  const kelvra_dcm_support& support = segment.use->support;
  const vec2 far_end = dcm.vertices[other.far_vertex()].uv;
  const auto side = [&](vec2 point) {
    const double area = vx_triangle_area_2d(apex, far_end, point);
    return std::abs(area) < kNegligibleArea ? 0.0 : area;
  };
  const auto is_beyond = [&](vec2 point) {
    const vec2 offset = point - apex;
    return norm2(offset) >= norm2(direction) && dot(offset, direction) >= 0;
  };
  const int first = segment.first_support + 1, last = segment.last_support - 1;  // the inner support points
  for (int i = first + 1; i <= last; ++i) {
    if (is_beyond(support.uv(i)) && side(support.uv(i)) * side(support.uv(i - 1)) < 0) return true;
  }
  if (first > last) return false;
  const vec2 own_far_end = dcm.vertices[curved.far_vertex()].uv;
  const vec2 nearest_inner = support.uv(curved.end == 0 ? last : first);
  return is_beyond(own_far_end) && side(own_far_end) * side(nearest_inner) < 0;
}

// Two single segments that end their lines at one face point.
kelvra_dcm_crossing kelvra_dcm_touch_test(kelvra_dcm& dcm, const corner& c) {
  if (const auto verdict = overlap_test(dcm, c)) return *verdict;
  if (!may_reach(dcm, c.a, c.b) && !may_reach(dcm, c.b, c.a)) return {};

  const vec2 apex = c.a.chord(dcm).from;
  for (const auto& [curved, other] : {c, corner{c.b, c.a}}) {
    if (!passes_beyond(dcm, curved, other, apex)) continue;
    ++dcm.shift_count;
    return {curve_crosses, false, curved.piece.first};
  }
  return {};
}

kelvra_dcm_crossing chord_test(const kelvra_dcm& dcm, const kelvra_dcm_pair& a, const kelvra_dcm_pair& b,
                               double diagonal) {
  const kelvra_dcm_chord2 p = kelvra_dcm_uv_chord(dcm, a), q = kelvra_dcm_uv_chord(dcm, b);
  const double tolerance = diagonal * kCrossingTolerance;
  if (!kelvra_dcm_chords_meet(p, q, tolerance)) return {};
  return {crossing, !kelvra_dcm_chords_meet(p, q, kClearCut * tolerance)};
}

// The curve of a piece, from its first vertex to its last, through the support points that its segments span.
void trace_curve(const kelvra_dcm& dcm, const kelvra_dcm_pair& piece, vx_vector<vec2>& curve) {
  curve.clear();
  const auto add = [&](const kelvra_dcm_segment& segment) {
    curve.push_back(dcm.vertices[segment.start].face_uv);
    const kelvra_dcm_support& support = segment.use->support;
    for (int i = segment.first_support + 1; i < segment.last_support; ++i) curve.push_back(support.uv(i));
  };
  add(*piece.first);
  if (piece.second != piece.first) add(*piece.second);
  curve.push_back(dcm.vertices[piece.second->end].face_uv);
}

// Even-odd rule on the polygon that the curve closes with its chord.
bool is_enclosed(std::span<const vec2> polygon, vec2 point) {
  bool inside = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const vec2 a = polygon[i], b = polygon[j];
    if ((a.y > point.y) == (b.y > point.y)) continue;
    const double x = a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y);
    if (point.x < x) inside = !inside;
  }
  return inside;
}

// A curve of length L between A and B lies in the ellipse |P - A| + |P - B| <= L, and so does what it encloses with its
// chord. The support points that enclose a segment span at least its curve; its ends may lie off the support by their
// gaps.
bool may_enclose(const kelvra_dcm& dcm, const kelvra_dcm_pair& piece, vec2 point) {
  const auto span = [](const kelvra_dcm_segment& segment) {
    const std::span<const double> arcs = segment.use->support.uv_arcs();
    return arcs[segment.last_support] - arcs[segment.first_support];
  };
  const kelvra_dcm_vertex &from = dcm.vertices[piece.first->start], &to = dcm.vertices[piece.second->end];
  const double length = span(*piece.first) + (piece.second != piece.first ? span(*piece.second) : 0) + from.uv_gap() +
                        to.uv_gap();
  return distance(point, from.face_uv) + distance(point, to.face_uv) <= length * (1 + kReachSlack);
}

}  // namespace

bool kelvra_dcm_encloses(const kelvra_dcm& dcm, const kelvra_dcm_pair& piece, vec2 point,
                         vx_vector<vec2>& scratch) {
  if (!may_enclose(dcm, piece, point)) return false;
  trace_curve(dcm, piece, scratch);
  return scratch.size() > 2 && is_enclosed(scratch, point);
}

bool kelvra_dcm_is_curved(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  return kelvra_dcm_segment_uv_sag(dcm, segment) > vx_square(kelvra_dcm_uv_tolerance(*segment.use->face));
}

kelvra_dcm_crossing kelvra_dcm_segment_cross_test(kelvra_dcm& dcm, kelvra_dcm_segment& a, kelvra_dcm_segment& b,
                                                  double diagonal) {
  const kelvra_dcm_pair p{&a, &a}, q{&b, &b};
  if (a.next == &b || a.previous == &b) return fold_test(dcm, {{p, 1}, {q, 0}});
  if (are_duplicate_lines(p, q)) return {duplicate};
  if (const auto c = common_line_end(p, q, kSegmentEnds)) return kelvra_dcm_touch_test(dcm, *c);
  return chord_test(dcm, p, q, diagonal);
}

kelvra_dcm_crossing kelvra_dcm_pair_cross_test(kelvra_dcm& dcm, const kelvra_dcm_pair& a, const kelvra_dcm_pair& b,
                                               double diagonal) {
  const auto is_in_b = [&](const kelvra_dcm_segment* segment) { return segment == b.first || segment == b.second; };
  if (is_in_b(a.second->next) || is_in_b(a.first->previous)) return {};
  if (are_duplicate_lines(a, b)) return {duplicate};
  if (const auto c = common_line_end(a, b, kPairEnds)) return overlap_test(dcm, *c).value_or(kelvra_dcm_crossing{});
  return chord_test(dcm, a, b, diagonal);
}
