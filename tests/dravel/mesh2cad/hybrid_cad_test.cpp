// The hybrid road's stages on the cube whose top is given as a mesh: the merge, the new CAD and its associations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/allocator.h"
#include "dravel/mesh2cad/hybrid.h"
#include "dravel/preprocess.h"
#include "hybrid_cube.h"
#include "vornix/context.h"

namespace {

class HybridCadTest : public testing::Test {
 protected:
  explicit HybridCadTest(const hybrid_top& top = {}) : cube(context.get(), model, top) {
    session.on_message = {record, this};
    session.verbosity = 0;
    session.cad = model.cad();
  }

  static vornix_status record(vornix_message* message, void* data) {
    int32_t number = 0;
    const char* text = nullptr;
    vornix_message_get_number(message, &number);
    vornix_message_get_text(message, &text);
    static_cast<HybridCadTest*>(data)->numbers.push_back(number);
    static_cast<HybridCadTest*>(data)->texts.push_back(text ? text : "");
    return VORNIX_OK;
  }

  vx_status merge(vx_owned<vornix_mesh>& merged) {
    return dravel_hybrid_merge_discrete_definitions(session, model.cad(), nullptr, hybrid, merged);
  }

  std::set<int> face_ids(const vornix_cad* cad, bool built) const {
    std::set<int> ids;
    for (int f = 1; f <= vx_get(vornix_cad_get_face_count, cad); ++f) {
      vornix_cad_face* face = vx_get(vornix_cad_get_face, cad, f);
      if ((vx_get(vornix_cad_face_get_from_tesselation, face) != 0) == built) {
        ids.insert(vx_get(vornix_cad_face_get_id, face));
      }
    }
    return ids;
  }

  // The built face and its edges.
  vornix_cad_face* built_top() const {
    for (int f = 1; f <= vx_get(vornix_cad_get_face_count, session.cad); ++f) {
      vornix_cad_face* face = vx_get(vornix_cad_get_face, session.cad, f);
      if (vx_get(vornix_cad_face_get_from_tesselation, face) != 0) return face;
    }
    return nullptr;
  }

  vx_owned<vornix_context> context{vornix_context_new()};
  example::cad_builder model{context.get()};
  hybrid_cube_model cube;
  dravel_session session{context.get()};
  dravel_hybrid hybrid;
  std::vector<int> numbers;
  std::vector<std::string> texts;
};

std::vector<std::array<int, 3>> triangles_of(const vornix_mesh* mesh) {
  std::vector<std::array<int, 3>> triangles(vx_get(vornix_mesh_get_triangle_count, mesh));
  for (size_t t = 0; t < triangles.size(); ++t) {
    vornix_mesh_get_triangle_vertices(mesh, static_cast<int>(t + 1), triangles[t].data());
  }
  return triangles;
}

}  // namespace

TEST_F(HybridCadTest, MergesTheTopWithItsEndsAndSegments) {
  vx_owned<vornix_mesh> merged;
  ASSERT_EQ(merge(merged), VX_OK);
  ASSERT_TRUE(merged);
  EXPECT_EQ(vx_get(vornix_mesh_get_vertex_count, merged.get()), 4);
  EXPECT_EQ(vx_get(vornix_mesh_get_edge_count, merged.get()), 4);
  EXPECT_EQ(triangles_of(merged.get()), (std::vector<std::array<int, 3>>{{1, 2, 3}, {1, 3, 4}}));
  EXPECT_EQ(hybrid.original_triangles, (vx_int_array{0, 1, 2}));
  EXPECT_EQ(hybrid.imposed_triangles, (vx_int_array{0, 0, 0}));
  EXPECT_EQ(hybrid.end_flags, (vx_int_array{0, 1, 1, 1, 1}));
  // Every corner carries the id of the host's point there, and every segment its edge.
  for (int v = 1; v <= 4; ++v) EXPECT_GT(hybrid.point_ids[v], 0) << v;
  EXPECT_EQ(vx_count(hybrid.edge_table), 4);
  EXPECT_EQ(hybrid.segment_edges.size(), 4);
  EXPECT_EQ(hybrid.lsid_counter, 4);
}

