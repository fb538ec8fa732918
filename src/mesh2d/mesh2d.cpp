/*
 * Sets up the working mesh and keeps its parallel arrays in step as it grows, shrinks or gains
 * optional arrays. The constructor scales the boundary's box into the middle of the square,
 * prepares the surface evaluators and the bucket grid, and lays down the two triangles that cover
 * the square. Later growth goes through the add, reserve and resize functions, so that one number
 * finds the same vertex or triangle in every array. Visit stamps and zone labels are handed out
 * from counters in the mesh, which spares clearing the triangles before each use.
 */
#include "mesh2d/mesh2d.h"

#include <algorithm>

namespace {

constexpr double kSquareSide = 10000;
// Half the side of the working square, in extents of the boundary: it leaves room for the outer triangles.
constexpr double kHalfSideFactor = 1.11;
// Leaves room below the largest 32-bit int, so the counters restart long before they could
// overflow.
constexpr int kLastStamp = 2'000'000'000;

kelvra_mesh2d_scaling scaling_around(const box2& raw_box) {
  double half_side = kHalfSideFactor * std::max(raw_box.extent().x, raw_box.extent().y);
  // A box without extent would make the scale infinite; this fallback gives a scale of 0.5.
  if (!(half_side > 0)) half_side = kSquareSide;

  kelvra_mesh2d_scaling scaling;
  scaling.scale = kSquareSide / (2 * half_side);
  // Puts the box's centre at (5000, 5000). A raw box from (0,0) to (2,1) has a half side of 2.22
  // and a scale of about 2252, so its longer side covers some 4505 of the 10000 units.
  scaling.offset = -scaling.scale * (raw_box.centre() - vec2::filled(half_side));
  scaling.inv_scale = 1 / scaling.scale;
  scaling.inv_scale_sq = 1 / vx_square(scaling.scale);
  scaling.inv_offset = -scaling.offset / scaling.scale;
  return scaling;
}

void add_working_square(kelvra_mesh2d& mesh) {
  using enum mesh2d_vertex_flag;
  // The triangles name vertices 1 to 4 before these exist; the loop below creates them in that
  // order, which holds only while the mesh is blank. Edge 1 of both is the diagonal between
  // vertices 1 and 3.
  const int lower = kelvra_mesh2d_add_triangle(mesh, 1, 2, 3);
  const int upper = kelvra_mesh2d_add_triangle(mesh, 3, 4, 1);
  mesh.triangles[lower].neighbours[1] = upper;
  mesh.triangles[upper].neighbours[1] = lower;
  mesh.adjacency_valid = true;

  for (const vec2 corner : {vec2{0, 0}, vec2{1, 0}, vec2{1, 1}, vec2{0, 1}}) {
    const int v = kelvra_mesh2d_add_vertex(mesh, kSquareSide * corner, {});
    mesh.vertices[v].flags = {boundary, square_corner, inserted};
    mesh.vertices[v].triangle = corner.y == 0 ? lower : upper;
    mesh.grid.add(mesh.uv(v), v);
  }
}

// Repeated small requests must not defeat the geometric growth.
template <class T>
void reserve_more(vx_vector<T>& array, int extra) {
  const size_t needed = array.size() + static_cast<size_t>(std::max(extra, 0));
  // With 100 records in a capacity of 100, a request for 1 more reserves 150. A negative request
  // counts as 0.
  if (needed > array.capacity()) array.reserve(std::max(needed, array.capacity() + array.capacity() / 2));
}

}  // namespace

kelvra_mesh2d::kelvra_mesh2d(const kelvra_mesh2d_settings& settings, const box2& raw_box, int vertex_capacity)
    : kelvra_mesh2d_settings(settings), vertices(1), sizes(1), vertex_metrics(1), triangles(1) {
  // The order matters from here on: to_scaled and to_raw need the scaling, the grid needs the box,
  // and the working square registers its corners in the grid.
  scaling = scaling_around(raw_box);
  box = {to_scaled(raw_box.min), to_scaled(raw_box.max)};
  param_box = box;
  max_size_sq = vx_square(max_size);

  // The evaluators work in raw parameters, so the box is scaled back for them.
  surface_eval.box = {to_raw(box.min), to_raw(box.max)};
  surface_eval.surface_fn = surface_fn;
  surface_eval.surface_data = surface_data;
  surface_eval.du2 = du2;
  surface_eval.dv2 = dv2;
  // Copied only once `surface_eval` is complete, so that both start out alike.
  splitter_eval = surface_eval;

  grid = kelvra_mesh2d_bucket_grid(box, vertex_capacity);
  kelvra_mesh2d_reserve(*this, vertex_capacity, vertex_capacity);
  add_working_square(*this);
}

