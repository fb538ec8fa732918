// Input edges drawn across the faces: the segment of an input edge between two vertices of the faces that lies on
// them, but crosses their triangles rather than following their sides, cuts them along it. The walk from one end to
// the other finds every side that it crosses before anything is cut, so that a segment that leaves the faces half-way
// leaves them whole; it then stays a free edge, a wire of its own. Once cut, the edge runs along a chain of sides, on
// which it is laid (edges_on_faces.cpp).
#include <algorithm>

#include "dravel/mesh2cad/mesh2cad.h"

namespace {

using face_flag = dravel_mesh2cad_face_flag;

// Where the segment crosses a side: at share t of the side from its first end, between the face it leaves and the
// face it enters.
struct crossing {
  vx_pair side;
  double t = 0;
  int before = 0, after = 0;
};

int position_of(const dravel_mesh2cad_face& face, int vertex) {
  return static_cast<int>(std::ranges::find(face.vertices, vertex) - face.vertices.begin());
}

bool has_vertex(const dravel_mesh2cad_face& face, int vertex) { return position_of(face, vertex) < 3; }

// The local edge of the face between the two vertices, in either order; 0 when it has none.
int local_edge(const dravel_mesh2cad_face& face, vx_pair side) {
  for (int k = 1; k <= 3; ++k) {
    if (face.edge(k) == side || face.edge(k) == side.reversed()) return k;
  }
  return 0;
}

// The faces at each vertex: those of the import that still have it, then those that cuts gave it, in that order.
class face_fans {
 public:
  explicit face_fans(const dravel_mesh2cad_mesh& mesh) : imported_(dravel_mesh2cad_mesh_vertex_faces(mesh)) {}

  template <class Visit>
  void visit(const dravel_mesh2cad_mesh& mesh, int v, Visit visit) const {
    for (const int f : imported_.of(v)) {
      if (has_vertex(mesh.face(f), v)) visit(f);
    }
    for (const int f : added_.row(v)) {
      if (has_vertex(mesh.face(f), v)) visit(f);
    }
  }

  void add(int v, int f) { added_.insert(v, f); }

 private:
  dravel_mesh2cad_vertex_faces imported_;
  vx_hash2_int_int added_{1};
};

// The walk along the segment of an input edge, from its first end to its second, through vertices and across sides.
class segment_walk {
 public:
  segment_walk(const dravel_mesh2cad_mesh& mesh, const face_fans& fans, vx_pair edge)
      : mesh_(mesh), fans_(fans), edge_(edge), segment_(mesh, edge) {}

  // The sides that the segment crosses, in order, or false when it cannot be walked on the faces to its end.
  bool walk(vx_vector<crossing>& crossings) {
    crossings.clear();
    if (!(segment_.length > 0)) return false;
    int at = edge_.a;  // 0 while the walk stands on the last crossing
    double reached = 0;
    while (at != edge_.b) {
      int next = 0;
      crossing c;
      const bool moved = at != 0 ? leave_vertex(at, reached, next, c) : leave_face(crossings.back(), reached, next, c);
      if (!moved) return false;
      if (next != 0) {
        at = next, reached = share(next);
        continue;
      }
      if (!enters_anew(c, at == 0 ? crossings.back().after : 0)) return false;
      crossings.push_back(c);
      at = 0, reached = segment_.share(point_of(mesh_, c));
    }
    return true;
  }

  static vec3 point_of(const dravel_mesh2cad_mesh& mesh, const crossing& c) {
    const vec3 p = mesh.at(c.side.a), q = mesh.at(c.side.b);
    return p + c.t * (q - p);
  }

 private:
  double share(int v) const { return segment_.share(mesh_.at(v)); }
  bool holds(int v) const { return segment_.holds(mesh_.at(v)); }

  // From vertex v, along a side to the nearest vertex on the segment beyond it, as an edge along sides goes; else
  // across the side opposite v of the face that the segment enters, the nearest such crossing.
  bool leave_vertex(int v, double reached, int& next, crossing& c) const {
    fans_.visit(mesh_, v, [&](int f) {
      for (const int n : mesh_.face(f).vertices) {
        if (n != v && share(n) > reached && holds(n) && (next == 0 || share(n) < share(next))) next = n;
      }
    });
    if (next != 0) return true;
    bool found = false;
    double nearest = 0;
    fans_.visit(mesh_, v, [&](int f) {
      crossing candidate;
      double s = 0;
      if (crosses(f, position_of(mesh_.face(f), v) + 1, reached, candidate, s) && (!found || s < nearest)) {
        found = true, nearest = s, c = candidate;
      }
    });
    return found;
  }

