// Ridges along borders, non-manifold sides, tag changes, input ridges and sharp folds, and the topological corners.
#include "dravel/mesh2cad/mesh2cad.h"
#include "util/geometry.h"

namespace {

using vertex_flag = dravel_mesh2cad_vertex_flag;
using edge_flag = dravel_mesh2cad_edge_flag;

constexpr double kSliverQuality = 1e6;  // worse faces make no fold ridge: their normal means nothing
constexpr int kReportVerbosity = 20;
constexpr int kMinimumEdgeRoom = 11;

// The room asked for is one edge per hundred faces, with a floor of 11: 5000 faces give about 50,
// while 500 would give about 5 and get 11.
void reserve_ridge_edges(dravel_mesh2cad_mesh& mesh) {
  dravel_mesh2cad_mesh_reserve(mesh, 0, std::max(vx_to_int(0.01 * mesh.face_count()), kMinimumEdgeRoom), 0, 0);
}

// A side without an edge record counts as no ridge, and so does one that is only a particular
// ridge.
bool is_ridge(const dravel_mesh2cad_mesh& mesh, vx_pair side) {
  const int e = dravel_mesh2cad_mesh_find_edge(mesh, side);
  return e != 0 && mesh.edge(e).flags.any(edge_flag::ridge);
}

vec3 face_normal(const dravel_mesh2cad_mesh& mesh, const std::array<int, 3>& v) {
  return kelvra_geom_triangle_normal(mesh.at(v[0]), mesh.at(v[1]), mesh.at(v[2]));
}

double face_quality(const dravel_mesh2cad_mesh& mesh, const std::array<int, 3>& v) {
  return kelvra_geom_triangle_quality(mesh.at(v[0]), mesh.at(v[1]), mesh.at(v[2]));
}

// The neighbour across local edge k, seen from f as (p, r, q) with r its corner off the side.
std::array<int, 3> across(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_face& f, int k) {
  // Side k must have a neighbour. Local edges are numbered from 1, hence the k - 1 into
  // neighbour_edges, which gives the number of the same side within g.
  const dravel_mesh2cad_face& g = mesh.face(f.neighbour(k));
  const vx_pair side = f.edge(k);
  // The order follows f's direction along the side, not g's own corner list, so the normal taken
  // from it is comparable with f's even where g is listed the other way round.
  return {side.a, g.opposite(f.neighbour_edges[k - 1]), side.b};
}

// Whether the fold between f and its neighbour across k is at least the angle whose cosine is given.
bool folds(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_face& f, double quality, vec3 normal, int k,
           double cosine) {
  // Written as a negated <= so that a NaN quality is turned away as well as one above the limit.
  if (!(quality <= kSliverQuality)) return false;
  const std::array<int, 3> other = across(mesh, f, k);
  if (!(face_quality(mesh, other) <= kSliverQuality)) return false;
  // With unit normals the dot product is the cosine of the fold, and it falls as the fold
  // sharpens. For a 60 degree limit (0.5), coplanar faces give 1 and make no ridge, while a
  // right-angled fold gives 0 and does.
  return cosine >= dot(normal, face_normal(mesh, other));
}

// Goes across side k and back again. If face 1 links to 2 but 2 links on to 3 over that side, the
// way back from 1 ends at 3, which tells that more than two faces meet there.
bool is_mutual(const dravel_mesh2cad_mesh& mesh, int f, int k) {
  const dravel_mesh2cad_face& face = mesh.face(f);
  return mesh.face(face.neighbour(k)).neighbour(face.neighbour_edges[k - 1]) == f;
}

// Tags, input ridges and folds, in that order, between two faces that share a side.
bool is_manifold_ridge(const dravel_mesh2cad_mesh& mesh, int f, int k, double quality, vec3 normal,
                       const dravel_mesh2cad_ridge_parameters& parameters) {
  const dravel_mesh2cad_face& face = mesh.face(f);
  const int e = dravel_mesh2cad_mesh_find_edge(mesh, face.edge(k));
  // Tags decide only if the mesh respects them; otherwise a tag change alone makes no ridge.
  if (mesh.respects_tags()) {
    if (face.tag != mesh.face(face.neighbour(k)).tag) return true;
    if (e != 0 && mesh.edge(e).tag != 0) return true;
  }
  if (e != 0 && mesh.edge(e).flags.any(edge_flag::input_ridge)) return true;
  return parameters.dihedral && folds(mesh, face, quality, normal, k, dravel_mesh2cad_cosine(parameters.angle));
}

void count_on_ends(vx_int_map& counts, vx_pair side) {
  ++counts[side.a];
  ++counts[side.b];
}

// A vertex on other than two border (or non-manifold) sides is where the topology branches.
int mark_branching_corners(dravel_mesh2cad_mesh& mesh, const vx_int_map& counts) {
  int marked = 0;
  for (const auto [vertex, count] : counts) {
    dravel_mesh2cad_vertex& v = mesh.vertex(vertex);
    // Two sides mean that the line just passes through. One side is a loose end, and four can be
    // two borders touching at a vertex; both become corners. A vertex that is a corner already is
    // not counted again.
    if (count == 2 || v.flags.any(vertex_flag::corner)) continue;
    v.flags.set(vertex_flag::corner);
    ++marked;
  }
  return marked;
}

int count_ridges(const dravel_mesh2cad_mesh& mesh) {
  return static_cast<int>(std::ranges::count_if(mesh.edges, [](const dravel_mesh2cad_edge& e) {
    return e.flags.any(edge_flag::ridge);
  }));
}

}  // namespace

