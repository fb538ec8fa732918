#include "dravel/mesh2cad/resilient.h"

#include "dravel/mesh2cad/mesh2cad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "util/format.h"
#include "util/hash2.h"
#include "util/vec.h"

namespace {

constexpr const char* kCleanedMeshFile = "/resilient.mesh";  // in the debug directory
constexpr int kInputFoldedCode = 8007;
constexpr int kNothingLeftCode = -2210;
constexpr int kOppositeTwinsCode = -2226;
constexpr int kIndexSubBuckets = 5;
constexpr int kSmallIndex = 11;
constexpr int kMaxNodes = 5;

enum class element_kind { triangle, quadrangle, edge };

struct vertex_record {
  vec3 xyz;
  bool required = false;
  int tag = 0;
  bool corner = false;
  bool removed = false;
  int survivor = 0;      // the vertex that took a removed one's place
  double reach = 0;      // how far merges may carry the vertex from where it lies
  int carried = 0;       // the first vertex that merges brought onto this one, or 0
  int next_carried = 0;  // the next one brought onto the same vertex, or 0
};

struct element_record {
  element_kind kind = element_kind::triangle;
  int input_number = 0;  // within its kind; the written number once written
  std::array<int, 4> vertices{};
  int corner_count = 0;
  std::array<int, kMaxNodes> nodes{};
  bool second_order = false;
  bool required = false;
  int tag = 0;
  bool ridge = false;
  bool degenerate = false;
  int written_number = 0;
  vec3 input_area;  // twice the vector area of a triangle or quadrilateral as read, which gives the way it faces
};

struct cleaning {
  const vornix_mesh* input;
  const dravel_session& session;
  vx_vector<vertex_record> vertices;  // from 1
  vx_vector<element_record> elements;
  vx_hash2_int_int index{kIndexSubBuckets};
  bool quadratic = false;
  bool references_valid = true;
  bool repeats_vertices = false;              // some element names one vertex twice
  vx_vector<std::pair<int, int>> kept_sides;  // short sides of the last pass, kept as merging would fold the surface

