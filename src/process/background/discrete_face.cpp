/*
 * Keeps the old mesh of a face as triangles from which sizes can be read at a point.
 * kelvra_discrete_face_new takes the mesh over, kelvra_discrete_face_build_adjacency links the
 * triangles and lays a grid over them, and only then can kelvra_discrete_face_locate walk to the
 * triangle that holds a point. The size and metric functions index with that triangle directly, so
 * a result of 0 must be handled before calling them. Walks write marks and a stamp into the
 * background, so two must not run on it at once.
 */
#include "process/background/discrete_face.h"

#include "process/sizes.h"
#include "util/hash2.h"

namespace {

constexpr double kAreaToleranceFactor = 1e-8;
constexpr int kLastStamp = 10000001;

// Quadrangle (a, b, c, d) becomes (a, b, c) in its old place and (a, c, d) at the end, both with
// its status. The count is fixed beforehand, so added triangles are not visited, and the element
// is copied because its place is overwritten and the list may move as it grows.
void split_quadrilaterals(kelvra_face_local_mesh& mesh) {
  for (int i = 0, count = mesh.element_count(); i < count; ++i) {
    const kelvra_local_element element = mesh.elements[i];
    if (element.kind == 3) continue;
    const auto [a, b, c, d] = element.vertices;
    mesh.elements[i] = {3, {a, b, c, 0}, element.status};
    mesh.elements.push_back({3, {a, c, d, 0}, element.status});
  }
}

// The triangles on one side form a ring, which for the usual two makes them each other's neighbour.
void link_triangles(kelvra_discrete_face& background) {
  const kelvra_face_local_mesh& mesh = background.mesh;
  const int count = mesh.element_count();
  background.triangles.assign(count, {});
  background.incident_triangles.assign(mesh.vertex_count() + vx_count(mesh.box_corners), 0);

  // The active triangles come last, so that a vertex names an active one whenever it can.
  vx_hash2_pair_pair sides(2 * count);
  for (int i = 0; i < count; ++i) {
    const int triangle = (mesh.active_count + i) % count + 1;
    const auto corners = background.corners(triangle);
    for (int k = 0; k < 3; ++k) {
      // The side from corner k to the next lies opposite the remaining one: side 0-1 is stored
      // with opposite corner 2.
      sides.insert({corners[k], corners[(k + 1) % 3]}, {triangle, (k + 2) % 3});
      background.incident_triangles[corners[k] - 1] = triangle;
      background.triangles[triangle - 1].corners[k] = mesh.uv_of(corners[k]);
    }
  }

  vx_vector<vx_pair> ring;
  for (int row = 1; row <= sides.row_count(); ++row) {
    sides.row_at(row).copy_to(ring);
    // A side with a single triangle keeps neighbour 0, where a walk leaves the mesh. Triangles 4,
    // 7 and 9 on one side lead from 4 to 7, from 7 to 9 and from 9 back to 4.
    if (ring.size() < 2) continue;
    for (size_t i = 0; i < ring.size(); ++i) {
      const auto [triangle, opposite] = ring[i];
      background.triangles[triangle - 1].neighbours[opposite] = ring[(i + 1) % ring.size()].a;
    }
  }
}

vx_pair cell_of(const kelvra_discrete_face& background, vec2 uv) {
  const auto along = [&](int axis) {
    const double position = (uv[axis] - background.box.min[axis]) / background.cell_size[axis];
    return std::clamp(vx_to_int(position), 0, background.grid_side - 1);
  };
  return {along(0), along(1)};
}

void kelvra_discrete_face_build_grid(kelvra_discrete_face& background) {
  // For 99 elements the root is 10 and the grid side 6, which makes 36 cells.
  const int side = vx_to_int(std::ceil(std::sqrt(background.mesh.element_count() + 1.0)) * 0.5 + 1);
  const vec2 cell = background.box.extent() / side;
  background.grid_side = side;
  // A box without extent along an axis gets cells of length 1 there, so that cell_of does not
  // divide by zero.
  background.cell_size = {cell.x > 0 ? cell.x : 1.0, cell.y > 0 ? cell.y : 1.0};
  background.grid.assign(side * side, 0);
  for (int vertex = 1; vertex <= vx_count(background.incident_triangles); ++vertex) {
    if (background.incident_triangles[vertex - 1] == 0) continue;  // no walk could start from it
    const auto [iu, iv] = cell_of(background, background.mesh.uv_of(vertex));
    background.grid[iu * side + iv] = vertex;
  }
}

// A vertex in the cell of `uv` or in the nearest ring of cells that has one; 0 when none is near.
int kelvra_discrete_face_grid_vertex(const kelvra_discrete_face& background, vec2 uv) {
  const int side = background.grid_side;
  const auto [iu, iv] = cell_of(background, uv);
  for (int r = 0; r <= side / 2; ++r) {
    for (int i = std::max(iu - r, 0); i <= std::min(iu + r, side - 1); ++i) {
      // The two outer columns of the ring are searched whole, those between only at their two
      // ends. With r = 0 the single column is an outer one, so the step is never 0.
      const int step = std::abs(i - iu) == r ? 1 : 2 * r;
      for (int j = iv - r; j <= iv + r; j += step) {
        if (j >= 0 && j < side && background.grid[i * side + j] != 0) return background.grid[i * side + j];
      }
    }
  }
  // Rings up to half the grid side may not reach a distant vertex; kelvra_discrete_face_locate
  // then starts from triangle 1.
  return 0;
}

int kelvra_discrete_face_next_stamp(kelvra_discrete_face& background) {
  // Old marks are wiped before the count starts over; otherwise a triangle marked long ago could
  // seem to be crossed by the current walk.
  if (background.walk_stamp == kLastStamp) {
    for (kelvra_discrete_face::walk_triangle& triangle : background.triangles) triangle.mark = 0;
    background.walk_stamp = 0;
  }
  return ++background.walk_stamp;
}

using side_order = std::array<int, 3>;
constexpr side_order kForward{0, 1, 2};
constexpr side_order kBackward{2, 1, 0};
// The two can share a value because they never meet: exit_side otherwise gives 0 to 2, and walk
// gives 0 or more.
constexpr int kInside = -1;
constexpr int kCycle = -1;

// The corner opposite the first side that has `uv` beyond it, or kInside.
int exit_side(const kelvra_discrete_face& background, const kelvra_discrete_face::walk_triangle& triangle, vec2 uv,
              const side_order& order) {
  const auto& corners = triangle.corners;
  const vec2 offsets[3] = {corners[0] - uv, corners[1] - uv, corners[2] - uv};
  for (const int k : order) {
    // Half the cross product is the signed area spanned by `uv` and a side, negative when `uv` is
    // beyond that side of a counterclockwise triangle. For corners (0, 0), (1, 0), (0, 1) and `uv`
    // (1, 1), k = 0 gives -0.5, so the walk leaves opposite corner 0. The tolerance lets a point
    // on a side count as inside.
    if (0.5 * cross(offsets[(k + 1) % 3], offsets[(k + 2) % 3]) < -background.area_tolerance) return k;
  }
  return kInside;
}

// The triangle that holds `uv`, 0 when the walk leaves the mesh, or kCycle.
int walk(kelvra_discrete_face& background, vec2 uv, int triangle, const side_order& order) {
  const int stamp = kelvra_discrete_face_next_stamp(background);
  while (triangle != 0) {
    kelvra_discrete_face::walk_triangle& at = background.triangles[triangle - 1];
    // Finding this walk's own stamp means that the triangle was crossed before. Since each step
    // marks another triangle, the walk has to end.
    if (std::exchange(at.mark, stamp) == stamp) return kCycle;
    const int side = exit_side(background, at, uv, order);
    if (side == kInside) break;
    triangle = at.neighbours[side];
  }
  return triangle;
}

// The weights of the second and third corners, each within [0, 1].
vec2 corner_weights(const kelvra_discrete_face& background, vec2 uv, int triangle) {
  const auto corners = background.corners(triangle);
  const vec2 a = background.mesh.uv_of(corners[0]);
  const vec2 ab = background.mesh.uv_of(corners[1]) - a;
  const vec2 ac = background.mesh.uv_of(corners[2]) - a;
  const double area = cross(ab, ac);
  // A flat triangle gives the whole weight to its first corner. Otherwise uv = a + 0.25 ab + 0.5
  // ac gives (0.25, 0.5), which leaves 0.25 for the first.
  if (area == 0) return {};
  return {std::clamp(cross(uv - a, ac) / area, 0.0, 1.0), std::clamp(cross(ab, uv - a) / area, 0.0, 1.0)};
}

// The size of the triangle's only corner that has one; null when none or several do.
const kelvra_vertex_size* lone_size(const kelvra_discrete_face& background, int triangle) {
  const auto corners = background.corners(triangle);
  const auto has_size = [&](int vertex) { return background.has_size(vertex); };
  if (std::ranges::count_if(corners, has_size) != 1) return nullptr;
  return &background.size(*std::ranges::find_if(corners, has_size));
}

}  // namespace

