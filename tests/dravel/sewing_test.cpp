#include <map>
#include <numbers>
#include <random>
#include <string>

#include "dravel/cleanup/cleanup.h"
#include "dravel/fixture.h"
#include "dravel/model/curve.h"
#include "dravel/sewing/progressive.h"
#include "dravel/sewing/sewing.h"
#include "dravel/sewing/steps.h"
#include "dravel/topology/input_topology.h"
#include "dravel/topology/uv_topology.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"

namespace {

using example::point3;
using std::numbers::pi;

constexpr int kFaceOptimizedOut = 3008003;
constexpr int kSewingCrowded = 3008043;
constexpr int kIntersectionsRemain = 3008100;

class Sewing : public testing::Test {
 protected:
  // A parallelogram that shares no id with any other face.
  vornix_cad_face* loose_face(point3 corner, point3 a, point3 b) {
    return loose_polygon({corner, corner + a, corner + a + b, corner + b});
  }

  vornix_cad_face* loose_polygon(const std::vector<point3>& corners) {
    run.model.disconnect();
    return run.model.polygon(corners);
  }

  // Cuts a parallelogram in two, `depth` times over, and shakes the pieces. The cuts of neighbours do not line up.
  void shatter(point3 corner, point3 a, point3 b, int depth, double shake) {
    const auto between = [&](double low, double high) { return low + (high - low) * random() / random.max(); };
    if (depth == 0) {
      loose_face(corner + shake * point3{between(-1, 1), between(-1, 1), between(-1, 1)}, a, b);
      return;
    }
    const double share = between(0.3, 0.7);
    shatter(corner + share * a, b, -share * a, depth - 1, shake);
    shatter(corner + a, b, (share - 1) * a, depth - 1, shake);
  }

  void loose_cube(double gap, int depth = 0, double shake = 0) {
    const point3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
      const point3 a = axes[(i + 1) % 3], b = axes[(i + 2) % 3];
      shatter(-gap * axes[i], b, a, depth, shake);
      shatter((1 + gap) * axes[i], a, b, depth, shake);
    }
  }

  mesh_report sew(const mesher_options& options = {}) {
    run.set({{"process_3d_topology", "yes"}, {"valid", "1"}, {"max_size", "0.2"}});
    run.set({{"physical_size_mode", "global"}, {"global_physical_size", "0.2"}});
    const size_t said_before = run.messages(kIntersectionsRemain).size();
    const int status = run.compute(options);
    // Faces left apart may touch at their free borders, which is no sound surface: the run says so.
    const bool touching = run.messages(kIntersectionsRemain).size() > said_before;
    EXPECT_EQ(status, touching ? VORNIX_WARNING : VORNIX_OK) << run.log();
    return run.report();
  }

  bool has_free_curves(int count) const {
    return run.logged("VALID.Dravel.free_curve.count = " + std::to_string(count) + "\n");
  }

  mesher_run run;
  std::mt19937 random;
};

TEST_F(Sewing, ClosesACubeOfLooseFaces) {
  loose_cube(1e-4);
  EXPECT_TRUE(is_sound_solid(sew(), 2));
  EXPECT_TRUE(has_free_curves(0));
}

TEST_F(Sewing, IsOffUnlessAskedFor) {
  loose_cube(1e-4);
  sew({{"process_3d_topology", "no"}});
  EXPECT_TRUE(has_free_curves(24));
}

TEST_F(Sewing, LeavesGapsBeyondTheToleranceOpen) {
  loose_cube(1e-2);
  sew();
  EXPECT_TRUE(has_free_curves(24));
}

TEST_F(Sewing, CutsALongSideWhereTwoFacesMeetOnIt) {
  loose_face({0, 0, 0}, {2, 0, 0}, {0, 1, 0});
  loose_face({0, 1, 0}, {1, 0, 0}, {0, 1, 0});
  loose_face({1, 1, 0}, {1, 0, 0}, {0, 1, 0});
  const mesh_report mesh = sew();
  EXPECT_TRUE(is_sound_surface(mesh, 1));
  EXPECT_NEAR(mesh.area, 4, 1e-9);
  EXPECT_TRUE(has_free_curves(7));
}