// Without any discrete definition there is nothing to merge; the host hears so, and nothing is printed.
TEST_F(HybridCadTest, MergesNothingWithoutADiscreteDefinition) {
  vornix_cad_face_set_discrete_definition(cube.top, nullptr, nullptr);
  vx_owned<vornix_mesh> merged;
  testing::internal::CaptureStdout();
  const vx_status status = merge(merged);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(status, VX_OK);
  EXPECT_FALSE(merged);
  EXPECT_EQ(texts, (std::vector<std::string>{"No discrete definition in the hybrid CAD\n"}));
  EXPECT_EQ(numbers, (std::vector<int>{0}));
}

TEST_F(HybridCadTest, CopiesThePlainFacesAndNumbersTheBuiltOneAboveTheHosts) {
  ASSERT_EQ(dravel_hybrid_create_cad(session), VX_OK);
  ASSERT_TRUE(session.cad);
  EXPECT_EQ(session.hybrid_input_cad, model.cad());
  std::set<int> plain;
  for (vornix_cad_face* f : cube.faces) {
    if (f != cube.top) plain.insert(vx_get(vornix_cad_face_get_id, f));
  }
  const int highest = *face_ids(model.cad(), false).rbegin();
  EXPECT_EQ(face_ids(session.cad, false), plain);
  EXPECT_EQ(face_ids(session.cad, true), (std::set{highest + 1}));
  EXPECT_EQ(vx_get(vornix_cad_face_get_uid, built_top()), 1);

  // Ends that the host knows keep its edges' ids, so that the built top meets the copied sides.
  std::set<int> host_edges, built_edges;
  for (vornix_cad_edge* e : cube.top_edges) host_edges.insert(vx_get(vornix_cad_edge_get_id, e));
  vornix_cad_face* top = built_top();
  for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, top); ++e) {
    vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, top, e);
    built_edges.insert(vx_get(vornix_cad_edge_get_id, edge));
    EXPECT_NE(vx_get(vornix_cad_edge_get_from_tesselation, edge), 0);
    EXPECT_EQ(vx_get(vornix_cad_edge_get_extremities_artificial_property, edge), (std::array{0, 0}));
  }
  EXPECT_EQ(built_edges, host_edges);
  EXPECT_TRUE(session.hybrid_locators.face_to_original);
  EXPECT_TRUE(session.has(dravel_entity_option::respect_tags));
}

TEST_F(HybridCadTest, KeepsTheSessionsTagSetting) {
  session.entity_options.clear(dravel_entity_option::respect_tags);
  session.entity_options.set(dravel_entity_option::ignore_tags);
  const auto before = session.entity_options;
  ASSERT_EQ(dravel_hybrid_create_cad(session), VX_OK);
  EXPECT_TRUE(session.entity_options == before);
}

TEST_F(HybridCadTest, WritesTheMergedMeshIntoTheDebugDirectory) {
  const std::filesystem::path parent =
      std::filesystem::path(testing::TempDir()) / ("hybrid-" + std::to_string(getpid()));
  const std::filesystem::path directory = parent / "dumps";
  std::filesystem::create_directories(directory);
  session.debug_directory = directory.string().c_str();
  session.run_flags.set(dravel_run_flag::debug);
  ASSERT_EQ(dravel_hybrid_create_cad(session), VX_OK);
  EXPECT_TRUE(std::filesystem::exists(directory / "dinput_for_hybrid_cad.mesh"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parent), {}), 1) << "only the debug directory";
  std::filesystem::remove_all(parent);
}

TEST_F(HybridCadTest, RefusesADefinitionThatPointsOutsideItsMesh) {
  const int32_t outside[2] = {1, 9};
  vornix_cad_edge_set_discrete_definition(cube.top_edges[0], 2, outside);
  vx_owned<vornix_mesh> merged;
  EXPECT_EQ(merge(merged), VX_ERROR);
  EXPECT_FALSE(merged);
  EXPECT_EQ(numbers, (std::vector{-3002212}));
  numbers.clear();
  EXPECT_EQ(dravel_hybrid_create_cad(session), VX_ERROR);
  EXPECT_EQ(session.cad, nullptr);
  EXPECT_FALSE(session.hybrid_locators.data);
}

TEST_F(HybridCadTest, RefusesATriangleThatPointsOutsideItsMesh) {
  const int32_t outside[3] = {1, 2, 5};
  vornix_mesh_set_triangle_vertices(cube.mesh.get(), 2, outside);
  vx_owned<vornix_mesh> merged;
  EXPECT_EQ(merge(merged), VX_ERROR);
  EXPECT_EQ(numbers, (std::vector{-3002212}));
}

