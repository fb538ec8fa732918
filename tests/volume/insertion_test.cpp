// The point-insertion engine on small meshes built by hand: every insertion keeps a valid, positive, linked mesh, and
// every cavity it accepts is one ball around the point; and the report of the vertices that it leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <unordered_set>

#include "volume/fixture.h"
#include "volume/framework/framework.h"
#include "volume/insertion/inm.h"
#include "volume/insertion/insertion.h"
#include "volume/insertion/steps.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/reporter.h"
#include "volume/kernel/scheduler.h"
#include "volume/store/adjacency.h"
#include "volume/store/geometry.h"
#include "volume/store/hashes.h"

namespace {

using ovrin::kernel::Inm;
using ovrin::kernel::InmPass;
using ovrin::kernel::SingleKernel;

struct cube_kernel : SingleKernel {
  cube_kernel() {
    quiet(*this);
    five_tetra_cube(*this);
    EXPECT_EQ(ovrin_legacy_build_tetra_neighbours(*this), 0);
    EXPECT_EQ(ovrin_legacy_build_vertex_valence(*this), 0);
    EXPECT_EQ(ovrin_legacy_build_vertex_seed_tetra(*this), 0);
    EXPECT_EQ(ovrin_legacy_acquire_vertex_marks(*this), 0);
    EXPECT_EQ(ovrin_legacy_acquire_tetra_marks(*this), 0);
    ovrin_legacy_install_measure_callbacks(*this);
  }
};

// Live tetrahedra are positive, fill the cube, and their neighbours point back across shared faces.
void expect_valid(const SingleKernel& kernel, double volume) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  double total = 0;
  for (int t = 1; t <= m.tetra_count; ++t) {
    const int* v = m.tetra_vertices + 4 * (t - 1);
    if (v[0] == 0) continue;
    const double six = ovrin_legacy_tetra_volume(kernel, v[0], v[1], v[2], v[3]);
    EXPECT_GT(six, 0) << t;
    total += six;
    for (int f = 0; f < 4; ++f) {
      const int n = m.tetra_neighbours[4 * (t - 1) + f];
      if (n == 0) continue;
      ASSERT_NE(m.tetra_vertices[4 * (n - 1)], 0) << t << " links a dead tetrahedron";
      int back = 0, shared = 0;
      for (int g = 0; g < 4; ++g) back += m.tetra_neighbours[4 * (n - 1) + g] == t;
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) shared += a != f && v[a] == m.tetra_vertices[4 * (n - 1) + b];
      EXPECT_EQ(back, 1);
      EXPECT_EQ(shared, 3);
    }
  }
  EXPECT_NEAR(total, 6.0 * volume, 1e-9);
}

TEST(VolumeInsertion, ACentrePointSplitsTheCube) {
  cube_kernel kernel;
  const int p = add_point(kernel, 0.5, 0.5, 0.5, 3);
  Inm engine(kernel, 333);
  engine.point = p;
  InmPass pass;
  pass.max_removals = pass.max_expansions = 1000;
  int inserted = 0;
  ASSERT_EQ(engine.Insert(pass, &inserted), 0);
  ASSERT_EQ(inserted, 1);
  expect_valid(kernel, 1.0);
  EXPECT_NE(kernel.mesh.vertex_seed_tetra[p - 1], 0);
}

TEST(VolumeInsertion, RandomPointsKeepTheMeshValid) {
  cube_kernel kernel;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> inside(0.01, 0.99);
  Inm engine(kernel, 333);
  InmPass pass;
  pass.max_removals = pass.max_expansions = 1000;
  pass.options = ovrin::kernel::ExhaustiveLocate;
  int count = 0;
  for (int i = 0; i < 300; ++i) {
    engine.point = add_point(kernel, inside(random), inside(random), inside(random), 3);
    int inserted = 0;
    ASSERT_EQ(engine.Insert(pass, &inserted), 0);
    count += inserted;
  }
  EXPECT_EQ(count, 300);
  expect_valid(kernel, 1.0);
}

TEST(VolumeInsertion, APointOutsideIsNotLocatedByThePlainWalk) {
  cube_kernel kernel;
  Inm engine(kernel, 1);
  engine.point = add_point(kernel, 3, 3, 3, 3);
  int inserted = 1;
  ASSERT_EQ(engine.Insert(InmPass{}, &inserted), 0);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(engine.reason, ovrin::kernel::kInmNotLocated);
  EXPECT_THROW(Inm(kernel, 0), ovrin::kernel::KernelException);
}

