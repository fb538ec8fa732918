/*
 * Makes a requested segment an edge of the triangulation by flipping the edges that cross it. The
 * walk turns around one end of the segment, from triangle to triangle, until it meets the other
 * end or a crossing edge. A crossing edge is flipped if the criteria allow it, else a sweep along
 * the segment looks for one further on that will flip. When the turn runs out of unvisited
 * triangles, the walk starts again from the other end, once. Stamps mark the visited triangles,
 * and limits on steps, sweeps and hops keep it finite.
 */
#include "mesh2d/delaunay/edge_recovery.h"

#include <utility>

#include "util/random.h"

namespace {

constexpr int64_t kStepsPerTriangle = 10;
constexpr int kMaxSweeps = 23;
constexpr int kMaxHops = 11;
constexpr int kMaxHopsForBoundary = 15;

// Strict on both sides: an end exactly on the line has area 0 and is on neither side, so segments
// that merely touch count as crossing.
bool on_one_side(const kelvra_mesh2d& mesh, kelvra_mesh2d_segment line, kelvra_mesh2d_segment ends) {
  const double first = mesh.uv_area(line.a, line.b, ends.a), second = mesh.uv_area(line.a, line.b, ends.b);
  return (first > 0 && second > 0) || (first < 0 && second < 0);
}

kelvra_mesh2d_segment edge_of(const kelvra_mesh2d_triangle& triangle, int k) {
  return {triangle.edge_start(k), triangle.edge_end(k)};
}

// Turns around one end of the segment, then around the other, flipping what stands between them.
class edge_walk {
 public:
  // The request and the parameters are held by reference and must outlive the walk. The segment is
  // a copy because turn() swaps its ends.
  edge_walk(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_request& request, const kelvra_mesh2d_flip_params& params)
      : mesh_(mesh), request_(request), params_(params), segment_(request.edge) {}

  // Giving up or running out of steps returns VX_OK with `found` false. VX_ERROR is kept for a
  // broken mesh or a flip that fails.
  vx_status run(bool& found) {
    found = false;
    restart();
    // With 200 triangles the walk may take 2000 steps. The 64-bit factor keeps the product from
    // overflowing an int.
    for (int64_t steps = kStepsPerTriangle * mesh_.triangle_count(); steps > 0 && current_ != 0; --steps) {
      kelvra_mesh2d_triangle& triangle = mesh_.triangles[current_];
      triangle.stamp = mesh_.triangle_stamp;
      const int corner = triangle.corner_of(segment_.a);
      if (corner < 0) return VX_ERROR;

      const kelvra_mesh2d_segment facing = edge_of(triangle, corner);
      if (facing.a == segment_.b || facing.b == segment_.b) {
        // Edge k faces corner k, so the edge from the pivot to one end of the facing edge is the
        // one that faces its other end.
        write_type(facing.a == segment_.b ? mesh2d_prev(corner) : mesh2d_next(corner));
        found = true;
        return VX_OK;
      }
      if (facing.a == facing.b) return VX_ERROR;
      if (kelvra_mesh2d_segments_cross(mesh_, segment_, facing)) {
        VX_TRY(clear_the_way(corner));
      } else {
        turn(corner);
      }
    }
    return VX_OK;
  }

 private:
  // A new stamp makes the triangles visited so far count as unvisited.
  void restart() {
    kelvra_mesh2d_stamp_begin(mesh_);
    current_ = mesh_.vertices[segment_.a].triangle;
  }

  vx_status give_up() {
    current_ = 0;
    return VX_OK;
  }

  void write_type(int k) {
    if (request_.type == mesh2d_edge_type::none) return;
    kelvra_mesh2d_triangle& triangle = mesh_.triangles[current_];
    kelvra_mesh2d_triangle& neighbour = mesh_.triangles[triangle.neighbours[k]];
    triangle.edge_type[k] = request_.type;
    // The type is stored in both triangles of the edge, and the two copies have to agree.
    if (const int j = neighbour.edge_to(current_); j >= 0) neighbour.edge_type[j] = request_.type;
  }

