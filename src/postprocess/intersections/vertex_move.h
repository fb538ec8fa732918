// Moves of a single vertex that the mesh around it may refuse, and the search for a place on a face.
#pragma once

#include "postprocess/store.h"

// A limit of 0 is none.
struct kelvra_mpp_move_limits {
  double min_quality_ratio = 0;      // the share of its worst quality that the ball must keep
  double max_quality_ratio = 0;      // the same for its best quality
  double min_normal_dot = 0;         // between an element's normals before and after; never taken below 0.3
  double move_ratio = 0;             // the longest move, over the shortest side at the vertex
  bool check_intersections = false;  // refuse a move that adds some; needs the element grid
};

// What a checked move that tests intersections leaves behind for the next move of the same vertex: the ball of
// `vertex` is as the move placed it, and `count` (when it is not negative) is the number of intersections counted
// there. A caller that tries one vertex at several targets keeps it between the tries, and starts a new one whenever
// the store changes otherwise; the count before a move is then taken from it instead of being counted again.
struct kelvra_mpp_intersection_memo {
  int vertex = 0;
  int count = -1;
};

// Moves a corner or a second-order node, unless that breaks a limit or invalidates a second-order element. The ball
// gets new stamps, normals and qualities, and the vertex loses `on_original_geometry`. Its locations and the grids are
// the caller's business. Fails only for want of the element grid.
vx_status kelvra_mpp_intersection_move_vertex(kelvra_mpp& store, int v, vec3 target,
                                              const kelvra_mpp_move_limits& limits, bool& moved);
vx_status kelvra_mpp_intersection_move_vertex(kelvra_mpp& store, int v, vec3 target,
                                              const kelvra_mpp_move_limits& limits, kelvra_mpp_intersection_memo& memo,
                                              bool& moved);

// Has the store keep the box of each item of its logged element grid, which the counts of the checked moves then read
// instead of the items' corners; the moves below keep them up to date, and nothing else may move a vertex meanwhile.
// The grid's next insertion drops them.
void kelvra_mpp_intersection_keep_item_boxes(kelvra_mpp& store);

// Moves the vertex, and updates nothing else, when the way is at most `ratio` times the shortest wire edge at it.
bool kelvra_mpp_intersection_move_vertex_bounded(kelvra_mpp& store, int v, vec3 target, double ratio);

// Whether the ball of v lies on one face and, with v at `uv`, does not fold there. With `refuse_planar`, a ball that is
// exactly planar fails too.
bool kelvra_mpp_intersection_uv_move_check(const kelvra_mpp& store, int v, vec2 uv, bool refuse_planar);

// The lowest quality around a vertex, 1 at most.
double kelvra_mpp_intersection_vertex_ball_quality(const kelvra_mpp& store, int v);

// Brings `uv` nearer to `target` in ten evaluations at most, or until it is within `tolerance`. It holds the best point
// met, also after a failure.
vx_status kelvra_mpp_intersection_project_on_face(const vornix_cad_face* face, vec3 target, vec2& uv,
                                                  double tolerance = 0);
