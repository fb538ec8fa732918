// Smoothing: each free vertex moves part of the way to where its neighbours would have it.
#include <algorithm>
#include <array>

#include "mesh2d/measures.h"
#include "mesh2d/operators.h"
#include "mesh2d/optimise/optimise.h"
#include "mesh2d/point.h"

namespace {

constexpr double kDamping = 0.4;
constexpr double kQuadDiagonal = 1.41421356237;
constexpr double kMaxQuadWorsening = 5;
// A lone triangle whose height over its longest side is below this share of its shortest side is all but flat: its two
// corners on that side are under three degrees each, its widest within six degrees of a straight angle.
constexpr double kFlatTriangle = 0.05;
// Fractions of the shortest edge at the vertex; a shorter move is not worth a surface evaluation.
constexpr double kNegligibleMove = 0.01;
constexpr double kNegligibleQuadMove = 0.001;
// A move measures every element around the vertex: a pass over a face of 100,000 vertices takes a tenth of a second.
constexpr int kVerticesPerPoll = 1 << 14;

// A lone triangle, or a quadrilateral named by one of its triangles.
struct element {
  int triangle;
  int diagonal;             // the edge to the partner, or -1
  kelvra_mesh2d_quad quad;  // of a quadrilateral: its corners, which a move of the vertex leaves as they are
  double new_shape = 0;     // of a quadrilateral, once the move has been judged

  bool is_quad() const { return diagonal >= 0; }
};

struct neighbour {
  int vertex;
  double target;  // the metric length wanted of the segment to it
  bool is_edge;   // not the far corner of a quadrilateral
  bool in_quad;   // some quadrilateral has it for a corner
};

// What the neighbours ask of a vertex.
struct pull {
  vec2 sum;  // of the places where each would have it
  double worst_deviation = 0;
  double shortest2 = vx_infinity;  // in (u,v)
  bool out_of_range = false;
};

double stretch(double target, double length) { return length > 0 ? target / length : 1; }

// Works on one vertex at a time; the lists are kept for their memory.
class relocator {
 public:
  relocator(kelvra_mesh2d& mesh, double factor) : mesh_(mesh), factor_(factor) {}

  // A move stamps the triangles around the vertex with `stamp`.
  vx_status relocate(int v, int stamp, bool& moved) {
    moved = false;
    v_ = v;
    VX_TRY(kelvra_mesh2d_vertex_ball(mesh_, v, ball_));
    if (ball_.empty() || touches_structure()) return VX_OK;
    list_elements();
    if (!list_neighbours()) return VX_OK;

    pull wanted;
    VX_TRY(measure_pull(wanted));
    if (!wanted.out_of_range) return VX_OK;
    const vec2 target = lerp(mesh_.uv(v), wanted.sum / vx_count(neighbours_), kDamping);
    const double negligible = has_quad_ ? kNegligibleQuadMove : kNegligibleMove;
    if (!(distance2(target, mesh_.uv(v)) >= vx_square(negligible) * wanted.shortest2)) return VX_OK;
    if (!kelvra_mesh2d_ball_move_valid(mesh_, v, target, ball_)) return VX_OK;

    kelvra_mesh2d_point place;
    VX_TRY(kelvra_mesh2d_eval_point(mesh_, target, place));
    if (has_quad_ && !keeps_quads(place)) return VX_OK;
    VX_TRY(keeps_lengths(place, wanted.worst_deviation, moved));
    // Last, as the lengths turn down most moves first.
    if (moved && !keeps_triangles_open(place)) moved = false;
    if (moved) commit(place, stamp);
    return VX_OK;
  }

 private:
  bool touches_structure() const {
    return std::ranges::any_of(ball_, [&](int t) {
      const mesh2d_lock lock = mesh_.triangles[t].lock;
      return lock == mesh2d_lock::structured_quad || lock == mesh2d_lock::layer;
    });
  }