vx_status kelvra_discrete_face_new(kelvra_face& face) {
  // The mesh is moved out of the face below, so a second call fails until the face has a mesh
  // again.
  if (!face.mesh) return VX_ERROR;
  const kelvra_cad_model& model = *face.model;
  face.background = vx_make<kelvra_discrete_face>();
  kelvra_discrete_face& background = *face.background;
  background.mesh = std::move(*face.mesh);
  face.mesh.reset();

  background.sizes.reserve(face.vertex_map.size());
  background.xyz.reserve(face.vertex_map.size());
  for (const int vertex : face.vertex_map) {
    background.sizes.push_back(model.vertices.sizes[vertex]);
    background.xyz.push_back(model.vertices.xyz[vertex]);
    background.changed.push_back(vertex < vx_count(model.changed_vertices) && model.changed_vertices[vertex] != 0);
  }
  split_quadrilaterals(background.mesh);
  return VX_OK;
}

vx_status kelvra_discrete_face_build_adjacency(kelvra_discrete_face& background) {
  // An existing grid shows that the work is done. Below, the triangles are linked and the box
  // filled before the grid is built, which reads both.
  if (!background.grid.empty()) return VX_OK;
  if (background.mesh.elements.empty()) return VX_ERROR;
  link_triangles(background);
  for (const vec2 corner : background.mesh.box_corners) background.box.add(corner);
  background.area_tolerance = kAreaToleranceFactor * background.box.diagonal();
  kelvra_discrete_face_build_grid(background);
  return VX_OK;
}

