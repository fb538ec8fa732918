/*
 * Checks how a store is turned into an output mesh and how questions about that mesh are answered
 * from the store. The cases build a store with store_fixture, mark or delete parts of it, and
 * mostly go through exported(), which attaches the original geometry and then writes the mesh.
 * Output numbers start at 1 and skip what was deleted, so they can differ from store numbers; the
 * location queries take output numbers and are therefore made after an export. Coordinates and
 * tags are read back through the public mesh functions.
 */
#include "postprocess/export/export.h"

#include <gtest/gtest.h>

#include "postprocess/cad/association.h"
#include "postprocess/queries.h"
#include "postprocess/store_fixture.h"
#include "util/cad_access.h"

namespace {

// Attaching the geometry comes before the export, and both must succeed. The caller owns the
// returned mesh, while the numbering tables stay in the store for later queries.
vx_owned<vornix_mesh> exported(kelvra_mpp& store) {
  EXPECT_EQ(kelvra_mpp_cad_attach_original_geometry(store), VX_OK);
  vx_owned<vornix_mesh> mesh;
  EXPECT_EQ(kelvra_mpp_export_mesh(store, mesh), VX_OK);
  return mesh;
}

vec3 point_of(const vornix_mesh* mesh, int v) {
  vec3 xyz;
  EXPECT_EQ(vornix_mesh_get_vertex_coordinates(mesh, v, xyz.data()), VX_OK);
  return xyz;
}

vec3 surface_point(const vornix_cad_face* face, vec2 uv) {
  vec3 xyz;
  EXPECT_EQ(vx_surface_point(face, uv, xyz), VX_OK);
  return xyz;
}

TEST(StoreExport, NumbersWhatSurvivesAndHonoursTheClearOptions) {
  for (const bool clear : {false, true}) {
    store_fixture fixture;
    test_patch patch = grid_patch(1, 1);
    // With tag 0 the plain border edges have nothing to carry into the output, which leaves the
    // edge 3-4, marked below, as the only one written.
    patch.tag = 7;
    patch.edge_tag = 0;
    fixture.add_patch(patch);
    kelvra_mpp& store = fixture.finish();
    store.flags_a.assign({kelvra_mpp_option::clear_tags, kelvra_mpp_option::clear_required}, clear);
    // Removes the corner at (1, 0) completely: its triangle, the vertex and the edges that end
    // there, so that nothing live still refers to it.
    store.element(1).mark_deleted();
    store.vertex(2).mark_deleted();
    for (const int e : store.edges_at(2)) store.edge(e).mark_deleted();
    store.vertex(3).flags.set(kelvra_mpp_vertex_flag::corner);
    kelvra_mpp_edge& kept = store.edge(kelvra_mpp_find_edge(store, 3, 4));
    kept.status = kelvra_mpp_status::required;
    kept.flags.set(kelvra_mpp_edge_flag::ridge);

    const auto mesh = exported(store);
    // Slot 0 is a filler because numbering starts at 1. Vertices 1, 3 and 4 become 1, 2 and 3,
    // which is why the surviving triangle {1, 4, 3} reads {1, 3, 2} below.
    EXPECT_EQ(store.output_to_vertex, (vx_vector<int>{0, 1, 3, 4}));
    ASSERT_EQ(vx_get(vornix_mesh_get_triangle_count, mesh.get()), 1);
    ASSERT_EQ(vx_get(vornix_mesh_get_edge_count, mesh.get()), 1);
    std::array<int, 3> corners;
    vornix_mesh_get_triangle_vertices(mesh.get(), 1, corners.data());
    EXPECT_EQ(corners, (std::array{1, 3, 2}));
    EXPECT_EQ(point_of(mesh.get(), 2), (vec3{0, 1, 0}));
    EXPECT_EQ(vx_get(vornix_mesh_get_triangle_tag, mesh.get(), 1), clear ? 0 : 7);
    // With both options on, the corner and ridge marks disappear along with the required one.
    EXPECT_EQ(vx_get(vornix_mesh_get_vertex_corner_property, mesh.get(), 2), !clear);
    EXPECT_EQ(vx_get(vornix_mesh_get_edge_required_property, mesh.get(), 1), !clear);
    EXPECT_EQ(vx_get(vornix_mesh_get_edge_ridge_property, mesh.get(), 1), !clear);
  }
}

TEST(StoreExport, WritesSecondOrderNodesAndReportsTheBadOnes) {
  store_fixture fixture;
  fixture.add_patch({.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}}, .elements = {{2, 5, 3}, {1, 2, 3, 4}}});
  kelvra_mpp& store = fixture.finish();
  add_straight_nodes(store);
  // The five corners come first, so 6 is the first second-order node added.
  store.off_geometry_vertices.insert(6);
  store.invalid_jacobian_elements = {2, 1};
  const auto mesh = exported(store);

  int kind = 0, nodes[5], ends[2];
  vornix_mesh_get_quadrangle_extra_vertices(mesh.get(), 1, &kind, nodes);
  ASSERT_EQ(kind, VORNIX_EXTRA_VERTICES_QUADRANGLE);
  // The four side nodes come in the order of the sides, the last being the middle of the side from
  // (0, 1) back to (0, 0); the fifth node is the centre.
  EXPECT_EQ(point_of(mesh.get(), nodes[3]), (vec3{0, 0.5, 0}));
  EXPECT_EQ(point_of(mesh.get(), nodes[4]), (vec3{0.5, 0.5, 0}));
  // The outline of the two elements has five sides. The side they share, between vertices 2 and 3,
  // is not written as an edge.
  ASSERT_EQ(vx_get(vornix_mesh_get_edge_count, mesh.get()), 5);
  for (int e = 1; e <= 5; ++e) {
    vornix_mesh_get_edge_vertices(mesh.get(), e, ends);
    vornix_mesh_get_edge_extra_vertices(mesh.get(), e, &kind, nodes);
    EXPECT_EQ(point_of(mesh.get(), nodes[0]), midpoint(point_of(mesh.get(), ends[0]), point_of(mesh.get(), ends[1])));
  }

  ASSERT_EQ(fixture.messages.size(), 3u);
  EXPECT_EQ(fixture.messages[0].number, 3008111);
  EXPECT_EQ(fixture.messages[0].integers, std::vector{6});
  EXPECT_EQ(fixture.messages[1].number, 3008424);
  // Element 2 of the store is the first and only quadrangle, so the message names it by its output
  // number, 1.
  EXPECT_EQ(fixture.messages[1].text, "Quad with id 1 has an invalid jacobian\n");
  EXPECT_EQ(fixture.messages[2].number, 3008425);
}