// Memory that runs out anywhere ends the creation with -5, nothing installed, and the session's tags as they were.
TEST_F(HybridCadTest, ExhaustedMemoryAtAnyAllocationFailsCleanly) {
  int failures = 0;
  for (int64_t n = 1;; ++n) {
    dravel_session attempt(context.get());
    attempt.cad = model.cad();
    attempt.verbosity = -1;
    vx_allocator_fail_at(n);
    const vx_status status = dravel_hybrid_create_cad(attempt);
    const bool struck = !vx_allocator_failure_pending();
    vx_allocator_fail_at(0);
    if (!struck) {
      EXPECT_EQ(status, VX_OK);
      break;
    }
    ++failures;
    if (status == VX_OK) continue;
    EXPECT_EQ(status, VX_NO_MEMORY) << "allocation " << n;
    EXPECT_EQ(attempt.cad, nullptr) << "allocation " << n;
    EXPECT_FALSE(attempt.hybrid_locators.data) << "allocation " << n;
    EXPECT_TRUE(attempt.has(dravel_entity_option::respect_tags));
  }
  EXPECT_GT(failures, 0);
}

namespace {

// A top whose edge y = 0 runs through a vertex at its middle.
hybrid_top top_with_a_middle() {
  hybrid_top top;
  top.vertices.push_back({0.5, 0, kHybridTop});
  top.triangles = {{1, 5, 3}, {5, 2, 3}, {1, 3, 4}};
  return top;
}

class HybridEdgeTest : public HybridCadTest {
 protected:
  HybridEdgeTest() : HybridCadTest(top_with_a_middle()) {}
};

}  // namespace

// Between which two vertices of its definition a parameter of a built edge lies.
TEST_F(HybridEdgeTest, FindsTheSupportSegmentOfAParameter) {
  ASSERT_EQ(dravel_hybrid_create_cad(session), VX_OK);
  vornix_cad_face* top = built_top();
  const dravel_hybrid& record = *static_cast<const dravel_hybrid*>(session.hybrid_locators.data.get());
  vornix_cad_edge* middle_edge = nullptr;
  for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, top); ++e) {
    vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, top, e);
    int32_t count = 0;
    const double* t = nullptr;
    vornix_cad_edge_get_support_vertices(edge, &count, &t, nullptr, nullptr);
    if (count == 3) middle_edge = edge;
  }
  ASSERT_TRUE(middle_edge);
  int32_t count = 0;
  const double* t = nullptr;
  vornix_cad_edge_get_support_vertices(middle_edge, &count, &t, nullptr, nullptr);
  const double below = t[0] - 1, above = t[2] + 1;
  struct query {
    double t;
    std::pair<int, int> expected;  // as support positions
  };
  const query queries[] = {
      {below, {0, 1}}, {t[0], {0, 1}}, {t[1], {1, 2}}, {0.5 * (t[1] + t[2]), {1, 2}}, {above, {1, 2}}};
  int host_uid = 0;
  for (vornix_cad_edge* e : cube.top_edges) {
    int32_t n = 0;
    const int32_t* numbers = nullptr;
    vornix_cad_edge_get_discrete_definition(e, &n, &numbers);
    if (n == 3) host_uid = vx_get(vornix_cad_edge_get_uid, e);
  }
  const int uid = vx_get(vornix_cad_edge_get_uid, middle_edge);
  const dravel_hybrid_edge_record& association = *record.edge_associations[uid - 1];
  ASSERT_EQ(association.original_vertices.size(), 3u);
  EXPECT_EQ(association.original_vertices[1], 5);
  for (const query& q : queries) {
    int32_t found_uid = 0, first = 0, second = 0;
    ASSERT_EQ(dravel_hybrid_edge_to_original(middle_edge, q.t, &found_uid, &first, &second,
                                             session.hybrid_locators.data.get()),
              VX_OK);
    EXPECT_EQ(found_uid, host_uid);
    EXPECT_EQ(first, association.original_vertices[q.expected.first]) << q.t;
    EXPECT_EQ(second, association.original_vertices[q.expected.second]) << q.t;
  }
}

