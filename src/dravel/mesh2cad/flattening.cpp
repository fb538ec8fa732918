// The unfolding of a flat class, one face at a time. The first face is laid down from its side lengths; each later
// one is attached to the faces already placed, in the way (the candidate) that keeps the patch boundary shortest
// among those that neither fold nor overlap the unfolding. The overlap test is the class triangulation, in which
// every unfolded vertex is a vertex and every unfolded edge a constraint.
#include <optional>

#include "dravel/mesh2cad/flat_triangulation.h"
#include "dravel/mesh2cad/flattening.h"
#include "dravel/mesh2cad/mesh2cad.h"

namespace {

using candidate = dravel_mesh2cad_flat_candidate;
using candidate_kind = dravel_mesh2cad_candidate_kind;

constexpr int kNewVertex = -1;
constexpr double kFirstTriangleDistortion = 0.1;
constexpr double kRidgeKeyFactor = 3;
constexpr double kFrameEdgeFactor = 2000;
constexpr int kFirstTriangleRounds = 10001;
constexpr int kFirstCandidateCapacity = 3;

// Attachments that the trial answers without accepting.
enum trial : int { accepted = 1, overlaps = 0, missing_edges = -1, insertion_failed = -2, failed_vertices = -3 };

// What the candidates of a one-edge attachment say when none can be made.
enum placement_state : int { placed = 1, folds = -1, degenerate = -2 };

enum class perimeter_mode { closing = 1, one_edge = 2, first = 3 };

double uv_area(vec2 a, vec2 b, vec2 c) { return 0.5 * cross(b - a, c - b); }

dravel_mesh2cad_tessellation& tess_of(dravel_mesh2cad_class& cls) { return *cls.tessellation; }

vec2 uv_of(const dravel_mesh2cad_class& cls, int v) { return cls.tessellation->vertex(v).uv; }

int mesh_vertex_of(const dravel_mesh2cad_class& cls, int v) { return cls.tessellation->vertex(v).mesh_vertex; }

int& d2d_vertex_of(dravel_mesh2cad_class& cls, int tess_vertex) { return cls.triangulation_vertices[tess_vertex - 1]; }

// ---- Placement of a vertex against an edge ----

struct placement {
  vec2 foot, offset;
  double height2 = 0;
  bool possible = true;  // false when the vertex coincides with both ends
};

// The uv of a vertex C placed against the edge A-B (uv PA-PB) goes to foot +- offset: its distance to the edge line in
// uv equals its distance to the edge line in space.
vx_status dravel_mesh2cad_flat_place_vertex(vec3 a, vec3 b, vec2 pa, vec2 pb, vec3 c, placement& out) {
  const vec2 d = pb - pa;
  out = {};
  const double ca = distance2(c, a), cb = distance2(c, b);
  if (ca == 0 || cb == 0) {
    if (ca == 0 && cb == 0) {
      out.possible = false;
      return VX_OK;
    }
    out.foot = ca == 0 ? pb : pa;
    out.offset = 0.5 * left_normal(d);
    out.height2 = norm2(d);
    return VX_OK;
  }
  double m = distance2(b, a);
  if (!(m > 0)) m = ca;
  if (m == 0) return VX_ERROR;
  const double t = dot(b - a, c - a) / m;
  out.foot = pa + t * d;
  double h2 = distance2(c, a + t * (b - a));
  if (h2 == 0) h2 = m / 3;
  out.height2 = h2;
  if (norm2(d) == 0) return VX_ERROR;
  out.offset = std::sqrt(h2 / norm2(d)) * left_normal(d);
  return VX_OK;
}

// ---- Boundary length and keys ----

vx_status dravel_mesh2cad_flat_update_perimeter(double perimeter, vec2 p1, vec2 p2, vec2 p3, int e, perimeter_mode mode,
                                                double& result) {
  const double l[3] = {distance(p2, p1), distance(p3, p2), distance(p1, p3)};
  const auto side = [&](int k) { return l[k % 3]; };
  switch (mode) {
    case perimeter_mode::closing:
      result = perimeter + side(e) - side(e + 1) - side(e + 2);
      break;
    case perimeter_mode::one_edge:
      result = perimeter + side(e + 1) + side(e + 2) - side(e);
      break;
    case perimeter_mode::first:
      if (perimeter != 0) return VX_ERROR;
      result = l[0] + l[1] + l[2];
      break;
  }
  return result > 0 ? VX_OK : VX_ERROR;
}

bool is_ridge(const dravel_mesh2cad_mesh& mesh, int a, int b) {
  const int edge = mesh.edge_map.get({a, b});
  return edge != 0 && mesh.edge(edge).flags.any(dravel_mesh2cad_edge_flag::ridge);
}

vx_status dravel_mesh2cad_flat_add_candidate(const dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls,
                                             candidate c) {
  const vec2 p1 = uv_of(cls, c.vertices[0]), p2 = uv_of(cls, c.vertices[1]);
  const bool new_vertex = c.vertices[2] == kNewVertex;
  const vec2 p3 = new_vertex ? c.uv : uv_of(cls, c.vertices[2]);
  const perimeter_mode mode = c.kind == candidate_kind::closing ? perimeter_mode::closing : perimeter_mode::one_edge;
  double length = 0;
  VX_TRY(dravel_mesh2cad_flat_update_perimeter(cls.perimeter, p1, p2, p3, c.edge, mode, length));
  const bool across_ridge = new_vertex && is_ridge(mesh, c.mesh_vertices[0], c.mesh_vertices[1]);
  c.key = length * (across_ridge ? kRidgeKeyFactor : 1);
  cls.candidates.push_back(c);
  return VX_OK;
}

// ---- Candidates ----

// The face's edges k = 1..3: their mesh ends (x, y) and the opposite vertex w.
struct face_edge {
  int x, y, w;
};

face_edge edge_of_face(const dravel_mesh2cad_face& face, int k) {
  const auto [x, y] = face.edge(k);
  return {x, y, face.opposite(k)};
}

vx_status dravel_mesh2cad_flat_closing_candidates(const dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls,
                                                  const dravel_mesh2cad_face& face) {
  const auto [m1, m2, m3] = face.vertices;
  const vx_unordered_pair sides[3][2] = {{{m1, m2}, {m2, m3}}, {{m2, m3}, {m3, m1}}, {{m3, m1}, {m1, m2}}};
  for (const auto& [first, second] : sides) {
    for (const vx_unordered_pair one : cls.edge_map.row(first)) {
      for (const vx_unordered_pair other : cls.edge_map.row(second)) {
        int s = 0;
        if (one.a == other.a || one.a == other.b)
          s = one.a;
        else if (one.b == other.a || one.b == other.b)
          s = one.b;
        if (s == 0) continue;
        int p = one.a == s ? one.b : one.a, q = other.a == s ? other.b : other.a;
        if (uv_area(uv_of(cls, s), uv_of(cls, p), uv_of(cls, q)) < 0) std::swap(p, q);
        candidate c{{s, p, q},
                    {mesh_vertex_of(cls, s), mesh_vertex_of(cls, p), mesh_vertex_of(cls, q)},
                    candidate_kind::closing,
                    1};
        VX_TRY(dravel_mesh2cad_flat_add_candidate(mesh, cls, c));
        cls.closing = 1;
      }
    }
  }
  if (cls.closing != 0) return VX_OK;
  for (int k = 1; k <= 3; ++k) {
    const face_edge e = edge_of_face(face, k);
    for (const vx_unordered_pair pq : cls.edge_map.row({e.x, e.y})) {
      for (const int r : cls.vertex_map.row(e.w)) {
        candidate c{{pq.b, pq.a, r},
                    {mesh_vertex_of(cls, pq.b), mesh_vertex_of(cls, pq.a), e.w},
                    candidate_kind::by_one_edge,
                    0};
        VX_TRY(dravel_mesh2cad_flat_add_candidate(mesh, cls, c));
      }
    }
  }
  return VX_OK;
}

vx_status dravel_mesh2cad_flat_new_vertex_candidates(const dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls,
                                                     const dravel_mesh2cad_face& face, placement_state& state) {
  state = placed;
  for (int k = 1; k <= 3; ++k) {
    const face_edge e = edge_of_face(face, k);
    for (const vx_unordered_pair pq : cls.edge_map.row({e.x, e.y})) {
      const int p = pq.a, q = pq.b;
      const bool p_is_y = mesh_vertex_of(cls, p) == e.y;
      const int px = p_is_y ? q : p, py = p_is_y ? p : q;
      placement at;
      VX_TRY(dravel_mesh2cad_flat_place_vertex(mesh.at(e.x), mesh.at(e.y), uv_of(cls, px), uv_of(cls, py), mesh.at(e.w),
                                               at));
      if (!at.possible) {
        state = degenerate;
        return VX_OK;
      }
      const vec2 uq = uv_of(cls, q), up = uv_of(cls, p);
      vec2 point = at.foot + at.offset;
      if (uv_area(uq, up, point) <= 0) point = at.foot - at.offset;
      if (uv_area(uq, up, point) <= 0) {
        state = folds;
        return VX_OK;
      }
      candidate c{{q, p, kNewVertex},
                  {mesh_vertex_of(cls, q), mesh_vertex_of(cls, p), e.w},
                  candidate_kind::by_one_edge,
                  0,
                  point};
      VX_TRY(dravel_mesh2cad_flat_add_candidate(mesh, cls, c));
    }
  }
  return VX_OK;
}

// ---- Order of the trials ----

// Bottom-up: the hole goes down to a leaf by the larger children, then the record climbs back. Ties are settled by
// this procedure alone, and they decide the unfolding.
void sift_down(vx_vector<candidate>& heap, int start, int count) {
  const auto at = [&](int i) -> candidate& { return heap[i - 1]; };
  const candidate moving = at(start);
  int i = start;
  while (2 * i <= count) {
    int child = 2 * i;
    if (child + 1 <= count && at(child + 1).key > at(child).key) ++child;
    at(i) = at(child);
    i = child;
  }
  while (i > start && moving.key > at(i / 2).key) {
    at(i) = at(i / 2);
    i /= 2;
  }
  at(i) = moving;
}

void heap_sort(vx_vector<candidate>& candidates) {
  const int count = vx_count(candidates);
  for (int start = count / 2; start >= 1; --start) sift_down(candidates, start, count);
  for (int last = count; last >= 2; --last) {
    std::swap(candidates[0], candidates[last - 1]);
    sift_down(candidates, 1, last - 1);
  }
}

// A new vertex whose boundary gain is not clearly below the other candidate's goes second.
void favour_the_other_of_two(dravel_mesh2cad_class& cls) {
  auto& c = cls.candidates;
  if (c.size() != 2 || c[0].vertices[2] != kNewVertex) return;
  const double gain = c[0].key - cls.perimeter;
  if (gain != 0 && (c[1].key - cls.perimeter - gain) / gain < 1) std::swap(c[0], c[1]);
}

// A new copy of a vertex is made only where another candidate would close the face the wrong way round.
bool may_try(const dravel_mesh2cad_class& cls) {
  const auto& c = cls.candidates;
  if (c.size() < 2 || c[0].vertices[2] != kNewVertex) return true;
  return std::any_of(c.begin() + 1, c.end(), [&](const candidate& other) {
    return other.vertices[2] != kNewVertex &&
           uv_area(uv_of(cls, other.vertices[0]), uv_of(cls, other.vertices[1]), uv_of(cls, other.vertices[2])) < 0;
  });
}

// ---- The overlap test ----

struct entered_edges {
  vx_int_array added;  // of the pairs below, those that were not constraints before
  vx_vector<vx_unordered_pair> pairs;
};

void enter_edge(dravel_d2d& d2d, vx_unordered_pair edge, entered_edges& entered) {
  const int before = d2d.constraints.size();
  const int entry = d2d.constraints.insert(edge, {true, false});
  if (entry > before) entered.pairs.push_back(edge);
}

// A rejected trial leaves the constraints that were there before it.
void take_out(dravel_d2d& d2d, const entered_edges& entered) {
  for (const vx_unordered_pair edge : entered.pairs) dravel_mesh2cad_d2d_remove_edge(d2d, edge);
}

bool has_failed_vertices(const dravel_d2d& d2d) { return !d2d.rejected_vertices.empty(); }

trial try_edges(dravel_d2d& d2d, std::initializer_list<vx_unordered_pair> edges, trial when_missing) {
  entered_edges entered;
  for (const vx_unordered_pair edge : edges) enter_edge(d2d, edge, entered);
  if (has_failed_vertices(d2d)) {
    take_out(d2d, entered);
    return failed_vertices;
  }
  dravel_d2d_restore_edges(d2d);
  if (d2d.rejected_edges.empty()) return accepted;
  take_out(d2d, entered);
  return when_missing;
}

vx_status try_new_vertex(dravel_mesh2cad_class& cls, const candidate& c, vec3 xyz, trial& result) {
  dravel_d2d& d2d = *cls.triangulation;
  const int vertex = d2d.vertex_count() + 1;
  VX_TRY(dravel_d2d_add_vertex(d2d, vertex, c.uv, &xyz));
  dravel_d2d_insert_vertices(d2d);
  if (has_failed_vertices(d2d)) {
    if (!dravel_mesh2cad_d2d_remove_vertex(d2d, vertex)) return VX_ERROR;
    result = insertion_failed;
    return VX_OK;
  }
  const int a = d2d_vertex_of(cls, c.vertices[0]), b = d2d_vertex_of(cls, c.vertices[1]);
  result = try_edges(d2d, {{b, vertex}, {vertex, a}}, missing_edges);
  if (result == accepted) {
    // The vertex that the commit makes next; a restore may have left later entries behind.
    const int tess_vertex = tess_of(cls).vertex_count() + 1;
    cls.triangulation_vertices.resize(tess_vertex);
    d2d_vertex_of(cls, tess_vertex) = vertex;
  } else if (!dravel_mesh2cad_d2d_remove_vertex(d2d, vertex)) {
    return VX_ERROR;
  }
  return VX_OK;
}

vx_status dravel_mesh2cad_flat_check_candidate(dravel_mesh2cad_class& cls, const candidate& c, vec3 xyz,
                                               trial& result) {
  dravel_d2d& d2d = *cls.triangulation;
  if (c.vertices[2] == kNewVertex) return try_new_vertex(cls, c, xyz, result);
  const int v[3] = {d2d_vertex_of(cls, c.vertices[0]), d2d_vertex_of(cls, c.vertices[1]),
                    d2d_vertex_of(cls, c.vertices[2])};
  const auto edge = [&](int e) { return vx_unordered_pair{v[e], v[(e + 1) % 3]}; };
  result = c.kind == candidate_kind::closing ? try_edges(d2d, {edge(c.edge)}, overlaps)
                                             : try_edges(d2d, {edge(1), edge(2)}, missing_edges);
  return VX_OK;
}

// ---- Commit ----

// How far a triangle's uv-to-xyz map is from an isometry. The squared lengths of the uv axes in space tell a uv
// triangle that is too small, but stay within 1 of 1 for one too large: a 3D sliver laid down fat, as the face that
// closes a cone across its gap is, measured about 1 squeezed a thousand times. So the sides are held to the same bound
// from the other end: a side b + 1 times as long in uv as in space measures b. A side is the measure, and not the
// area, because the placement lays a triangle flat in space down with a height: its middle vertex at t of the way
// along the long side gets sides sqrt(1 + 1 / (3 t^2)) times their length, where the area ratio would be infinite.
// A side without length in space that has one in uv measures infinite, and no bound takes it.
double distortion_of(const dravel_mesh2cad_tessellation& tess, const dravel_mesh2cad_tess_triangle& t) {
  const auto& [a, b, c] = t.vertices;
  vec3 su, sv;
  dravel_mesh2cad_triangle_gradient(tess.vertex(a).uv, tess.vertex(b).uv, tess.vertex(c).uv, tess.vertex(a).xyz,
                                    tess.vertex(b).xyz, tess.vertex(c).xyz, &su, &sv);
  double distortion = std::max(std::abs(1 - norm2(su)), std::abs(1 - norm2(sv)));
  for (int k = 0; k < 3; ++k) {
    const dravel_mesh2cad_tess_vertex &p = tess.vertex(t.vertices[k]), &q = tess.vertex(t.vertices[(k + 1) % 3]);
    distortion = std::max(distortion, distance(p.uv, q.uv) / distance(p.xyz, q.xyz) - 1);
  }
  return distortion;
}

int add_tess_vertex(dravel_mesh2cad_class& cls, vec2 uv, vec3 xyz, int mesh_vertex) {
  dravel_mesh2cad_tessellation& tess = tess_of(cls);
  dravel_mesh2cad_tess_reserve_vertices(cls, 1);
  tess.vertices.push_back({uv, xyz, mesh_vertex});
  const int n = tess.vertex_count();
  cls.vertex_map.insert(mesh_vertex, n);
  return n;
}

void record_edge(dravel_mesh2cad_class& cls, int ma, int mb, int ta, int tb) {
  cls.edge_map.insert({ma, mb}, {ta, tb});
}

// The triangle's distortion is measured, unless it is given.
void add_triangle(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls, int f, std::array<int, 3> vertices,
                  std::optional<double> distortion = std::nullopt) {
  dravel_mesh2cad_tessellation& tess = tess_of(cls);
  dravel_mesh2cad_tess_reserve_triangle(cls);
  dravel_mesh2cad_tess_triangle triangle;
  triangle.vertices = vertices;
  triangle.tag = mesh.face(f).tag;
  triangle.face = f;
  tess.triangles.push_back(triangle);
  tess.triangles.back().distortion = distortion ? *distortion : distortion_of(tess, triangle);
  const int t = tess.triangle_count();
  mesh.face(f).tessellation_triangle = t;
  cls.faces.insert(f);
  cls.trial.set(f, t);
}

void dravel_mesh2cad_flat_commit(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls, int f, const candidate& c) {
  const auto [a, b, third] = c.vertices;
  const auto [ma, mb, mc] = c.mesh_vertices;
  if (third == kNewVertex) {
    const int n = add_tess_vertex(cls, c.uv, mesh.at(mc), mc);
    record_edge(cls, mb, mc, b, n);
    record_edge(cls, mc, ma, n, a);
    add_triangle(mesh, cls, f, {a, b, n});
  } else if (c.kind == candidate_kind::by_one_edge) {
    record_edge(cls, mb, mc, b, third);
    record_edge(cls, mc, ma, third, a);
    add_triangle(mesh, cls, f, {a, b, third});
  } else {
    const int e = c.edge;
    const int t0 = c.vertices[e], t1 = c.vertices[(e + 1) % 3];
    record_edge(cls, c.mesh_vertices[e], c.mesh_vertices[(e + 1) % 3], t0, t1);
    add_triangle(mesh, cls, f, {a, b, third});
  }
}

// ---- The first face ----

// The frame square of a class triangulation: wide enough for any unfolding of the mesh, but not absurdly wider than
// the face.
box2 frame_box(const dravel_mesh2cad_mesh& mesh, vec3 a, vec3 b, vec3 c) {
  const double longest = std::sqrt(std::max({distance2(a, b), distance2(b, c), distance2(c, a)}));
  const double largest = std::max({mesh.extent.x, mesh.extent.y, mesh.extent.z});
  const double r = std::max(0.0, std::min(largest, kFrameEdgeFactor * longest));
  return {vec2::filled(-r), vec2::filled(r)};
}

// Lays the class's three vertices into a new triangulation of the frame. Answers whether all went in with their edges.
bool triangulate_first(dravel_mesh2cad_class& cls, const box2& frame) {
  cls.triangulation = vx_unique<dravel_d2d>(vx_new<dravel_d2d>());
  dravel_d2d& d2d = *cls.triangulation;
  dravel_d2d_init_box(d2d, frame);
  dravel_d2d_reserve_vertices(d2d, dravel_d2d::kCornerCount + 3);
  cls.triangulation_vertices.clear();
  for (int v = 1; v <= 3; ++v) {
    const dravel_mesh2cad_tess_vertex& vertex = tess_of(cls).vertex(v);
    const int number = dravel_d2d::kCornerCount + v;
    dravel_d2d_add_vertex(d2d, number, vertex.uv, &vertex.xyz);
    cls.triangulation_vertices.push_back(number);
  }
  for (int v = 1; v <= 3; ++v) {
    d2d.constraints.insert({dravel_d2d::kCornerCount + v, dravel_d2d::kCornerCount + v % 3 + 1}, {true, false});
  }
  dravel_d2d_insert_vertices(d2d);
  if (has_failed_vertices(d2d)) return false;
  dravel_d2d_restore_edges(d2d);
  return d2d.rejected_edges.empty();
}

// Moves the first triangle's vertices until the triangulation takes them, as the last round told.
struct first_triangle_repair {
  bool moves = false;
  int f = 0, g = 0;  // the failed vertex and its nearer companion
  vec2 shift;
};

void plan_repair(dravel_mesh2cad_class& cls, first_triangle_repair& repair) {
  dravel_mesh2cad_tessellation& tess = tess_of(cls);
  const dravel_d2d& d2d = *cls.triangulation;
  if (!has_failed_vertices(d2d)) {
    const vec3 a = tess.vertex(1).xyz, b = tess.vertex(2).xyz, c = tess.vertex(3).xyz;
    const double s = (distance(b, a) + distance(c, b) + distance(a, c)) / 3;
    tess.vertex(2).uv = {s, 0};
    tess.vertex(3).uv = {s / 2, s * std::sqrt(3.0) / 2};
    repair.moves = false;
    return;
  }
  const int failed = d2d.rejected_vertices.front().vertex - dravel_d2d::kCornerCount;
  int g = 0;
  double least = vx_infinity;
  for (int v = 1; v <= 3; ++v) {
    if (v == failed) continue;
    if (const double d = distance2(tess.vertex(v).uv, tess.vertex(failed).uv); d <= least) g = v, least = d;
  }
  const vec2 gap = tess.vertex(failed).uv - tess.vertex(g).uv;
  repair = {true, failed, g, {std::abs(gap.x), std::abs(gap.y)}};
}

void apply_repair(dravel_mesh2cad_class& cls, const first_triangle_repair& repair) {
  if (!repair.moves) return;
  const double du = repair.shift.x, dv = repair.shift.y;
  tess_of(cls).vertex(repair.f).uv += vec2{du + dv, du + dv};
  tess_of(cls).vertex(repair.g).uv -= vec2{2 * du + dv, 2 * dv + du};
}

vx_status dravel_mesh2cad_flat_first_triangle(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls, int f,
                                              int& outcome) {
  outcome = 0;
  const auto [m1, m2, m3] = mesh.face(f).vertices;
  const vec3 a = mesh.at(m1), b = mesh.at(m2), c = mesh.at(m3);
  double length = distance(b, a);
  if (!(length > 0)) length = distance(c, b);
  if (!(length > 0)) return VX_ERROR;
  const vec2 p1{0, 0}, p2{length, 0};
  placement at;
  VX_TRY(dravel_mesh2cad_flat_place_vertex(a, b, p1, p2, c, at));
  // Three vertices at one place: the input mesh is invalid. This can run on a worker thread, with no session to
  // say so through; the caller reports the failure.
  if (!at.possible) return VX_ERROR;
  vec2 p3 = at.foot + at.offset;
  if (uv_area(p1, p2, p3) < 0) p3 = at.foot - at.offset;

  for (const auto& [uv, xyz, m] : {std::tuple{p1, a, m1}, {p2, b, m2}, {p3, c, m3}}) add_tess_vertex(cls, uv, xyz, m);
  record_edge(cls, m1, m2, 1, 2);
  record_edge(cls, m2, m3, 2, 3);
  record_edge(cls, m3, m1, 3, 1);
  add_triangle(mesh, cls, f, {1, 2, 3}, kFirstTriangleDistortion);

  const box2 frame = frame_box(mesh, a, b, c);
  if (triangulate_first(cls, frame)) {
    outcome = 1;
    return VX_OK;
  }
  // The moves are planned once, and add up over the rounds that still lose a vertex.
  first_triangle_repair repair;
  plan_repair(cls, repair);
  for (int round = 1; round <= kFirstTriangleRounds; ++round) {
    if (has_failed_vertices(*cls.triangulation)) apply_repair(cls, repair);
    if (triangulate_first(cls, frame)) {
      outcome = 1;
      return VX_OK;
    }
  }
  return VX_OK;
}

// ---- One face ----

vx_status try_candidates(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls, int f, int& outcome) {
  for (const candidate& c : cls.candidates) {
    if (c.key == 0) continue;
    trial result = overlaps;
    VX_TRY(dravel_mesh2cad_flat_check_candidate(cls, c, mesh.at(c.mesh_vertices[2]), result));
    if (result != accepted) continue;
    cls.perimeter = c.key;
    dravel_mesh2cad_flat_commit(mesh, cls, f, c);
    outcome = 1;
    return VX_OK;
  }
  outcome = 0;
  return VX_OK;
}

vx_status attach_face(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls, int f, int& outcome) {
  const dravel_mesh2cad_face& face = mesh.face(f);
  VX_TRY(dravel_mesh2cad_flat_closing_candidates(mesh, cls, face));
  if (cls.closing == 0) {
    placement_state state = placed;
    VX_TRY(dravel_mesh2cad_flat_new_vertex_candidates(mesh, cls, face, state));
    if (state != placed) {
      outcome = state == folds ? -2 : -3;
      return VX_OK;
    }
  }
  heap_sort(cls.candidates);
  favour_the_other_of_two(cls);
  if (!may_try(cls)) {
    outcome = -1;
    return VX_OK;
  }
  return try_candidates(mesh, cls, f, outcome);
}

vx_status add_face(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls, int f, int& outcome) {
  outcome = 1;
  cls.closing = 0;
  if (tess_of(cls).vertex_count() == 0) {
    cls.perimeter = 0;
    cls.candidates.clear();
    cls.candidates.reserve(kFirstCandidateCapacity);
    VX_TRY(dravel_mesh2cad_flat_first_triangle(mesh, cls, f, outcome));
    if (outcome != 1) return VX_OK;
    const dravel_mesh2cad_tessellation& tess = tess_of(cls);
    double length = 0;
    VX_TRY(dravel_mesh2cad_flat_update_perimeter(0, tess.vertex(1).uv, tess.vertex(2).uv, tess.vertex(3).uv, 0,
                                                 perimeter_mode::first, length));
    cls.perimeter = length;
    return VX_OK;
  }
  // A finished class has given its triangulation up, and grows no more.
  if (!cls.triangulation) return VX_ERROR;
  const vx_status status = attach_face(mesh, cls, f, outcome);
  // No candidate of one face may survive into the next.
  cls.candidates.clear();
  return status;
}

}  // namespace

