#pragma once

struct dravel_model;

// The state of the model, as dravel_count_categories last found it.
struct dravel_categories {
  int uv_wrong_faces = 0, micro_faces = 0, corrected_tight_faces = 0, removed_faces = 0;
  int free_curves = 0, degenerated_curves = 0, internal_curves = 0, internal_points = 0;
  int micro_curves = 0, small_curves = 0, closed_curves = 0, collapsed_curves = 0;
  int high_order_curves = 0;  // on an edge of three faces or more
  double high_order_edges = 0;
};

// The other counters are raised by the steps as they work.
struct dravel_statistics {
  dravel_categories categories;
  int removed_duplicate_faces = 0, removed_undefined_faces = 0, removed_collapsed_faces = 0;
  int suspect_face_definitions = 0;
  int removed_self_intersections = 0, remaining_self_intersections = 0, filtered_support_vertices = 0;
  double support_filtering_eps = 0;
  int required_discretization_conflicts = 0;
  int required_vertices_read = 0, required_vertices_written = 0, duplicate_required_vertices = 0;
  int ghost_vertices = 0;
};

void dravel_count_categories(dravel_model& model);

// Sends the counters as readable lines, by verbosity, and as statistics lines when those are asked for.
void dravel_model_print_summary(const dravel_model& model);
