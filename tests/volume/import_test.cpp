// What the kernel takes from a core mesh besides triangles: quadrangles, edges, tetrahedra and subdomains.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "volume/bridge_run.h"
#include "volume/kernel/generators.h"
#include "volume/store/flags.h"
#include "volume/store/surface_complex.h"

namespace {

using namespace volume_test;

constexpr int kQuadTags = 10, kEdgeTags = 20;

// The unit cube: five sides as tagged quadrangles, the top as two triangles, its twelve edges, and the inside as a
// subdomain seeded on the first top triangle.
void quadrangle_cube(vornix_mesh* mesh) {
  const surface cube = unit_cube();
  vornix_mesh_set_vertex_count(mesh, 8);
  for (int v = 1; v <= 8; ++v) vornix_mesh_set_vertex_coordinates(mesh, v, cube.points[v - 1].data());
  const int32_t quads[5][4] = {{1, 4, 3, 2}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}};
  vornix_mesh_set_quadrangle_count(mesh, 5);
  for (int q = 1; q <= 5; ++q) {
    vornix_mesh_set_quadrangle_vertices(mesh, q, quads[q - 1]);
    vornix_mesh_set_quadrangle_tag(mesh, q, kQuadTags + q);
  }
  const int32_t top[2][3] = {{5, 6, 7}, {5, 7, 8}};
  vornix_mesh_set_triangle_count(mesh, 2);
  for (int t = 1; t <= 2; ++t) {
    vornix_mesh_set_triangle_vertices(mesh, t, top[t - 1]);
    vornix_mesh_set_triangle_tag(mesh, t, kQuadTags + 6);
  }
  const int32_t edges[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                                {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
  vornix_mesh_set_edge_count(mesh, 12);
  for (int e = 1; e <= 12; ++e) {
    vornix_mesh_set_edge_vertices(mesh, e, edges[e - 1]);
    vornix_mesh_set_edge_tag(mesh, e, kEdgeTags + e);
  }
  // The top triangles face outwards: the inside lies on their negative side.
  vornix_mesh_set_subdomain_count(mesh, 1);
  vornix_mesh_set_subdomain_description(mesh, 1, 7, VORNIX_SEED_TRIANGLE, 1, -1);
}

struct mesh_counts {
  int32_t vertices = 0, edges = 0, triangles = 0, quadrangles = 0, tetrahedra = 0, subdomains = 0;
  explicit mesh_counts(const vornix_mesh* m) {
    vornix_mesh_get_vertex_count(m, &vertices);
    vornix_mesh_get_edge_count(m, &edges);
    vornix_mesh_get_triangle_count(m, &triangles);
    vornix_mesh_get_quadrangle_count(m, &quadrangles);
    vornix_mesh_get_tetrahedron_count(m, &tetrahedra);
    vornix_mesh_get_subdomain_count(m, &subdomains);
  }
};

double tetrahedra_volume(const vornix_mesh* m) {
  const mesh_counts n(m);
  double total = 0;
  for (int t = 1; t <= n.tetrahedra; ++t) {
    int32_t w[4];
    vornix_mesh_get_tetrahedron_vertices(m, t, w);
    std::array<std::array<double, 3>, 4> p;
    for (int k = 0; k < 4; ++k) vornix_mesh_get_vertex_coordinates(m, w[k], p[k].data());
    total += six_volume(p) / 6;
  }
  return total;
}

TEST(VolumeImport, QuadranglesEdgesAndASubdomainOfACube) {
  run r(quadrangle_cube);
  const ovrin::kernel::MainKernel& kernel = r.bridge.master();
  // The triangles come first; then each quadrangle is two triangles and one element of the surface complex.
  ASSERT_EQ(kernel.mesh.triangle_count, 12);
  ASSERT_EQ(kernel.mesh.surface_complex_count, 5);
  for (int t = 1; t <= 12; ++t)
    EXPECT_EQ(ovrin_legacy_triangle_surface_complex(kernel, t), t <= 2 ? 0 : (t - 1) / 2) << t;
  EXPECT_EQ(kernel.mesh.edge_count, 12);
  int sided = 0;
  for (int t = 1; t <= 12; ++t) sided += kernel.mesh.triangle_back_domain[t - 1] != 0;
  EXPECT_EQ(sided, 1);

  ASSERT_EQ(r.mesh(), kQARMshOk);
  const mesh_counts n(r.output.volume);
  EXPECT_EQ(n.edges, 12);
  EXPECT_EQ(n.quadrangles, 5);
  EXPECT_EQ(n.triangles, 2);
  EXPECT_NEAR(tetrahedra_volume(r.output.volume), std::pow(2 * std::sqrt(2.0), 3), 1e-9);
  std::set<int32_t> tags;
  for (int q = 1; q <= n.quadrangles; ++q) {
    int32_t corners[4], tag = 0;
    vornix_mesh_get_quadrangle_vertices(r.output.volume, q, corners);
    vornix_mesh_get_quadrangle_tag(r.output.volume, q, &tag);
    tags.insert(tag);
    // The corners are the input's, at their places.
    double p[3];
    vornix_mesh_get_vertex_coordinates(r.output.volume, corners[0], p);
    EXPECT_TRUE((p[0] == 0 || p[0] == 1) && (p[1] == 0 || p[1] == 1) && (p[2] == 0 || p[2] == 1));
  }
  EXPECT_EQ(tags, (std::set<int32_t>{11, 12, 13, 14, 15}));
  for (int e = 1; e <= n.edges; ++e) {
    int32_t tag = 0;
    vornix_mesh_get_edge_tag(r.output.volume, e, &tag);
    tags.insert(tag);
  }
  EXPECT_EQ(tags.size(), 17u);
}

// The unit cube of twelve second-order triangles: each side has its node at its middle, numbered after the corners.
void second_order_cube(vornix_mesh* mesh) {
  const surface cube = unit_cube();
  std::map<std::pair<int, int>, int32_t> nodes;
  std::vector<std::array<double, 3>> points = cube.points;
  std::vector<std::array<int32_t, 3>> extra;
  for (const auto& t : cube.triangles) {
    std::array<int32_t, 3>& row = extra.emplace_back();
    for (int k = 0; k < 3; ++k) {
      const int a = t[k], b = t[(k + 1) % 3];
      auto [at, fresh] = nodes.try_emplace(std::minmax(a, b), static_cast<int32_t>(points.size()) + 1);
      if (fresh) {
        std::array<double, 3> middle;
        for (int c = 0; c < 3; ++c) middle[c] = 0.5 * (cube.points[a - 1][c] + cube.points[b - 1][c]);
        points.push_back(middle);
      }
      row[k] = at->second;
    }
  }
  fill(mesh, {points, cube.triangles});
  for (int t = 1; t <= static_cast<int>(extra.size()); ++t) {
    vornix_mesh_set_triangle_extra_vertices(mesh, t, VORNIX_EXTRA_VERTICES_TRIANGLE, extra[t - 1].data());
  }
}

// The nodes after the corners of second-order elements never become kernel vertices: the cube meshes as the cube of
// its corners does.
TEST(VolumeImport, SecondOrderTrianglesBringTheirCornersAlone) {
  run linear(unit_cube()), quadratic(second_order_cube);
  const ovrin_legacy_mesh& m = quadratic.bridge.master().mesh;
  EXPECT_EQ(m.vertex_count, 8);
  ASSERT_EQ(m.triangle_count, 12);
  for (int t = 1; t <= 12; ++t) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.triangle_vertices[3L * (t - 1) + k], unit_cube().triangles[t - 1][k]);
  }
  ASSERT_EQ(linear.mesh(), kQARMshOk);
  ASSERT_EQ(quadratic.mesh(), kQARMshOk);
  EXPECT_EQ(coordinates(quadratic.output.volume), coordinates(linear.output.volume));
  EXPECT_EQ(mesh_counts(quadratic.output.volume).tetrahedra, mesh_counts(linear.output.volume).tetrahedra);
}

