// Mapped grids, boundary layers and meshflow, as a host gets them.
#include "support/mesher_run.h"

namespace {

const example::cad_builder::loop kSquare{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

TEST(MappedFaces, GetRegularGrids) {
  for (const char* elements : {"quad_dominant", "full_quad"}) {
    SCOPED_TRACE(elements);
    mesher_run cube;
    cube.model.box({0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(cube.compute({{"element_generation", elements}, {"global_physical_size", "0.25"}}), VORNIX_OK);
    const mesh_report report = cube.report();
    EXPECT_TRUE(is_sound_solid(report, 2));
    // Each of the 6 faces is a grid of 4 by 4, as 1 / 0.25 = 4.
    EXPECT_EQ(report.quadrangles, 96);
    EXPECT_GT(report.quadrangle_quality.min, 0.999);

    // The circle is 2π long, and 2π / 0.3927 gives 16 segments. Geometric sizes are switched off
    // so that curvature can't ask for more.
    mesher_run disc;
    disc.model.disc({}, 1);
    ASSERT_EQ(
        disc.compute(
            {{"element_generation", elements}, {"global_physical_size", "0.3927"}, {"geometric_size_mode", "none"}}),
        VORNIX_OK);
    EXPECT_EQ(disc.report().free_sides, 16);
    EXPECT_EQ(disc.report().quadrangles, 32);
    EXPECT_EQ(disc.report().triangles, 0);
  }
}

constexpr int kEveryEdge = 0;

// The thicknesses are 0.002, 0.004 and 0.008, so the layers end at heights 0.002, 0.006 and 0.014,
// the numbers that expect_layers looks for. Other edges get 0 layers.
vornix_status three_layers_on_edge(int32_t edge, int32_t* layers, double* size_along, double* first_height,
                                   double* growth, void* wanted_edge) {
  const int wanted = *static_cast<int*>(wanted_edge);
  *layers = wanted == edge || wanted == kEveryEdge ? 3 : 0;
  *size_along = 0.1;
  *first_height = 0.002;
  *growth = 2;
  return VORNIX_OK;
}

// The map keeps the address of `edge`, which the callback reads during the run, so the variable
// has to live at least until compute returns.
vornix_status compute_with_layers(mesher_run& run, int& edge, const char* elements) {
  const auto function = reinterpret_cast<vornix_sizemap_fn>(three_layers_on_edge);
  vornix_kelvra_set_sizemap(run.session(),
                            vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_BOUNDARY_LAYERS, function, &edge));
  return run.compute({{"element_generation", elements},
                      {"structured_boundary_layers", "yes"},
                      {"physical_size_mode", "local"},
                      {"max_size", "0.1"}});
}

// Whether every vertex of the edge at height 0 has one above it at each of the three heights.
template <class Height>
void expect_layers(const mesh_snapshot& mesh, int columns, Height height_of) {
  for (const double height : {0.0, 0.002, 0.006, 0.014}) {
    // The tolerance grows with the height: 1e-6 on the edge itself, about 0.00028 at 0.014. Other
    // vertices may happen to lie at these heights, so `columns` is only a lower bound.
    const auto is_there = [&](vec3 p) { return std::abs(height_of(p) - height) <= 0.02 * height + 1e-6; };
    EXPECT_GE(std::ranges::count_if(mesh.points, is_there), columns) << height;
  }
}

class BoundaryLayers : public testing::TestWithParam<const char*>, protected mesher_run {
 protected:
  // The limit of 0.0143 lies just above the last layer at 0.014 plus the tolerance of
  // expect_layers. A quadrangle with even one corner beyond it belongs to the rest of the mesh and
  // isn't counted.
  template <class Height>
  int quadrangles_in_layers(Height height_of) const {
    const mesh_snapshot mesh = snapshot();
    return std::ranges::count_if(mesh.elements, [&](const mesh_element& element) {
      return element.corners.size() == 4 &&
             std::ranges::all_of(element.corners, [&](int v) { return height_of(mesh.vertex(v)) < 0.0143; });
    });
  }
  // The string_view compares the text, where == on the two pointers would compare addresses.
  bool makes_quads() const { return std::string_view(GetParam()) != "triangle"; }
};

INSTANTIATE_TEST_SUITE_P(Elements, BoundaryLayers, testing::Values("triangle", "quad_dominant", "full_quad"));

// A side of length 1 at size 0.1 has 10 segments and so 11 columns of vertices, and 3 layers over
// 10 segments make 30 quadrangles. In a triangle run the heights must still be there, but without
// quadrangles.
TEST_P(BoundaryLayers, LineOneSideOfASquare) {
  model.polygon(kSquare);
  int edge = 1;
  ASSERT_EQ(compute_with_layers(*this, edge, GetParam()), VORNIX_OK) << log();
  EXPECT_TRUE(is_sound_surface(report(), 1));
  EXPECT_NEAR(report().area, 1, 1e-9);
  const auto height = [](vec3 p) { return p.y; };
  expect_layers(snapshot(), 11, height);
  EXPECT_EQ(quadrangles_in_layers(height), makes_quads() ? 30 : 0);
}

TEST_P(BoundaryLayers, RingAHole) {
  model.round_hole(model.polygon(kSquare), {{0.5, 0.5, 0}}, 0.3);
  int edge = 5;
  ASSERT_EQ(compute_with_layers(*this, edge, GetParam()), VORNIX_OK) << log();
  EXPECT_TRUE(is_sound_surface(report(), 0));
  const auto height = [](vec3 p) { return distance(p, {0.5, 0.5, 0}) - 0.3; };
  // The number of segments on the circle isn't fixed here, so it is counted from the mesh. The
  // ring closes on itself and has as many segments as columns, unlike the open side of the square.
  const int columns = std::ranges::count_if(snapshot().points, [&](vec3 p) { return height(p) < 1e-4; });
  expect_layers(snapshot(), columns, height);
  EXPECT_EQ(quadrangles_in_layers(height), makes_quads() ? 3 * columns : 0);
}

// The cone narrows to radius 0 at its tip, and the reversed disc closes its base. The shortest
// side must stay near the first height of 0.002, so gradation and geometric sizes may not stretch
// the layers.
TEST_P(BoundaryLayers, SurviveSeamsPolesAndGradation) {
  model.cone({}, 0.5, 0, 1);
  model.reversed(model.disc({}, 0.5));
  int edge = kEveryEdge;
  set({{"gradation", "1.3"}, {"geometric_size_mode", "global"}});
  ASSERT_EQ(compute_with_layers(*this, edge, GetParam()), VORNIX_OK) << log();
  EXPECT_TRUE(is_sound_solid(report(), 2));
  EXPECT_LT(report().side_length.min, 0.0021);
}

// The share of the element sides that run along or across `direction`, within 5 degrees.
double aligned_share(const mesh_snapshot& mesh, vec3 direction) {
  // A side between two elements counts twice, and one on the border once.
  int aligned = 0, sides = 0;
  for (const mesh_element& element : mesh.elements) {
    for (size_t k = 0; k < element.corners.size(); ++k, ++sides) {
      const vec3 side =
          mesh.vertex(element.corners[k]) - mesh.vertex(element.corners[(k + 1) % element.corners.size()]);
      // Only `side` is normalised, so `direction` must have unit length. The absolute value makes
      // both senses of a side equal.
      const double cosine = std::abs(dot(normalized(side), direction));
      aligned += cosine > std::cos(vx_radians(5)) || cosine < std::sin(vx_radians(5));
    }
  }
  return 1.0 * aligned / sides;
}

// The longest side is 4 long and runs along (0.8, 0.6). The other two are 2.5 long and about 37
// degrees off it, so rows that start from them count as neither along nor across.
TEST(Meshflow, RowsFollowTheLongestSide) {
  // A flat triangle, turned away from the axes: its short sides would each start rows of their own.
  const vec3 along{0.8, 0.6, 0};
  double shares[2];
  for (const bool flow : {false, true}) {
    mesher_run run;
    run.model.polygon({{0, 0, 0}, {3.2, 2.4, 0}, {0.7, 2.4, 0}});
    ASSERT_EQ(run.compute({{"element_generation", "quad_dominant"},
                           {"global_physical_size", "0.08"},
                           {"optimise_meshflow", flow ? "yes" : "no"}}),
              VORNIX_OK)
        << run.log();
    EXPECT_TRUE(is_sound_surface(run.report(), 1));
    EXPECT_NEAR(run.report().area, 3, 1e-9);
    // The bool is the index: shares[0] is the run without meshflow, shares[1] the one with it.
    shares[flow] = aligned_share(run.snapshot(), along);
  }
  EXPECT_GT(shares[1], 0.7);
  EXPECT_GT(shares[1], shares[0] + 0.2);
}

// The option doesn't make the run fail: compute still returns VORNIX_OK, and only the log tells
// that it had no effect.
TEST(Meshflow, IsIgnoredForTriangles) {
  mesher_run run;
  run.model.polygon(kSquare);
  ASSERT_EQ(run.compute({{"optimise_meshflow", "yes"}, {"global_physical_size", "0.25"}}), VORNIX_OK);
  EXPECT_TRUE(run.logged("Ignoring meshflow optimisation"));
}

}  // namespace