// Whether some live tetrahedron still has both vertices.
bool joined(const SingleKernel& kernel, int a, int b) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  for (int t = 1; t <= m.tetra_count; ++t) {
    const int* v = m.tetra_vertices + 4 * (t - 1);
    if (v[0] != 0 && std::count(v, v + 4, a) == 1 && std::count(v, v + 4, b) == 1) return true;
  }
  return false;
}

// A point on a protected surface edge would take every tetrahedron around the edge; the cavity must stop short of
// its last one, so the edge survives whether or not the point goes in.
TEST(VolumeInsertion, AProtectedEdgeKeepsATetrahedronAroundIt) {
  SingleKernel kernel;
  quiet(kernel);
  five_tetra_cube(kernel, ovrin::store::kSurfaceVertex);
  ASSERT_EQ(ovrin_legacy_build_tetra_neighbours(kernel), 0);
  ASSERT_EQ(ovrin_legacy_build_vertex_valence(kernel), 0);
  ASSERT_EQ(ovrin_legacy_build_vertex_seed_tetra(kernel), 0);
  ASSERT_EQ(ovrin_legacy_acquire_vertex_marks(kernel), 0);
  ASSERT_EQ(ovrin_legacy_acquire_tetra_marks(kernel), 0);
  ovrin_legacy_install_measure_callbacks(kernel);
  Inm engine(kernel, 333);
  InmPass open;
  open.tolerance = 1e-8;
  open.max_removals = open.max_expansions = 1000;
  const int centre = add_point(kernel, 0.5, 0.5, 0.5, ovrin::store::kSurfaceVertex);
  engine.point = centre;
  int inserted = 0;
  ASSERT_EQ(engine.Insert(open, &inserted), 0);
  ASSERT_EQ(inserted, 1);

  // The edge from the centre to the first corner lies inside the cube: the whole turn around it is interior.
  ASSERT_EQ(ovrin_legacy_reserve_edges(kernel, 1), 0);
  const int e = ++kernel.mesh.edge_count;
  kernel.mesh.edge_flags[e - 1] = 0;
  kernel.mesh.edge_vertices[2 * (e - 1)] = centre;
  kernel.mesh.edge_vertices[2 * (e - 1) + 1] = 1;
  ASSERT_EQ(ovrin_legacy_merge_duplicates(kernel), 0);
  ASSERT_EQ(ovrin_legacy_find_edge_by_ids(kernel, 1, centre), e);

  InmPass protective = open;
  protective.options = ovrin::kernel::ProtectSurfaceEdges;
  engine.point = add_point(kernel, 0.25, 0.25, 0.25, ovrin::store::kSurfaceVertex);
  ASSERT_EQ(engine.Insert(protective, &inserted), 0);
  EXPECT_TRUE(joined(kernel, centre, 1));
  expect_valid(kernel, 1.0);
}

// Two tetrahedra on the triangle a = (0, 0, 0), b = (2, 0, 0), c = (0, 2, 0): the upper one has its apex at (0, 0, 2),
// the lower one at (1.5, 1.5, -3). The lower one's circumsphere, centred at (1, 1, -1.25) with a squared radius of
// 3.5625, passes through (0.5, 0.5, 0.5), inside the upper one.
struct bipyramid_kernel : SingleKernel {
  int upper = 0, lower = 0;

  bipyramid_kernel() {
    quiet(*this);
    for (const auto& [x, y, z] :
         {std::array{0.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 2.0}, {1.5, 1.5, -3.0}}) {
      add_point(*this, x, y, z, ovrin::store::kCubeCorner);
    }
    upper = add_tetra(*this, {1, 2, 3, 4});
    lower = add_tetra(*this, {1, 2, 3, 5});
    EXPECT_EQ(ovrin_legacy_build_tetra_neighbours(*this), 0);
    EXPECT_EQ(ovrin_legacy_build_vertex_valence(*this), 0);
    EXPECT_EQ(ovrin_legacy_build_vertex_seed_tetra(*this), 0);
    EXPECT_EQ(ovrin_legacy_acquire_vertex_marks(*this), 0);
    EXPECT_EQ(ovrin_legacy_acquire_tetra_marks(*this), 0);
    ovrin_legacy_install_measure_callbacks(*this);
  }

  bool in_cavity(const Inm& engine, int t) const {
    const ovrin_legacy_int_list& cavity = *engine.cavity;
    return std::count(cavity.items, cavity.items + cavity.count, t) == 1;
  }
};

