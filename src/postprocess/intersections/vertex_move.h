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

// What a count found between a figure of a ball and the item of each insertion into a logged grid whose boxes are
// kept: a count tests an item once for each figure, however many cells they share.
struct kelvra_mpp_item_verdicts {
  struct verdict {
    int64_t figure = 0;  // the last one tested, numbered from 1 across counts, which a long run takes past 2^31
    bool crosses = false;
  };
  vx_vector<verdict> by_insertion;
  int64_t figures = 0;
};

// The intersections that checked moves counted, kept for as long as they hold. A count made with a vertex at a place
// depends on nothing but that place, the places of the other corners of its ball, and the items of the element grid
// in the cells of the ball's figures; a change of place elsewhere voids only the counts whose cells meet those of the
// items it moved, or whose ball it shares. A caller that tries vertices at the same places round after round keeps one
// memo for all of them, and tells it of every vertex that it moves by other means. It needs a logged grid in which
// every item was entered once (see kelvra_mpp_intersection_keep_item_boxes), and normals that follow the corners;
// over another grid it keeps nothing.
class kelvra_mpp_intersection_memo {
 public:
  kelvra_mpp_intersection_memo() = default;
  explicit kelvra_mpp_intersection_memo(const kelvra_mpp& store);

  // The count around v, which is at `at`, or a count above `enough` when it is more than that.
  int count(const kelvra_mpp& store, int v, vec3 at, int enough);
  // After v has moved, with its ball's normals renewed.
  void note_move(const kelvra_mpp& store, int v);
  // After a move that left the normals as they were. The next placing of a neighbour, even one that is refused and
  // undone, renews them unrecorded, so from then on every count is made afresh.
  void note_move_without_normals() { is_usable_ = false; }

 private:
  // The bits of the coordinates: -0 and +0 are two places, which only costs a count.
  struct place {
    int vertex;
    uint64_t x, y, z;
    bool operator==(const place&) const = default;
    friend uint32_t vx_hash_code(const place& key) {
      return vx_hash_code(static_cast<int64_t>(key.x ^ (3 * key.y) ^ (5 * key.z))) +
             970 * static_cast<uint32_t>(key.vertex);
    }
  };
  struct kept {
    int count;
    bool is_exact;                // else the count stopped above the bound that it was asked for
    int moves_seen;               // of `moves_`, when it was last found to hold
    kelvra_mpp_cell_block cells;  // around the ball's figures
  };
  struct move {
    int vertex;
    kelvra_mpp_cell_block cells;  // around the items that it changed
  };

  bool still_holds(const kelvra_mpp& store, int v, kept& entry) const;

  bool is_usable_ = false;
  kelvra_mpp_item_verdicts verdicts_;
  vx_hash_map<place, kept> counts_;
  vx_vector<move> moves_;
  vx_vector<int> last_move_;  // of each vertex: its number in `moves_`, counted from 1, or 0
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