// Each call raises ridge_count at both ends, even when the edge already has the flag, so the count
// is right only if callers mark a side once.
int dravel_mesh2cad_mesh_mark_ridge(dravel_mesh2cad_mesh& mesh, vx_pair ends, dravel_mesh2cad_edge_flag kind) {
  const int e = dravel_mesh2cad_mesh_find_or_add_edge(mesh, ends);
  // Has to be read before the flag is set below, or no edge would look new to the component index.
  const bool new_particular = kind == edge_flag::particular_ridge && mesh.edge(e).flags.none(kind);
  mesh.edge(e).flags.set(kind);
  if (new_particular && mesh.component_index) mesh.component_index->marked.push_back(ends);
  for (const int end : {ends.a, ends.b}) {
    mesh.vertex(end).flags.set(vertex_flag::ridge);
    ++mesh.vertex(end).ridge_count;
  }
  return e;
}

vx_status dravel_mesh2cad_mesh_detect_ridges(dravel_mesh2cad_mesh& mesh,
                                             const dravel_mesh2cad_ridge_parameters& parameters) {
  if (!mesh.has(dravel_mesh2cad_mesh_flag::neighbours_built) || !mesh.session) return VX_ERROR;
  reserve_ridge_edges(mesh);
  const int buckets = std::max(mesh.vertex_count() / 20, 111);
  vx_int_map border(buckets), non_manifold(buckets);
  for (int f = 1; f <= mesh.face_count(); ++f) {
    const std::array<int, 3> corners = mesh.face(f).vertices;
    const double quality = face_quality(mesh, corners);
    const vec3 normal = face_normal(mesh, corners);
    for (int k = 1; k <= 3; ++k) {
      const int g = mesh.face(f).neighbour(k);
      const vx_pair side = mesh.face(f).edge(k);
      if (g == 0) {
        dravel_mesh2cad_mesh_mark_ridge(mesh, side, edge_flag::ridge);
        count_on_ends(border, side);
      } else if (g <= f) {
        // A side shared by two faces is handled from the lower-numbered one, so that it is marked
        // once.
        continue;
      } else if (!is_mutual(mesh, f, k)) {
        // Several faces around one non-manifold side can get here. Only the first marks and counts
        // it; a second count would turn a plain pass-through vertex into a corner.
        if (is_ridge(mesh, side)) continue;
        dravel_mesh2cad_mesh_mark_ridge(mesh, side, edge_flag::ridge);
        count_on_ends(non_manifold, side);
      } else if (is_manifold_ridge(mesh, f, k, quality, normal, parameters)) {
        dravel_mesh2cad_mesh_mark_ridge(mesh, side, edge_flag::ridge);
      }
    }
  }
  const int border_corners = mark_branching_corners(mesh, border);
  const int non_manifold_corners = mark_branching_corners(mesh, non_manifold);
  if (mesh.is_top_level()) {
    dravel_info(*mesh.session, kReportVerbosity, " found %ld + %ld topological corners\n", border_corners,
                non_manifold_corners);
    dravel_info(*mesh.session, kReportVerbosity, " detected %ld ridges\n", count_ridges(mesh));
  }
  // Done after all marking, because a side is marked from one face while every face on it needs
  // the flag.
  for (dravel_mesh2cad_face& face : mesh.faces) {
    for (int k = 1; k <= 3; ++k) face.ridge[k - 1] = is_ridge(mesh, face.edge(k));
  }
  return VX_OK;
}

// Adds particular ridges where the fold reaches class_angle, leaving out sides that are ridges
// already. It does not touch the flags stored on faces.
vx_status dravel_mesh2cad_mesh_detect_class_ridges(dravel_mesh2cad_mesh& mesh,
                                                   const dravel_mesh2cad_ridge_parameters& parameters) {
  if (!mesh.has(dravel_mesh2cad_mesh_flag::neighbours_built)) return VX_ERROR;
  reserve_ridge_edges(mesh);
  const double cosine = dravel_mesh2cad_cosine(parameters.class_angle);
  for (int f = 1; f <= mesh.face_count(); ++f) {
    const std::array<int, 3> corners = mesh.face(f).vertices;
    const double quality = face_quality(mesh, corners);
    const vec3 normal = face_normal(mesh, corners);
    for (int k = 1; k <= 3; ++k) {
      const dravel_mesh2cad_face& face = mesh.face(f);
      // Neighbour 0 is a border and fails this test too, so folds is never asked about a missing
      // face.
      if (face.neighbour(k) <= f || is_ridge(mesh, face.edge(k))) continue;
      if (folds(mesh, face, quality, normal, k, cosine)) {
        dravel_mesh2cad_mesh_mark_ridge(mesh, face.edge(k), edge_flag::particular_ridge);
      }
    }
  }
  return VX_OK;
}

void dravel_mesh2cad_mesh_set_face_edge_flags(dravel_mesh2cad_mesh& mesh) {
  for (dravel_mesh2cad_face& face : mesh.faces) {
    for (int k = 1; k <= 3; ++k) {
      const int e = dravel_mesh2cad_mesh_find_edge(mesh, face.edge(k));
      // Without an edge record the face keeps the flags it had.
      if (e == 0) continue;
      const auto flags = mesh.edge(e).flags;
      face.ridge[k - 1] = flags.any(edge_flag::ridge);
      // A full ridge takes precedence: an edge with both flags shows on the face as a ridge only.
      face.particular_ridge[k - 1] = flags.any(edge_flag::particular_ridge) && flags.none(edge_flag::ridge);
    }
  }
}
