#include <numbers>

#include "support/mesher_run.h"

namespace {

using example::point3;

constexpr int kFaceOptimizedOut = 3008003;

class Sewing : public testing::Test {
 protected:
  // A parallelogram that shares no id with any other face.
  vornix_cad_face* loose_face(point3 corner, point3 a, point3 b) {
    run.model.disconnect();
    return run.model.polygon({corner, corner + a, corner + a + b, corner + b});
  }

  void loose_cube(double gap) {
    const point3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
      const point3 a = axes[(i + 1) % 3], b = axes[(i + 2) % 3];
      loose_face(-gap * axes[i], b, a);
      loose_face((1 + gap) * axes[i], a, b);
    }
  }

  mesh_report sew(const mesher_options& options = {}) {
    run.set({{"process_3d_topology", "yes"}, {"valid", "1"}, {"max_size", "0.2"}});
    run.set({{"physical_size_mode", "global"}, {"global_physical_size", "0.2"}});
    EXPECT_EQ(run.compute(options), VORNIX_OK) << run.log();
    return run.report();
  }

  bool has_free_curves(int count) const {
    return run.logged("VALID.Dravel.free_curve.count = " + std::to_string(count) + "\n");
  }

  mesher_run run;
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

TEST_F(Sewing, FindsTheSeamOfACylinderThatDoesNotDeclareIt) {
  vornix_cad_face* side = run.model.face([](double u, double v) {
    const double c = std::cos(u), s = std::sin(u);
    return example::surface_point{{c, s, v}, {-s, c, 0}, {0, 0, 1}, {-c, -s, 0}, {}, {}};
  });
  const example::point2 corners[] = {{0, 0}, {2 * std::numbers::pi, 0}, {2 * std::numbers::pi, 1}, {0, 1}};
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

INSTANTIATE_TEST_SUITE_P(DeclaredOrDetected, Slivers, testing::Bool());

}  // namespace
