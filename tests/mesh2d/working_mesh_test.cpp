// Insertion, the elementary operators, compaction and import, each followed by the validator.
#include <gtest/gtest.h>

#include <random>

#include "mesh2d/delaunay/cavity.h"
#include "mesh2d/delaunay/in_circle.h"
#include "mesh2d/finish.h"
#include "mesh2d/import.h"
#include "mesh2d/measures.h"
#include "mesh2d/operators.h"
#include "mesh2d/sizing.h"
#include "test_face.h"
#include "util/handles.h"
#include "validator.h"

namespace {

// The unit square as two triangles; its corners are vertices 5 to 8. The size tells the points apart.
class WorkingMesh : public testing::Test {
 protected:
  void SetUp() override {
    face.size = [](vec2 uv) { return 1 + uv.x; };
    face.add_loop(rectangle({0, 0}, {1, 1}));
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    // Taken before any insertion, so the count covers just the vertices that exist once the
    // boundary is meshed.
    mesh().boundary_vertex_count = mesh().vertex_count();
    kelvra_mesh2d_allocate_quad_partners(mesh());
    kelvra_mesh2d_allocate_caches(mesh());
  }

  kelvra_mesh2d& mesh() { return face.mesh(); }

  // Each call adds a vertex, even when the location is then refused. Such a vertex stays in the
  // arrays without the inserted flag, and is_valid passes over it.
  bool locate(vec2 raw, bool relaxed = true) {
    EXPECT_EQ(kelvra_mesh2d_add_evaluated_vertex(mesh(), mesh().to_scaled(raw), cavity.vertex), VX_OK);
    cavity.metric = mesh().vertex_metrics[cavity.vertex];
    return kelvra_mesh2d_locate_point(mesh(), cavity, 1e-6f, relaxed);
  }

  int insert(vec2 raw) {
    EXPECT_TRUE(locate(raw));
    EXPECT_EQ(kelvra_mesh2d_insert_vertex(mesh(), cavity), VX_OK);
    // Without this flag is_valid would not check that the vertex has a triangle.
    mesh().vertices[cavity.vertex].flags.set(mesh2d_vertex_flag::inserted);
    return cavity.vertex;
  }

  void scatter(int count) {
    // Stays between 0.01 and 0.99, off the boundary, where locate refuses a point. The product
    // with 0.98 is taken first and is a double, so the division is not an integer one.
    const auto coordinate = [&] { return 0.01 + 0.98 * random() / random.max(); };
    for (int i = 0; i < count; ++i) insert({coordinate(), coordinate()});
  }

  // The pair of triangles on the edge from b to c.
  kelvra_mesh2d_diamond diamond_on(int b, int c) {
    for (int t = 1; t <= mesh().triangle_count(); ++t) {
      const kelvra_mesh2d_triangle& triangle = mesh().triangles[t];
      // The direction matters: of the two triangles on an edge, one runs from b to c and the other
      // from c to b. Asking for (c, b) gives the same pair seen from the other side.
      for (int k = 0; k < 3 && triangle.is_live(); ++k) {
        if (triangle.edge_start(k) == b && triangle.edge_end(k) == c) return kelvra_mesh2d_diamond_at(mesh(), t, k);
      }
    }
    // A t of 0 tells the caller that no live triangle has this edge.
    return {};
  }

  // The square may be cut along either diagonal, so the tests take whichever is there.
  kelvra_mesh2d_diamond square_diagonal() { return diamond_on(5, 7).t ? diamond_on(5, 7) : diamond_on(6, 8); }

  // A refused collapse is not an error: the status is still VX_OK and only the result is false.
  bool collapse(int from, int to, bool allow_flat = false) {
    bool collapsed = false;
    EXPECT_EQ(kelvra_mesh2d_collapse_vertex(mesh(), from, to, nullptr, allow_flat, collapsed), VX_OK);
    return collapsed;
  }

  // Paired triangles are listed as one element of four nodes, so asking for 3 counts the triangles
  // left without a partner. Elements outside the domain are left out.
  int count_inside(int node_count) {
    return std::ranges::count_if(kelvra_mesh2d_build_element_list(mesh()), [&](const kelvra_mesh2d_element& element) {
      return element.node_count == node_count && element.flags != mesh2d_element_flag::outside;
    });
  }

