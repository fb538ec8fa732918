// Faces that are bounded by the same edges and cover the same surface.
#include "dravel/cleanup/cleanup.h"
#include "dravel/cleanup/shells.h"
#include "dravel/edit/face_removal.h"
#include "dravel/import/discretization.h"
#include "dravel/triangulation/d2d.h"
#include "dravel/triangulation/face_triangulation.h"

namespace {

constexpr double kRelativeTolerance = 0.001;
// A face is sampled on a grid of this many steps over its uv box; the outermost rows are not compared.
constexpr int kSampleSteps = 10;
constexpr int kMaxProjectionIterations = 111;

// ---- Comparing surfaces ----

// Compared with squared distances, although its bound is a length.
double tolerance_of(const dravel_face& face) {
  return std::min(vx_square(kRelativeTolerance * face.diagonal), dravel_options_of(face).sewing_tolerance);
}

bool is_planar(const dravel_face& face) {
  const double deviation = face.plane.deviation, tolerance = tolerance_of(face);
  const bool planar = deviation >= 0 && deviation < tolerance;
  dravel_trace(face, "  Plane data @%ld : %e / %e (old %e) : %ld \n", face.number, deviation, tolerance,
               vx_square(dravel_options_of(face).sewing_tolerance), planar);
  return planar;
}

bool dravel_faces_both_planar(const dravel_face& a, const dravel_face& b) {
  const bool a_planar = is_planar(a), b_planar = is_planar(b);
  return a_planar && b_planar;
}

bool boxes_agree(const dravel_face& a, const dravel_face& b, double tolerance) {
  const auto agree = [&](vec3 p, vec3 q, const char* trace) {
    if (!(distance2(p, q) > tolerance)) return true;
    dravel_trace(a, trace, a.number, b.number, distance2(p, q), tolerance);
    return false;
  };
  return agree(a.box.max, b.box.max, " face !eq max @%ld-%ld : %e (%e) \n") &&
         agree(a.box.min, b.box.min, " face !eq min @%ld-%ld : %e (%e) \n");
}

struct sample {
  int i = 0, j = 0;
  vec2 uv;
  vec3 xyz;
};

// The inner points of the grid that lie on the face.
vx_status sample_face(dravel_face& face, vx_vector<sample>& samples) {
  VX_TRY(dravel_face_triangulate_uv(face));
  const vec2 extent = face.uv_box.extent();
  for (int i = 1; i < kSampleSteps - 1; ++i) {
    for (int j = 1; j < kSampleSteps - 1; ++j) {
      const vec2 uv = face.uv_box.min + vec2{i * extent.x, j * extent.y} / kSampleSteps;
      if (!dravel_d2d_locate(*face.plane.uv_triangulation, uv)) continue;
      VX_TRY(face.surface(uv, samples.emplace_back(sample{i, j, uv, {}}).xyz));
    }
  }
  return VX_OK;
}

bool succeeded(vx_status status) {
  vx_tolerate(status);
  return status == VX_OK;
}

// Projects each point onto the face from the nearest of `starts`, which follows the projection.
bool lie_on_face(const vx_vector<sample>& points, const dravel_face& face, vx_vector<sample>& starts,
                 double tolerance) {
  if (points.empty()) return true;
  if (starts.empty()) return false;
  dravel_face_search search;
  search.tolerance2 = tolerance;
  search.max_iterations = kMaxProjectionIterations;
  search.bounds = face.uv_box;

  bool any_projected = false;
  for (const sample& point : points) {
    sample& start = *std::min_element(starts.begin(), starts.end(), [&](const sample& p, const sample& q) {
      return distance2(p.xyz, point.xyz) < distance2(q.xyz, point.xyz);
    });
    vx_projection found;
    if (!succeeded(dravel_curve_point_on_face(face.cad_face.get(), point.xyz, start.uv, search, found))) {
      dravel_info(face, 20, " Broyden failed\n");
      continue;
    }
    if (!(found.distance2 < tolerance)) {
      dravel_info(face, 20, " No equality for point %ld - %ld | %e (%e)\n", point.i, point.j, found.distance2,
                  tolerance);
      return false;
    }
    start.uv = found.uv;
    any_projected = true;
  }
  return any_projected;
}

// ---- Walls of one solid ----

// Two faces nearer than this share of their coordinates' magnitude lie at one place: rounding tells no side.
constexpr double kRoundingShare = 1e-12;

// The unit normal of the face's mesh at uv, the way that the mesh looks; zero when it cannot be told.
vec3 way_at(const dravel_face& face, vec2 uv) {
  vec3 xyz, su, sv;
  if (vx_surface_point(face.cad_face.get(), uv, xyz, su, sv) != VX_OK) return {};
  const vec3 normal = cross(su, sv);
  const double length = norm(normal);
  if (!(length > 0)) return {};
  return double(vx_get(vornix_cad_face_get_orientation, face.cad_face.get())) / length * normal;
}

// Whether the point, of a face that looks the way `way`, lies off `other` that way, with `other` looking the other way:
// the two look away from each other there.
bool lies_back_to_back(const sample& point, vec3 way, const dravel_face& other, vec2 start) {
  dravel_face_search search;
  search.max_iterations = kMaxProjectionIterations;
  search.stop_without_gain = true;
  search.bounds = other.uv_box;
  vx_projection foot;
  if (!succeeded(dravel_curve_point_on_face(other.cad_face.get(), point.xyz, start, search, foot))) return false;
  const vec3 across = point.xyz - foot.xyz, other_way = way_at(other, foot.uv);
  const double rounding = kRoundingShare * std::max({norm(point.xyz), norm(foot.xyz), other.diagonal});
  return dot(across, way) > rounding && dot(across, other_way) < -rounding;
}

// Whether the material between two faces that look away from each other is that of one solid: they close one shell,
// as the walls of a thin plate do, or two of which one faces inwards, as a solid and its cavity do. Parts that overlap,
// each facing outwards, hold the material of both between them there.
bool enclose_one_solid(const dravel_face& a, const dravel_face& b) {
  const dravel_shell of_a = dravel_shell_of(a);
  if (!of_a.closed) return false;
  if (vx_contains(of_a.faces, b.number)) return true;
  const dravel_shell of_b = dravel_shell_of(b);
  if (!of_b.closed) return false;
  dravel_model& model = dravel_model_of(a);
  return dravel_shell_signed_volume(model, of_a) < 0 || dravel_shell_signed_volume(model, of_b) < 0;
}

// Takes back, on leaving, the uv triangulation that a test made for the face: the model is left as the test found it.
class lent_triangulation {
 public:
  explicit lent_triangulation(dravel_face& face) : face_(face), borrowed_(face.plane.uv_triangulation != nullptr) {}
  lent_triangulation(const lent_triangulation&) = delete;
  lent_triangulation& operator=(const lent_triangulation&) = delete;
  ~lent_triangulation() {
    if (!borrowed_) face_.plane.uv_triangulation.reset();
  }

