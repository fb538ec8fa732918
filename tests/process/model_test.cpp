#include <fstream>
#include <sstream>

#include "process/evaluation.h"
#include "process/run_fixture.h"
#include "util/debug_log.h"

namespace {

using ModelTest = RunTest;

TEST_F(ModelTest, SharedEntitiesAreReadOnce) {
  const auto [left, right] = add_two_squares();
  vornix_cad_edge_set_property(edge_of(left, 2), VORNIX_EDGE_LEADING_USE);
  vornix_cad_point_new(right, 9, vec2{1.5, 0.25}.data());
  add_arc_wire(30);
  ASSERT_EQ(read_model(), VX_OK);

  EXPECT_NEAR(model.diagonal, std::sqrt(5.0), 1e-12);
  EXPECT_EQ(model.curves.size(), 8u);
  EXPECT_EQ(model.edge_curves().size(), 7u);
  EXPECT_EQ(model.curve_of(model.wires[0]).id, 30);
  std::vector<int> point_ids;
  for (const kelvra_vertex& point : model.points) point_ids.push_back(point.point_id);
  EXPECT_EQ(point_ids, (std::vector{1, 2, 3, 4, 5, 6, 9, 21, 22}));
  EXPECT_EQ(model.vertices.xyz[6], (vec3{1.5, 0.25, 0}));

  const kelvra_curve& shared = *model.find_edge(2);
  ASSERT_EQ(shared.uses.size(), 2u);
  EXPECT_EQ(shared.edge, &model.faces[0].edges[1]);
  EXPECT_EQ(shared.uses[1]->end_vertices, (std::array{2, 1}));
  EXPECT_EQ(shared.uses[1]->multiplicity, 2);
  EXPECT_EQ(shared.uses[0]->coorientation, -shared.uses[1]->coorientation);
  EXPECT_TRUE(messages.empty());
}

// Reading a model of many faces asks the host as it goes: while it reads the faces, gathers the uses of their edges
// and makes each curve of them, not only between those steps.
TEST_F(ModelTest, AModelOfManyFacesIsReadPollingAsItGoes) {
  constexpr int kFaces = 2 * kelvra_entities_per_poll, kBlocks = kFaces / kelvra_entities_per_poll;
  for (int i = 0; i < kFaces; ++i) {
    const std::array ids{4 * i + 1, 4 * i + 2, 4 * i + 3, 4 * i + 4};
    add_square(plane_surface, i, ids, ids);
  }
  struct counter {
    int polls = 0;
    static vx_status poll(int32_t* stop, void* self) {
      ++static_cast<counter*>(self)->polls;
      *stop = 0;
      return VX_OK;
    }
  } host;
  process.on_interrupt = {counter::poll, &host};
  ASSERT_EQ(kelvra_cad_model_init(model), VX_OK);
  ASSERT_EQ(model.curves.size(), 4u * kFaces);
  // Four curves to a face; and once after the entities, after their local parameters and after the curves.
  EXPECT_GE(host.polls, kBlocks * (1 + 1 + 4) + 3);
}

TEST_F(ModelTest, CoorientationOfClosedEdgesFollowsTheirTangents) {
  const std::vector<vec2> loop{{0, 0}, {1, 0}, {0, 1}, {0, 0}};
  for (const auto& points : {loop, {loop.rbegin(), loop.rend()}, loop}) {
    vornix_cad_edge_set_coorientation(add_edge(add_face(), 7, {1, 1}, points), 1);
  }
  ASSERT_EQ(read_model(), VX_OK);
  EXPECT_EQ(model.faces[0].edges[0].coorientation, 1);
  EXPECT_EQ(model.faces[1].edges[0].coorientation, -1);
  EXPECT_EQ(messages, std::vector<std::string>{"Correcting coorientation on edge with id 7 \n"});
}

TEST_F(ModelTest, AnEmptyCadIsRefused) {
  EXPECT_EQ(read_model(), VX_ERROR);
  EXPECT_EQ(messages_with("no measurable extent"), 1);
}

TEST_F(ModelTest, ASupportPointThatIsNotFiniteIsRefused) {
  const auto torn = [](const double* uv, double* xyz, double*, double*, double*, double*, double*, void*) {
    vec3{uv[0], uv[1], uv[0] == 0.5 ? std::nan("") : 0.0}.store(xyz);
    return VX_OK;
  };
  add_square(torn);
  EXPECT_EQ(read_model(), VX_ERROR);
  EXPECT_EQ(messages_with("id 1 has a point that is not finite"), 1);
}

TEST_F(ModelTest, PolygonalFacesAloneMeasureTheModel) {
  const double corners[] = {0, 0, 0, 3, 0, 0, 0, 4, 0};
  const int32_t ids[] = {1, 2, 3}, tags[] = {0, 8, 0};
  vornix_cad_polygonal_face* face = vornix_cad_polygonal_face_new(cad, 1, 3, corners);
  vornix_cad_polygonal_face_set_points_ids(face, ids);
  vornix_cad_polygonal_face_set_points_tags(face, tags);
  ASSERT_EQ(read_model(), VX_OK);
  EXPECT_EQ(model.diagonal, 5.0);
  EXPECT_EQ(model.polygonal_faces[0].point_tags[1], 8);
}

struct polygon_corners {
  int side_count;
  std::array<int32_t, 4> ids;
};

class PolygonalCornerTest : public RunTest, public testing::WithParamInterface<polygon_corners> {};

// Corners meet by their point ids: two corners on one point would make an element that repeats a corner.
TEST_P(PolygonalCornerTest, TwoCornersOnOnePointAreRefused) {
  const double corners[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const auto& [side_count, ids] = GetParam();
  vornix_cad_polygonal_face_set_points_ids(vornix_cad_polygonal_face_new(cad, 6, side_count, corners), ids.data());
  EXPECT_EQ(read_model(), VX_ERROR);
  EXPECT_EQ(messages_with("polygonal face with id 6 has two corners on the point with id"), 1);
}

// The unset ids, a triangle folded onto a side, a quadrangle folded onto a diagonal and one that lost a corner.
INSTANTIATE_TEST_SUITE_P(Repeats, PolygonalCornerTest,
                         testing::Values(polygon_corners{3, {}}, polygon_corners{3, {4, 5, 4}},
                                         polygon_corners{4, {1, 2, 1, 3}}, polygon_corners{4, {1, 2, 3, 3}}));

TEST_F(ModelTest, AnUnknownElementTypeFailsAfterTheOtherFacesAreServed) {
  add_two_squares();
  const auto kind_of = [](int32_t id, int32_t* kind, void*) { return *kind = id == 1 ? 3 : 2, VX_OK; };
  process.flags.set(kelvra_process_flag::local_element_types);
  process.element_generation_map =
      vornix_element_generation_map_new(cad, VORNIX_ELEMENT_GENERATION_PER_FACE, kind_of, nullptr);
  EXPECT_EQ(read_model(), VX_ERROR);
  EXPECT_EQ(messages_with("unknown element type"), 1);
  EXPECT_EQ(model.faces[1].element_type, kelvra_element_type::full_quad);
}

TEST_F(ModelTest, RelativeSizesFollowTheDiagonalAndThePhysicalSizeItsBounds) {
  model.diagonal = 10;
  params.min_size = 0.5;
  params.curve_angle = 0;
  params.surface_angle = 30;
  ASSERT_EQ(kelvra_process_finalize_sizes(process), VX_OK);
  EXPECT_EQ(params.max_size, 2.0);
  EXPECT_EQ(params.hard_max_size, 0.0);
  EXPECT_EQ(params.physical_size, 0.5);
  EXPECT_EQ(messages_with("less than minimum size"), 1);
  EXPECT_NEAR(params.curvature_step, 0.01, 1e-15);
}

// The warnings name the options that the host gave, with the sizes that they came to and what they become. A minimum
// above the maximum gives way to it, and the physical size follows.
TEST_F(ModelTest, ContradictorySizesAreCorrectedNamingTheOptionsAndTheirSizes) {
  model.diagonal = 10;
  params.min_size = 3;
  params.max_size = 2;
  ASSERT_EQ(kelvra_process_finalize_sizes(process), VX_OK);
  EXPECT_EQ(params.min_size, 2.0);
  EXPECT_EQ(params.physical_size, 2.0);
  EXPECT_EQ(messages_with("minimum size is more than maximum size : min_size 3 is lowered to 2, the largest size that "
                          "max_size allows"),
            1);
  EXPECT_EQ(messages_with("physical size is less than minimum size : correcting the size accordingly "
                          "(global_physical_size 0.1 is raised to min_size 2)"),
            1);

  messages.clear();
  params.min_size = params.physical_size = 0;
  params.max_size = 0.05;
  ASSERT_EQ(kelvra_process_finalize_sizes(process), VX_OK);
  EXPECT_EQ(params.min_size, 0.01);
  EXPECT_EQ(messages_with("physical size is more than maximum size : correcting the size accordingly "
                          "(global_physical_size 0.1 is lowered to 0.05, the largest size that max_size allows)"),
            1);
  EXPECT_EQ(messages_with("minimum size is more"), 0);
}

// A proximity ratio is refused only when even a wall distance of the whole diagonal, through the layer factor of
// its proximity, gives no size above the minimum. Surface proximity with no layer doubles the distance; volume
// proximity with no layer keeps the session's single layer. Diagonal 10, minimum size 1: each pair of cases sits
// on either side of the ratio where the largest size meets the minimum.
TEST_F(ModelTest, ProximityRatiosAreRefusedOnlyWhenNoSizeCanExceedTheMinimum) {
  const struct {
    bool surface;
    int layers;
    double ratio;
    bool refused;
  } cases[] = {
      {true, 0, 0.0495, true},  {true, 0, 0.0505, false}, {true, 1, 0.099, true},  {true, 1, 0.101, false},
      {true, 2, 0.285, true},   {true, 2, 0.292, false},  {false, 0, 0.099, true}, {false, 0, 0.101, false},
      {false, 2, 0.198, true},  {false, 2, 0.202, false},
  };
  model.diagonal = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.surface ? "surface" : "volume") << " layers " << c.layers << " ratio "
                                    << c.ratio);
    messages.clear();
    params.min_size = 1;
    params.use_surface_proximity = c.surface;
    params.use_volume_proximity = !c.surface;
    (c.surface ? params.surface_proximity_layers : params.volume_proximity_layers) = c.layers;
    (c.surface ? params.surface_proximity_ratio : params.volume_proximity_ratio) = c.ratio;
    EXPECT_EQ(kelvra_process_finalize_sizes(process), c.refused ? VX_ERROR : VX_OK);
    EXPECT_EQ(messages_with("makes every proximity size smaller than the minimum size"), c.refused ? 1 : 0);
  }
}

