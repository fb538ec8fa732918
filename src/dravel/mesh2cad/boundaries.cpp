// The boundaries of the classes: which mesh vertices become CAD points, and the chains between them that become
// CAD edges, numbered so that neighbouring classes share their curves.
#include "dravel/mesh2cad/mesh2cad.h"

namespace {

using vertex_flag = dravel_mesh2cad_vertex_flag;
using edge_flag = dravel_mesh2cad_edge_flag;
using class_type = dravel_mesh2cad_class_type;

constexpr int kGraphSubBuckets = 3;
constexpr double kBoundaryTurn = 135;  // degrees between the two sides at a vertex: below it the boundary turns
constexpr double kUvSpike = 20;        // degrees: a uv boundary that folds back this sharply needs a point there
constexpr int kChainVertexRoom = 20, kChainRoom = 5;
constexpr int kSeamGraphRoom = 7;

// The classes, each once, through their owners in face order; unfit seeds make no face and are left out. An owner
// without its class is a broken classification.
vx_status built_classes(dravel_mesh2cad_mesh& mesh, vx_vector<dravel_mesh2cad_class*>& classes) {
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    if (!face.owns_class()) continue;
    if (!face.owner_class) return VX_ERROR;
    if (!face.owner_class->is(class_type::unfit_seed)) classes.push_back(face.owner_class);
  }
  return VX_OK;
}

bool is_mesh_ridge(const dravel_mesh2cad_mesh& mesh, vx_pair edge) {
  const int e = dravel_mesh2cad_mesh_find_edge(mesh, edge);
  return e != 0 && mesh.edge(e).flags.any(edge_flag::ridge);
}

void mark_corner(dravel_mesh2cad_mesh& mesh, int vertex) { mesh.vertex(vertex).flags.set(vertex_flag::corner); }
bool is_corner(const dravel_mesh2cad_mesh& mesh, int vertex) {
  return mesh.vertex(vertex).flags.any(vertex_flag::corner);
}

void insert_both_ways(vx_hash2_int_int& graph, vx_pair edge) {
  graph.insert(edge.a, edge.b);
  graph.insert(edge.b, edge.a);
}

// The tessellation copies of a mesh edge.
dravel_mesh2cad_edge_copies::row_view copies_of(const dravel_mesh2cad_class& cls, vx_pair edge) {
  return cls.edge_map.row({edge.a, edge.b});
}

// ---- The edge sets of each class ----

void count_face_sides(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_class& cls, vx_edge_map& counter,
                      vx_pair_map* edge_faces) {
  for (const int f : cls.faces) {
    const auto& v = mesh.face(f).vertices;
    for (int i = 0; i < 3; ++i) {
      const vx_pair side{v[i], v[(i + 1) % 3]};
      ++counter[{side.a, side.b}];
      if (edge_faces) (*edge_faces)[side.sorted()] = f;
    }
  }
}

vx_status collect_edge_sets(dravel_mesh2cad& context, dravel_mesh2cad_class& cls) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  const bool nested = dravel_mesh2cad_is_nested(context);
  const int f = std::max(2, cls.faces.size());
  vx_edge_map counter(f);
  if (nested) cls.edge_faces.reserve(f);
  count_face_sides(mesh, cls, counter, nested ? &cls.edge_faces : nullptr);
  int repeated = 0;
  for (const auto [side, count] : counter) repeated += count >= 2;
  const int m = std::max(2, counter.size() - repeated);
  if (cls.boundary_edges.empty()) cls.boundary_edges.reserve(m);
  if (cls.uv_boundary_edges.empty()) cls.uv_boundary_edges.reserve(2 * m);
  if (cls.uv_boundary_tess_edges.empty()) cls.uv_boundary_tess_edges.reserve(4 * m);
  cls.inner_ridge_edges = vx_pair_hash(2);
  for (const auto [side, count] : counter) {
    const vx_pair edge{side.a, side.b};
    bool found = true;
    if (count == 1) {
      cls.boundary_edges.insert_unordered(edge);
      cls.uv_boundary_edges.insert_unordered(edge);
      VX_TRY(dravel_mesh2cad_collect_uv_edges(cls, edge, false, found));
    } else if (is_mesh_ridge(mesh, edge)) {
      cls.inner_ridge_edges.insert_unordered(edge);
      VX_TRY(dravel_mesh2cad_collect_uv_edges(cls, edge, true, found));
    }
  }
  if (nested) {
    // The map keeps the boundary edges, the inner ridges and the tagged inner edges.
    vx_pair_map kept(cls.edge_faces.size());
    for (const auto [edge, face] : cls.edge_faces) {
      const int e = dravel_mesh2cad_mesh_find_edge(mesh, edge);
      const bool tagged = e != 0 && mesh.edge(e).tag != 0;
      if (cls.boundary_edges.find_unordered(edge) || cls.inner_ridge_edges.find_unordered(edge) || tagged) {
        kept.set(edge, face);
      }
    }
    cls.edge_faces = std::move(kept);
  }
  return VX_OK;
}