 private:
  dravel_face& face_;
  bool borrowed_;
};

// Whether every inner point of `a` lies back to back with `b`.
bool look_away_from_each_other(dravel_face& a, dravel_face& b) {
  const lent_triangulation on_loan_a(a), on_loan_b(b);
  vx_vector<sample> on_a, on_b;
  if (!succeeded(sample_face(a, on_a)) || !succeeded(sample_face(b, on_b)) || on_a.empty() || on_b.empty()) {
    return false;
  }
  return std::ranges::all_of(on_a, [&](const sample& point) {
    const sample& start = *std::min_element(on_b.begin(), on_b.end(), [&](const sample& p, const sample& q) {
      return distance2(p.xyz, point.xyz) < distance2(q.xyz, point.xyz);
    });
    return lies_back_to_back(point, way_at(a, point.uv), b, start.uv);
  });
}

// Whether two faces that lie on each other within the tolerance are the two walls of a solid thinner than it, as those
// of a thin plate or of a hollow part with a thin wall: each looks away from the other, across the material of one
// solid. Copies of a face look the same way or lie at one place, and parts that touch look at each other across the
// gap between them.
// Once found, they stay walls, as the removal of duplicates never tests them again: the sewing, which asks at every
// edge that it tries, would walk their shells each time.
bool are_walls_of_a_solid(dravel_face& a, dravel_face& b) {
  vx_edge_hash& walls = dravel_model_of(a).wall_face_pairs;
  if (walls.contains({a.number, b.number})) return true;
  if (!look_away_from_each_other(a, b) || !enclose_one_solid(a, b)) return false;
  dravel_trace(a, " face %ld-%ld not duplicate : walls of a solid\n", a.number, b.number);
  walls.insert({a.number, b.number});
  return true;
}

// For faces with the same boundary. False too when it cannot be told.
bool dravel_faces_coincide(dravel_face& a, dravel_face& b) {
  if (dravel_faces_both_planar(a, b)) return true;
  const double tolerance = tolerance_of(a);
  vx_vector<sample> on_a, on_b;
  return boxes_agree(a, b, tolerance) && succeeded(sample_face(a, on_a)) && succeeded(sample_face(b, on_b)) &&
         lie_on_face(on_a, b, on_b, tolerance);
}

// ---- Comparing boundaries ----

struct curve_census {
  int shared = 0, small = 0, degenerated = 0;