// A neighbour whose circumsphere passes through the point joins its cavity; one whose sphere leaves it outside, by
// the least amount, stays out. The cached sphere is the lower tetrahedron's own, without the enlargement that its
// computation adds, so that the point lies on it exactly.
TEST(VolumeCavity, ANeighbourWhoseSphereMeetsThePointJoins) {
  constexpr double kRadiusSq = 3.5625;
  for (const double radius_sq : {kRadiusSq, std::nextafter(kRadiusSq, 0.0)}) {
    SCOPED_TRACE(radius_sq);
    bipyramid_kernel kernel;
    ASSERT_EQ(ovrin_legacy_build_tetra_geometry_cache(kernel), 0);
    const double* centre = kernel.mesh.tetra_circumcentre + 3L * (kernel.lower - 1);
    ASSERT_EQ((std::array{centre[0], centre[1], centre[2]}), (std::array{1.0, 1.0, -1.25}));
    ASSERT_NEAR(kernel.mesh.tetra_radius_sq[kernel.lower - 1], kRadiusSq, 1e-6);
    kernel.mesh.tetra_radius_sq[kernel.lower - 1] = radius_sq;

    Inm engine(kernel, 16);
    engine.point = add_point(kernel, 0.5, 0.5, 0.5, ovrin::store::kArmourOrCentre);
    int inserted = 0;
    ASSERT_EQ(engine.BuildCavity(InmPass{}, &inserted), 0);
    ASSERT_EQ(inserted, 1);
    const bool joins = radius_sq == kRadiusSq;
    EXPECT_TRUE(kernel.in_cavity(engine, kernel.upper));
    EXPECT_EQ(kernel.in_cavity(engine, kernel.lower), joins);
    EXPECT_EQ(engine.boundary_faces, joins ? 6 : 4);
  }
}

// A point all but on the mesh's boundary does not see that face of its own tetrahedron within the tolerance, and
// nothing lies beyond the face to take in. The repair may not take that tetrahedron out, whatever removals the pass
// allows: the point is refused at once, and for that reason, rather than after its cavity has been emptied one
// tetrahedron after the other.
TEST(VolumeCavity, ATetrahedronThatHoldsThePointIsNeverTakenOut) {
  bipyramid_kernel kernel;
  Inm engine(kernel, 16);
  engine.point = add_point(kernel, 1, 1e-6, 0.1, ovrin::store::kArmourOrCentre);
  InmPass pass;
  pass.tolerance = 1e-3;
  pass.max_removals = pass.max_expansions = 1000;
  int inserted = 1;
  ASSERT_EQ(engine.Insert(pass, &inserted), 0);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(engine.reason, ovrin::kernel::kInmTooManyRemovals);
  EXPECT_EQ(kernel.mesh.tetra_count, 2);
}

// A point just above the triangle that the two tetrahedra share, and a cached sphere of the lower one that misses it,
// as rounding may leave one. With the protection of surface edges, the neighbour across the face that the point sees
// worst, within the tolerance, is taken in before the growth: a pass that may neither expand nor take out still
// inserts the point. Without it the growth leaves that neighbour out, and the face refuses the point.
TEST(VolumeCavity, ThePrePassTakesInTheNeighbourAcrossAFaceThePointAlmostTouches) {
  for (const int options : {int(ovrin::kernel::ProtectSurfaceEdges), 0}) {
    SCOPED_TRACE(options);
    bipyramid_kernel kernel;
    ASSERT_EQ(ovrin_legacy_build_tetra_geometry_cache(kernel), 0);
    kernel.mesh.tetra_radius_sq[kernel.lower - 1] = 0;
    Inm engine(kernel, 16);
    engine.point = add_point(kernel, 0.5, 0.5, 1e-4, ovrin::store::kArmourOrCentre);
    InmPass first;
    first.tolerance = 1e-3;
    first.options = options;
    int inserted = 0;
    ASSERT_EQ(engine.BuildCavity(first, &inserted), 0);
    const bool pre_pass = options != 0;
    EXPECT_EQ(inserted, pre_pass ? 1 : 0);
    EXPECT_EQ(engine.reason, pre_pass ? 0 : ovrin::kernel::kInmTooManyRemovals);
    if (pre_pass) {
      EXPECT_TRUE(kernel.in_cavity(engine, kernel.lower));
    }
  }
}