// Topological values of one kind: (number, tag) pairs.
class topology_values : public QARMshMeshContainer {
 public:
  explicit topology_values(std::vector<std::pair<int32_t, int32_t>> values) : values_(std::move(values)) {}
  QARMshIndex Begin() const override { return {1, this}; }
  QARMshIndex End() const override { return {Size() + 1, this}; }
  int32_t Size() const override { return static_cast<int32_t>(values_.size()); }
  void Get(QARMshIndex at, QARMshTopoValue& value) const override {
    value = QARMshTopoValue();
    value.number = values_.at(at.value - 1).first;
    value.tag = values_.at(at.value - 1).second;
  }

 private:
  std::vector<std::pair<int32_t, int32_t>> values_;
};

// A core mesh with topological faces, edges and vertices besides.
class mesh_with_topology : public KelvraQarMesh {
 public:
  using values = std::vector<std::pair<int32_t, int32_t>>;
  mesh_with_topology(const vornix_mesh* mesh, values faces, values edges, values vertices)
      : KelvraQarMesh(mesh), faces_(std::move(faces)), edges_(std::move(edges)), vertices_(std::move(vertices)) {}
  QARMshMeshContainer* NewTopoFacesContainer() const override { return new topology_values(faces_); }
  QARMshMeshContainer* NewTopoEdgesContainer() const override { return new topology_values(edges_); }
  QARMshMeshContainer* NewTopoVerticesContainer() const override { return new topology_values(vertices_); }

