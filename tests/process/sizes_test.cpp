#include "process/sizes.h"

#include <functional>
#include <numeric>
#include <random>
#include <set>

#include "process/backmaps.h"
#include "process/run_fixture.h"
#include "process/sizing/edge_size_tree.h"
#include "process/sizing/mesher_callbacks.h"
#include "util/geometry.h"

namespace {

constexpr double kTolerance = 1e-6;
const double kChordFactor = 2 * std::sin(vx_radians(8));

class SizeTest : public RunTest {
 protected:
  SizeTest() {
    params.min_size = 1e-3;
    params.max_size = 1;
  }

  float face_size(vec2 uv, int face = 0) {
    kelvra_wanted_size wanted;
    EXPECT_EQ(kelvra_size_face_iso_at(model.faces[face], uv, nullptr, wanted), VX_OK);
    return wanted.size;
  }

  kelvra_wanted_metric face_metric(vec2 uv) {
    kelvra_wanted_metric wanted;
    EXPECT_EQ(kelvra_size_face_metric_at(model.faces[0], uv, nullptr, wanted), VX_OK);
    return wanted;
  }

  float edge_size(int edge) {
    kelvra_wanted_size wanted;
    EXPECT_EQ(kelvra_size_edge_iso_at(model.faces[0].edges[edge], 0.5, nullptr, wanted), VX_OK);
    return wanted.size;
  }

  float wire_size() {
    kelvra_wanted_size wanted;
    EXPECT_EQ(kelvra_size_wire_iso_at(model.wires[0], 0, {1, 0, 0}, wanted), VX_OK);
    return wanted.size;
  }

  void use_gradation(double gradation) {
    params.gradation = gradation;
    params.log_gradation = std::log(gradation);
  }

  // What a segment of the built tree imposes at `point`, worked out from its layers.
  std::optional<kelvra_metric> segment_metric(int item, const vec3& point) const {
    const kelvra_edge_size_tree& tree = *params.edge_size_tree;
    const auto& [start, end, layers, frame] = tree.segments[item];
    const kelvra_boundary_layer& layer = tree.layers[layers];
    const double distance = std::sqrt(vx_point_segment_dist2(point, start, end));
    double height = layer.first_height, top = height, held = top >= distance ? height : 0.0;
    for (int k = 0; k < layer.layer_count && held == 0.0; ++k) {
      height *= layer.growth, top += height;
      if (top > distance) held = height;
    }
    if (held == 0.0 || start == end) return std::nullopt;
    kelvra_metric metric = kelvra_metric::isotropic(held, kelvra_priority_imposed);
    metric.h[0] = static_cast<float>(layer.size_along);
    EXPECT_EQ(kelvra_metric_set_tangent_axes(normalized(end - start), metric), VX_OK);
    return metric;
  }

  // The plain walk of a size query: the nearest segment, the first met of those as near, and then every meeting of
  // every other segment through every cell, each intersected and limited in turn.
  struct walk_counts {
    int meetings = 0, changes = 0;
  };
  std::optional<kelvra_metric> walked_metric(const vec3& point, walk_counts& counts) const {
    const kelvra_edge_size_tree& tree = *params.edge_size_tree;
    const box3 around = box3::around(point).inflated(0.01);
    std::optional<int> nearest;
    double smallest = vx_infinity;
    tree.index.visit(around, [&](int item) {
      const double distance2 = vx_point_segment_dist2(point, tree.segments[item].start, tree.segments[item].end);
      if (distance2 < smallest) smallest = distance2, nearest = item;
    });
    std::optional<kelvra_metric> metric = nearest ? segment_metric(*nearest, point) : std::nullopt;
    if (!metric) return std::nullopt;
    tree.index.visit(around, [&](int item) {
      if (item == *nearest) return;
      const std::optional<kelvra_metric> other = segment_metric(item, point);
      if (!other) return;
      const kelvra_metric before = *metric;
      *metric = kelvra_size_combine(params, *metric, *other);
      ++counts.meetings, counts.changes += *metric != before;
    });
    return metric;
  }