void kelvra_mesh2d_reserve(kelvra_mesh2d& mesh, int extra_vertices, int extra_triangles) {
  mesh2d_for_each_vertex_array(mesh, [&](auto& array) { reserve_more(array, extra_vertices); });
  mesh2d_for_each_triangle_array(mesh, [&](auto& array) { reserve_more(array, extra_triangles); });
}

int kelvra_mesh2d_add_vertex(kelvra_mesh2d& mesh, vec2 uv, vec3 xyz) {
  // Every existing array gets its blank record, or the new number would point past the end of
  // some. The count returned leaves out the sentinel and so equals the new record's number.
  mesh2d_for_each_vertex_array(mesh, [](auto& array) { array.emplace_back(); });
  mesh.vertices.back().uv = uv;
  mesh.vertices.back().xyz = xyz;
  return mesh.vertex_count();
}

int kelvra_mesh2d_add_triangle(kelvra_mesh2d& mesh, int a, int b, int c) {
  mesh2d_for_each_triangle_array(mesh, [](auto& array) { array.emplace_back(); });
  mesh.triangles.back().vertices = {a, b, c};
  return mesh.triangle_count();
}

void kelvra_mesh2d_resize(kelvra_mesh2d& mesh, int vertex_count, int triangle_count) {
  // One more than the count, for the sentinel. References to records that are cut off, such as
  // corners or neighbours, are not mended.
  mesh2d_for_each_vertex_array(mesh, [&](auto& array) { array.resize(vertex_count + 1); });
  mesh2d_for_each_triangle_array(mesh, [&](auto& array) { array.resize(triangle_count + 1); });
}

// The sentinel makes the new array non-empty even without triangles, and being non-empty is what
// marks an optional array as present.
void kelvra_mesh2d_allocate_quad_partners(kelvra_mesh2d& mesh) { mesh.quad_partner.resize(mesh.triangles.size()); }

void kelvra_mesh2d_allocate_caches(kelvra_mesh2d& mesh) {
  mesh.triangle_caches.resize(mesh.triangles.size());
  mesh.vertex_change_stamps.resize(mesh.vertices.size());
}

void kelvra_mesh2d_release_caches(kelvra_mesh2d& mesh) {
  // Empty again, the arrays count as absent, and growth passes them over.
  mesh.triangle_caches = vx_vector<kelvra_mesh2d_triangle_cache>();
  mesh.vertex_change_stamps = vx_vector<int>();
}

int kelvra_mesh2d_stamp_begin(kelvra_mesh2d& mesh) {
  // The restart wipes all marks first, so that 1 is new again. Marks from earlier rounds are lost
  // with it.
  if (mesh.triangle_stamp > kLastStamp) {
    for (kelvra_mesh2d_triangle& triangle : mesh.triangles) triangle.stamp = 0;
    mesh.triangle_stamp = 0;
  }
  return ++mesh.triangle_stamp;
}

int kelvra_mesh2d_next_zone(kelvra_mesh2d& mesh) {
  // Labels still in use are wiped as well when the counter restarts.
  if (mesh.last_zone > kLastStamp) kelvra_mesh2d_clear_zones(mesh);
  return ++mesh.last_zone;
}

void kelvra_mesh2d_clear_zones(kelvra_mesh2d& mesh) {
  for (kelvra_mesh2d_triangle& triangle : mesh.triangles) triangle.zone = 0;
  mesh.last_zone = 0;
}

bool kelvra_mesh2d_uv_in_boxes(const kelvra_mesh2d& mesh, const vec2& uv) {
  return mesh.box.contains(uv) && mesh.param_box.contains(uv);
}
