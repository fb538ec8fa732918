// Subdivision and smoothing judge a quadrilateral in (u,v), and take the boundary's midpoints where they find them.
// Near a pole, on a tightly curved face or beside a jagged boundary, that leaves a few that are concave in space, or
// folded. Their corners are moved, one at a time, to where the quadrilaterals around them are least distorted.
#include <limits>
#include <optional>

#include "mesh2d/operators.h"
#include "mesh2d/point.h"
#include "mesh2d/quads/elements.h"
#include "mesh2d/quads/quads.h"
#include "mesh2d/sizing.h"

namespace {

// Sines of a corner. Below the first, a quadrilateral is as good as a triangle; nothing is gained above the second.
constexpr double kFlatCorner = 0.02;
constexpr double kFairCorner = 0.25;
// Shrinking a side to nothing would open any corner, so a side this much shorter than the next counts as a flaw too.
constexpr double kLeastSideRatio = 0.02;
constexpr int kMaxPasses = 40;
// When a fold resists, the vertices around it make room: one more ring of them every so many passes.
constexpr int kPassesPerRing = 8;
// Fractions of the way to the rim of a vertex's ball.
constexpr double kSteps[] = {0.4, 0.15, 0.05, 0.01};
// Of the mean area at the corners around a vertex: the range over which a corner goes from sound to folded.
constexpr double kFoldSoftness = 0.1;

// Mended in this order. The cure for folds strives for squares, which would ruin the quadrilaterals of a thin face.
enum class fault { folded_in_uv, concave_in_space };

// The two sides that meet at a corner.
struct corner {
  double area;  // of their parallelogram; negative when the corner is reflex or the quadrilateral upside down
  double length_a, length_b;

  double sine() const { return area == 0 ? 0 : area / (length_a * length_b); }
  double flatness() const {
    const double side_ratio = std::min(length_a, length_b) / std::max(length_a, length_b);
    return vx_square(std::max(kFairCorner - sine(), 0.0)) + vx_square(std::max(1 - side_ratio / kLeastSideRatio, 0.0));
  }
  // 1 in a square. It grows steeply as the area vanishes, but stays finite beyond, to show the way back.
  double distortion(double softness) const {
    return (vx_square(length_a) + vx_square(length_b)) / (area + std::sqrt(vx_square(area) + vx_square(softness)));
  }
};

// The way the surface faces at the middle of a quadrilateral that is mended in space: su x sv, normalised. Nothing
// for one mended in (u,v), or where the surface cannot be sampled.
vec3 surface_up(kelvra_mesh2d& mesh, int t, fault mended) {
  if (mended == fault::folded_in_uv) return {};
  const kelvra_mesh2d_quad quad = mesh2d_corners(mesh, t);
  const vec2 centre = (mesh.uv(quad[0]) + mesh.uv(quad[1]) + mesh.uv(quad[2]) + mesh.uv(quad[3])) / 4;
  kelvra_mesh2d_surface_sample middle;
  if (!mesh2d_succeeded(kelvra_mesh2d_sample_surface(mesh, centre, middle)) || norm(middle.up) == 0) return {};
  return normalized(middle.up);
}

// The way the quadrilateral faces by its diagonals, which is all a quadrilateral folded in (u,v) has.
vec3 diagonal_normal(const kelvra_mesh2d& mesh, int t) {
  const kelvra_mesh2d_quad quad = mesh2d_corners(mesh, t);
  const auto at = [&](int i) { return mesh.xyz(quad[i]); };
  const auto uv = [&](int i) { return mesh.uv(quad[i]); };
  const double way_up = cross(uv(2) - uv(0), uv(3) - uv(1)) < 0 ? -1 : 1;
  return way_up * normalized(cross(at(2) - at(0), at(3) - at(1)));
}

// Each corner is measured against the quadrilateral's diagonals, and against `up`, the surface's way, unless that is
// nothing; it counts as the flatter of the two. The diagonals show a corner reflex in the quadrilateral's own plane,
// where on a tightly curved face the surface at one point would not. But a quadrilateral turned over in space turns
// its diagonals with it: against them its corners look sound, against the surface they are reflex.
std::array<corner, 4> measure_corners(const kelvra_mesh2d& mesh, int t, const vec3& up) {
  const kelvra_mesh2d_quad quad = mesh2d_corners(mesh, t);
  const auto at = [&](int i) { return mesh.xyz(quad[i % 4]); };
  const vec3 across = diagonal_normal(mesh, t);
  const bool has_up = norm(up) != 0;
  // Each side is one corner's first and the next corner's second, turned round.
  std::array<vec3, 4> sides;
  std::array<double, 4> lengths;
  for (int i = 0; i < 4; ++i) {
    sides[i] = at(i + 1) - at(i);
    lengths[i] = norm(sides[i]);
  }
  std::array<corner, 4> corners;
  for (int i = 0; i < 4; ++i) {
    const vec3 area = cross(sides[i], -sides[(i + 3) % 4]);
    corners[i] = {has_up ? std::min(dot(area, across), dot(area, up)) : dot(area, across), lengths[i],
                  lengths[(i + 3) % 4]};
  }
  return corners;
}

class untangler {
 public:
  untangler(kelvra_mesh2d& mesh, fault mended) : mesh_(mesh), fault_(mended) {}

