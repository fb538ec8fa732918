// Point location and the vertex mover on hand-built cubes of tetrahedra, checked against brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "util/vec.h"
#include "volume/fixture.h"
#include "volume/insertion/inm.h"
#include "volume/insertion/insertion.h"
#include "volume/store/adjacency.h"
#include "volume/store/geometry.h"

namespace {

using ovrin::kernel::Inm;
using ovrin::kernel::InmLocator;
using ovrin::kernel::InmPass;
using ovrin::kernel::SingleKernel;
using ovrin::kernel::VertexMover;

// The five-tetrahedron unit cube, ready for insertions, with the given points inserted.
struct cube : SingleKernel {
  explicit cube(const std::vector<std::array<double, 3>>& points = {}, int kind = ovrin::store::kSurfaceVertex) {
    quiet(*this);
    five_tetra_cube(*this);
    EXPECT_EQ(ovrin_legacy_build_tetra_neighbours(*this), 0);
    EXPECT_EQ(ovrin_legacy_build_vertex_valence(*this), 0);
    EXPECT_EQ(ovrin_legacy_build_vertex_seed_tetra(*this), 0);
    EXPECT_EQ(ovrin_legacy_acquire_vertex_marks(*this), 0);
    EXPECT_EQ(ovrin_legacy_acquire_tetra_marks(*this), 0);
    EXPECT_EQ(ovrin_legacy_build_tetra_geometry_cache(*this), 0);
    ovrin_legacy_install_measure_callbacks(*this);
    Inm engine(*this, 333);
    InmPass pass;
    pass.max_removals = pass.max_expansions = 1000;
    pass.options = ovrin::kernel::ExhaustiveLocate;
    for (const auto& p : points) {
      engine.point = add_point(*this, p[0], p[1], p[2], kind);
      int inserted = 0;
      EXPECT_EQ(engine.Insert(pass, &inserted), 0);
      EXPECT_EQ(inserted, 1);
    }
  }

  const int* tetra(int t) const { return mesh.tetra_vertices + 4L * (t - 1); }
  const double* at(int v) const { return mesh.vertex_xyz + 3L * (v - 1); }
  bool live(int t) const { return tetra(t)[0] != 0; }
  bool contains(int t, const double* p, double tolerance = 1e-12) const {
    for (int f = 0; f < 4; ++f) {
      const double* q[4] = {at(tetra(t)[0]), at(tetra(t)[1]), at(tetra(t)[2]), at(tetra(t)[3])};
      q[f] = p;
      if (ovrin_legacy_orient3d(q[0], q[1], q[2], q[3]) < -tolerance) return false;
    }
    return true;
  }
  // Live tetrahedra having every one of the given vertices.
  std::set<int> around(std::initializer_list<int> vertices) const {
    std::set<int> out;
    for (int t = 1; t <= mesh.tetra_count; ++t)
      if (live(t) && std::all_of(vertices.begin(), vertices.end(),
                                 [&](int v) { return std::count(tetra(t), tetra(t) + 4, v) == 1; }))
        out.insert(t);
    return out;
  }
  // The nearest vertex that lies in the mesh, and its squared distance.
  std::pair<int, double> nearest(const double* p) const {
    std::pair<int, double> best{0, INFINITY};
    for (int v = 1; v <= mesh.vertex_count; ++v) {
      if (mesh.vertex_seed_tetra[v - 1] == 0) continue;
      if (const double d = distance2(vec3::load(p), vec3::load(at(v))); d < best.second) best = {v, d};
    }
    return best;
  }
};

std::vector<std::array<double, 3>> one_point(double x, double y, double z) { return {std::array<double, 3>{x, y, z}}; }

std::vector<std::array<double, 3>> random_points(int n, unsigned seed, double low, double high) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> coordinate(low, high);
  std::vector<std::array<double, 3>> out(n);
  for (auto& p : out) p = {coordinate(random), coordinate(random), coordinate(random)};
  return out;
}

struct owned_list {
  explicit owned_list(int n) : list(ovrin_legacy_int_list_new(n)) {}
  ~owned_list() { ovrin_legacy_int_list_free(list); }
  std::set<int> items() const { return {list->items, list->items + list->count}; }
  ovrin_legacy_int_list* list;
};

TEST(VolumeLocation, TheWalkEndsInTheTetrahedronThatHoldsThePoint) {
  cube kernel(random_points(120, 3, 0.02, 0.98));
  InmLocator locator;
  Inm::Bind(locator, kernel);
  for (const auto& p : random_points(200, 4, 0.0, 1.0)) {
    for (int start : {0, 1, kernel.mesh.tetra_count / 2}) {
      while (start > 0 && !kernel.live(start)) --start;
      int t = 0;
      ASSERT_EQ(Inm::Walk(locator, p.data(), start, &t), 0);
      ASSERT_NE(t, 0);
      EXPECT_TRUE(kernel.contains(t, p.data(), 1e-9)) << p[0] << " " << p[1] << " " << p[2] << " from " << start;
    }
  }
  int t = 0;
  EXPECT_EQ(Inm::Walk(locator, nullptr, 0, &t), -1);
}