  // From the crossing into its face: through the corner off the crossed side when the segment holds it, else across
  // one of the other two sides.
  bool leave_face(const crossing& entry, double reached, int& next, crossing& c) const {
    const dravel_mesh2cad_face& face = mesh_.face(entry.after);
    const int k = local_edge(face, entry.side), corner = face.opposite(k);
    if (holds(corner)) {
      next = share(corner) > reached ? corner : 0;
      return next != 0;
    }
    double s = 0;
    for (const int other : {k % 3 + 1, (k + 1) % 3 + 1}) {
      if (crosses(entry.after, other, reached, c, s)) return true;
    }
    return false;
  }

  // Whether the segment crosses local edge k of face f beyond the share reached, on the segment and away from the
  // side's ends, seen in the face's plane; then `c` is the crossing and `s` its share.
  bool crosses(int f, int k, double reached, crossing& c, double& s) const {
    const dravel_mesh2cad_face& face = mesh_.face(f);
    const vx_pair side = face.edge(k);
    const vec3 p = mesh_.at(side.a), q = mesh_.at(side.b);
    const vec3 normal = cross(mesh_.at(face.vertices[1]) - mesh_.at(face.vertices[0]),
                              mesh_.at(face.vertices[2]) - mesh_.at(face.vertices[0]));
    // Which way each end lies off the segment's line, in the face's plane.
    const double sp = dot(cross(segment_.run, p - segment_.start), normal);
    const double sq = dot(cross(segment_.run, q - segment_.start), normal);
    if (!((sp < 0 && sq > 0) || (sp > 0 && sq < 0))) return false;
    const double t = sp / (sp - sq);
    const vec3 x = p + t * (q - p);
    s = segment_.share(x);
    if (!(s > reached) || !segment_.holds(x)) return false;
    if (!(distance(x, p) > segment_.tolerance) || !(distance(x, q) > segment_.tolerance)) return false;
    c = {side, t, f, face.neighbour(k)};
    return true;
  }

  // A crossing splits its two faces: the side must be theirs alone, neither face required, and the face entered one
  // that the walk has not met, nor, unless it comes from the crossing before (`entered`), the face left.
  bool enters_anew(const crossing& c, int entered) {
    if (c.after == 0) return false;
    const dravel_mesh2cad_face &before = mesh_.face(c.before), &after = mesh_.face(c.after);
    const int back = local_edge(after, c.side);
    if (back == 0 || after.neighbour(back) != c.before) return false;
    if (before.flags.any(face_flag::required) || after.flags.any(face_flag::required)) return false;
    if (c.before != entered && !met_.add(c.before)) return false;
    return met_.add(c.after);
  }