  int vertex_count() const { return vx_count(vertices) - 1; }
  bool is_vertex(int v) const { return v >= 1 && v <= vertex_count(); }
};

constexpr int node_count(element_kind kind) {
  return kind == element_kind::triangle     ? VORNIX_EXTRA_VERTICES_TRIANGLE % 1000
         : kind == element_kind::quadrangle ? VORNIX_EXTRA_VERTICES_QUADRANGLE % 1000
                                            : VORNIX_EXTRA_VERTICES_EDGE % 1000;
}

constexpr int extra_kind_of(element_kind kind) {
  return kind == element_kind::triangle     ? VORNIX_EXTRA_VERTICES_TRIANGLE
         : kind == element_kind::quadrangle ? VORNIX_EXTRA_VERTICES_QUADRANGLE
                                            : VORNIX_EXTRA_VERTICES_EDGE;
}

vx_status read_vertices(cleaning& c, int count) {
  c.vertices.resize(count + 1);
  for (int v = 1; v <= count; ++v) {
    vertex_record& vertex = c.vertices[v];
    VX_TRY(vornix_mesh_get_vertex_coordinates(c.input, v, vertex.xyz.data()));
    int32_t tag = 0, required = 0, corner = 0;
    if (vornix_mesh_get_vertex_tag(c.input, v, &tag) != VX_OK) tag = 0;
    vornix_mesh_get_vertex_required_status(c.input, v, &required);
    vornix_mesh_get_vertex_corner_property(c.input, v, &corner);
    vertex = {vertex.xyz, required != 0, tag, corner != 0};
  }
  return VX_OK;
}

// The accessors of one kind of element, so that the three kinds read through one body.
struct element_access {
  element_kind kind;
  int corner_count;
  vornix_status (*count)(const vornix_mesh*, int32_t*);
  vornix_status (*vertices)(const vornix_mesh*, int32_t, int32_t*);
  vornix_status (*extra)(const vornix_mesh*, int32_t, int32_t*, int32_t*);
  vornix_status (*tag)(const vornix_mesh*, int32_t, int32_t*);
  vornix_status (*required)(const vornix_mesh*, int32_t, int32_t*);
};

constexpr element_access kAccess[] = {
    {element_kind::triangle, 3, vornix_mesh_get_triangle_count, vornix_mesh_get_triangle_vertices,
     vornix_mesh_get_triangle_extra_vertices, vornix_mesh_get_triangle_tag, vornix_mesh_get_triangle_required_status},
    {element_kind::quadrangle, 4, vornix_mesh_get_quadrangle_count, vornix_mesh_get_quadrangle_vertices,
     vornix_mesh_get_quadrangle_extra_vertices, vornix_mesh_get_quadrangle_tag,
     vornix_mesh_get_quadrangle_required_status},
    {element_kind::edge, 2, vornix_mesh_get_edge_count, vornix_mesh_get_edge_vertices,
     vornix_mesh_get_edge_extra_vertices, vornix_mesh_get_edge_tag, vornix_mesh_get_edge_required_status},
};

vx_status read_element(cleaning& c, const element_access& access, int number) {
  element_record e;
  e.kind = access.kind;
  e.input_number = number;
  e.corner_count = access.corner_count;
  int32_t corners[4] = {}, nodes[kMaxNodes] = {}, kind = 0, tag = 0, required = 0;
  VX_TRY(access.vertices(c.input, number, corners));
  VX_TRY(access.extra(c.input, number, &kind, nodes));
  std::copy_n(corners, 4, e.vertices.begin());
  for (int k = 0; k < e.corner_count; ++k) {
    c.references_valid = c.references_valid && c.is_vertex(e.vertices[k]);
    for (int l = k + 1; l < e.corner_count; ++l)
      c.repeats_vertices = c.repeats_vertices || e.vertices[k] == e.vertices[l];
  }
  if (kind == extra_kind_of(access.kind)) {
    e.second_order = c.quadratic = true;
    std::copy_n(nodes, kMaxNodes, e.nodes.begin());
    for (int k = 0; k < node_count(access.kind); ++k) c.references_valid = c.references_valid && c.is_vertex(nodes[k]);
  }
  if (access.tag(c.input, number, &tag) != VX_OK) tag = 0;
  access.required(c.input, number, &required);
  e.tag = tag;
  e.required = required != 0;
  if (access.kind == element_kind::edge) {
    int32_t ridge = 0;
    VX_TRY(vornix_mesh_get_edge_ridge_property(c.input, number, &ridge));
    e.ridge = ridge != 0;
  }
  c.elements.push_back(e);
  return VX_OK;
}

vx_status read_elements(cleaning& c) {
  for (const element_access& access : kAccess) {
    int32_t count = 0;
    VX_TRY(access.count(c.input, &count));
    for (int number = 1; number <= count; ++number) VX_TRY(read_element(c, access, number));
  }
  return VX_OK;
}

// Twice the vector area of the polygon of corners `v`, one of which may be repeated: its direction is the way the
// element faces.
vec3 area_vector(const cleaning& c, const std::array<int, 4>& v, int corner_count) {
  const auto at = [&](int k) { return c.vertices[v[k % corner_count]].xyz; };
  if (corner_count == 3) return cross(at(1) - at(0), at(2) - at(0));
  return cross(at(2) - at(0), at(3) - at(1));
}

// How far merges may carry each vertex: as far as the shortest of its input sides that are short enough to merge,
// which is how finely the input resolves the surface there. A vertex without such a side stays where it is.
void measure_reaches(cleaning& c, double threshold) {
  constexpr double kUnbounded = std::numeric_limits<double>::infinity();
  for (vertex_record& v : c.vertices) v.reach = kUnbounded;
  for (const element_record& e : c.elements) {
    for (int k = 0; k < e.corner_count; ++k) {
      vertex_record& a = c.vertices[e.vertices[k]];
      vertex_record& b = c.vertices[e.vertices[(k + 1) % e.corner_count]];
      if (distance2(a.xyz, b.xyz) > threshold) continue;
      const double length = distance(a.xyz, b.xyz);
      a.reach = std::min(a.reach, length);
      b.reach = std::min(b.reach, length);
    }
  }
  for (vertex_record& v : c.vertices) {
    if (v.reach == kUnbounded) v.reach = 0;
  }
}

void build_index(cleaning& c) {
  const int n = vx_count(c.elements);
  const int firsts = 2 * n >= 33 ? 2 * n / 3 : kSmallIndex;
  c.index = vx_hash2_int_int(kIndexSubBuckets, firsts, 6 * firsts);
  for (int i = 0; i < n; ++i) {
    element_record& e = c.elements[i];
    if (e.kind != element_kind::edge) e.input_area = area_vector(c, e.vertices, e.corner_count);
    for (int k = 0; k < e.corner_count; ++k) c.index.insert(e.vertices[k], i + 1);
  }
}

// The node of a quadrilateral's collapsed side and its centre go; the other side nodes move down in order.
void drop_quadrangle_nodes(cleaning& c, element_record& e, int side) {
  c.vertices[e.nodes[side]].removed = true;
  c.vertices[e.nodes[4]].removed = true;
  std::array<int, kMaxNodes> kept{};
  for (int k = 0, out = 0; k < 4; ++k) {
    if (k != side) kept[out++] = e.nodes[k];
  }
  e.nodes = kept;
}

// The corners that a quadrilateral keeps when its side `side` collapses.
std::array<int, 3> kept_corners(const element_record& e, int side) {
  const auto& q = e.vertices;
  switch (side) {
    case 0:
      return {q[0], q[2], q[3]};
    case 1:
      return {q[0], q[1], q[3]};
    default:
      return {q[0], q[1], q[2]};
  }
}

bool dravel_resilient_check_element(cleaning& c, element_record& e) {
  for (int i = 0; i < e.corner_count && !e.degenerate; ++i) {
    const int next = (i + 1) % e.corner_count;
    if (e.vertices[i] != e.vertices[next]) continue;
    if (e.corner_count == 4) {
      const std::array<int, 3> corners = kept_corners(e, i);
      if (e.second_order) drop_quadrangle_nodes(c, e, i);
      e.vertices = {corners[0], corners[1], corners[2], 0};
      e.corner_count = 3;
      i = -1;  // the triangle is checked from its start
      continue;
    }
    e.degenerate = true;
    if (e.second_order) c.vertices[e.nodes[e.corner_count == 2 ? 0 : i]].removed = true;
  }
  return e.degenerate;
}

bool is_free(const cleaning& c, int v) {
  const vertex_record& vertex = c.vertices[v];
  return !vertex.required && !vertex.corner && (!c.session.has(dravel_entity_option::respect_tags) || vertex.tag == 0);
}

// x, followed by the vertices brought onto it, joins those brought onto y.
void carry_onto(cleaning& c, int x, int y) {
  vertex_record& moved = c.vertices[x];
  moved.next_carried = std::exchange(moved.carried, 0);
  int last = x;
  while (c.vertices[last].next_carried != 0) last = c.vertices[last].next_carried;
  c.vertices[last].next_carried = c.vertices[y].carried;
  c.vertices[y].carried = x;
}

// Whether putting x in y's place would carry x, or a vertex brought onto x before, further than the short sides of
// the input at it reach. The surface then moves no more than the merged lengths explain; without the bound, a row of
// short sides merges one after the other, and pulls a whole rim, or a whole cap, onto one of its vertices.
bool carries_too_far(const cleaning& c, int x, int y) {
  const vec3& to = c.vertices[y].xyz;
  if (distance(c.vertices[x].xyz, to) > c.vertices[x].reach) return true;
  for (int v = c.vertices[x].carried; v != 0; v = c.vertices[v].next_carried) {
    if (distance(c.vertices[v].xyz, to) > c.vertices[v].reach) return true;
  }
  return false;
}

void remove_vertex(cleaning& c, int x, int y) {
  carry_onto(c, x, y);
  c.vertices[x].removed = true;
  c.vertices[x].survivor = y;
  for (const int element : c.index.row(x).copy()) {
    element_record& e = c.elements[element - 1];
    if (e.degenerate) continue;
    std::replace(e.vertices.begin(), e.vertices.begin() + e.corner_count, x, y);
    c.index.remove(x, element);
    c.index.insert(y, element);
    dravel_resilient_check_element(c, e);
  }
}

// The distinct corners of an element, sorted, and their number.
std::pair<std::array<int, 4>, int> corner_set(std::array<int, 4> v, int corner_count) {
  for (int i = 1; i < corner_count; ++i) {
    for (int k = i; k > 0 && v[k] < v[k - 1]; --k) std::swap(v[k], v[k - 1]);
  }
  const int n = int(std::unique(v.begin(), v.begin() + corner_count) - v.begin());
  std::fill(v.begin() + n, v.end(), 0);
  return {v, n};
}

// Whether an element other than `self` lies on the corners `corners`, once moved, of an element of y.
bool lies_on_another(const cleaning& c, int y, int self, const std::array<int, 4>& corners, int corner_count) {
  const auto moved = corner_set(corners, corner_count);
  for (const int element : c.index.row(y).copy()) {
    const element_record& f = c.elements[element - 1];
    if (element == self || f.degenerate || f.kind == element_kind::edge) continue;
    if (corner_set(f.vertices, f.corner_count) == moved) return true;
  }
  return false;
}

// Two elements that share a side, and leave it in the same direction to within this angle, lie on each other: the
// surface is folded back flat there, as the two sides of a plate thinner than the resolution are once its walls merge
// away.
constexpr double kFoldedBackDegrees = 1;

// The corners of element e once x is put in y's place.
std::array<int, 4> moved_corners(const element_record& e, int x, int y) {
  std::array<int, 4> moved = e.vertices;
  std::replace(moved.begin(), moved.begin() + e.corner_count, x, y);
  return moved;
}

bool runs_side(const std::array<int, 4>& v, int corner_count, int a, int b) {
  for (int k = 0; k < corner_count; ++k) {
    const int p = v[k], q = v[(k + 1) % corner_count];
    if ((p == a && q == b) || (p == b && q == a)) return true;
  }
  return false;
}

// The direction in which the element of corners `v` leaves its side (a, b): from the side to its centre, square to
// the side.
vec3 leaving_direction(const cleaning& c, const std::array<int, 4>& v, int corner_count, int a, int b) {
  vec3 centre{};
  for (int k = 0; k < corner_count; ++k) centre = centre + c.vertices[v[k]].xyz;
  const vec3 from = c.vertices[a].xyz, along = c.vertices[b].xyz - from;
  const vec3 off = centre / double(corner_count) - from;
  return off - along * (dot(off, along) / norm2(along));
}

// Whether element `self`, with its corners `moved` once x is in y's place, would lie on an element beyond one of its
// sides at y. The elements beyond are those of y, and those of x, which move too. An element that leaves a side in no
// direction lies flat along it and on nothing: one that the merge flattens is a fold already, and one without area in
// the input faced no way.
bool lays_on_a_neighbour(const cleaning& c, int x, int y, int self, const std::array<int, 4>& moved, int corner_count) {
  const double least_cosine = dravel_mesh2cad_cosine(kFoldedBackDegrees);
  for (int k = 0; k < corner_count; ++k) {
    const int a = moved[k], b = moved[(k + 1) % corner_count];
    if ((a != y && b != y) || a == b || distance2(c.vertices[a].xyz, c.vertices[b].xyz) <= 0) continue;
    const vec3 leaves = leaving_direction(c, moved, corner_count, a, b);
    if (norm2(leaves) <= 0) continue;
    for (const int around : {x, y}) {
      for (const int element : c.index.row(around).copy()) {
        const element_record& f = c.elements[element - 1];
        if (element == self || f.degenerate || f.kind == element_kind::edge) continue;
        const std::array<int, 4> beyond = moved_corners(f, x, y);
        if (corner_set(beyond, f.corner_count).second < 3 || !runs_side(beyond, f.corner_count, a, b)) continue;
        const vec3 other = leaving_direction(c, beyond, f.corner_count, a, b);
        if (norm2(other) > 0 && dot(leaves, other) >= least_cosine * norm(leaves) * norm(other)) return true;
      }
    }
  }
  return false;
}

// Whether side (a, b) is a ridge of the input: the two elements on it fold by the ridge angle or more, measured as
// the ridges of the mesh are, between the ways that they faced in the input; or more than two elements hold it, as
// where a wall that shells share meets their skins or other walls, a line that the result keeps as ridges are kept.
bool is_ridge_side(const cleaning& c, int a, int b, double ridge_cosine) {
  vec3 ways[2];
  int count = 0;
  bool faced = true;
  for (const int element : c.index.row(a).copy()) {
    const element_record& e = c.elements[element - 1];
    if (e.degenerate || e.kind == element_kind::edge || !runs_side(e.vertices, e.corner_count, a, b)) continue;
    if (count == 2) return true;
    faced = faced && norm2(e.input_area) > 0;
    if (faced) ways[count] = e.input_area / norm(e.input_area);
    ++count;
  }
  return faced && count == 2 && ridge_cosine >= dot(ways[0], ways[1]);
}

// Whether moving x onto y would drag a ridge of the input off its line: x is a corner where ridges meet, or lies on a
// ridge that the side (x, y) leaves. Each merge of a corner of a cube along one of its edges turns the faces around by
// no more than the ridge angle, and yet the merges one after the other leave a tetrahedron. A vertex that does not
// move, onto a copy of itself, drags nothing.
bool drags_a_ridge(const cleaning& c, int x, int y) {
  if (distance2(c.vertices[x].xyz, c.vertices[y].xyz) <= 0) return false;
  const double ridge_cosine = dravel_mesh2cad_cosine(c.session.ridge_angle);
  vx_int_array around;
  for (const int element : c.index.row(x).copy()) {
    const element_record& e = c.elements[element - 1];
    if (e.degenerate || e.kind == element_kind::edge) continue;
    const int n = e.corner_count;
    const int at = int(std::find(e.vertices.begin(), e.vertices.begin() + n, x) - e.vertices.begin());
    for (const int w : {e.vertices[(at + 1) % n], e.vertices[(at + n - 1) % n]}) {
      if (w != x && !vx_contains(around, w)) around.push_back(w);
    }
  }
  int ridges = 0;
  bool along = false;
  for (const int w : around) {
    if (!is_ridge_side(c, x, w, ridge_cosine)) continue;
    ++ridges;
    along = along || w == y;
  }
  return ridges > 0 && (!along || ridges > 2);
}

// Whether putting x in y's place would fold the surface rather than coarsen it: it would drag a ridge, turn a triangle
// or quadrilateral around x further from the way it faced in the input than the ridge angle (a fold, or a crease where
// the input has no ridge), or lay it on another element or on its neighbour beyond a side. Elements that the merge
// flattens are dropped, and not measured; one without area in the input faced no way, and no merge turns it over. The
// angle is measured as the ridges are.
bool folds_the_surface(const cleaning& c, int x, int y) {
  if (drags_a_ridge(c, x, y)) return true;
  const double least_cosine = dravel_mesh2cad_cosine(c.session.ridge_angle);
  for (const int element : c.index.row(x).copy()) {
    const element_record& e = c.elements[element - 1];
    const auto end = e.vertices.begin() + e.corner_count;
    if (e.degenerate || e.kind == element_kind::edge ||
        (e.corner_count == 3 && std::find(e.vertices.begin(), end, y) != end)) {
      continue;
    }
    const std::array<int, 4> moved = moved_corners(e, x, y);
    const vec3 area = area_vector(c, moved, e.corner_count);
    const bool faced = norm2(e.input_area) > 0;
    if (faced && dot(area, e.input_area) <= least_cosine * norm(area) * norm(e.input_area)) return true;
    if (lies_on_another(c, y, element, moved, e.corner_count)) return true;
    if (lays_on_a_neighbour(c, x, y, element, moved, e.corner_count)) return true;
  }
  return false;
}

bool merges_into(cleaning& c, int x, int y) {
  if (!is_free(c, x) || carries_too_far(c, x, y)) return false;
  if (folds_the_surface(c, x, y)) {
    c.kept_sides.push_back(std::minmax(x, y));
    return false;
  }
  remove_vertex(c, x, y);
  return true;
}

// Answers whether a vertex was removed.
bool merge_along_sides(cleaning& c, element_record& e, double threshold) {
  for (int j = 0; j < e.corner_count; ++j) {
    const int a = e.vertices[j], b = e.vertices[(j + 1) % e.corner_count];
    if (distance2(c.vertices[a].xyz, c.vertices[b].xyz) > threshold) continue;
    if (merges_into(c, a, b) || merges_into(c, b, a)) return true;
  }
  return false;
}

bool merge_pass(cleaning& c, double threshold) {
  c.kept_sides.clear();
  bool removed = false;
  for (size_t i = 0; i < c.elements.size(); ++i) {
    element_record& e = c.elements[i];
    if (dravel_resilient_check_element(c, e)) continue;
    removed = merge_along_sides(c, e, threshold) || removed;
  }
  return removed;
}

// ---- What the merges did to the surface ----

// Triangle and quadrilateral sides, by their vertex numbers: used by one element, or by more than two.
dravel_side_defects side_defects(const cleaning& c) {
  vx_vector<std::pair<int, int>> sides;
  for (const element_record& e : c.elements) {
    if (e.degenerate || e.kind == element_kind::edge) continue;
    for (int k = 0; k < e.corner_count; ++k) {
      sides.push_back(std::minmax(e.vertices[k], e.vertices[(k + 1) % e.corner_count]));
    }
  }
  std::ranges::sort(sides);
  dravel_side_defects defects;
  for (auto side = sides.begin(); side != sides.end();) {
    const auto next = std::find_if(side, sides.end(), [&](const std::pair<int, int>& other) { return other != *side; });
    const auto uses = next - side;
    defects.free += uses == 1;
    defects.non_manifold += uses > 2;
    side = next;
  }
  return defects;
}

// The area of the triangles and quadrilaterals, and the volume that they bound when they close the surface; a
// quadrilateral counts as its two halves on the diagonal from its first corner.
struct surface_measures {
  double area = 0;
  double volume = 0;
};

surface_measures measure_surface(const cleaning& c) {
  surface_measures m;
  for (const element_record& e : c.elements) {
    if (e.degenerate || e.kind == element_kind::edge) continue;
    const vec3 origin = c.vertices[e.vertices[0]].xyz;
    for (int k = 1; k + 1 < e.corner_count; ++k) {
      const vec3 twice = cross(c.vertices[e.vertices[k]].xyz - origin, c.vertices[e.vertices[k + 1]].xyz - origin);
      m.area += norm(twice) / 2;
      m.volume += dot(origin, twice) / 6;
    }
  }
  return m;
}

// The change from `before` to `after`, in per cent of `before`.
double per_cent_change(double before, double after) { return before != 0 ? 100 * (after - before) / before : 0; }

// What the merges did, for the host to judge whether the resolution suits the mesh: how many vertices went, how far
// the farthest moved, and how much area and, on a closed input, volume the surface lost or gained.
void report_merges(const cleaning& c, const surface_measures& before, bool closed) {
  int removed = 0;
  double farthest = 0;
  for (int v = 1; v <= c.vertex_count(); ++v) {
    const vertex_record& vertex = c.vertices[v];
    if (!vertex.removed || vertex.survivor == 0) continue;
    ++removed;
    int survivor = vertex.survivor;
    while (c.vertices[survivor].removed && c.vertices[survivor].survivor != 0) survivor = c.vertices[survivor].survivor;
    farthest = std::max(farthest, distance(vertex.xyz, c.vertices[survivor].xyz));
  }
  // Vertices merged where they lie, as the copies of a vertex in a soup of triangles, change nothing.
  if (farthest == 0) return;
  const surface_measures after = measure_surface(c);
  const double resolution = c.session.input_mesh_resolution_length;
  if (before.area <= 0) {
    dravel_info(c.session, 1,
                "merging the sides of the input mesh whose squared length is at most input_mesh_resolution_length "
                "(%g) removed %ld vertices, none moved further than %g\n",
                resolution, removed, farthest);
  } else if (closed) {
    dravel_info(c.session, 1,
                "merging the sides of the input mesh whose squared length is at most input_mesh_resolution_length "
                "(%g) removed %ld vertices, none moved further than %g: the area changed by %.3g %%, the volume by "
                "%.3g %%\n",
                resolution, removed, farthest, per_cent_change(before.area, after.area),
                per_cent_change(before.volume, after.volume));
  } else {
    dravel_info(c.session, 1,
                "merging the sides of the input mesh whose squared length is at most input_mesh_resolution_length "
                "(%g) removed %ld vertices, none moved further than %g: the area changed by %.3g %%\n",
                resolution, removed, farthest, per_cent_change(before.area, after.area));
  }
}

// ---- Elements listed twice, facing opposite ways ----

// An element as a key that does not depend on where its corners start or which way they run, and that way.
struct element_key {
  element_kind kind;
  std::array<int, 4> corners;  // from the smallest, towards the smaller of its two neighbours
  bool forward;                // the element lists them in that order