  vx_status run() {
    moved_at_.assign(mesh_.vertices.size(), 0);
    settled_at_.assign(mesh_.vertices.size(), -1);
    up_taken_at_.assign(mesh_.triangles.size(), -1);
    ups_taken_.resize(mesh_.triangles.size());
    tangle_seen_at_.assign(mesh_.triangles.size(), -1);
    tangle_seen_.resize(mesh_.triangles.size());
    for (int t = 1; t <= mesh_.triangle_count(); ++t) watch(t);
    bool moved = true;
    for (int pass = 0; pass < kMaxPasses && moved; ++pass) {
      vx_int_set vertices;
      VX_TRY(list_vertices(fault_ == fault::folded_in_uv ? pass / kPassesPerRing : 0, vertices));
      moved = false;
      for (const int v : vertices) VX_TRY(ease(v, moved));
    }
    return VX_OK;
  }

 private:
  bool is_folded(int t) const {
    const auto [a, b, c] = mesh_.triangles[t].vertices;
    return mesh_.uv_area(a, b, c) < 0;
  }

  // Whether a corner of the quadrilateral of t has moved since the count of moves was `since`.
  bool has_moved(int t, int since) const {
    return since < 0 || std::ranges::any_of(mesh2d_corners(mesh_, t), [&](int v) { return moved_at_[v] > since; });
  }

  bool is_tangled(int t) {
    if (!has_moved(t, tangle_seen_at_[t])) return tangle_seen_[t];
    tangle_seen_at_[t] = moves_;
    tangle_seen_[t] = fault_ == fault::folded_in_uv
                          ? is_folded(t) || is_folded(mesh_.partner(t))
                          : std::ranges::any_of(measure_corners(mesh_, t, surface_up_of(t)),
                                                [](const corner& c) { return c.sine() < kFlatCorner; });
    return tangle_seen_[t];
  }

  // surface_up, sampled again only once a corner has moved.
  vec3 surface_up_of(int t) {
    if (has_moved(t, up_taken_at_[t])) {
      up_taken_at_[t] = moves_;
      ups_taken_[t] = surface_up(mesh_, t, fault_);
    }
    return ups_taken_[t];
  }

  // Whether v was found best where it is, and nothing it was weighed against has moved since.
  bool is_settled(int v) const {
    const int since = settled_at_[v];
    if (since < 0) return false;
    return std::ranges::none_of(star_.elements, [&](int t) { return has_moved(t, since); }) &&
           std::ranges::none_of(star_.ball, [&](int t) {
             return std::ranges::any_of(mesh_.triangles[t].vertices, [&](int w) { return moved_at_[w] > since; });
           });
  }

