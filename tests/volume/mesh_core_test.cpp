// Measures, adjacency, hashes and domain modes of the store on hand-built kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "volume/fixture.h"
#include "volume/framework/framework.h"
#include "volume/kernel/messenger.h"
#include "volume/store/adjacency.h"
#include "volume/store/geometry.h"
#include "volume/store/hashes.h"

namespace {

using ovrin::kernel::SingleKernel;

TEST(VolumeMeasures, UnitTetrahedronAndRegularOne) {
  SingleKernel kernel;
  quiet(kernel);
  add_point(kernel, 0, 0, 0, 3), add_point(kernel, 1, 0, 0, 3), add_point(kernel, 0, 1, 0, 3);
  add_point(kernel, 0, 0, 1, 3);
  EXPECT_DOUBLE_EQ(ovrin_legacy_tetra_volume(kernel, 1, 2, 3, 4), 1.0);
  EXPECT_DOUBLE_EQ(ovrin_legacy_tetra_volume(kernel, 2, 1, 3, 4), -1.0);
  add_point(kernel, 1, 1, 1, 3), add_point(kernel, -1, 1, -1, 3), add_point(kernel, 1, -1, -1, 3);
  add_point(kernel, -1, -1, 1, 3);
  const double volume = ovrin_legacy_tetra_volume(kernel, 5, 6, 7, 8);
  ASSERT_GT(volume, 0);
  EXPECT_NEAR(ovrin_legacy_tetra_quality(kernel, 5, 6, 7, 8, volume), 1.0, 1e-12);
  EXPECT_NEAR(ovrin_legacy_tetra_quality_identity_metric(kernel, 5, 6, 7, 8, volume), 1.0, 1e-12);
  double centre[3], radius_sq;
  const int ids[4] = {5, 6, 7, 8};
  ovrin_legacy_tetra_circumcenter(kernel, ids, centre, &radius_sq);
  for (double c : centre) EXPECT_NEAR(c, 0.0, 1e-14);
  EXPECT_NEAR(radius_sq, 3.0 * 1.00000002, 1e-12);
}

TEST(VolumeMeasures, TheCheckedVolumeRefusesTetrahedraBelowTheResolution) {
  SingleKernel kernel;
  quiet(kernel);
  add_point(kernel, 0, 0, 0, 3), add_point(kernel, 0.01, 0, 0, 3), add_point(kernel, 0, 1, 0, 3);
  add_point(kernel, 0, 0, 1, 3);
  kernel.mesh.numerical_resolution = 0.01;
  const double plain = ovrin_legacy_tetra_volume(kernel, 1, 2, 3, 4);
  EXPECT_EQ(ovrin_legacy_tetra_volume_checked(kernel, 1, 2, 3, 4), plain);
  kernel.mesh.enforce_numerical_resolution = 1;
  EXPECT_EQ(ovrin_legacy_tetra_volume_checked(kernel, 1, 2, 3, 4), 0.0);
}

// The robust test at the resolution 0.01: tetrahedra that are thin in any direction are refused, even with every
// edge long and a volume far above the resolution cubed; a flat one also scores 0 under both qualities.
TEST(VolumeMeasures, TheRobustTestRefusesThinTetrahedra) {
  struct shape {
    const char* what;
    double p[4][3];
    bool accepted;
  } shapes[] = {
      {"a regular one", {{1, 1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, 1}}, true},
      {"a cap: its apex 0.006 above the middle of its base",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.0 / 3, 1.0 / 3, 0.006}},
       false},
      {"a sliver: two crossing edges 0.004 apart", {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0.004}, {0, 1, 0.004}}, false},
      {"a cap 0.02 high", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.0 / 3, 1.0 / 3, 0.02}}, true},
      // Thin in one sense only: its apex is low, but no two opposite edges come within the resolution.
      {"a cap 0.008 high", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.0 / 3, 1.0 / 3, 0.008}}, false},
      // Every vertex stands 0.016 off its opposite face, but the two crossing edges are 0.008 apart.
      {"a needle sliver", {{-1, 0, 0}, {1, 0, 0}, {0, -0.1, 0.008}, {0, 0.1, 0.008}}, false},
      {"a short edge", {{0, 0, 0}, {0.009, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false},
  };
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.what);
    double volume = ovrin_legacy_orient3d(s.p[0], s.p[1], s.p[2], s.p[3]);
    const double* p[4] = {s.p[0], s.p[1], s.p[2], s.p[3]};
    if (volume < 0) std::swap(p[2], p[3]), volume = -volume;
    ASSERT_GT(volume, 1e-6);
    EXPECT_EQ(ovrin_legacy_tetra_check(p[0], p[1], p[2], p[3], volume, 0.01, 1.0), s.accepted ? 1 : 0);
  }
  SingleKernel kernel;
  quiet(kernel);
  add_point(kernel, 0, 0, 0, 3), add_point(kernel, 1, 0, 0, 3), add_point(kernel, 1, 1, 0, 3);
  add_point(kernel, 0, 1, 0, 3);
  EXPECT_EQ(ovrin_legacy_tetra_volume(kernel, 1, 2, 3, 4), 0.0);
  EXPECT_EQ(ovrin_legacy_tetra_quality(kernel, 1, 2, 3, 4, 0.0), 0.0);
  EXPECT_EQ(ovrin_legacy_tetra_quality_identity_metric(kernel, 1, 2, 3, 4, 0.0), 0.0);
}