namespace {

hybrid_top square_top() {
  hybrid_top top;
  top.triangles.clear();
  top.quadrangles = {{1, 2, 3, 4}};
  return top;
}

class HybridSquareTest : public HybridCadTest {
 protected:
  HybridSquareTest() : HybridCadTest(square_top()) {}
};

}  // namespace

// Both diagonals of a square are as good: the split goes along the second one.
TEST_F(HybridSquareTest, SplitsASquareAlongItsSecondDiagonal) {
  vx_owned<vornix_mesh> merged;
  ASSERT_EQ(merge(merged), VX_OK);
  EXPECT_EQ(triangles_of(merged.get()), (std::vector<std::array<int, 3>>{{2, 3, 4}, {4, 1, 2}}));
  EXPECT_EQ(hybrid.original_triangles, (vx_int_array{0, -1, -1}));
}

// A quadrilateral with two equal corners is refused as the import refuses it, by its number in the face's mesh.
TEST_F(HybridSquareTest, RefusesAQuadrilateralWithTwoEqualCorners) {
  const int32_t folded[4] = {1, 2, 3, 1};
  vornix_mesh_set_quadrangle_vertices(cube.mesh.get(), 1, folded);
  vx_owned<vornix_mesh> merged;
  EXPECT_EQ(merge(merged), VX_ERROR);
  EXPECT_FALSE(merged);
  EXPECT_EQ(numbers, (std::vector{-3002222}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Invalid input mesh : quadrilateral 1 is degenerated\n"}));
}

namespace {

// The top as a mesh whose geometry is imposed, so that every triangle is a face of its own, crossed by an edge inside
// it along x = 1/2: each half of that edge is a side of two built faces.
class HybridInternalEdgeTest : public HybridCadTest {
 protected:
  HybridInternalEdgeTest() : HybridCadTest(grid_definition({0, 0, kHybridTop}, {1, 0, 0}, {0, 1, 0}, 2)) {
    inside = model.internal_line(cube.top, {0.5, 0}, {0.5, 1});
    cube.top_edges.clear();
    cube.mesh = define_discretely(context.get(), cube.top, grid_definition({0, 0, kHybridTop}, {1, 0, 0}, {0, 1, 0}, 2),
                                  &cube.top_edges);
    vornix_cad_face_impose_discrete_geometry(cube.top);
  }

  // The local sub-ids of the pieces of `edge` in the built CAD.
  static std::multiset<int> piece_lsids(const vornix_cad* cad, const vornix_cad_edge* edge) {
    std::multiset<int> lsids;
    for (int f = 1; f <= vx_get(vornix_cad_get_face_count, cad); ++f) {
      vornix_cad_face* face = vx_get(vornix_cad_get_face, cad, f);
      for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
        vornix_cad_edge* built = vx_get(vornix_cad_face_get_edge, face, e);
        if (vx_get(vornix_cad_edge_get_from_tesselation, built) != 0 &&
            vx_get(vornix_cad_edge_get_sid, built) == vx_get(vornix_cad_edge_get_id, edge)) {
          lsids.insert(vx_get(vornix_cad_edge_get_lsid, built));
        }
      }
    }
    return lsids;
  }

  vornix_cad_edge* inside = nullptr;
};

}  // namespace

// The first face to use a piece gives it the edge's own local sub-id, o + 1 for its entry o in the edge table; the
// other face along the same segments gets a new one past the table, paired both ways with the first. Without the
// property every use keeps o + 1.
TEST_F(HybridInternalEdgeTest, GivesThePiecesOfAnEdgeLocalSubIdsPerSide) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared);
    if (shared) {
      vornix_cad_edge_set_property(inside, VORNIX_EDGE_INTERNAL);
    } else {
      vornix_cad_edge_unset_property(inside, VORNIX_EDGE_INTERNAL);
    }
    dravel_session attempt(context.get());
    attempt.cad = model.cad();
    attempt.verbosity = -1;
    ASSERT_EQ(dravel_hybrid_create_cad(attempt), VX_OK);
    const dravel_hybrid& record = *static_cast<const dravel_hybrid*>(attempt.hybrid_locators.data.get());
    const int own = static_cast<int>(std::ranges::find(record.edge_table, inside) - record.edge_table.begin()) + 1;
    const int tables = vx_count(record.edge_table);
    ASSERT_LE(own, tables);
    const std::multiset<int> lsids = piece_lsids(attempt.cad, inside);
    if (shared) {
      EXPECT_EQ(lsids, (std::multiset{own, own, tables + 1, tables + 1}));
      EXPECT_EQ(record.lsid_counter, tables + 1);
      ASSERT_TRUE(record.lsid_map.find(own) && record.lsid_map.find(tables + 1));
      EXPECT_EQ(*record.lsid_map.find(own), tables + 1);
      EXPECT_EQ(*record.lsid_map.find(tables + 1), own);
    } else {
      EXPECT_EQ(lsids, (std::multiset{own, own, own, own}));
      EXPECT_EQ(record.lsid_counter, tables);
    }
  }
}