TEST(VolumeLocation, TheNearestVertexIsTheNearestOfTheMesh) {
  cube kernel(random_points(120, 5, 0.02, 0.98));
  // A vertex left out of the mesh is never an answer.
  const int stray = add_point(kernel, 0.5, 0.5, 0.5, ovrin::store::kSurfaceVertex);
  InmLocator locator;
  Inm::Bind(locator, kernel);
  auto queries = random_points(150, 6, -0.2, 1.2);
  queries.push_back({0.5, 0.5, 0.5});
  for (const auto& p : queries) {
    const auto [expected, expected_d2] = kernel.nearest(p.data());
    int v = 0;
    double d2 = 0;
    ASSERT_EQ(Inm::NearestVertex(locator, p.data(), 0, true, &d2, &v), 0);
    EXPECT_EQ(v, expected) << p[0] << " " << p[1] << " " << p[2];
    EXPECT_EQ(d2, expected_d2);
    // Without the exhaustive pass the answer is only some vertex of the mesh near the point.
    ASSERT_EQ(Inm::NearestVertex(locator, p.data(), 0, false, &d2, &v), 0);
    ASSERT_NE(v, 0);
    EXPECT_NE(v, stray);
    EXPECT_NE(kernel.mesh.vertex_seed_tetra[v - 1], 0);
    EXPECT_EQ(d2, distance2(vec3::load(p.data()), vec3::load(kernel.at(v))));
    EXPECT_GE(d2, expected_d2);
  }
  // A point on a vertex answers it at distance 0.
  int v = 0;
  double d2 = 1;
  ASSERT_EQ(Inm::NearestVertex(locator, kernel.at(20), 0, false, &d2, &v), 0);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(d2, 0.0);
}

// Within the resolution of a vertex the search answers its whole ball, of an edge its whole shell, of a face both
// tetrahedra on it; elsewhere the one tetrahedron holding the point.
TEST(VolumeLocation, FindSnapsToVerticesEdgesAndFaces) {
  cube kernel(one_point(0.5, 0.5, 0.5));
  kernel.mesh.numerical_resolution = 1e-3;
  const int centre = 9;
  InmLocator locator;
  Inm::Bind(locator, kernel);
  const double near = 4e-4;
  struct query {
    const char* what;
    std::array<double, 3> point;
    std::set<int> expected;
  } queries[] = {
      {"near the centre", {0.5 + near, 0.5, 0.5 - near}, kernel.around({centre})},
      {"near a corner", {near, near, 0}, kernel.around({1})},
      {"on the interior edge from the centre to a corner", {0.25 + near, 0.25, 0.25}, kernel.around({centre, 1})},
      {"on the boundary edge of two corners", {0.5, near, 0}, kernel.around({1, 2})},
      {"on the face of the centre and a side of the base", {0.5, 0.15 + near / 4, 0.15}, kernel.around({centre, 1, 2})},
  };
  owned_list stack(11), result(11);
  for (const query& q : queries) {
    SCOPED_TRACE(q.what);
    ASSERT_FALSE(q.expected.empty());
    int status = 0;
    ASSERT_EQ(Inm::Find(locator, q.point.data(), 0, stack.list, result.list, &status), 0);
    EXPECT_EQ(status, ovrin::kernel::kFindFinished);
    EXPECT_EQ(result.items(), q.expected);
  }
  // Three tetrahedra of the plain cube meet at the diagonal of its base; the search starts in the middle one.
  cube plain;
  plain.mesh.numerical_resolution = 1e-3;
  InmLocator plain_locator;
  Inm::Bind(plain_locator, plain);
  const double diagonal[3] = {0.5, 0.5, near};
  int shell_status = 0;
  ASSERT_EQ(Inm::Find(plain_locator, diagonal, 0, stack.list, result.list, &shell_status), 0);
  EXPECT_EQ(result.items(), plain.around({2, 4}));
  EXPECT_EQ(plain.around({2, 4}).size(), 3u);

  const double inside[3] = {0.2, 0.1, 0.05};
  int status = 0;
  ASSERT_EQ(Inm::Find(locator, inside, 0, stack.list, result.list, &status), 0);
  ASSERT_EQ(result.list->count, 1);
  EXPECT_TRUE(kernel.contains(result.list->items[0], inside));
}

// ---- The vertex mover ----