  test_face face;
  // Kept from one call to the next: a criterion, zone or start that a test sets here holds for its
  // later insertions.
  kelvra_mesh2d_cavity cavity;
  std::mt19937 random{1};
};

TEST_F(WorkingMesh, InsertionKeepsTheMeshDelaunayByEitherCriterion) {
  scatter(150);
  cavity.criterion = mesh2d_criterion::metric;
  scatter(150);
  ASSERT_TRUE(is_valid(mesh()));
  // Each point inserted inside the square adds two triangles to the first two: 300 points give
  // 602.
  EXPECT_EQ(count_inside(3), 2 * 300 + 2);
  for (int t = 1; t <= mesh().triangle_count(); ++t) {
    for (int k = 0; k < 3 && mesh().is_usable(t); ++k) {
      if (mesh().triangles[t].is_constrained(k)) continue;
      // The vertex across each free edge must not lie in the triangle's circle. Holding this on
      // every such edge is enough for the whole triangulation to be Delaunay, with the constrained
      // edges excepted.
      EXPECT_FALSE(kelvra_mesh2d_in_circle_iso(mesh(), mesh().uv(kelvra_mesh2d_diamond_at(mesh(), t, k).w), t));
    }
  }
}

TEST_F(WorkingMesh, MetricCircleIsAnEllipse) {
  // Under du² + 100 dv² the ellipse through the square's corners reaches 5.02 along u and 0.502 along v.
  const kelvra_mesh2d_metric metric{1, 0, 100, true};
  for (const int v : {5, 6, 7}) mesh().vertex_metrics[v] = metric;
  const auto holds = [&](vec2 offset) {
    return kelvra_mesh2d_in_metric_circle(mesh(), 5, 6, 7, mesh().to_scaled(vec2{0.5, 0.5} + offset), metric);
  };
  // The corners lie at 0.25 + 100 * 0.25 = 25.25 from the centre, squared in the metric. The
  // offsets here give 25 and 25.1, just inside; the two below both give 25.5, just outside.
  EXPECT_TRUE(holds({5, 0}) && holds({0, 0.501}));
  EXPECT_FALSE(holds({5.05, 0}) || holds({0, 0.505}));
}

TEST_F(WorkingMesh, LocationSaysWhyItRefuses) {
  // The centre lies on the diagonal whichever way the square is cut. The strict search refuses it,
  // while the relaxed one takes the triangles on both sides.
  EXPECT_FALSE(locate({0.5, 0.5}, false));
  EXPECT_EQ(cavity.result, mesh2d_location::not_located);
  EXPECT_TRUE(locate({0.5, 0.5}));
  EXPECT_EQ(cavity.triangles.size(), 2u);
  EXPECT_FALSE(locate({0.5, 0}));
  EXPECT_EQ(cavity.result, mesh2d_location::on_boundary_edge);
  // The point falls on an existing corner. It is refused although the result reads located, so the
  // result alone does not tell success.
  EXPECT_FALSE(locate({1, 1}));
  EXPECT_EQ(cavity.result, mesh2d_location::located);

  // No triangle carries the new zone yet, so the next location must fail.
  cavity.zone = kelvra_mesh2d_next_zone(mesh());
  EXPECT_FALSE(locate({0.5, 0.1}));
  EXPECT_EQ(cavity.result, mesh2d_location::outside_zone);
  mesh().triangles[diamond_on(5, 6).t].zone = cavity.zone;
  insert({0.5, 0.1});
  // The point also lies in the circle of the triangle across the diagonal, but that one is outside
  // the zone. So the cavity is a single triangle, split into three that inherit its zone.
  EXPECT_EQ(std::ranges::count(mesh().triangles, cavity.zone, &kelvra_mesh2d_triangle::zone), 3);
  EXPECT_TRUE(is_valid(mesh()));
}

TEST_F(WorkingMesh, LocationDoesNotStartFromADeletedTriangle) {
  // The deleted triangle keeps its other corners, and with the sentinel vertex they would hold the point.
  cavity.start = kelvra_mesh2d_add_triangle(mesh(), 0, 2, 3);
  ASSERT_TRUE(locate({0.5, 0.1}));
  EXPECT_TRUE(mesh().is_usable(cavity.triangles.front()));
}

TEST_F(WorkingMesh, FlipKeepsPairsAndSparesConstraints) {
  const kelvra_mesh2d_diamond side = diamond_on(5, 6), diagonal = square_diagonal();
  EXPECT_FALSE(kelvra_mesh2d_flip_edge(mesh(), side.t, side.k));
  kelvra_mesh2d_pair(mesh(), diagonal.t, diagonal.k);
  EXPECT_NEAR(kelvra_mesh2d_pair_shape(mesh(), diagonal.t, diagonal.k), 1, 1e-12);
  EXPECT_TRUE(kelvra_mesh2d_flip_edge(mesh(), diagonal.t, diagonal.k));
  // The flip replaces the diagonal by the edge between the two opposite corners, a and w. The pair
  // must survive it, so the square still counts as one quadrangle.
  EXPECT_NE(diamond_on(diagonal.a, diagonal.w).t, 0);
  EXPECT_TRUE(is_valid(mesh()));
  EXPECT_EQ(count_inside(4), 1);
  EXPECT_EQ(count_inside(3), 0);

  mesh().rectangle_triangles = true;
  EXPECT_EQ(count_inside(3), 2);
  mesh().rectangle_triangles = false;
  // Clears one side of the pairing only; the element list then gives both halves as triangles.
  mesh().quad_partner[diagonal.n] = {};
  EXPECT_EQ(count_inside(3), 2);
}

TEST_F(WorkingMesh, MovesAndCollapsesRefuseToFold) {
  const int v = insert({0.5, 0.5}), w = insert({0.25, 0.25});
  vx_vector<int> ball;
  ASSERT_EQ(kelvra_mesh2d_vertex_ball(mesh(), v, ball), VX_OK);
  // After w is inserted, the triangles round v fill the polygon 6, 7, 8, w. The first target lies
  // inside it; the second lies beyond w and would turn triangles over.
  for (const auto& [raw, sound] : {std::pair{vec2{0.7, 0.6}, true}, {vec2{0.2, 0.2}, false}}) {
    EXPECT_EQ(kelvra_mesh2d_ball_move_valid(mesh(), v, mesh().to_scaled(raw), ball), sound);
    EXPECT_EQ(kelvra_mesh2d_ball_orientation_kept(mesh(), v, mesh().to_scaled(raw), ball), sound);
  }
  // Vertex 5 is on the boundary and may not move. In the next line no edge joins w to 7, since v
  // lies between them.
  EXPECT_FALSE(collapse(5, w));
  EXPECT_FALSE(collapse(w, 7));
  EXPECT_TRUE(collapse(v, 6));
  EXPECT_TRUE(is_valid(mesh()));
  // Vertex 1 is a corner of the working square, where the triangles stop at the rim and form no
  // closed ring.
  EXPECT_EQ(kelvra_mesh2d_vertex_ball(mesh(), 1, ball), VX_ERROR);
}

TEST_F(WorkingMesh, CollapseFlattensOnlyWhenAllowed) {
  const int v = insert({0.5, 0.5}), w = insert({0.5, 0.2});
  // Puts w on the line from 5 to 6 by hand. Collapsing v onto 6 then turns the triangle of v, 5
  // and w into one with no area. The validator is not called here, as it rejects flat triangles.
  mesh().vertices[w].uv.y = mesh().uv(5).y;
  EXPECT_FALSE(collapse(v, 6));
  EXPECT_TRUE(collapse(v, 6, true));
}

TEST_F(WorkingMesh, RandomOperationsAndCompactionKeepEveryInvariant) {
  scatter(200);
  int collapses = 0;
  for (int round = 0; round < 1500; ++round) {
    const int t = 1 + random() % mesh().triangle_count(), k = random() % 3;
    if (!mesh().is_usable(t)) continue;
    const kelvra_mesh2d_diamond d = kelvra_mesh2d_diamond_at(mesh(), t, k);
    if (round % 5 == 0) {
      collapses += collapse(d.b, d.c);
    } else if (round % 50 == 1) {
      scatter(1);
    } else if (!mesh().triangles[t].is_constrained(k)) {
      // Even rounds leave the pair as it is and odd rounds flip its edge, so later collapses and
      // insertions also meet paired triangles.
      kelvra_mesh2d_pair(mesh(), t, k);
      if (round % 2) kelvra_mesh2d_flip_edge(mesh(), t, k);
    }
    ASSERT_TRUE(is_valid(mesh())) << round;
  }
  const int vertices = mesh().vertex_count() - collapses, quads = count_inside(4);
  // Guards against a run in which nearly all collapses were refused and compaction had little to
  // remove.
  ASSERT_GT(collapses, 30);
  // Leaves one more vertex that is never inserted. Since the count above was taken before it,
  // compaction has to drop it along with the collapsed ones.
  locate({0.3, 0.3});

  kelvra_mesh2d_compact(mesh());
  ASSERT_TRUE(is_valid(mesh()));
  EXPECT_EQ(mesh().vertex_count(), vertices);
  // A triangulated square with V vertices, four of them on its rim, has 2V - 6 triangles: 2 for
  // the bare corners, 10 for 8 vertices.
  EXPECT_EQ(mesh().triangle_count(), 2 * vertices - 6);
  EXPECT_EQ(count_inside(4), quads);
  // The size was 1 + u at each point, so a size that did not move with its vertex during
  // renumbering would show here.
  for (int v = 5; v <= vertices; ++v) EXPECT_NEAR(mesh().sizes[v].iso(), 1 + mesh().xyz(v).x, 1e-6);
}

TEST_F(WorkingMesh, AdjacencyRefusesAnEdgeOfThreeTriangles) {
  // The edge from 5 to 6 already has a triangle on either side, so this is its third.
  kelvra_mesh2d_add_triangle(mesh(), 5, 6, 3);
  mesh().adjacency_valid = false;
  EXPECT_EQ(kelvra_mesh2d_init_adjacency(mesh()), VX_ERROR);
}

TEST_F(WorkingMesh, QuadrilateralsAreJudgedByShapeAndSize) {
  // A limit of 1.1 is above any cosine and leaves the decision to convexity, fold or size. For the
  // corner of 45 degrees the cosine is 0.707, which passes under 0.8 but not under 0.6.
  const struct {
    vec3 third_corner;
    kelvra_mesh2d_quad_limits limits;
    bool acceptable;
  } cases[] = {
      {{1, 1, 0}, {{0.01, 0}, 0.99, true, true}, true},
      {{0.5, 0.5, 0}, {{1.1, 0}}, false},  // straight
      {{0.3, 0.3, 0}, {{1.1, 0}}, false},  // concave
      {{2, 1, 0}, {{0.8, 0}}, true},       // a corner of 45 degrees
      {{2, 1, 0}, {{0.6, 0}}, false},
      {{1, 1, 1}, {{1.1, 0}, 0.7}, true},  // folded by 60 degrees
      {{1, 1, 1}, {{1.1, 0}, 0.8}, false},
      {{5, 1, 0}, {{1.1, 0}}, true},  // a long side
      {{5, 1, 0}, {{1.1, 0}, 0, false, true}, false},
  };
  for (const auto& each : cases) {
    mesh().vertices[7].xyz = each.third_corner;
    EXPECT_EQ(kelvra_mesh2d_quad_acceptable(mesh(), {5, 6, 7, 8}, each.limits, mesh2d_quad_place::interior),
              each.acceptable)
        << &each - cases;
  }
  mesh().vertices[7].uv = mesh().to_scaled({0.3, 0.3});
  mesh().vertices[7].xyz = {0.3, 0.3, 0};
  EXPECT_FALSE(kelvra_mesh2d_quad_convex_uv(mesh(), {6, 7, 8, 5}));
  EXPECT_FALSE(kelvra_mesh2d_quad_unfolded(mesh(), {5, 6, 7, 8}));
}

TEST_F(WorkingMesh, ImportReplacesTheDomain) {
  const vx_owned<vornix_context> context(vornix_context_new());
  vornix_mesh* input = vornix_mesh_new_in_memory(context.get());
  const vec3 inner{0.6, 0.7, 0};
  const int quadrangle[] = {1, 2, 5, 4}, triangles[2][3] = {{2, 3, 5}, {3, 4, 5}};
  vornix_mesh_set_vertex_count(input, 5);
  // Only the inner vertex gets coordinates. Input vertices 1 to 4 stand for the boundary vertices
  // 5 to 8 that the mesh already has, and input vertex 5 becomes vertex 9.
  vornix_mesh_set_vertex_coordinates(input, 5, inner.data());
  vornix_mesh_set_quadrangle_count(input, 1);
  vornix_mesh_set_quadrangle_vertices(input, 1, quadrangle);
  vornix_mesh_set_triangle_count(input, 2);
  for (const int i : {1, 2}) vornix_mesh_set_triangle_vertices(input, i, triangles[i - 1]);

  ASSERT_EQ(kelvra_mesh2d_import_mesh(mesh(), input), VX_OK);
  EXPECT_TRUE(is_valid(mesh()));
  EXPECT_NEAR(distance(mesh().xyz(9), inner), 0, 1e-12);
  EXPECT_EQ(count_inside(4), 1);
  EXPECT_EQ(count_inside(3), 2);
  // The quadrangle becomes vertices 5, 6, 9, 8, cut from 5 to 9 into two triangles that are
  // partners.
  EXPECT_EQ(mesh().partner(diamond_on(5, 9).t), diamond_on(5, 9).n);
}

}  // namespace
