/*
 * Drives a meshing session through its C interface with planar boundaries built from points and
 * edges. A test adds lines, hands them over with set_boundary, meshes with compute, and compares
 * the result with the same points and edges, which thus serve as both input and expected answer.
 * The session takes one boundary and one computation, in that order, so each test starts from a
 * fresh fixture.
 */
#include "vornix/morvane.h"

#include "support/mesh_check.h"
#include "util/mesh_builder.h"

namespace {

class PatchMesher : public testing::Test {
 protected:
  // An open or closed line through the corners, with `pieces` edges from each to the next.
  void add_line(const std::vector<vec2>& corners, bool closed, int pieces, int tag = 0) {
    // Vertices are numbered from 1 across all the lines added so far, so a second line starts
    // after the first one's points.
    const int first = std::ssize(points) + 1;
    // A closed line has as many sides as corners, an open one a side fewer.
    for (size_t i = 0; i < corners.size() - !closed; ++i) {
      // Each side leaves its end to the next side, so no corner is stored twice: a square in 10
      // pieces gives 40 points and 40 edges.
      for (int k = 0; k < pieces; ++k)
        points.push_back(lerp(corners[i], corners[(i + 1) % corners.size()], 1.0 * k / pieces));
    }
    if (!closed) points.push_back(corners.back());
    for (int v = first; v < std::ssize(points); ++v) edges.push_back({v, v + 1, tag});
    if (closed) edges.push_back({int(points.size()), first, tag});
  }
  void add_square(double low, double high, int pieces, int tag = 0) {
    add_line({{low, low}, {high, low}, {high, high}, {low, high}}, true, pieces, tag);
  }

  vornix_status set_boundary() {
    vornix_mesh* mesh = vornix_mesh_new_in_memory(context.get());
    vx_mesh_builder builder;
    for (const vec2 uv : points) builder.add_vertex(uv);
    for (const auto& [a, b, tag] : edges) builder.add_edge(a, b, tag);
    EXPECT_EQ(builder.fill(mesh), VORNIX_OK);
    // The status goes back unchecked, since some tests expect a refusal here.
    return vornix_morvane_set_boundary_mesh(session, mesh);
  }

  mesh_snapshot compute() {
    vornix_mesh* mesh = nullptr;
    EXPECT_EQ(vornix_morvane_compute_mesh(session), VORNIX_OK);
    EXPECT_EQ(vornix_morvane_get_mesh(session, &mesh), VORNIX_OK);
    return read_mesh(mesh);
  }

  // Matches edges by the position of their ends, in either direction, as the mesh may number its
  // vertices differently. The equal count shows that no boundary edge was split. Tag 0 accepts any
  // tag.
  void expect_edges_kept(const mesh_snapshot& mesh) const {
    EXPECT_EQ(mesh.edges.size(), edges.size());
    const auto is_at = [&](int vertex, int point) {
      return distance(vec2{mesh.vertex(vertex).x, mesh.vertex(vertex).y}, points[point - 1]) < 1e-12;
    };
    for (const auto& [a, b, tag] : edges) {
      EXPECT_TRUE(std::ranges::any_of(mesh.edges,
                                      [&](const mesh_element& edge) {
                                        const int p = edge.corners[0], q = edge.corners[1];
                                        return (tag == 0 || edge.tag == tag) &&
                                               ((is_at(p, a) && is_at(q, b)) || (is_at(p, b) && is_at(q, a)));
                                      }))
          << a << " " << b;
    }
  }