TEST(VolumeMeasures, AnglesAndNormals) {
  const double a[3] = {1, 0, 0}, b[3] = {0, 0, 0}, c[3] = {0, 1, 0};
  EXPECT_NEAR(ovrin_legacy_angle_degrees(a, b, c), 90.0, 1e-12);
  EXPECT_NEAR(ovrin_legacy_angle_degrees(b, b, c), 90.0, 1e-12);
  double n[3];
  ovrin_legacy_triangle_normal(b, a, c, n);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  const double d[3] = {2, 0, 0};
  ovrin_legacy_triangle_normal(b, a, d, n);
  EXPECT_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0.0);
}

TEST(VolumeAdjacency, FiveTetraCubeNeighboursValencesAndFlood) {
  SingleKernel kernel;
  quiet(kernel);
  five_tetra_cube(kernel);
  double total = 0;
  for (int t = 1; t <= 5; ++t) {
    const int* v = kernel.mesh.tetra_vertices + 4 * (t - 1);
    const double volume = ovrin_legacy_tetra_volume(kernel, v[0], v[1], v[2], v[3]);
    EXPECT_GT(volume, 0) << t;
    total += volume;
  }
  EXPECT_DOUBLE_EQ(total, 6.0);
  ASSERT_EQ(ovrin_legacy_build_tetra_neighbours(kernel), 0);
  int links = 0;
  for (int t = 1; t <= 5; ++t)
    for (int f = 0; f < 4; ++f) {
      const int n = kernel.mesh.tetra_neighbours[4 * (t - 1) + f];
      if (n == 0) continue;
      ++links;
      EXPECT_TRUE(t == 5 || n == 5);
      bool back = false;
      for (int g = 0; g < 4; ++g) back |= kernel.mesh.tetra_neighbours[4 * (n - 1) + g] == t;
      EXPECT_TRUE(back);
    }
  EXPECT_EQ(links, 8);
  ASSERT_EQ(ovrin_legacy_build_vertex_valence(kernel), 0);
  EXPECT_EQ(kernel.mesh.vertex_valence[1], 4);  // vertex 2 is in four tetrahedra
  EXPECT_EQ(ovrin_legacy_max_vertex_valence(kernel), 4);

  ovrin_legacy_int_list* list = ovrin_legacy_int_list_new(2);
  ovrin_legacy_int_list_push(list, 1);
  ASSERT_EQ(ovrin_legacy_flood_fill_domain(kernel, list), 0);
  EXPECT_EQ(list->count, 5);
  ovrin_legacy_int_list_free(list);
  EXPECT_EQ(ovrin_legacy_flood_fill_domain(kernel, nullptr), -1);
}