namespace {

// Two quadrilaterals that share the sides 2-5 and 5-4, folded along 2-4 under a peak 5 high above the top's centre:
// each on its own is best cut along 2-4.
hybrid_top peaked_top() {
  hybrid_top top;
  top.vertices.push_back({0.5, 0.5, kHybridTop + 3});
  top.triangles.clear();
  top.quadrangles = {{1, 2, 5, 4}, {2, 3, 4, 5}};
  return top;
}

class HybridPeakTest : public HybridCadTest {
 protected:
  HybridPeakTest() : HybridCadTest(peaked_top()) {}
};

}  // namespace

// The second quadrilateral is cut along its other diagonal: two triangles on 2, 4 and 5 would lie on each other and
// give their sides three or four faces.
TEST_F(HybridPeakTest, CutsAQuadrilateralAlongNoDiagonalThatIsASideAlready) {
  vx_owned<vornix_mesh> merged;
  ASSERT_EQ(merge(merged), VX_OK);
  EXPECT_EQ(triangles_of(merged.get()), (std::vector<std::array<int, 3>>{{2, 5, 4}, {4, 1, 2}, {3, 4, 5}, {5, 2, 3}}));
}

namespace {

// The top as four triangles around its centre, vertex 5, each with a tag of its own.
hybrid_top fan_top() {
  hybrid_top top;
  top.vertices.push_back({0.5, 0.5, kHybridTop});
  top.triangles = {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5}};
  return top;
}

class HybridFanTest : public HybridCadTest {
 protected:
  HybridFanTest() : HybridCadTest(fan_top()) {
    for (int t = 1; t <= 4; ++t) vornix_mesh_set_triangle_tag(cube.mesh.get(), t, kTriangleTags + t);
  }

  vx_status merge_with_dcad(vx_owned<vornix_mesh>& merged) {
    return dravel_hybrid_merge_discrete_definitions(session, model.cad(), dcad.get(), hybrid, merged);
  }

  // The merged edges that join two of the given merged vertices.
  static std::vector<int> edges_within(const vornix_mesh* mesh, const std::set<int>& vertices) {
    std::vector<int> edges;
    for (int e = 1; e <= vx_get(vornix_mesh_get_edge_count, mesh); ++e) {
      int32_t ends[2] = {};
      vornix_mesh_get_edge_vertices(mesh, e, ends);
      if (vertices.contains(ends[0]) && vertices.contains(ends[1])) edges.push_back(e);
    }
    return edges;
  }

  static constexpr int kTriangleTags = 40;
  vx_owned<vornix_dcad> dcad{vornix_dcad_new(model.cad())};
};

}  // namespace

// The ridge mark of a host edge goes to each of its segments, and only to those; with the top's geometry imposed the
// merged triangles keep their own tags, not the face's.
TEST_F(HybridFanTest, CarriesRidgesAndTheTagsOfAnImposedTop) {
  vornix_cad_edge* ridge = cube.top_edges[0];
  ASSERT_EQ(vornix_cad_edge_set_property(ridge, 2), VX_OK);
  ASSERT_EQ(vornix_cad_face_impose_discrete_geometry(cube.top), VX_OK);
  vx_owned<vornix_mesh> merged;
  ASSERT_EQ(merge(merged), VX_OK);
  std::set<int> on_ridge;
  int32_t n = 0;
  const int32_t* numbers = nullptr;
  vornix_cad_edge_get_discrete_definition(ridge, &n, &numbers);
  on_ridge.insert(numbers, numbers + n);
  ASSERT_EQ(on_ridge.size(), 2u);
  const std::vector<int> ridge_edges = edges_within(merged.get(), on_ridge);
  ASSERT_EQ(ridge_edges.size(), 1u);
  for (int e = 1; e <= vx_get(vornix_mesh_get_edge_count, merged.get()); ++e) {
    EXPECT_EQ(vx_get(vornix_mesh_get_edge_ridge_property, merged.get(), e), e == ridge_edges[0] ? 1 : 0) << e;
  }
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(vx_get(vornix_mesh_get_triangle_tag, merged.get(), t), kTriangleTags + t);
}