  int total() const { return shared + small + degenerated; }
  bool is_mostly_shared() const { return small <= total() / 4; }
};

// Nothing when the face has a curve of some length that the other lacks.
std::optional<curve_census> census_against(const dravel_face& face, const dravel_face& other) {
  curve_census census;
  for (const dravel_curve& curve : face.live_curves()) {
    if (curve.flags.any(dravel_curve_flag::seam)) continue;
    if (dravel_global_curve_of(curve).faces.contains(other.number)) {
      ++census.shared;
    } else if (curve.is_degenerated()) {
      ++census.degenerated;
    } else if (curve.xyz_length < dravel_options_of(face).sewing_tolerance) {
      ++census.small;
    } else {
      return std::nullopt;
    }
  }
  return census;
}

bool have_same_boundary(const dravel_face& a, const dravel_face& b) {
  const std::optional<curve_census> of_a = census_against(a, b), of_b = of_a ? census_against(b, a) : std::nullopt;
  if (!of_b) return false;
  const bool same = of_a->is_mostly_shared() && of_b->is_mostly_shared();
  dravel_info(a, same ? 20 : dravel_trace_verbosity,
              same ? " face %ld-%ld may be duplicate (%ld %ld %ld %ld|| %ld %ld %ld %ld) \n"
                   : " face %ld-%ld not duplicate : (%ld %ld %ld %ld|| %ld %ld %ld %ld) \n",
              a.number, b.number, of_a->shared, of_a->small, of_a->degenerated, of_a->total(), of_b->shared,
              of_b->small, of_b->degenerated, of_b->total());
  return same;
}

bool are_duplicates(dravel_face& a, dravel_face& b) {
  vx_edge_hash& distinct = a.model->compared_face_pairs;
  if (distinct.contains({a.number, b.number})) {
    dravel_trace(a, " face %ld-%ld not duplicate (seen)\n", a.number, b.number);
    return false;
  }
  if (!have_same_boundary(a, b)) return false;
  if (dravel_faces_coincide(a, b) && !are_walls_of_a_solid(a, b)) return true;
  distinct.insert({a.number, b.number});
  return false;
}

// ---- Removal ----

bool has_imposed_discretization(const dravel_face& face) {
  for (const dravel_curve& curve : face.live_curves()) {
    if (!curve.is_internal_point() && curve.required) return true;
  }
  return false;
}

// The curve of the face on the same edge as `curve`; null when there is none.
const dravel_curve* curve_on_edge_of(const dravel_face& face, const dravel_curve& curve) {
  const dravel_model& model = dravel_model_of(face);
  const int edge = model.global_curves.id(curve.global_curve);
  for (const dravel_curve& candidate : face.live_curves_in_space()) {
    if (!candidate.is_internal_point() && model.global_curves.id(candidate.global_curve) == edge) return &candidate;
  }
  return nullptr;
}

// Whether the face has a curve of imposed discretization that `other` does not impose as well, which would go with the
// face: each use of an edge carries its own, and only the kept face's are exported.
bool imposes_alone(const dravel_face& face, const dravel_face& other) {
  for (const dravel_curve& curve : face.live_curves()) {
    if (curve.is_internal_point() || !curve.required) continue;
    const dravel_curve* twin = curve_on_edge_of(other, curve);
    if (!twin || !twin->required) return true;
  }
  return false;
}

// The one of two duplicates that must be kept: a periodic face, or one with an imposed discretization that the other
// lacks. Null when either may go, or neither.
const dravel_face* bound_to_stay(const dravel_face& a, const dravel_face& b) {
  const bool a_periodic = dravel_face_has_input_periodicity(a), b_periodic = dravel_face_has_input_periodicity(b);
  if (a_periodic != b_periodic) return a_periodic ? &a : &b;
  if (a_periodic) return nullptr;
  const bool a_imposed = has_imposed_discretization(a), b_imposed = has_imposed_discretization(b);
  if (a_imposed != b_imposed) return a_imposed ? &a : &b;
  const bool a_alone = imposes_alone(a, b), b_alone = imposes_alone(b, a);
  return a_alone != b_alone ? (a_alone ? &a : &b) : nullptr;
}

// Two faces that each impose a discretization of their own both stay. Where their imposed curves are the same, as on a
// wall that two shells share and a required edge crosses, keeping both would lay one mesh on the other.
bool may_spare_either(const dravel_face& a, const dravel_face& b) {
  return !dravel_face_has_input_periodicity(a) && !dravel_face_has_input_periodicity(b) &&
         !(imposes_alone(a, b) && imposes_alone(b, a));
}

void dravel_face_absorb_duplicate(const dravel_face& removed, dravel_face& kept) {
  kept.merged_faces.push_back(removed.number);
  kept.merged_faces.insert(kept.merged_faces.end(), removed.merged_faces.begin(), removed.merged_faces.end());
}

// The way that the mesh of the face looks, at the centre of its uv box; zero when it cannot be told.
vec3 way_of(const dravel_face& face) { return way_at(face, face.uv_box.centre()); }

// Whether the face lies on the left of a segment of one of its curves in uv: a ray from the segment's middle,
// leftwards, leaves the face an odd number of times.
bool lies_left_of(const dravel_face& face, const dravel_curve& along, int segment) {
  const vec2 from = along.points[segment].uv, to = along.points[segment + 1].uv;
  const vec2 middle = 0.5 * (from + to), left{from.y - to.y, to.x - from.x};
  bool inside = false;
  for (const dravel_curve& curve : face.boundary_curves()) {
    for (int i = curve.first; i < curve.last; ++i) {
      if (&curve == &along && i == segment) continue;
      const vec2 a = curve.points[i].uv, b = curve.points[i + 1].uv;
      // Half-open, so that a ray through a point between two segments counts one of them.
      if ((cross(left, a - middle) > 0) == (cross(left, b - middle) > 0)) continue;
      if (cross(a - middle, b - a) / cross(left, b - a) > 0) inside = !inside;
    }
  }
  return inside;
}

// The way in which the boundary of the face, run with its mesh on the left, follows the curve: 1 from its start to its
// finish, -1 back, 0 when it cannot be told. A shell that faces one way runs each curve between two of its faces both
// ways, once in each face.
int way_along(const dravel_face& face, const dravel_curve& curve) {
  const int orientation = vx_get(vornix_cad_face_get_orientation, face.cad_face.get());
  if (orientation != VORNIX_ORIENTATION_FORWARD && orientation != VORNIX_ORIENTATION_REVERSED) return 0;
  int longest = -1;
  double longest_length2 = 0;
  for (int i = curve.first; i < curve.last; ++i) {
    const double length2 = distance2(curve.points[i].uv, curve.points[i + 1].uv);
    if (length2 > longest_length2) longest = i, longest_length2 = length2;
  }
  if (longest < 0) return 0;
  // Run with the face on its left in uv, the boundary turns about the surface's normal; a reversed face's mesh faces
  // the other way.
  return (lies_left_of(face, curve, longest) ? 1 : -1) * (orientation == VORNIX_ORIENTATION_FORWARD ? 1 : -1);
}

// How the face runs `curve` of another face, as way_along tells; 0 when it cannot be told.
int way_along_edge_of(const dravel_face& face, const dravel_curve& curve) {
  const dravel_curve* own = curve_on_edge_of(face, curve);
  return own ? way_along(face, *own) * dravel_curves_same_orientation(curve, *own) : 0;
}

// Two faces that lie on each other, of which one goes.
struct duplicate_pair {
  int first = 0, second = 0;  // face numbers, in the order met
  int kept = 0;               // 0 until chosen
};

// The duplicates of a wall that two shells share come from either shell, which face it opposite ways. The wall is to
// keep one way throughout: next to a pair already chosen, a pair keeps the face that joins that pair's kept face as
// one shell would.
class duplicate_removal {
 public:
  explicit duplicate_removal(dravel_model& model) : model_(model) {}

