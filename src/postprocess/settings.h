#pragma once

#include <cstdint>

#include "util/debug_log.h"
#include "util/flags.h"
#include "util/status.h"
#include "vornix/context.h"
#include "vornix/sizemap.h"

// What the host asked of post-processing and, from `prevention_done` on, work that is not to be repeated.
enum class kelvra_mpp_option : uint32_t {
  optimisation = 0x1,
  remove_slivers = 0x2,
  remove_tiny_edges = 0x4,
  optimise_tiny_edges = 0x8,
  tiny_edge_respect_geometry = 0x10,
  correct_surface_intersections = 0x40,
  split_overconstrained_elements = 0x80,
  split_overconstrained_edges = 0x100,
  tiny_edge_avoid_surface_intersections = 0x200,
  avoid_triangles_near_boundary = 0x400,
  respect_required = 0x800,
  respect_geometry = 0x1000,
  respect_tags = 0x2000,
  clear_required = 0x4000,
  clear_tags = 0x8000,
  create_tag_on_collision = 0x10000,
  propagate_tag_on_collapse = 0x20000,
  anisotropic = 0x40000,
  jacobian_split_quadrangle = 0x80000,
  jacobian_respect_geometry = 0x100000,
  rectify_jacobian = 0x200000,
  full_quad = 0x400000,
  element_generation_map = 0x800000,
  new_quadratic_nodes = 0x4000000,
  allow_patch_independent = 0x8000000,  // hyperpatches will be meshed anew from this store

  prevention_done = 0x2000000,
  relations_built = 0x20000000,
  sides_classified = 0x40000000,
  qualities_computed = 0x80000000,
};

// What the store holds, what the passes found, and the remaining switches.
enum class kelvra_mpp_state : uint32_t {
  statuses_scanned = 0x1,
  periodic_relations_computed = 0x2,
  has_second_order_nodes = 0x4,
  box_computed = 0x8,
  hyperpatch_store = 0x10,  // sewn from hyperpatches that were meshed anew
  has_periodic_relations = 0x40,
  has_imposed_entities = 0x80,  // some edge or vertex is fixed or required
  has_quadrangles = 0x100,
  preserve_manifoldness = 0x200,
  invalid_jacobians_remain = 0x400,
  jacobians_rectified = 0x800,
  absolute_jacobian = 0x1000,
  scaled_jacobian = 0x2000,
  has_lost_associations = 0x4000,
  statistics = 0x8000,
  debug = 0x10000,
  input_faces_both_ways = 0x20000,  // an open part of the input mesh does, so the result may too
};

// What would join faces that the CAD leaves apart, given the run's options: the CAD repair, which sews by geometry
// when asked, or a wider sewing tolerance once it does.
enum class kelvra_mpp_sewing : uint8_t { repair_left_out, not_asked, by_geometry };

// Answers the tag of the input at a point of a face that preprocessing made.
using kelvra_mpp_association_cb = vx_status (*)(int face_id, const double* uv, int* tag, void* data);

// Everything that steers post-processing. Nothing here is owned; lengths are absolute.
struct kelvra_mpp_settings {
  vornix_context* context = nullptr;
  vornix_interrupt_fn interrupt_cb = nullptr;  // may be null
  void* interrupt_data = nullptr;
  // Once the host has asked to stop, every later poll answers so: a loop that ends early without an error leaves it
  // to the next poll to end the run.
  mutable bool interrupted = false;
  vornix_message_fn message_cb = nullptr;  // null for the context's
  void* message_data = nullptr;
  kelvra_mpp_association_cb association_cb = nullptr;  // null unless the input was a mesh
  void* association_data = nullptr;
  vornix_element_generation_map* element_generation_map = nullptr;

  vx_flags<kelvra_mpp_option> flags_a;
  vx_flags<kelvra_mpp_state> flags_b;
  int element_order = 1;
  int optimisation_level = 1;  // 0 low, 1 standard
  int threads = 1;

  double max_size = 0;  // 0 unless it is forced
  double max_size_squared = 0;
  double chordal_error = 0;  // 0 unless it is forced
  double tiny_edge_length = 0;
  double tiny_edge_optimisation_length = 0;
  double inverse_aspect_ratio = 0;  // the quality of a sliver
  double quality_factor = 0.6;
  double inverse_anisotropic_ratio = 0;  // 0 when the ratio is unbounded
  double overconstrained_angle = 0;      // radians
  double planarity_threshold = 0;        // radians; quadrangles folded further are cut
  double scaled_jacobian_threshold = 0;
  double absolute_jacobian_threshold = 0;
  kelvra_mpp_sewing sewing = kelvra_mpp_sewing::not_asked;

  vx_debug_log* debug_file = nullptr;
  bool timing = false;
  int verbose = 0;
  double progress_start = 0;  // percent
  double progress_end = 100;
  mutable double progress_told = 0;  // the last percentage sent
  double time_budget = 0;            // seconds allowed to intersection prevention
  // Of those, the seconds that the prevention of an earlier post-processing of the same run took: a repair of the
  // intersections meshes again and post-processes anew, and its prevention has what the first one left.
  double time_budget_spent = 0;

  // What a spent prevention leaves is counted, and the checked moves onto the original geometry are made, within a
  // share of its time, so that they end as surely.
  static constexpr double after_prevention_share = 0.5;
  double after_prevention_budget() const { return after_prevention_share * time_budget; }

  bool has(kelvra_mpp_option option) const { return flags_a.any(option); }
  bool has(kelvra_mpp_state state) const { return flags_b.any(state); }
};
