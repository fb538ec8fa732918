// The surface topology rebuilt at export: faces as connected oriented patches, edges as feature chains between
// corners, vertices at corners, on small surfaces built by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "volume/fixture.h"
#include "volume/framework/framework.h"
#include "volume/store/hashes.h"

namespace {

using ovrin::kernel::SingleKernel;
using ovrin::store::kSurfaceVertex;

// The message callback: data must point to the vector of strings that collects the descriptions,
// which Surface passes as message_data.
int32_t record(const QARMshMessage* message, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(message->GetDescription());
  return 0;
}

// A triangulated surface of surface vertices, prepared as the kernel prepares its topology.
struct Surface {
  // Tests use a Surface in a fixed order: points and triangles, then build(), then any imported
  // edge and vertex names, then consolidate(), and last the queries on the result and the log.
  SingleKernel kernel;
  std::vector<std::string> log;

  // The kernel keeps the address of log, so a Surface has to stay where it was constructed while
  // the kernel can still send messages.
  Surface() {
    quiet(kernel);
    kernel.context.message_callback = record;
    kernel.context.message_data = &log;
  }

  int point(double x, double y, double z) { return add_point(kernel, x, y, z, kSurfaceVertex); }

  // Adds an oriented triangle from three vertex ids and returns its id, counted from 1. Face 0
  // means that the triangle has no imported face.
  int triangle(int a, int b, int c, int32_t face = 0) {
    // Room comes first: the count and the array pointer are used only afterwards, because growing
    // may move the arrays.
    EXPECT_EQ(ovrin_legacy_reserve_triangles(kernel, 1), 0);
    const int t = ++kernel.mesh.triangle_count;
    kernel.mesh.triangle_flags[t - 1] = 0;
    int* v = kernel.mesh.triangle_vertices + 3L * (t - 1);
    v[0] = a, v[1] = b, v[2] = c;
    kernel.SetTriangleTopoFace(t, face);
    return t;
  }

  // Faces, edges and vertices draw their handles from the same counter, so no two imported records
  // of a Surface share one. It starts at 1 because handle 0 marks a face the kernel made itself.
  int32_t imported_face() {
    const int32_t handle = next_handle++, mesh = 1;
    return kernel.AddTopoFace(handle, mesh);
  }

  // The default records, the edges of the triangles and the incidence lists.
  void build() {
    // All points and triangles must exist by now. Edges can be looked up with edge() only after
    // this, which is why the tests attach imported edge names between build() and consolidate().
    kernel.CreateDefaultTopology();
    ASSERT_EQ(ovrin_legacy_merge_duplicates(kernel), 0);
    ASSERT_EQ(ovrin_legacy_build_vertex_edge_incidence(kernel), 0);
    ASSERT_EQ(ovrin_legacy_build_edge_triangle_incidence(kernel), 0);
  }

  // The first naming of sharp and separating edges, then the rebuild that the export runs.
  void consolidate() {
    kernel.InitializeSurfaceTopology();
    kernel.ConsolidateSurfaceTopology();
  }

  // The two vertices may come in either order; the ring test below looks up pairs in both.
  int edge(int a, int b) const { return ovrin_legacy_find_edge_by_ids(kernel, a, b); }

  // The count logged after a label of the summary, -1 when the label is missing.
  int logged(const std::string& label) const {
    for (const std::string& line : log)
      if (const size_t at = line.find(" : " + label); at != std::string::npos)
        return std::stoi(line.substr(at + 3 + label.size()));
    return -1;
  }
  // Compares the ends of the lines, because the log puts a prefix before the text. The length test
  // comes first so that the unsigned subtraction cannot wrap on a short line.
  bool said(const std::string& text) const {
    for (const std::string& line : log)
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
    return false;
  }

