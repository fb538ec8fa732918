#include "dravel/mesh2cad/flat_triangulation.h"

namespace {

using vertex_flag = dravel_d2d_vertex_flag;

// A removal that has flipped this many times round its vertex gives up.
constexpr int kMaxRemovalRounds = 150;
// Flips round a vertex to be removed may not make triangles smaller than this, in the square's units.
constexpr double kRemovalFlipArea = 1e-4;

double raw_area(const dravel_d2d& d2d, const std::array<int, 3>& corners) {
  return 0.5 * cross(d2d.at(corners[1]) - d2d.at(corners[0]), d2d.at(corners[2]) - d2d.at(corners[0]));
}

// A live triangle of the vertex, from its own record or, should that be stale, by search.
int triangle_of(const dravel_d2d& d2d, int vertex) {
  const int recorded = d2d.vertices[vertex].triangle;
  if (recorded != 0 && d2d.triangles[recorded].is_live() && d2d.triangles[recorded].corner_of(vertex) >= 0) {
    return recorded;
  }
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    if (d2d.triangles[t].is_live() && d2d.triangles[t].corner_of(vertex) >= 0) return t;
  }
  return 0;
}

// Joins the two triangles on either side of a vanishing triangle (v, w, x): its neighbours across w-x and across v-x.
void close_over(dravel_d2d& d2d, int dying, int v, int w) {
  const dravel_d2d_triangle gone = d2d.triangles[dying];
  const int beyond_v = gone.neighbours[gone.corner_of(v)], beyond_other = gone.neighbours[gone.corner_of(w)];
  dravel_d2d_triangle& keeping = d2d.triangles[beyond_v];        // has no v: its side is the shared one already
  dravel_d2d_triangle& following = d2d.triangles[beyond_other];  // holds v, which becomes w
  const int keeping_side = keeping.side_facing(dying), following_side = following.side_facing(dying);
  keeping.relink(dying, beyond_other);
  following.relink(dying, beyond_v);
  if (keeping_side >= 0 && following_side >= 0) following.marks[following_side] = keeping.marks[keeping_side];
  for (const int t : {beyond_v, beyond_other}) {
    if (t == 0) continue;
    for (const int vertex : d2d.triangles[t].vertices) d2d.vertices[vertex].triangle = t;
  }
  d2d.triangles[dying].vertices[0] = 0;
}

bool keeps_orientation(const dravel_d2d& d2d, int v, int w, const vx_int_array& ball, vx_int_array& dying) {
  dying.clear();
  for (const int t : ball) {
    const dravel_d2d_triangle& triangle = d2d.triangles[t];
    if (triangle.corner_of(w) >= 0) {
      dying.push_back(t);
      continue;
    }
    std::array<int, 3> moved = triangle.vertices;
    moved[triangle.corner_of(v)] = w;
    if (!(raw_area(d2d, moved) * raw_area(d2d, triangle.vertices) > 0)) return false;
  }
  return true;
}

// Leaves the vertex unused: walks that start from the grid must not meet it.
void forget_vertex(dravel_d2d& d2d, int v, int replacement) {
  dravel_d2d_vertex& vertex = d2d.vertices[v];
  vertex.flags.set(vertex_flag::removed);
  vertex.triangle = 0;
  if (d2d.grid.side > 0 && d2d.grid.cell(vertex.at) == v) d2d.grid.cell(vertex.at) = replacement;
}

bool collapse_onto_some_neighbour(dravel_d2d& d2d, int v, const vx_int_array& ball) {
  vx_int_set tried;
  for (const int t : ball) {
    const std::array<int, 3> corners = d2d.triangles[t].vertices;
    for (const int w : corners) {
      if (w == v || tried.contains(w)) continue;
      if (dravel_mesh2cad_d2d_collapse_vertex(d2d, v, w, ball)) return true;
      tried.insert(w);
    }
  }
  return false;
}

