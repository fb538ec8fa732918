// Curves of one face whose polylines cross in uv, mostly because their edges run very close together.
#include "dravel/cleanup/cleanup.h"
#include "dravel/cleanup/enhancement.h"
#include "dravel/domain/curve_repairs.h"
#include "dravel/edit/face_removal.h"
#include "util/geometry.h"

namespace {

// Codes of the two messages to the host: one for the face as a whole, one for each pair of edges.
constexpr int kFaceHasCloseEdges = 5341;
constexpr int kEdgesAreClose = 5342;

// Shares of the uv diagonal. The margin is the square of its share.
constexpr double kMargin = 1e-8;
constexpr double kGridTolerance = 1e-9;
// Of the model's size.
constexpr double kSupportTolerance = 1e-9;
// Keeps the item count given to the grid positive when the face has no segments.
constexpr int kSpareGridItems = 11;

// One step of a curve's polyline, from points[index] to points[index + 1]. It reads the points
// through the curve, so uv() follows a point that moves, while `box` stays as it was until the
// segment is listed again. The curves must stay in place as long as the entries are used.
struct dravel_segment_entry {
  dravel_curve* curve = nullptr;
  int index = 0;  // of its first point
  box2 box{};
  // The number of the segment that last met this one in a search; 0 matches none, as numbers start
  // at 1.
  int last_query = 0;
  bool is_clear = false;  // was examined, and crosses nothing

  vec2 uv(int end) const { return curve->points[index + end].uv; }
  bool reaches_curve_end(int end) const { return index + end == curve->end_index(end); }
};

struct dravel_segment_grid {
  vx_grid2d cells;
  // In uv units; it widens the boxes and is the tolerance of the crossing test.
  vx_vector<dravel_segment_entry> segments;  // the first is unused
  double margin;

  // A segment that moved is listed again, and stays in its former cells.
  void list(int number) {
    dravel_segment_entry& segment = segments[number];
    segment.box = box2::around(segment.uv(0), segment.uv(1)).inflated(margin);
    cells.insert_box(segment.box, number);
  }
};

dravel_segment_grid dravel_face_segment_grid_new(const dravel_face& face, double margin) {
  vx_vector<dravel_segment_entry> segments(1);
  for (dravel_curve& curve : face.live_curves_in_space()) {
    // A curve whose points run from 1 to 4 gives three segments, starting at 1, 2 and 3.
    for (int i = curve.first; i < curve.last; ++i) segments.push_back({&curve, i});
  }
  // Taken before the list is moved into the grid, and without the unused first entry.
  const int count = vx_count(segments) - 1;
  dravel_segment_grid grid{
      {face.uv_box, count + kSpareGridItems, kGridTolerance * face.uv_diagonal}, std::move(segments), margin};
  for (int number = 1; number <= count; ++number) grid.list(number);
  return grid;
}

// Segments that share a point touch there without crossing. On one curve these are 4 and 5, or a
// segment and itself; on two curves, or round a loop, those that reach the same face point at
// their ends.
bool are_consecutive(const dravel_segment_entry& a, const dravel_segment_entry& b) {
  if (a.curve == b.curve && std::abs(a.index - b.index) <= 1) return true;
  for (const int end_a : dravel_ends) {
    for (const int end_b : dravel_ends) {
      if (a.reaches_curve_end(end_a) && b.reaches_curve_end(end_b) &&
          dravel_face_point_at(*a.curve, end_a).id == dravel_face_point_at(*b.curve, end_b).id) {
        return true;
      }
    }
  }
  return false;
}

// Finds the crossings of a face, and removes those that putting their four points back on the CAD removes.
class crossing_search {
 public:
  // The whole search runs here, and may move points of the face; the two getters then only tell
  // its outcome.
  explicit crossing_search(dravel_face& face)
      : face_(face), grid_(dravel_face_segment_grid_new(face, vx_square(kMargin * face.uv_diagonal))) {
    for (int number = 1; number < vx_count(grid_.segments); ++number) examine(number);
  }

  bool found_any() const { return found_any_; }
  bool left_any() const { return left_any_; }

 private:
  // Tests the first point of the segment against both ends of its curve, so the first segment of
  // each curve is among those left out.
  bool starts_at_curve_end(const dravel_segment_entry& segment) const {
    const auto is_at = [&](int end) {
      return distance2(segment.uv(0), segment.curve->at_end(end).uv) < vx_square(grid_.margin);
    };
    return is_at(0) || is_at(1);
  }