  // Whether the query finds a metric at the point; it must be the plain walk's.
  bool query_as_walked(const vec3& point, walk_counts& counts) const {
    const std::optional<kelvra_metric> walked = walked_metric(point, counts);
    kelvra_metric metric;
    EXPECT_EQ(kelvra_edge_size_tree_query(params, point, metric), walked.has_value());
    if (walked) {
      EXPECT_EQ(metric, *walked);
    }
    return walked.has_value();
  }
};

TEST_F(SizeTest, GeometricSizesFollowAngleAndChordalError) {
  add_square(cylinder_surface);
  add_arc_wire(30);
  params.geometric_mode = kelvra_size_mode::global;
  ASSERT_EQ(read_model(), VX_OK);
  const double helix_radius = 2.5;  // (r^2 + pitch^2) / r
  EXPECT_NEAR(face_size({0.5, 0.5}), 2 * kChordFactor, kTolerance);
  EXPECT_NEAR(edge_size(0), helix_radius * kChordFactor, kTolerance);
  EXPECT_EQ(edge_size(1), 1.0f);
  EXPECT_NEAR(wire_size(), kChordFactor, kTolerance);

  params.chordal_error = 0.001;
  const double chord = 2 * std::sqrt(4 - 1.999 * 1.999);
  EXPECT_NEAR(face_size({0.5, 0.5}), chord, kTolerance);
  EXPECT_NEAR(edge_size(0), 2 * std::sqrt(2.5 * 2.5 - 2.499 * 2.499), kTolerance);
  EXPECT_NEAR(wire_size(), kChordFactor, kTolerance);
  params.force_chordal_error = true;
  EXPECT_NEAR(face_size({0.5, 0.5}), 0.75 * chord, kTolerance);
}

TEST_F(SizeTest, TheMetricLiesAlongTheLinesOfCurvature) {
  add_square(cylinder_surface);
  params.anisotropic = true;
  params.geometric_mode = kelvra_size_mode::global;
  ASSERT_EQ(read_model(), VX_OK);

  const kelvra_wanted_metric wanted = face_metric({0, 0.5});
  EXPECT_TRUE(wanted.curved);
  EXPECT_EQ(wanted.metric.priority, kelvra_priority_geometric);
  EXPECT_NEAR(std::abs(wanted.metric.axis1.y), 1, kTolerance);
  EXPECT_NEAR(std::abs(wanted.metric.axis2.z), 1, kTolerance);
  EXPECT_NEAR(wanted.metric.h[0], 2 * kChordFactor, kTolerance);
  EXPECT_EQ(wanted.metric.h[1], 1.0f);
  params.inverse_ratio = 0.8;
  EXPECT_NEAR(face_metric({0, 0.5}).metric.h[1], 2.5 * kChordFactor, kTolerance);
}

TEST_F(SizeTest, APoleTakesTheCurvatureOfItsNeighbourhood) {
  vornix_cad_edge_set_degenerated(edge_of(add_square(sphere_surface), 1), 1);
  params.geometric_mode = kelvra_size_mode::global;
  ASSERT_EQ(read_model(), VX_OK);
  EXPECT_NEAR(face_size({0, 0}), kChordFactor, kTolerance);
  EXPECT_TRUE(messages.empty());
}

TEST_F(SizeTest, AFailedEvaluationIsRetriedInRangeThenReported) {
  const auto holed = [](const double* uv, double* xyz, double* su, double* sv, double* suu, double* suv, double* svv,
                        void*) {
    if (uv[0] > 1 || distance(vec2::load(uv), vec2{0.5, 0.5}) < 0.05) return VX_ERROR;
    return cylinder_surface(uv, xyz, su, sv, suu, suv, svv, nullptr);
  };
  const double range[] = {0, 1};
  vornix_cad_face_set_surface_parametric_range(add_square(holed), range, range);
  params.geometric_mode = kelvra_size_mode::global;
  ASSERT_EQ(read_model(), VX_OK);

  EXPECT_NEAR(face_size({1.5, 0.5}), 2 * kChordFactor, kTolerance);
  EXPECT_TRUE(messages.empty());
  EXPECT_NEAR(face_size({0.5455, 0.5}), 2 * kChordFactor, kTolerance);
  EXPECT_EQ(messages_with("evaluation of the CAD - 1"), 1);
  kelvra_wanted_size wanted;
  EXPECT_EQ(kelvra_size_face_iso_at(model.faces[0], {0.5, 0.5}, nullptr, wanted), VX_ERROR);
}

TEST_F(SizeTest, LocalApproximationReplacesTheGlobalOneAndMayFail) {
  add_square(cylinder_surface);
  add_square(cylinder_surface, 1, {5, 6, 7, 2}, {2, 5, 6, 3});
  add_arc_wire(30);
  params.geometric_mode = kelvra_size_mode::local;
  host.face_geometry.function = [](int id, double* angle, double*, double*, double*, void*) {
    *angle = 2;
    return id == 1 ? VX_OK : VX_ERROR;
  };
  host.curve_geometry.function = [](int id, double*, double*, double* min_size, double* max_size, void*) {
    *min_size = 0.5, *max_size = 0.25;
    return id == 1 ? VX_OK : VX_ERROR;
  };
  ASSERT_EQ(read_model(), VX_OK);
  EXPECT_NEAR(face_size({0.5, 0.5}), 4 * std::sin(vx_radians(2)), kTolerance);
  EXPECT_EQ(face_size({1.5, 0.5}, 1), 1.0f);
  EXPECT_EQ(edge_size(0), 0.25f);
  EXPECT_EQ(wire_size(), 1.0f);
}

TEST_F(SizeTest, TheSmallestPhysicalAnswerCountsWithinTheBounds) {
  vornix_cad_edge_set_property(edge_of(add_square(), 3), VORNIX_EDGE_SMOOTH_CUT);
  add_arc_wire(30);
  params.physical_mode = kelvra_size_mode::local;
  params.size_on_ridges = 1e-9;
  host.face_size.function = [](int, const double* uv, double* size, void*) { return *size = uv[0], VX_OK; };
  host.space_size.function = [](const double* xyz, double* size, void*) { return *size = xyz[0] / 8 + xyz[1], VX_OK; };
  host.curve_size.function = [](int, double, double* size, void*) { return *size = 0.25, VX_OK; };
  ASSERT_EQ(read_model(), VX_OK);
  model.faces[0].edges[1].flags.set(kelvra_edge_flag::ridge);

  EXPECT_EQ(face_size({0.25, 0.5}), 0.25f);
  EXPECT_EQ(face_size({0.5, 0}), 0.0625f);
  EXPECT_EQ(face_size({0, 0}), 1.0f);
  EXPECT_EQ(face_size({1e-9, 1}), 1e-3f);
  EXPECT_EQ(edge_size(0), 0.25f);
  EXPECT_EQ(edge_size(1), 1e-3f);
  EXPECT_EQ(edge_size(2), 1.0f);
  EXPECT_EQ(wire_size(), 0.125f);
}

// The host's sizes along and across a curve are imposed, and keep their axes in every intersection, as soon as either
// is positive; one that is not stands for the maximal size. A map that fails, or answers nothing, imposes nothing.
TEST_F(SizeTest, ACurvesAnisotropyIsImposedWhenEitherSizeIsPositive) {
  struct anisotropy_case {
    double along, across;
    vx_status status;
    std::array<float, 3> sizes;
    uint32_t priority;
  };
  static anisotropy_case answer;
  add_square();
  params.anisotropic = true;
  params.physical_mode = kelvra_size_mode::local;
  host.curve_anisotropy.function = [](int, double* along, double* across, void*) {
    *along = answer.along, *across = answer.across;
    return answer.status;
  };
  ASSERT_EQ(read_model(), VX_OK);
  for (const anisotropy_case& c : {anisotropy_case{0, 0.5, VX_OK, {1, 0.5f, 0.5f}, kelvra_priority_imposed},
                                   {0.5, -1, VX_OK, {0.5f, 1, 1}, kelvra_priority_imposed},
                                   {0, 0, VX_OK, {1, 1, 1}, kelvra_priority_default},
                                   {0.5, 0.5, VX_ERROR, {1, 1, 1}, kelvra_priority_default}}) {
    SCOPED_TRACE(testing::Message() << c.along << " along, " << c.across << " across, status " << c.status);
    answer = c;
    kelvra_wanted_metric wanted;
    ASSERT_EQ(kelvra_size_edge_metric_at(model.faces[0].edges[0], 0.5, nullptr, wanted), VX_OK);
    EXPECT_EQ(wanted.metric.h, c.sizes);
    EXPECT_EQ(wanted.metric.priority, c.priority);
  }
}

// The face mesher's own view of the sizes: twice them on a face of quadrilaterals alone, and, when the host asks for
// destructuring, 70% of them perturbed, three in five of those upwards, in a sequence that the face repeats.
TEST_F(SizeTest, TheFaceMesherSeesSizesDoubledForQuadrilateralsAndPerturbedWhenAsked) {
  add_square();
  params.physical_mode = kelvra_size_mode::global;
  params.physical_size = 0.1;
  ASSERT_EQ(read_model(), VX_OK);
  kelvra_face& face = model.faces[0];
  kelvra_mesh2d_surface_eval eval{.surface_fn = plane_surface};
  const auto mesher_size = [&] {
    eval.move_to({0.5, 0.5});
    double size = 0;
    EXPECT_EQ(kelvra_size_callback_iso(eval, size, &face), VX_OK);
    return size;
  };
  const auto mesher_metric = [&] {
    eval.move_to({0.5, 0.5});
    kelvra_metric metric;
    EXPECT_EQ(kelvra_size_callback_metric(eval, metric, &face), VX_OK);
    return metric;
  };

  EXPECT_FLOAT_EQ(mesher_size(), 0.1f);
  face.element_type = kelvra_element_type::full_quad;
  EXPECT_FLOAT_EQ(mesher_size(), 0.2f);
  for (const float h : mesher_metric().h) EXPECT_FLOAT_EQ(h, 0.2f);
  face.element_type = kelvra_element_type::triangles;

  process.destructuring_coefficient = 0.2;
  constexpr int kDraws = 20000;
  std::vector<double> sizes(kDraws);
  for (double& size : sizes) size = mesher_size();
  const auto share = [&](double size) {
    return std::ranges::count_if(sizes, [&](double h) { return std::abs(h - size) < kTolerance; }) / double(kDraws);
  };
  EXPECT_NEAR(share(0.12), 0.7 * 0.6, 0.02);
  EXPECT_NEAR(share(0.08), 0.7 * 0.4, 0.02);
  EXPECT_NEAR(share(0.1), 0.3, 0.02);

  face.random_state = 0;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(mesher_size(), sizes[i]) << i;
  // A perturbed size stays within the run's bounds.
  params.max_size = 0.11;
  for (int i = 0; i < 100; ++i) EXPECT_LE(mesher_size(), 0.11);
}

TEST_F(SizeTest, HostTensorsAreIntersectedAndZerosAreNoAnswer) {
  add_square();
  add_arc_wire(30);
  params.anisotropic = true;
  params.physical_mode = kelvra_size_mode::local;
  host.face_metric.function = [](int, const double* uv, double* m, void*) {
    m[0] = uv[0] < 0.9 ? 100 : -100, m[3] = m[5] = 25;
    return VX_OK;
  };
  host.space_metric.function = [](const double* xyz, double* m, void*) {
    if (xyz[1] > 0.5) m[0] = m[3] = m[5] = 64;
    return VX_OK;
  };
  ASSERT_EQ(read_model(), VX_OK);

  EXPECT_EQ(face_metric({0, 0}).metric.h, (std::array{0.1f, 0.2f, 0.2f}));
  EXPECT_EQ(face_metric({0, 1}).metric.h, (std::array{0.1f, 0.125f, 0.125f}));
  kelvra_wanted_metric wanted;
  ASSERT_EQ(kelvra_size_wire_metric_at(model.wires[0], 0, {1, 0, 0}, wanted), VX_OK);
  EXPECT_EQ(wanted.metric.min_size(), 1.0f);
  EXPECT_EQ(kelvra_size_face_metric_at(model.faces[0], {1, 0}, nullptr, wanted), VX_ERROR);
  EXPECT_EQ(messages_with("not positive definite"), 1);
}

TEST_F(SizeTest, BoundaryLayersImposeTheHeightOfTheLayerAtThePoint) {
  add_square();
  params.anisotropic = true;
  params.physical_mode = kelvra_size_mode::local;
  host.boundary_layers.function = [](int id, int* count, double* along, double* first, double* growth, void*) {
    if (id == 1) *count = 2, *along = 0.5, *first = 0.01, *growth = 2;
    return VX_OK;
  };
  ASSERT_EQ(read_model(), VX_OK);
  ASSERT_EQ(kelvra_size_line_backmaps(model), VX_OK);

  for (const vec2 height : {vec2{0.005, 0.01}, {0.025, 0.02}, {0.069, 0.04}}) {
    const kelvra_wanted_metric wanted = face_metric({0.55, height.x});
    EXPECT_TRUE(wanted.imposed);
    EXPECT_NEAR(kelvra_metric_size_along(wanted.metric, {1, 0, 0}), 0.5, kTolerance);
    EXPECT_NEAR(kelvra_metric_size_along(wanted.metric, {0, 1, 0}), height.y, kTolerance);
  }
  EXPECT_FALSE(face_metric({0.55, 0.075}).imposed);
  EXPECT_FALSE(face_metric({0.55, 0.9}).imposed);
}

// A growth of -3 gives two layers a thickness of -2 first heights, and the boxes of the segments in the index turn
// inside out: across the edge they still take in the cells within two first heights of it.
TEST_F(SizeTest, LayersOfNegativeThicknessImposeTheirFirstHeightNextToTheEdge) {
  add_square();
  params.anisotropic = true;
  params.physical_mode = kelvra_size_mode::local;
  host.boundary_layers.function = [](int id, int* count, double* along, double* first, double* growth, void*) {
    if (id == 1) *count = 1, *along = 0.5, *first = 0.01, *growth = -3;
    return VX_OK;
  };
  ASSERT_EQ(read_model(), VX_OK);
  ASSERT_EQ(kelvra_size_line_backmaps(model), VX_OK);

  const kelvra_wanted_metric wanted = face_metric({0.55, 0.008});
  EXPECT_TRUE(wanted.imposed);
  EXPECT_NEAR(kelvra_metric_size_along(wanted.metric, {1, 0, 0}), 0.5, kTolerance);
  EXPECT_NEAR(kelvra_metric_size_along(wanted.metric, {0, 1, 0}), 0.01, kTolerance);
  EXPECT_FALSE(face_metric({0.55, 0.012}).imposed);
}

// The query meets each segment once and intersects only what can shrink its result. Here it is checked against the
// plain walk: every meeting of every segment through every cell, each intersected and limited in turn.
TEST_F(SizeTest, LayersThatOverlapGiveTheMetricOfEveryMeetingOfEverySegment) {
  add_square(cylinder_surface);
  add_square(plane_surface, 0.5, {5, 6, 7, 8}, {5, 6, 7, 8});
  vornix_cad_face* slanted = add_face();
  const vec2 corners[] = {{3, 0}, {4, 0.7}, {4, 1.7}, {3, 1}};
  for (int k = 0; k < 4; ++k) add_edge(slanted, 9 + k, {9 + k, 9 + (k + 1) % 4}, straight(corners[k], corners[(k + 1) % 4]));
  params.anisotropic = true;
  params.physical_mode = kelvra_size_mode::local;
  ASSERT_EQ(read_model(), VX_OK);

  using layers_fn = decltype(host.boundary_layers.function);
  const layers_fn layer_sets[] = {
      // Thin layers under long cells next to thick ones with short cells: some metrics lie wholly above others.
      [](int id, int* count, double* along, double* first, double* growth, void*) {
        *count = 2 + id % 4, *along = id % 2 ? 0.04 * id : 2.0 / id, *first = id % 3 ? 0.003 * id : 0.4;
        *growth = 1.3;
        return VX_OK;
      },
      // Round cells in the first layer and, past it, cells as long along the edge: along the slanted edges, whose
      // directions single precision rounds, the size of the one next layer along the other is the round size, within
      // that rounding.
      [](int, int* count, double* along, double* first, double* growth, void*) {
        *count = 1, *along = 0.1, *first = 0.1, *growth = 1.3;
        return VX_OK;
      },
      // Nearly round cells of nearly equal sizes on edges that cross at all angles.
      [](int id, int* count, double* along, double* first, double* growth, void*) {
        *count = 3, *along = 0.1 + 0.003 * id, *first = id % 2 ? 0.1 + 0.002 * id : 0.01, *growth = 1.3;
        return VX_OK;
      },
  };
  for (const layers_fn layer_set : layer_sets) {
    host.boundary_layers.function = layer_set;
    params.edge_size_tree = nullptr;
    ASSERT_EQ(kelvra_edge_size_tree_build(model), VX_OK);
    const kelvra_edge_size_tree& tree = *params.edge_size_tree;

    // Points around the segments, as far out as just past their layers.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> segment(0, vx_count(tree.segments) - 1);
    std::uniform_real_distribution<double> along(0, 1), offset(-1, 1), out(0, 1.1);
    const auto point_near = [&] {
      const auto& [start, end, layers, frame] = tree.segments[segment(random)];
      const vec3 direction = normalized(vec3{offset(random), offset(random), offset(random)});
      return lerp(start, end, along(random)) + out(random) * tree.layers[layers].thickness * direction;
    };
    for (const double ratio : {0.0, 0.2, 0.9}) {
      params.inverse_ratio = ratio;
      int found = 0;
      walk_counts counts;
      for (int query = 0; query < 3000; ++query) {
        found += query_as_walked(point_near(), counts);
        ASSERT_FALSE(HasFailure()) << ratio << ' ' << query;
      }
      // Most meetings leave the metric as it is, and some change it.
      EXPECT_GT(found, 1000);
      EXPECT_GT(counts.changes, 100);
      EXPECT_GT(counts.meetings, 10 * counts.changes);
    }
  }
}

// The plane z = 0 with xy = uv times a side, in thousandths.
template <int kSide>
vx_status scaled_plane_surface(const double* uv, double* xyz, double* su, double* sv, double* suu, double* suv,
                               double* svv, void*) {
  constexpr double side = kSide / 1000.0;
  if (xyz) vec3{side * uv[0], side * uv[1], 0}.store(xyz);
  if (su) vec3{side, 0, 0}.store(su);
  if (sv) vec3{0, side, 0}.store(sv);
  for (double* second : {suu, suv, svv}) {
    if (second) vec3{}.store(second);
  }
  return VX_OK;
}

struct small_model {
  vornix_surface_fn surface;
  double side;
  int queries;  // each costs two walks over every cell of the box searched
};

class SmallModelTest : public SizeTest, public testing::WithParamInterface<small_model> {};

// On two squares whose segments are fewer than the cells of the box that a query searches, the query asks each
// segment whether the walk meets it. Outside a corner the end segments of the edges that meet there are equally near,
// and the one that the walk meets first gives the metric its axes.
TEST_P(SmallModelTest, OfEquallyNearSegmentsTheOneTheWalkMeetsFirstGivesTheAxes) {
  auto [surface, side, queries] = GetParam();
  add_square(surface);
  add_square(surface, 1, {5, 6, 7, 2}, {2, 5, 6, 3});
  params.anisotropic = true;
  params.physical_mode = kelvra_size_mode::local;
  params.max_size = side;
  // Layers a fraction of the side thick.
  host.boundary_layers = {[](int id, int* count, double* along, double* first, double* growth, void* data) {
                            const double side = *static_cast<const double*>(data);
                            *count = 3, *along = 0.025 * side * (1 + id), *first = 0.0125 * side * (1 + id % 3);
                            *growth = 1.5;
                            return VX_OK;
                          },
                          &side};
  ASSERT_EQ(read_model(), VX_OK);
  ASSERT_EQ(kelvra_edge_size_tree_build(model), VX_OK);
  const kelvra_edge_size_tree& tree = *params.edge_size_tree;

  const vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}};
  std::mt19937 random(13);
  std::uniform_int_distribution<int> corner(0, std::size(corners) - 1);
  std::uniform_real_distribution<double> offset(-side / 20, side / 20), lift(-side / 100, side / 100);
  for (const double ratio : {0.0, 0.5}) {
    params.inverse_ratio = ratio;
    int found = 0;
    walk_counts counts;
    for (int query = 0; query < queries; ++query) {
      const vec3 point =
          side * corners[corner(random)] + vec3{offset(random), offset(random), query % 2 ? lift(random) : 0};
      ASSERT_GT(tree.index.root_cells_in(box3::around(point).inflated(0.01)), vx_count(tree.segments));
      found += query_as_walked(point, counts);
      ASSERT_FALSE(HasFailure()) << ratio << ' ' << query;
    }
    EXPECT_GT(found, queries / 4);
    EXPECT_GT(counts.changes, queries / 20);
  }
}