  void list_elements() {
    elements_.clear();
    has_quad_ = false;
    for (const int t : ball_) {
      const int partner = mesh_.partner(t);
      const bool listed = partner != 0 && !elements_.empty() &&
                          (partner == elements_.back().triangle || (t == ball_.back() && partner == ball_.front()));
      has_quad_ |= partner != 0;
      if (listed) continue;
      const int diagonal = mesh_.partner_edge(t);
      elements_.push_back(
          {t, diagonal, diagonal >= 0 ? kelvra_mesh2d_pair_quad(mesh_, t, diagonal) : kelvra_mesh2d_quad{}});
    }
  }

  // The first element that has a neighbour decides what is wanted of it.
  neighbour& add_neighbour(int w, double target, bool is_edge) {
    const auto known = std::ranges::find(neighbours_, w, &neighbour::vertex);
    return known != neighbours_.end() ? *known : neighbours_.emplace_back(neighbour{w, target, is_edge, false});
  }

  void add_quad_corners(const element& quad) {
    const kelvra_mesh2d_quad& corners = quad.quad;
    for (int i = 0; i < 4; ++i) {
      if (corners[i] == v_) continue;
      const bool opposite = corners[(i + 2) % 4] == v_;
      neighbour& corner = add_neighbour(corners[i], opposite ? factor_ * kQuadDiagonal : factor_, !opposite);
      corner.in_quad = true;
    }
  }

  // False when a triangle ties the vertex to a locked one.
  bool list_neighbours() {
    neighbours_.clear();
    for (const element& e : elements_) {
      if (e.is_quad()) {
        add_quad_corners(e);
        continue;
      }
      for (const int w : mesh_.triangles[e.triangle].vertices) {
        if (w == v_) continue;
        const bool met_in_quad = add_neighbour(w, 1, true).in_quad;
        if (!met_in_quad && mesh_.vertices[w].flags.any(mesh2d_vertex_flag::locked)) return false;
      }
    }
    return true;
  }

  vx_status measure_pull(pull& wanted) {
    const vec2 uv = mesh_.uv(v_);
    const double longest = mesh_.length_tolerance, shortest = 1 / longest;
    for (const neighbour& n : neighbours_) {
      double length = 0;
      VX_TRY(kelvra_mesh2d_edge_length(mesh_, v_, n.vertex, length));
      const double ratio = stretch(n.target, length);
      wanted.sum += lerp(mesh_.uv(n.vertex), uv, ratio);
      wanted.worst_deviation = std::max(wanted.worst_deviation, std::abs(ratio - n.target));
      wanted.shortest2 = std::min(wanted.shortest2, distance2(uv, mesh_.uv(n.vertex)));
      wanted.out_of_range |= n.is_edge && (length < shortest || length > longest);
    }
    return VX_OK;
  }

  double worst_quad_shape() const {
    double worst = 1;
    for (const element& e : elements_) {
      if (!e.is_quad()) continue;
      const double cached = mesh_.triangle_caches[e.triangle].quality;
      worst = std::max(worst, cached != 0 ? cached : kelvra_mesh2d_quad_shape(mesh_, e.quad));
    }
    return worst;
  }

  // No convex quadrilateral may turn concave, and none may get much worse than the worst is now.
  bool keeps_quads(const kelvra_mesh2d_point& place) {
    const double limit = kMaxQuadWorsening * worst_quad_shape();
    kelvra_mesh2d_vertex& vertex = mesh_.vertices[v_];
    const kelvra_mesh2d_vertex original = vertex;
    for (element& e : elements_) {
      if (!e.is_quad()) continue;
      const bool was_convex = kelvra_mesh2d_quad_convex_uv(mesh_, e.quad);
      vertex.uv = place.uv;
      vertex.xyz = place.xyz;
      e.new_shape = kelvra_mesh2d_quad_shape(mesh_, e.quad);
      const bool is_convex = kelvra_mesh2d_quad_convex_uv(mesh_, e.quad);
      vertex = original;
      if (e.new_shape > limit || (was_convex && !is_convex)) return false;
    }
    return true;
  }

