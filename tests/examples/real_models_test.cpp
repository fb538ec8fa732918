// Real CAD files meshed from end to end, and held against facts of their geometry.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "cad_files/cad_file.h"
#include "mesh/mesh_file.h"
#include "support/crossings.h"
#include "support/curved_elements.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"

namespace {

const std::string kSamples = "/usr/share/opencascade/data/";
constexpr int kIntersectionsRemain = 3008100;

// What a mesh coarser than the table's size of 1 % of the diagonal still has to show.
enum class held {
  all,
  no_area,   // the chords cut the curved faces short
  topology,  // coarser than the part's own features, which then cross
};

struct real_model {
  const char* name;
  const char* file;
  const char* size;
  double area;
  int euler_characteristic;
  mesher_options options;
  held checks = held::all;
  double least_angle = 0;  // degrees that every corner of the mesh has at least, when set
};

const real_model kModels[] = {
    {"Step", "step/screw.step", "1", 1929.33, 2, {}},
    {"WithoutRepair", "occ/Pump_Nut.brep", "1.6", 7080.23, 0, {{"use_dravel", "no"}}},
    {"ManyFaces", "occ/Bottom.brep", "4", 81102.2, -8, {}},
    {"Graded", "occ/Piston.rle", "4", 32883.6, -2, {{"geometric_size_mode", "global"}, {"gradation", "1.3"}}},
    {"Quadrilaterals", "step/linkrods.step", "0.08", 32.1514, -2, {{"element_generation", "quad_dominant"}}},
    {"SecondOrder", "occ/bottle.brep", "2", 23266, 2, {{"element_order", "quadratic"}}},
    {"Sewn",
     "iges/hammer.iges",
     "400",
     3.97796e8,
     2,
     {{"process_3d_topology", "yes"}, {"discard_input_topology", "yes"}}},
    // Two CAD edges that end up joining the same two vertices with one chord each.
    {"CoarseSolid", "occ/hammer.brep", "2042.5", 3.97796e8, 2, {}, held::no_area},
    {"CoarsePropeller", "occ/Propeller.rle", "67.95", 307357, 2, {}, held::no_area},
    {"ChordsOnAHole", "occ/CrankArm.brep", "0.2r", 24837.7, -4, {}, held::topology},
    // A ring face in quadrilaterals only: its circles, halved from where the line mesher did not pair them, crossed.
    {"CoarseQuadRing",
     "step/linkrods.step",
     "0.2804",
     32.1514,
     -2,
     {{"element_generation", "full_quad"}},
     held::no_area},
    // Large fronts on a periodic face, forced to its boundary, joined the seam's two images across the face.
    {"CoarseQuadPropeller",
     "occ/Propeller.rle",
     "67.95",
     307357,
     2,
     {{"element_generation", "quad_dominant"}},
     held::no_area},
    // Quadrilaterals of any corner near the boundary: smoothing flattened the lone triangles beside them into caps of
    // 179.98 degrees, on a plane face of the block and on a ring of the rods.
    {"NearBoundaryQuadsOfAnyCorner",
     "occ/EngineBlock.rle",
     "0.02r",
     92972.3,
     2,
     {{"element_generation", "quad_dominant"},
      {"avoid_triangles_near_boundary", "yes"},
      {"quadrilateral_near_boundary_equiangle_skew", "0"}},
     held::all,
     1},
    {"NearBoundaryQuadsOfAnyCornerOnRings",
     "step/linkrods.step",
     "0.02r",
     32.1514,
     -2,
     {{"element_generation", "quad_dominant"},
      {"avoid_triangles_near_boundary", "yes"},
      {"quadrilateral_near_boundary_equiangle_skew", "0"}},
     held::all,
     1},
};

double smallest_angle(const mesh_snapshot& mesh) {
  double smallest = 180;
  for (const mesh_element& element : mesh.elements) {
    const int n = static_cast<int>(element.corners.size());
    for (int k = 0; k < n; ++k) {
      const vec3 at = mesh.vertex(element.corners[k]);
      const vec3 u = mesh.vertex(element.corners[(k + 1) % n]) - at;
      const vec3 w = mesh.vertex(element.corners[(k + n - 1) % n]) - at;
      smallest = std::min(smallest, std::acos(std::clamp(dot(u, w) / (norm(u) * norm(w)), -1.0, 1.0)) * 180 / M_PI);
    }
  }
  return smallest;
}

class RealModels : public testing::TestWithParam<real_model> {};

TEST_P(RealModels, ComeOutClosedWithTheirArea) {
  const real_model& model = GetParam();
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  mesher_run run;
  const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + model.file);
  run.set({{"physical_size_mode", "global"}, {"global_physical_size", model.size}});
  run.set(model.options);
  ASSERT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
  const int status = vornix_kelvra_compute_mesh(run.session());
  // A crossing left by chords coarser than the part's features makes it a warning.
  const bool crossed = !run.messages(kIntersectionsRemain).empty();
  ASSERT_EQ(status, crossed ? VORNIX_WARNING : VORNIX_OK) << run.log();
  if (model.checks != held::topology) {
    EXPECT_FALSE(crossed) << run.log();
  }

