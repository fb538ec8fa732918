// The working mesh of one face: a triangulation of the square [0, 10000]², onto which the face's parameters are scaled.
//
// Vertices and triangles are numbered from 1; record 0 of every array is a sentinel, and 0 means "none". Within a
// triangle, corners and edges are numbered 0, 1, 2: edge k lies opposite corner k and runs from corner next(k) to
// corner prev(k). Triangles are counter-clockwise. Adding a vertex or a triangle may move the arrays.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "mesh2d/bucket_grid.h"
#include "mesh2d/edge_hash.h"
#include "mesh2d/edge_splitter.h"
#include "mesh2d/layers/layers.h"
#include "mesh2d/settings.h"
#include "util/containers.h"
#include "util/flags.h"
#include "util/memory.h"

constexpr int mesh2d_next(int k) { return k == 2 ? 0 : k + 1; }
constexpr int mesh2d_prev(int k) { return k == 0 ? 2 : k - 1; }

// Signed area, positive counter-clockwise. Differences come first: products of coordinates near 10000 would drown the
// tolerances.
inline double mesh2d_area(const vec2& p, const vec2& q, const vec2& r) {
  return 0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
}

enum class mesh2d_vertex_flag : uint32_t {
  boundary = 0x1,
  square_corner = 0x2,
  inserted = 0x4,
  removed = 0x10,
  held_back = 0x20,  // a boundary vertex that is kept, but not inserted with the others
  locked = 0x40,
  typed_end = 0x80,  // an end of a degenerate edge
};

// A vertex's part in the boundary layers.
enum class mesh2d_layer_mark : uint8_t { none = 0, root = 1, layer = 2, straight_ahead = 3 };

struct kelvra_mesh2d_vertex {
  vec2 uv;  // scaled
  vec3 xyz;
  int triangle = 0;  // one of those around it
  int tag = 0;
  vx_flags<mesh2d_vertex_flag> flags;
  mesh2d_layer_mark layer_mark = mesh2d_layer_mark::none;
};

// The size wanted at a point: a metric, or on an isotropic mesh the one number `iso()`.
struct kelvra_mesh2d_size {
  kelvra_metric metric;
  bool is_set = false;
  bool imposed = false;  // the metric follows a boundary edge; cleared by every evaluation

  float iso() const { return metric.iso(); }
};

// The size field pulled back to scaled (u,v): a step has the squared length a du² + 2 b du dv + c dv².
struct kelvra_mesh2d_metric {
  float a = 0, b = 0, c = 0;
  bool computed = false;

  // 0 where the form is not positive.
  double length(vec2 step) const {
    const double squared = a * step.x * step.x + 2.0 * b * step.x * step.y + c * step.y * step.y;
    return squared > 0 ? std::sqrt(squared) : 0;
  }
};

enum class mesh2d_region : uint8_t { inside = 0, outside = 1, island = 2 };

enum class mesh2d_lock : uint8_t { none = 0, structured_quad = 1, near_boundary_quad = 2, layer = 3 };

struct kelvra_mesh2d_circle {
  vec2 centre;
  double radius2 = -1;  // negative while stale
};

// All that a walk or a cavity asks of a triangle, in the size of one cache line.
struct kelvra_mesh2d_triangle {
  std::array<int, 3> vertices{};    // the first is 0 once the triangle is deleted
  std::array<int, 3> neighbours{};  // across each edge
  std::array<mesh2d_edge_type, 3> edge_type{};
  mesh2d_region region = mesh2d_region::inside;
  mesh2d_lock lock = mesh2d_lock::none;
  int stamp = 0;                // visit mark; see kelvra_mesh2d_stamp_begin
  int zone = 0;                 // label that confines cavities and flips; see kelvra_mesh2d_next_zone
  kelvra_mesh2d_circle circle;  // cache of kelvra_mesh2d_circumcircle

  bool is_live() const { return vertices[0] != 0; }
  bool is_constrained(int k) const { return edge_type[k] != mesh2d_edge_type::none; }
  bool has_vertex(int v) const { return corner_of(v) >= 0; }
  // The corner at vertex v, and the edge shared with triangle t; -1 when there is none.
  int corner_of(int v) const { return position(vertices, v); }
  int edge_to(int t) const { return position(neighbours, t); }
  // The ends of edge k, counter-clockwise.
  int edge_start(int k) const { return vertices[mesh2d_next(k)]; }
  int edge_end(int k) const { return vertices[mesh2d_prev(k)]; }
  // Does nothing when `from` is no neighbour, as with the sentinel.
  void replace_neighbour(int from, int to) {
    if (const int k = edge_to(from); k >= 0) neighbours[k] = to;
  }
  void forget_circle() { circle.radius2 = -1; }