  // The context deletes the session.
  vx_owned<vornix_context> context{vornix_context_new()};
  vornix_morvane_session* session = vornix_morvane_session_new(context.get());
  std::vector<vec2> points;
  // The two ends, as vertex numbers from 1, then the tag.
  std::vector<std::array<int, 3>> edges;
};

TEST_F(PatchMesher, MeshesASquareWithAHole) {
  add_square(0, 1, 10);
  add_square(0.25, 0.75, 10);
  ASSERT_EQ(set_boundary(), VORNIX_OK);
  const mesh_snapshot mesh = compute();
  const mesh_report report = measure(mesh);
  EXPECT_TRUE(is_sound_surface(report, 0));
  // The unit square less a hole of side 0.5: 1 - 0.25.
  EXPECT_NEAR(report.area, 0.75, 1e-12);
  EXPECT_GT(report.triangle_quality.min, 0.5);
  expect_edges_kept(mesh);
}

TEST_F(PatchMesher, PutsTheVerticesOnTheHostsSurface) {
  const auto saddle = [](const double* uv, double* xyz, double* du, double* dv, double* duu, double* duv, double* dvv,
                         void*) -> vornix_status {
    const std::pair<double*, vec3> outputs[] = {{xyz, {uv[0], uv[1], uv[0] * uv[1]}},
                                                {du, {1, 0, uv[1]}},
                                                {dv, {0, 1, uv[0]}},
                                                {duu, {}},
                                                {duv, {0, 0, 1}},
                                                {dvv, {}}};
    for (const auto& [output, value] : outputs) {
      if (output) value.store(output);
    }
    return VORNIX_OK;
  };
  ASSERT_EQ(vornix_morvane_set_parameterisation(session, saddle, nullptr), VORNIX_OK);
  add_square(0, 1, 8);
  ASSERT_EQ(set_boundary(), VORNIX_OK);
  const mesh_snapshot mesh = compute();
  // The boundary has 32 points, so more than 64 means that vertices were also made inside, where
  // the surface is curved.
  EXPECT_GT(mesh.points.size(), 2 * points.size());
  for (const vec3 p : mesh.points) EXPECT_NEAR(p.z, p.x * p.y, 1e-12);
  expect_edges_kept(mesh);
}

// Every vertex of the square is a corner, so a chain can be a single edge, which must be taken once only.
TEST_F(PatchMesher, KeepsTagsAndInternalLines) {
  points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // The second edge runs against the others, so the loop must close whatever the direction of its
  // edges.
  edges = {{1, 2, 7}, {3, 2, 8}, {3, 4, 9}, {4, 1, 10}};
  add_line({{0.3, 0.4}, {0.7, 0.5}}, false, 2, 5);
  ASSERT_EQ(set_boundary(), VORNIX_OK);
  // The open line became edges 5 and 6; 0 and 7 lie just outside the valid numbers.
  for (const int edge : {5, 6}) ASSERT_EQ(vornix_morvane_boundary_edge_is_internal(session, edge), VORNIX_OK);
  for (const int edge : {0, 7}) EXPECT_EQ(vornix_morvane_boundary_edge_is_internal(session, edge), VORNIX_ERROR);
  const mesh_snapshot mesh = compute();
  EXPECT_TRUE(is_sound_surface(measure(mesh), 1));
  EXPECT_NEAR(measure(mesh).area, 1, 1e-12);
  expect_edges_kept(mesh);
}

TEST_F(PatchMesher, RefusesCallsOutOfOrder) {
  add_square(0, 1, 1);
  // Only four vertices exist, so the last edge now points past them.
  edges.back()[1] = 5;
  EXPECT_EQ(set_boundary(), VORNIX_ERROR);
  EXPECT_EQ(vornix_morvane_compute_mesh(session), VORNIX_ERROR);

  edges.back()[1] = 1;
  // The refused boundary did not use up the session's single chance to take one.
  ASSERT_EQ(set_boundary(), VORNIX_OK);
  EXPECT_EQ(set_boundary(), VORNIX_ERROR);
  EXPECT_EQ(vornix_morvane_regain_mesh(session), VORNIX_ERROR);
  expect_edges_kept(compute());
  EXPECT_EQ(vornix_morvane_regain_mesh(session), VORNIX_OK);
  EXPECT_EQ(vornix_morvane_compute_mesh(session), VORNIX_ERROR);
  EXPECT_EQ(vornix_morvane_boundary_edge_is_internal(session, 1), VORNIX_ERROR);
  EXPECT_EQ(set_boundary(), VORNIX_ERROR);
  vornix_morvane_session_delete(session);
}

TEST_F(PatchMesher, RefusesARepeatedEdge) {
  add_square(0, 1, 2);
  edges.push_back(edges.front());
  // The duplicate is accepted with the boundary and refused only by the computation.
  ASSERT_EQ(set_boundary(), VORNIX_OK);
  EXPECT_EQ(vornix_morvane_compute_mesh(session), VORNIX_ERROR);
}

}  // namespace
