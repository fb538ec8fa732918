#include <random>

#include "dravel/fixture.h"
#include "dravel/triangulation/d2d.h"
#include "dravel/triangulation/face_triangulation.h"
#include "support/processor_time.h"

namespace {

// The points are numbered from 1 here, and after the corners of the square in the record.
constexpr int number(int point) { return dravel_d2d::kCornerCount + point; }

dravel_d2d triangulate(const std::vector<vec2>& points, const std::vector<vx_pair>& boundaries) {
  box2 box;
  for (const vec2 p : points) box.add(p);
  dravel_d2d d2d;
  dravel_d2d_init_box(d2d, box);
  dravel_d2d_reserve_vertices(d2d, number(vx_count(points)));
  for (int i = 0; const vec2 p : points) {
    const vec3 xyz{p.x, p.y, 0};
    dravel_d2d_add_vertex(d2d, number(++i), p, &xyz);
  }
  for (const auto [a, b] : boundaries) d2d.constraints.insert({number(a), number(b)});
  dravel_d2d_insert_vertices(d2d);
  dravel_d2d_restore_edges(d2d);
  dravel_d2d_mark_domain(d2d);
  dravel_d2d_compact(d2d);
  return d2d;
}

std::vector<vx_pair> loop_of(int count) {
  std::vector<vx_pair> sides;
  for (int i = 1; i <= count; ++i) sides.push_back({i, i % count + 1});
  return sides;
}

void expect_valid(const dravel_d2d& d2d) {
  const int inserted = d2d.vertex_count() - vx_count(d2d.rejected_vertices);
  ASSERT_EQ(d2d.triangle_count(), 2 * inserted - 6);
  EXPECT_EQ(dravel_d2d_check(d2d), VX_OK);

  dravel_d2d rebuilt = d2d;
  rebuilt.adjacency_valid = false;
  dravel_d2d_build_adjacency(rebuilt);
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    const auto [a, b, c] = d2d.triangles[t].vertices;
    ASSERT_GT(dravel_d2d_signed_area(d2d, a, b, c), 0);
    ASSERT_EQ(d2d.triangles[t].neighbours, rebuilt.triangles[t].neighbours);
    ASSERT_GE(d2d.triangles[d2d.vertices[a].triangle].corner_of(a), 0);
  }
}

TEST(Triangulator, FillsPolygons) {
  std::mt19937 random(1);
  // A circle, whose points all tie in the Delaunay test, then ever more jagged stars.
  for (const auto& [count, roughness] : {std::pair{500, 0.0}, {300, 0.02}, {60, 0.3}, {20, 0.7}}) {
    SCOPED_TRACE(count);
    std::vector<vec2> points;
    for (int i = 0; i < count; ++i) {
      const double angle = 2 * std::numbers::pi * i / count, radius = 1 - roughness * (random() % 1000) / 1000;
      points.push_back(vec2{5, -3} + radius * vec2{std::cos(angle), std::sin(angle)});
    }
    double area = 0;
    for (const auto [a, b] : loop_of(count)) area += cross(points[a - 1], points[b - 1]) / 2;

    dravel_d2d d2d = triangulate(points, loop_of(count));
    expect_valid(d2d);
    EXPECT_TRUE(d2d.rejected_vertices.empty() && d2d.rejected_edges.empty());
    EXPECT_NEAR(dravel_d2d_area_in_space(d2d), area, 1e-9);
    for (const vec2 p : points) {
      EXPECT_TRUE(dravel_d2d_locate(d2d, lerp({5, -3}, p, 0.99)));
      EXPECT_FALSE(dravel_d2d_locate(d2d, lerp({5, -3}, p, 1.01)));
    }
  }
}