TEST(VolumeAdjacency, MarksResetBeforeTwoBillion) {
  SingleKernel kernel;
  quiet(kernel);
  five_tetra_cube(kernel);
  ASSERT_EQ(ovrin_legacy_acquire_vertex_marks(kernel), 0);
  EXPECT_EQ(kernel.mesh.vertex_mark_counter, 1);
  kernel.mesh.vertex_marks[3] = 7;
  kernel.mesh.vertex_mark_counter = 2000000001;
  EXPECT_EQ(ovrin_legacy_next_vertex_mark(kernel), 1);
  EXPECT_EQ(kernel.mesh.vertex_marks[3], 0);
}

TEST(VolumeHashes, DuplicatesMergeAndEdgesListNewestFirst) {
  SingleKernel kernel;
  quiet(kernel);
  for (int i = 0; i < 8; ++i) add_point(kernel, i, 0, 0, 3);
  ASSERT_EQ(ovrin_legacy_reserve_edges(kernel, 4), 0);
  const int ends[4][2] = {{3, 7}, {7, 3}, {3, 1}, {3, 2}};
  for (const auto& e : ends) {
    const int id = ++kernel.mesh.edge_count;
    kernel.mesh.edge_flags[id - 1] = 0;
    kernel.mesh.edge_vertices[2 * (id - 1)] = e[0];
    kernel.mesh.edge_vertices[2 * (id - 1) + 1] = e[1];
  }
  ASSERT_EQ(ovrin_legacy_merge_duplicates(kernel), 0);
  EXPECT_TRUE(kernel.mesh.edge_flags[1] & ovrin::store::kEdgeDeleted);
  EXPECT_EQ(ovrin_legacy_find_edge_by_ids(kernel, 7, 3), 1);
  ASSERT_EQ(ovrin_legacy_build_vertex_edge_incidence(kernel), 0);
  std::vector<int> listed;
  ovrin_legacy_for_each_incident(kernel.mesh.vertex_edge_heads, kernel.mesh.vertex_edge_values,
                                 kernel.mesh.vertex_edge_next, 3, [&](int e) { listed.push_back(e); });
  EXPECT_EQ(listed, (std::vector<int>{4, 3, 1}));
}

TEST(VolumeDomains, TwoRegionsNamingOneDomainFloodOnlyTheFirst) {
  SingleKernel kernel;
  quiet(kernel);
  five_tetra_cube(kernel, ovrin::store::kSurfaceVertex);
  ASSERT_EQ(ovrin_legacy_build_tetra_neighbours(kernel), 0);
  // The four faces of the middle tetrahedron are surface triangles, oriented as face table G of tetrahedron 5.
  ASSERT_EQ(ovrin_legacy_reserve_triangles(kernel, 4), 0);
  const int* v = kernel.mesh.tetra_vertices + 16;
  for (int k = 0; k < 4; ++k) {
    const int id = ++kernel.mesh.triangle_count;
    kernel.mesh.triangle_flags[id - 1] = 0;
    for (int i = 0; i < 3; ++i)
      kernel.mesh.triangle_vertices[3 * (id - 1) + i] = v[ovrin::store::kFaceTableG[k][i] - 1];
  }
  ovrin_legacy_merge_duplicates(kernel);
  kernel.AddArtificialDomain();
  kernel.SwitchToDomainBrepMode();
  // Front sides face the middle tetrahedron, back sides the corners: the middle one alone names domain 1.
  for (int t = 0; t < 4; ++t) kernel.mesh.triangle_front_domain[t] = 1;
  for (int t = 0; t < 4; ++t) kernel.mesh.triangle_back_domain[t] = 0;
  kernel.SwitchToDomainTetraMode();
  EXPECT_EQ(kernel.mesh.tetra_domain[4], 1);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(kernel.mesh.tetra_domain[t], 0) << t;
  kernel.SwitchToDomainBrepMode();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(kernel.mesh.triangle_front_domain[t], 1);

  // Now both sides of every triangle name it, so five regions do. Tetrahedron 1 is met first, by id: its region takes
  // the domain, and the others, which name a domain already flooded, keep none.
  for (int t = 0; t < 4; ++t) kernel.mesh.triangle_front_domain[t] = kernel.mesh.triangle_back_domain[t] = 1;
  kernel.SwitchToDomainTetraMode();
  EXPECT_EQ(kernel.mesh.tetra_domain[0], 1);
  for (int t = 1; t < 5; ++t) EXPECT_EQ(kernel.mesh.tetra_domain[t], 0) << t;
  kernel.SwitchToDomainBrepMode();
  int fronts = 0, backs = 0;
  for (int t = 0; t < 4; ++t) fronts += kernel.mesh.triangle_front_domain[t], backs += kernel.mesh.triangle_back_domain[t];
  EXPECT_EQ(fronts, 0);
  EXPECT_EQ(backs, 1);  // the side of tetrahedron 1
}