TEST_F(ModelTest, StructuredLayersAreCheckedEdgeByEdge) {
  add_square();
  params.physical_mode = kelvra_size_mode::local;
  process.flags.set(kelvra_process_flag::structured_boundary_layers);
  host.boundary_layers.function = [](int id, int* count, double* along, double* first, double* growth, void*) {
    *count = std::array{3, 3, 1, 0}[id - 1], *along = 1, *first = 0.1, *growth = id == 1 ? 2 : 0.5;
    return VX_OK;
  };
  ASSERT_EQ(read_model(), VX_OK);
  const auto& layers = model.faces[0].boundary_layers;
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_DOUBLE_EQ(layers[0].thickness, 0.7);
  EXPECT_EQ(layers[1].edge_id, 3);
  EXPECT_EQ(messages, std::vector<std::string>{"Wrong boundary layers specifications on edge with id 2 \n"});
}

TEST_F(ModelTest, ParametersMapBetweenUsesByArcLength) {
  // The sphere's pole repeats the first point in space; the second use runs backwards with a coarser support.
  const auto along = add_edge(add_face(sphere_surface), 1, {1, 2}, {{1, 0}, {0, 0}, {0, 0.01}, {0, 0.04}});
  vornix_cad_edge_set_property(along, VORNIX_EDGE_LEADING_USE);
  add_edge(add_face(sphere_surface), 1, {2, 1}, {{0, 0.04}, {0, 0}});
  ASSERT_EQ(read_model(), VX_OK);
  const kelvra_edge &source = model.faces[0].edges[0], &target = model.faces[1].edges[0];

  int cursor = 0;
  for (const vec2 t : {vec2{0, 0.04}, {0.5, 0.04}, {1.005, 0.035}, {1.03, 0.01}, {2, 0}}) {
    double mapped = -1;
    ASSERT_EQ(kelvra_eval_map_edge_parameter(source, target, t.x, cursor, mapped), VX_OK);
    EXPECT_NEAR(mapped, t.y, 1e-6) << t.x;
  }
  double mapped = -1;
  EXPECT_EQ(kelvra_eval_map_edge_parameter(source, source, 0.5, cursor = 0, mapped), VX_OK);
  EXPECT_EQ(mapped, 0.0);

  vec3 tangent;
  ASSERT_EQ(kelvra_eval_curve_tangent(source.support, 0.0, tangent), VX_OK);
  EXPECT_NEAR(tangent.x, 1.0, 1e-4);
}