TEST_F(Sewing, ClosesAShatteredCube) {
  loose_cube(0, 4, 1e-4);
  const mesh_report mesh = sew();
  EXPECT_TRUE(is_sound_solid(mesh, 2));
  EXPECT_NEAR(mesh.area, 6, 0.01);
  EXPECT_EQ(mesh.element_tags.size(), 96u);
}

// A fin that stands on an edge which two faces share: the edge is cut where the fin's corners touch it, on both faces,
// but the fin is not sewn onto it as a third face.
TEST_F(Sewing, CutsAnEdgeOnAllTheFacesThatShareIt) {
  // The second face runs along the shared edge the other way.
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  run.model.polygon({{1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {1, -1, 0}});
  loose_face({0.3, 0, 0}, {0.4, 0, 0}, {0, 0, 1});
  const mesh_report mesh = sew();
  // Three outer sides of each square, the four of the fin.
  EXPECT_TRUE(has_free_curves(10));
  EXPECT_TRUE(run.logged("VALID.Dravel.high_order_edge.count = 0\n"));
  EXPECT_EQ(mesh.nonmanifold_sides, 0);
  EXPECT_TRUE(run.messages(kSewingCrowded).empty());
}

TEST_F(Sewing, CutsCirclesThatStartAtDifferentPlaces) {
  run.model.cylinder({}, 1, 1);
  for (const double z : {0.0, 1.0}) {
    run.model.disconnect();
    vornix_cad_face* cap = run.model.plane({{0, 0, z}});
    run.model.arc(cap, {0, 0}, 1, 1 + z, 1 + z + 2 * pi);
    if (z == 0) run.model.reversed(cap);
  }
  EXPECT_TRUE(is_sound_solid(sew(), 2));
}

// A square standing on its corner, on or just above the middle of the side from (0, 0, 0) to (1, 0, 0) of a unit
// square that one other square may share. Where the corner falls inside the side, the side is cut there on every face
// that has it; over a side already shared the corner must come within 1 % of the shorter of the side and the standing
// square's sides.
struct standing_case {
  const char* what;
  double x, height;
  bool shared;
  int free_curves;
  bool joined;  // the standing square shares a vertex with the others
};

class StandingSquares : public Sewing, public testing::WithParamInterface<standing_case> {};

TEST_P(StandingSquares, CutTheSideWhereTheirCornerFalls) {
  const standing_case& c = GetParam();
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  if (c.shared) run.model.polygon({{1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {1, -1, 0}});
  // Sides of 0.2·√2: 1 % of them is 2.83e-3.
  loose_face({c.x, 0, c.height}, {0, -0.2, 0.2}, {0, 0.2, 0.2});
  sew({{"sewing_tolerance", "0.01"}});
  EXPECT_TRUE(has_free_curves(c.free_curves)) << run.log();

  const mesh_snapshot mesh = run.snapshot();
  const int standing = std::ranges::max(mesh.elements, {}, &mesh_element::tag).tag;
  std::set<int> on_standing, on_others;
  for (const mesh_element& element : mesh.elements) {
    (element.tag == standing ? on_standing : on_others).insert(element.corners.begin(), element.corners.end());
  }
  std::vector<int> shared;
  std::ranges::set_intersection(on_standing, on_others, std::back_inserter(shared));
  EXPECT_EQ(shared.size(), c.joined ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Corners, StandingSquares,
    testing::Values(standing_case{"at the middle of a free side", 0.5, 0, false, 9, true},
                    standing_case{"just above a shared side, within reach", 0.5, 0.002, true, 10, true},
                    standing_case{"above a shared side, out of reach", 0.5, 0.004, true, 10, false}));

// The same corner on a side of one segment, as a side of a tessellation has. The preprocessing gives a straight side of
// an analytic face points crowded at its ends, where an end nearer than the reach of a vertex goes to it: only a side
// of one segment tells the halves of a segment apart, so the snapping is called on the model itself. A corner in the
// first half goes to the side's start; the middle itself is inside and cuts the side.
class OneSegmentSide : public DravelTest, public testing::WithParamInterface<std::pair<double, bool>> {};

TEST_P(OneSegmentSide, SendsACornerShortOfItsMiddleToItsStart) {
  const auto [x, merged] = GetParam();
  builder.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  builder.disconnect();
  builder.polygon({{x, 0, 0}, {x, -0.2, 0.2}, {x, 0, 0.4}, {x, 0.2, 0.2}});
  load_connected();
  dravel_curve& side = curve(0, 1);
  ASSERT_EQ(side.at_end(1).xyz, (vec3{1, 0, 0}));
  while (side.point_count() > 2) ASSERT_EQ(dravel_curve_remove_point(side, side.first + 1), VX_OK);

  dravel_snap_curve_ends(model(), dravel_mark::deferred);
  const int corner = dravel_global_point_at(curve(0, 2), 0).id;
  EXPECT_EQ(corner == dravel_global_point_at(side, 0).id, merged);
  EXPECT_EQ(vx_count(face(1).curves), merged ? 4 : 5);
  expect_consistent(model());
}

INSTANTIATE_TEST_SUITE_P(Places, OneSegmentSide, testing::Values(std::pair{0.49, true}, std::pair{0.5, false}));

TEST_F(Sewing, CollapsesAShortCurveThatOnlyOneSideHas) {
  loose_polygon({{0, 0, 0}, {1, 0, 0}, {1, 0.5, 0}, {1.0003, 0.5003, 0}, {1, 1, 0}, {0, 1, 0}});
  loose_face({1, 0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_TRUE(is_sound_surface(sew(), 1));
  EXPECT_TRUE(has_free_curves(6));
}

TEST_F(Sewing, WidensItsToleranceToCloseASurface) {
  loose_cube(7e-4);
  sew({{"closed_geometry", "yes"}});
  EXPECT_TRUE(has_free_curves(24)) << "alone, the option asks for nothing";
  EXPECT_TRUE(is_sound_solid(sew({{"manifold_geometry", "yes"}}), 2));
}

TEST_F(Sewing, LeavesARequiredEdgeFree) {
  vornix_cad_face* square = loose_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  loose_face({0, -1, 0}, {1, 0, 0}, {0, 1, 0});
  vornix_cad_edge_set_property(vx_get(vornix_cad_face_get_edge, square, 1), VORNIX_EDGE_REQUIRED);
  sew();
  EXPECT_TRUE(has_free_curves(8));
  EXPECT_TRUE(is_sound_surface(sew({{"required_entities", "ignore"}}), 1));
}

TEST_F(Sewing, KeepsImposedVerticesOnAnEdgeThatItCuts) {
  vornix_cad_face* plate = loose_face({0, 0, 0}, {2, 0, 0}, {0, 1, 0});
  loose_face({0, -1, 0}, {1, 0, 0}, {0, 1, 0});
  loose_face({1, -1, 0}, {1, 0, 0}, {0, 1, 0});
  const double places[] = {0, 0.13, 0.77, 1.31, 2};
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(run.dcad(), vx_get(vornix_cad_face_get_edge, plate, 1), &imposed);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  vornix_dcad_edge_discretization_set_vertex_count(imposed, 5);
  for (int k = 1; const double x : places) {
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, k++, x / 2, nullptr, vec3{x, 0, 0}.data());
  }
  EXPECT_TRUE(is_sound_surface(sew(), 1));
  const std::vector<vec3> points = run.snapshot().points;
  for (const double x : places) {
    EXPECT_EQ(std::ranges::count_if(points, [&](vec3 p) { return distance(p, {x, 0, 0}) < 1e-9; }), 1) << x;
  }
}

TEST_F(Sewing, JoinsWiresToASideAndToEachOther) {
  const point3 on_side{0.43, 0, 0}, elbow{0.43, -1, 0};
  loose_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  for (const auto& [from, to] : {std::pair{on_side, elbow}, {point3{2, -1, 0}, elbow}}) {
    run.model.disconnect();
    const double xyz[] = {from.x, from.y, from.z, to.x, to.y, to.z};
    const int id = 100 + static_cast<int>(from.x);
    vornix_cad_wire* wire = vornix_cad_wire_new_newton1(run.model.cad(), id, 2, xyz);
    vornix_cad_wire_set_extremities(wire, 2 * id, 2 * id + 1);
    vornix_cad_wire_set_tag(wire, id);
  }
  sew();
  const mesh_snapshot mesh = run.snapshot();
  for (const point3 joint : {on_side, elbow}) {
    const auto is_at_joint = [&](vec3 p) { return distance(p, {joint.x, joint.y, joint.z}) < 1e-6; };
    EXPECT_EQ(std::count_if(mesh.points.begin(), mesh.points.end(), is_at_joint), 1);
    int edges_at_joint = 0;
    for (const mesh_element& edge : mesh.edges) {
      for (const int corner : edge.corners) edges_at_joint += is_at_joint(mesh.vertex(corner));
    }
    EXPECT_EQ(edges_at_joint, joint.y == 0 ? 3 : 2);
  }
}

TEST_F(Sewing, JoinsAWireToTheNearerEndOfAStraightOne) {
  const point3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  for (int i = 0; i < 2; ++i) {
    const point3 from = corners[2 * i], to = corners[1];
    const double xyz[] = {from.x, from.y, from.z, to.x, to.y, to.z};
    vornix_cad_wire* wire = vornix_cad_wire_new_newton1(run.model.cad(), i + 1, 2, xyz);
    vornix_cad_wire_set_extremities(wire, 2 * i + 1, 2 * i + 2);
    vornix_cad_wire_set_tag(wire, i + 1);
  }
  const mesh_report mesh = sew();
  EXPECT_EQ(mesh.vertices, mesh.edges + 1);
  const mesh_snapshot chain = run.snapshot();
  for (const mesh_element& edge : chain.edges) {
    EXPECT_LT(distance(chain.vertex(edge.corners[0]), chain.vertex(edge.corners[1])), 0.3);
  }
}

TEST_F(Sewing, FindsTheSeamOfACylinderThatDoesNotDeclareIt) {
  vornix_cad_face* side = run.model.face([](double u, double v) {
    const double c = std::cos(u), s = std::sin(u);
    return example::surface_point{{c, s, v}, {-s, c, 0}, {0, 0, 1}, {-c, -s, 0}, {}, {}};
  });
  const example::point2 corners[] = {{0, 0}, {2 * pi, 0}, {2 * pi, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    run.model.disconnect();
    run.model.line(side, corners[i], corners[(i + 1) % 4]);
  }
  EXPECT_TRUE(is_sound_surface(sew({{"discard_input_topology", "yes"}}), 0));
  EXPECT_TRUE(has_free_curves(2));
}

TEST_F(Sewing, RemovesAFinToMakeACubeManifold) {
  loose_cube(0);
  loose_face({0, 0, 0}, {1, 0, 0}, {0, -1, -1});
  const mesh_report mesh = sew({{"manifold_geometry", "yes"}});
  EXPECT_TRUE(is_sound_solid(mesh, 2));
  EXPECT_NEAR(mesh.area, 6, 1e-9);
  ASSERT_EQ(run.messages(kFaceOptimizedOut).size(), 1u);
  EXPECT_EQ(run.messages(kFaceOptimizedOut)[0].integers, std::vector{7});
}

// Two cubes, each closed before the sewing. Where they touch along a face, the two faces go as duplicates and the one
// kept is shared by the two cubes, which the run says; a gap within the tolerance sews nothing. A cube that lies on the
// other whole loses every face to it, and no edge is left with more than two faces: the run says so all the same.
TEST_F(Sewing, JoinsClosedPartsOnlyAlongFacesThatLieOnEachOther) {
  const struct {
    point3 second;  // the lowest corner of the second cube
    const char* tolerance;
    int duplicates;
    double area;
  } cases[] = {{{1, 0, 0}, "0.0005r", 1, 11},
               {{1, 0, 0}, "0.01r", 1, 11},
               {{1.01, 0, 0}, "0.01r", 0, 12},
               {{1e-7, 1e-7, 1e-7}, "0.0005r", 6, 6}};
  for (const auto& [second, tolerance, duplicates, area] : cases) {
    SCOPED_TRACE(std::string(tolerance) + " " + std::to_string(second.x) + " " + std::to_string(second.y));
    const bool shared = duplicates > 0;
    mesher_run cubes;
    cubes.model.box({0, 0, 0}, {1, 1, 1});
    cubes.model.disconnect();
    cubes.model.box(second, second + point3{1, 1, 1});
    cubes.set({{"process_3d_topology", "yes"}, {"sewing_tolerance", tolerance}});
    cubes.set({{"physical_size_mode", "global"}, {"global_physical_size", "0.2"}});
    EXPECT_EQ(cubes.compute({}), shared ? VORNIX_WARNING : VORNIX_OK) << cubes.log();
    const mesh_report mesh = cubes.report();
    EXPECT_EQ(cubes.messages(kFaceOptimizedOut).size(), duplicates);
    EXPECT_EQ(cubes.messages(kSewingCrowded).size(), shared ? 1u : 0u);
    EXPECT_NEAR(mesh.area, area, 1e-6);
    EXPECT_EQ(cubes.logged("the shell of 6 faces with the CAD face with id 1 lay on another and went whole as its "
                           "duplicates\n"),
              duplicates == 6);
    if (duplicates != 1) {
      EXPECT_TRUE(is_sound_solid(mesh, shared ? 2 : 4));
    }
  }
}

// A cube with a cavity whose walls, facing inwards, lie 1e-4 inside its own, closer than the tolerance: the walls of each
// side look away from each other across the material and are not sewn onto each other. The cube keeps its cavity, and
// each shell faces its way.
TEST_F(Sewing, KeepsACavityWhoseWallsLieWithinTheToleranceOfTheSolids) {
  constexpr double kWall = 1e-4, kInner = 1 - 2 * kWall;
  run.model.box({0, 0, 0}, {1, 1, 1});
  run.model.disconnect();
  for (vornix_cad_face* face : run.model.box({kWall, kWall, kWall}, {1 - kWall, 1 - kWall, 1 - kWall})) {
    example::cad_builder::reversed(face);
  }
  const mesh_report mesh = sew();
  EXPECT_TRUE(run.messages(kFaceOptimizedOut).empty()) << run.log();
  EXPECT_TRUE(run.messages(kSewingCrowded).empty());
  EXPECT_TRUE(is_sound_solid(mesh, 4));
  EXPECT_NEAR(mesh.area, 6 + 6 * kInner * kInner, 1e-9);
  EXPECT_NEAR(mesh.volume, 1 - kInner * kInner * kInner, 1e-9);
}

// A cube given twice, the second time facing inwards: the first goes whole as duplicates of the second, and the run says
// that the solid is turned inside out.
TEST_F(Sewing, SaysThatAShellLostWholeToOneFacingInwardsTurnsTheSolidInsideOut) {
  run.model.box({0, 0, 0}, {1, 1, 1});
  run.model.disconnect();
  for (vornix_cad_face* face : run.model.box({0, 0, 0}, {1, 1, 1})) example::cad_builder::reversed(face);
  run.set({{"process_3d_topology", "yes"}, {"physical_size_mode", "global"}, {"global_physical_size", "0.2"}});
  EXPECT_EQ(run.compute({}), VORNIX_WARNING);
  EXPECT_EQ(run.messages(kFaceOptimizedOut).size(), 6u);
  EXPECT_TRUE(run.logged("the shell of 6 faces with the CAD face with id 1 lay on another, which faces inwards, and "
                         "went whole as its duplicates: the solid that it closed is turned inside out\n"))
      << run.log();
  EXPECT_LT(run.report().volume, 0);
}

class Slivers : public Sewing, public testing::WithParamInterface<bool> {};

TEST_P(Slivers, AreRemovedAndTheirNeighboursJoined) {
  const bool declared = GetParam();
  const auto strip = [&](double from, double to) {
    return run.model.polygon({{from, 0, 0}, {to, 0, 0}, {to, 1, 0}, {from, 1, 0}});
  };
  strip(0, 1);
  vornix_cad_face* sliver = strip(1, 1.0001);
  strip(1.0001, 2.0001);
  if (declared) vornix_cad_face_set_property(sliver, VORNIX_FACE_SLIVER);
  const mesh_report mesh =
      sew({{"process_3d_topology", "no"}, {"process_sliver_patches_recognition", declared ? "no" : "yes"}});
  EXPECT_TRUE(is_sound_surface(mesh, 1));
  EXPECT_EQ(mesh.element_tags, (std::set{1, 3}));
  EXPECT_TRUE(run.logged("The CAD face with id 2 was optimized out because it is a sliver patch"));
}

// A face is a sliver by its shape alone; the tolerance decides only whether its sides can be sewn onto each other.
TEST(SliverRecognition, TakesThinShapesThatTheToleranceCloses) {
  const struct {
    double width;  // of a strip of length 1 between two unit squares
    const char* tolerance;
    bool removed;
  } cases[] = {
      {1e-4, "0.0005r", true},
      {1e-4, "1e-5", false},  // a sliver by its shape, wider than the tolerance
      {0.01, "0.05", false},  // narrower than the tolerance, but no sliver: 4 pi A / P^2 is 0.03
  };
  for (const auto& [width, tolerance, removed] : cases) {
    mesher_run run;
    const auto strip = [&](double from, double to) {
      run.model.polygon({{from, 0, 0}, {to, 0, 0}, {to, 1, 0}, {from, 1, 0}});
    };
    strip(0, 1);
    strip(1, 1 + width);
    strip(1 + width, 2 + width);
    ASSERT_EQ(run.compute({{"process_sliver_patches_recognition", "yes"},
                           {"sliver_patches_tolerance", tolerance},
                           {"physical_size_mode", "global"},
                           {"global_physical_size", "0.2"}}),
              VORNIX_OK)
        << run.log();
    EXPECT_TRUE(is_sound_surface(run.report(), 1)) << width << ' ' << tolerance;
    EXPECT_EQ(run.report().element_tags, removed ? (std::set{1, 3}) : (std::set{1, 2, 3})) << width << ' ' << tolerance;
  }
}

// Collinear edges are merged before the slivers are folded.
TEST_F(Sewing, FoldsASliverWhoseSidesWereMerged) {
  const auto strip = [&](double from, double to) {
    return run.model.polygon({{from, 0, 0},
                              {to, 0, 0},
                              {to, 0.3, 0},
                              {to, 0.7, 0},
                              {to, 1, 0},
                              {from, 1, 0},
                              {from, 0.7, 0},
                              {from, 0.3, 0}});
  };
  strip(0, 1);
  vornix_cad_face_set_property(strip(1, 1.0001), VORNIX_FACE_SLIVER);
  strip(1.0001, 2.0001);
  const mesh_report mesh = sew({{"tags", "ignore"}, {"sewing_tolerance", "1e-6"}});
  EXPECT_TRUE(is_sound_surface(mesh, 1));
  EXPECT_EQ(run.messages(kFaceOptimizedOut).size(), 1u);
}

TEST_F(Sewing, FoldsASliverWithAVertexOnOneSideOnly) {
  run.model.polygon({{0, 0, 0}, {0, 1, 0}, {-1, 0.5, 0}});
  run.model.polygon({{0, 0, 0}, {1e-4, 0.4, 0}, {0, 1, 0}});
  run.model.polygon({{0, 0, 0}, {1, 0.5, 0}, {1e-4, 0.4, 0}});
  run.model.polygon({{1e-4, 0.4, 0}, {1, 0.5, 0}, {0, 1, 0}});
  const mesh_report mesh = sew({{"process_3d_topology", "no"}, {"process_sliver_patches_recognition", "yes"}});
  EXPECT_TRUE(is_sound_surface(mesh, 1));
  EXPECT_EQ(mesh.element_tags, (std::set{1, 3, 4}));
}

// A plate with a notch, and a ridge that stands on the notch's two sides and is closed at one end. The plate is a sliver
// by its shape, and the sides of its notch lie within the tolerance of each other: sewing them would leave the plate
// standing, with both sides of the ridge on one edge. The ridge's end is a sliver too, and removing it would lay the
// ridge's sides on each other.
void notched_plate_with_ridge(example::cad_builder& model) {
  constexpr double kGap = 1e-3, kHeight = 0.5;
  model.polygon({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1 + kGap, 1, 0}, {1 + kGap, 0.2, 0}, {1, 0.2, 0}, {1, 1, 0},
                 {0, 1, 0}});
  const point3 ridge_start{1 + kGap / 2, 0.2, kHeight}, ridge_end{1 + kGap / 2, 1, kHeight};
  model.polygon({{1, 0.2, 0}, ridge_start, ridge_end, {1, 1, 0}});
  model.polygon({{1 + kGap, 1, 0}, ridge_end, ridge_start, {1 + kGap, 0.2, 0}});
  model.polygon({{1, 0.2, 0}, {1 + kGap, 0.2, 0}, ridge_start});
}

const mesher_options kSliversOfTheNotchedPlate = {{"process_3d_topology", "no"},
                                                  {"process_sliver_patches_recognition", "yes"},
                                                  {"eps_sliver_shape_factor", "0.5"},
                                                  {"sliver_patches_tolerance", "0.01"}};

// A strip beside the notched plate goes as it should. The folds that were undone leave no word in the log: it tells of
// one fold, at its three tolerances.
TEST_F(Sewing, KeepsTheSliversThatCannotGoWithoutTearingTheirNeighbours) {
  notched_plate_with_ridge(run.model);
  run.model.polygon({{2, 0, 0}, {2.0001, 0, 0}, {2.0001, 1, 0}, {2, 1, 0}});
  run.model.polygon({{2.0001, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2.0001, 1, 0}});
  run.set(kSliversOfTheNotchedPlate);
  const mesh_report mesh = sew({{"verbose", "5"}});
  EXPECT_TRUE(is_sound_surface(mesh, 1));
  EXPECT_EQ(mesh.element_tags, (std::set{1, 2, 3, 4, 6}));
  const std::string log = run.log();
  int folds_told = 0;
  for (size_t at = log.find("sliv e : "); at != std::string::npos; at = log.find("sliv e : ", at + 1)) ++folds_told;
  EXPECT_EQ(folds_told, 3) << log;
}

// Every fold is undone, and the model that it returns to is the one that it found: the mesh is that of a run that
// looks for no sliver, bit for bit.
TEST_F(Sewing, UndoesTheFoldsOfSliversThatAllStayWithoutATrace) {
  notched_plate_with_ridge(run.model);
  run.set(kSliversOfTheNotchedPlate);
  const mesh_report mesh = sew();
  EXPECT_EQ(mesh.element_tags, (std::set{1, 2, 3, 4}));
  EXPECT_FALSE(run.logged("optimized out"));

  mesher_run plain;
  notched_plate_with_ridge(plain.model);
  plain.set({{"process_3d_topology", "yes"}, {"valid", "1"}, {"max_size", "0.2"}});
  plain.set({{"physical_size_mode", "global"}, {"global_physical_size", "0.2"}, {"process_3d_topology", "no"}});
  ASSERT_EQ(plain.compute(), VORNIX_OK) << plain.log();
  EXPECT_TRUE(run.snapshot() == plain.snapshot());
}

INSTANTIATE_TEST_SUITE_P(DeclaredOrDetected, Slivers, testing::Bool());

// ---- Stops of the host ----

// Counts the polls of the interrupt callback, and asks to stop from the `stop_at`th on, 0 for never.
struct counting_host {
  int polls = 0;
  int stop_at = 0;

  static vx_status poll(int32_t* stop, void* self) {
    counting_host& host = *static_cast<counting_host*>(self);
    ++host.polls;
    *stop = host.stop_at != 0 && host.polls >= host.stop_at ? 1 : 0;
    return VX_OK;
  }
};

// A strip of unit squares, each a face with corners of its own, as a mesh that does not weld reads: a step over the
// model works through every face, and the sewing joins each square to the next.
class SewingPolls : public DravelTest {
 protected:
  static constexpr int kFaces = 4 * dravel_work_per_poll;

  dravel_model& load_strip() {
    for (int i = 0; i < kFaces; ++i) {
      builder.disconnect();
      builder.polygon({{1.0 * i, 0, 0}, {i + 1.0, 0, 0}, {i + 1.0, 1, 0}, {1.0 * i, 1, 0}});
    }
    session.on_interrupt = {counting_host::poll, &host};
    return load();
  }

  int manifold_edges() const {
    int count = 0;
    for (int slot = 1; slot <= session.model->global_curves.size(); ++slot) {
      const dravel_global_curve& edge = session.model->global_curves[slot];
      count += edge.id == slot && edge.live_count == 2;
    }
    return count;
  }

  counting_host host;
};

// Each step polls the host once a period of its work has passed, not only once it ends.
TEST_F(SewingPolls, TheStepsOverEveryFacePollAsTheyGo) {
  constexpr int kPolls = kFaces / dravel_work_per_poll;
  dravel_model& model = load_strip();
  // Making the faces, reading their curves, numbering the curves (four to a face), numbering their ends once for the
  // ordinary ends and once for the special ones, giving the ends their ids, and building the points of the faces are
  // each a step over the model, with a poll between each two of them.
  constexpr int kSteps = 7;
  EXPECT_GE(host.polls, kPolls * (1 + 1 + 4 + 2 * 4 + 4 + 1) + kSteps - 1) << "reading and initialisation";
  const std::pair<const char*, void (*)(dravel_model&)> steps[] = {
      {"snapping", [](dravel_model& m) { dravel_snap_curve_ends(m, {}); }},
      {"identification", [](dravel_model& m) { dravel_identify_coincident_curves(m, {}); }},
      {"periodic faces", dravel_detect_periodic_faces},
      {"face points in space", dravel_report_uv_topology_to_xyz},
      {"adjustment of the input topology", dravel_adjust_import_topology},
  };
  std::map<std::string, int> polls;
  for (const auto& [name, run] : steps) {
    const int before = host.polls;
    run(model);
    polls[name] = host.polls - before;
    EXPECT_GE(polls[name], kPolls) << name;
  }
  EXPECT_EQ(manifold_edges(), kFaces - 1);

  // Each step of the sewing snaps and identifies, and each but the last first looks at every face for degenerate
  // curves.
  const int before = host.polls;
  EXPECT_EQ(dravel_process_xyz_topology(model), VX_OK);
  EXPECT_GE(host.polls - before, dravel_last_sewing_step * (polls["snapping"] + polls["identification"]) +
                                     (dravel_last_sewing_step - 1) * kPolls)
      << "sewing";
  const int merged_before = host.polls;
  dravel_optimize_cad_edges(model);
  EXPECT_GE(host.polls - merged_before, kPolls) << "merging of edges";
}

// A stop heard in a step leaves the rest of it undone, and every step after it, which polls no more.
TEST_F(SewingPolls, AStopEndsTheStepThatHearsIt) {
  dravel_model& model = load_strip();
  dravel_snap_curve_ends(model, {});
  host.stop_at = host.polls + 1;
  dravel_identify_coincident_curves(model, {});
  EXPECT_EQ(host.polls, host.stop_at);
  EXPECT_LE(manifold_edges(), dravel_work_per_poll);
  dravel_snap_curve_ends(model, {});
  dravel_identify_coincident_curves(model, {});
  EXPECT_EQ(host.polls, host.stop_at);
  EXPECT_LE(manifold_edges(), dravel_work_per_poll);
  EXPECT_EQ(dravel_poll(session), VX_ERROR);
}

}  // namespace