  auto operator<=>(const element_key& other) const {
    return std::tie(kind, corners) <=> std::tie(other.kind, other.corners);
  }
  bool operator==(const element_key& other) const { return kind == other.kind && corners == other.corners; }
};

element_key key_of(const element_record& e) {
  const int n = e.corner_count;
  const auto& v = e.vertices;
  const int first = int(std::min_element(v.begin(), v.begin() + n) - v.begin());
  const bool forward = v[(first + 1) % n] < v[(first + n - 1) % n];
  element_key key{e.kind, {}, forward};
  for (int k = 0; k < n; ++k) key.corners[k] = v[(first + (forward ? k : n - k)) % n];
  return key;
}

using directed_side = std::pair<int, int>;

// The sides of every triangle and quadrilateral, each as its element runs it, sorted.
vx_vector<directed_side> directed_sides(const cleaning& c) {
  vx_vector<directed_side> sides;
  for (const element_record& e : c.elements) {
    if (e.degenerate || e.kind == element_kind::edge) continue;
    for (int k = 0; k < e.corner_count; ++k) sides.push_back({e.vertices[k], e.vertices[(k + 1) % e.corner_count]});
  }
  std::ranges::sort(sides);
  return sides;
}

int uses(const vx_vector<directed_side>& sides, directed_side side) {
  const auto [first, last] = std::equal_range(sides.begin(), sides.end(), side);
  return int(last - first);
}

// How many more of the sides of element e are run the other way than the same way by the elements around it: the
// neighbours of a consistently oriented surface each run a common side the other way. The copies of e itself, `same`
// of them running its sides as e does (e included) and `opposite` the other way, are left out.
int agreement(const vx_vector<directed_side>& sides, const element_record& e, int same, int opposite) {
  int score = 0;
  for (int k = 0; k < e.corner_count; ++k) {
    const int a = e.vertices[k], b = e.vertices[(k + 1) % e.corner_count];
    score += (uses(sides, {b, a}) - opposite) - (uses(sides, {a, b}) - same);
  }
  return score;
}

const char* kind_name(element_kind kind) { return kind == element_kind::triangle ? "triangle" : "quadrilateral"; }

// How element e runs side (a, b): 1 from a to b, -1 back, 0 when it is no side of a live triangle or quadrilateral.
int way_along(const element_record& e, int a, int b) {
  if (e.degenerate || e.kind == element_kind::edge) return 0;
  for (int k = 0; k < e.corner_count; ++k) {
    const int p = e.vertices[k], q = e.vertices[(k + 1) % e.corner_count];
    if (p == a && q == b) return 1;
    if (p == b && q == a) return -1;
  }
  return 0;
}

// The live triangles and quadrilaterals that hold side (a, b).
vx_int_array holders_of(const cleaning& c, int a, int b) {
  vx_int_array found;
  for (const int element : c.index.row(a).copy()) {
    if (way_along(c.elements[element - 1], a, b) != 0) found.push_back(element - 1);
  }
  return found;
}

// The copies of one element, listed both ways, that its neighbours do not tell apart. Between two closed shells that
// each list a wall, every copy of the wall has neighbours of both shells beside it, which run its sides both ways.
struct twins {
  vx_int_array copies;  // element indices, in the order of the list
  int way = 0;          // of the copies kept: 1 those that run their corners as the first does, -1 the others; 0 unset
  bool on_rim = false;  // a side lies between the shells, beside elements that are no copies of the wall
};

// Two sets of twins that alone hold a side: the same wall runs it both ways, once in each.
struct twin_link {
  int first, second;  // sets of twins
  int a, b;           // the side
};

class shared_walls {
 public:
  explicit shared_walls(cleaning& c) : c_(c) {}