  const mesh_report mesh = run.report();
  EXPECT_EQ(mesh.free_sides, 0);
  EXPECT_EQ(mesh.nonmanifold_sides, 0);
  EXPECT_EQ(mesh.degenerate_elements, 0);
  EXPECT_EQ(mesh.duplicate_elements, 0);
  EXPECT_EQ(mesh.euler_characteristic, model.euler_characteristic);
  if (model.checks == held::all) {
    EXPECT_NEAR(mesh.area, model.area, 0.015 * model.area);
  }
  if (model.checks != held::topology) {
    EXPECT_EQ(intersecting_pairs(run.snapshot()), 0) << "-1: TetGen is missing or failed (scripts/install-dependencies)";
  }
  // The reader turns the loose faces of an IGES file alike.
  EXPECT_EQ(mesh.misoriented_sides, 0);
  if (model.least_angle > 0) {
    EXPECT_GE(smallest_angle(run.snapshot()), model.least_angle);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, RealModels, testing::ValuesIn(kModels),
                         [](const auto& info) { return info.param.name; });

// The host groups every face under one tag and leaves the edges untagged: only what the mesh needs of them is kept.
void make_one_hyperpatch(vornix_cad* cad) {
  const int faces = vx_get(vornix_cad_get_face_count, cad);
  for (int i = 1; i <= faces; ++i) {
    vornix_cad_face* face = nullptr;
    vornix_cad_get_face(cad, i, &face);
    vornix_cad_face_set_tag(face, 1);
    const int edges = vx_get(vornix_cad_face_get_edge_count, face);
    for (int k = 1; k <= edges; ++k) {
      vornix_cad_edge* edge = nullptr;
      vornix_cad_face_get_edge(face, k, &edge);
      vornix_cad_edge_set_tag(edge, 0);
    }
  }
}

struct measured_mesh {
  mesh_report report;
  double smallest_angle = 0;
};

measured_mesh mesh_bottom(bool patch_independent) {
  mesher_run run;
  const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + "occ/Bottom.brep");
  run.set({{"physical_size_mode", "global"}, {"global_physical_size", "2.158"}});
  if (patch_independent) {
    make_one_hyperpatch(cad.get());
    run.set({{"allow_patch_independent", "yes"}});
  }
  EXPECT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
  EXPECT_EQ(vornix_kelvra_compute_mesh(run.session()), VORNIX_OK) << run.log();
  EXPECT_EQ(run.logged("Detected 1 distinct hyperpatch(es)"), patch_independent);
  return {run.report(), smallest_angle(run.snapshot())};
}

// The model's sliver faces force tiny triangles on their own; meshed across them, the mesh needs fewer elements and
// its worst angle grows.
TEST(RealModels, SliverFacesMeshedAcrossAreCoarserAndBetterShaped) {
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  constexpr double kArea = 81102.2;
  const measured_mesh by_face = mesh_bottom(false), across = mesh_bottom(true);
  const mesh_report& mesh = across.report;
  EXPECT_TRUE(is_sound_surface(mesh, -8));
  EXPECT_NEAR(mesh.area, kArea, 0.015 * kArea);
  EXPECT_LT(mesh.triangles + mesh.quadrangles, by_face.report.triangles + by_face.report.quadrangles);
  EXPECT_GT(across.smallest_angle, by_face.smallest_angle);
}