 private:
  values faces_, edges_, vertices_;
};

// Each topological value gets a handle; a tagged one makes the record of its tag, which the elements of that tag
// then share, an untagged one a record of its own. Two values with one number are refused.
TEST(VolumeImport, TopologicalValuesMakeTheRecordsOfTheirTags) {
  constexpr int32_t kFaceTag = 50, kEdgeTag = 60;
  owned_meshes meshes;
  const surface cube = unit_cube();
  fill(meshes.surface_mesh, cube);
  for (int t = 1; t <= 12; ++t) vornix_mesh_set_triangle_tag(meshes.surface_mesh, t, t <= 2 ? kFaceTag : 0);
  // An edge of the top, tagged as the topological edge is.
  const int32_t top_edge[2] = {5, 6};
  vornix_mesh_set_edge_count(meshes.surface_mesh, 1);
  vornix_mesh_set_edge_vertices(meshes.surface_mesh, 1, top_edge);
  vornix_mesh_set_edge_tag(meshes.surface_mesh, 1, kEdgeTag);
  {
    QARMshHeld<KelvraQarMesh> mesh(new mesh_with_topology(meshes.surface_mesh, {{1, 0}, {2, kFaceTag}, {3, kFaceTag}},
                                                          {{1, kEdgeTag}}, {{1, 0}, {2, 3}}));
    listening_bridge bridge;
    ASSERT_EQ(bridge.ImportMesh(mesh.get()), kQARMshOk);
    const ovrin::kernel::MainKernel& kernel = bridge.master();
    EXPECT_EQ(kernel.bridge_maps.topo_face_handles.size(), 3u);
    EXPECT_EQ(kernel.bridge_maps.topo_edge_handles.size(), 1u);
    EXPECT_EQ(kernel.bridge_maps.topo_vertex_handles.size(), 2u);
    // The untagged face and the face of the tag; the elements of that tag add none.
    ASSERT_EQ(kernel.topo_faces.size(), 2u);
    EXPECT_EQ(kernel.topo_faces[0].tag_index, 0);
    EXPECT_NE(kernel.topo_faces[1].tag_index, 0);
    for (const int t : {1, 2}) EXPECT_EQ(kernel.TriangleTopoFace(t), 2) << t;
    EXPECT_EQ(kernel.TriangleTopoFace(3), 0);
    EXPECT_EQ(kernel.topo_edges.size(), 1u);
    // Each of the eight tagged vertices has a topological vertex of its own, before the two values.
    EXPECT_EQ(kernel.topo_vertices.size(), 10u);
  }
  for (const bool faces : {true, false}) {
    SCOPED_TRACE(faces);
    const mesh_with_topology::values twice = {{4, 0}, {4, 0}};
    QARMshHeld<KelvraQarMesh> mesh(faces ? new mesh_with_topology(meshes.surface_mesh, twice, {}, {})
                                         : new mesh_with_topology(meshes.surface_mesh, {}, {}, twice));
    listening_bridge bridge;
    EXPECT_NE(bridge.ImportMesh(mesh.get()), kQARMshOk);
    const char* refusal = faces ? "QARIMshMesh face indices are corrupted" : "QARIMshMesh vertex indices are corrupted";
    EXPECT_TRUE(std::ranges::any_of(bridge.messages,
                                    [&](const heard& m) { return m.text.find(refusal) != std::string::npos; }));
  }
}