  void add(vx_int_array copies) {
    for (const int e : copies) set_of_.set(e, vx_count(sets_));
    sets_.push_back({std::move(copies)});
    links_of_.emplace_back();
  }
  bool empty() const { return sets_.empty(); }

  // The first set whose copies are no wall of two shells: a side of them that nothing else holds, or that the
  // elements beside them run more often one way than the other. -1 when every set is such a wall.
  int first_unwalled() {
    for (int t = 0; t < vx_count(sets_); ++t) {
      const element_record& e = c_.elements[sets_[t].copies[0]];
      for (int k = 0; k < e.corner_count; ++k) {
        if (!read_side(t, e.vertices[k], e.vertices[(k + 1) % e.corner_count])) return t;
      }
    }
    return -1;
  }

  // Each wall keeps the copies that its first set lists first, and a set beside it those that run the side they share
  // the other way, as one shell does. Where the walls of three shells or more meet, no way binds one wall to the next.
  // The first set of a wall that cannot face one way, its sets turning round some loop, or that meets no shell, as a
  // closed surface listed twice; -1 when there is none.
  int choose_ways() {
    for (int start = 0; start < vx_count(sets_); ++start) {
      if (sets_[start].way != 0) continue;
      sets_[start].way = 1;
      bool on_rim = sets_[start].on_rim;
      vx_int_array reached{start};
      while (!reached.empty()) {
        const int t = reached.back();
        reached.pop_back();
        for (const int l : links_of_[t]) {
          const twin_link& link = links_[l];
          const int u = link.first == t ? link.second : link.first;
          const int way = -way_of(t, link.a, link.b) * first_way(u, link.a, link.b);
          if (sets_[u].way == 0) {
            sets_[u].way = way;
            on_rim = on_rim || sets_[u].on_rim;
            reached.push_back(u);
          } else if (sets_[u].way != way) {
            return start;
          }
        }
      }
      if (!on_rim) return start;
    }
    return -1;
  }

