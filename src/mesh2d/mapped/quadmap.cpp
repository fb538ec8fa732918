/*
 * Classifies the session's boundary loop, has the grid maker for its shape fill a local
 * kelvra_quadmap, and builds an in-memory mesh from that. Classification comes first, as the grid
 * makers work from its points, loop and sides; orient then checks and turns the quadrilaterals
 * before the builder reads them. A loop that cannot be mapped is no error: the status is VX_OK and
 * the output stays as it came.
 */
#include "mesh2d/mapped/quadmap.h"

#include "mesh2d/mesh2d.h"
#include "mesh2d/quads/quads.h"
#include "util/mesh_builder.h"

namespace {

bool fill(kelvra_quadmap& map, kelvra_quadmap_shape shape, bool quad_dominant) {
  using enum kelvra_quadmap_shape;
  if (shape == four_sided) return kelvra_quadmap_four_sided(map);
  if (shape == tapered) return kelvra_quadmap_structured(map, quad_dominant);
  return shape == regular_polygon && kelvra_quadmap_o_grid(map);
}

// Turns the quadrilaterals counter-clockwise. False unless all their corners turn the same way: the grid is folded.
bool orient(kelvra_quadmap& map) {
  bool left = false, right = false;
  for (const std::array<int, 4>& quad : map.quads) {
    for (int k = 0; k < 4; ++k) {
      const double turn = mesh2d_area(map.uv(quad[k]), map.uv(quad[(k + 1) % 4]), map.uv(quad[(k + 2) % 4]));
      if (!std::isfinite(turn)) return false;
      left = left || turn > 0;
      right = right || turn < 0;
    }
  }
  if (right) std::ranges::for_each(map.quads, std::ranges::reverse);
  // Equal flags mean corners of both senses, or of neither, as in an empty or wholly flat grid. A
  // single flat corner sets no flag and is let through.
  return left != right;
}

}  // namespace

vx_status kelvra_face_mesher_quadmap(kelvra_face_mesher& session, vx_owned<vornix_mesh>& mapped) {
  kelvra_quadmap map;
  const kelvra_quadmap_shape shape = kelvra_quadmap_classify(session.boundary, map);
  const bool quad_dominant = session.element_generation == mesh2d_element_generation::quad_dominant;
  if (!fill(map, shape, quad_dominant) || !orient(map)) return VX_OK;

  session.mesh2d->mapped_grid = shape == kelvra_quadmap_shape::regular_polygon;
  vx_mesh_builder builder;
  for (const vec2& uv : map.points) builder.add_vertex(uv);
  for (const auto [a, b, c, d] : map.quads) builder.add_quadrangle(a, b, c, d, 0);
  mapped.reset(vx_allocated(vornix_mesh_new_in_memory(session.context)));
  return builder.fill(mapped.get());
}

std::optional<vec2> kelvra_quadmap_line_intersection(vec2 p0, vec2 p1, vec2 q0, vec2 q1) {
  const vec2 d1 = p1 - p0, d2 = q1 - q0, w = p0 - q0;
  // This equals the squared cross product of d1 and d2, so it is also 0 when a line's two points
  // coincide. For (0,1)-(2,1) and (1,0)-(1,2) it is 16, and d1 is scaled by 8 / 16, which gives
  // (1,1).
  const double determinant = norm2(d1) * norm2(d2) - vx_square(dot(d1, d2));
  if (determinant == 0) return std::nullopt;
  return p0 + d1 * ((dot(w, d2) * dot(d1, d2) - dot(w, d1) * norm2(d2)) / determinant);
}
