// Removing lone triangles together with one of their vertices, where the elements around it form a known pattern.
#include "mesh2d/operators.h"
#include "mesh2d/quads/quad_operators.h"

namespace {

// A vertex of a lone triangle, with its star. Each pattern sets `done` to pass on to the next triangle.
class removal_site {
 public:
  using pattern = vx_status (removal_site::*)(bool& done);

  explicit removal_site(const kelvra_mesh2d_quad_job& job) : job_(job), mesh_(job.mesh) {}

  vx_status scan(pattern try_pattern) {
    return mesh2d_for_each_lone_triangle(mesh_, [&](int t) -> vx_status {
      bool done = false;
      t_ = t;
      for (int k = 0; k < 3 && !done; ++k) {
        v_ = mesh_.triangles[t].vertices[k];
        VX_TRY(star_.collect(mesh_, v_));
        if (!star_.touches_layer) VX_TRY((this->*try_pattern)(done));
      }
      return VX_OK;
    });
  }

  vx_status all_triangles(bool& done) {
    const bool three = star_.consists_of(3, 0), four = star_.consists_of(4, 0);
    done = three || four;
    return three ? remove_among_three() : four ? remove_among_four() : VX_OK;
  }

  // The quadrilateral shrinks to a triangle, and two of the three triangles become a quadrilateral.
  vx_status three_triangles(bool& done) {
    if (!star_.consists_of(3, 1)) return VX_OK;
    const int position = quad_position(), half = star_.element(position), other_half = mesh_.partner(half);
    if (!mesh2d_is_unlocked(mesh_, half)) return VX_OK;

    const int middle = star_.element(position + 2);
    const int first = star_.lone_triangle(star_.lone_triangle(0) == middle ? 1 : 0);
    const int last = star_.lone_triangle(star_.lone_triangle(2) == middle ? 1 : 2);
    const kelvra_mesh2d_quad outline = rim_quad(first, last);
    if (!job_.accepts(outline)) return VX_OK;

    VX_TRY(collapse_onto(*std::ranges::find_if(outline, [&](int w) { return mesh_.triangles[half].has_vertex(w); }),
                         done));
    if (!done) return VX_OK;
    pair_survivors(std::array{first, middle, last});
    job_.renew({half, other_half, first, middle, last});
    return VX_OK;
  }

  // Both triangles go, and the quadrilateral stretches to their common far corner.
  vx_status two_triangles(bool& done) {
    if (!star_.consists_of(2, 1)) return VX_OK;
    const int position = quad_position(), half = star_.element(position);
    if (!mesh2d_is_unlocked(mesh_, half)) return VX_OK;

    const int target = rim(star_.element(position + 1))[1];
    kelvra_mesh2d_quad stretched = mesh2d_corners(mesh_, half);
    std::ranges::replace(stretched, v_, target);
    if (!job_.accepts(stretched)) return VX_OK;
    VX_TRY(collapse_onto(target, done));
    if (done) job_.renew({half, mesh_.partner(half)});
    return VX_OK;
  }

  // What is left of the two quadrilaterals is for the next pairing to sort out.
  vx_status one_triangle(bool& done) {
    if (!mesh2d_is_free_vertex(mesh_, v_) || !star_.consists_of(1, 2)) return VX_OK;
    const auto [a, b] = rim(t_);
    const int target = distance2(mesh_.xyz(v_), mesh_.xyz(a)) < distance2(mesh_.xyz(v_), mesh_.xyz(b)) ? a : b;
    const int first = star_.element(star_.lone[0] + 1), second = star_.element(star_.lone[0] + 2);
    const int halves[] = {first, mesh_.partner(first), second, mesh_.partner(second)};
    kelvra_mesh2d_unpair(mesh_, first);
    kelvra_mesh2d_unpair(mesh_, second);

    VX_TRY(collapse_onto(target, done));
    if (!done) return VX_OK;
    job_.stamp_vertex(target);
    for (const int half : halves) job_.renew_triangle(half);
    return VX_OK;
  }

  // The two quadrilaterals on the edge v-u each lose the half that holds it, and take a lone triangle instead.
  vx_status twin_triangles(bool& done) {
    if (!mesh2d_is_free_vertex(mesh_, v_) || !star_.consists_of(1, 3)) return VX_OK;
    const int facing = star_.element(star_.lone[0] + 2), u = mesh2d_corners_from(mesh_, facing, v_)[1];
    VX_TRY(twin_star_.collect(mesh_, u));
    if (!twin_star_.consists_of(1, 3)) return VX_OK;
    const int twin = twin_star_.lone_triangle(0), facing_twin = twin_star_.element(twin_star_.lone[0] + 2);
    if (mesh2d_is_half_of(mesh_, facing_twin, facing)) return VX_OK;

    if (!turn_away(t_, u) || mesh2d_is_layer_vertex(mesh_, u) || !turn_away(twin, v_)) return VX_OK;
    const std::array<int, 8> own = halves_in(star_), twins = halves_in(twin_star_);
    if (!take_half(twin, facing) || !take_half(t_, facing_twin)) return VX_OK;

    bool collapsed = false;
    VX_TRY(kelvra_mesh2d_collapse_vertex(mesh_, v_, u, nullptr, false, collapsed));
    job_.stamp_vertex(v_);
    job_.stamp_vertex(u);
    for (const int t : own) job_.renew_triangle(t);
    for (const int t : twins) job_.renew_triangle(t);
    done = true;
    return VX_OK;
  }