INSTANTIATE_TEST_SUITE_P(, SmallModelTest,
                         testing::Values(small_model{scaled_plane_surface<4>, 0.004, 40},
                                         small_model{scaled_plane_surface<100>, 0.1, 600}));

TEST(CellTreeTest, FindsEveryOverlapAndFewOthersInACrowdedCell) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> coordinate(0, 0.02);
  const auto small_box = [&] {
    return box3::around(vec3{coordinate(random), coordinate(random), coordinate(random)}).inflated(4e-4);
  };
  kelvra_cell_tree tree(box3::around(vec3{}, vec3::filled(1)));
  std::vector<box3> boxes(2000);
  for (box3& box : boxes) ASSERT_EQ(tree.insert(box = small_box()), VX_OK);

  for (int query = 0; query < 200; ++query) {
    const box3 around = small_box();
    std::set<int> met;
    tree.visit(around, [&](int item) { met.insert(item); });
    EXPECT_LT(met.size(), boxes.size() / 4);
    for (int item = 0; item < vx_count(boxes); ++item) ASSERT_TRUE(!boxes[item].overlaps(around) || met.contains(item));
  }
}

// Boundary layers thicker than the model put every segment in every cell; they must not cost a slot per cell.
TEST(CellTreeTest, CellsWithEqualListsShareTheSlotsOfTheirLaterItems) {
  const box3 bounds = box3::around(vec3{}, vec3::filled(1));
  constexpr int kEverywhere = 100;
  kelvra_cell_tree tree(bounds);
  for (int item = 0; item < kEverywhere; ++item) ASSERT_EQ(tree.insert(bounds.inflated(1 + item)), VX_OK);
  ASSERT_EQ(tree.insert(box3::around(vec3{}).inflated(0.01)), VX_OK);
  ASSERT_EQ(tree.insert(bounds), VX_OK);
  // The last item splits into two slots: one above the corner's list, one above everybody else's.
  EXPECT_EQ(tree.slot_count(), kEverywhere + 1 + 2);

  const auto met_at = [&](const vec3& point) {
    std::vector<int> met;
    tree.visit(box3::around(point), [&](int item) { met.push_back(item); });
    return met;
  };
  std::vector<int> newest_first(kEverywhere);
  std::iota(newest_first.rbegin(), newest_first.rend(), 0);
  newest_first.insert(newest_first.begin(), kEverywhere + 1);
  EXPECT_EQ(met_at(vec3::filled(0.7)), newest_first);
  newest_first.insert(newest_first.begin() + 1, kEverywhere);
  EXPECT_EQ(met_at(vec3{}), newest_first);
}

