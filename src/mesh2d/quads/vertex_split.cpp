// Two lone triangles that meet tip to tip in a row of quadrilaterals: splitting the tip gives each a fourth corner.
#include "mesh2d/finish.h"
#include "mesh2d/quads/quad_operators.h"

namespace {

// The outline of the star counts as straight where its cosine is at most this.
constexpr double kStraight = -0.9;
constexpr double kStraightWithMeshflow = -0.5;

// Half of the star's outline: the base of a lone triangle, then the rim of the two quadrilaterals that follow it.
struct half_outline {
  int base_start, base_end;
  int first_corner, middle, second_corner;
};

half_outline outline_from(const kelvra_mesh2d& mesh, const kelvra_mesh2d_star& star, int v, int position) {
  const kelvra_mesh2d_triangle& lone = mesh.triangles[star.element(position)];
  const kelvra_mesh2d_quad first = mesh2d_corners_from(mesh, star.element(position + 1), v);
  const kelvra_mesh2d_quad second = mesh2d_corners_from(mesh, star.element(position + 2), v);
  const int tip = lone.corner_of(v);
  return {lone.edge_start(tip), lone.edge_end(tip), first[2], first[3], second[2]};
}

// Whether the half bends only at its two corners, as that of a rectangle does.
bool is_straight(const kelvra_mesh2d& mesh, const half_outline& half, const half_outline& before) {
  const double limit = mesh.meshflow != 0 ? kStraightWithMeshflow : kStraight;
  const auto straight_at = [&](int from, int at, int to) {
    return kelvra_mesh2d_cos_angle_3d(mesh.xyz(at), mesh.xyz(from), mesh.xyz(to)) <= limit;
  };
  return straight_at(half.first_corner, half.middle, half.second_corner) &&
         straight_at(before.second_corner, half.base_start, half.base_end) &&
         straight_at(half.base_start, half.base_end, half.first_corner);
}

vx_status try_split(kelvra_mesh2d& mesh, int v, kelvra_mesh2d_star& star, bool& split) {
  if (!mesh2d_is_free_vertex(mesh, v)) return VX_OK;
  VX_TRY(star.collect(mesh, v));
  if (!star.consists_of(2, 4) || star.lone[1] != star.lone[0] + 3) return VX_OK;
  const int i = star.lone[0];
  const half_outline own = outline_from(mesh, star, v, i), other = outline_from(mesh, star, v, i + 3);
  if (!is_straight(mesh, own, other) || !is_straight(mesh, other, own)) return VX_OK;

  bool moved = false;
  VX_TRY(
      kelvra_mesh2d_move_vertex(mesh, v, midpoint(mesh.uv(own.base_end), mesh.uv(other.base_start)), star.ball, moved));
  if (!moved) return VX_OK;

  const int first = star.element(i + 4), second = star.element(i + 5);
  const int region[] = {star.element(i), star.element(i + 3), first, mesh.partner(first), second, mesh.partner(second)};
  const vec2 place = midpoint(mesh.uv(own.base_start), mesh.uv(other.base_end));
  int twin = 0;
  VX_TRY(kelvra_mesh2d_insert_point_among(mesh, region, mesh.vertices[v].triangle, place, twin));
  split = twin != 0;
  if (!split) return VX_OK;
  for (const int t : region) kelvra_mesh2d_unpair(mesh, t);
  return VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_split_vertex(const kelvra_mesh2d_quad_job& job) {
  kelvra_mesh2d& mesh = job.mesh;
  kelvra_mesh2d_compact(mesh);
  kelvra_mesh2d_star star;
  const vx_status status = mesh2d_for_each_lone_triangle(mesh, [&](int t) -> vx_status {
    bool split = false;
    for (int k = 0; k < 3 && !split; ++k) VX_TRY(try_split(mesh, mesh.triangles[t].vertices[k], star, split));
    return VX_OK;
  });
  kelvra_mesh2d_clear_zones(mesh);
  return status;
}