  // The copies that face against the way of their wall are dropped; the count.
  int drop_turned() {
    int dropped = 0;
    for (const twins& set : sets_) {
      const element_record& first = c_.elements[set.copies[0]];
      for (const int e : set.copies) {
        element_record& copy = c_.elements[e];
        if (runs_as(copy, first) == (set.way > 0)) continue;
        copy.degenerate = true;
        ++dropped;
      }
    }
    return dropped;
  }

  const twins& set(int t) const { return sets_[t]; }

 private:
  // Whether the side of set t is inside a wall, which is noted, or on its rim between two shells.
  bool read_side(int t, int a, int b) {
    int other_set = -2, balance = 0, others = 0;
    for (const int e : holders_of(c_, a, b)) {
      const int* in = set_of_.find(e);
      if (in && *in == t) continue;
      ++others;
      balance += way_along(c_.elements[e], a, b);
      const int s = in ? *in : -1;
      other_set = other_set == -2 || other_set == s ? s : -1;
    }
    if (others == 0) return false;
    if (other_set >= 0) {
      if (t < other_set) {
        links_of_[t].push_back(vx_count(links_));
        links_of_[other_set].push_back(vx_count(links_));
        links_.push_back({t, other_set, a, b});
      }
      return true;
    }
    sets_[t].on_rim = true;
    return balance == 0;
  }

  bool runs_as(const element_record& copy, const element_record& first) const {
    return key_of(copy).forward == key_of(first).forward;
  }

  // How the first copy of set t runs side (a, b), and how its kept copies do.
  int first_way(int t, int a, int b) const { return way_along(c_.elements[sets_[t].copies[0]], a, b); }
  int way_of(int t, int a, int b) const { return sets_[t].way * first_way(t, a, b); }