// Models whose own faces cross: an exhaust whose pipe and flange are glued at a plane where their borders cross, and a
// wing of unsewn sheets. No correction parts such faces, and trying only grinds them into slivers: the corrected mesh
// is the uncorrected one, with its crossings reported.
TEST(RealModels, CrossingsOfTheModelsOwnFacesAreReportedAndLeftAsMeshed) {
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  const std::pair<const char*, mesher_options> cases[] = {
      {"occ/MODERN_Exhaust_1.brep", {}},
      {"occ/wing.brep", {{"geometric_size_mode", "global"}}},
  };
  for (const auto& [file, options] : cases) {
    SCOPED_TRACE(file);
    std::vector<mesh_snapshot> meshes;
    for (const char* corrected : {"no", "yes"}) {
      mesher_run run;
      const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + file);
      run.set(options);
      run.set({{"correct_surface_intersections", corrected}});
      EXPECT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
      const int status = vornix_kelvra_compute_mesh(run.session());
      EXPECT_GE(status, VORNIX_OK) << run.log();
      // Corrected or not, the crossings are counted and make a warning.
      EXPECT_EQ(run.messages(kIntersectionsRemain).size(), 1);
      EXPECT_EQ(status, VORNIX_WARNING) << run.log();
      meshes.push_back(run.snapshot());
    }
    const mesh_snapshot &plain = meshes[0], &corrected = meshes[1];
    EXPECT_EQ(measure(corrected).triangles, measure(plain).triangles);
    EXPECT_EQ(smallest_angle(corrected), smallest_angle(plain));
  }
}

// Sliver removal at a tolerance as large as the elements, where the faces that are slivers by their shape lie side by
// side or are too wide to fold: sewn onto each other, their sides would join three or four faces, fold one face onto
// another, or pinch a face that stays. What cannot go cleanly stays, and the mesh is whole.
TEST(RealModels, SliverRemovalLeavesTheFacesAroundWhole) {
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  // Far below the shapes of the meshes without sliver removal; a pinched face gives 1e-6 and less.
  constexpr double kWorstQuality = 1e-3;
  const struct {
    const char* file;
    int euler_characteristic;
    mesher_options options;
  } cases[] = {
      {"occ/bottle.brep", 2, {{"eps_sliver_shape_factor", "0.05"}, {"sliver_patches_tolerance", "0.01r"}}},
      {"occ/hammer.brep", 2, {{"eps_sliver_shape_factor", "0.2"}, {"sliver_patches_tolerance", "0.01r"}}},
      {"occ/hammer.brep", 2, {{"eps_sliver_shape_factor", "0.5"}}},
      {"iges/hammer.iges", 2, {{"eps_sliver_shape_factor", "0.5"}, {"process_3d_topology", "yes"}}},
      {"occ/Propeller.rle", 2, {{"eps_sliver_shape_factor", "1"}, {"sliver_patches_tolerance", "0.01r"}}},
      // Fillets that meet at a corner: one after the other, their folds would draw it further than the tolerance.
      {"occ/Bottom.brep", -8, {{"eps_sliver_shape_factor", "1"}, {"sliver_patches_tolerance", "0.01r"}}},
  };
  for (const auto& [file, euler_characteristic, options] : cases) {
    SCOPED_TRACE(std::string(file) + " " + options.front().second);
    mesher_run run;
    const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + file);
    run.set({{"physical_size_mode", "global"},
             {"global_physical_size", "0.01r"},
             {"process_sliver_patches_recognition", "yes"}});
    run.set(options);
    ASSERT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
    ASSERT_EQ(vornix_kelvra_compute_mesh(run.session()), VORNIX_OK) << run.log();
    const mesh_report mesh = run.report();
    EXPECT_TRUE(is_sound_solid(mesh, euler_characteristic));
    EXPECT_GT(mesh.triangle_quality.min, kWorstQuality);
    EXPECT_EQ(intersecting_pairs(run.snapshot()), 0) << "-1: TetGen is missing or failed (scripts/install-dependencies)";
  }
}

// Sliver removal that closes a groove: a stack of bands and rings one unit thick goes, which sews the rim of a plate to
// that of a wall two units above it. The mesh of that edge lies on the plate's curve, and where the wall, now drawn down
// to it, crosses the neighbouring solid, splitting the edge brings it no nearer to the wall's curve: it is split only for
// the curve it follows, and not ground into clusters of vertices.
TEST(RealModels, EdgeSewnAcrossARemovedGrooveIsNotGroundDown) {
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  // The edge ground down gave 1.4e-6; the run without sliver removal 0.026.
  constexpr double kWorstQuality = 1e-3;
  mesher_run run;
  const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + "occ/Motor-c.brep");
  run.set({{"physical_size_mode", "global"},
           {"global_physical_size", "0.01r"},
           {"process_sliver_patches_recognition", "yes"},
           {"sliver_patches_tolerance", "0.01r"},
           {"eps_sliver_shape_factor", "0.5"}});
  ASSERT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
  // The parts of the motor rest on one another: their faces touch, and the run says so.
  ASSERT_EQ(vornix_kelvra_compute_mesh(run.session()), VORNIX_WARNING) << run.log();
  const mesh_report mesh = run.report();
  EXPECT_TRUE(is_sound_solid(mesh, 22));
  EXPECT_GT(mesh.triangle_quality.min, kWorstQuality);
}