TEST(Triangulator, FlipsToReachSidesThatAreNotDelaunay) {
  // The points above and below the long sides of a thin rectangle draw edges across it.
  const dravel_d2d d2d =
      triangulate({{0, 0}, {10, 0}, {10, 1}, {0, 1}, {3, -0.2}, {4, 1.2}, {7, -0.3}, {8, 1.1}}, loop_of(4));
  expect_valid(d2d);
  EXPECT_TRUE(d2d.rejected_edges.empty());
  EXPECT_NEAR(dravel_d2d_area_in_space(d2d), 10, 1e-12);
}

TEST(Triangulator, NamesWhatBlocksAVertexOrAnEdge) {
  const dravel_d2d d2d =
      triangulate({{0, 0}, {2, 2}, {0, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}, {2, 2}}, {{1, 2}, {3, 4}, {5, 7}});
  expect_valid(d2d);
  ASSERT_EQ(d2d.rejected_vertices.size(), 1u);
  EXPECT_EQ(d2d.rejected_vertices[0].vertex, number(8));
  EXPECT_EQ(d2d.rejected_vertices[0].nearest, number(2));
  ASSERT_EQ(d2d.rejected_edges.size(), 2u);
  EXPECT_EQ(d2d.rejected_edges[0].blocker.sorted(), (vx_pair{number(1), number(2)}));
  EXPECT_EQ(d2d.rejected_edges[1].blocker, (vx_pair{number(6), 0}));
}

TEST(Triangulator, ColoursAdjacentRegionsOfOneTriangleOnce) {
  std::vector<vx_pair> sides = loop_of(4);
  sides.push_back({1, 3});
  EXPECT_NEAR(dravel_d2d_area_in_space(triangulate({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, sides)), 1, 1e-12);
}

TEST(Triangulator, LaterRunKeepsConstraintsAndRefusesVerticesOnThem) {
  dravel_d2d d2d = triangulate({{0, 0}, {4, 0}, {4, 1}, {0, 1}}, loop_of(4));
  for (int i = 4; const vec3 p : {vec3{2, 0.01, 0}, {1, 0, 0}}) dravel_d2d_add_vertex(d2d, number(++i), {p.x, p.y}, &p);
  dravel_d2d_insert_vertices(d2d);
  dravel_d2d_mark_domain(d2d);
  dravel_d2d_compact(d2d);
  expect_valid(d2d);
  ASSERT_EQ(d2d.rejected_vertices.size(), 1u);
  EXPECT_EQ(d2d.rejected_vertices[0].vertex, number(6));
  EXPECT_NEAR(dravel_d2d_area_in_space(d2d), 4, 1e-12);
}

TEST(Triangulator, RefusesEveryVertexOnAVertexAndBuildsWhatTheOthersAlone) {
  std::mt19937 random(2);
  std::vector<vec2> points;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j)
      points.push_back({i + 0.3 * (random() % 1000) / 1000, j + 0.3 * (random() % 1000) / 1000});
  }
  const int count = vx_count(points);
  const dravel_d2d alone = triangulate(points, {});
  std::vector<vec2> twice = points;
  twice.insert(twice.end(), points.begin(), points.end());
  const dravel_d2d both = triangulate(twice, {});

  expect_valid(both);
  ASSERT_EQ(vx_count(both.rejected_vertices), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(both.rejected_vertices[i].vertex, number(count + i + 1));
    EXPECT_EQ(both.rejected_vertices[i].nearest, number(i + 1));
  }
  ASSERT_EQ(both.triangle_count(), alone.triangle_count());
  for (int t = 1; t <= alone.triangle_count(); ++t) ASSERT_EQ(both.triangles[t].vertices, alone.triangles[t].vertices);
}

TEST(Triangulator, SkipsRemovedVerticesAndTheirConstraints) {
  dravel_d2d d2d = triangulate({{0, 0}, {4, 0}, {4, 1}, {0, 1}}, loop_of(4));
  const vec3 p{2, 0.5, 0};
  dravel_d2d_add_vertex(d2d, number(5), {p.x, p.y}, &p);
  d2d.vertices[number(5)].flags.set(dravel_d2d_vertex_flag::removed);
  d2d.constraints.insert({number(1), number(5)});
  dravel_d2d_insert_vertices(d2d);
  dravel_d2d_restore_edges(d2d);
  EXPECT_EQ(d2d.vertices[number(5)].triangle, 0);
  EXPECT_TRUE(d2d.rejected_vertices.empty() && d2d.rejected_edges.empty());
}

