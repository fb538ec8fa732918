// Delaunay insertion: the triangles whose circles hold the vertex make way for a star around it.
#include "dravel/triangulation/d2d.h"

namespace {

using vertex_flag = dravel_d2d_vertex_flag;

constexpr int kPassCount = 6;
// The smallest triangle of a star.
constexpr double kFirstPassMinArea = 1e-4;
constexpr double kRetryMinArea = 1e-6;

using workspace = dravel_d2d_insertion_scratch;

bool is_waiting(const dravel_d2d_vertex& vertex) {
  return vertex.flags.any(vertex_flag::wanted) && vertex.flags.none(vertex_flag::inserted, vertex_flag::removed);
}

bool circle_holds(const dravel_d2d& d2d, dravel_d2d_triangle& triangle, vec2 p) {
  if (!triangle.circle_known) {
    const vec2 a = d2d.at(triangle.vertices[0]);
    const vec2 ab = d2d.at(triangle.vertices[1]) - a, ac = d2d.at(triangle.vertices[2]) - a;
    const double doubled_area = cross(ab, ac);
    const vec2 to_centre =
        doubled_area != 0 ? left_normal(norm2(ac) * ab - norm2(ab) * ac) / (2 * doubled_area) : vec2{};
    triangle.centre = a + to_centre;
    triangle.radius2 = doubled_area != 0 ? norm2(to_centre) : vx_infinity;
    triangle.circle_known = true;
  }
  return triangle.radius2 >= distance2(triangle.centre, p);
}

void grow_cavity(dravel_d2d& d2d, vec2 p, vx_int_array& cavity) {
  dravel_d2d_start_walk(d2d);
  for (const int t : cavity) d2d.mark_visited(t);
  const auto is_visited = [&](int t) { return d2d.visited(t); };
  for (size_t i = 0; i < cavity.size(); ++i) {
    const dravel_d2d_triangle& triangle = d2d.triangles[cavity[i]];
    for (const int side : dravel_d2d_sides) {
      const int t = triangle.neighbours[side];
      if (triangle.marks[side] != dravel_d2d_mark::free || d2d.visited(t)) continue;
      // A triangle that touches the cavity twice would swallow a vertex.
      dravel_d2d_triangle& candidate = d2d.triangles[t];
      if (std::count_if(candidate.neighbours.begin(), candidate.neighbours.end(), is_visited) != 1) continue;
      if (!circle_holds(d2d, candidate, p)) continue;
      d2d.mark_visited(t);
      cavity.push_back(t);
    }
  }
}

bool sees_outer_sides(const dravel_d2d& d2d, int vertex, const dravel_d2d_triangle& triangle, double min_area) {
  return std::all_of(dravel_d2d_sides.begin(), dravel_d2d_sides.end(), [&](int side) {
    const auto [a, b] = triangle.side(side);
    return d2d.visited(triangle.neighbours[side]) || dravel_d2d_signed_area(d2d, vertex, a, b) >= min_area;
  });
}

// The first place before `end` of a neighbour of the triangle just dropped that no longer sees its outer sides, or
// `end`. Only those neighbours gained an outer side: every other triangle before `end` still sees its own.
size_t first_blind_neighbour(const dravel_d2d& d2d, int vertex, int dropped, double min_area, size_t end,
                             const workspace& work) {
  size_t first = end;
  for (const int n : d2d.triangles[dropped].neighbours) {
    if (n == 0 || !d2d.visited(n)) continue;
    const size_t place = work.slot[n];
    if (place < first && !sees_outer_sides(d2d, vertex, d2d.triangles[n], min_area)) first = place;
  }
  return first;
}

// Drops, first place first, the triangles that have an outer side that the vertex does not see, until it sees every
// side of the cavity. False when a triangle that holds the vertex would have to go.
bool trim_to_visible(dravel_d2d& d2d, int vertex, double min_area, size_t holders, workspace& work) {
  vx_int_array& cavity = work.cavity;
  work.slot.resize(std::max(work.slot.size(), d2d.triangles.size()));
  for (size_t i = 0; i < cavity.size(); ++i) work.slot[cavity[i]] = static_cast<int>(i);
  for (size_t i = 0; i < cavity.size();) {
    if (sees_outer_sides(d2d, vertex, d2d.triangles[cavity[i]], min_area)) {
      ++i;
      continue;
    }
    if (i < holders) return false;
    const int dropped = cavity[i];
    d2d.triangles[dropped].visit = 0;
    cavity[i] = cavity.back();
    work.slot[cavity[i]] = static_cast<int>(i);
    cavity.pop_back();
    i = first_blind_neighbour(d2d, vertex, dropped, min_area, i, work);
  }
  return true;
}

// Finds a cavity whose every side the vertex sees, and leaves its triangles as the visited ones.
bool dravel_d2d_cavity(dravel_d2d& d2d, int vertex, double min_area, workspace& work) {
  vx_int_array& cavity = work.cavity;
  dravel_d2d_find_holders(d2d, d2d.at(vertex), cavity);
  const size_t holders = cavity.size();
  if (holders == 0) return false;
  const dravel_d2d_triangle& first = d2d.triangles[cavity[0]];
  if (holders == 2 && first.marks[first.side_facing(cavity[1])] != dravel_d2d_mark::free) return false;
  grow_cavity(d2d, d2d.at(vertex), cavity);

  dravel_d2d_next_visit_tag(d2d);
  for (const int t : cavity) d2d.mark_visited(t);
  return trim_to_visible(d2d, vertex, min_area, holders, work);
}

// Joins the vertex to each side that triangle t has on the rim of the cavity. The first takes the place of t.
void join_outer_sides(dravel_d2d& d2d, int vertex, int t, vx_int_map& star) {
  const dravel_d2d_triangle old = d2d.triangles[t];
  d2d.triangles[t].vertices[0] = 0;
  for (const int side : dravel_d2d_sides) {
    const int outer = old.neighbours[side];
    if (d2d.visited(outer)) continue;
    const auto [b, c] = old.side(side);
    if (!d2d.triangles[t].is_live()) {
      dravel_d2d_triangle& reused = d2d.triangles[t];
      reused.vertices = old.vertices;
      reused.vertices[side] = vertex;
      reused.marks = {};
      reused.marks[side] = old.marks[side];
      reused.circle_known = false;
      d2d.vertices[vertex].triangle = t;
      star.set(b, t);
    } else {
      d2d.triangles.push_back({{vertex, b, c}, {outer, 0, 0}, {old.marks[side]}});
      d2d.triangles[outer].relink(t, d2d.triangle_count());
      star.set(b, d2d.triangle_count());
    }
  }
}

void dravel_d2d_fill_cavity(dravel_d2d& d2d, int vertex, workspace& work) {
  work.star.clear();
  for (const int t : work.cavity) join_outer_sides(d2d, vertex, t, work.star);
  for (const auto [b, t] : work.star) {
    dravel_d2d_triangle& triangle = d2d.triangles[t];
    const int corner_b = triangle.corner_of(b);
    const int following = work.star.get(triangle.vertices[dravel_d2d_next(corner_b)]);
    triangle.neighbours[corner_b] = following;
    d2d.triangles[following].neighbours[dravel_d2d_previous(d2d.triangles[following].corner_of(vertex))] = t;
    d2d.vertices[b].triangle = t;
  }
}

// Answers whether no vertex is left waiting.
bool run_pass(dravel_d2d& d2d, double min_area, workspace& work) {
  bool complete = true;
  for (int v = d2d.inserted_limit + 1; v <= d2d.vertex_count(); ++v) {
    if (!is_waiting(d2d.vertices[v])) continue;
    if (!dravel_d2d_cavity(d2d, v, min_area, work)) {
      complete = false;
      continue;
    }
    dravel_d2d_fill_cavity(d2d, v, work);
    d2d.vertices[v].flags.set(vertex_flag::inserted);
    d2d.grid.cell(d2d.at(v)) = v;
  }
  return complete;
}

int nearest_inserted_vertex(const dravel_d2d& d2d, vec2 p) {
  int nearest = 0;
  double least = vx_infinity;
  for (int v = 1; v <= d2d.vertex_count(); ++v) {
    if (!d2d.vertices[v].flags.all(vertex_flag::inserted, vertex_flag::wanted)) continue;
    if (const double d2 = distance2(p, d2d.at(v)); d2 < least) nearest = v, least = d2;
  }
  return nearest;
}

}  // namespace

void dravel_d2d_insert_vertices(dravel_d2d& d2d) {
  dravel_d2d_build_adjacency(d2d);
  d2d.rejected_vertices.clear();
  workspace& work = d2d.insertion_scratch;
  for (int pass = 0; pass < kPassCount; ++pass) {
    if (run_pass(d2d, pass == 0 ? kFirstPassMinArea : kRetryMinArea, work)) {
      d2d.inserted_limit = d2d.vertex_count();
      return;
    }
  }
  for (int v = d2d.inserted_limit + 1; v <= d2d.vertex_count(); ++v) {
    if (is_waiting(d2d.vertices[v])) d2d.rejected_vertices.push_back({v, nearest_inserted_vertex(d2d, d2d.at(v))});
  }
}