  cleaning& c_;
  vx_vector<twins> sets_;
  vx_vector<twin_link> links_;
  vx_vector<vx_int_array> links_of_;  // of each set, the links that hold it
  vx_int_map set_of_;                 // element index -> its set of twins
};

vx_status refuse_twins(const cleaning& c, const twins& set) {
  const element_record& first = c.elements[set.copies[0]];
  int other = -1;
  for (const int e : set.copies) {
    if (other < 0 && key_of(c.elements[e]).forward != key_of(first).forward) other = e;
  }
  const element_record& a = c.elements[std::min(set.copies[0], other)];
  const element_record& b = c.elements[std::max(set.copies[0], other)];
  const int32_t data[] = {a.input_number, b.input_number};
  if (c.session.verbosity >= 0) {
    dravel_report(c.session, kOppositeTwinsCode, data, {},
                  "Invalid input mesh : %s %ld is listed again as %s %ld, facing the other way, and the "
                  "elements around them do not tell which way the surface faces\n",
                  kind_name(a.kind), a.input_number, kind_name(b.kind), b.input_number);
  }
  return VX_ERROR;
}

// The copies that the neighbours do not tell apart are walls that two closed shells share, each listing them its own
// way: a wall is kept once, and faces one way throughout. Any other such copies, as those of an element with no
// neighbours, are refused.
vx_status keep_walls_once(cleaning& c, shared_walls& walls, bool& dropped) {
  if (walls.empty()) return VX_OK;
  if (const int unwalled = walls.first_unwalled(); unwalled >= 0) return refuse_twins(c, walls.set(unwalled));
  if (const int turned = walls.choose_ways(); turned >= 0) return refuse_twins(c, walls.set(turned));
  const int count = walls.drop_turned();
  dropped = dropped || count > 0;
  dravel_info(c.session, 1,
              "%ld elements listed again with their corners the other way round lie on walls that two shells share: "
              "each wall is kept once\n",
              count);
  return VX_OK;
}

// Of an element listed again with its corners the other way round, the copies that face against the elements around
// them are dropped; the surface then faces one way there. Copies that face alike are left as they are. When the
// neighbours do not tell, the copies are walls that two shells share, or the input is refused with two of them named.
vx_status drop_turned_copies(cleaning& c, bool& dropped) {
  struct keyed {
    element_key key;
    int element;
  };
  vx_vector<keyed> keys;
  for (int i = 0; i < vx_count(c.elements); ++i) {
    const element_record& e = c.elements[i];
    if (!e.degenerate && e.kind != element_kind::edge) keys.push_back({key_of(e), i});
  }
  std::ranges::stable_sort(keys, [](const keyed& a, const keyed& b) { return a.key < b.key; });
  const vx_vector<directed_side> sides = directed_sides(c);
  shared_walls walls(c);
  for (auto group = keys.begin(); group != keys.end();) {
    const auto end = std::find_if(group, keys.end(), [&](const keyed& k) { return !(k.key == group->key); });
    const auto forward = std::count_if(group, end, [](const keyed& k) { return k.key.forward; });
    const auto backward = (end - group) - forward;
    if (forward > 0 && backward > 0) {
      const auto first_forward = std::find_if(group, end, [](const keyed& k) { return k.key.forward; });
      const auto first_backward = std::find_if(group, end, [](const keyed& k) { return !k.key.forward; });
      const int score = agreement(sides, c.elements[first_forward->element], int(forward), int(backward));
      if (score == 0) {
        vx_int_array copies;
        for (auto k = group; k != end; ++k) copies.push_back(k->element);
        std::ranges::sort(copies);
        walls.add(std::move(copies));
        group = end;
        continue;
      }
      for (auto k = group; k != end; ++k) {
        element_record& e = c.elements[k->element];
        if (k->key.forward == (score > 0)) continue;
        e.degenerate = dropped = true;
        dravel_info(c.session, 1, "%s %ld lies on %s %ld facing the other way, against its neighbours: it is dropped\n",
                    kind_name(e.kind), e.input_number, kind_name(e.kind),
                    c.elements[(score > 0 ? first_forward : first_backward)->element].input_number);
      }
    }
    group = end;
  }
  return keep_walls_once(c, walls, dropped);
}

// ---- Triangles flat in space ----

// A triangle whose area is below this fraction of its longest side squared is flat to rounding: its third vertex
// lies on that side, as the patch of a T-junction leaves it.
constexpr double kFlatArea = 1e-12;

bool uses_side(const element_record& e, int a, int b) {
  const auto end = e.vertices.begin() + e.corner_count;
  return std::find(e.vertices.begin(), end, a) != end && std::find(e.vertices.begin(), end, b) != end;
}

// The position k of a flat triangle's corner that lies strictly inside its opposite side, or -1.
int corner_on_opposite_side(const cleaning& c, const std::array<int, 4>& corners) {
  const auto at = [&](int k) { return c.vertices[corners[k % 3]].xyz; };
  for (int k = 0; k < 3; ++k) {
    const vec3 a = at(k + 1), b = at(k + 2), o = at(k);
    const double side2 = distance2(a, b);
    if (side2 <= 0 || norm(cross(b - a, o - a)) > kFlatArea * side2) continue;
    const double t = dot(o - a, b - a) / side2;
    if (t > 0 && t < 1) return k;
  }
  return -1;
}

bool is_swappable(const element_record& e) {
  return !e.degenerate && e.kind == element_kind::triangle && !e.required && !e.second_order;
}

// The one other element on side (a, b), when it is a triangle that runs the side from b to a; -1 otherwise, or when
// the side is a line of the input.
int neighbour_across(const cleaning& c, int self, int a, int b) {
  int found = -1;
  for (const int element : c.index.row(a).copy()) {
    const element_record& f = c.elements[element - 1];
    if (element - 1 == self || f.degenerate || !uses_side(f, a, b)) continue;
    if (found >= 0 || f.kind != element_kind::triangle) return -1;
    found = element - 1;
  }
  if (found < 0) return -1;
  const element_record& f = c.elements[found];
  for (int k = 0; k < 3; ++k) {
    if (f.vertices[k] == b && f.vertices[(k + 1) % 3] == a) return is_swappable(f) ? found : -1;
  }
  return -1;
}

bool has_side(const cleaning& c, int a, int b) {
  for (const int element : c.index.row(a).copy()) {
    const element_record& f = c.elements[element - 1];
    if (!f.degenerate && uses_side(f, a, b)) return true;
  }
  return false;
}

void replace_corner(cleaning& c, int element, int from, int to) {
  element_record& e = c.elements[element];
  std::replace(e.vertices.begin(), e.vertices.begin() + 3, from, to);
  c.index.remove(from, element + 1);
  c.index.insert(to, element + 1);
}

// Triangle (a, b, o) with o on its side (a, b), and the triangle (b, a, w) beyond that side, become (a, w, o) and
// (w, b, o): the two halves of (b, a, w) cut at o. The surface keeps its shape, and the triangle without area, which
// no patch of the surface can lay flat, is gone. Both take the tag of the triangle that had the area, and face its way.
// A half that would be flat itself is refused, so that every swap leaves one flat triangle fewer.
bool swap_side_of_flat_triangle(cleaning& c, int self) {
  const element_record& e = c.elements[self];
  if (!is_swappable(e)) return false;
  const int k = corner_on_opposite_side(c, e.vertices);
  if (k < 0) return false;
  const int o = e.vertices[k], a = e.vertices[(k + 1) % 3], b = e.vertices[(k + 2) % 3];
  const int n = neighbour_across(c, self, a, b);
  if (n < 0) return false;
  const element_record& f = c.elements[n];
  const int w = f.vertices[0] + f.vertices[1] + f.vertices[2] - a - b;
  if (w == o || has_side(c, o, w)) return false;
  const vec3 faces = f.input_area;
  for (const std::array<int, 4> half : {std::array<int, 4>{a, w, o, 0}, {w, b, o, 0}}) {
    if (dot(area_vector(c, half, 3), faces) <= 0 || corner_on_opposite_side(c, half) >= 0) return false;
  }
  dravel_info(c.session, 1,
              "triangle %ld has no area, as its vertex %ld lies on its side %ld %ld: that side is swapped with "
              "triangle %ld\n",
              e.input_number, o, a, b, f.input_number);
  replace_corner(c, self, b, w);
  replace_corner(c, n, a, o);
  c.elements[self].tag = f.tag;
  c.elements[self].input_area = faces;
  return true;
}

// A flat triangle whose side lies on another flat triangle can be swapped only once that one is: the passes go on
// while they swap, whatever the order of the elements. Each swap leaves one flat triangle fewer, so they end.
bool swap_flat_triangles(cleaning& c) {
  bool swapped = false;
  for (bool pass_swapped = true; pass_swapped;) {
    pass_swapped = false;
    for (int i = 0; i < vx_count(c.elements); ++i) pass_swapped |= swap_side_of_flat_triangle(c, i);
    swapped |= pass_swapped;
  }
  return swapped;
}

// ---- Writing the copy ----

struct renumbering {
  vx_int_array new_of_old;  // from 1; 0 for a removed vertex
  int written = 0;

