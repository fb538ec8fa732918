/*
 * Drives mesher sessions through their calls and checks what they accept, refuse and return. One
 * test sets options by name and reads the fields back. The next fills a boundary by hand, where
 * the counts come before the edges they bound. The last computes a polygon with an island and
 * reads the vertices and elements of the result.
 */
#include <gtest/gtest.h>

#include "test_face.h"
#include "util/handles.h"

namespace {

TEST(Session, OptionsAreCheckedAndKeptWhenRefused) {
  kelvra_face_mesher session;
  // Each refused value follows an accepted one for the same option, so the fields read below show
  // that a refusal left the earlier value in place. An unknown name returns VX_OK.
  const struct {
    const char *name, *value;
    vx_status status;
  } steps[] = {
      {"element_generation", "full_quad", VX_OK},
      {"element_generation", "quad", VX_ERROR},
      {"optimise", "no", VX_OK},
      {"optimise", "Yes", VX_ERROR},
      {"max_size", "1e-9", VX_OK},
      {"max_size", "big", VX_ERROR},
      {"anisotropic_ratio", "inf", VX_OK},
      {"tight_uv_mode", "6", VX_OK},
      {"no_such_option", "1", VX_OK},
  };
  for (const auto& [name, value, status] : steps) {
    EXPECT_EQ(kelvra_face_mesher_set_param(session, name, value), status) << name << " = " << value;
  }
  EXPECT_EQ(session.element_generation, mesh2d_element_generation::full_quad);
  EXPECT_FALSE(session.optimise);
  EXPECT_EQ(session.max_size, 1e-9);
  EXPECT_EQ(session.anisotropic_ratio, vx_infinity);
  EXPECT_EQ(session.tight_uv_mode, mesh2d_tight_uv_mode::simplex);
}

TEST(Session, BoundaryIsSizedOnceAndChecked) {
  const vx_owned<vornix_context> context(vornix_context_new());
  ASSERT_TRUE(kelvra_face_mesher_new(context.get())) << "left to the context";
  const kelvra_face_mesher_ptr session(kelvra_face_mesher_new(context.get()));
  // A refused count does not use up the single sizing: 3 is still accepted after it.
  EXPECT_EQ(kelvra_face_mesher_set_vertex_count(*session, 0), VX_ERROR);
  EXPECT_EQ(kelvra_face_mesher_set_vertex_count(*session, 3), VX_OK);
  EXPECT_EQ(kelvra_face_mesher_set_vertex_count(*session, 3), VX_ERROR);
  EXPECT_EQ(kelvra_face_mesher_set_edge_count(*session, 1), VX_OK);
  EXPECT_EQ(kelvra_face_mesher_set_edge(*session, 2, {1, 2}), VX_ERROR);
  // The end vertex is not held against the count of 3 here; the refusal comes from compute.
  EXPECT_EQ(kelvra_face_mesher_set_edge(*session, 1, {1, 4}), VX_OK);
  EXPECT_EQ(kelvra_face_mesher_compute(*session), VX_ERROR) << "there is no vertex 4";
}

TEST(Session, ResultNumbersTheBoundaryAfterTheSquareAndFlagsTheIsland) {
  test_face face(0.1);
  const polygon outer = rectangle({-3, 5}, {-2, 6}, 10, 10);
  face.add_loop(outer);
  face.add_loop(rectangle({-2.8, 5.2}, {-2.2, 5.8}, 6, 6), mesh2d_edge_type::island);
  ASSERT_EQ(face.compute(), VX_OK);

  const kelvra_face_mesher_result& result = *face.session.result;
  for (int k = 1; k <= vx_count(outer); ++k) {
    EXPECT_NEAR(distance(result.vertex(k + kMesh2dCornerCount).uv, outer[k - 1]), 0, 1e-14);
    EXPECT_EQ(result.size(k + kMesh2dCornerCount).iso(), 0.1f);
  }
  int island_triangles = 0;
  kelvra_face_mesher_result_element element;
  for (int i = 1; kelvra_face_mesher_get_element(face.session, i, element) == VX_OK; ++i) {
    island_triangles += element.flags == mesh2d_element_flag::island;
  }
  // 64 is the 40 points of the outline plus the 24 of the island.
  const int new_vertices = result.vertex_count() - kMesh2dCornerCount - 64;
  EXPECT_GT(new_vertices, 15);
  // A loop of 24 vertices with n inside it splits into 2n + 24 - 2 triangles, so this expects the
  // new vertices to lie within the island.
  EXPECT_EQ(island_triangles, 2 * new_vertices + 22);
  EXPECT_EQ(face.compute(), VX_ERROR);
}

}  // namespace