// ---- Corners ----

// Where a ridge line branches, ends or meets an inner ridge of a class off its middle, and at the seams.
vx_status mark_ridge_corners(dravel_mesh2cad& context, const vx_vector<dravel_mesh2cad_class*>& classes,
                             vx_hash2_int_int& graph) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  for (const dravel_mesh2cad_edge& edge : mesh.edges) {
    if (edge.flags.any(edge_flag::ridge)) insert_both_ways(graph, edge.vertices);
  }
  for (int row = 1; row <= graph.row_count(); ++row) {
    if (graph.row_at(row).size() != 2) mark_corner(mesh, graph.first(row));
  }
  for (const dravel_mesh2cad_class* cls : classes) {
    if (cls->inner_ridge_edges.empty()) continue;
    vx_int_map ends(2 * cls->inner_ridge_edges.size());
    for (const vx_pair edge : cls->inner_ridge_edges) ++ends[edge.a], ++ends[edge.b];
    for (const auto [vertex, count] : ends) {
      if (count != 2) mark_corner(mesh, vertex);
    }
  }
  for (dravel_mesh2cad_class* cls : classes) {
    if (!cls->is(class_type::flat)) continue;
    vx_int_array seam_ends;
    VX_TRY(dravel_mesh2cad_collect_seams(context, *cls, seam_ends));
    for (const int v : seam_ends) mark_corner(mesh, v);
  }
  return VX_OK;
}

int tag_of(const dravel_mesh2cad_mesh& mesh, vx_pair edge) {
  const int e = dravel_mesh2cad_mesh_find_edge(mesh, edge);
  return e != 0 ? mesh.edge(e).tag : 0;
}

// The cosine of the angle at v between its two sides; 0 when a side has no length.
template <class V>
double angle_cosine(V v, V a, V b) {
  const double lengths = norm2(a - v) * norm2(b - v);
  if (!(lengths > 0)) return 0;
  return std::clamp(dot(b - v, a - v) / std::sqrt(lengths), -1.0, 1.0);
}

// Where the boundary graph branches, turns, changes tag, or meets an input ridge's end.
void mark_boundary_corners(dravel_mesh2cad_mesh& mesh, const vx_hash2_int_int& graph) {
  const double turn = dravel_mesh2cad_cosine(kBoundaryTurn);
  const bool by_tags = !mesh.edges.empty() && mesh.respects_tags();
  for (int row = 1; row <= graph.row_count(); ++row) {
    const int v = graph.first(row);
    if (mesh.vertex(v).flags.any(vertex_flag::ridge_end)) mark_corner(mesh, v);
    if (is_corner(mesh, v)) continue;
    const auto sides = graph.row_at(row);
    if (sides.size() != 2) {
      mark_corner(mesh, v);
      continue;
    }
    auto it = sides.begin();
    const int a = *it, b = *++it;
    if (angle_cosine(mesh.at(v), mesh.at(a), mesh.at(b)) >= turn ||
        (by_tags && tag_of(mesh, {v, a}) != tag_of(mesh, {v, b}))) {
      mark_corner(mesh, v);
    }
  }
}

// Where the boundary of the class in its own parameters branches or folds back.
void mark_parametric_corners(dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_class& cls) {
  if (cls.tessellation && !cls.uv_boundary_tess_edges.empty()) {
    const dravel_mesh2cad_tessellation& tess = *cls.tessellation;
    const double spike = dravel_mesh2cad_cosine(kUvSpike);
    vx_hash2_int_int graph(kGraphSubBuckets, cls.uv_boundary_tess_edges.size(), 2 * cls.uv_boundary_tess_edges.size());
    for (const vx_pair edge : cls.uv_boundary_tess_edges) insert_both_ways(graph, edge);
    for (int row = 1; row <= graph.row_count(); ++row) {
      const int t = graph.first(row);
      const auto sides = graph.row_at(row);
      bool corner = sides.size() != 2;
      if (!corner) {
        auto it = sides.begin();
        const int a = *it, b = *++it;
        corner = angle_cosine(tess.vertex(t).uv, tess.vertex(a).uv, tess.vertex(b).uv) >= spike;
      }
      if (corner) mark_corner(mesh, tess.vertex(t).mesh_vertex);
    }
  }
  vx_int_map ends(2 * std::max(1, cls.uv_boundary_edges.size()));
  for (const vx_pair edge : cls.uv_boundary_edges) ++ends[edge.a], ++ends[edge.b];
  for (const auto [vertex, count] : ends) {
    if (count != 2) mark_corner(mesh, vertex);
  }
}