// Motor-c has small blends, bent through tens of degrees within one quadrilateral. There the surface's normal at a
// quadrilateral's middle says little about its corners: a quadrilateral reflex in its own plane must still be eased,
// or it is left folded past the bound and its second-order form folds as well.
TEST(RealModels, QuadrilateralsOfTightBlendsFoldWithinTheBound) {
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  constexpr double kPlanarityBound = 72;  // quadrilateral_planarity_threshold_value, by default
  mesher_run run;
  const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + "occ/Motor-c.brep");
  run.set({{"physical_size_mode", "global"}, {"global_physical_size", "0.01r"}, {"element_generation", "full_quad"}});
  ASSERT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
  ASSERT_GE(vornix_kelvra_compute_mesh(run.session()), VORNIX_OK) << run.log();
  EXPECT_LE(most_folded_quadrangle(run.snapshot()), kPlanarityBound);
}

}  // namespace

namespace {

// Second-order meshes of a CAD file or of an input mesh of the tests, at 1 % of the diagonal.
struct curved_case {
  const char* name;
  const char* file;  // under the sample models, or a .mesh among the tests' meshes
  mesher_options options;
  bool mended;  // whether every element is left unfolded, else only named
};

const curved_case kCurvedCases[] = {
    // Quadrangles whose corner triangles are valid, folded by their own shape functions.
    {"MotorQuadrangles", "occ/Motor-c.brep", {{"element_generation", "full_quad"}}, true},
    {"MotorQuadranglesAsPlaced",
     "occ/Motor-c.brep",
     {{"element_generation", "full_quad"}, {"correct_jacobian", "no"}},
     false},
    // Under a threshold that many elements miss, the mending cut quadrangles into triangles that folded.
    {"MotorStrictThreshold",
     "occ/Motor-c.brep",
     {{"element_generation", "quad_dominant"}, {"scaled_jacobian_threshold_value", "0.3"}},
     true},
    {"SphereScanAsPlaced", "sphere.mesh", {{"element_generation", "full_quad"}, {"correct_jacobian", "no"}}, false},
    {"SphereScan", "sphere.mesh", {{"element_generation", "full_quad"}}, true},
    // Quadrangles along a curved band, curved on two opposite sides: the straightening of a neighbour took one side
    // straight and folded them, and the rounds ended before their other side was reached.
    {"BottomBandsStrictThreshold",
     "occ/Bottom.brep",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.1r"}, {"scaled_jacobian_threshold_value", "0.3"}},
     false},
    // A quadrangle whose straight form folds, held up by its curved sides: the neighbours that a straightening folded
    // in turn had their own nodes pulled off the geometry too, which mends nothing when the straight form folds.
    {"BottleStrictThreshold",
     "occ/bottle.brep",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.1r"}, {"scaled_jacobian_threshold_value", "0.3"}},
     true},
    // A plate 1e-5 thick: the triangles of its rim are straight slivers, sound however thin, and the quadrangles of a
    // bottle are curved without folding. Neither is named.
    {"ThinPlateSlivers", "plate_closed_1e-5.mesh", {{"global_physical_size", "0.05r"}}, true},
    {"BottleQuadrangles",
     "occ/bottle.brep",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.05r"}},
     true},
};

class CurvedElements : public testing::TestWithParam<curved_case> {};

// Each element that folds as it is written, between its nodes too, is named by its output number; the mending leaves
// none folded on these models, whose straight elements are all unfolded.
// The result of a second-order run, and the elements that its messages name.
struct curved_result {
  mesh_snapshot mesh;
  std::set<int> triangles, quadrangles;
  int triangle_count = 0;
};

curved_result mesh_curved(const curved_case& c, const mesher_options& extra) {
  constexpr int kInvalidQuadrangle = 3008424, kInvalidTriangle = 3008425;
  const std::string file = c.file;
  mesher_run run;
  run.set({{"physical_size_mode", "global"}, {"global_physical_size", "0.01r"}, {"element_order", "quadratic"}});
  run.set(c.options);
  run.set(extra);
  example::shared_cad cad;
  vx_owned<vornix_mesh> input;
  if (file.ends_with(".mesh")) {
    input.reset(example::read_mesh_file(run.context(), (std::filesystem::path(TEST_SOURCE_DIR) / "meshes" / file).string()));
    EXPECT_EQ(run.set_mesh(input.get()), VORNIX_OK);
    EXPECT_GE(run.compute(), VORNIX_OK) << run.log();
  } else {
    cad = example::read_cad_file(run.context(), kSamples + file);
    EXPECT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
    EXPECT_GE(vornix_kelvra_compute_mesh(run.session()), VORNIX_OK) << run.log();
  }
  const auto named = [&](int number) {
    std::set<int> ids;
    for (const recorded_message& message : run.messages(number)) ids.insert(message.integers.at(0));
    return ids;
  };
  curved_result result{run.snapshot(), named(kInvalidTriangle), named(kInvalidQuadrangle)};
  for (const mesh_element& element : result.mesh.elements) result.triangle_count += element.corners.size() == 3;
  return result;
}

// An element by the places of its corners, which the mending does not move.
std::vector<std::array<double, 3>> corner_places(const mesh_snapshot& mesh, const mesh_element& element) {
  std::vector<std::array<double, 3>> places;
  for (const int v : element.corners) places.push_back({mesh.vertex(v).x, mesh.vertex(v).y, mesh.vertex(v).z});
  std::ranges::sort(places);
  return places;
}

bool is_mended(const curved_case& c) {
  return std::ranges::none_of(c.options, [](const auto& option) { return std::string_view(option.first) == "correct_jacobian"; });
}

// Each element that folds as it is written, between its nodes too, is named by its output number; the mending leaves
// none folded on the lines that say so, and folds none that was unfolded as the nodes were placed.
TEST_P(CurvedElements, FoldNowhereOrAreNamed) {
  const curved_case& c = GetParam();
  if (!std::string(c.file).ends_with(".mesh") && !std::filesystem::exists(kSamples)) {
    GTEST_SKIP() << "the sample models are not installed";
  }
  const curved_result result = mesh_curved(c, {});
  const mesh_snapshot& mesh = result.mesh;
  int folded = 0;
  for (int i = 0; i < static_cast<int>(mesh.elements.size()); ++i) {
    const mesh_element& element = mesh.elements[i];
    if (least_shape_jacobian(mesh, element) > 0) continue;
    ++folded;
    const bool is_triangle = element.corners.size() == 3;
    const bool is_named = is_triangle ? result.triangles.contains(i + 1)
                                      : result.quadrangles.contains(i + 1 - result.triangle_count);
    EXPECT_TRUE(is_named) << (is_triangle ? "triangle " : "quadrangle ") << i + 1;
  }
  // A named element is invalid as it is written: its least Jacobian reaches the threshold, give or take what the
  // samples miss.
  double threshold = 0.001;
  for (const auto& [name, value] : c.options) {
    if (std::string_view(name) == "scaled_jacobian_threshold_value") threshold = std::stod(value);
  }
  for (int i = 0; i < static_cast<int>(mesh.elements.size()); ++i) {
    const bool is_triangle = mesh.elements[i].corners.size() == 3;
    const bool is_named = is_triangle ? result.triangles.contains(i + 1)
                                      : result.quadrangles.contains(i + 1 - result.triangle_count);
    if (is_named) {
      EXPECT_LE(least_shape_jacobian(mesh, mesh.elements[i]), threshold + 0.01)
          << (is_triangle ? "triangle " : "quadrangle ") << i + 1 << " is named but sound";
    }
  }
  if (c.mended) {
    EXPECT_EQ(folded, 0);
  } else {
    EXPECT_GT(folded, 0);
  }
  if (!is_mended(c)) return;

  const curved_result placed = mesh_curved(c, {{"correct_jacobian", "no"}});
  std::set<std::vector<std::array<double, 3>>> unfolded;
  for (const mesh_element& element : placed.mesh.elements) {
    if (least_shape_jacobian(placed.mesh, element) > 0) unfolded.insert(corner_places(placed.mesh, element));
  }
  for (int i = 0; i < static_cast<int>(mesh.elements.size()); ++i) {
    const mesh_element& element = mesh.elements[i];
    EXPECT_FALSE(least_shape_jacobian(mesh, element) <= 0 && unfolded.contains(corner_places(mesh, element)))
        << "element " << i + 1 << " was folded by the mending";
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, CurvedElements, testing::ValuesIn(kCurvedCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

struct repaired_case {
  const char* name;
  std::string file;
};

const repaired_case kRepairedCases[] = {
    // Two solids that pass through each other: their crossings stay, and so do the sizes around them.
    {"Interpenetrating", std::string(TEST_SOURCE_DIR) + "/models/interpenetrating.step"},
    {"Motor", kSamples + "occ/Motor-c.brep"},
};

class UpdatableRepair : public testing::TestWithParam<repaired_case> {};

mesh_report mesh_with_repair(const std::string& file, const char* repair) {
  mesher_run run;
  const example::shared_cad cad = example::read_cad_file(run.context(), file);
  run.set({{"physical_size_mode", "global"},
           {"global_physical_size", "0.01r"},
           {"use_updatable_for_intersection_prevention", repair}});
  EXPECT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
  EXPECT_GE(vornix_kelvra_compute_mesh(run.session()), VORNIX_OK) << run.log();
  return run.report();
}

// The repair meshes again, finer, the surroundings of the triangles that cross; the regions that it meshes again keep
// the sizes of the run elsewhere: none of its sides is longer than the run's longest.
TEST_P(UpdatableRepair, RefinesWhereElementsCrossAndKeepsTheRunsSizes) {
  const repaired_case& c = GetParam();
  if (!std::filesystem::exists(c.file)) GTEST_SKIP() << "the sample models are not installed";
  const mesh_report plain = mesh_with_repair(c.file, "no"), repaired = mesh_with_repair(c.file, "yes");
  EXPECT_LE(repaired.side_length.max, 1.01 * plain.side_length.max);
  EXPECT_LT(repaired.side_length.mean(), plain.side_length.mean());
  EXPECT_GT(repaired.triangles, plain.triangles);
}

INSTANTIATE_TEST_SUITE_P(Models, UpdatableRepair, testing::ValuesIn(kRepairedCases),
                         [](const auto& info) { return info.param.name; });
int sides_shorter_than(const mesh_snapshot& mesh, double length) {
  std::set<std::pair<int, int>> sides;
  for (const mesh_element& element : mesh.elements) {
    const int n = static_cast<int>(element.corners.size());
    for (int k = 0; k < n; ++k) {
      const int a = element.corners[k], b = element.corners[(k + 1) % n];
      if (distance(mesh.vertex(a), mesh.vertex(b)) < length) sides.insert(std::minmax(a, b));
    }
  }
  return static_cast<int>(sides.size());
}

constexpr int kTinyEdgesChangedShape = 3008045;

// A run that may only warn that the removal of tiny edges changed the shape.
mesh_snapshot mesh_sample(const char* file, const mesher_options& options, mesher_run& run) {
  const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + file);
  run.set({{"physical_size_mode", "global"}, {"global_physical_size", "0.01r"}});
  run.set(options);
  EXPECT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
  const vornix_status status = vornix_kelvra_compute_mesh(run.session());
  EXPECT_EQ(status, run.messages(kTinyEdgesChangedShape).empty() ? VORNIX_OK : VORNIX_WARNING) << run.log();
  return run.snapshot();
}

// Tiny edges as long as the elements: collapsed one after the other, they flattened triangles onto a side (an angle of
// 1e-13 degrees) and folded others through their neighbours, tested against a grid that had not followed the
// collapses; respecting the geometry, they still turned elements away from the surface, and a chair lost 3 % of its
// area. What stays is counted, as the mesh has it.
TEST(RealModels, TinyEdgeRemovalFlattensNoElementAndMakesNoCrossing) {
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  constexpr int kTinyEdgesRemain = 3008044;
  // Far above a flattened triangle, below the worst the meshes have without the option.
  constexpr double kWorstQuality = 1e-4;
  constexpr double kTinyShare = 0.01;
  constexpr double kAreaKept = 0.005;
  const mesher_options removal = {{"remove_tiny_edges", "yes"}, {"tiny_edge_length", "0.01r"}};
  const struct {
    const char* file;
    mesher_options options;
    bool keeps_area = false;
  } cases[] = {
      // The faces of an IGES file are loose.
      {"iges/bearing.iges", {{"process_3d_topology", "yes"}}},
      {"occ/face2.brep", {}},
      {"occ/MODERN_Chair_1.brep", {{"tiny_edge_respect_geometry", "yes"}}, true},
      // Quadrangles: the collapses are tested against them too, each whole.
      {"occ/hammer.brep", {{"element_generation", "full_quad"}}},
      {"step/screw.step", {{"element_generation", "full_quad"}}},
  };
  for (const auto& [file, options, keeps_area] : cases) {
    SCOPED_TRACE(file);
    mesher_run run;
    mesher_options all = removal;
    all.insert(all.end(), options.begin(), options.end());
    const mesh_snapshot snapshot = mesh_sample(file, all, run);
    const mesh_report mesh = measure(snapshot);
    EXPECT_EQ(mesh.degenerate_elements, 0);
    EXPECT_GT(mesh.triangle_quality.min, kWorstQuality);
    EXPECT_EQ(intersecting_pairs(snapshot), 0) << "-1: TetGen is missing or failed (scripts/install-dependencies)";
    const int remaining = sides_shorter_than(snapshot, kTinyShare * mesh.box.diagonal());
    const std::vector<recorded_message> said = run.messages(kTinyEdgesRemain);
    ASSERT_EQ(said.size(), remaining != 0 ? 1u : 0u);
    if (remaining != 0) {
      EXPECT_EQ(said[0].integers, std::vector{remaining});
    }
    if (keeps_area) {
      mesher_run plain_run;
      const double plain_area = measure(mesh_sample(file, options, plain_run)).area;
      EXPECT_NEAR(mesh.area, plain_area, kAreaKept * plain_area);
    }
  }
}

// The removal of tiny edges may take much of the area, or close holes and handles narrower than the length: the run
// says so, with the Euler characteristics before and after and the share of the area lost, as the mesh without the
// removal and the mesh with it have them; respecting the geometry keeps the shape, and nothing is said.
TEST(RealModels, TinyEdgeRemovalSaysWhatShapeItTook) {
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  // Below this share the removal is silent; above the other it must speak. The chords of the two meshes differ by
  // less than their gap.
  constexpr double kSilentShare = 0.01, kSaidShare = 0.015;
  const struct {
    const char* file;
    const char* length;
    mesher_options options;
  } cases[] = {
      {"occ/Bottom.brep", "0.05r", {}},
      {"occ/Bottom.brep", "0.05r", {{"tiny_edge_respect_geometry", "yes"}}},
      {"occ/Pump_TopCover.brep", "0.05r", {}},
      {"occ/Pump_TopCover.brep", "0.008r", {}},
      {"occ/EngineBlock.rle", "0.03r", {}},
      {"occ/Propeller.rle", "0.05r", {}},
  };
  for (const auto& [file, length, options] : cases) {
    SCOPED_TRACE(std::string(file) + " " + length + (options.empty() ? "" : " respecting the geometry"));
    if (!std::filesystem::exists(kSamples + file)) continue;
    mesher_options sized = {{"global_physical_size", "0.05r"}};
    sized.insert(sized.end(), options.begin(), options.end());
    mesher_run plain_run, run;
    const mesh_report plain = measure(mesh_sample(file, sized, plain_run));
    mesher_options removal = sized;
    removal.insert(removal.end(), {{"remove_tiny_edges", "yes"}, {"tiny_edge_length", length}});
    const mesh_report removed = measure(mesh_sample(file, removal, run));
    const double lost = (plain.area - removed.area) / plain.area;
    const std::vector<recorded_message> said = run.messages(kTinyEdgesChangedShape);
    const bool changed = removed.euler_characteristic != plain.euler_characteristic;
    if (changed || lost > kSaidShare) {
      ASSERT_EQ(said.size(), 1u) << lost;
      EXPECT_EQ(said[0].integers, (std::vector{(removed.euler_characteristic - plain.euler_characteristic) / 2,
                                               plain.euler_characteristic, removed.euler_characteristic}));
      EXPECT_NEAR(said[0].reals.at(0), 100 * lost, 100 * (kSaidShare - kSilentShare));
    } else if (lost < kSilentShare) {
      EXPECT_TRUE(said.empty()) << said[0].text;
    }
    if (!options.empty()) {
      EXPECT_FALSE(changed);
      EXPECT_LT(lost, kSilentShare);
    }
  }
}

// Quadrilaterals only: every triangle of the result is told of, by the road that made it from a quadrilateral (each
// road once, counting the triangles that stem from it) or by the cut of a quadrilateral folded past the planarity
// threshold (two each), which comes after the others. None of these models has faces that cannot take quadrilaterals
// only, and only the motor crossings.
TEST(RealModels, QuadrilateralsOnlySayWhereTrianglesCameFrom) {
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  constexpr int kQuadsTurned = 3008101, kFoldedCut = 3008105;
  const mesher_options quads = {{"element_generation", "full_quad"}};
  const struct {
    const char* file;
    mesher_options options;
    bool crosses = false;
  } cases[] = {
      // The self-intersection corrections leave halves cut, and cut some of them again.
      {"occ/Motor-c.brep", {{"global_physical_size", "0.02r"}}, true},
      // Sliver suppression collapses a side of some.
      {"occ/Top.brep", {{"global_physical_size", "0.02r"}}},
      {"occ/bottle.brep", {{"global_physical_size", "0.05r"}}},
      // The second-order mending cuts the quadrilaterals that are invalid as they are written, and only those.
      {"occ/bottle.brep", {{"global_physical_size", "0.05r"}, {"element_order", "quadratic"}}},
      {"occ/Room.brep",
       {{"global_physical_size", "0.02r"}, {"element_order", "quadratic"}, {"size_on_ridges", "0.003r"}}},
      // Tiny edges, collapsed, leave triangles.
      {"occ/hammer.brep", {{"remove_tiny_edges", "yes"}, {"tiny_edge_length", "0.01r"}}},
  };
  for (const auto& [file, options, crosses] : cases) {
    std::string trace = file;
    for (const auto& [name, value] : options) trace += std::string(" ") + name + "=" + value;
    SCOPED_TRACE(trace);
    if (!std::filesystem::exists(kSamples + file)) continue;
    mesher_run run;
    const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + file);
    run.set({{"physical_size_mode", "global"}, {"global_physical_size", "0.01r"}});
    run.set(quads);
    run.set(options);
    ASSERT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
    ASSERT_GE(vornix_kelvra_compute_mesh(run.session()), VORNIX_OK) << run.log();
    ASSERT_EQ(run.messages(kIntersectionsRemain).empty(), !crosses);
    const int triangles = run.report().triangles;
    int folded_cut = 0;
    for (const recorded_message& message : run.messages(kFoldedCut)) folded_cut += 2 * message.integers.at(0);
    int told = folded_cut;
    for (const recorded_message& message : run.messages(kQuadsTurned)) {
      told += message.integers.at(0);
      EXPECT_EQ(message.integers.at(1), triangles - folded_cut);
    }
    EXPECT_EQ(told, triangles) << run.log();
  }
}

// Sewing at a tolerance wider than the gaps between separate closed parts: an edge of one got a third face from the
// other, and a corner of one was joined to a curve of the other. The parts stay as they were before the sewing.
TEST(RealModels, SewingAtALargeToleranceKeepsClosedPartsManifold) {
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  constexpr int kSewingCrowded = 3008043;
  const struct {
    const char* file;
    const char* tolerance;
    mesher_options options;
  } cases[] = {
      {"occ/Ball.brep", "0.01r", {}},
      {"occ/Ball.brep", "0.01r", {{"preserve_manifoldness", "yes"}}},
      // Loose faces: an edge that a narrower tolerance has already sewn gets no third face at a wider one.
      {"iges/hammer.iges", "0.05r", {}},
      {"iges/hammer.iges", "0.05r", {{"preserve_manifoldness", "yes"}}},
  };
  for (const auto& [file, tolerance, options] : cases) {
    SCOPED_TRACE(std::string(file) + " " + tolerance);
    std::vector<mesh_report> meshes;
    for (const char* sewing_tolerance : {"0.0005r", tolerance}) {
      mesher_run run;
      const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + file);
      run.set({{"physical_size_mode", "global"},
               {"global_physical_size", "0.01r"},
               {"process_3d_topology", "yes"},
               {"sewing_tolerance", sewing_tolerance}});
      run.set(options);
      ASSERT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
      ASSERT_EQ(vornix_kelvra_compute_mesh(run.session()), VORNIX_OK) << run.log();
      EXPECT_TRUE(run.messages(kSewingCrowded).empty());
      meshes.push_back(run.report());
    }
    const mesh_report &before = meshes[0], &sewn = meshes[1];
    EXPECT_EQ(before.nonmanifold_sides, 0);
    EXPECT_EQ(sewn.nonmanifold_sides, 0);
    EXPECT_EQ(sewn.free_sides, before.free_sides);
    // Corners of one part joined to the other would pinch the surface there.
    EXPECT_EQ(sewn.euler_characteristic, before.euler_characteristic);
    EXPECT_NEAR(sewn.area, before.area, 0.001 * before.area);
  }
}

}  // namespace
