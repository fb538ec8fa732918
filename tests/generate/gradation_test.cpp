/*
 * Meshes small models, mostly the unit square, and checks that element sizes grow away from a
 * small prescribed size no faster than the gradation allows. The small size comes from a size map,
 * from vertices imposed on an edge or from boundary layers, and has to be given before the run is
 * computed. Results are then read in two ways: as the segment lengths along an edge, compared with
 * a closed formula, and as the sides of all triangles, compared with the size expected at their
 * middles. Many tests run twice, with an isotropic and an anisotropic metric.
 */
#include "api/host.h"
#include "generate/sized_run.h"

namespace {

const mesher_options kGraded = {{"physical_size_mode", "local"}, {"gradation", "1.2"}};
// Gain in size per unit of distance, about 0.182. From a size of 0.01, the size one unit away is
// about 0.01 + 0.182 = 0.192.
const double kGrowth = std::log(1.2);

// The sides of the elements, in units of the size wanted at their middles.
statistic relative_lengths(const mesh_snapshot& mesh, const std::function<double(vec3)>& size) {
  // Only the first three corners are used, so this is meant for triangles. A side shared by two of
  // them is counted twice, which gives sides inside the mesh more weight than those on its
  // boundary.
  statistic lengths;
  for (const mesh_element& element : mesh.elements) {
    for (int k = 0; k < 3; ++k) {
      const vec3 a = mesh.vertex(element.corners[k]), b = mesh.vertex(element.corners[(k + 1) % 3]);
      lengths.add(distance(a, b) / size(midpoint(a, b)));
    }
  }
  return lengths;
}

// A perfect mesh would give 1 throughout. The mean is held tightly, while single sides may range
// from 0.4 to 1.8 times the wanted size, as triangles cannot match a varying size exactly.
void expect_sizes(const sized_run& run, const std::function<double(vec3)>& size) {
  const statistic lengths = relative_lengths(run.snapshot(), size);
  EXPECT_NEAR(lengths.mean(), 1, 0.15);
  EXPECT_GT(lengths.min, 0.4);
  EXPECT_LT(lengths.max, 1.8);
}

// Imposes vertices on the side y = 0 of the unit square.
void impose_bottom(sized_run& run, const std::vector<double>& positions, int properties = 0) {
  // Builds the square as well, so a test that calls this must not add its own. Edge 1 of the face
  // is the side y = 0.
  vornix_cad_edge* bottom = vx_get(vornix_cad_face_get_edge, run.model.polygon(kUnitSquare), 1);
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(run.dcad(), bottom, &imposed);
  vornix_dcad_edge_discretization_set_vertex_count(imposed, std::ssize(positions));
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED | properties);
  // Vertices are numbered from 1, hence the increment before use. The side has length 1 and starts
  // at x = 0, so x serves both as the parameter on the edge and as the coordinate in space.
  for (int i = 0; const double x : positions) {
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, ++i, x, nullptr, vec3{x, 0, 0}.data());
  }
}

// Both ends are included, so there is one position more than there are segments: evenly(0, 1, 4)
// gives 0, 0.25, 0.5, 0.75 and 1.
std::vector<double> evenly(double from, double to, int segments) {
  std::vector<double> positions;
  for (int k = 0; k <= segments; ++k) positions.push_back(std::lerp(from, to, double(k) / segments));
  return positions;
}

// The parameter chooses the metric: true for anisotropic, false for isotropic. The other options
// come from kGraded and hold unless a test passes its own to compute().
class Gradation : public testing::TestWithParam<bool>, protected sized_run {
 protected:
  Gradation() : sized_run(kGraded) { set({{"metric", GetParam() ? "anisotropic" : "isotropic"}}); }
};