// The cube with its bottom, top and front tagged 50, 51 and 52, and the inside a subdomain seeded on the bottom.
void tagged_cube(vornix_mesh* mesh) {
  fill(mesh, unit_cube());
  for (int t = 1; t <= 6; ++t) vornix_mesh_set_triangle_tag(mesh, t, 50 + (t - 1) / 2);
  vornix_mesh_set_subdomain_count(mesh, 1);
  vornix_mesh_set_subdomain_description(mesh, 1, 7, VORNIX_SEED_TRIANGLE, 1, -1);
}

// Constraints on the sides of topological faces and tags: those of the first map name imported domains, those of the
// others make domains of their own unless they name one. A tag's constraint wins over its face's, and the later maps
// over the first.
TEST(VolumeImport, DomainConstraintsGiveTheSidesOfFacesAndTagsTheirDomains) {
  run r(tagged_cube);
  ovrin::kernel::MainKernel& kernel = r.bridge.master();
  const auto face_of = [&](int t) { return kernel.topo_faces.at(kernel.TriangleTopoFace(t) - 1); };
  const auto face_handle = [&](int t) { return face_of(t).handle; };
  const auto tag_handle = [&](int t) { return kernel.tags.at(face_of(t).tag_index - 1).tag_handle; };
  int32_t imported = 0;  // the subdomain's handle
  for (const ovrin::kernel::DomainRecord& d : kernel.domains) {
    if (d.handle > 0 && d.mesh_handle != 0) imported = d.handle;
  }
  ASSERT_GT(imported, 0);
  const int32_t inside = kernel.DomainIdsByHandle().at(imported);
  constexpr int32_t kNewUnkept = 9001, kNewKept = 9002;
  const auto item = [](int keep, int flag_d, int flag_c) {
    return ovrin::kernel::EntityItem{static_cast<uint16_t>(keep | flag_d << 8), static_cast<uint8_t>(flag_c), {}};
  };
  auto& maps = kernel.context.entity_maps;
  // First map: the faces of the bottom and the top in front, and the front's face behind, to the subdomain.
  maps.map(7)[{imported}] = {{face_handle(1), 1, face_handle(3), 1, face_handle(5), -1}, {}, {item(1, 0, 0)}};
  // Second map, to new domains: the bottom's tag in front, over its face's constraint; the top's face in front, over
  // the first map's; the top's tag behind.
  maps.map(9)[{kNewKept}] = {{tag_handle(1), 1, face_handle(3), 1}, {}, {item(1, 0, 0)}};
  maps.map(9)[{kNewUnkept}] = {{tag_handle(3), -1}, {}, {item(0, 1, 0)}};
  // Third map: the subdomain again, whose flags it raises and whose pair it ignores.
  maps.map(8)[{imported}] = {{tag_handle(3), 1}, {}, {item(0, 1, 1)}};
  const size_t domain_count = kernel.domains.size();

  kernel.ImportDomainConstraints();
  ASSERT_EQ(kernel.domains.size(), domain_count + 2);
  const auto new_domain = [&](int32_t key) { return kernel.DomainIdsByHandle().at(key); };
  const int* front = kernel.mesh.triangle_front_domain;
  const int* back = kernel.mesh.triangle_back_domain;
  for (const int t : {1, 2, 3, 4}) EXPECT_EQ(front[t - 1], new_domain(kNewKept)) << t;
  for (const int t : {3, 4}) EXPECT_EQ(back[t - 1], new_domain(kNewUnkept)) << t;
  for (const int t : {5, 6}) EXPECT_EQ(back[t - 1], inside) << t;
  const ovrin::kernel::DomainRecord& subdomain = kernel.domains[inside - 1];
  EXPECT_TRUE(subdomain.to_keep);
  EXPECT_TRUE(subdomain.flag_d);
  EXPECT_TRUE(subdomain.flag_c);
  EXPECT_TRUE(kernel.domains[new_domain(kNewKept) - 1].to_keep);
  EXPECT_FALSE(kernel.domains[new_domain(kNewUnkept) - 1].to_keep);
  EXPECT_TRUE(kernel.domains[new_domain(kNewUnkept) - 1].flag_d);
}