TEST(VolumeDomains, GrowOnWriteAndMergeMemo) {
  SingleKernel kernel;
  quiet(kernel);
  kernel.SetTriangleTopoFace(100, 0);
  EXPECT_TRUE(kernel.triangle_topo_face.empty());
  kernel.SetTriangleTopoFace(100, 3);
  EXPECT_EQ(kernel.triangle_topo_face.size(), 100u);
  const int a = kernel.AddTopoEdge(5, 1), b = kernel.AddTopoEdge(6, 1);
  kernel.topo_edges[a - 1].used = kernel.topo_edges[b - 1].used = true;
  for (int e = 1; e <= 4; ++e) kernel.SetEdgeTopoEdge(e, e % 2 ? a : b);
  kernel.MergeEdgeTopoIds(1, 2);
  const int merged = kernel.EdgeTopoEdge(1);
  EXPECT_EQ(kernel.topo_edges[merged - 1].children, (std::vector<int32_t>{a, b}));
  // The merged record stands for its units from now on: they are no longer roots of their own.
  EXPECT_FALSE(kernel.topo_edges[a - 1].used);
  EXPECT_FALSE(kernel.topo_edges[b - 1].used);
  kernel.MergeEdgeTopoIds(3, 4);
  EXPECT_EQ(kernel.EdgeTopoEdge(3), merged);

  // An edge merged into one without a record gives the kept edge a new parent of the other's record.
  const int c = kernel.AddTopoEdge(7, 1);
  kernel.topo_edges[c - 1].used = true;
  kernel.SetEdgeTopoEdge(6, c);
  kernel.MergeEdgeTopoIds(5, 6);
  const int parent = kernel.EdgeTopoEdge(5);
  ASSERT_NE(parent, c);
  EXPECT_EQ(kernel.topo_edges[parent - 1].children, (std::vector<int32_t>{c}));
  EXPECT_FALSE(kernel.topo_edges[c - 1].used);
  EXPECT_EQ(kernel.EdgeTopoEdge(6), c);
}

