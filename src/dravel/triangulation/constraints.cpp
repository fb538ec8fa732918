// Restoring a constraint: around each of its ends in turn, the side that it crosses first is flipped.
#include "dravel/triangulation/d2d.h"

namespace {

constexpr double kFirstMinArea = 1e-6;
constexpr double kLastMinArea = 1e-12;
constexpr double kMinAreaFactor = 0.1;
constexpr int kMaxStalls = 4;
constexpr double kOnEdgeArea = 1e-6;

// Visits the triangles around a vertex.
class vertex_turn {
 public:
  // The walk can start with any triangle at the vertex. A vertex that is not inserted has triangle
  // 0, so done() is true at once.
  vertex_turn(dravel_d2d& d2d, int vertex) : d2d_(d2d), vertex_(vertex), triangle_(d2d.vertices[vertex].triangle) {
    restart();
  }

  bool done() const { return triangle_ == 0 || corner() < 0; }
  int number() const { return triangle_; }
  dravel_d2d_triangle& triangle() const { return d2d_.triangles[triangle_]; }
  int corner() const { return triangle().corner_of(vertex_); }

  // Begins a whole turn from the present triangle.
  void restart() { dravel_d2d_start_walk(d2d_); }

  // Steps through the two sides that meet at the vertex, onwards first. The outside counts as
  // visited from the start, so no step leaves the square; when both neighbours are visited, the
  // turn ends with 0.
  void advance() {
    d2d_.mark_visited(triangle_);
    const int onwards = triangle().neighbours[dravel_d2d_next(corner())];
    const int back = triangle().neighbours[dravel_d2d_previous(corner())];
    triangle_ = !d2d_.visited(onwards) ? onwards : !d2d_.visited(back) ? back : 0;
  }

 private:
  dravel_d2d& d2d_;
  int vertex_, triangle_;
};

// Touching counts.
bool crosses(const dravel_d2d& d2d, vx_pair edge, vx_pair side) {
  // Two ends on opposite sides of the line give areas of opposite sign, such as 3 and -2, with a
  // product below 0. An end on the line, or too near it for its sign to be trusted, gives 0.
  const auto separates = [&](vx_pair line, vx_pair ends) {
    return dravel_d2d_signed_area(d2d, line.a, line.b, ends.a) * dravel_d2d_signed_area(d2d, line.a, line.b, ends.b) <=
           0;
  };
  return separates(edge, side) && separates(side, edge);
}

// Both triangles at the side get the mark, because flips and floods read it from the one they
// stand in. For the outside, side_facing answers -1 and nothing is written.
void mark_side(dravel_d2d& d2d, int t, int side, dravel_d2d_mark mark) {
  d2d.triangles[t].marks[side] = mark;
  dravel_d2d_triangle& neighbour = d2d.triangles[d2d.triangles[t].neighbours[side]];
  if (const int facing = neighbour.side_facing(t); facing >= 0) neighbour.marks[facing] = mark;
}

// Every flip gives edge.a one more triangle, so the turns come to an end.
bool restore_from_first_end(dravel_d2d& d2d, vx_pair edge, dravel_d2d_mark mark, double min_area) {
  for (vertex_turn turn(d2d, edge.a); !turn.done();) {
    const int corner = turn.corner();
    const vx_pair facing = turn.triangle().side(corner);
    if (facing.a == edge.b || facing.b == edge.b) {
      // In a triangle (5, 9, 7) with edge.a = 5 at corner 0, the edge to 9 is side 2, opposite the
      // previous corner, and the edge to 7 is side 1.
      mark_side(d2d, turn.number(), facing.a == edge.b ? dravel_d2d_previous(corner) : dravel_d2d_next(corner), mark);
      return true;
    }
    // After a flip, the present number still holds edge.a, so the turn can restart from it. A
    // refused flip only moves the turn on. Flips already made stay, even if the edge is not
    // reached.
    const bool flipped = crosses(d2d, edge, facing) && dravel_d2d_swap(d2d, turn.number(), corner, min_area);
    flipped ? turn.restart() : turn.advance();
  }
  return false;
}

vx_pair edge_of(const dravel_d2d& d2d, int entry) {
  return {d2d.constraints.key(entry).a, d2d.constraints.key(entry).b};
}

bool dravel_d2d_restore_edge(dravel_d2d& d2d, int entry, double min_area) {
  const vx_pair edge = edge_of(d2d, entry);
  if (d2d.vertices[edge.a].triangle == 0) return false;
  dravel_d2d_constraint& constraint = d2d.constraints.value(entry);
  const dravel_d2d_mark mark = constraint.internal ? dravel_d2d_mark::internal : dravel_d2d_mark::boundary;
  constraint.restored =
      restore_from_first_end(d2d, edge, mark, min_area) || restore_from_first_end(d2d, edge.reversed(), mark, min_area);
  return constraint.restored;
}

vx_pair dravel_d2d_edge_blocker(dravel_d2d& d2d, vx_pair constraint) {
  for (const vx_pair edge : {constraint, constraint.reversed()}) {
    for (vertex_turn turn(d2d, edge.a); !turn.done(); turn.advance()) {
      const vx_pair facing = turn.triangle().side(turn.corner());
      if (facing.a == edge.b || facing.b == edge.b) return {};
      if (!crosses(d2d, edge, facing)) continue;
      for (const int vertex : {facing.a, facing.b}) {
        // A vertex on the edge is reported before a marked side, since flips move no vertex. A
        // free side explains nothing, so the turn goes on past it.
        if (std::abs(dravel_d2d_signed_area(d2d, edge.a, edge.b, vertex)) < kOnEdgeArea) return {vertex, 0};
      }
      if (turn.triangle().marks[turn.corner()] != dravel_d2d_mark::free) return facing;
    }
  }
  return {};
}

bool needs_restoring(const dravel_d2d& d2d, int entry) {
  const auto [a, b] = edge_of(d2d, entry);
  return !d2d.constraints.value(entry).restored &&
         (d2d.vertices[a].flags | d2d.vertices[b].flags).none(dravel_d2d_vertex_flag::removed);
}

// Tries again with ever smaller triangles allowed, until that stops helping.
void retry(dravel_d2d& d2d, vx_int_array& pending) {
  size_t previous_count = 0;
  int stalls = 0;
  for (double min_area = kFirstMinArea * kMinAreaFactor; min_area >= kLastMinArea && !pending.empty();
       min_area *= kMinAreaFactor) {
    // With 3 edges that never give way, the first pass leaves stalls at 0, the next four raise it
    // to 4, and the sixth returns before trying.
    stalls = pending.size() == previous_count ? stalls + 1 : 0;
    if (stalls > kMaxStalls) return;
    previous_count = pending.size();
    for (size_t i = 0; i < pending.size();) {
      if (dravel_d2d_restore_edge(d2d, pending[i], min_area)) {
        pending[i] = pending.back();
        pending.pop_back();
      } else {
        ++i;
      }
    }
  }
}

}  // namespace