// A chain of five tetrahedra, each on the last three corners of the one before, (v0 v1 v2 v3), (v1 v2 v3 v4) ... The
// fifth may end at v0 again: the chain then comes back to touch its first tetrahedron at that corner alone. Cached
// spheres that hold everything take the whole chain into the cavity, and a tolerance below every volume keeps the
// repair from changing it. Its boundary is closed and in one piece, but where it touches itself it is no sphere: 12
// faces, 18 edges and 7 corners, where the open chain has 8. Filled, it would give the mesh a vertex whose tetrahedra
// make two separate fans.
TEST(VolumeCavity, ACavityThatTouchesItselfAtACornerIsRefused) {
  for (const bool touches : {true, false}) {
    SCOPED_TRACE(touches);
    SingleKernel kernel;
    quiet(kernel);
    std::vector<int> v = {add_point(kernel, 0, 0, 0, ovrin::store::kArmourOrCentre)};
    for (int k = 1; k <= 7; ++k) {
      const double angle = 2 * std::numbers::pi * k / 8;
      v.push_back(add_point(kernel, 2 * std::cos(angle), 2 * std::sin(angle), k % 2 == 0 ? 0.5 : -0.5,
                            ovrin::store::kArmourOrCentre));
    }
    std::vector<int> chain;
    for (int i = 0; i < 5; ++i) {
      const int last = i < 4 ? i + 3 : touches ? 0 : 7;
      chain.push_back(add_tetra(kernel, {v[i], v[i + 1], v[i + 2], v[last]}));
    }
    ASSERT_EQ(ovrin_legacy_build_tetra_neighbours(kernel), 0);
    ASSERT_EQ(ovrin_legacy_build_vertex_valence(kernel), 0);
    ASSERT_EQ(ovrin_legacy_build_vertex_seed_tetra(kernel), 0);
    ASSERT_EQ(ovrin_legacy_acquire_vertex_marks(kernel), 0);
    ASSERT_EQ(ovrin_legacy_acquire_tetra_marks(kernel), 0);
    ovrin_legacy_install_measure_callbacks(kernel);
    ASSERT_EQ(ovrin_legacy_build_tetra_geometry_cache(kernel), 0);
    for (const int t : chain) kernel.mesh.tetra_radius_sq[t - 1] = 1e30;

    Inm engine(kernel, 16);
    const double* xyz = kernel.mesh.vertex_xyz;
    double centre[3] = {};
    for (int k = 0; k < 4; ++k)
      for (int a = 0; a < 3; ++a) centre[a] += xyz[3L * (v[k] - 1) + a] / 4;
    engine.point = add_point(kernel, centre[0], centre[1], centre[2], ovrin::store::kArmourOrCentre);
    engine.start_tet = chain[0];
    InmPass pass;
    pass.tolerance = -1e9;
    int inserted = 0;
    ASSERT_EQ(engine.BuildCavity(pass, &inserted), 0);
    EXPECT_EQ(engine.cavity->count, 5);
    EXPECT_EQ(inserted, touches ? 0 : 1);
    EXPECT_EQ(engine.reason, 0);
    EXPECT_EQ(engine.edge_count, 18);
  }
}