TEST(StoreExport, DescribesEachSubdomainOnTheFirstLiveElementOfItsFace) {
  store_fixture fixture;
  vornix_cad_face_set_sd_info(fixture.add_patch(grid_patch(1, 1)), 3, 0);
  const auto above = [](vec2 uv) { return vec3{uv.x, uv.y, 1}; };
  vornix_cad_face_set_sd_info(fixture.add_patch(grid_patch(2, 1, above, true)), 3, 5);
  // Elements 1 and 2 are the triangles of the first face, 3 and 4 the quadrangles of the second.
  // With 3 gone, element 4 is the first live one and becomes quadrangle 1.
  fixture.finish().element(3).mark_deleted();
  const auto mesh = exported(fixture.store);

  // Each row holds the subdomain, 2000 for a triangle or 3000 for a quadrangle, the element's
  // output number and the side. The second subdomain of a face gets -1, and the 0 on the first
  // face produces no row.
  const std::array<int, 4> expected[] = {{3, 2000, 1, 1}, {3, 3000, 1, 1}, {5, 3000, 1, -1}};
  ASSERT_EQ(vx_get(vornix_mesh_get_subdomain_count, mesh.get()), 3);
  for (int i = 1; i <= 3; ++i) {
    std::array<int, 4> d;
    vornix_mesh_get_subdomain_description(mesh.get(), i, &d[0], &d[1], &d[2], &d[3]);
    EXPECT_EQ(d, expected[i - 1]);
  }
}