// Items that reach over many cells, next to small ones, give lists that share their older part and differ in the rest.
TEST(CellTreeTest, ASharedWalkGivesEveryItemFirstInTheOrderOfTheFullWalk) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0, 1), reach(0, 0.3);
  kelvra_cell_tree tree(box3::around(vec3{}, vec3::filled(1)));
  for (int item = 0; item < 1000; ++item) {
    const vec3 at{coordinate(random), coordinate(random), coordinate(random)};
    ASSERT_EQ(tree.insert(box3::around(at).inflated(item % 3 == 0 ? reach(random) : reach(random) / 10)), VX_OK);
  }

  const auto firsts = [](const std::vector<int>& met) {
    std::vector<int> first;
    std::set<int> seen;
    for (const int item : met) {
      if (seen.insert(item).second) first.push_back(item);
    }
    return first;
  };
  size_t all = 0, shared = 0;
  for (int query = 0; query < 100; ++query) {
    const box3 around = box3::around(vec3{coordinate(random), coordinate(random), coordinate(random)}).inflated(0.01);
    std::vector<int> full, once;
    tree.visit(around, [&](int item) { full.push_back(item); });
    tree.visit_shared_once(around, [&](int item) { once.push_back(item); });
    ASSERT_EQ(firsts(once), firsts(full)) << query;
    all += full.size(), shared += once.size();
  }
  EXPECT_LT(shared, all / 2);
}