 private:
  // The edge of a triangle of the ball that faces the vertex.
  std::array<int, 2> rim(int t) const {
    const kelvra_mesh2d_triangle& triangle = mesh_.triangles[t];
    const int k = triangle.corner_of(v_);
    return {triangle.edge_start(k), triangle.edge_end(k)};
  }

  kelvra_mesh2d_quad rim_quad(int first, int second) const {
    const std::array<int, 2> a = rim(first), b = rim(second);
    return {a[0], a[1], b[0], b[1]};
  }

  int quad_position() const {
    int position = 0;
    while (mesh_.partner(star_.element(position)) == 0) ++position;
    return position;
  }

  vx_status collapse_onto(int target, bool& collapsed) {
    return kelvra_mesh2d_collapse_vertex(mesh_, v_, target, &star_.ball, false, collapsed);
  }

  vx_status collapse_onto_any(std::span<const int> targets, bool& collapsed) {
    for (const int target : targets) {
      if (!collapsed) VX_TRY(collapse_onto(target, collapsed));
    }
    return VX_OK;
  }

  // Exactly two of the triangles are still live, and they are neighbours. Returns one of them.
  int pair_survivors(std::span<const int> triangles) {
    const auto is_live = [&](int t) { return mesh_.triangles[t].is_live(); };
    const int first = *std::find_if(triangles.begin(), triangles.end(), is_live);
    const int last = *std::find_if(triangles.rbegin(), triangles.rend(), is_live);
    kelvra_mesh2d_pair(mesh_, first, mesh_.triangles[first].edge_to(last));
    return first;
  }

  vx_status remove_among_three() {
    const std::array<int, 2> targets = rim(star_.ball[0]);
    bool collapsed = false;
    VX_TRY(collapse_onto_any(targets, collapsed));
    if (!collapsed) return VX_OK;
    for (const int w : targets) job_.stamp_vertex(w);
    return VX_OK;
  }

  vx_status remove_among_four() {
    const kelvra_mesh2d_quad outline = rim_quad(star_.ball[0], star_.ball[2]);
    bool collapsed = false;
    if (job_.accepts(outline)) VX_TRY(collapse_onto_any(outline, collapsed));
    if (!collapsed) return VX_OK;
    const int half = pair_survivors(star_.ball);
    job_.renew({half, mesh_.partner(half)});
    return VX_OK;
  }

  // Sees to it that the half of a quadrilateral that touches the lone triangle does not reach vertex w.
  bool turn_away(int lone, int w) {
    for (const int n : mesh_.triangles[lone].neighbours) {
      if (mesh_.triangles[n].has_vertex(w)) return mesh2d_turn_diagonal(mesh_, n);
    }
    return true;
  }

  // Pairs a lone triangle with the half of q's quadrilateral that it touches.
  bool take_half(int lone, int q) {
    const int k = mesh2d_edge_to_either(mesh_, lone, q, mesh_.partner(q));
    if (k < 0 || mesh_.triangles[lone].is_constrained(k)) return false;
    kelvra_mesh2d_pair(mesh_, lone, k);
    return true;
  }

  // Of a star of four elements; 0 for the half that a lone triangle lacks.
  std::array<int, 8> halves_in(const kelvra_mesh2d_star& star) const {
    std::array<int, 8> halves;
    for (int i = 0; i < 4; ++i) {
      halves[2 * i] = star.element(i);
      halves[2 * i + 1] = mesh_.partner(star.element(i));
    }
    return halves;
  }

  const kelvra_mesh2d_quad_job& job_;
  kelvra_mesh2d& mesh_;
  int t_ = 0, v_ = 0;
  kelvra_mesh2d_star star_, twin_star_;
};

}  // namespace

vx_status kelvra_mesh2d_remove_vertex_all_triangles(const kelvra_mesh2d_quad_job& job) {
  return removal_site(job).scan(&removal_site::all_triangles);
}

vx_status kelvra_mesh2d_remove_vertex_three_triangles(const kelvra_mesh2d_quad_job& job) {
  return removal_site(job).scan(&removal_site::three_triangles);
}

vx_status kelvra_mesh2d_remove_vertex_two_triangles(const kelvra_mesh2d_quad_job& job) {
  return removal_site(job).scan(&removal_site::two_triangles);
}

vx_status kelvra_mesh2d_remove_vertex_one_triangle(const kelvra_mesh2d_quad_job& job) {
  return removal_site(job).scan(&removal_site::one_triangle);
}

vx_status kelvra_mesh2d_merge_triangle_vertices(const kelvra_mesh2d_quad_job& job) {
  return removal_site(job).scan(&removal_site::twin_triangles);
}