// A vertex left out, on one triangle with the two edges that it shares with the triangle. It is connected to both
// edges, and each edge to the triangle; what has a handle is described once however often it is met, and what has
// none each time it is met. The vertex is reported twice.
TEST(VolumeReporter, DescribesWhatHasAHandleOnceAndTheRestEachTimeItIsMet) {
  for (const bool handled : {true, false}) {
    SCOPED_TRACE(handled);
    SingleKernel kernel;
    quiet(kernel);
    std::map<int32_t, int> sent;
    kernel.context.message_callback = [](const QARMshMessage* message, void* data) {
      ++(*static_cast<std::map<int32_t, int>*>(data))[message->Code()];
      return int32_t{0};
    };
    kernel.context.message_data = &sent;
    for (int a = 0; a < 3; ++a) kernel.mesh.normalisation_offset[a] = 0, kernel.mesh.normalisation_scale[a] = 1;
    const int v = add_point(kernel, 0, 0, 0, ovrin::store::kSurfaceVertex);
    const int a = add_point(kernel, 1, 0, 0, ovrin::store::kSurfaceVertex);
    const int b = add_point(kernel, 0, 1, 0, ovrin::store::kSurfaceVertex);
    ASSERT_EQ(ovrin_legacy_reserve_triangles(kernel, 1), 0);
    const int t = ++kernel.mesh.triangle_count;
    kernel.mesh.triangle_flags[t - 1] = 0;
    std::copy_n(std::array{v, a, b}.begin(), 3, kernel.mesh.triangle_vertices);
    ASSERT_EQ(ovrin_legacy_merge_duplicates(kernel), 0);
    ASSERT_EQ(kernel.mesh.edge_count, 3);
    ASSERT_EQ(ovrin_legacy_build_vertex_edge_incidence(kernel), 0);
    ASSERT_EQ(ovrin_legacy_build_edge_triangle_incidence(kernel), 0);
    if (handled) {
      kernel.vertex_handles = {11, 12, 13};
      kernel.edge_handles = {21, 22, 23};
      kernel.triangle_handles = {31};
    }

    ovrin::kernel::Scheduler scheduler;
    ovrin::kernel::Reporter reporter(&scheduler);
    for (int k = 0; k < 2; ++k) reporter.AddVertexToReport(kernel, v);
    const int times = handled ? 1 : 2;
    const auto count = [&](int32_t code) { return sent.contains(code) ? sent.at(code) : 0; };
    EXPECT_EQ(count(8500), times);
    EXPECT_EQ(count(8710), 2 * times);
    EXPECT_EQ(count(8501), 2 * times);
    EXPECT_EQ(count(8720), 2 * times);
    // Through either edge.
    EXPECT_EQ(count(8502), handled ? 1 : 2 * times);
    EXPECT_EQ(count(8520), handled ? 1 : 0);
    EXPECT_EQ(count(8521), handled ? 2 : 0);
    EXPECT_EQ(count(8522), handled ? 1 : 0);
  }
}

// A vertex left out is reported with the nearest corner of the tetrahedron around it, the first of equally near
// corners; one outside the mesh with that of the tetrahedron where a walk toward it ends.
TEST(VolumeInsertion, AMissingVertexIsReportedWithTheFirstOfItsNearestCorners) {
  cube_kernel kernel;
  const int centre = add_point(kernel, 0.5, 0.5, 0.5, ovrin::store::kSurfaceVertex);
  const int outside = add_point(kernel, 0.5, 0.5, 1.5, ovrin::store::kSurfaceVertex);
  const int armour = add_point(kernel, 0.2, 0.5, 0.5, ovrin::store::kArmourOrCentre);
  ovrin::kernel::InmLocator locator;
  Inm::Bind(locator, kernel);
  const auto first_nearest = [&](int v) {
    const double* p = kernel.mesh.vertex_xyz + 3L * (v - 1);
    ovrin_legacy_int_list* found = ovrin_legacy_int_list_new(4);
    EXPECT_EQ(Inm::Locate(locator, p, 0, false, found), 0);
    int t = found->count > 0 ? found->items[0] : 0;
    ovrin_legacy_int_list_free(found);
    if (t == 0) {
      EXPECT_EQ(Inm::Walk(locator, p, 0, &t), 0);
    }
    int best = 0;
    double best_d2 = 0;
    for (int k = 0; k < 4; ++k) {
      const int w = kernel.mesh.tetra_vertices[4L * (t - 1) + k];
      double d2 = 0;
      for (int i = 0; i < 3; ++i) d2 += std::pow(p[i] - kernel.mesh.vertex_xyz[3L * (w - 1) + i], 2);
      if (best == 0 || d2 < best_d2 - 1e-12) best = w, best_d2 = d2;
    }
    return best;
  };
  const int near_centre = first_nearest(centre), near_outside = first_nearest(outside);
  ovrin::vertex::InsertionContext context(kernel);
  ovrin::vertex::Insertion::FindMissingVertex(context);
  EXPECT_EQ(context.errors, 2);
  EXPECT_EQ(context.warnings, 0);
  // Every corner of the central tetrahedron is as near to the centre as the others.
  EXPECT_EQ(context.report, (std::unordered_set<int>{centre, outside, armour, near_centre, near_outside}));
}