  void watch(int t) {
    if (t < mesh_.partner(t) && mesh_.is_usable(t) && is_tangled(t)) watched_.add(t);
  }

  void add_free_corners(int t, vx_int_set& vertices) const {
    for (const int v : mesh2d_corners(mesh_, t)) {
      if (mesh2d_is_free_vertex(mesh_, v)) vertices.add(v);
    }
  }

  vx_status list_vertices(int rings, vx_int_set& vertices) {
    for (const int t : watched_) {
      if (is_tangled(t)) add_free_corners(t, vertices);
    }
    for (int ring = 0, i = 1; ring < rings; ++ring) {
      for (const int last = vertices.size(); i <= last; ++i) {
        VX_TRY(collect_quads(vertices.key(i)));
        for (const int t : star_.elements) add_free_corners(t, vertices);
      }
    }
    return VX_OK;
  }

  vx_status collect_quads(int v) {
    VX_TRY(star_.collect(mesh_, v));
    std::erase_if(star_.elements, [&](int t) { return mesh_.partner(t) == 0; });
    return VX_OK;
  }

  // The surface turns little over one move, so the quadrilaterals keep the surface's way they had before it.
  void take_surface_ups() {
    ups_.clear();
    for (const int t : star_.elements) ups_.push_back(surface_up_of(t));
  }

  // With a measure that is never negative, the sum stops as soon as it reaches `enough`, the rest could only add to it.
  template <class Measure>
  double sum_over_corners(Measure measure, double enough = std::numeric_limits<double>::infinity()) const {
    double sum = 0;
    for (int i = 0; i < vx_count(star_.elements) && !(sum >= enough); ++i) {
      const int t = star_.elements[i];
      for (const corner& c : measure_corners(mesh_, t, ups_[i])) sum += measure(c);
    }
    return sum;
  }

  // Steps towards the rim suit any stretch of the parameters, unlike steps along u and v.
  void list_places(int v) {
    const bool folded = std::ranges::any_of(star_.ball, [&](int t) { return is_folded(t); });
    places_.clear();
    for (const int t : star_.ball) {
      const kelvra_mesh2d_triangle& triangle = mesh_.triangles[t];
      const vec2 start = mesh_.uv(triangle.edge_start(triangle.corner_of(v)));
      const vec2 end = mesh_.uv(triangle.edge_end(triangle.corner_of(v)));
      for (const vec2 target : {start, midpoint(start, end)}) {
        for (const double step : kSteps) {
          const vec2 uv = lerp(mesh_.uv(v), target, step);
          if (folded || kelvra_mesh2d_ball_move_valid(mesh_, v, uv, star_.ball)) places_.push_back(uv);
        }
      }
    }
  }

  // Nothing when v is best where it is.
  std::optional<vec2> best_place(int v) {
    const double total_area = sum_over_corners([](const corner& c) { return std::abs(c.area); });
    const double softness = kFoldSoftness * total_area / (4 * vx_count(star_.elements));
    const auto badness = [&](const corner& c) {
      return fault_ == fault::folded_in_uv ? c.distortion(softness) : c.flatness();
    };
    kelvra_mesh2d_vertex& vertex = mesh_.vertices[v];
    const vx_on_exit restore([&, original = vertex] { vertex = original; });

    double least = sum_over_corners(badness);
    std::optional<vec2> best;
    for (const vec2 uv : places_) {
      vertex.uv = uv;
      if (!mesh2d_succeeded(kelvra_mesh2d_surface_point(mesh_, uv, vertex.xyz))) continue;
      if (const double found = sum_over_corners(badness, least); found < least) {
        least = found;
        best = uv;
      }
    }
    return best;
  }