vx_status dravel_mesh2cad_flat_add_face(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls, int face,
                                        int& outcome) {
  outcome = 0;
  if (!cls.tessellation || face < 1 || face > mesh.face_count()) return VX_ERROR;
  return vx_guard([&] {
    const vx_status status = add_face(mesh, cls, face, outcome);
    if (status != VX_OK) cls.candidates.clear();
    return status;
  });
}

vx_status dravel_mesh2cad_tess_resize(dravel_mesh2cad_class& cls, int vertex_capacity, int triangle_capacity) {
  if (!cls.tessellation) return VX_ERROR;
  return vx_guard([&] {
    dravel_mesh2cad_tessellation& tess = *cls.tessellation;
    const auto resize = [](auto& array, int capacity) {
      if (capacity <= 0) return;
      if (capacity <= vx_count(array))
        array.shrink_to_fit();
      else
        array.reserve(capacity);
    };
    resize(tess.vertices, vertex_capacity);
    resize(tess.triangles, triangle_capacity);
  });
}

void dravel_mesh2cad_tess_reserve_vertices(dravel_mesh2cad_class& cls, int n) {
  auto& vertices = cls.tessellation->vertices;
  const size_t need = vertices.size() + n;
  if (need >= vertices.capacity()) vertices.reserve(std::max(need, vertices.capacity() * 6 / 5 + 11));
}

void dravel_mesh2cad_tess_reserve_triangle(dravel_mesh2cad_class& cls) {
  auto& triangles = cls.tessellation->triangles;
  if (triangles.size() + 1 >= triangles.capacity()) triangles.reserve(triangles.capacity() * 6 / 5 + 11);
}

void dravel_mesh2cad_triangle_gradient(vec2 a, vec2 b, vec2 c, vec3 pa, vec3 pb, vec3 pc, vec3* su, vec3* sv) {
  const vec2 e1 = b - a, e2 = c - a;
  const double det = e1.x * e2.y - e2.x * e1.y;
  const vec3 f1 = pb - pa, f2 = pc - pa;
  if (su) *su = (e2.y * f1 - e1.y * f2) / det;
  if (sv) *sv = (e1.x * f2 - e2.x * f1) / det;
}