  // A triangle without a face would add 0 to the set, so the sizes the tests expect also show that
  // no triangle was left unnamed.
  std::set<int32_t> faces_in_use() const {
    std::set<int32_t> ids;
    for (int t = 1; t <= kernel.mesh.triangle_count; ++t) ids.insert(kernel.TriangleTopoFace(t));
    return ids;
  }
  std::set<int32_t> vertex_ids() const {
    std::set<int32_t> ids;
    for (int v = 1; v <= kernel.mesh.vertex_count; ++v)
      if (kernel.VertexTopoVertex(v) != 0) ids.insert(kernel.VertexTopoVertex(v));
    return ids;
  }
  // Counts mesh vertices, where vertex_ids() counts distinct names. If both give 8, no two corners
  // share a name.
  int named_vertices() const {
    int n = 0;
    for (int v = 1; v <= kernel.mesh.vertex_count; ++v) n += kernel.VertexTopoVertex(v) != 0;
    return n;
  }

  int32_t next_handle = 1;
};

// The regular octahedron of radius r around c, outward; face_of(octant index 0..7) names each triangle's face.
// A given -x vertex is used instead of a new one.
template <class FaceOf>
std::vector<int> octahedron(Surface& s, double cx, double r, FaceOf face_of, int given_nx = 0) {
  // The order of the returned vertices is +x, -x, +y, -y, +z, -z, and callers index them by it.
  // All points lie around (cx, 0, 0).
  const int px = s.point(cx + r, 0, 0), nx = given_nx ? given_nx : s.point(cx - r, 0, 0), py = s.point(cx, r, 0),
            ny = s.point(cx, -r, 0), pz = s.point(cx, 0, r), nz = s.point(cx, 0, -r);
  std::vector<int> vertices{px, nx, py, ny, pz, nz};
  // z alternates fastest and x slowest: octant 0 is (+, +, +), 1 is (+, +, -) and 4 is (-, +, +).
  // Even octants are therefore the upper ones.
  int octant = 0;
  for (int sx : {1, -1})
    for (int sy : {1, -1})
      for (int sz : {1, -1}) {
        const int x = sx > 0 ? px : nx, y = sy > 0 ? py : ny, z = sz > 0 ? pz : nz;
        // The order x, y, z faces outward in the octant (+, +, +). Each negative sign mirrors the
        // triangle and turns it inward, so an odd number of them needs two vertices swapped.
        if (sx * sy * sz > 0)
          s.triangle(x, y, z, face_of(octant++));
        else
          s.triangle(x, z, y, face_of(octant++));
      }
  return vertices;
}

// Its neighbouring faces meet at 70.5 degrees: smooth under an 80 degree ridge angle.
constexpr double kOctahedronSmooth = 80.0;

TEST(VolumeSurfaceTopology, SmoothClosedSurfaceWithoutTopologyIsOneArtificialFace) {
  Surface s;
  // Neighbouring normals such as (1, 1, 1) and (1, 1, -1) have the cosine 1/3, an angle of 70.5
  // degrees. Below the ridge angle of 80 no edge of the octahedron counts as sharp.
  s.kernel.settings.surface_ridge_angle = kOctahedronSmooth;
  octahedron(s, 0, 1, [](int) { return 0; });
  s.build();
  // Taken after build(), so the default records are already counted and any increase would come
  // from the naming in consolidate().
  const size_t edges_before = s.kernel.topo_edges.size();
  s.consolidate();
  EXPECT_EQ(s.kernel.topo_edges.size(), edges_before);  // the first naming found no sharp edge
  const std::set<int32_t> faces = s.faces_in_use();
  ASSERT_EQ(faces.size(), 1u);
  // Topology ids start at 1, so the record of an id is at id - 1.
  const auto& face = s.kernel.topo_faces[*faces.begin() - 1];
  EXPECT_TRUE(face.used);
  EXPECT_EQ(face.handle, 0);
  EXPECT_FALSE(face.flag_b || face.flag_c);
  EXPECT_TRUE(face.children.empty());
  // 0 means that the edge is no feature. With one smooth face on both sides of all edges, no edge
  // separates anything.
  for (int e = 1; e <= s.kernel.mesh.edge_count; ++e) EXPECT_EQ(s.kernel.EdgeTopoEdge(e), 0);
  EXPECT_EQ(s.named_vertices(), 0);
  EXPECT_EQ(s.logged("  Surface topo faces consolidated : "), 1);
  EXPECT_EQ(s.logged("  Surface topo edges consolidated : "), 0);
  EXPECT_EQ(s.logged("  Surface topo vertices consolidated : "), 0);
  EXPECT_TRUE(s.said("  Manifold non orientable faces avoided : no (does not imply surface is orientable)"));
  EXPECT_TRUE(s.kernel.surface_topology_consolidated);

  // A second export without new domains finds the work done.
  const size_t lines = s.log.size(), records = s.kernel.topo_faces.size();
  // The flag checked above lets this call return early, so neither a log line nor a face record
  // may be added.
  s.kernel.ConsolidateSurfaceTopology();
  EXPECT_EQ(s.log.size(), lines);
  EXPECT_EQ(s.kernel.topo_faces.size(), records);
}

// The unit cube, two outward triangles per side.
struct Cube {
  // Indexed by x + 2y + 4z.
  std::vector<int> corners;
  // The twelve sides of the squares, with the smaller vertex id first; the diagonals that split
  // the squares are left out.
  std::vector<std::array<int, 2>> sharp_edges;
};

// side_faces needs six entries, in the order of the sides below: z = 0, z = 1, y = 0, y = 1, x =
// 0, x = 1.
Cube cube(Surface& s, const std::vector<int32_t>& side_faces) {
  Cube c;
  for (int z : {0, 1})
    for (int y : {0, 1})
      for (int x : {0, 1}) c.corners.push_back(s.point(x, y, z));
  // Matches the loops above, where x runs fastest: (1, 0, 1) is corner 1 + 4 = 5.
  const auto at = [&](int x, int y, int z) { return c.corners[x + 2 * y + 4 * z]; };
  // Each side as four corners counter-clockwise seen from outside.
  const int sides[6][4] = {
      {at(0, 0, 0), at(0, 1, 0), at(1, 1, 0), at(1, 0, 0)}, {at(0, 0, 1), at(1, 0, 1), at(1, 1, 1), at(0, 1, 1)},
      {at(0, 0, 0), at(1, 0, 0), at(1, 0, 1), at(0, 0, 1)}, {at(0, 1, 0), at(0, 1, 1), at(1, 1, 1), at(1, 1, 0)},
      {at(0, 0, 0), at(0, 0, 1), at(0, 1, 1), at(0, 1, 0)}, {at(1, 0, 0), at(1, 1, 0), at(1, 1, 1), at(1, 0, 1)}};
  std::set<std::pair<int, int>> edges;
  for (int k = 0; k < 6; ++k) {
    const int* q = sides[k];
    // Both triangles keep the direction of the square, so they face outward like it and share the
    // diagonal from q[0] to q[2].
    s.triangle(q[0], q[1], q[2], side_faces[k]);
    s.triangle(q[0], q[2], q[3], side_faces[k]);
    // Two neighbouring squares run along their common side in opposite directions. Putting the
    // smaller id first makes both give the same pair, so 6 * 4 = 24 insertions leave 12 edges.
    for (int i = 0; i < 4; ++i) edges.insert({std::min(q[i], q[(i + 1) % 4]), std::max(q[i], q[(i + 1) % 4])});
  }
  for (const auto& [a, b] : edges) c.sharp_edges.push_back({a, b});
  return c;
}

// The cube must end up with the same shape whether its sides are six faces, one face cut by sharp
// edges, or six faces whose edges and corners were named by the import.
TEST(VolumeSurfaceTopology, CubeGetsTwelveEdgesBetweenEightCorners) {
  enum class Naming { SixFaces, OneFace, ImportedEdgesAndVertices };
  for (const Naming naming : {Naming::SixFaces, Naming::OneFace, Naming::ImportedEdgesAndVertices}) {
    SCOPED_TRACE(static_cast<int>(naming));
    Surface s;
    std::vector<int32_t> faces{s.imported_face()};
    while (faces.size() < 6) faces.push_back(naming == Naming::OneFace ? faces[0] : s.imported_face());
    const Cube c = cube(s, faces);
    s.build();
    std::vector<int32_t> imported_edges, imported_vertices;
    if (naming == Naming::ImportedEdgesAndVertices) {
      // An imported record gets a fresh handle, and the mesh edge is then given the record's id.
      for (const auto& e : c.sharp_edges) {
        const int32_t handle = s.next_handle++, mesh = 1;
        imported_edges.push_back(s.kernel.AddTopoEdge(handle, mesh));
        s.kernel.SetEdgeTopoEdge(s.edge(e[0], e[1]), imported_edges.back());
      }
      for (int v : c.corners) {
        const int32_t handle = s.next_handle++, mesh = 1;
        imported_vertices.push_back(s.kernel.AddTopoVertex(handle, mesh));
        s.kernel.SetVertexTopoVertex(v, imported_vertices.back());
      }
    }
    s.consolidate();

    std::set<int32_t> edge_ids;
    // A sharp edge left unnamed would put 0 into the set, which the checks below rule out.
    for (const auto& e : c.sharp_edges) edge_ids.insert(s.kernel.EdgeTopoEdge(s.edge(e[0], e[1])));
    EXPECT_EQ(edge_ids.size(), 12u);
    EXPECT_EQ(edge_ids.count(0), 0u);
    for (int32_t id : edge_ids) EXPECT_TRUE(s.kernel.topo_edges[id - 1].used);
    int named_edges = 0;
    // The mesh has 18 edges, the 12 sides of the squares and 6 diagonals.
    for (int e = 1; e <= s.kernel.mesh.edge_count; ++e) named_edges += s.kernel.EdgeTopoEdge(e) != 0;
    EXPECT_EQ(named_edges, 12);  // the side diagonals are no feature
    EXPECT_EQ(s.vertex_ids().size(), 8u);
    EXPECT_EQ(s.named_vertices(), 8);
    EXPECT_EQ(s.faces_in_use().size(), 6u);
    EXPECT_EQ(s.logged("  Surface topo faces consolidated : "), 6);
    EXPECT_EQ(s.logged("  Surface topo edges consolidated : "), 12);
    EXPECT_EQ(s.logged("  Surface topo vertices consolidated : "), 8);
    if (naming == Naming::SixFaces) {
      // Each side is already one connected patch, so the imported faces keep their ids and no new
      // face takes their place.
      EXPECT_EQ(s.faces_in_use(), std::set<int32_t>(faces.begin(), faces.end()));
    }
    if (naming == Naming::OneFace) {
      // Sharp edges cut the one face into six patches: five parents of it, and the face itself last.
      EXPECT_TRUE(s.faces_in_use().count(faces[0]));
      for (int32_t id : s.faces_in_use()) {
        if (id == faces[0]) continue;
        EXPECT_EQ(s.kernel.topo_faces[id - 1].children, std::vector<int32_t>{faces[0]});
      }
    }
    if (naming == Naming::ImportedEdgesAndVertices) {
      // Imported names have to survive the rebuild instead of being replaced by new records.
      EXPECT_EQ(edge_ids, std::set<int32_t>(imported_edges.begin(), imported_edges.end()));
      EXPECT_EQ(s.vertex_ids(), std::set<int32_t>(imported_vertices.begin(), imported_vertices.end()));
      EXPECT_EQ(s.logged("  Artificial surface topoEdge edges merged : "), 0);
    }
  }
}

TEST(VolumeSurfaceTopology, FaceInTwoPiecesGetsAParentForTheFirst) {
  Surface s;
  s.kernel.settings.surface_ridge_angle = kOctahedronSmooth;
  const int32_t face = s.imported_face();
  // Both octahedra carry the same imported face but share no vertex, so one face id covers two
  // separate patches.
  octahedron(s, 0, 1, [&](int) { return face; });
  octahedron(s, 10, 1, [&](int) { return face; });
  s.build();
  s.consolidate();
  EXPECT_EQ(s.logged("  Surface topo faces consolidated : "), 2);
  // Each octahedron adds eight triangles, so triangle 1 belongs to the first piece and triangle 9
  // is the first of the second.
  const int32_t first = s.kernel.TriangleTopoFace(1), second = s.kernel.TriangleTopoFace(9);
  for (int t = 1; t <= 8; ++t) EXPECT_EQ(s.kernel.TriangleTopoFace(t), first);
  for (int t = 9; t <= 16; ++t) EXPECT_EQ(s.kernel.TriangleTopoFace(t), second);
  // The piece found last keeps the imported id. The earlier one gets a new face that lists the
  // imported one as its child, so its origin can still be traced.
  EXPECT_EQ(second, face);
  EXPECT_NE(first, face);
  EXPECT_EQ(s.kernel.topo_faces[first - 1].children, std::vector<int32_t>{face});
  EXPECT_TRUE(s.kernel.topo_faces[first - 1].used && s.kernel.topo_faces[face - 1].used);
}

TEST(VolumeSurfaceTopology, ClosedFeatureRingIsOneEdgeOrTwoHalves) {
  struct Case {
    bool closed_edges;
    bool imported_halves;  // the import names each half of the ring with an edge of its own
    size_t edges, vertices;
  };
  // A closed ring may be one edge without any vertex. If closed edges are not allowed, it is cut
  // into two edges by two vertices. Imported halves also need two vertices, where their names
  // change, even though closed edges are allowed.
  for (const Case& c : {Case{true, false, 1, 0}, Case{false, false, 2, 2}, Case{true, true, 2, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.closed_edges << c.imported_halves);
    Surface s;
    s.kernel.settings.surface_ridge_angle = kOctahedronSmooth;
    s.kernel.settings.topology_closed_edges = c.closed_edges;
    const int32_t top = s.imported_face(), bottom = s.imported_face();
    // Octants alternate in z: the upper four on one face, the lower four on the other, the equator between.
    const std::vector<int> v = octahedron(s, 0, 1, [&](int octant) { return octant % 2 == 0 ? top : bottom; });
    s.build();
    // The vertices are +x, -x, +y, -y, so the ring runs +x, +y, -x, -y and back to +x.
    const int equator[4][2] = {{v[0], v[2]}, {v[2], v[1]}, {v[1], v[3]}, {v[3], v[0]}};
    std::set<int32_t> imported;
    if (c.imported_halves)
      for (int half = 0; half < 2; ++half) {
        const int32_t handle = s.next_handle++, mesh = 1;
        imported.insert(s.kernel.AddTopoEdge(handle, mesh));
        // Half 0 names ring edges 0 and 1, half 1 names edges 2 and 3. The last element of the
        // sorted set is the record just added, as long as new ids are larger than earlier ones.
        for (int i = 2 * half; i < 2 * half + 2; ++i)
          s.kernel.SetEdgeTopoEdge(s.edge(equator[i][0], equator[i][1]), *imported.rbegin());
      }
    s.consolidate();
    std::map<int32_t, int> edges_per_id;
    for (const auto& e : equator) ++edges_per_id[s.kernel.EdgeTopoEdge(s.edge(e[0], e[1]))];
    EXPECT_EQ(edges_per_id.count(0), 0u);
    EXPECT_EQ(edges_per_id.size(), c.edges);
    for (const auto& [id, n] : edges_per_id) {
      // The ring has four mesh edges, so one topology edge covers all four and two cover two each;
      // an uneven cut would fail here.
      EXPECT_EQ(n, 4 / static_cast<int>(c.edges)) << id;
      EXPECT_TRUE(!c.imported_halves || imported.count(id)) << id;
    }
    EXPECT_EQ(s.logged("  Surface topo edges consolidated : "), static_cast<int>(c.edges));
    EXPECT_EQ(s.named_vertices(), static_cast<int>(c.vertices));
    EXPECT_EQ(s.faces_in_use(), (std::set<int32_t>{top, bottom}));
  }
}

// A flat annulus of six quads whose inner and outer rings share vertex p0: the patch touches itself there.
TEST(VolumeSurfaceTopology, PinchedVertexIsKeptAndCanSplitItsFace) {
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    Surface s;
    s.kernel.settings.topology_non_manifold_vertex_in_face = allowed;
    constexpr int kSegments = 6;
    std::vector<int> outer, inner;
    for (int i = 0; i < kSegments; ++i) {
      const double a = 2 * M_PI * i / kSegments;
      outer.push_back(s.point(2 * std::cos(a), 2 * std::sin(a), 0));
    }
    // The rings have the same vertex here, not two at the same place, which is what pinches the
    // patch.
    inner.push_back(outer[0]);
    for (int i = 1; i < kSegments; ++i) {
      const double a = 2 * M_PI * i / kSegments;
      inner.push_back(s.point(std::cos(a), std::sin(a), 0));
    }
    // The two quads at the shared vertex each lose one triangle, since two of its corners
    // coincide. Segment 0 drops (outer[0], inner[1], inner[0]), segment 5 drops (outer[5],
    // outer[0], inner[0]), and ten triangles remain.
    const auto unless_degenerate = [&](int x, int y, int z) {
      if (x != y && y != z && z != x) s.triangle(x, y, z);
    };
    for (int i = 0; i < kSegments; ++i) {
      const int j = (i + 1) % kSegments;
      unless_degenerate(outer[i], outer[j], inner[j]);
      unless_degenerate(outer[i], inner[j], inner[i]);
    }
    s.build();
    s.consolidate();
    // Around the shared vertex the triangles form two fans that meet in nothing but that vertex.
    // If a face may not touch itself so, the patch has to become two faces.
    EXPECT_EQ(s.logged("  Surface topo faces consolidated : "), allowed ? 1 : 2);
    // The vertex gets a name under both settings, because the surface is not manifold there.
    EXPECT_NE(s.kernel.VertexTopoVertex(outer[0]), 0);
  }
}

TEST(VolumeSurfaceTopology, SurfacesTouchingAtAVertexKeepIt) {
  Surface s;
  s.kernel.settings.surface_ridge_angle = kOctahedronSmooth;
  // The +x vertex of the first octahedron is (1, 0, 0), exactly where the -x vertex of the second
  // one, centred at x = 2, belongs.
  const int touching = octahedron(s, 0, 1, [](int) { return 0; })[0];
  octahedron(
      s, 2, 1, [](int) { return 0; }, touching);
  s.build();
  s.consolidate();
  // Patches grow across shared edges, so a single common vertex does not join the two octahedra
  // into one face.
  EXPECT_EQ(s.logged("  Surface topo faces consolidated : "), 2);
  EXPECT_EQ(s.logged("  Surface topo edges consolidated : "), 0);
  EXPECT_EQ(s.logged("  Surface topo vertices consolidated : "), 1);
  EXPECT_NE(s.kernel.VertexTopoVertex(touching), 0);
}

// Every topo face's triangles can be oriented alike across the edges they share.
bool faces_are_orientable(const Surface& s) {
  // Gives triangles +1 or -1 and spreads the choice to neighbours of the same face, failing when
  // two paths disagree. It compares all pairs of triangles, which is fine for the few dozen of
  // these tests.
  const SingleKernel& k = s.kernel;
  std::map<int, int> orientation;
  for (int seed = 1; seed <= k.mesh.triangle_count; ++seed) {
    if (orientation.count(seed)) continue;
    // The first triangle of a patch may get either sign, since only the signs relative to its
    // neighbours matter.
    orientation[seed] = 1;
    std::vector<int> pending{seed};
    while (!pending.empty()) {
      const int t = pending.back();
      pending.pop_back();
      const int* a = k.mesh.triangle_vertices + 3L * (t - 1);
      for (int u = 1; u <= k.mesh.triangle_count; ++u) {
        if (u == t || k.TriangleTopoFace(u) != k.TriangleTopoFace(t)) continue;
        const int* b = k.mesh.triangle_vertices + 3L * (u - 1);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) {
            // Neighbours that agree run along their common edge in opposite directions: (1, 2, 3)
            // has 1 to 2, and (2, 1, 4) has 2 to 1. If both run the same way, one of them must be
            // flipped.
            const bool same = a[i] == b[j] && a[(i + 1) % 3] == b[(j + 1) % 3];
            const bool opposite = a[i] == b[(j + 1) % 3] && a[(i + 1) % 3] == b[j];
            if (!same && !opposite) continue;
            const int wanted = opposite ? orientation[t] : -orientation[t];
            if (!orientation.count(u)) {
              orientation[u] = wanted;
              pending.push_back(u);
            } else if (orientation[u] != wanted) {
              // The triangle was already reached another way with the other sign, so the patch has
              // a loop that reverses its orientation.
              return false;
            }
          }
      }
    }
  }
  return true;
}