  void find_pairs() {
    for (int slot = 1; slot <= model_.global_curves.size(); ++slot) {
      if (model_.global_curves.id(slot) != slot) continue;
      const vx_int_set& faces = model_.global_curves[slot].faces;
      for (int i = 1; i < faces.size(); ++i) {
        for (int j = i + 1; j <= faces.size(); ++j) consider(faces.key(i), faces.key(j));
      }
    }
  }

  void choose_kept_faces() {
    // A pair that must keep one face sets the way of its group, which an arbitrary start would not know.
    for (int start = 0; start < vx_count(pairs_); ++start) {
      if (pairs_[start].kept != 0) spread_from(start);
    }
    for (int start = 0; start < vx_count(pairs_); ++start) {
      if (pairs_[start].kept != 0) continue;
      // The first of a group keeps its second face, as any pair whose ways cannot be told.
      pairs_[start].kept = pairs_[start].second;
      spread_from(start);
    }
  }

  int remove_spares() {
    int count = 0;
    for (const duplicate_pair& pair : pairs_) {
      dravel_face &first = model_.face(pair.first), &second = model_.face(pair.second);
      if (!first.is_live() || !second.is_live()) continue;
      dravel_face& spare = pair.kept == pair.first ? second : first;
      dravel_info(first, 20, &spare == &first ? " removing double face %ld \n" : " removing double face bis %ld \n",
                  spare.number);
      dravel_face_absorb_duplicate(spare, &spare == &first ? second : first);
      vx_tolerate(dravel_face_remove(spare, dravel_removal_reason::optimized_out));
      ++model_.statistics.removed_duplicate_faces;
      ++count;
    }
    return count;
  }