// Per-entity topology settings exist when an entry of one of their three maps holds an item; an entry without items,
// or items in a map of sizes, are none.
TEST(VolumeImport, TopologySettingsExistOnlyWithAnItemInTheirMaps) {
  const struct {
    const char* what;
    int map;
    bool with_item, expected;
  } cases[] = {
      {"no entry", 0, false, false}, {"an empty entry", 9, false, false}, {"a size", 6, true, false},
      {"a face's domain", 7, true, true}, {"a new domain", 9, true, true},  {"a domain's flags", 8, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ovrin::kernel::SingleKernel kernel;
    if (c.map != 0) {
      ovrin::kernel::EntityEntry& entry = kernel.context.entity_maps.map(c.map)[{1}];
      entry.integers = {1, 1};
      if (c.with_item) entry.items.push_back({});
    }
    EXPECT_EQ(ovrin::kernel::AnyEntityYielded(kernel), c.expected);
  }
}

// A regular tetrahedron of triangles filled with four tetrahedra around a centre vertex that no triangle uses.
void filled_tetrahedron(vornix_mesh* mesh, int32_t tag) {
  surface shape = tetrahedron({0, 0, 0}, 1);
  shape.points.push_back({0, 0, 0});
  fill(mesh, shape);
  vornix_mesh_set_tetrahedron_count(mesh, 4);
  for (int t = 1; t <= 4; ++t) {
    const auto& f = shape.triangles[t - 1];
    const int32_t w[4] = {f[0], f[2], f[1], 5};
    vornix_mesh_set_tetrahedron_vertices(mesh, t, w);
    vornix_mesh_set_tetrahedron_tag(mesh, t, tag);
  }
}

TEST(VolumeImport, TetrahedraLendTheirDomainToTheSurfaceAndLeave) {
  const double volume = 1 / (6 * std::sqrt(2.0));  // of the regular tetrahedron of edge 1
  for (int32_t tag : {0, 5}) {
    SCOPED_TRACE(tag);
    run r([tag](vornix_mesh* m) { filled_tetrahedron(m, tag); });
    const ovrin::kernel::MainKernel& kernel = r.bridge.master();
    const ovrin_legacy_mesh& m = kernel.mesh;
    int live = 0;
    for (int t = 1; t <= m.tetra_count; ++t) live += m.tetra_vertices[4L * (t - 1)] != 0;
    EXPECT_EQ(live, 0);
    ASSERT_EQ(m.vertex_count, 5);
    for (int v = 1; v <= 5; ++v) EXPECT_EQ(m.vertex_flags[v - 1] & ovrin::store::kVertexKindMask, v < 5 ? 3 : 6) << v;
    ASSERT_EQ(kernel.vertex_handles.size(), 5u);
    for (int v = 1; v <= 5; ++v) EXPECT_GT(kernel.vertex_handles[v - 1], 0) << v;
    // Every triangle has the tetrahedra's domain inside, on its back, and nothing in front.
    ASSERT_EQ(m.triangle_count, 4);
    std::set<int> domains;
    for (int t = 1; t <= 4; ++t) {
      EXPECT_EQ(m.triangle_front_domain[t - 1], 0) << t;
      EXPECT_NE(m.triangle_back_domain[t - 1], 0) << t;
      domains.insert(m.triangle_back_domain[t - 1]);
    }
    EXPECT_EQ(domains.size(), 1u);

    ASSERT_EQ(r.bridge.Mesh(), kQARMshOk);
    QARMshHeld<QARIMshMesh> inside(r.bridge.consolidated_export());
    ASSERT_TRUE(inside);
    owned_meshes kept;
    ASSERT_EQ(kelvra_qar_mesh_to_vornix(inside.get(), &kept.volume_context, &kept.volume), 0);
    EXPECT_NEAR(tetrahedra_volume(kept.volume), volume, 1e-12);
    const mesh_counts n(kept.volume);
    EXPECT_EQ(n.triangles, 4);
    for (int t = 1; t <= n.tetrahedra; ++t) {
      int32_t got = -1;
      vornix_mesh_get_tetrahedron_tag(kept.volume, t, &got);
      EXPECT_EQ(got, tag);
    }
  }
}

// A core mesh read through the adapter and written back is the same mesh.
TEST(VolumeImport, TheAdapterAndItsConverseKeepEveryKindAndSubdomain) {
  owned_meshes source;
  quadrangle_cube(source.surface_mesh);
  vornix_mesh* mesh = source.surface_mesh;
  const int32_t tetrahedron[4] = {1, 2, 4, 5};
  vornix_mesh_set_tetrahedron_count(mesh, 1);
  vornix_mesh_set_tetrahedron_vertices(mesh, 1, tetrahedron);
  vornix_mesh_set_tetrahedron_tag(mesh, 1, 3);
  vornix_mesh_set_subdomain_count(mesh, 2);
  vornix_mesh_set_subdomain_description(mesh, 2, 9, VORNIX_SEED_QUADRANGLE, 4, 1);
  for (int v = 1; v <= 8; ++v) vornix_mesh_set_vertex_tag(mesh, v, 100 + v);

  QARMshHeld<KelvraQarMesh> adapter(new KelvraQarMesh(mesh));
  owned_meshes back;
  ASSERT_EQ(kelvra_qar_mesh_to_vornix(adapter.get(), &back.volume_context, &back.volume), 0);
  const mesh_counts a(mesh), b(back.volume);
  EXPECT_EQ(b.vertices, a.vertices);
  EXPECT_EQ(b.edges, a.edges);
  EXPECT_EQ(b.triangles, a.triangles);
  EXPECT_EQ(b.quadrangles, a.quadrangles);
  EXPECT_EQ(b.tetrahedra, a.tetrahedra);
  ASSERT_EQ(b.subdomains, 2);
  for (int v = 1; v <= a.vertices; ++v) {
    double p[3], q[3];
    int32_t s = 0, t = 0;
    vornix_mesh_get_vertex_coordinates(mesh, v, p);
    vornix_mesh_get_vertex_coordinates(back.volume, v, q);
    vornix_mesh_get_vertex_tag(mesh, v, &s);
    vornix_mesh_get_vertex_tag(back.volume, v, &t);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], q[k]);
    EXPECT_EQ(s, t);
  }
  for (int q = 1; q <= a.quadrangles; ++q) {
    int32_t u[4], w[4], s = 0, t = 0;
    vornix_mesh_get_quadrangle_vertices(mesh, q, u);
    vornix_mesh_get_quadrangle_vertices(back.volume, q, w);
    vornix_mesh_get_quadrangle_tag(mesh, q, &s);
    vornix_mesh_get_quadrangle_tag(back.volume, q, &t);
    EXPECT_EQ(std::vector<int32_t>(u, u + 4), std::vector<int32_t>(w, w + 4));
    EXPECT_EQ(s, t);
  }
  int32_t w[4], tag = 0;
  vornix_mesh_get_tetrahedron_vertices(back.volume, 1, w);
  vornix_mesh_get_tetrahedron_tag(back.volume, 1, &tag);
  EXPECT_EQ(std::vector<int32_t>(w, w + 4), std::vector<int32_t>(tetrahedron, tetrahedron + 4));
  EXPECT_EQ(tag, 3);
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    int32_t d[4], e[4];
    vornix_mesh_get_subdomain_description(mesh, k, &d[0], &d[1], &d[2], &d[3]);
    vornix_mesh_get_subdomain_description(back.volume, k, &e[0], &e[1], &e[2], &e[3]);
    EXPECT_EQ(std::vector<int32_t>(d, d + 4), std::vector<int32_t>(e, e + 4));
  }
}

}  // namespace

