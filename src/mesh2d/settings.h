// What the caller decides about a face. The session holds one copy and hands another to its working mesh.
#pragma once

#include <cstdint>
#include <span>

#include "mesh2d/surface_eval.h"
#include "util/boundary_layer.h"
#include "util/metric.h"
#include "vornix/context.h"

// The size wanted at the record's point, in isotropic and in anisotropic sessions.
using kelvra_size_fn = vx_status (*)(kelvra_mesh2d_surface_eval& eval, double& size, void* data);
using kelvra_metric_fn = vx_status (*)(kelvra_mesh2d_surface_eval& eval, kelvra_metric& metric, void* data);

enum class mesh2d_element_generation { triangle, quad_dominant, full_quad };

// How interior points are placed where lengths in (u,v) and on the surface disagree.
enum class mesh2d_tight_uv_mode {
  off = 0,
  surface_lengths = 1,  // place again, by surface lengths
  simplex = 2,          // and then by a simplex search
  both = 3,
};

// What a constrained edge separates.
enum class mesh2d_edge_type : uint8_t {
  none = 0,               // not constrained
  boundary = 1,           // the face from the outside
  internal = 2,           // nothing: it lies within the face
  degenerate = 3,         // as `boundary`, but a single point in space
  island = 4,             // the island from the rest of the face
  island_boundary = 5,    // the island from the outside
  island_degenerate = 6,  // as `island_boundary`, but a single point in space
  island_internal = 7,    // nothing: it lies within the island
};

inline bool mesh2d_is_degenerate(mesh2d_edge_type type) {
  return type == mesh2d_edge_type::degenerate || type == mesh2d_edge_type::island_degenerate;
}

enum class mesh2d_element_flag : uint32_t { inside = 0, outside = 1, locked = 2, island = 3 };

// Counter-clockwise in (u,v).
struct kelvra_mesh2d_element {
  int node_count = 0;    // 3 or 4
  int vertices[4] = {};  // from 1; the fourth is 0 in a triangle
  mesh2d_element_flag flags = mesh2d_element_flag::inside;
};

// Vertices 1 to 4 are the corners of the working square, so boundary vertex k is vertex k + 4.
inline constexpr int kMesh2dCornerCount = 4;

struct kelvra_mesh2d_settings {
  // Written directly.
  vornix_context* context = nullptr;
  vornix_surface_fn surface_fn = nullptr;
  void* surface_data = nullptr;
  kelvra_size_fn size_fn = nullptr;            // called unless `anisotropic`
  kelvra_metric_fn metric_fn = nullptr;        // called when `anisotropic`
  void* size_data = nullptr;                   // for either
  vornix_interrupt_fn interrupt_fn = nullptr;  // the context's unless written; may be null
  void* interrupt_data = nullptr;
  bool anisotropic = false;
  bool plain_delaunay = false;                         // triangulate the boundary without looking at sizes
  std::span<const kelvra_boundary_layer> layer_specs;  // the caller's; must outlive the computation

  // Set by name, through kelvra_face_mesher_set_param.
  mesh2d_element_generation element_generation = mesh2d_element_generation::triangle;
  mesh2d_tight_uv_mode tight_uv_mode = mesh2d_tight_uv_mode::off;
  bool discrete = false;
  bool optimise = true;
  bool has_periodicity = false;
  bool resilient = false;
  bool rectangle_triangles = false;  // pair the triangles, but deliver them unpaired
  bool avoid_triangles_near_boundary = false;
  int optimisation_level = 0;
  int meshflow = 0;
  double du2 = 0, dv2 = 0;
  double respect_chordal_error = 0;
  double max_size = 0;  // 0: no limit
  double anisotropic_ratio = 1;
  double quadrilateral_equiangle_skew = 0;  // the three in radians
  double quadrilateral_near_boundary_equiangle_skew = 0;
  double quadrilateral_planarity_threshold_value = 0;

  // Set by the first poll that is answered with a stop; the meshing then fails.
  mutable bool interrupted = false;

  bool makes_quads() const { return element_generation != mesh2d_element_generation::triangle; }
};

// VX_ERROR once the host has asked to stop. Polled between the stages of a face and between the layers of its fronts,
// so that a large face does not hold up a stop.
vx_status kelvra_mesh2d_poll(const kelvra_mesh2d_settings& settings);