  // No lone triangle that is all but flat may be flattened further: smoothing pulls the middle corner of a cap towards
  // the line through the other two, until it leaves the surface without height there.
  bool keeps_triangles_open(const kelvra_mesh2d_point& place) const {
    // The height over the longest side against the shortest side.
    const auto openness = [](vec3 a, vec3 b, vec3 c) {
      const auto [shortest, longest] = std::minmax({norm(b - a), norm(c - b), norm(a - c)});
      return shortest > 0 ? norm(cross(b - a, c - a)) / (shortest * longest) : 0.0;
    };
    return std::ranges::none_of(elements_, [&](const element& e) {
      if (e.is_quad()) return false;
      std::array<vec3, 3> moved;
      for (int k = 0; k < 3; ++k) {
        const int w = mesh_.triangles[e.triangle].vertices[k];
        moved[k] = w == v_ ? place.xyz : mesh_.xyz(w);
      }
      const auto [a, b, c] = mesh_.triangles[e.triangle].vertices;
      const double after = openness(moved[0], moved[1], moved[2]);
      return after < kFlatTriangle && after < openness(mesh_.xyz(a), mesh_.xyz(b), mesh_.xyz(c));
    });
  }

  // No length may end further from its target than the worst is now.
  vx_status keeps_lengths(const kelvra_mesh2d_point& place, double worst_deviation, bool& kept) const {
    kept = false;
    for (const neighbour& n : neighbours_) {
      const vec3& xyz = mesh_.xyz(n.vertex);
      if (mesh_.max_size != 0 && distance2(place.xyz, xyz) > mesh_.max_size_sq) {
        if (n.in_quad) return VX_OK;
        continue;
      }
      double length = 0;
      VX_TRY(kelvra_mesh2d_edge_length(mesh_, place.xyz, place.size, xyz, mesh_.sizes[n.vertex], length));
      if (std::abs(stretch(n.target, length) - n.target) > worst_deviation) return VX_OK;
    }
    kept = true;
    return VX_OK;
  }

  void commit(const kelvra_mesh2d_point& place, int stamp) {
    kelvra_mesh2d_set_vertex(mesh_, v_, place);
    const auto refresh = [&](int t, double quality) {
      mesh_.triangle_caches[t].quality = quality;
      mesh_.triangle_caches[t].normal_valid = false;
      kelvra_mesh2d_stamp_change(mesh_, t, stamp);
    };
    for (const element& e : elements_) {
      refresh(e.triangle, e.new_shape);
      const int partner = mesh_.partner(e.triangle);
      if (partner != 0 && mesh_.triangles[partner].has_vertex(v_)) refresh(partner, e.new_shape);
    }
  }

  kelvra_mesh2d& mesh_;
  double factor_;
  int v_ = 0;
  vx_vector<int> ball_;
  vx_vector<element> elements_;
  vx_vector<neighbour> neighbours_;
  bool has_quad_ = false;
};

bool is_movable(const kelvra_mesh2d_vertex& vertex) {
  using enum mesh2d_vertex_flag;
  return vertex.flags.any(inserted) && vertex.flags.none(removed, locked) &&
         vertex.layer_mark == mesh2d_layer_mark::none;
}

}  // namespace

bool kelvra_mesh2d_pair_convex_uv(const kelvra_mesh2d& mesh, int t, int k) {
  return kelvra_mesh2d_quad_convex_uv(mesh, kelvra_mesh2d_pair_quad(mesh, t, k));
}

vx_status kelvra_mesh2d_relocate_vertices(kelvra_mesh2d& mesh, int& stamp, int start, int max_passes, double factor,
                                          int& moves) {
  moves = 0;
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  relocator smoother(mesh, factor);
  for (int pass = 0; pass < max_passes; ++pass, ++stamp) {
    VX_TRY(kelvra_mesh2d_poll(mesh));
    const int threshold = pass == 0 ? start : stamp, moves_before = moves;
    for (int v = mesh.boundary_vertex_count + 1; v <= mesh.vertex_count(); ++v) {
      if (v % kVerticesPerPoll == 0) VX_TRY(kelvra_mesh2d_poll(mesh));
      if (mesh.vertex_change_stamps[v] < threshold || !is_movable(mesh.vertices[v])) continue;
      bool moved = false;
      VX_TRY(smoother.relocate(v, stamp + 1, moved));
      moves += moved;
    }
    if (moves == moves_before) break;
  }
  return VX_OK;
}