TEST(StoreExport, TagsTheBorderOfAHyperpatchAndCountsEveryEdgeItWrites) {
  store_fixture fixture;
  test_patch patch = grid_patch(1, 1);
  patch.edge_tag = 0;
  fixture.add_patch(patch);
  kelvra_mpp& store = fixture.finish();
  store.flags_a.set(kelvra_mpp_option::allow_patch_independent);
  store.edge_location(1).hyperpatch_id = store.edge_location(2).hyperpatch_id = 9;
  store.edge_location(1).flags.set(kelvra_mpp_edge_location_flag::inside_hyperpatch);
  store.edge(4).status = kelvra_mpp_status::required;

  const auto mesh = exported(store);
  // Edge 1 is left out as it lies inside the hyperpatch, and edge 3 has nothing to report. Edge 2
  // is written as part of the border, with tag -1, and edge 4 because it is required.
  EXPECT_EQ(store.output_to_edge, (vx_vector<int>{0, 2, 4}));
  EXPECT_EQ(vx_get(vornix_mesh_get_edge_count, mesh.get()), 2);
  EXPECT_EQ(vx_get(vornix_mesh_get_edge_tag, mesh.get(), 1), -1);
}

TEST(StoreExport, TakesTagsFromTheInputButLeavesPolygonsAlone) {
  store_fixture fixture;
  vornix_cad_face* const face = fixture.add_patch(grid_patch(2, 1));
  const int polygon = kelvra_mpp_add_element(fixture.store, {1, 2, kelvra_mpp_add_vertex(fixture.store, {0, 0, 1})});
  kelvra_mpp_element_add_polygon_location(fixture.store, polygon);
  fixture.store.element(polygon).tag = 77;
  kelvra_mpp& store = fixture.finish();
  // Element 4 now spans faces: its last corner, at u = 0.5, decides instead of its centre.
  kelvra_mpp_element_add_face_location(store, 4, face, store.element_location(4).corner_locations);
  // Converting to int cuts off the fraction: centres at u = 1/3, 1/6 and 5/6 give 33, 16 and 83.
  // Element 4 gives 50 from its last corner, where its centre at 2/3 would give 66. The polygon
  // keeps its own 77.
  store.association_cb = [](int, const double* uv, int* tag, void*) { return *tag = 100 * uv[0], VX_OK; };

  const auto mesh = exported(store);
  const int expected[] = {33, 16, 83, 50, 77};
  for (int t = 1; t <= 5; ++t) EXPECT_EQ(vx_get(vornix_mesh_get_triangle_tag, mesh.get(), t), expected[t - 1]);
  // An element on two faces and one on no face have no single answer, which is reported as found
  // == false and not as an error.
  for (const int t : {4, 5}) {
    kelvra_mpp_element_answer answer;
    EXPECT_EQ(kelvra_mpp_cad_triangle_location_on_face(store, t, answer), VX_OK);
    EXPECT_FALSE(answer.found);
  }

  // The callback's own status must reach the caller unchanged, with no mesh handed over.
  store.association_cb = [](int, const double*, int*, void*) { return vx_status{-42}; };
  vx_owned<vornix_mesh> failed;
  EXPECT_EQ(kelvra_mpp_export_mesh(store, failed), -42);
  EXPECT_EQ(failed, nullptr);
}

// No more than 65,536 vertices or elements are written between two polls, and a stop leaves no mesh.
TEST(StoreExport, PollsTheHostAsItWritesALargeMesh) {
  int blocks = 0;
  const int polls = polls_of_a_pass(
      [&](store_fixture& fixture) -> kelvra_mpp& {
        fixture.add_patch(grid_patch(400, 400));
        kelvra_mpp& store = fixture.finish();
        EXPECT_EQ(kelvra_mpp_cad_attach_original_geometry(store), VX_OK);
        // For 401 * 401 = 160,801 vertices and 320,000 triangles this gives 2 + 4 = 6 full blocks.
        // It is set while the store is prepared and read only after the passes have run.
        blocks = store.vertex_count() / 65'536 + store.element_count() / 65'536;
        return store;
      },
      [](kelvra_mpp& store) {
        vx_owned<vornix_mesh> mesh;
        const vx_status status = kelvra_mpp_export_mesh(store, mesh);
        // Holds for a pass that is stopped and for one that completes: a mesh exists exactly when
        // the status is VX_OK.
        EXPECT_EQ(mesh == nullptr, status != VX_OK);
        return status;
      },
      3);
  EXPECT_GE(polls, blocks);
}