// A real parameter that is not positive is refused where it is set, with a report, and the field keeps what it had.
TEST(VolumeUserParams, ARefusedValueKeepsThePreviousOne) {
  SingleKernel kernel;
  quiet(kernel);
  std::vector<std::string> errors;
  ovrin::kernel::Messenger::SetMessageCallback(
      kernel,
      [](const QARMshMessage* message, void* data) {
        if (message->Severity() == kQARMshError)
          static_cast<std::vector<std::string>*>(data)->push_back(message->GetDescription());
        return int32_t{0};
      },
      &errors);
  auto& params = kernel.context.user_params;
  params.SetNumericalResolution(kernel, 0);
  EXPECT_FALSE(params.NumericalResolution.has_value());
  params.SetVolumeMinSize(kernel, 0.5);
  for (const double refused : {-1.0, 0.0, std::nan("")}) params.SetVolumeMinSize(kernel, refused);
  EXPECT_EQ(params.VolumeMinSize, 0.5);
  params.SetVolumeMaxSize(kernel, 2);
  EXPECT_EQ(params.VolumeMaxSize, 2.0);
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_NE(errors[0].find("An error occurred while setting parameter."), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("NumericalResolution"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("VolumeMinSize"), std::string::npos) << errors[1];
  for (const std::string& error : errors)
    EXPECT_NE(error.find("Overwriting parameter with default value."), std::string::npos) << error;
}

// The five-tetrahedron cube whose middle tetrahedron holds a smaller copy of itself: the layer between the two is cut
// into three tetrahedra over each face, and the faces of both tetrahedra are surface triangles. Three regions: the
// corners (outside, with the box corners), the layer, and the small tetrahedron, which touches only the layer.
struct nested_kernel : SingleKernel {
  explicit nested_kernel(bool only_outside) {
    quiet(*this);
    five_tetra_cube(*this);
    const int middle[4] = {2, 4, 5, 7};
    int inner[4];
    for (int k = 0; k < 4; ++k) {
      const double* a = mesh.vertex_xyz + 3 * (middle[k] - 1);
      inner[k] = add_point(*this, 0.5 + 0.3 * (a[0] - 0.5), 0.5 + 0.3 * (a[1] - 0.5), 0.5 + 0.3 * (a[2] - 0.5),
                           ovrin::store::kSurfaceVertex);
    }
    mesh.tetra_vertices[16] = 0, ++mesh.deleted_tetra_count;  // the middle one gives way to the layer
    small = add_tetra(*this, {inner[0], inner[1], inner[2], inner[3]});
    for (int f = 0; f < 4; ++f) {
      int i = (f + 1) % 4, j = (f + 2) % 4, k = (f + 3) % 4;
      if (i > j) std::swap(i, j);
      if (j > k) std::swap(j, k);
      if (i > j) std::swap(i, j);
      // The prism over face (i, j, k), its side quadrangles cut from the lower corner to the higher one.
      add_tetra(*this, {middle[i], middle[j], middle[k], inner[k]});
      add_tetra(*this, {middle[i], middle[j], inner[j], inner[k]});
      add_tetra(*this, {middle[i], inner[i], inner[j], inner[k]});
    }
    for (const int* corners : {middle, static_cast<const int*>(inner)})
      for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(ovrin_legacy_reserve_triangles(*this, 1), 0);
        const int t = ++mesh.triangle_count;
        mesh.triangle_flags[t - 1] = 0;
        for (int n = 0; n < 3; ++n) mesh.triangle_vertices[3 * (t - 1) + n] = corners[(f + 1 + n) % 4];
      }
    for (int v : middle) mesh.vertex_flags[v - 1] = ovrin::store::kSurfaceVertex;
    mesh.vertex_flags[0] = mesh.vertex_flags[2] = mesh.vertex_flags[5] = mesh.vertex_flags[7] =
        ovrin::store::kCubeCorner;
    EXPECT_EQ(ovrin_legacy_build_tetra_neighbours(*this), 0);
    EXPECT_EQ(ovrin_legacy_merge_duplicates(*this), 0);
    settings.components_outside = only_outside;
    CreateDefaultTopology();
    SwitchToDomainTetraMode();
  }
  int small = 0;
};

// Only outside components expected, a region that touches no outside region counts as outside too.
TEST(VolumeDomains, WithOnlyOutsideComponentsAnEnclosedRegionJoinsTheOutside) {
  for (bool only_outside : {false, true}) {
    SCOPED_TRACE(only_outside);
    nested_kernel kernel(only_outside);
    const ovrin_legacy_mesh& m = kernel.mesh;
    double volume = 0;
    for (int t = 1; t <= m.tetra_count; ++t) {
      const int* v = m.tetra_vertices + 4 * (t - 1);
      if (v[0] == 0) continue;
      const double six = ovrin_legacy_tetra_volume(kernel, v[0], v[1], v[2], v[3]);
      EXPECT_GT(six, 0) << t;
      volume += six / 6;
    }
    ASSERT_NEAR(volume, 1.0, 1e-12);
    kernel.ConsolidateDomains();
    const int layer = m.tetra_domain[m.tetra_count - 1], inside = m.tetra_domain[kernel.small - 1];
    ASSERT_NE(layer, inside);
    EXPECT_TRUE(kernel.DomainHasFlagA(m.tetra_domain[0]));  // a corner tetrahedron
    EXPECT_FALSE(kernel.DomainHasFlagA(layer));
    EXPECT_EQ(kernel.DomainHasFlagA(inside), only_outside);
  }
}