  void turn(int corner) {
    for (const int k : {mesh2d_next(corner), mesh2d_prev(corner)}) {
      const int n = mesh_.triangles[current_].neighbours[k];
      if (n == 0 || mesh_.triangles[n].stamp == mesh_.triangle_stamp) continue;
      current_ = n;
      return;
    }
    // The flag survives restart(), so the ends are swapped once in the whole run and the second
    // dead end gives up.
    if (std::exchange(ends_swapped_, true)) {
      give_up();
    } else {
      std::swap(segment_.a, segment_.b);
      restart();
    }
  }

  // Edge k of the current triangle crosses the segment.
  vx_status clear_the_way(int k) {
    const kelvra_mesh2d_triangle& triangle = mesh_.triangles[current_];
    // A constrained edge must not be flipped, so a segment that crosses one cannot be recovered.
    if (triangle.is_constrained(k)) return give_up();

    const vx_unordered_pair permitted{request_.permitted.a, request_.permitted.b};
    bool flipped = false;
    // The permitted edge is spared whichever way round its ends are given. The sweep then looks
    // past it.
    if (permitted != vx_unordered_pair{triangle.edge_start(k), triangle.edge_end(k)}) {
      VX_TRY(kelvra_mesh2d_flip_if_criteria(mesh_, current_, k, params_, flipped));
    }
    if (!flipped) return sweep(k);
    // The flip has changed the triangles around the pivot, so those already visited may be needed
    // again. The walk resumes from the current triangle.
    kelvra_mesh2d_stamp_begin(mesh_);
    return VX_OK;
  }

  // Follows the segment beyond the edge that would not flip, in search of one that does.
  vx_status sweep(int corner) {
    // Counted over the whole run: the 24th sweep gives up.
    if (++sweeps_ > kMaxSweeps) return give_up();

    int t = current_, k = corner;
    for (int hops = request_.type == mesh2d_edge_type::none ? kMaxHops : kMaxHopsForBoundary; hops > 0; --hops) {
      const int previous = std::exchange(t, mesh_.triangles[t].neighbours[k]);
      if (t == 0) return give_up();
      k = exit_edge(t, previous);
      if (k < 0) break;
      // A probability other than 0 leaves the attempt to chance. An edge passed over still uses up
      // a hop, and the sweep moves on beyond it.
      if (request_.probability != 0 && !vx_random_draw(mesh_.random_seed, request_.probability)) continue;

      bool flipped;
      VX_TRY(kelvra_mesh2d_flip_if_criteria(mesh_, t, k, params_, flipped));
      if (flipped) {
        restart();
        return VX_OK;
      }
    }
    // Nothing flipped, so the walk turns past the crossing edge and may find another way in.
    turn(corner);
    return VX_OK;
  }

  // The edge by which the segment, coming from triangle `previous`, leaves t; or -1.
  int exit_edge(int t, int previous) const {
    const kelvra_mesh2d_triangle& triangle = mesh_.triangles[t];
    for (int k = 0; k < 3; ++k) {
      // The segment crosses the edge it came in by as well. Without the test for `previous` the
      // sweep could go straight back.
      if (triangle.neighbours[k] != previous && kelvra_mesh2d_segments_cross(mesh_, segment_, edge_of(triangle, k))) {
        return k;
      }
    }
    return -1;
  }

  kelvra_mesh2d& mesh_;
  const kelvra_mesh2d_edge_request& request_;
  const kelvra_mesh2d_flip_params& params_;
  kelvra_mesh2d_segment segment_;  // the walk turns around its first end
  int current_ = 0;                // 0 once it has given up
  int sweeps_ = 0;
  bool ends_swapped_ = false;
};

}  // namespace

// With (0,0)-(2,0) and (1,0)-(1,1), one end of the second lies on the first and the ends of the
// first lie on opposite sides of the second, so they cross.
bool kelvra_mesh2d_segments_cross(const kelvra_mesh2d& mesh, kelvra_mesh2d_segment first,
                                  kelvra_mesh2d_segment second) {
  return !on_one_side(mesh, first, second) && !on_one_side(mesh, second, first);
}

// The mesh may have been flipped even when `found` comes back false, as nothing is undone.
vx_status kelvra_mesh2d_recover_edge(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_request& request,
                                     const kelvra_mesh2d_flip_params& params, bool& found) {
  return edge_walk(mesh, request, params).run(found);
}