 private:
  static int position(const std::array<int, 3>& ids, int id) {
    return ids[0] == id ? 0 : ids[1] == id ? 1 : ids[2] == id ? 2 : -1;
  }
};

// What the optimisation stages remember of a triangle.
struct kelvra_mesh2d_triangle_cache {
  double quality = 0;  // 0 until computed
  vec3 normal;
  bool normal_valid = false;
  int change_stamp = 0;
};

// scaled = scale * raw + offset
struct kelvra_mesh2d_scaling {
  double scale = 1, inv_scale = 1, inv_scale_sq = 1;
  vec2 offset, inv_offset;
};

struct kelvra_mesh2d : kelvra_mesh2d_settings {
  // The working square as two triangles, scaled around the boundary's box in raw parameters. The capacity is the
  // number of vertices to expect.
  kelvra_mesh2d(const kelvra_mesh2d_settings& settings, const box2& raw_box, int vertex_capacity);

  // Per vertex. An optional array is empty while absent; once it exists it grows with the mesh.
  vx_vector<kelvra_mesh2d_vertex> vertices;
  vx_vector<kelvra_mesh2d_size> sizes;             // see kelvra_mesh2d_eval_vertex
  vx_vector<kelvra_mesh2d_metric> vertex_metrics;  // see kelvra_mesh2d_vertex_metric
  vx_vector<int> vertex_change_stamps;             // optional; see kelvra_mesh2d_allocate_caches
  int boundary_vertex_count = 0;                   // vertices up to this one are never moved or removed
  vx_vector<int> image_tags;  // sorted; the tags of a periodic face's points that lie twice in the plane

  // Per triangle.
  vx_vector<kelvra_mesh2d_triangle> triangles;
  vx_vector<kelvra_mesh2d_triangle_cache> triangle_caches;  // optional; see kelvra_mesh2d_allocate_caches
  // Optional. Two neighbours form a quadrilateral when each names the other across their shared edge; the other
  // entries are 0.
  vx_vector<std::array<int, 3>> quad_partner;

  int triangle_stamp = 0;
  int last_zone = 0;

  kelvra_mesh2d_edge_hash edge_hash;
  kelvra_mesh2d_bucket_grid grid;  // until the boundary vertices are inserted
  uint32_t random_seed = 0;

  kelvra_mesh2d_scaling scaling;
  box2 box;        // of the boundary, scaled
  box2 param_box;  // the surface's range, scaled
  double max_size_sq = 0;

  kelvra_mesh2d_surface_eval surface_eval;
  kelvra_mesh2d_surface_eval splitter_eval;  // so that measuring an edge leaves `surface_eval` alone
  kelvra_mesh2d_edge_splitter splitter_a, splitter_b;
  double split_length = 0;      // a piece of an edge this long is bisected...
  double split_min_step = 0;    // ...unless it is a smaller fraction of the edge than this
  double relaxation = 0;        // radius within which a new point merges with a vertex, in units of the size
  double length_tolerance = 0;  // edges between its inverse and itself are long enough and short enough

  // Full-quadrilateral meshes, which are made on every other boundary vertex and then subdivided.
  kelvra_mesh2d_edge_hash boundary_edges_copy;  // the edges as given
  vx_edge_map edge_midpoints;                   // edge -> its midpoint vertex, or -1 when it must stay whole

  vx_unique<kelvra_mesh2d_layers> layers;  // null when the face has none

  bool adjacency_valid = false;  // whoever leaves `neighbours` inexact clears this
  bool island = false;           // only the island region is to be meshed
  bool first_pass = false;       // of the two passes of a `meshflow` generation
  bool tight_uvs = false;
  bool evaluation_failed = false;  // at some point that was tried, within the face or beyond it
  bool imported = false;           // the domain's elements come from the mapped mesher...
  bool mapped_grid = false;        // ...as the grid of a regular polygon
  bool recombination_incomplete = false;
  bool quads_unsound = false;  // some quadrilateral of a full-quadrilateral mesh stayed folded or turned over

  int vertex_count() const { return vx_count(vertices) - 1; }
  int triangle_count() const { return vx_count(triangles) - 1; }
  const vec2& uv(int v) const { return vertices[v].uv; }
  const vec3& xyz(int v) const { return vertices[v].xyz; }
  double uv_area(int a, int b, int c) const { return mesh2d_area(uv(a), uv(b), uv(c)); }

  vec2 to_scaled(const vec2& raw) const { return raw * scaling.scale + scaling.offset; }
  vec2 to_raw(const vec2& scaled) const { return scaled * scaling.inv_scale + scaling.inv_offset; }

  // Whether the triangle's region is the one being meshed; `is_usable` also wants it live.
  bool in_domain(int t) const {
    return island ? triangles[t].region == mesh2d_region::island : triangles[t].region != mesh2d_region::outside;
  }
  bool is_usable(int t) const { return triangles[t].is_live() && in_domain(t); }