// Large boxes among a dense cluster of small ones, which splits its cells down to the deepest grids: whether and where a
// walk meets an item is told without the walk, and of several items the one that it meets first.
TEST(CellTreeTest, EachItemIsToldWhetherAndWhereAWalkMeetsItFirst) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(0, 1), reach(0, 0.3), in_cluster(0.5, 0.51);
  kelvra_cell_tree tree(box3::around(vec3{}, vec3::filled(1)));
  int count = 0;
  for (; count < 300; ++count) {
    const vec3 at{coordinate(random), coordinate(random), coordinate(random)};
    ASSERT_EQ(tree.insert(box3::around(at).inflated(reach(random))), VX_OK);
  }
  for (; count < 3300; ++count) {
    ASSERT_EQ(tree.insert(box3::around(vec3{in_cluster(random), in_cluster(random), in_cluster(random)}).inflated(5e-4)),
              VX_OK);
  }

  std::uniform_int_distribution<int> any_item(0, count - 1), subset_size(2, 4);
  const double sides[] = {1e-3, 0.01, 0.1, 0.5};
  for (int query = 0; query < 80; ++query) {
    const vec3 centre = query % 2 ? vec3{in_cluster(random), in_cluster(random), in_cluster(random)}
                                  : vec3{coordinate(random), coordinate(random), coordinate(random)};
    const box3 around = box3::around(centre).inflated(sides[query % 4]);
    std::vector<int> rank(count, -1);
    int next = 0;
    std::vector<int> met;
    tree.visit(around, [&](int item) {
      if (rank[item] < 0) rank[item] = next++, met.push_back(item);
    });
    for (int item = 0; item < count; ++item) ASSERT_EQ(tree.meets(item, around), rank[item] >= 0) << query;
    if (met.empty()) continue;

    std::uniform_int_distribution<int> any_met(0, vx_count(met) - 1);
    for (int trial = 0; trial < 30; ++trial) {
      std::vector<int> items;
      for (int k = subset_size(random); k > 0; --k) items.push_back(trial % 3 ? met[any_met(random)] : any_item(random));
      int expected = -1;
      for (const int item : items) {
        if (rank[item] >= 0 && (expected < 0 || rank[item] < rank[expected])) expected = item;
      }
      ASSERT_EQ(tree.first_met(items, around), expected) << query << ' ' << trial;
    }
    // Neighbours in the walk's order, which it mostly meets in one list.
    const int middle = vx_count(met) / 2;
    if (middle + 1 < vx_count(met)) {
      ASSERT_EQ(tree.first_met(std::vector{met[middle + 1], met[middle]}, around), met[middle]) << query;
    }
  }
}