int kelvra_discrete_face_locate(kelvra_discrete_face& background, vec2 uv, int start) {
  if (start == 0) {
    const int vertex = kelvra_discrete_face_grid_vertex(background, uv);
    start = vertex != 0 ? background.incident_triangles[vertex - 1] : 1;
  }
  // The mesh is not Delaunay in (u,v), so a walk can circle its target; the other order turns the other way.
  int triangle = walk(background, uv, start, kForward);
  if (triangle == kCycle) triangle = walk(background, uv, start, kBackward);
  // Circling in both orders is answered with 0, like a point off the mesh.
  return triangle == kCycle ? 0 : triangle;
}

double kelvra_discrete_face_interpolate_size(const kelvra_discrete_face& background, const kelvra_params& params,
                                             vec2 uv, int triangle) {
  if (const kelvra_vertex_size* lone = lone_size(background, triangle)) return lone->iso();
  const auto corners = background.corners(triangle);
  const auto at = [&](int k) -> double {
    return background.has_size(corners[k]) ? background.size(corners[k]).iso() : 0;
  };
  const vec2 weights = corner_weights(background, uv, triangle);
  // Sizes 1, 2 and 4 with weights (0.25, 0.5) give 1 + 0.5 * 3 + 0.25 * 1 = 2.75. Where no corner
  // has a size the sum is 0 and the maximal size is returned.
  const double size = at(0) + weights.y * (at(2) - at(0)) + weights.x * (at(1) - at(0));
  return size > 0 ? size : params.max_size;
}

kelvra_metric kelvra_discrete_face_interpolate_metric(const kelvra_discrete_face& background, vec2 uv, int triangle,
                                                      kelvra_metric fresh) {
  if (const kelvra_vertex_size* lone = lone_size(background, triangle)) return lone->metric;
  const auto corners = background.corners(triangle);
  const auto [second, third] = corner_weights(background, uv, triangle);
  // The second and third weights are clamped one by one, so for a point outside the triangle they
  // can add up to more than 1; the first must not become negative then.
  const double weights[3] = {std::max(0.0, 1 - third - second), second, third};

  kelvra_metric sum = fresh;
  sum.h = {};
  for (int k = 0; k < 3; ++k) {
    if (!background.has_size(corners[k]) || weights[k] == 0) continue;
    kelvra_metric share = background.size(corners[k]).metric;
    for (float& h : share.h) h = static_cast<float>(h * weights[k]);
    kelvra_metric_add(sum, share, sum);
  }
  // All the weight can lie on box corners.
  return sum.min_size() > 0 ? sum : fresh;
}

double kelvra_discrete_face_graded_size(const kelvra_discrete_face& background, const kelvra_params& params, vec3 point,
                                        int triangle) {
  double size = params.max_size;
  for (const int vertex : background.corners(triangle)) {
    if (!background.has_size(vertex)) continue;
    // A corner of size 2 at distance 5 allows 3 when log_gradation is 0.2; the strictest corner
    // decides.
    const double growth = distance(background.point(vertex), point) * params.log_gradation;
    size = std::min(size, background.size(vertex).iso() + growth);
  }
  return size;
}

kelvra_metric kelvra_discrete_face_graded_metric(const kelvra_discrete_face& background, const kelvra_params& params,
                                                 vec3 point, int triangle, kelvra_metric fresh) {
  const auto corners = background.corners(triangle);
  const auto raised = [&](int vertex) {
    return background.has_size(vertex) && background.size(vertex).flags.any(kelvra_size_flag::raised);
  };
  // One raised corner is enough to set the sizes of `fresh` to the maximum. Its axes stay, and the
  // corners below bring the limits.
  if (std::ranges::any_of(corners, raised)) fresh.h.fill(static_cast<float>(params.max_size));

  for (const int vertex : corners) {
    if (!background.has_size(vertex)) continue;
    const double growth = distance(background.point(vertex), point) * params.log_gradation;
    fresh = kelvra_size_combine(params, fresh, kelvra_size_grown(background.size(vertex).metric, growth));
  }
  return fresh;
}

kelvra_metric kelvra_discrete_face_nearest_metric(const kelvra_discrete_face& background, const kelvra_params& params,
                                                  vec3 point, int triangle) {
  kelvra_metric metric = kelvra_metric::isotropic(params.max_size);
  double nearest = vx_infinity;
  for (const int vertex : background.corners(triangle)) {
    if (!background.has_size(vertex)) continue;
    const double gap = distance2(background.point(vertex), point);
    // Squared distances order the corners just as well. At equal distance the later corner wins.
    if (gap > nearest) continue;
    nearest = gap;
    metric = background.size(vertex).metric;
  }
  return metric;
}