  int of(const cleaning& c, int old) const {
    while (old >= 1 && old <= c.vertex_count() && c.vertices[old].removed && c.vertices[old].survivor != 0) {
      old = c.vertices[old].survivor;
    }
    return old >= 1 && old < vx_count(new_of_old) ? new_of_old[old] : 0;
  }
};

vx_status write_vertices(const cleaning& c, vornix_mesh* mesh, renumbering& numbers, vx_int_array& old_vertices) {
  numbers.new_of_old.assign(c.vertex_count() + 1, 0);
  for (int v = 1; v <= c.vertex_count(); ++v) {
    if (!c.vertices[v].removed) numbers.new_of_old[v] = ++numbers.written;
  }
  VX_TRY(vornix_mesh_set_vertex_count(mesh, numbers.written));
  old_vertices.clear();
  for (int v = 1; v <= c.vertex_count(); ++v) {
    const vertex_record& vertex = c.vertices[v];
    if (vertex.removed) continue;
    const int n = numbers.new_of_old[v];
    old_vertices.push_back(v);
    VX_TRY(vornix_mesh_set_vertex_coordinates(mesh, n, vertex.xyz.data()));
    VX_TRY(vornix_mesh_set_vertex_tag(mesh, n, vertex.tag));
    VX_TRY(vornix_mesh_set_vertex_required_status(mesh, n, vertex.required));
    VX_TRY(vornix_mesh_set_vertex_corner_property(mesh, n, vertex.corner));
  }
  return VX_OK;
}

// The accessors that write one kind of element.
struct element_writer {
  int corner_count;
  vornix_status (*count)(vornix_mesh*, int32_t);
  vornix_status (*vertices)(vornix_mesh*, int32_t, const int32_t*);
  vornix_status (*extra)(vornix_mesh*, int32_t, int32_t, const int32_t*);
  vornix_status (*tag)(vornix_mesh*, int32_t, int32_t);
  vornix_status (*required)(vornix_mesh*, int32_t, int32_t);
  element_kind kind;
};

constexpr element_writer kWriters[] = {
    {2, vornix_mesh_set_edge_count, vornix_mesh_set_edge_vertices, vornix_mesh_set_edge_extra_vertices,
     vornix_mesh_set_edge_tag, vornix_mesh_set_edge_required_status, element_kind::edge},
    {3, vornix_mesh_set_triangle_count, vornix_mesh_set_triangle_vertices, vornix_mesh_set_triangle_extra_vertices,
     vornix_mesh_set_triangle_tag, vornix_mesh_set_triangle_required_status, element_kind::triangle},
    {4, vornix_mesh_set_quadrangle_count, vornix_mesh_set_quadrangle_vertices,
     vornix_mesh_set_quadrangle_extra_vertices, vornix_mesh_set_quadrangle_tag,
     vornix_mesh_set_quadrangle_required_status, element_kind::quadrangle},
};

vx_status write_element(const cleaning& c, const element_writer& writer, const renumbering& numbers, element_record& e,
                        int number, vornix_mesh* mesh) {
  int32_t corners[4] = {};
  for (int k = 0; k < e.corner_count; ++k) corners[k] = numbers.of(c, e.vertices[k]);
  VX_TRY(writer.vertices(mesh, number, corners));
  if (e.second_order) {
    int32_t nodes[kMaxNodes] = {};
    for (int k = 0; k < node_count(writer.kind); ++k) nodes[k] = numbers.of(c, e.nodes[k]);
    VX_TRY(writer.extra(mesh, number, extra_kind_of(writer.kind), nodes));
  }
  VX_TRY(writer.tag(mesh, number, e.tag));
  VX_TRY(writer.required(mesh, number, e.required));
  if (writer.kind == element_kind::edge) VX_TRY(vornix_mesh_set_edge_ridge_property(mesh, number, e.ridge));
  e.written_number = number;
  return VX_OK;
}

vx_status write_elements(cleaning& c, const renumbering& numbers, vornix_mesh* mesh) {
  for (const element_writer& writer : kWriters) {
    int count = 0;
    for (const element_record& e : c.elements) count += !e.degenerate && e.corner_count == writer.corner_count;
    if (count > 0) VX_TRY(writer.count(mesh, count));
    int number = 0;
    for (element_record& e : c.elements) {
      if (!e.degenerate && e.corner_count == writer.corner_count) {
        VX_TRY(write_element(c, writer, numbers, e, ++number, mesh));
      }
    }
  }
  return VX_OK;
}

const element_record* seed_element(const cleaning& c, element_kind kind, int number) {
  for (const element_record& e : c.elements) {
    if (e.kind == kind && e.input_number == number) return &e;
  }
  return nullptr;
}

bool is_triangle_seed(int kind) { return kind == VORNIX_SEED_TRIANGLE || kind == VORNIX_EXTRA_VERTICES_TRIANGLE; }
bool is_quadrangle_seed(int kind) { return kind == VORNIX_SEED_QUADRANGLE || kind == VORNIX_EXTRA_VERTICES_QUADRANGLE; }

// A seed of quadrilateral kind that became a triangle takes the triangle kind of the same order.
int written_seed_kind(int kind, const element_record& e) {
  if (!is_quadrangle_seed(kind) || e.corner_count == 4) return kind;
  return kind == VORNIX_SEED_QUADRANGLE ? int{VORNIX_SEED_TRIANGLE} : int{VORNIX_EXTRA_VERTICES_TRIANGLE};
}

vx_status copy_subdomains(const cleaning& c, vornix_mesh* mesh) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_subdomain_count(c.input, &count));
  struct kept {
    int tag, kind, element, orientation;
  };
  vx_vector<kept> carried;
  for (int i = 1; i <= count; ++i) {
    int32_t tag = 0, kind = 0, seed = 0, orientation = 0;
    VX_TRY(vornix_mesh_get_subdomain_description(c.input, i, &tag, &kind, &seed, &orientation));
    if (!is_triangle_seed(kind) && !is_quadrangle_seed(kind)) continue;
    const element_record* e =
        seed_element(c, is_triangle_seed(kind) ? element_kind::triangle : element_kind::quadrangle, seed);
    if (!e || e->degenerate) {
      dravel_say(c.session, "The seed has been filtered by the mesh cleaning process : subdomain lost\n");
      continue;
    }
    carried.push_back({tag, written_seed_kind(kind, *e), e->written_number, orientation});
  }
  VX_TRY(vornix_mesh_set_subdomain_count(mesh, vx_count(carried)));
  for (int i = 0; const kept& k : carried) {
    VX_TRY(vornix_mesh_set_subdomain_description(mesh, ++i, k.tag, k.kind, k.element, k.orientation));
  }
  return VX_OK;
}

vx_status copy_periodicities(const cleaning& c, vornix_mesh* mesh) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_face_multiple_periodicity_count(c.input, &count));
  if (count == 0) return VX_OK;
  const vx_id_buffer first(vx_allocated(vornix_mesh_calloc_generic_buffer(c.input)));
  const vx_id_buffer second(vx_allocated(vornix_mesh_calloc_generic_buffer(c.input)));
  for (int p = 1; p <= count; ++p) {
    int32_t first_count = 0, second_count = 0;
    vornix_transformation_fn transformation = nullptr;
    void* data = nullptr;
    VX_TRY(vornix_mesh_get_face_multiple_periodicity(c.input, p, first.get(), &first_count, second.get(), &second_count,
                                                     &transformation, &data));
    VX_TRY(vornix_mesh_add_face_multiple_periodicity(mesh, first.get(), first_count, second.get(), second_count,
                                                     transformation, data));
  }
  return VX_OK;
}

// The vertex numbers of a required discretization follow the renumbering; others are kept as they are.
vx_status copy_required_discretizations(const cleaning& c, const renumbering& numbers, vornix_mesh* mesh) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_required_discretization_on_reference_line_count(c.input, &count));
  vx_int_array renumbered;
  for (int i = 1; i <= count; ++i) {
    int32_t reference = 0, points = 0;
    const int32_t* vertices = nullptr;
    const double* xyz = nullptr;
    VX_TRY(vornix_mesh_get_required_discretization_on_reference_line(c.input, i, &reference, &points, &vertices, &xyz));
    renumbered.assign(vertices, vertices + (vertices ? points : 0));
    for (int& v : renumbered) {
      if (const int n = numbers.of(c, v); n != 0) v = n;
    }
    VX_TRY(vornix_mesh_set_required_discretization_on_reference_line(mesh, reference, points,
                                                                     vertices ? renumbered.data() : nullptr, xyz));
  }
  return VX_OK;
}