 private:
  void consider(int a, int b) {
    if (pair_of_.contains(a) || pair_of_.contains(b)) return;
    dravel_face &first = model_.face(a), &second = model_.face(b);
    if (!first.is_live() || !second.is_live() || !are_duplicates(first, second)) return;
    duplicate_pair pair{a, b};
    if (const dravel_face* stays = bound_to_stay(first, second)) {
      pair.kept = stays->number;
    } else if (!may_spare_either(first, second)) {
      return;
    }
    pair_of_.set(a, vx_count(pairs_));
    pair_of_.set(b, vx_count(pairs_));
    pairs_.push_back(pair);
  }

  // Each pair not yet chosen that `start` reaches through pairs not yet chosen keeps the face that looks the way of the
  // pair that reached it.
  void spread_from(int start) {
    vx_vector<int> reached{start};
    while (!reached.empty()) {
      const int p = reached.back();
      reached.pop_back();
      for (const int q : neighbours_of(p)) {
        if (pairs_[q].kept != 0) continue;
        pairs_[q].kept = kept_beside(pairs_[q], model_.face(pairs_[p].kept));
        reached.push_back(q);
      }
    }
  }

  // The pair whose faces hold the curve with those of pair p and no other face does, or -1. Their kept faces alone
  // then hold the curve, which a wall that faces one way runs both ways. Where the walls of three shells or more meet,
  // or a wall meets the skin of a shell, no such way binds one wall to another: walls of pairs there would turn each
  // other round a loop, and each faces the way of its own pairs.
  int sole_partner(int p, const vx_int_set& faces) const {
    if (faces.size() != 4) return -1;
    int partner = -1;
    for (int k = 1; k <= faces.size(); ++k) {
      const int* q = pair_of_.find(faces.key(k));
      if (!q) return -1;
      if (*q == p) continue;
      if (partner >= 0 && partner != *q) return -1;
      partner = *q;
    }
    return partner;
  }