TEST_P(Gradation, SizesGrowAwayFromACorner) {
  model.polygon(kUnitSquare);
  add(space_map(size_at_point({0, 0, 0}, 0.01), GetParam()));
  ASSERT_EQ(compute(), VORNIX_OK) << log();
  EXPECT_TRUE(is_sound_surface(report(), 1));
  // Sides 1 and 4 meet at the origin, and their lengths are listed from there. The formula gives
  // ln(1 + 0.182 / 0.01) / 0.182, about 16.2 segments, which must never get shorter on the way
  // out.
  for (const int side : {1, 4}) {
    const std::vector<double> lengths = spacing(side);
    EXPECT_NEAR(lengths.size(), std::log(1 + kGrowth / 0.01) / kGrowth, 1);
    EXPECT_TRUE(std::ranges::is_sorted(lengths));
  }
  expect_sizes(*this, [](vec3 p) { return 0.01 + kGrowth * norm(p); });
}

TEST_P(Gradation, SizesCrossFacesAndRunAlongWires) {
  model.point(model.polygon(kUnitSquare), {0.9, 0.5});
  // Shares the side x = 1 with the first square, while the wire starts at the common corner (1,
  // 1). The sizes thus have to pass from one face to the next and on to a curve that bounds
  // neither.
  model.polygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
  const int wire = vx_get(vornix_cad_wire_get_id, model.line_wire({1, 1, 0}, {1, 3, 0}));
  add(space_map(size_at_point({0.9, 0.5, 0}, 0.005), GetParam()));
  ASSERT_EQ(compute({{"gradation_iterations", "4"}}), VORNIX_OK) << log();
  const auto size = [](vec3 p) { return 0.005 + kGrowth * distance(p, {0.9, 0.5, 0}); };
  expect_sizes(*this, size);
  // The point (1, 1.05) is about the middle of the wire's first segment. It lies 0.559 from the
  // source, which makes the expected length 0.005 + 0.182 * 0.559, about 0.107.
  EXPECT_NEAR(spacing(wire).front(), size({1, 1.05, 0}), 0.02);
  EXPECT_TRUE(std::ranges::is_sorted(spacing(wire)));
}

TEST_P(Gradation, ImposedVerticesAreKeptAndGradeTheirNeighbourhood) {
  // Fifty segments of 0.02 that no size map asks for: the imposed vertices are the only source of
  // small sizes. They must come back unmoved, and the size inside then depends on the height y
  // alone.
  impose_bottom(*this, evenly(0, 1, 50));
  ASSERT_EQ(compute(), VORNIX_OK) << log();
  ASSERT_EQ(spacing(1).size(), 50u);
  for (const double length : spacing(1)) EXPECT_NEAR(length, 0.02, 1e-12);
  expect_sizes(*this, [](vec3 p) { return 0.02 + kGrowth * p.y; });
}

TEST_P(Gradation, SizesRiseTowardsACoarseImposedEdge) {
  // The reverse of the usual case: the imposed segments are 0.25 long where 0.02 is wanted
  // elsewhere, so sizes must come down from the edge instead of growing away from it.
  impose_bottom(*this, evenly(0, 1, 4));
  ASSERT_EQ(compute({{"physical_size_mode", "global"}, {"global_physical_size", "0.02"}}), VORNIX_OK) << log();
  EXPECT_EQ(spacing(1).size(), 4u);
  EXPECT_TRUE(is_sound_surface(report(), 1));
  // An anisotropic metric can keep one size along the imposed edge and another across it, so the
  // lengths on side 4, which leaves that edge at a right angle, are only checked for the isotropic
  // one.
  if (GetParam()) return;
  EXPECT_GT(spacing(4).front(), 0.1);
  EXPECT_NEAR(spacing(4).back(), 0.02, 0.004);
}