vx_status copy_tag_system(const cleaning& c, vornix_mesh* mesh) {
  vornix_tag_system* system = nullptr;
  VX_TRY(vornix_mesh_get_tag_system(c.input, &system));
  if (!system) return VX_OK;
  return vornix_mesh_set_tag_system(mesh, vx_allocated(vornix_tag_system_clone(system)));
}

// The copy is a debugging aid: a run must not overwrite a file of the host's.
void dump_copy(const dravel_session& session, const vornix_mesh* mesh) {
  if (!session.has(dravel_run_flag::debug)) return;
  vornix_mesh_write_mesh(mesh, (session.debug_directory + kCleanedMeshFile).c_str());
}

vx_status write_copy(cleaning& c, vornix_context* context, dravel_resilient_outcome& outcome) {
  vx_owned<vornix_mesh> mesh(vx_allocated(vornix_mesh_new_in_memory(context)));
  renumbering numbers;
  VX_TRY(write_vertices(c, mesh.get(), numbers, outcome.old_vertices));
  VX_TRY(write_elements(c, numbers, mesh.get()));
  VX_TRY(copy_subdomains(c, mesh.get()));
  VX_TRY(copy_periodicities(c, mesh.get()));
  VX_TRY(copy_required_discretizations(c, numbers, mesh.get()));
  VX_TRY(copy_tag_system(c, mesh.get()));
  dump_copy(c.session, mesh.get());
  outcome.mesh = std::move(mesh);
  return VX_OK;
}

bool seeds_are_valid(const cleaning& c) {
  int32_t count = 0;
  vornix_mesh_get_subdomain_count(c.input, &count);
  for (int i = 1; i <= count; ++i) {
    int32_t tag = 0, kind = 0, seed = 0, orientation = 0;
    if (vornix_mesh_get_subdomain_description(c.input, i, &tag, &kind, &seed, &orientation) != VX_OK) return false;
    const bool known = is_triangle_seed(kind) || is_quadrangle_seed(kind);
    if (known && !seed_element(c, is_triangle_seed(kind) ? element_kind::triangle : element_kind::quadrangle, seed)) {
      return false;
    }
  }
  return true;
}

// Short sides that were kept so that no element turns over; the surface is coarser where the merges were made.
void report_kept_sides(cleaning& c) {
  std::ranges::sort(c.kept_sides);
  c.kept_sides.erase(std::unique(c.kept_sides.begin(), c.kept_sides.end()), c.kept_sides.end());
  if (c.kept_sides.empty()) return;
  dravel_info(c.session, 1,
              "%ld sides of the input mesh whose squared length is at most input_mesh_resolution_length (%g) were "
              "not merged, as merging them would fold the surface\n",
              vx_count(c.kept_sides), c.session.input_mesh_resolution_length);
}

// The merges left no element: the mesh was no finer anywhere than the resolution asked.
vx_status refuse_emptied(const cleaning& c) {
  if (c.session.verbosity >= 0) {
    const double resolution[] = {c.session.input_mesh_resolution_length};
    dravel_report(c.session, kNothingLeftCode, {}, resolution,
                  "Invalid input mesh : merging the sides whose squared length is at most "
                  "input_mesh_resolution_length (%g) merged every element away\n",
                  resolution[0]);
  }
  return VX_ERROR;
}

vx_status clean(const vornix_mesh* input, vornix_context* context, const dravel_session& session,
                dravel_resilient_outcome& outcome) {
  cleaning c{input, session};
  int32_t vertex_count = 0;
  VX_TRY(vornix_mesh_get_vertex_count(input, &vertex_count));
  if (vertex_count <= 0) return VX_OK;
  VX_TRY(read_vertices(c, vertex_count));
  VX_TRY(dravel_poll(session));
  VX_TRY(read_elements(c));
  VX_TRY(dravel_poll(session));
  outcome.quadratic = c.quadratic;
  // Dangling numbers, and elements that name a vertex twice, are the import's to report.
  if (!c.references_valid || c.repeats_vertices || !seeds_are_valid(c)) return VX_OK;
  build_index(c);
  VX_TRY(dravel_poll(session));
  bool dropped = false;
  VX_TRY(drop_turned_copies(c, dropped));
  VX_TRY(dravel_poll(session));
  const dravel_side_defects before = side_defects(c);
  const surface_measures measured = measure_surface(c);
  VX_TRY(dravel_poll(session));

  // The resolution is compared with squared side lengths.
  const double threshold = session.input_mesh_resolution_length;
  measure_reaches(c, threshold);
  VX_TRY(dravel_poll(session));
  bool merged = false;
  while (merge_pass(c, threshold)) {
    merged = true;
    VX_TRY(dravel_poll(session));
  }
  report_kept_sides(c);
  report_merges(c, measured, !before.any());
  if (merged && !std::ranges::any_of(c.elements, [](const element_record& e) { return !e.degenerate; })) {
    return refuse_emptied(c);
  }
  const bool swapped = swap_flat_triangles(c);
  if (!merged && !dropped && !swapped) return VX_OK;
  if (!before.any()) outcome.made_defects = side_defects(c);
  c.index.clear();
  return write_copy(c, context, outcome);
}

// The host hears of a closed, manifold input that the merges folded, whatever the verbosity, and the run is a warning.
void report_made_defects(dravel_session& session, const dravel_side_defects& made) {
  const int32_t counts[] = {made.free, made.non_manifold};
  const double resolution[] = {session.input_mesh_resolution_length};
  dravel_report(session, kInputFoldedCode, counts, resolution,
                "Warning : merging the sides of the input mesh whose squared length is at most "
                "input_mesh_resolution_length (%g) left %ld free and %ld non-manifold element sides on a surface "
                "that was closed and manifold\n",
                resolution[0], made.free, made.non_manifold);
  session.cleaning_made_defects = true;
}

}  // namespace

vx_status dravel_resilient_clean_mesh(const vornix_mesh* input, vornix_context* context, const dravel_session& session,
                                      dravel_resilient_outcome& outcome) {
  outcome = {};
  if (!input || !context) return VX_ERROR;
  return vx_guard([&] { return clean(input, context, session, outcome); });
}

vx_status dravel_mesh2cad_resilient_clean(dravel_mesh2cad& context) {
  if (!context.session) return VX_ERROR;
  dravel_resilient_outcome outcome;
  VX_TRY(dravel_resilient_clean_mesh(context.mesh, context.context, *context.session, outcome));
  if (outcome.quadratic) context.quadratic_input = 1;
  if (!outcome.mesh) return VX_OK;
  if (outcome.made_defects.any()) report_made_defects(*context.session, outcome.made_defects);
  context.host_mesh = context.mesh;
  context.cleaned_mesh = std::move(outcome.mesh);
  context.mesh = context.cleaned_mesh.get();
  context.vertex_map = std::move(outcome.old_vertices);
  return VX_OK;
}