  bool cross(const dravel_segment_entry& a, const dravel_segment_entry& b) const {
    return vx_segment2d_intersect(a.uv(0), a.uv(1), b.uv(0), b.uv(1), grid_.margin);
  }

  void examine(int number) {
    dravel_segment_entry& segment = grid_.segments[number];
    // Left without the clear mark; as the other of a pair it is turned away by the same test
    // below.
    if (starts_at_curve_end(segment)) return;
    bool is_clear = true;
    for (const int other_number : grid_.cells.items(segment.box)) {
      dravel_segment_entry& other = grid_.segments[other_number];
      // The grid may offer a segment once for each cell it lies in; the exchange lets it through
      // once per search. A clear one has had its own search.
      if (other.is_clear || std::exchange(other.last_query, number) == number) continue;
      if (are_consecutive(segment, other) || starts_at_curve_end(other) || !cross(segment, other)) continue;
      is_clear = false;
      found_any_ = true;
      report(segment, other);
      dravel_info(face_, 30, "intersection0 @%ld : %ld %ld \n", face_.number, number, other_number);
      // The segment does not count as clear even when the pair was separated, so later segments
      // are still tested against it.
      if (!separate(number, other_number)) left_any_ = true;
    }
    segment.is_clear = is_clear;
  }

  // Once for each pair of the host's edges.
  void report(const dravel_segment_entry& segment, const dravel_segment_entry& other) {
    const dravel_session& session = dravel_session_of(face_);
    // This silences only the message to the host; the crossing is still counted and treated.
    if (session.has(dravel_process_option::discard_input_topology) || session.step_verbosity == 0) return;
    const vx_int_map& input_ids = face_.model->edge_input_ids;
    const int a = input_ids.get(segment.curve->key), b = input_ids.get(other.curve->key);
    if (!reported_.add({a, b})) return;

    // The place reported is the first point of the other segment, not the computed crossing.
    const vec3 at = other.curve->points[other.index].xyz;
    // A face may stand for several CAD faces, and each of their ids gets a message of its own.
    for (int i = 1; i <= vx_get(vornix_cad_face_get_original_id_count, face_.cad_face.get()); ++i) {
      const int id = vx_get(vornix_cad_face_get_original_id, face_.cad_face.get(), i);
      dravel_report(session, kEdgesAreClose, std::array{id, a, b}, std::array{at.x, at.y, at.z},
                    " The CAD edges with ids %ld and %ld on the CAD face with id %ld are adjacent and very close "
                    "around (%lf, %lf, %lf)\n",
                    a, b, id, at.x, at.y, at.z);
    }
  }

  bool separate(int a, int b) {
    // A length, squared for the comparison: a model of size 100 gives 1e-7, hence 1e-14.
    const double tolerance2 = vx_square(kSupportTolerance * face_.model->size);
    bool moved = false;
    for (const int number : {a, b}) {
      const dravel_segment_entry& segment = grid_.segments[number];
      for (const int end : dravel_ends) {
        // The compound assignment does not short-circuit, so all four points are tried even after
        // one has moved.
        moved |= dravel_curve_point_enhance_support(*segment.curve, segment.index + end, tolerance2);
      }
    }
    if (!moved) return false;
    // Listed again so that later searches find both segments at their new places. The test below
    // reads the points themselves.
    grid_.list(a);
    grid_.list(b);
    // The points keep their new places even when the crossing remains.
    if (cross(grid_.segments[a], grid_.segments[b])) return false;
    ++face_.model->statistics.removed_self_intersections;
    dravel_info(face_, 30, "csit0 @%ld\n", face_.number);
    return true;
  }

  dravel_face& face_;
  dravel_segment_grid grid_;
  vx_edge_hash reported_;
  bool found_any_ = false, left_any_ = false;
};

}  // namespace

void dravel_face_process_uv_xyz_geometry(dravel_face& face) {
  // Building it already repairs what moving single points can; the rest of the function reports
  // and handles what remains.
  const crossing_search crossings(face);
  if (crossings.found_any()) {
    dravel_face_report(face, kFaceHasCloseEdges,
                       " The CAD face with id %ld contains some adjacent and very close CAD edges\n");
  }
  // Crossings that were all removed one by one leave the other points of the face untouched.
  if (!crossings.left_any()) return;
  for (dravel_curve& curve : face.live_curves()) {
    if (!curve.is_internal_point()) dravel_curve_enhance_discretization(curve);
  }
  // Comes after the loop, so that it works on the points as the enhancement left them.
  dravel_face_remove_uturns(face);
}