// Free borders that lie on the same place, as the two lips of a slit do, are cut alike: a vertex of one that becomes a
// CAD point makes those of the others on its place CAD points too. Their lines are then meshed alike, and the
// elements on either side, which meet there, do not cross.
void mark_twin_corners(dravel_mesh2cad_mesh& mesh) {
  vx_vector<int> border;
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    for (int k = 1; k <= 3; ++k) {
      if (face.neighbour(k) != 0) continue;
      border.push_back(face.vertices[face.first_corner(k)]);
      border.push_back(face.vertices[face.second_corner(k)]);
    }
  }
  const auto place = [&](int v) {
    const vec3 p = mesh.at(v);
    return std::tuple(p.x, p.y, p.z, v);
  };
  std::ranges::sort(border, {}, place);
  border.erase(std::unique(border.begin(), border.end()), border.end());
  const auto same_place = [&](int v, int w) { return mesh.at(v) == mesh.at(w); };
  for (auto first = border.begin(); first != border.end();) {
    const auto next = std::find_if_not(first, border.end(), [&](int v) { return same_place(v, *first); });
    if (std::any_of(first, next, [&](int v) { return is_corner(mesh, v); })) {
      std::for_each(first, next, [&](int v) { mark_corner(mesh, v); });
    }
    first = next;
  }
}

// ---- Chains ----

struct chain_tracer {
  dravel_mesh2cad& context;
  dravel_mesh2cad_mesh& mesh;
  dravel_mesh2cad_class& cls;
  vx_hash2_int_int graph{kGraphSubBuckets};
  vx_pair_hash used;
  vx_int_array counters;  // per row of the graph, its sides that chains took

  int first_unused(int vertex) const {
    for (const int n : graph.row(vertex)) {
      if (used.find_unordered({vertex, n}) == 0) return n;
    }
    return 0;
  }

  int curve_of_first_edge(vx_pair edge) {
    const int existing = dravel_mesh2cad_mesh_find_edge(mesh, edge);
    if (existing != 0 && mesh.edge(existing).curve > 0) return mesh.edge(existing).curve;
    const int e = existing != 0 ? existing : dravel_mesh2cad_mesh_add_edge(mesh, edge);
    return mesh.edge(e).curve = ++context.curve_counter;
  }

  // One chain from s, along unused sides, to the next corner.
  void trace(int s) {
    int cur = s, curve = 0, length = 0;
    bool new_curve = false, inner_ridge = false;
    vx_pair last_edge;
    while (const int n = first_unused(cur)) {
      used.insert_unordered({cur, n});
      if (length == 0) {
        cls.chain_vertices.push_back(s);
        const int before = context.curve_counter;
        curve = curve_of_first_edge({s, n});
        new_curve = context.curve_counter != before;
        inner_ridge = cls.inner_ridge_edges.find_unordered({s, n}) != 0;
        length = 1;
      } else if (new_curve) {
        mesh.edge(dravel_mesh2cad_mesh_find_or_add_edge(mesh, {cur, n})).curve = curve;
      }
      cls.chain_vertices.push_back(n);
      ++length;
      last_edge = {cur, n};
      cur = n;
      if (is_corner(mesh, n)) break;
      counters[graph.find_row(n) - 1] += 2;
    }
    counters[graph.find_row(cur) - 1] += 1;
    if (length == 0) return;
    cls.chain_lengths.push_back(length);
    cls.chain_curves.push_back(curve);
    cls.chain_tags.push_back(0);
    cls.chain_flags.push_back(inner_ridge ? 1 : 0);
    if (is_mesh_ridge(mesh, last_edge)) cls.ridge_curves.insert(curve);
  }

  void sweep(bool corners_only) {
    for (int row = 1; row <= graph.row_count(); ++row) {
      const int s = graph.first(row);
      const int degree = graph.row_at(row).size();
      if (counters[row - 1] >= degree) continue;
      if (corners_only && !is_corner(mesh, s)) continue;
      // A closed boundary without corner starts where the sweep first meets it.
      mark_corner(mesh, s);
      while (counters[row - 1] < degree) {
        ++counters[row - 1];
        trace(s);
      }
    }
  }
};