void expect_same_records(const dravel_d2d& d2d, const dravel_d2d& before) {
  ASSERT_EQ(d2d.vertex_count(), before.vertex_count());
  ASSERT_EQ(d2d.triangle_count(), before.triangle_count());
  for (int v = 1; v <= d2d.vertex_count(); ++v) {
    EXPECT_EQ(d2d.at(v), before.at(v));
    EXPECT_EQ(d2d.vertices[v].triangle, before.vertices[v].triangle);
    EXPECT_EQ(d2d.vertices[v].flags, before.vertices[v].flags);
  }
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    EXPECT_EQ(d2d.triangles[t].vertices, before.triangles[t].vertices);
    EXPECT_EQ(d2d.triangles[t].neighbours, before.triangles[t].neighbours);
    EXPECT_EQ(d2d.triangles[t].marks, before.triangles[t].marks);
  }
  EXPECT_EQ(d2d.inserted_limit, before.inserted_limit);
  EXPECT_EQ(d2d.restored_limit, before.restored_limit);
  // Walks start from the grid: a cell left on a vertex taken back would start them elsewhere.
  ASSERT_EQ(d2d.grid.side, before.grid.side);
  for (int column = 0; column < d2d.grid.side; ++column) {
    for (int row = 0; row < d2d.grid.side; ++row) EXPECT_EQ(d2d.grid.cell(column, row), before.grid.cell(column, row));
  }
}

// Watched trials that insert a vertex and flip a constraint in, one dropping it again and one keeping it, are taken
// back to the records they found, one at a time or together, and the same trial made again does what it did before.
TEST(Triangulator, TakesWatchedChangesBack) {
  std::mt19937 random(3);
  std::vector<vec2> points;
  for (int i = 0; i < 60; ++i) points.push_back({(random() % 1000) / 100.0, (random() % 1000) / 100.0});
  dravel_d2d d2d = triangulate(points, {});
  const dravel_d2d before = d2d;

  const auto trial = [&](dravel_d2d& t, int point, vec2 at, bool keeps_constraint) {
    const vec3 p{at.x, at.y, 0};
    dravel_d2d_add_vertex(t, number(point), at, &p);
    dravel_d2d_insert_vertices(t);
    const vx_unordered_pair across{number(point - 60), number(point - 59)};
    t.constraints.insert(across, {true, false});
    dravel_d2d_restore_edges(t);
    if (!keeps_constraint) t.constraints.remove(across);
  };
  dravel_d2d_watch(d2d);
  trial(d2d, 61, {5.01, 4.97}, false);
  const dravel_d2d after_one = d2d;
  ASSERT_TRUE(dravel_d2d_take_back(d2d));
  expect_same_records(d2d, before);
  ASSERT_NE(after_one.triangle_count(), before.triangle_count());

  dravel_d2d_watch(d2d);
  trial(d2d, 61, {5.01, 4.97}, false);
  expect_same_records(d2d, after_one);
  dravel_d2d_watch(d2d);
  trial(d2d, 62, {2.03, 7.9}, true);
  ASSERT_EQ(d2d.constraints.size(), before.constraints.size() + 1);
  ASSERT_TRUE(dravel_d2d_take_back(d2d, 2));
  expect_same_records(d2d, before);
  EXPECT_EQ(d2d.constraints.size(), before.constraints.size());
  EXPECT_FALSE(dravel_d2d_take_back(d2d));

  // A change that leaves fewer constraints than it found is not taken back.
  trial(d2d, 61, {5.01, 4.97}, true);
  dravel_d2d_watch(d2d);
  d2d.constraints.remove(d2d.constraints.key(1));
  EXPECT_FALSE(dravel_d2d_take_back(d2d));
  EXPECT_TRUE(d2d.constraints.empty());
}