TEST(VolumeSurfaceTopology, MoebiusStripStopsWhereOrientationWouldFlip) {
  for (const bool unchecked : {false, true}) {
    SCOPED_TRACE(unchecked);
    Surface s;
    s.kernel.settings.surface_ridge_angle = 90.0;  // only folds are sharp
    s.kernel.settings.topology_non_orientable_faces = unchecked;
    constexpr int kSegments = 24;
    std::vector<int> a, b;
    for (int i = 0; i < kSegments; ++i) {
      // The direction across the strip turns at half the speed of the position. After a full turn
      // it points the opposite way, so the strip closes with a meeting b.
      const double t = 2 * M_PI * i / kSegments, half = t / 2;
      const double dx = std::cos(half) * std::cos(t), dy = std::cos(half) * std::sin(t), dz = std::sin(half);
      // a and b lie one unit to either side of a circle of radius 3, so the strip is 2 wide and
      // stays clear of the axis.
      a.push_back(s.point(3 * std::cos(t) + dx, 3 * std::sin(t) + dy, dz));
      b.push_back(s.point(3 * std::cos(t) - dx, 3 * std::sin(t) - dy, -dz));
    }
    for (int i = 0; i < kSegments; ++i) {
      // Half a turn of twist brings the strip back with its two sides swapped.
      const int an = i + 1 < kSegments ? a[i + 1] : b[0], bn = i + 1 < kSegments ? b[i + 1] : a[0];
      s.triangle(a[i], b[i], bn);
      s.triangle(a[i], bn, an);
    }
    s.build();
    s.consolidate();
    if (unchecked) {
      // Without the check the smooth strip stays a single face, although it cannot be oriented.
      EXPECT_EQ(s.logged("  Surface topo faces consolidated : "), 1);
      EXPECT_TRUE(s.said("  Non orientable faces surfaces not verified"));
    } else {
      // Only a lower bound is tested, because the number of pieces depends on where the growing
      // patches stop. What must hold is that each piece can be oriented, and the last check shows
      // this independently of the kernel.
      EXPECT_GE(s.logged("  Surface topo faces consolidated : "), 2);
      EXPECT_TRUE(s.said("  Manifold non orientable faces avoided : yes"));
      EXPECT_TRUE(faces_are_orientable(s));
    }
  }
}

}  // namespace