// A tetrahedron whose apex comes twice: a triangle and a quadrangle use the twin, and a sliver triangle joins the two.
// Resilient, the kernel merges the twin onto the apex, drops the sliver, the collapsed half of the quadrangle and the
// quadrangle, and hands back the four faces.
TEST(VolumeImport, AResilientMergeDropsWhatCollapses) {
  const surface shape = tetrahedron({0, 0, 0}, 1);
  run r([&](vornix_mesh* mesh) {
    surface twin = shape;
    twin.points.push_back(shape.points[3]);
    twin.triangles = {{1, 3, 2}, {1, 2, 5}, {4, 5, 1}, {3, 1, 4}};
    fill(mesh, twin);
    const int32_t quad[4] = {2, 3, 4, 5};
    vornix_mesh_set_quadrangle_count(mesh, 1);
    vornix_mesh_set_quadrangle_vertices(mesh, 1, quad);
  });
  r.params().ResilientInsertion = true;
  ASSERT_EQ(r.mesh(), kQARMshOk);
  const mesh_counts n(r.output.volume);
  EXPECT_EQ(n.quadrangles, 0);
  ASSERT_EQ(n.triangles, 4);
  // Vertices are tagged with their input numbers; the apex stands for itself and its twin, a union without a tag.
  std::set<std::set<int32_t>> faces, expected;
  const auto tag = [](int v) { return v == 4 ? 0 : v; };
  for (const auto& t : shape.triangles) expected.insert({tag(t[0]), tag(t[1]), tag(t[2])});
  for (int t = 1; t <= 4; ++t) {
    int32_t w[3];
    vornix_mesh_get_triangle_vertices(r.output.volume, t, w);
    std::set<int32_t> face;
    for (int32_t v : w) {
      int32_t tag = 0;
      vornix_mesh_get_vertex_tag(r.output.volume, v, &tag);
      face.insert(tag);
    }
    faces.insert(face);
  }
  EXPECT_EQ(faces, expected);
  EXPECT_EQ(r.bridge.master().mesh.surface_complex_count - r.bridge.master().mesh.surface_complex_deleted, 0);
}