// Trials watched one after the other, some of which grow the grid, are taken back by random counts against copies
// made where each began. Forgotten stretches are out of reach: a take-back that would need one refuses and changes
// nothing, and one within the latest kept goes back exactly.
TEST(Triangulator, TakesBackWithinTheKeptStretchesOnly) {
  std::mt19937 random(11);
  const auto coordinate = [&] { return (random() % 100000) / 10000.0; };
  std::vector<vec2> points;
  for (int i = 0; i < 40; ++i) points.push_back({coordinate(), coordinate()});
  dravel_d2d d2d = triangulate(points, {});
  std::vector<dravel_d2d> at_watch;  // the state where each stretch still kept began
  int grown = 0, refused = 0;
  for (int step = 0; step < 400; ++step) {
    const unsigned choice = random() % 10;
    if (choice < 6) {
      at_watch.push_back(d2d);
      dravel_d2d_watch(d2d);
      const int side = d2d.grid.side;
      if (choice == 0) dravel_d2d_reserve_vertices(d2d, d2d.vertex_count() + 30);
      grown += d2d.grid.side != side;
      const int vertex = d2d.vertex_count() + 1;
      const vec2 at{coordinate(), coordinate()};
      const vec3 xyz{at.x, at.y, 0};
      dravel_d2d_add_vertex(d2d, vertex, at, &xyz);
      dravel_d2d_insert_vertices(d2d);
      d2d.constraints.insert({vertex, number(1 + static_cast<int>(random() % 40))}, {true, false});
      dravel_d2d_restore_edges(d2d);
    } else if (choice < 7) {
      const int count = static_cast<int>(random() % 4);
      dravel_d2d_forget_oldest_stretches(d2d, count);
      at_watch.erase(at_watch.begin(), at_watch.begin() + std::min<size_t>(count, at_watch.size()));
    } else {
      // A few, all that are kept, or one more.
      const int kept = vx_count(at_watch);
      const int count = choice == 7 ? 1 + static_cast<int>(random() % 3) : choice == 8 ? std::max(kept, 1) : kept + 1;
      if (count > kept) {
        const dravel_d2d before = d2d;
        EXPECT_FALSE(dravel_d2d_take_back(d2d, count));
        expect_same_records(d2d, before);
        ++refused;
        continue;
      }
      ASSERT_TRUE(dravel_d2d_take_back(d2d, count));
      expect_same_records(d2d, at_watch[at_watch.size() - count]);
      EXPECT_EQ(d2d.constraints.size(), at_watch[at_watch.size() - count].constraints.size());
      at_watch.resize(at_watch.size() - count);
    }
    ASSERT_EQ(dravel_d2d_watched_stretches(d2d), vx_count(at_watch));
  }
  EXPECT_GT(grown, 0);
  EXPECT_GT(refused, 0);
}

using FaceTriangulation = DravelTest;