// Cylinders of radius 2, at an angle of 0.3 about their axis, with the axis along u or along v and the normal
// (Sv x Su) pointing in or out; along v the height also climbs with u, so that the parameters are not orthogonal. Along
// the axis the surface does not bend; about it, it bends by 1/2, towards the normal when that points in. The smaller
// curvature comes first, each with its direction in the parametric plane.
TEST(Curvatures, OfACylinderFollowItsAxisWhicheverParameterRunsAlongIt) {
  constexpr double kRadius = 2, kAngle = 0.3, kClimb = 0.5;
  const double c = kRadius * std::cos(kAngle), s = kRadius * std::sin(kAngle);
  struct cylinder_case {
    const char* what;
    kelvra_surface_derivatives derivatives;
    std::array<double, 2> values;
    vec2 straight, bent;  // the directions along the axis and about it
  };
  const cylinder_case cases[] = {
      {"(2 cos u, 2 sin u, v + u/2)",
       {{-s, c, kClimb}, {0, 0, 1}, {-c, -s, 0}, {}, {}},
       {0, 0.5},
       {0, 1},
       {1, -kClimb}},
      {"(2 cos u, -2 sin u, v + u/2)",
       {{-s, -c, kClimb}, {0, 0, 1}, {-c, s, 0}, {}, {}},
       {-0.5, 0},
       {0, 1},
       {1, -kClimb}},
      {"(u, 2 cos v, 2 sin v)", {{1, 0, 0}, {0, -s, c}, {}, {}, {0, -c, -s}}, {-0.5, 0}, {1, 0}, {0, 1}},
      {"(u, 2 sin v, 2 cos v)", {{1, 0, 0}, {0, c, -s}, {}, {}, {0, -s, -c}}, {0, 0.5}, {1, 0}, {0, 1}},
  };
  for (const auto& [what, derivatives, values, straight, bent] : cases) {
    SCOPED_TRACE(what);
    const kelvra_curvatures found = kelvra_eval_curvatures(derivatives, true);
    EXPECT_NEAR(found.values[0], values[0], 1e-12);
    EXPECT_NEAR(found.values[1], values[1], 1e-12);
    const int along_axis = values[0] == 0 ? 0 : 1;
    for (const auto& [direction, expected] :
         {std::pair{found.directions[along_axis], straight}, {found.directions[1 - along_axis], bent}}) {
      EXPECT_GT(norm(direction), 0);
      EXPECT_NEAR(cross(direction, expected), 0, 1e-12 * norm(direction) * norm(expected));
    }
  }
}