  // The edge across which t is paired, or -1; and its partner, or 0.
  int partner_edge(int t) const {
    if (quad_partner.empty()) return -1;
    const std::array<int, 3>& across = quad_partner[t];
    return across[0] ? 0 : across[1] ? 1 : across[2] ? 2 : -1;
  }
  int partner(int t) const {
    const int k = partner_edge(t);
    return k < 0 ? 0 : quad_partner[t][k];
  }
};

// These two visit the arrays that exist.
template <class Visit>
void mesh2d_for_each_vertex_array(kelvra_mesh2d& mesh, Visit visit) {
  visit(mesh.vertices);
  visit(mesh.sizes);
  visit(mesh.vertex_metrics);
  if (!mesh.vertex_change_stamps.empty()) visit(mesh.vertex_change_stamps);
}

template <class Visit>
void mesh2d_for_each_triangle_array(kelvra_mesh2d& mesh, Visit visit) {
  visit(mesh.triangles);
  if (!mesh.triangle_caches.empty()) visit(mesh.triangle_caches);
  if (!mesh.quad_partner.empty()) visit(mesh.quad_partner);
}

// Growth. Each keeps every existing array in step; new records are blank but for what is given.
void kelvra_mesh2d_reserve(kelvra_mesh2d& mesh, int extra_vertices, int extra_triangles);
int kelvra_mesh2d_add_vertex(kelvra_mesh2d& mesh, vec2 uv, vec3 xyz);
int kelvra_mesh2d_add_triangle(kelvra_mesh2d& mesh, int a, int b, int c);
// Cuts or extends every existing array to these counts.
void kelvra_mesh2d_resize(kelvra_mesh2d& mesh, int vertex_count, int triangle_count);

// Optional arrays; those that exist are left as they are. The caches are `triangle_caches` and `vertex_change_stamps`.
void kelvra_mesh2d_allocate_quad_partners(kelvra_mesh2d& mesh);
void kelvra_mesh2d_allocate_caches(kelvra_mesh2d& mesh);
void kelvra_mesh2d_release_caches(kelvra_mesh2d& mesh);

// A value that no triangle's `stamp` holds yet; also left in `triangle_stamp`.
int kelvra_mesh2d_stamp_begin(kelvra_mesh2d& mesh);
// A value that no triangle's `zone` holds yet. The stage that labels zones clears them all when it is done.
int kelvra_mesh2d_next_zone(kelvra_mesh2d& mesh);
void kelvra_mesh2d_clear_zones(kelvra_mesh2d& mesh);

// Rebuilds the neighbours unless `adjacency_valid`. VX_ERROR when three triangles share an edge.
vx_status kelvra_mesh2d_init_adjacency(kelvra_mesh2d& mesh);
// Points every vertex of a live triangle at the last such triangle.
void kelvra_mesh2d_set_vertex_triangles(kelvra_mesh2d& mesh);
// The triangles around v, counter-clockwise from its own; none when it has none. VX_ERROR when they do not close.
vx_status kelvra_mesh2d_vertex_ball(const kelvra_mesh2d& mesh, int v, vx_vector<int>& ball);
// Whether an edge from a to b would lie in space on an edge between other images of the same two points. On a
// periodic face the seam's points lie twice in the (u,v) plane. An edge that joins the two images of the seam's ends
// runs across the whole face from one side of the seam to the other: a second element on the seam, which no longer
// bounds a tube. Where the face is narrow, a boundary vertex joined to both images of a seam point has an element on
// either side of the seam, and the two can lie on the same corners, folded onto each other.
// Only points whose tags `kelvra_mesh2d_find_image_tags` found have images.
bool kelvra_mesh2d_lies_on_other_images(const kelvra_mesh2d& mesh, int a, int b);
void kelvra_mesh2d_find_image_tags(kelvra_mesh2d& mesh);

// Makes a quadrilateral of t and its neighbour across edge k; and undoes t's, if it has one.
void kelvra_mesh2d_pair(kelvra_mesh2d& mesh, int t, int k);
void kelvra_mesh2d_unpair(kelvra_mesh2d& mesh, int t);

// Drops all that was cached about the shape of t.
inline void kelvra_mesh2d_forget_shape(kelvra_mesh2d& mesh, int t) {
  mesh.triangles[t].forget_circle();
  if (mesh.triangle_caches.empty()) return;
  mesh.triangle_caches[t].quality = 0;
  mesh.triangle_caches[t].normal_valid = false;
}

// Whether a scaled point lies in both `box` and `param_box`, bounds included.
bool kelvra_mesh2d_uv_in_boxes(const kelvra_mesh2d& mesh, const vec2& uv);