// Corners on the cell boundaries of every grid, and items and walks over boxes beyond the index, around all of it, or
// with their corners the wrong way round: the walk's answers and each item's agree there too.
TEST(CellTreeTest, WhetherAndWhereAWalkMeetsAnItemHoldsOnCellBoundariesAndBeyondTheIndex) {
  // Cells of side 1 in the root grid, 1/4 in its children, then 1/16 and 1/64: every coordinate below is exact.
  kelvra_cell_tree tree(box3::around(vec3{}, vec3::filled(50)));
  std::mt19937 random(17);
  std::uniform_int_distribution<int> anywhere(-32, 232), in_cluster(0, 16), reach(0, 12), small_reach(0, 3);
  const auto box_from = [](vec3 corner, vec3 extent) { return box3{corner, corner + extent}; };
  const auto spread = [&](double sign) {
    return box_from(vec3{1.0 * anywhere(random), 1.0 * anywhere(random), 1.0 * anywhere(random)} / 4,
                    vec3::filled(sign * reach(random) / 4.0));
  };
  // Crowded enough to split down to the deepest grids.
  const auto clustered = [&](double sign) {
    const vec3 corner =
        vec3::filled(20) + vec3{1.0 * in_cluster(random), 1.0 * in_cluster(random), 1.0 * in_cluster(random)} / 64;
    return box_from(corner,
                    sign * vec3{1.0 * small_reach(random), 1.0 * small_reach(random), 1.0 * small_reach(random)} / 64);
  };
  int count = 0;
  for (; count < 400; ++count) ASSERT_EQ(tree.insert(spread(count % 4 ? 1 : -1)), VX_OK);
  for (; count < 3000; ++count) ASSERT_EQ(tree.insert(clustered(1)), VX_OK);

  const std::function<box3(int)> walks[] = {
      [&](int) { return spread(1); },
      [&](int) { return clustered(1); },
      [&](int) { return clustered(-1); },
      [&](int query) {
        return box3::around(vec3{-5.0 - query, 20, 70}).inflated(1);
      },
      [&](int query) { return box3::around(vec3::filled(25)).inflated(30 + query); },
  };
  std::vector<int> newest_first(count);
  std::iota(newest_first.rbegin(), newest_first.rend(), 0);
  for (int query = 0; query < 100; ++query) {
    const box3 around = walks[query % std::size(walks)](query);
    std::vector<int> rank(count, -1), met;
    tree.visit(around, [&](int item) {
      if (rank[item] < 0) rank[item] = vx_count(met), met.push_back(item);
    });
    for (int item = 0; item < count; ++item) ASSERT_EQ(tree.meets(item, around), rank[item] >= 0) << query;
    for (int i = 0; i + 1 < vx_count(met); ++i) {
      ASSERT_EQ(tree.first_met(std::vector{met[i + 1], met[i]}, around), met[i]) << query << ' ' << i;
    }
    ASSERT_EQ(tree.first_met(newest_first, around), met.empty() ? -1 : met[0]) << query;
  }
}