bool dravel_d2d_swap(dravel_d2d& d2d, int t, int side, double min_area) {
  // These are copies, because both slots are rewritten below from the old values. At the rim n is
  // 0, whose neighbours are all 0, so facing is -1 and the flip is refused.
  const dravel_d2d_triangle abc = d2d.triangles[t];
  const int n = abc.neighbours[side];
  const dravel_d2d_triangle dcb = d2d.triangles[n];
  const int facing = dcb.side_facing(t);
  if (abc.marks[side] != dravel_d2d_mark::free || facing < 0) return false;

  const int a = abc.vertices[side], d = dcb.vertices[facing];
  const auto [b, c] = abc.side(side);
  const double after = std::min(dravel_d2d_signed_area(d2d, a, d, c), dravel_d2d_signed_area(d2d, a, b, d));
  const double before = std::min(dravel_d2d_signed_area(d2d, a, b, c), dravel_d2d_signed_area(d2d, b, d, c));
  // With min_area at 1e-6, a smallest area of 1e-8 after the flip is refused if the present one is
  // 1e-7, but accepted if it is 1e-9. A flip that would invert a triangle makes `after` negative,
  // so two positive triangles are left as they are.
  if (after < min_area && before > after) return false;

  const int ca = dravel_d2d_next(side), ab = dravel_d2d_previous(side);
  const int bd = dravel_d2d_next(facing), dc = dravel_d2d_previous(facing);
  constexpr dravel_d2d_mark kFree = dravel_d2d_mark::free;
  d2d.triangles[t] = {
      {a, d, c}, {dcb.neighbours[dc], abc.neighbours[ca], n}, {dcb.marks[dc], abc.marks[ca], kFree}, abc.exterior};
  d2d.triangles[n] = {
      {a, b, d}, {dcb.neighbours[bd], t, abc.neighbours[ab]}, {dcb.marks[bd], kFree, abc.marks[ab]}, dcb.exterior};
  // Only the sides dc and ab pass to the other triangle. Side ca stays with t and bd with n, so
  // the neighbours there need no new link.
  d2d.triangles[dcb.neighbours[dc]].relink(n, t);
  d2d.triangles[abc.neighbours[ab]].relink(t, n);
  for (const int vertex : {a, d, c}) d2d.vertices[vertex].triangle = t;
  d2d.vertices[b].triangle = n;
  return true;
}

void dravel_d2d_restore_edges(dravel_d2d& d2d) {
  d2d.rejected_edges.clear();
  dravel_d2d_build_adjacency(d2d);
  vx_int_array pending;
  for (int entry = d2d.restored_limit + 1; entry <= d2d.constraints.size(); ++entry) {
    if (needs_restoring(d2d, entry) && !dravel_d2d_restore_edge(d2d, entry, kFirstMinArea)) pending.push_back(entry);
  }
  retry(d2d, pending);
  for (const int entry : pending) {
    d2d.rejected_edges.push_back({edge_of(d2d, entry), dravel_d2d_edge_blocker(d2d, edge_of(d2d, entry))});
  }
  // The limit moves on only when nothing is pending, so a later run meets the rejected constraints
  // again, while needs_restoring passes over those already done.
  if (pending.empty()) d2d.restored_limit = d2d.constraints.size();
}