// One domain given to two regions apart ends as two: the region met second gets a parent of it, with its tag.
TEST(VolumeDomains, ADomainInTwoRegionsIsSplitInTwo) {
  nested_kernel kernel(false);
  ovrin_legacy_mesh& m = kernel.mesh;
  int32_t tag_index = 0;
  kernel.AddTag(tag_index, 9, 77);
  const int given = kernel.AddTaggedDomain(10, 0, tag_index, false, false);
  for (int t = 1; t <= m.tetra_count; ++t) {
    const int* v = m.tetra_vertices + 4 * (t - 1);
    if (v[0] == 0) continue;
    const bool corner = std::any_of(v, v + 4, [&](int w) { return (m.vertex_flags[w - 1] & 7) == 0; });
    if (!corner) m.tetra_domain[t - 1] = given;  // the layer and the small tetrahedron
  }
  kernel.ConsolidateDomains();
  const int layer = m.tetra_domain[m.tetra_count - 1], inside = m.tetra_domain[kernel.small - 1];
  EXPECT_EQ(inside, given);  // the small tetrahedron comes first
  ASSERT_NE(layer, given);
  EXPECT_EQ(kernel.domains[layer - 1].children, (std::vector<int32_t>{given}));
  EXPECT_EQ(kernel.domains[layer - 1].tag_index, tag_index);
  for (int t = 1; t <= m.tetra_count; ++t) {
    const int* v = m.tetra_vertices + 4 * (t - 1);
    if (v[0] == 0) continue;
    const bool corner = std::any_of(v, v + 4, [&](int w) { return (m.vertex_flags[w - 1] & 7) == 0; });
    if (!corner && t != kernel.small) {
      EXPECT_EQ(m.tetra_domain[t - 1], layer) << t;
    }
  }
}

// The global size bounds span the surface and volume sizes, the records that carry a least and a largest size, and
// the sizes that the specifications ask for: isotropic ones, or the largest size of each anisotropic tensor.
TEST(VolumeSizeBounds, SpanEverySizeThatTheSettingsAskFor) {
  using ovrin::kernel::EntityItem;
  const auto item = [](std::array<double, 5> reals) { return EntityItem{0, 0, reals}; };
  struct bounds_case {
    const char* what;
    bool anisotropic;
    std::vector<std::pair<int, EntityItem>> records;  // map, record
    double low, high;
  } cases[] = {
      {"the volume's alone", false, {}, 1, 10},
      {"a least and a largest size", false, {{6, item({0, 0, 0, 0.01, 50})}, {5, item({0, 0, 0, 2, 4})}}, 0.01, 50},
      {"isotropic sizes", false, {{35, item({0.005})}, {37, item({80})}, {40, item({1e6})}}, 0.005, 80},
      {"anisotropic sizes",
       true,
       {{40, item({1 / 0.25, 1 / 400.0, 0})}, {42, item({1 / 0.04, 0, 0})}, {35, item({1e-6})}},
       0.2,
       20},
  };
  for (const bounds_case& c : cases) {
    SCOPED_TRACE(c.what);
    SingleKernel kernel;
    quiet(kernel);
    ovrin::kernel::UserParams& p = kernel.context.user_params;
    p.VolumeMinSize = 1, p.VolumeMaxSize = 10, p.SurfaceMinSize = 2, p.SurfaceMaxSize = 5;
    if (c.anisotropic) p.Metric = 1;
    for (const auto& [map, record] : c.records) kernel.context.entity_maps.map(map)[{map}].items.push_back(record);
    const auto [low, high] = ovrin::kernel::ApplyVolumeSizeBounds(kernel, false);
    EXPECT_DOUBLE_EQ(low, c.low);
    EXPECT_DOUBLE_EQ(high, c.high);
  }
}

}  // namespace