// Two 3-4-5 triangles (a, b, c) and (b, d, c) and an edge element (a, b), and a box corner in a third triangle. Each
// vertex takes the mean length of the sides at it, two per triangle and one per edge element, as its size; its metric
// is that mean brought within the kernel's bounds [3.4, 4.1]. The box corner keeps what it had.
TEST(VolumeSizes, EachSurfaceVertexTakesTheMeanLengthOfItsSidesWithinTheBounds) {
  SingleKernel kernel;
  quiet(kernel);
  const int a = add_point(kernel, 0, 0, 0, ovrin::store::kSurfaceVertex);
  const int b = add_point(kernel, 3, 0, 0, ovrin::store::kSurfaceVertex);
  const int c = add_point(kernel, 0, 4, 0, ovrin::store::kSurfaceVertex);
  const int d = add_point(kernel, 3, 4, 0, ovrin::store::kSurfaceVertex);
  const int corner = add_point(kernel, 3, 0, -4, ovrin::store::kCubeCorner);
  ovrin_legacy_mesh& m = kernel.mesh;
  for (const std::array<int, 3>& triangle : {std::array{a, b, c}, std::array{b, d, c}, std::array{a, corner, b}}) {
    ASSERT_EQ(ovrin_legacy_reserve_triangles(kernel, 1), 0);
    const int t = ++m.triangle_count;
    m.triangle_flags[t - 1] = 0;
    std::ranges::copy(triangle, m.triangle_vertices + 3 * (t - 1));
  }
  m.triangle_flags[2] = ovrin::store::kTriangleDeleted;
  ASSERT_EQ(ovrin_legacy_reserve_edges(kernel, 1), 0);
  m.edge_count = 1;
  m.edge_flags[0] = 0;
  m.edge_vertices[0] = a, m.edge_vertices[1] = b;
  ASSERT_EQ(ovrin_legacy_alloc_vertex_sizes(kernel), 0);
  ASSERT_EQ(ovrin_legacy_alloc_vertex_metrics(kernel), 0);
  m.vertex_size[corner - 1] = m.vertex_metric[corner - 1] = 7;
  kernel.settings.global_min_size = 3.4, kernel.settings.global_max_size = 4.1;

  ASSERT_EQ(ovrin::vertex::InitializeSizes::Compute(kernel), 0);
  const struct {
    int vertex;
    double size, metric;
  } expected[] = {
      {a, (3 + 4 + 3) / 3.0, 3.4}, {b, (3 + 5 + 4 + 5 + 3) / 5.0, 4}, {c, (5 + 4 + 3 + 5) / 4.0, 4.1},
      {d, (4 + 3) / 2.0, 3.5},     {corner, 7, 7},
  };
  for (const auto& e : expected) {
    EXPECT_DOUBLE_EQ(m.vertex_size[e.vertex - 1], e.size) << e.vertex;
    EXPECT_DOUBLE_EQ(m.vertex_metric[e.vertex - 1], e.metric) << e.vertex;
  }
}

// The right triangle a (0, 0, 0), b (2, 0, 0), c (0, 2, 0) alone, in an anisotropic kernel: corner a sees b and c,
// whose spread about their mean (1, 1, 0) is 2 d d^T with d = (1, -1, 0), divided by two sightings less one. Its
// largest eigenvalue is 4 along d, so the size across the hypotenuse's direction is 2.01 x 4, unclamped within
// [0.1, 10]; the other two eigen-sizes share an eigenvalue of 0, so only the metric along d is fixed.
TEST(VolumeSizes, AnAnisotropicVertexTakesTheSpreadOfItsNeighbours) {
  SingleKernel kernel;
  quiet(kernel);
  ovrin_legacy_mesh& m = kernel.mesh;
  m.size_dimension = 6;
  const int a = add_point(kernel, 0, 0, 0, ovrin::store::kSurfaceVertex);
  const int b = add_point(kernel, 2, 0, 0, ovrin::store::kSurfaceVertex);
  const int c = add_point(kernel, 0, 2, 0, ovrin::store::kSurfaceVertex);
  ASSERT_EQ(ovrin_legacy_reserve_triangles(kernel, 1), 0);
  m.triangle_count = 1;
  m.triangle_flags[0] = 0;
  m.triangle_vertices[0] = a, m.triangle_vertices[1] = b, m.triangle_vertices[2] = c;
  ASSERT_EQ(ovrin_legacy_alloc_vertex_sizes(kernel), 0);
  ASSERT_EQ(ovrin_legacy_alloc_vertex_metrics(kernel), 0);
  kernel.settings.global_min_size = 0.1, kernel.settings.global_max_size = 10;

  ASSERT_EQ(ovrin::vertex::InitializeSizes::Compute(kernel), 0);
  const double* metric = m.vertex_metric + 6 * (a - 1);  // xx, xy, yy, xz, yz, zz
  const double along_d = (metric[0] - 2 * metric[1] + metric[2]) / 2;
  EXPECT_NEAR(along_d, 1 / (2.01 * 4), 1e-12);
  EXPECT_DOUBLE_EQ(m.vertex_size[a - 1], (2 + 2) / 2.0);
}

}  // namespace