  // The pairs that hold a curve of a face of pair p with it alone, in the order of its faces' curves.
  vx_vector<int> neighbours_of(int p) const {
    vx_vector<int> found;
    for (const int number : {pairs_[p].first, pairs_[p].second}) {
      for (const dravel_curve& curve : model_.face(number).live_curves()) {
        if (curve.is_internal_point()) continue;
        const int q = sole_partner(p, dravel_global_curve_of(curve).faces);
        if (q >= 0 && !vx_contains(found, q)) found.push_back(q);
      }
    }
    return found;
  }

  // The face of the pair that runs an edge it shares with `kept` the other way, as a shell that faces one way does,
  // across any angle; when no edge tells, the face that looks the way of `kept`.
  int kept_beside(const duplicate_pair& pair, const dravel_face& kept) const {
    const dravel_face &first = model_.face(pair.first), &second = model_.face(pair.second);
    for (const dravel_curve& curve : kept.live_curves_in_space()) {
      const vx_int_set& faces = dravel_global_curve_of(curve).faces;
      if (curve.is_internal_point() || !faces.contains(first.number) || !faces.contains(second.number)) continue;
      const int way = way_along(kept, curve);
      if (way == 0) continue;
      const int along_first = way_along_edge_of(first, curve), along_second = way_along_edge_of(second, curve);
      if (along_first == -way && along_second == way) return pair.first;
      if (along_second == -way && along_first == way) return pair.second;
    }
    return looking_like(pair, way_of(kept));
  }

  int looking_like(const duplicate_pair& pair, vec3 way) const {
    const double first = dot(way_of(model_.face(pair.first)), way), second = dot(way_of(model_.face(pair.second)), way);
    return first > second ? pair.first : pair.second;
  }

  dravel_model& model_;
  vx_vector<duplicate_pair> pairs_;
  vx_int_map pair_of_;  // face number -> its pair
};

}  // namespace

bool dravel_faces_lie_on_each_other(dravel_face& a, dravel_face& b) {
  if (dravel_model_of(a).wall_face_pairs.contains({a.number, b.number})) return false;
  const double tolerance = tolerance_of(a);
  vx_vector<sample> on_a, on_b;
  return boxes_agree(a, b, tolerance) && succeeded(sample_face(a, on_a)) && succeeded(sample_face(b, on_b)) &&
         !on_a.empty() && lie_on_face(on_a, b, on_b, tolerance) && !are_walls_of_a_solid(a, b);
}

void dravel_remove_duplicate_faces(dravel_model& model) {
  int count = 0;
  // A face kept of one pair may lie on a third, which the next round finds.
  for (int removed = -1; removed != 0; count += removed) {
    duplicate_removal removal(model);
    removal.find_pairs();
    removal.choose_kept_faces();
    removed = removal.remove_spares();
  }
  if (count != 0) dravel_info(model, 20, "Removed %ld duplicate faces \n", count);
}