void trace_chains(dravel_mesh2cad& context, dravel_mesh2cad_class& cls) {
  chain_tracer tracer{context, *context.structure, cls};
  const int sides = cls.boundary_edges.size() + cls.inner_ridge_edges.size();
  tracer.graph = vx_hash2_int_int(kGraphSubBuckets, sides, 2 * sides);
  for (const vx_pair edge : cls.boundary_edges) insert_both_ways(tracer.graph, edge);
  for (const vx_pair edge : cls.inner_ridge_edges) insert_both_ways(tracer.graph, edge);
  tracer.used.reserve(std::max(2, sides));
  tracer.counters.assign(tracer.graph.row_count(), 0);
  cls.chain_vertices.clear(), cls.chain_vertices.reserve(kChainVertexRoom);
  for (vx_int_array* chains : {&cls.chain_lengths, &cls.chain_curves, &cls.chain_tags, &cls.chain_flags}) {
    chains->clear(), chains->reserve(kChainRoom);
  }
  cls.ridge_curves = vx_int_set(kChainRoom);
  tracer.sweep(true);
  tracer.sweep(false);
  cls.boundary_edges = {};
  cls.inner_ridge_edges = {};
}

}  // namespace

vx_status dravel_mesh2cad_collect_uv_edges(dravel_mesh2cad_class& cls, vx_pair edge, bool take_all, bool& found) {
  found = true;
  if (!cls.is(class_type::flat)) return VX_OK;
  const auto copies = copies_of(cls, edge);
  const int n = copies.size();
  if (n == 0) {
    found = false;
    return VX_OK;
  }
  // A boundary edge that lies on a seam adds nothing.
  if (n >= 2 && !take_all) return VX_OK;
  for (const vx_unordered_pair copy : copies) cls.uv_boundary_tess_edges.insert_unordered({copy.a, copy.b});
  return VX_OK;
}

vx_status dravel_mesh2cad_collect_seams(dravel_mesh2cad&, dravel_mesh2cad_class& cls, vx_int_array& corners) {
  if (!cls.is(class_type::flat)) return VX_OK;
  const auto& firsts = cls.edge_map.firsts();
  int doubled = 0;
  for (int row = 1; row <= firsts.size(); ++row) doubled += cls.edge_map.row_at(row).size() >= 2;
  vx_hash2_int_int seams(kGraphSubBuckets, std::max(kSeamGraphRoom, doubled));
  for (int row = 1; row <= firsts.size(); ++row) {
    const auto copies = cls.edge_map.row_at(row);
    if (copies.size() < 2) continue;
    const vx_pair edge{firsts.key(row).a, firsts.key(row).b};
    if (cls.inner_ridge_edges.find_unordered(edge) || cls.boundary_edges.find_unordered(edge)) continue;
    insert_both_ways(seams, edge);
    cls.uv_boundary_edges.insert_unordered(edge);
    for (const vx_unordered_pair copy : copies) cls.uv_boundary_tess_edges.insert_unordered({copy.a, copy.b});
  }
  for (int row = 1; row <= seams.row_count(); ++row) {
    if (seams.row_at(row).size() != 2) corners.push_back(seams.first(row));
  }
  return VX_OK;
}

vx_status dravel_mesh2cad_analyse_boundaries(dravel_mesh2cad& context) {
  if (!context.structure) return VX_ERROR;
  dravel_mesh2cad_mesh& mesh = *context.structure;
  vx_vector<dravel_mesh2cad_class*> classes;
  VX_TRY(built_classes(mesh, classes));
  // A surface of single triangles has as many classes as triangles.
  dravel_work_poll poll(*context.session);
  int boundary_total = 0;
  for (dravel_mesh2cad_class* cls : classes) {
    if (poll.stopped()) return VX_ERROR;
    VX_TRY(collect_edge_sets(context, *cls));
    boundary_total += cls->boundary_edges.size();
  }
  const int rows = std::max(2, boundary_total / 2 + mesh.edge_count());
  vx_hash2_int_int graph(kGraphSubBuckets, rows, kGraphSubBuckets * rows);
  VX_TRY(dravel_poll(*context.session));
  VX_TRY(mark_ridge_corners(context, classes, graph));
  VX_TRY(dravel_poll(*context.session));
  for (const dravel_mesh2cad_class* cls : classes) {
    for (const vx_pair edge : cls->boundary_edges) insert_both_ways(graph, edge);
  }
  VX_TRY(dravel_poll(*context.session));
  mark_boundary_corners(mesh, graph);
  for (const dravel_mesh2cad_class* cls : classes) mark_parametric_corners(mesh, *cls);
  VX_TRY(dravel_poll(*context.session));
  mark_twin_corners(mesh);
  for (dravel_mesh2cad_class* cls : classes) {
    if (poll.stopped()) return VX_ERROR;
    trace_chains(context, *cls);
  }
  return VX_OK;
}