// Runs the same expectations on sizes and on metrics.
class BackmapTest : public SizeTest, public testing::WithParamInterface<bool> {
 protected:
  BackmapTest() {
    params.anisotropic = GetParam();
    params.physical_mode = kelvra_size_mode::local;
    host.face_size.function = [](int id, const double* uv, double* size, void*) {
      return *size = wanted(id, uv), VX_OK;
    };
    host.face_metric.function = [](int id, const double* uv, double* m, void*) {
      m[0] = m[3] = m[5] = 1 / vx_square(wanted(id, uv));
      return VX_OK;
    };
    add_two_squares();
  }

  static double wanted(int face_id, const double* uv) { return face_id == 1 ? 0.1 + 0.8 * uv[1] : 0.5; }

  double size_of(const kelvra_vertex_size& size) const { return GetParam() ? size.metric.max_size() : size.iso(); }
};

TEST_P(BackmapTest, ASharedEdgeTakesTheSmallerSizeOfItsFacesAtEachPoint) {
  ASSERT_EQ(read_model(), VX_OK);
  ASSERT_EQ(kelvra_size_line_backmaps(model), VX_OK);
  const kelvra_curve& shared = *model.find_edge(2);
  ASSERT_EQ(shared.backmap.count(), 11);
  for (int i = 0; i < 11; ++i) {
    const double y = shared.edge->support.xyz(i).y;
    EXPECT_NEAR(size_of(shared.backmap.sizes[i]), std::min(0.1 + 0.8 * y, 0.5), kTolerance) << y;
    EXPECT_NEAR(shared.backmap.lengths[i], 0.1 * i, kTolerance);
  }
  // The second face's bottom edge starts at a point of the first face.
  EXPECT_NEAR(size_of(model.find_edge(5)->backmap.sizes[0]), 0.1, kTolerance);
  EXPECT_NEAR(size_of(model.find_edge(5)->backmap.sizes[1]), 0.5, kTolerance);
}