TEST_F(FaceTriangulation, HolesAreOutsideAndInternalCurvesSeparateNothing) {
  vornix_cad_face* plate = builder.plane({});
  builder.lines(plate, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  builder.lines(plate, {{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}});
  builder.internal_line(plate, {0.05, 0.3}, {0.2, 0.3});
  builder.internal_line(plate, {0.2, 0.3}, {0.1, 0.6});
  builder.internal_line(plate, {0.1, 0.6}, {0.05, 0.3});
  builder.point(plate, {0.9, 0.5});
  load_connected();
  dravel_face_points_merge(face(), curve(11).ends[0].face_point, curve(11).ends[1].face_point);

  ASSERT_EQ(dravel_face_triangulate_uv(face()), VX_OK);
  dravel_d2d& d2d = *face().plane.uv_triangulation;
  expect_valid(d2d);
  EXPECT_TRUE(d2d.rejected_vertices.empty() && d2d.rejected_edges.empty());
  EXPECT_NEAR(dravel_d2d_area_in_space(d2d), 0.75, 1e-12);
  EXPECT_TRUE(dravel_d2d_locate(d2d, {0.11, 0.4}));
  EXPECT_TRUE(dravel_d2d_locate(d2d, {0.25, 0.51}));
  EXPECT_FALSE(dravel_d2d_locate(d2d, {0.5, 0.5}));
  EXPECT_FALSE(dravel_d2d_locate(d2d, {40, 0.5}));
}

// Two internal lines that cross without a common point, and a point: the plain triangulation cannot restore both
// lines, while that of sliver recognition, which only asks how thin the face's outline is, takes the four sides alone.
TEST_F(FaceTriangulation, SliverRecognitionTakesTheBoundaryCurvesOnly) {
  for (const bool sliver_detection : {false, true}) {
    SCOPED_TRACE(sliver_detection);
    vx_owned<vornix_context> plate_context{vornix_context_new()};
    example::cad_builder plate_builder{plate_context.get()};
    dravel_session plate_session{plate_context.get()};
    if (sliver_detection) plate_session.entity_options.set(dravel_entity_option::sliver_detection);
    vornix_cad_face* plate = plate_builder.plane({});
    plate_builder.lines(plate, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    plate_builder.internal_line(plate, {0.2, 0.2}, {0.8, 0.8});
    plate_builder.internal_line(plate, {0.2, 0.8}, {0.8, 0.2});
    plate_builder.point(plate, {0.9, 0.5});
    dravel_model& model = load_model(plate_session, plate_context.get(), plate_builder.cad());
    dravel_face_merge_close_points(model.face(1));
    ASSERT_EQ(dravel_face_triangulate_uv(model.face(1)), VX_OK);
    const dravel_d2d& d2d = *model.face(1).plane.uv_triangulation;
    int inside = 0;
    for (int v = dravel_d2d::kCornerCount + 1; v <= d2d.vertex_count(); ++v) {
      const vec3 uv = d2d.vertices[v].xyz;  // the plane is that of (u, v)
      inside += uv.x > 0 && uv.x < 1 && uv.y > 0 && uv.y < 1;
    }
    EXPECT_EQ(inside == 0, sliver_detection) << inside;
    EXPECT_EQ(d2d.rejected_edges.empty(), sliver_detection);
    EXPECT_TRUE(d2d.rejected_vertices.empty());
    EXPECT_NEAR(dravel_d2d_area_in_space(d2d), 1, 1e-12);
  }
}

}  // namespace

// The unfolded face of a cone of 14,000 slivers, bounded by its rim and the two sides of its seam. The vertices of the
// rim lie on one circle, and most triangles that a new one has in its circle leave its cavity again, one by one:
// scanning the cavity from its start after each took 100 s.
TEST(Triangulator, FillsAnUnfoldedConeOfManySlivers) {
  constexpr int kRim = 14000;
  constexpr double kMostProcessorSeconds = 10 * kBuildSlowdown;
  constexpr double kRadius = 1.4142135623730951, kAngle = 4.442882938158366;
  std::vector<vec2> points;
  for (int i = 0; i <= kRim; ++i) {
    const double angle = kAngle * (i - kRim / 2) / kRim;
    points.push_back(kRadius * vec2{std::sin(angle), 1 - std::cos(angle)});
  }
  points.push_back({0, kRadius});
  dravel_d2d d2d;
  const double seconds = processor_seconds_of([&] { d2d = triangulate(points, loop_of(vx_count(points))); });
  expect_valid(d2d);
  EXPECT_TRUE(d2d.rejected_vertices.empty());
  EXPECT_TRUE(d2d.rejected_edges.empty());
  EXPECT_LT(seconds, kMostProcessorSeconds);
}