// Flips the sides between consecutive triangles of the ball, which lowers the vertex's degree. Answers whether any
// side was flipped.
bool flip_round(dravel_d2d& d2d, const vx_int_array& ball) {
  bool flipped = false;
  const int count = vx_count(ball);
  for (int i = 0; i < count; ++i) {
    const bool last = i == count - 1;
    if (last && flipped) break;
    const int t = ball[i], u = ball[last ? 0 : i + 1];
    const int side = d2d.triangles[t].side_facing(u);
    if (side < 0 || !dravel_d2d_swap(d2d, t, side, kRemovalFlipArea)) continue;
    flipped = true;
    ++i;  // the next triangle is no longer in the ball as listed
  }
  return flipped;
}

void finish_removal(dravel_d2d& d2d, int v) {
  if (v == d2d.vertex_count()) d2d.vertices.pop_back();
  d2d.inserted_limit = std::min(d2d.inserted_limit, v - 1);
}

}  // namespace

void dravel_mesh2cad_d2d_vertex_ball(const dravel_d2d& d2d, int vertex, vx_int_array& ball) {
  ball.clear();
  const int first = triangle_of(d2d, vertex);
  if (first == 0) return;
  int previous = 0;
  for (int t = first;;) {
    ball.push_back(t);
    const dravel_d2d_triangle& triangle = d2d.triangles[t];
    int next = 0;
    for (const int k : dravel_d2d_sides) {
      if (triangle.vertices[k] == vertex) continue;
      const int across = triangle.neighbours[k];
      if (previous == 0 || across != previous) {
        next = across;
        break;
      }
    }
    previous = t;
    t = next;
    // An open ring, or one that does not close, ends the walk.
    if (t == first || t == 0 || vx_count(ball) > d2d.triangle_count()) return;
  }
}

void dravel_mesh2cad_d2d_remove_edge(dravel_d2d& d2d, vx_unordered_pair edge) {
  const int entry = d2d.constraints.entry(edge);
  if (entry == 0) return;
  d2d.constraints.remove(edge);
  // The last constraint took the removed one's number; a restoration must still see it if it was left undone.
  if (entry <= d2d.constraints.size() && !d2d.constraints.value(entry).restored) {
    d2d.restored_limit = std::min(d2d.restored_limit, entry - 1);
  }
  d2d.restored_limit = std::min(d2d.restored_limit, d2d.constraints.size());

  vx_int_array ball;
  dravel_mesh2cad_d2d_vertex_ball(d2d, edge.a, ball);
  for (const int t : ball) {
    dravel_d2d_triangle& triangle = d2d.triangles[t];
    const int b = triangle.corner_of(edge.b);
    if (b < 0) continue;
    const int a = triangle.corner_of(edge.a);
    triangle.marks[3 - a - b] = dravel_d2d_mark::free;
  }
}

bool dravel_mesh2cad_d2d_collapse_vertex(dravel_d2d& d2d, int v, int w, const vx_int_array& ball) {
  vx_int_array dying;
  if (!keeps_orientation(d2d, v, w, ball, dying)) return false;
  for (const int t : dying) close_over(d2d, t, v, w);
  for (const int t : ball) {
    dravel_d2d_triangle& triangle = d2d.triangles[t];
    if (!triangle.is_live()) continue;
    triangle.vertices[triangle.corner_of(v)] = w;
    triangle.circle_known = false;
    d2d.vertices[w].triangle = t;
  }
  forget_vertex(d2d, v, w);
  return true;
}

bool dravel_mesh2cad_d2d_remove_vertex(dravel_d2d& d2d, int v) {
  if (d2d.vertices[v].flags.none(vertex_flag::inserted)) {
    d2d.vertices[v].flags.set(vertex_flag::removed);
    finish_removal(d2d, v);
    return true;
  }
  vx_int_array ball;
  for (int round = 0; round < kMaxRemovalRounds; ++round) {
    dravel_mesh2cad_d2d_vertex_ball(d2d, v, ball);
    if (ball.empty()) return false;
    if (collapse_onto_some_neighbour(d2d, v, ball)) {
      finish_removal(d2d, v);
      return true;
    }
    if (!flip_round(d2d, ball)) return false;
  }
  return false;
}