  const dravel_mesh2cad_mesh& mesh_;
  const face_fans& fans_;
  vx_pair edge_;
  dravel_mesh2cad_edge_segment segment_;
  vx_int_set met_;
};

void link(dravel_mesh2cad_mesh& mesh, int f, int k, int g, int l) {
  mesh.face(f).neighbours[k - 1] = g, mesh.face(f).neighbour_edges[k - 1] = l;
  mesh.face(g).neighbours[l - 1] = f, mesh.face(g).neighbour_edges[l - 1] = k;
}

// The face of the ring of a side that sees (f, k) next sees (g, k) instead.
void hand_over(dravel_mesh2cad_mesh& mesh, int f, int k, int g) {
  int at = mesh.face(g).neighbours[k - 1], at_edge = mesh.face(g).neighbour_edges[k - 1];
  for (int steps = 0; at != 0 && steps < mesh.face_count(); ++steps) {
    dravel_mesh2cad_face& face = mesh.face(at);
    const int next = face.neighbours[at_edge - 1], next_edge = face.neighbour_edges[at_edge - 1];
    if (next == f && next_edge == k) {
      face.neighbours[at_edge - 1] = g;
      return;
    }
    at = next, at_edge = next_edge;
  }
}

// The two pieces of a face split at a new vertex on one of its sides, local edge k of both, by the end of the side
// that each keeps.
struct split_face {
  std::array<int, 2> pieces;
  int k = 0;
};

// Face f keeps the first end of its local edge k, and a new face, a copy of it, takes the second; they share the side
// from x to the corner opposite. The new face takes over f's neighbour across the side that it took.
split_face split(dravel_mesh2cad_mesh& mesh, face_fans& fans, int f, vx_pair side, int x) {
  const int k = local_edge(mesh.face(f), side);
  dravel_mesh2cad_face piece = mesh.face(f);
  const int first = dravel_mesh2cad_face::first_corner(k), second = dravel_mesh2cad_face::second_corner(k);
  const int kept = piece.vertices[first];
  piece.vertices[first] = x;
  mesh.face(f).vertices[second] = x;
  mesh.faces.push_back(piece);
  const int g = mesh.face_count();
  if (!mesh.face_source_quadrilateral.empty()) {
    mesh.face_source_quadrilateral.push_back(mesh.face_source_quadrilateral[f - 1]);
  }
  const int taken = k % 3 + 1, shared = (k + 1) % 3 + 1;
  hand_over(mesh, f, taken, g);
  link(mesh, f, taken, g, shared);
  fans.add(x, f);
  for (const int v : piece.vertices) fans.add(v, g);
  return {kept == side.a ? std::array{f, g} : std::array{g, f}, k};
}

void replace_side(vx_pair_hash& face_sides, vx_pair side, int x) {
  if (!face_sides.remove(side)) face_sides.remove(side.reversed());
  face_sides.insert_unordered({side.a, x});
  face_sides.insert_unordered({x, side.b});
}

// The piece of the face last entered that still has the side.
int holder(const dravel_mesh2cad_mesh& mesh, const std::array<int, 2>& pieces, vx_pair side) {
  return local_edge(mesh.face(pieces[0]), side) != 0 ? pieces[0] : pieces[1];
}

// The place among the imported vertices of the point at share t of the side from a to b. Both ends lie in the input
// triangle that the side's faces were cut from, or on its side, so together they stand on its corners alone.
dravel_mesh2cad_cut_vertex blend(const dravel_mesh2cad_mesh& mesh, vx_pair side, double t) {
  dravel_mesh2cad_cut_vertex mix;
  for (const auto& [end, share] : {std::pair{side.a, 1 - t}, std::pair{side.b, t}}) {
    const dravel_mesh2cad_cut_vertex from = mesh.imported_vertices(end);
    for (int i = 0; i < 3 && from.vertices[i] != 0; ++i) {
      const auto slot = std::ranges::find_if(mix.vertices, [&](int v) { return v == from.vertices[i] || v == 0; });
      if (slot == mix.vertices.end()) continue;
      *slot = from.vertices[i];
      mix.weights[slot - mix.vertices.begin()] += share * from.weights[i];
    }
  }
  return mix;
}

void cut_along(dravel_mesh2cad_mesh& mesh, face_fans& fans, vx_pair_hash& face_sides,
               const vx_vector<crossing>& crossings) {
  const int count = vx_count(crossings);
  dravel_mesh2cad_mesh_reserve(mesh, count, 0, 2 * count, 0);
  int entered = 0;
  std::array<int, 2> pieces{};
  for (const crossing& c : crossings) {
    mesh.cut_vertices.push_back(blend(mesh, c.side, c.t));
    mesh.vertices.push_back({.xyz = segment_walk::point_of(mesh, c)});
    const int x = mesh.vertex_count();
    const int before = c.before == entered ? holder(mesh, pieces, c.side) : c.before;
    const split_face left = split(mesh, fans, before, c.side, x), right = split(mesh, fans, c.after, c.side, x);
    for (int end = 0; end < 2; ++end) link(mesh, left.pieces[end], left.k, right.pieces[end], right.k);
    replace_side(face_sides, c.side, x);
    for (const int f : {left.pieces[0], right.pieces[0]}) {
      face_sides.insert_unordered({x, mesh.face(f).opposite(local_edge(mesh.face(f), {c.side.a, x}))});
    }
    entered = c.after, pieces = right.pieces;
  }
}

}  // namespace

void dravel_mesh2cad_mesh_cut_faces_along_edges(dravel_mesh2cad_mesh& mesh, vx_pair_hash& face_sides) {
  if (mesh.has(dravel_mesh2cad_mesh_flag::second_order) || (mesh.session && mesh.session->parent_session)) return;
  vx_unique<face_fans> fans;
  vx_vector<crossing> crossings;
  // Cutting adds no edge.
  for (int e = 1; e <= mesh.edge_count(); ++e) {
    const vx_pair ends = mesh.edge(e).vertices;
    if (face_sides.find_unordered(ends) != 0 || ends.a == ends.b) continue;
    if (!fans) fans = vx_make<face_fans>(mesh);
    if (!segment_walk(mesh, *fans, ends).walk(crossings) || crossings.empty()) continue;
    cut_along(mesh, *fans, face_sides, crossings);
  }
}