TEST_P(Gradation, AFreeEndTakesItsSizeFromItsNeighbours) {
  // The imposed vertices are 0.02 apart and start at x = 0.2, leaving the corner at the origin
  // without a size of its own. Growing from 0.02 over that distance gives about 0.02 + 0.182 * 0.2
  // = 0.056, between the bounds checked below: 1.5 times the first segment at the other, imposed
  // end, and 0.2.
  impose_bottom(*this, evenly(0.2, 1, 40), VORNIX_DISCRETIZATION_FREE_START);
  ASSERT_EQ(compute(), VORNIX_OK) << log();
  EXPECT_TRUE(is_sound_surface(report(), 1));
  EXPECT_GT(spacing(4).front(), 1.5 * spacing(2).front());
  EXPECT_LT(spacing(4).front(), 0.2);
}

TEST_P(Gradation, QuadrilateralsAreGradedToo) {
  model.polygon(kUnitSquare);
  add(space_map(size_at_point({0, 0, 0}, 0.01), GetParam()));
  // The same model is computed twice with different elements. A full_quad run may leave no
  // triangle, a quad_dominant one at most half as many as quadrangles. The count along the side
  // has a wider tolerance than with triangles.
  for (const std::string elements : {"quad_dominant", "full_quad"}) {
    ASSERT_EQ(compute({{"element_generation", elements}}), VORNIX_OK) << log();
    EXPECT_TRUE(is_sound_surface(report(), 1)) << elements;
    EXPECT_LE(report().triangles, elements == "full_quad" ? 0 : report().quadrangles / 2);
    EXPECT_NEAR(spacing(1).size(), std::log(1 + kGrowth / 0.01) / kGrowth, 1.5) << elements;
  }
}

// The size at the ends of a side is at most 1000 times its length.
TEST_P(Gradation, AShortEdgeBoundsTheSizesOnRequest) {
  // The fifth corner leaves a last side of only 2e-5 next to the origin. At 1000 times its length,
  // it limits the size there to 0.02.
  model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2e-5, 0}});
  set({{"min_size", "0.001"}, {"max_size", "0.25"}, {"anisotropic_ratio", "0"}});
  ASSERT_EQ(compute(), VORNIX_OK) << log();
  // The run without the option comes first as a reference: the short side has no effect, and the
  // first segment is close to the max_size of 0.25. Only the second run brings it down to about
  // 0.02.
  EXPECT_GT(spacing(1).front(), 0.2);
  ASSERT_EQ(compute({{"include_length_in_gradation", "yes"}}), VORNIX_OK) << log();
  EXPECT_NEAR(spacing(1).front(), 0.02, 0.005);
}