// A cube with an armour vertex at its centre, joined to the twelve triangles of the cube's sides.
struct centred : cube {
  centred() : cube(one_point(0.5, 0.5, 0.5), ovrin::store::kArmourOrCentre) {
    mover.Reset();
    mover.vertex = 9;
  }
  const double* position() const { return at(9); }
  double smallest_ball_volume() const {
    double v = INFINITY;
    for (int t : around({9})) v = std::min(v, ovrin_legacy_tetra_volume(*this, tetra(t)[0], tetra(t)[1], tetra(t)[2], tetra(t)[3]));
    return v;
  }
  VertexMover mover{*this, 111};
};

TEST(VolumeVertexMover, MovesAsFarAsTheBallStaysAboveTheFloor) {
  ovrin::kernel::MoveParams floor;
  floor.volume_floor = 1e-3;
  struct move {
    const char* what;
    std::array<double, 3> target;
    bool reaches;
  } moves[] = {{"a short move", {0.55, 0.5, 0.45}, true}, {"through the ball", {0.5, 3.0, 0.5}, false}};
  for (const move& m : moves) {
    SCOPED_TRACE(m.what);
    centred kernel;
    int collected = 0;
    ASSERT_EQ(kernel.mover.CollectBall(&collected), 0);
    ASSERT_EQ(collected, 1);
    EXPECT_EQ(kernel.mover.ball->count, 12);
    EXPECT_EQ(kernel.mover.link->count, 8);
    int moved = 0;
    ASSERT_EQ(kernel.mover.Shake(m.target.data(), 1e-6, floor, &moved), 0);
    EXPECT_GT(moved, 0);
    const double* p = kernel.position();
    if (m.reaches) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], m.target[k]);
    } else {
      EXPECT_NEAR(p[0], 0.5, 1e-15);
      EXPECT_GT(p[1], 0.5);
      EXPECT_LT(p[1], 1.0);
    }
    EXPECT_GE(kernel.smallest_ball_volume(), floor.volume_floor);
    // The circumspheres of the ball were dropped with its old shape.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kernel.mesh.tetra_radius_sq[kernel.mover.ball->items[i] - 1], -1.0);
  }
}

TEST(VolumeVertexMover, LeavesAloneWhatItMayNotMove) {
  ovrin::kernel::MoveParams floor;
  floor.volume_floor = 1e-8;
  const double target[3] = {0.6, 0.5, 0.5};
  {
    SCOPED_TRACE("the target is where the vertex is");
    centred kernel;
    int collected = 0, moved = 1;
    ASSERT_EQ(kernel.mover.CollectBall(&collected), 0);
    const std::array<double, 3> here = {kernel.position()[0], kernel.position()[1], kernel.position()[2]};
    ASSERT_EQ(kernel.mover.Shake(here.data(), 1e-6, floor, &moved), 0);
    EXPECT_EQ(moved, 0);
  }
  {
    // Every direction shrinks one of the twelve equal tetrahedra below a floor at their own volume: the full step and
    // the smallest one are refused and the vertex stays exactly where it was.
    SCOPED_TRACE("a floor at the ball's volume");
    centred kernel;
    ovrin::kernel::MoveParams high;
    high.volume_floor = 1.0;
    int collected = 0, moved = 1;
    ASSERT_EQ(kernel.mover.CollectBall(&collected), 0);
    ASSERT_EQ(kernel.mover.Shake(target, 1e-6, high, &moved), 0);
    EXPECT_EQ(moved, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kernel.position()[k], 0.5);
  }
  {
    SCOPED_TRACE("a ball on the mesh boundary");
    cube kernel;
    kernel.mesh.vertex_flags[0] = ovrin::store::kArmourOrCentre;  // a corner that could move if it were inside
    VertexMover mover(kernel, 111);
    mover.Reset();
    mover.vertex = 1;
    int collected = 1, moved = 1;
    ASSERT_EQ(mover.CollectBall(&collected), 0);
    EXPECT_EQ(collected, 0);
    ASSERT_EQ(mover.Shake(target, 1e-6, floor, &moved), 0);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(kernel.at(1)[0], 0.0);
  }
  for (int kind : {ovrin::store::kCubeCorner, ovrin::store::kArmour}) {
    SCOPED_TRACE(kind);
    cube kernel(one_point(0.5, 0.5, 0.5), kind);
    VertexMover mover(kernel, 111);
    mover.Reset();
    mover.vertex = 9;
    int collected = 0, moved = 1;
    ASSERT_EQ(mover.CollectBall(&collected), 0);
    EXPECT_EQ(collected, 1);
    ASSERT_EQ(mover.Shake(target, 1e-6, floor, &moved), 0);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(kernel.at(9)[0], 0.5);
  }
}

}  // namespace