  vx_status ease(int v, bool& moved) {
    VX_TRY(collect_quads(v));
    if (star_.touches_layer || star_.elements.empty() || is_settled(v)) return VX_OK;
    take_surface_ups();
    list_places(v);
    const std::optional<vec2> uv = best_place(v);
    kelvra_mesh2d_point point;
    if (!uv || !mesh2d_succeeded(kelvra_mesh2d_eval_point(mesh_, *uv, point))) {
      settled_at_[v] = moves_;
      return VX_OK;
    }

    kelvra_mesh2d_set_vertex(mesh_, v, point);
    moved_at_[v] = ++moves_;
    for (const int t : star_.ball) kelvra_mesh2d_forget_shape(mesh_, t);
    for (const int t : star_.elements) watch(std::min(t, mesh_.partner(t)));
    moved = true;
    return VX_OK;
  }

  kelvra_mesh2d& mesh_;
  const fault fault_;
  vx_int_set watched_;  // the quadrilaterals that are or were tangled, each by its first triangle
  kelvra_mesh2d_star star_;
  vx_vector<vec2> places_;
  vx_vector<vec3> ups_;  // of star_.elements, as surface_up gives them
  // Each pass weighs again only what has moved: the moves are counted, and each vertex keeps the count at its last
  // move, each triangle the count at which its quadrilateral's surface way and tangle were last worked out.
  int moves_ = 0;
  vx_vector<int> moved_at_;
  vx_vector<int> settled_at_;  // the count at which the vertex was last found best where it is, or -1
  vx_vector<int> up_taken_at_;
  vx_vector<vec3> ups_taken_;
  vx_vector<int> tangle_seen_at_;
  vx_vector<char> tangle_seen_;
};

}  // namespace

namespace {

// Whether the split of the quadrilateral (a, b, c, d) along a-c has a half that faces against `up`, or none at all.
bool split_turns_over(const vec3& a, const vec3& b, const vec3& c, const vec3& d, const vec3& up) {
  return dot(cross(b - a, c - a), up) <= 0 || dot(cross(c - a, d - a), up) <= 0;
}

// Folded in (u,v), or turned over in space: split along either diagonal, one half lies on the other.
vx_status is_turned_over(kelvra_mesh2d& mesh, int t, bool& turned) {
  const kelvra_mesh2d_quad quad = mesh2d_corners(mesh, t);
  const auto uv = [&](int i) { return mesh.uv(quad[i % 4]); };
  const auto split_folds = [&](int i) {
    return mesh2d_area(uv(i), uv(i + 1), uv(i + 2)) <= 0 || mesh2d_area(uv(i + 2), uv(i + 3), uv(i)) <= 0;
  };
  turned = split_folds(0) && split_folds(1);
  kelvra_mesh2d_surface_sample middle;
  if (turned || !mesh2d_succeeded(kelvra_mesh2d_sample_surface(mesh, (uv(0) + uv(1) + uv(2) + uv(3)) / 4, middle))) {
    return VX_OK;
  }
  const auto at = [&](int i) { return mesh.xyz(quad[i % 4]); };
  turned = split_turns_over(at(0), at(1), at(2), at(3), middle.up) &&
           split_turns_over(at(1), at(2), at(3), at(0), middle.up);
  return VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_check_quads(kelvra_mesh2d& mesh, bool& sound) {
  sound = true;
  for (int t = 1; t <= mesh.triangle_count() && sound; ++t) {
    if (!mesh.is_usable(t) || t > mesh.partner(t) || mesh2d_is_layer(mesh, t)) continue;
    bool turned = false;
    VX_TRY(is_turned_over(mesh, t, turned));
    sound = !turned;
  }
  return VX_OK;
}

vx_status kelvra_mesh2d_untangle_quads(kelvra_mesh2d& mesh) {
  VX_TRY(untangler(mesh, fault::folded_in_uv).run());
  return untangler(mesh, fault::concave_in_space).run();
}