TEST_P(Gradation, DebugModeWritesTheGradedSizes) {
  const scratch_directory directory;
  model.polygon(kUnitSquare);
  ASSERT_EQ(compute({{"debug", "yes"}, {"debug_directory", directory.path}}), VORNIX_OK);
  // The isotropic gradation is logged with either metric, the anisotropic one only when that
  // metric is chosen. The header expected in gradation.sol differs with the metric in the same
  // way.
  EXPECT_TRUE(logged("Gradate iso : iter 1"));
  EXPECT_EQ(logged("Gradate aniso : iter 1"), GetParam());
  EXPECT_NE(directory.read("gradation0.mesh").find("Triangles"), std::string::npos);
  EXPECT_NE(directory.read("gradation.sol").find(GetParam() ? "\n1 3\n" : "\n1 1\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(IsotropicAndNot, Gradation, testing::Bool());

// The host's size at the corner of the unit square at the origin, its point 1, and no answer elsewhere.
vornix_status corner_size(int32_t point, double* size, void*) {
  *size = point == 1 ? 0.02 : 0;
  return VORNIX_OK;
}
// Same answer in the form of an approximation callback, which has one more output. That output is
// left unwritten.
vornix_status corner_approximation(int32_t point, double*, double* size, void* data) {
  return corner_size(point, size, data);
}

// From a corner of size h, a size that grows by ln g per unit of length makes segments that grow by g, the first
// (g - 1) h / ln g long; the side of length 1 takes ln(1 + ln g / h) / ln g of them. The same holds when the model is
// repaired first, which rebuilds the sides with other supports and numbers the corners anew.
TEST(PointSizes, SegmentsGrowFromTheCornerByTheGradation) {
  // The options are handed to compute() on top of kGraded, so the approximation cases replace its
  // physical sizes with geometric ones and keep its gradation of 1.2.
  struct point_map {
    const char* what;
    int type;
    vornix_sizemap_fn function;
    mesher_options options;
  };
  const point_map maps[] = {
      {"point size", VORNIX_SIZEMAP_POINT_SIZE, reinterpret_cast<vornix_sizemap_fn>(corner_size), {}},
      {"point approximation",
       VORNIX_SIZEMAP_POINT_APPROXIMATION,
       reinterpret_cast<vornix_sizemap_fn>(corner_approximation),
       {{"physical_size_mode", "none"}, {"geometric_size_mode", "local"}}},
      {"anisotropic point approximation",
       VORNIX_SIZEMAP_POINT_APPROXIMATION,
       reinterpret_cast<vornix_sizemap_fn>(corner_approximation),
       {{"physical_size_mode", "none"}, {"geometric_size_mode", "local"}, {"metric", "anisotropic"}}},
  };
  for (const std::string repaired : {"no", "yes"}) {
    for (const point_map& map : maps) {
      SCOPED_TRACE(std::string(map.what) + ", repaired: " + repaired);
      sized_run run(kGraded);
      run.set({{"use_dravel", repaired}});
      run.model.polygon(kUnitSquare);
      run.add(vornix_sizemap_new(run.context(), map.type, map.function, nullptr));
      ASSERT_EQ(run.compute(map.options), VORNIX_OK) << run.log();
      EXPECT_TRUE(is_sound_surface(run.report(), 1));
      for (const int side : {1, 4}) {
        const std::vector<double> lengths = run.spacing(side);
        // The checks below need a first segment and at least one ratio; without this, an empty
        // list would be read and a single segment would pass the loop unchecked.
        ASSERT_GE(lengths.size(), 2u);
        // With h = 0.02 the first segment is 0.2 * 0.02 / 0.182, about 0.022, and the side takes
        // about 12.7 segments. The ratios may exceed 1.2 slightly, up to 1.23.
        EXPECT_NEAR(lengths.front(), 0.2 * 0.02 / kGrowth, 0.002) << side;
        EXPECT_NEAR(lengths.size(), std::log(1 + kGrowth / 0.02) / kGrowth, 1) << side;
        for (size_t k = 1; k < lengths.size(); ++k) {
          EXPECT_GE(lengths[k] / lengths[k - 1], 1) << side << " " << k;
          EXPECT_LE(lengths[k] / lengths[k - 1], 1.23) << side << " " << k;
        }
      }
    }
  }
}

TEST(AnisotropicGradation, EachDirectionGrowsFromItsOwnSize) {
  sized_run run(kGraded);
  run.model.polygon(kUnitSquare);
  // On the side y = 0 the size is 0.1 along x but 0.005 along y, and 1 everywhere else. The margin
  // of 1e-9 keeps points on that side despite rounding. Side 1 must then have 1 / 0.1 = 10
  // segments, unaffected by the small size across it, and side 4 about 19.9.
  run.add(run.metric_map([](vec3 p) { return p.y < 1e-9 ? vec3{0.1, 0.005, 0.1} : vec3{1, 1, 1}; }));
  ASSERT_EQ(run.compute({{"metric", "anisotropic"}}), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
  EXPECT_EQ(run.spacing(1).size(), 10u);
  EXPECT_NEAR(run.spacing(4).size(), std::log(1 + kGrowth / 0.005) / kGrowth, 1);
}

TEST(AnisotropicGradation, BoundaryLayersKeepTheirSizesAndGradeTheRest) {
  // Edge 1 gets four layers of 0.01, 0.015, 0.0225 and 0.03375, the others none. The plus sign
  // turns the lambda into a function pointer, which the cast below needs, and the explicit type of
  // the result makes the callback return vornix_status.
  const auto layers = +[](int32_t id, int32_t* count, double* along, double* first, double* growth, void*) {
    *count = id == 1 ? 4 : 0;
    *along = 0.1, *first = 0.01, *growth = 1.5;
    return vornix_status{VORNIX_OK};
  };
  for (const std::string structured : {"no", "yes"}) {
    sized_run run(kGraded);
    run.model.polygon(kUnitSquare);
    run.add(vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_BOUNDARY_LAYERS,
                               reinterpret_cast<vornix_sizemap_fn>(layers), nullptr));
    ASSERT_EQ(run.compute({{"metric", "anisotropic"}, {"structured_boundary_layers", structured}}), VORNIX_OK)
        << run.log();
    EXPECT_TRUE(is_sound_surface(run.report(), 1)) << structured;
    // Structured layers are built inside the face, and give its edges no sizes.
    if (structured == "yes") continue;
    EXPECT_EQ(run.spacing(1).size(), 10u);
    EXPECT_LT(run.spacing(4).front(), 0.015);
    EXPECT_LT(run.spacing(4).back(), 0.3);
  }
}

// Where a point count imposes a line, the gradation leaves alone every vertex whose size a boundary layer imposes:
// the layers grow by their own 1.5 across, where the gradation alone would allow 1.2.
TEST(AnisotropicGradation, BoundaryLayersBesideAnImposedLineKeepTheirGrowth) {
  // Six layers this time, about 0.208 thick in all, so the four segments measured at the end lie
  // well within them.
  const auto layers = +[](int32_t id, int32_t* count, double* along, double* first, double* growth, void*) {
    *count = id == 1 ? 6 : 0;
    *along = 0.1, *first = 0.01, *growth = 1.5;
    return vornix_status{VORNIX_OK};
  };
  // Eleven points on side 3, opposite the layers, make ten segments. This is the imposed line.
  const auto eleven_points = +[](int32_t id, int32_t* count, void*) {
    *count = id == 3 ? 11 : 0;
    return vornix_status{VORNIX_OK};
  };
  sized_run run(kGraded);
  run.model.polygon(kUnitSquare);
  run.add(vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_BOUNDARY_LAYERS, reinterpret_cast<vornix_sizemap_fn>(layers),
                             nullptr));
  run.add(vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_CURVE_POINT_COUNT,
                             reinterpret_cast<vornix_sizemap_fn>(eleven_points), nullptr));
  ASSERT_EQ(run.compute({{"metric", "anisotropic"}, {"structured_boundary_layers", "no"}}), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
  EXPECT_EQ(run.spacing(3).size(), 10u);
  // Along the side x = 0, from the layered edge.
  const std::vector<double> across = run.spacing(4);
  ASSERT_GE(across.size(), 5u);
  EXPECT_NEAR(across[0], 0.01, 0.003);
  // Reads the first four segments. The tolerance of 0.1 accepts ratios from 1.4 to 1.6, so a
  // growth cut back to the gradation's 1.2 would fail.
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(across[k] / across[k - 1], 1.5, 0.1) << k;
}

TEST(GradedSolids, AreSoundAndIndependentOfTheThreadCount) {
  for (const example::builtin_model& solid : example::builtin_models()) {
    mesh_snapshot meshes[2];
    for (const int i : {0, 1}) {
      mesher_run run(solid.name);
      run.set({{"use_dravel", "no"}, {"geometric_size_mode", "global"}, {"gradation", "1.3"}});
      ASSERT_EQ(run.compute({{"max_number_of_threads", i ? "4" : "1"}}), VORNIX_OK) << solid.name << run.log();
      meshes[i] = run.snapshot();
    }
    // Measuring the mesh made with one thread is enough, since the next line requires the one made
    // with four to be identical.
    EXPECT_TRUE(is_sound_solid(measure(meshes[0]), solid.euler_characteristic)) << solid.name;
    EXPECT_TRUE(meshes[0] == meshes[1]) << solid.name;
  }
}

}  // namespace