TEST_P(BackmapTest, GradationSpreadsAlongCurvesAndThroughPoints) {
  use_gradation(1.2);
  ASSERT_EQ(read_model(), VX_OK);
  ASSERT_EQ(kelvra_size_line_backmaps(model), VX_OK);
  const kelvra_curve& bottom = *model.find_edge(5);
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(size_of(bottom.backmap.sizes[i]), 0.1 + 0.1 * i * std::log(1.2), kTolerance);
  EXPECT_NEAR(size_of(model.find_edge(6)->backmap.sizes[5]), 0.1 + 1.5 * std::log(1.2), kTolerance);
  EXPECT_NEAR(size_of(model.ungraded_points[bottom.edge->end_vertices[1]].size), 0.5, kTolerance);
}

TEST_P(BackmapTest, PointsAreBoundedByCurveLengthsAndPolygonSides) {
  const double corners[] = {0, 0, 1, 0.03, 0, 1, 0, 0.04, 1};
  const int32_t ids[] = {11, 12, 13};
  vornix_cad_polygonal_face_set_points_ids(vornix_cad_polygonal_face_new(cad, 9, 3, corners), ids);
  // A sliver: its sides of 1e-8 would ask for sizes far below the minimal size.
  const double sliver[] = {0, 0, 2, 0.25, 0, 2, 0.25, 1e-8, 2, 0, 1e-8, 2};
  const int32_t sliver_ids[] = {14, 15, 16, 17};
  vornix_cad_polygonal_face_set_points_ids(vornix_cad_polygonal_face_new(cad, 10, 4, sliver), sliver_ids);
  process.flags.set(kelvra_process_flag::size_computation);
  process.size_computation_ratio = 0.3;
  ASSERT_EQ(read_model(), VX_OK);
  ASSERT_EQ(kelvra_size_line_backmaps(model), VX_OK);

  const double expected[] = {0.1, 0.1, 0.3, 0.3, 0.3, 0.3, 0.03, 0.03, 0.04, 1e-3, 1e-3, 1e-3, 1e-3};
  ASSERT_EQ(model.point_count(), 13);
  for (int i = 0; i < 13; ++i) EXPECT_NEAR(size_of(model.points[i].size), expected[i], kTolerance) << i;
}

TEST_P(BackmapTest, LaterPassesCopyTheLinesToBeMeshedAgain) {
  ASSERT_EQ(read_model(), VX_OK);
  ASSERT_EQ(kelvra_size_line_backmaps(model), VX_OK);
  for (kelvra_curve& curve : model.curves) curve.edge->flags.assign(kelvra_edge_flag::remesh, curve.id == 1);
  model.faces[0].edges[0].line = {{0, {0, 0}, 0, 0}, {0.4, {0.4, 0}, 0.4, model.vertices.add()}, {1, {1, 0}, 1, 1}};
  for (kelvra_vertex_size& size : model.vertices.sizes) {
    size.metric = kelvra_metric::isotropic(0.0625);
    if (!GetParam()) size.iso() = 0.0625;
  }

  process.pass = 2;
  ASSERT_EQ(kelvra_size_line_backmaps(model), VX_OK);
  EXPECT_EQ(model.find_edge(1)->backmap.lengths, (vx_vector<double>{0, 0.4, 1}));
  EXPECT_EQ(size_of(model.find_edge(1)->backmap.sizes[1]), 0.0625);
  EXPECT_EQ(size_of(model.points[1].size), 0.0625);
  EXPECT_EQ(model.find_edge(2)->backmap.count(), 11);
}

INSTANTIATE_TEST_SUITE_P(, BackmapTest, testing::Bool(),
                         [](const auto& test) { return test.param ? "Anisotropic" : "Isotropic"; });

TEST_F(SizeTest, ALineVertexTakesItsFacesMetricsWithinTheGradationOfItsNeighbours) {
  add_two_squares();
  params.anisotropic = true;
  params.physical_mode = kelvra_size_mode::local;
  use_gradation(std::numbers::e);
  host.face_metric.function = [](int id, const double* uv, double* m, void*) {
    if (id == 2) m[0] = m[3] = m[5] = 1 / vx_square(uv[1]);
    return VX_OK;
  };
  ASSERT_EQ(read_model(), VX_OK);
  kelvra_edge &up = model.faces[0].edges[1], &down = model.faces[1].edges[3];
  for (const double y : {0.0, 0.25, 0.75, 1.0}) {
    up.line.push_back({y, {1, y}, y, 0});
    down.line.push_back({y, {1, 1 - y}, y, 0});
  }
  up.group_orientation = 1, down.group_orientation = -1;

  const auto size_beside = [&](const kelvra_vertex_size& previous) {
    kelvra_metric metric;
    EXPECT_EQ(kelvra_size_edge_vertex_metric(up, 1, previous, 0.1, {kelvra_metric::isotropic(1), {}}, 0.1, metric),
              VX_OK);
    return metric.max_size();
  };
  EXPECT_NEAR(size_beside({kelvra_metric::isotropic(0.5), {}}), 0.25, kTolerance);
  EXPECT_NEAR(size_beside({kelvra_metric::isotropic(0.05), {}}), 0.15, kTolerance);
  EXPECT_NEAR(size_beside({kelvra_metric::isotropic(0.5), kelvra_size_flag::raised}), 0.6, kTolerance);
}

TEST(LengthFactorTest, IntegratesTheInverseOfALinearSize) {
  EXPECT_EQ(kelvra_metric_length_factor(0.25f, 0.25f), 4.0);
  EXPECT_DOUBLE_EQ(kelvra_metric_length_factor(1.0f, 3.0f), std::log(3.0) / 2);
}

}  // namespace