TEST_F(ModelTest, MessagesAreNumberedAndLogged) {
  const std::string path = testing::TempDir() + "process_messages.txt";
  vx_debug_log log("kelvradbg");
  ASSERT_TRUE(log.open(path.c_str()));
  process.debug_log = &log;

  kelvra_say_progress(process, 10);
  kelvra_say_timing(process, "unsent\n");
  kelvra_say(process, "%s\n", "100%d");
  process.verbosity = 1;
  process.timing = true;
  kelvra_say_progress(process, 20);
  kelvra_say_timing(process, "timed\n");
  process.debug = true;
  kelvra_say_progress(process, 30);

  EXPECT_EQ(message_numbers, (std::vector{0, 3009001, 0, 3009001}));
  EXPECT_EQ(messages[0], "100%d\n");
  EXPECT_EQ((std::stringstream() << std::ifstream(path).rdbuf()).str(),
            "kelvradbg : 0 - timed\nkelvradbg : 9001 - Progress : 30.00%\n");
  std::remove(path.c_str());
}

struct group_case {
  const char* name;
  int second_tag, edge_tag;
  bool periodic, grouped;
};

class PatchGroupTest : public RunTest, public testing::WithParamInterface<group_case> {};

TEST_P(PatchGroupTest, JoinsFacesOfOneTagAcrossPlainEdges) {
  const group_case& c = GetParam();
  const auto [left, right] = add_two_squares();
  vornix_cad_face_set_tag(left, 7);
  vornix_cad_face_set_tag(right, c.second_tag);
  vornix_cad_edge_set_tag(edge_of(right, 4), c.edge_tag);
  vornix_cad_edge_set_property(edge_of(left, 1), VORNIX_EDGE_NOT_FROM_INPUT);
  ASSERT_EQ(read_model(), VX_OK);
  model.faces[1].flags.assign(kelvra_face_flag::periodic, c.periodic);

  ASSERT_EQ(kelvra_cad_model_check_patch_independent(model), VX_OK);
  EXPECT_EQ(model.flags.any(kelvra_model_flag::patch_groups), c.grouped);
  EXPECT_EQ(messages_with("on tag 7 because of mesh matching"), c.periodic);
  for (const kelvra_edge& edge : model.faces[0].edges) {
    const bool border = c.grouped && edge.id > 2;
    EXPECT_EQ(edge.flags.any(kelvra_edge_flag::inside_group), c.grouped && !border);
    EXPECT_EQ(edge.flags.any(kelvra_edge_flag::bounds_group), border);
    EXPECT_EQ(edge.patch_tag, border ? 7 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(, PatchGroupTest,
                         testing::Values(group_case{"SameTag", 7, 0, false, true},
                                         group_case{"OtherTag", 8, 0, false, false},
                                         group_case{"TaggedEdge", 7, 1, false, false},
                                         group_case{"Periodic", 7, 0, true, false}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