// A host point on the top names the merged vertex of its definition: the vertex takes the point's id and tag and is an
// end of the rebuilt topology.
TEST_F(HybridFanTest, GivesAPointOfTheTopItsIdAndTag) {
  constexpr int kId = 99, kTag = 7;
  const double centre[2] = {0.5, 0.5};
  vornix_cad_point* point = vornix_cad_point_new(cube.top, kId, centre);
  ASSERT_TRUE(point);
  vornix_cad_point_set_tag(point, kTag);
  vornix_cad_point_set_discrete_definition(point, 5);
  vx_owned<vornix_mesh> merged;
  ASSERT_EQ(merge(merged), VX_OK);
  EXPECT_EQ(hybrid.point_ids[5], kId);
  EXPECT_EQ(hybrid.end_flags[5], 1);
  EXPECT_EQ(vx_get(vornix_mesh_get_vertex_tag, merged.get(), 5), kTag);
}

// An imposed discretization of a top edge whose first listed vertex is not the edge's start: the reference line
// holds the other vertices only, and the segments carry the reference line's number.
TEST_F(HybridFanTest, LeavesAFreeStartOutOfTheReferenceLine) {
  vornix_cad_edge* edge = cube.top_edges[1];
  const vec3 a = hybrid_edge_end(cube.top, edge, 0), b = hybrid_edge_end(cube.top, edge, 1);
  const vec3 points[3] = {a + 0.1 * (b - a), a + 0.5 * (b - a), b};
  vornix_dcad_edge_discretization* imposed = nullptr;
  ASSERT_EQ(vornix_dcad_get_edge_discretization(dcad.get(), edge, &imposed), VX_OK);
  vornix_dcad_edge_discretization_set_vertex_count(imposed, 3);
  for (int k = 0; k < 3; ++k) {
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, k + 1, k, nullptr, points[k].data());
    vornix_dcad_edge_discretization_set_vertex_tag(imposed, k + 1, 10 + k);
  }
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_FREE_START);
  vx_owned<vornix_mesh> merged;
  ASSERT_EQ(merge_with_dcad(merged), VX_OK);
  ASSERT_EQ(vx_get(vornix_mesh_get_required_discretization_on_reference_line_count, merged.get()), 1);
  int32_t reference = 0, count = 0;
  const int32_t* tags = nullptr;
  const double* xyz = nullptr;
  ASSERT_EQ(vornix_mesh_get_required_discretization_on_reference_line(merged.get(), 1, &reference, &count, &tags, &xyz),
            VX_OK);
  EXPECT_EQ(reference, -3);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::vector(tags, tags + 2), (std::vector{11, 12}));
  for (int k = 0; k < 2; ++k) EXPECT_LT(distance(vec3{xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]}, points[k + 1]), 1e-12);
}

// A wire given as a mesh of three vertices: both of its ends, and only those, take the ids of the wire's end points.
TEST_F(HybridCadTest, MarksBothEndsOfADiscreteWire) {
  vornix_cad_wire* wire = model.line_wire({2, 0, 0}, {3, 0, 0});
  const vx_owned<vornix_mesh> line = wire_beside_cube(context.get());
  ASSERT_EQ(vornix_cad_wire_set_discrete_definition(wire, line.get()), VX_OK);
  vx_owned<vornix_mesh> merged;
  ASSERT_EQ(merge(merged), VX_OK);
  const auto [start, end] = vx_get(vornix_cad_wire_get_extremities, wire);
  ASSERT_EQ(vx_count(hybrid.end_flags), 4 + 3 + 1);
  EXPECT_EQ(std::vector(hybrid.end_flags.begin() + 5, hybrid.end_flags.end()), (std::vector{1, 0, 1}));
  EXPECT_EQ(std::vector(hybrid.point_ids.begin() + 5, hybrid.point_ids.end()), (std::vector{start, 0, end}));
  EXPECT_EQ(hybrid.segment_wires.size(), 2);
}