// Tetrahedra without any triangle: the faces on the boundary of their union become the kernel's surface.
TEST(VolumeImport, TetrahedraAloneBringTheTrianglesOfTheirBoundary) {
  run r([](vornix_mesh* mesh) {
    filled_tetrahedron(mesh, 5);
    vornix_mesh_set_triangle_count(mesh, 0);
  });
  const ovrin_legacy_mesh& m = r.bridge.master().mesh;
  ASSERT_EQ(m.triangle_count, 4);
  const surface shape = tetrahedron({0, 0, 0}, 1);
  std::set<std::set<int>> faces, expected;
  for (const auto& t : shape.triangles) expected.insert({t[0], t[1], t[2]});
  for (int t = 1; t <= 4; ++t) {
    EXPECT_TRUE(m.triangle_flags[t - 1] & ovrin::store::kTriangleImplicit) << t;
    faces.insert({m.triangle_vertices + 3L * (t - 1), m.triangle_vertices + 3L * t});
  }
  EXPECT_EQ(faces, expected);
  for (int v = 1; v <= 5; ++v) EXPECT_EQ(m.vertex_flags[v - 1] & ovrin::store::kVertexKindMask, v < 5 ? 3 : 6) << v;
  ASSERT_EQ(r.mesh(), kQARMshOk);
  QARMshHeld<QARIMshMesh> inside(r.bridge.consolidated_export());
  ASSERT_TRUE(inside);
  owned_meshes kept;
  ASSERT_EQ(kelvra_qar_mesh_to_vornix(inside.get(), &kept.volume_context, &kept.volume), 0);
  EXPECT_NEAR(tetrahedra_volume(kept.volume), 1 / (6 * std::sqrt(2.0)), 1e-12);
  EXPECT_EQ(mesh_counts(kept.volume).triangles, 4);
}