TEST(StoreQueries, ElementLocationsEvaluateToTheCorners) {
  for (const bool quadrangles : {false, true}) {
    store_fixture fixture;
    fixture.add_sphere(2, quadrangles);
    fixture.finish().element(1).mark_deleted();
    const auto mesh = exported(fixture.store);
    const auto locate =
        quadrangles ? kelvra_mpp_cad_quadrilateral_location_on_face : kelvra_mpp_cad_triangle_location_on_face;
    // The sphere has 6 * 4 = 24 cells, so 24 quadrangles or 48 triangles, less the deleted one.
    const int count = quadrangles ? 23 : 47;

    kelvra_mpp_element_answer answer;
    for (int t = 1; t <= count; ++t) {
      ASSERT_EQ(locate(fixture.store, t, answer), VX_OK);
      ASSERT_TRUE(answer.found);
      int corners[4];
      (quadrangles ? vornix_mesh_get_quadrangle_vertices : vornix_mesh_get_triangle_vertices)(mesh.get(), t, corners);
      for (int k = 0; k < 3 + quadrangles; ++k) {
        EXPECT_LT(distance(surface_point(answer.face, answer.uv[k]), point_of(mesh.get(), corners[k])), 1e-12);
      }
    }
    // The answer left from the loop belongs to the last element, which lies on the sixth face. The
    // numbers just outside the range must fail.
    EXPECT_EQ(answer.uid, 6);
    for (const int t : {0, count + 1}) EXPECT_EQ(locate(fixture.store, t, answer), VX_ERROR);
  }
}

TEST(StoreQueries, ACubeCornerLiesOnThreeFacesAndSixEdgeUses) {
  store_fixture fixture;
  fixture.add_cube(2);
  kelvra_mpp& store = fixture.finish();
  const auto mesh = exported(store);
  const vec3 corner = {1, 1, 1};
  const int v = fixture.vertex_at(corner);

  kelvra_mpp_face_answer on_face;
  kelvra_mpp_edge_answer on_edge;
  for (int k = 1; k <= 3; ++k) {
    ASSERT_EQ(kelvra_mpp_cad_vertex_location_on_face(store, v, k, on_face), VX_OK);
    EXPECT_EQ(surface_point(on_face.face, on_face.uv), corner);
  }
  // Three edges of the cube meet at the corner and each is used by two faces, which makes six
  // uses.
  for (int k = 1; k <= 6; ++k) {
    ASSERT_EQ(kelvra_mpp_cad_vertex_location_on_edge(store, v, k, on_edge), VX_OK);
    vec2 uv;
    vornix_cad_edge_curve(on_edge.edge, on_edge.t, uv.data(), nullptr, nullptr);
    EXPECT_LT(distance(surface_point(vx_get(vornix_cad_edge_get_face, on_edge.edge), uv), corner), 1e-12);
  }
  EXPECT_EQ(kelvra_mpp_cad_vertex_location_on_face(store, v, 4, on_face), VX_ERROR);
  // A cube with 2 x 2 cells on each side has 6 * 4 + 2 = 26 vertices, so 27 is the first number
  // out of range.
  EXPECT_EQ(kelvra_mpp_cad_vertex_location_on_face(store, 27, 1, on_face), VX_ERROR);
  EXPECT_EQ(kelvra_mpp_cad_vertex_location_on_edge(store, v, 0, on_edge), VX_ERROR);

  // An edge marked as coming from a tesselation no longer counts, so there are fewer than six uses
  // and the sixth cannot be found.
  vornix_cad_edge_set_from_tesselation(on_edge.edge, 1);
  EXPECT_EQ(kelvra_mpp_cad_vertex_location_on_edge(store, v, 6, on_edge), VX_ERROR);
  store.vertex(v).flags.set(kelvra_mpp_vertex_flag::association_lost);
  // A vertex that has lost its association still gives a successful answer. The status tells the
  // caller so, and the parameters are zero instead of stale.
  ASSERT_EQ(kelvra_mpp_cad_vertex_location_on_face(store, v, 1, on_face), VX_OK);
  EXPECT_EQ(on_face.status, kelvra_mpp_location_status::association_lost);
  EXPECT_EQ(on_face.uv, vec2{});
}

}  // namespace
