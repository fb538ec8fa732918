// Values at the ends of what the options take: each gives a sound mesh of the model, or a refusal that says why.
#include <sys/resource.h>

#include <atomic>
#include <cmath>

#include "core/allocator.h"
#include "support/mesher_run.h"
#include "support/process_limits.h"
#include "util/cad_access.h"
#include "util/format.h"
#include "util/machine.h"

namespace {

constexpr const char* kSize = "0.05r";
constexpr int64_t kFewAllocations = 100000;

struct model_facts {
  const char* name;
  int euler_characteristic;
};

constexpr model_facts kBox = {"box", 2}, kPlate = {"plate", -4}, kCylinder = {"cylinder", 2};

mesh_report mesh_of(const model_facts& model, mesher_options options, vornix_status& status, std::string& log) {
  mesher_run run(model.name);
  options.emplace_back("global_physical_size", kSize);
  status = run.compute(options);
  log = run.log();
  return run.report();
}

mesh_report mesh_of(const model_facts& model, const mesher_options& options) {
  vornix_status status = VORNIX_ERROR;
  std::string log;
  const mesh_report report = mesh_of(model, options, status, log);
  EXPECT_EQ(status, VORNIX_OK) << log;
  return report;
}

// The options that should leave the mesh of the model as the defaults make it, or nearly.
TEST(OptionLimits, BoundsThatTheDocumentsAllowKeepTheShape) {
  const struct {
    model_facts model;
    mesher_options options;
  } cases[] = {
      {kBox, {{"tiny_edge_length", "0"}}},
      {kBox, {{"tiny_edge_length", "0"}, {"remove_tiny_edges", "yes"}}},
      {kBox, {{"tiny_edge_optimisation_length", "0"}, {"optimise_tiny_edges", "yes"}}},
      {kBox, {{"bad_surface_element_aspect_ratio", "1"}}},
      {kBox, {{"bad_surface_element_aspect_ratio", "1.2"}}},
      {kBox, {{"bad_surface_element_aspect_ratio", "1.5"}}},
      {kPlate, {{"bad_surface_element_aspect_ratio", "1.2"}}},
      {kPlate, {{"bad_surface_element_aspect_ratio", "2"}}},
      {kCylinder, {{"bad_surface_element_aspect_ratio", "1.2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model.name << " " << c.options.front().first << "="
                                    << c.options.front().second);
    const mesh_report wanted = mesh_of(c.model, {});
    const mesh_report found = mesh_of(c.model, c.options);
    EXPECT_TRUE(is_sound_solid(found, c.model.euler_characteristic));
    EXPECT_NEAR(found.area, wanted.area, 0.005 * wanted.area);
    EXPECT_NEAR(found.volume, wanted.volume, 0.01 * wanted.volume);
    EXPECT_GE(found.triangles, 0.95 * wanted.triangles);
  }
}

// Up to 90 degrees an element may span a half circle; wider angles can ask for no more.
TEST(OptionLimits, ALooserApproximationAngleAsksForNoMoreElements) {
  int previous = 0;
  for (const char* angle : {"5", "30", "90", "150", "179", "180"}) {
    SCOPED_TRACE(angle);
    const mesh_report found = mesh_of(kCylinder, {{"physical_size_mode", "none"},
                                                  {"geometric_size_mode", "global"},
                                                  {"min_size", "0.005r"},
                                                  {"geometric_approximation_angle", angle}});
    EXPECT_TRUE(is_sound_solid(found, kCylinder.euler_characteristic));
    if (previous != 0) {
      EXPECT_LE(found.triangles, previous);
    }
    previous = found.triangles;
  }
}

// Local sizes add the host's maps to what the global mode does; without them the curvature still sizes the mesh.
TEST(OptionLimits, LocalGeometricSizesWithoutAMapFollowTheCurvature) {
  const auto mesh_in = [](const char* mode) {
    mesher_run run(kCylinder.name);
    EXPECT_EQ(run.compute({{"geometric_size_mode", mode}}), VORNIX_OK) << run.log();
    return run.snapshot();
  };
  const mesh_snapshot global = mesh_in("global");
  EXPECT_EQ(mesh_in("local"), global);
  EXPECT_LT(global.elements.size(), mesh_in("none").elements.size());
}

vornix_status half_size(int32_t, const double*, double* size, void*) {
  *size = 0.05;
  return VORNIX_OK;
}

TEST(OptionLimits, LocalPhysicalSizesWithoutAMapSayWhatSizeTheyGive) {
  constexpr const char* kWarning = "physical_size_mode is local and no size map is given";
  mesher_run bare(kBox.name), mapped(kBox.name);
  ASSERT_EQ(bare.compute({{"physical_size_mode", "local"}}), VORNIX_OK) << bare.log();
  EXPECT_TRUE(bare.logged(kWarning)) << bare.log();
  ASSERT_EQ(vornix_kelvra_set_sizemap_iso_cad_face(mapped.session(), half_size, nullptr), VORNIX_OK);
  ASSERT_EQ(mapped.compute({{"physical_size_mode", "local"}}), VORNIX_OK) << mapped.log();
  EXPECT_FALSE(mapped.logged(kWarning)) << mapped.log();
  EXPECT_TRUE(is_sound_solid(mapped.report(), kBox.euler_characteristic));
}

vornix_status loose_approximation(int32_t, double* angle, double* chordal_error, double* min_size, double* max_size,
                                  void*) {
  *angle = 45;
  *chordal_error = *min_size = *max_size = -1;
  return VORNIX_OK;
}

// The twin of the above: a map that the size modes do not read is left out, and said to be, with its type.
TEST(OptionLimits, SizeMapsThatTheSizeModesDoNotReadAreSaidToBeLeftOut) {
  const auto unread = [](const mesher_run& run) {
    std::vector<int> types;
    for (const recorded_message& m : run.messages(3004201)) {
      types.insert(types.end(), m.integers.begin(), m.integers.end());
    }
    return types;
  };
  const auto mesh_with_maps = [&](const mesher_options& modes, std::vector<int> expected) {
    mesher_run run(kBox.name);
    EXPECT_EQ(vornix_kelvra_set_sizemap_iso_cad_face(run.session(), half_size, nullptr), VORNIX_OK);
    vornix_sizemap* approximation =
        vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_FACE_APPROXIMATION,
                           reinterpret_cast<vornix_sizemap_fn>(loose_approximation), nullptr);
    EXPECT_EQ(vornix_kelvra_set_sizemap(run.session(), approximation), VORNIX_OK);
    run.set({{"global_physical_size", "0.1r"}});  // coarser than the map
    EXPECT_EQ(run.compute(modes), VORNIX_OK) << run.log();
    EXPECT_EQ(unread(run), expected) << run.log();
    EXPECT_EQ(run.logged(expected.size() == 1 ? "is left out, as the size modes and the metric do not read it"
                                              : "are left out, as the size modes and the metric do not read them"),
              !expected.empty())
        << run.log();
    vornix_sizemap_delete(approximation);
    return run.report().vertices;
  };
  const int global =
      mesh_with_maps({{"physical_size_mode", "global"}}, {VORNIX_SIZEMAP_FACE_SIZE, VORNIX_SIZEMAP_FACE_APPROXIMATION});
  EXPECT_EQ(mesh_with_maps({}, {VORNIX_SIZEMAP_FACE_SIZE, VORNIX_SIZEMAP_FACE_APPROXIMATION}), global);
  EXPECT_GT(mesh_with_maps({{"physical_size_mode", "local"}}, {VORNIX_SIZEMAP_FACE_APPROXIMATION}), global);
  mesh_with_maps({{"physical_size_mode", "local"}, {"geometric_size_mode", "local"}}, {});
}

// Gives every corner of every face its own uv extremity id, the same on the two edges that meet there.
void number_uv_corners(const mesher_run& run) {
  const vornix_cad* cad = run.model.cad();
  for (int f = 1; f <= vx_get(vornix_cad_get_face_count, cad); ++f) {
    const vornix_cad_face* face = vx_get(vornix_cad_get_face, cad, f);
    const int count = vx_get(vornix_cad_face_get_edge_count, face);
    for (int e = 1; e <= count; ++e) {
      vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, e);
      ASSERT_EQ(vornix_cad_edge_set_uv_extremities(edge, 100 * f + e, 100 * f + e % count + 1), VORNIX_OK);
    }
  }
}

// Without the repair of their parametric domains, the faces close through the host's uv topology alone.
TEST(OptionLimits, WithoutTheRepairOfDomainsTheHostsUvTopologyClosesTheFaces) {
  mesher_run repaired(kBox.name), given(kBox.name), unknown(kBox.name);
  number_uv_corners(given);
  ASSERT_EQ(repaired.compute(), VORNIX_OK) << repaired.log();
  ASSERT_EQ(given.compute({{"process_2d_topology", "no"}}), VORNIX_OK) << given.log();
  EXPECT_EQ(given.snapshot(), repaired.snapshot());

  // A CAD without that topology has no face left to mesh.
  EXPECT_EQ(unknown.compute({{"process_2d_topology", "no"}}), VORNIX_ERROR);
  EXPECT_EQ(unknown.messages(-3001060).size(), 1u) << unknown.log();
  EXPECT_EQ(unknown.mesh(), nullptr);
}

TEST(OptionLimits, ARunWhoseFacesAllFailLeavesNoMeshThoughItsWiresWereMeshed) {
  mesher_run run;
  run.model.lines(run.model.plane({}), {{0, 0}, {1, 0.9}, {1, 0}, {0, 1.1}});  // a boundary that crosses itself
  run.model.line_wire({0, 0, 1}, {1, 0, 1});
  EXPECT_EQ(run.compute({{"global_physical_size", "0.1"}}), VORNIX_ERROR);
  EXPECT_EQ(run.messages(-3001060).size(), 1u) << run.log();
  EXPECT_EQ(run.mesh(), nullptr);
}

vornix_status tiny_size(int32_t, const double*, double* size, void*) {
  *size = 1e-4;
  return VORNIX_OK;
}

// The smallest size on the ridges of the unit cube whose segments the machine could hold ten times, and so whose
// lines alone would not be refused.
std::string ridge_size_within_capacity() { return vx_format("%.17g", 10 * 24 / vx_element_capacity()).c_str(); }

constexpr const char* kCurvature = "the curvature (geometric_approximation_angle, chordal_error)";

// Whatever sets the size, a run that would need more elements than the machine can hold is refused before anything
// is meshed, as it is when the global size is too small. The refusal names what asks for them.
TEST(OptionLimits, TheElementCountIsCheckedWhateverSetsTheSize) {
  if (vx_element_capacity() == 0) GTEST_SKIP() << "the system does not tell its memory";
  const std::string ridge = ridge_size_within_capacity();
  const struct {
    const char* road;
    const char* model;
    mesher_options options;
    bool mapped;
    const char* asked_by;
  } cases[] = {
      {"global size", "box", {{"global_physical_size", "0.0001r"}, {"min_size", "0.00001r"}}, false,
       "global_physical_size"},
      {"maximal size", "box", {{"max_size", "0.0001r"}}, false, "max_size"},
      {"size map", "box", {{"physical_size_mode", "local"}, {"min_size", "1e-6"}}, true, "the size maps"},
      {"curvature",
       "torus",
       {{"geometric_size_mode", "global"}, {"geometric_approximation_angle", "0.001"}, {"min_size", "1e-6r"}},
       false, kCurvature},
      // The angle of a user who asked for a fine mesh, below a global size that alone would fit.
      {"fine curvature on a coarse mesh",
       "torus",
       {{"geometric_size_mode", "global"},
        {"geometric_approximation_angle", "0.01"},
        {"global_physical_size", "0.01r"},
        {"min_size", "1e-5r"}},
       false, kCurvature},
      {"anisotropic curvature",
       "torus",
       {{"metric", "anisotropic"},
        {"geometric_size_mode", "global"},
        {"geometric_approximation_angle", "0.001"},
        {"min_size", "1e-9r"}},
       false, kCurvature},
      {"chordal error",
       "sphere",
       {{"geometric_size_mode", "global"}, {"chordal_error", "1e-12r"}, {"min_size", "1e-12r"}},
       false, kCurvature},
      {"forced chordal error",
       "cylinder",
       {{"geometric_size_mode", "global"},
        {"chordal_error", "1e-12r"},
        {"force_chordal_error", "yes"},
        {"min_size", "1e-12r"}},
       false, kCurvature},
      // The ridges' segments fit; the sizes that grow slowly away from them inside the faces do not.
      {"graded ridges",
       "box",
       {{"size_on_ridges", ridge}, {"min_size", "1e-12"}, {"gradation", "1.001"}},
       false, "size_on_ridges"},
      // A metric's sizes across the ridges grade down with those along them.
      {"graded anisotropic ridges",
       "box",
       {{"metric", "anisotropic"},
        {"geometric_size_mode", "global"},
        {"size_on_ridges", ridge},
        {"min_size", "1e-12"},
        {"gradation", "1.001"}},
       false, "size_on_ridges"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    mesher_run run(c.model);
    if (c.mapped) {
      ASSERT_EQ(vornix_kelvra_set_sizemap_iso_cad_face(run.session(), tiny_size, nullptr), VORNIX_OK);
    }
    // Far fewer allocations than meshing the model at that size would make.
    vx_allocator_fail_at(kFewAllocations);
    EXPECT_EQ(run.compute(c.options), VORNIX_NO_MEMORY);
    EXPECT_TRUE(vx_allocator_failure_pending());
    vx_allocator_fail_at(0);
    EXPECT_TRUE(run.logged("The sizes ask for at least")) << run.log();
    EXPECT_TRUE(run.logged(vx_format("that %s can hold: %s asks for them\n",
                                     vx_memory_bound_text(vx_element_capacity_bound().bound), c.asked_by)
                               .c_str()))
        << run.log();
  }
}

// A limit of the process's address space below the machine's memory bounds the count: a run that asks for more
// elements than that space holds, but fewer than the machine does, is refused before anything is meshed, and the
// refusal names the limit, as `ulimit -v` sets it.
TEST(OptionLimits, TheAddressSpaceOfTheProcessBoundsTheCount) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any bound";
#endif
  constexpr double kRoom = 2e9;  // for the run's own records, its threads and what the limit must leave to the test
  const double limit = address_space_in_use() + kRoom;
  if (address_space_in_use() == 0 || !(limit < 0.5 * vx_physical_memory())) {
    GTEST_SKIP() << "the machine's memory is no more than the limit";
  }
  mesher_run run("box");
  const lowered_limit lowered(RLIMIT_AS, static_cast<rlim_t>(limit));
  ASSERT_TRUE(lowered.lowered());
  ASSERT_EQ(vx_element_capacity_bound().bound, vx_memory_bound::address_space);
  // The unit cube's faces at a size that asks for twice the elements that the limit holds.
  const double capacity = vx_element_capacity();
  const std::string size = vx_format("%.17g", std::sqrt(6 / (2 * capacity))).c_str();
  vx_allocator_fail_at(kFewAllocations);
  EXPECT_EQ(run.compute({{"global_physical_size", size}, {"min_size", "1e-6"}}), VORNIX_NO_MEMORY);
  EXPECT_TRUE(vx_allocator_failure_pending());
  vx_allocator_fail_at(0);
  EXPECT_TRUE(run.logged("that the address-space limit of this process can hold: global_physical_size asks for them\n"))
      << run.log();
}

// A size far below the others at one point of the unit square, the centre of a cell of the samples that count the
// elements of a face, and 0.05 everywhere else.
vornix_status size_with_a_spot(int32_t, const double* uv, double* size, void*) {
  constexpr double kSpot = 7.5 / 16;
  *size = uv[0] == kSpot && uv[1] == kSpot ? 1e-7 : 0.05;
  return VORNIX_OK;
}

// A small size that one sample of the count happens to hit asks for few elements, and does not stand for the area
// around it.
TEST(OptionLimits, ASpotOfSmallSizeIsNoReasonToRefuseTheRun) {
  mesher_run run;
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ASSERT_EQ(vornix_kelvra_set_sizemap_iso_cad_face(run.session(), size_with_a_spot, nullptr), VORNIX_OK);
  EXPECT_EQ(run.compute({{"physical_size_mode", "local"}, {"min_size", "1e-8"}}), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
}

}  // namespace

// Maps that count their calls and answer nothing, so that each run meshes as without them.
namespace counted {

std::atomic<int> calls[21];
int& type_of(void* data) { return *static_cast<int*>(data); }
template <class... Out>
vornix_status answer(void* data, Out*... out) {
  ++calls[type_of(data)];
  ((*out = 0), ...);
  return VORNIX_OK;
}
vornix_status size(int32_t, double* s, void* d) { return answer(d, s); }
vornix_status curve_size(int32_t, double, double* s, void* d) { return answer(d, s); }
vornix_status face_size(int32_t, const double*, double* s, void* d) { return answer(d, s); }
vornix_status space_size(const double*, double* s, void* d) { return answer(d, s); }
vornix_status metric(int32_t, double* m, void* d) { return answer(d, m, m + 1, m + 2, m + 3, m + 4, m + 5); }
vornix_status face_metric(int32_t, const double*, double* m, void* d) { return metric(0, m, d); }
vornix_status space_metric(const double*, double* m, void* d) { return metric(0, m, d); }
vornix_status approximation(int32_t, double* a, double* c, double* low, double* high, void* d) {
  return answer(d, a, c, low, high);
}
vornix_status ratio(int32_t, double* a, double* c, double* r, double* low, double* high, void* d) {
  return answer(d, a, c, r, low, high);
}
vornix_status point_approximation(int32_t, double*, double* s, void* d) { return answer(d, s); }
vornix_status point_count(int32_t, int32_t* n, void* d) { return answer(d, n); }
vornix_status anisotropy(int32_t, double* along, double* across, void* d) { return answer(d, along, across); }
vornix_status layers(int32_t, int32_t* n, double* along, double* height, double* growth, void* d) {
  return answer(d, n, along, height, growth);
}

template <class F>
vornix_sizemap_fn cast(F* f) {
  return reinterpret_cast<vornix_sizemap_fn>(f);
}

vornix_sizemap_fn function_of(int type) {
  switch (type) {
    case VORNIX_SIZEMAP_POINT_SIZE:
    case VORNIX_SIZEMAP_SURFACE_TAG_SIZE:
    case VORNIX_SIZEMAP_VERTEX_SIZE:
      return cast(size);
    case VORNIX_SIZEMAP_CURVE_SIZE:
      return cast(curve_size);
    case VORNIX_SIZEMAP_FACE_SIZE:
      return cast(face_size);
    case VORNIX_SIZEMAP_FACE_APPROXIMATION:
    case VORNIX_SIZEMAP_CURVE_APPROXIMATION:
      return cast(approximation);
    case VORNIX_SIZEMAP_SPACE_SIZE:
      return cast(space_size);
    case VORNIX_SIZEMAP_VERTEX_METRIC:
      return cast(metric);
    case VORNIX_SIZEMAP_SPACE_METRIC:
      return cast(space_metric);
    case VORNIX_SIZEMAP_CURVE_POINT_COUNT:
      return cast(point_count);
    case VORNIX_SIZEMAP_CURVE_ANISOTROPY:
      return cast(anisotropy);
    case VORNIX_SIZEMAP_POINT_APPROXIMATION:
      return cast(point_approximation);
    case VORNIX_SIZEMAP_BOUNDARY_LAYERS:
      return cast(layers);
    case VORNIX_SIZEMAP_FACE_METRIC:
      return cast(face_metric);
    default:
      return cast(ratio);
  }
}

}  // namespace counted

// The warning of maps left out is true in every mode: given for a map that the run never asks, and for no other.
TEST(OptionLimits, TheMapsSaidToBeLeftOutAreThoseTheRunNeverAsks) {
  static int types[] = {VORNIX_SIZEMAP_POINT_SIZE,          VORNIX_SIZEMAP_CURVE_SIZE,
                        VORNIX_SIZEMAP_FACE_SIZE,           VORNIX_SIZEMAP_FACE_APPROXIMATION,
                        VORNIX_SIZEMAP_CURVE_APPROXIMATION, VORNIX_SIZEMAP_SPACE_SIZE,
                        VORNIX_SIZEMAP_SPACE_METRIC,        VORNIX_SIZEMAP_CURVE_POINT_COUNT,
                        VORNIX_SIZEMAP_CURVE_ANISOTROPY,    VORNIX_SIZEMAP_POINT_APPROXIMATION,
                        VORNIX_SIZEMAP_SURFACE_TAG_SIZE,    VORNIX_SIZEMAP_BOUNDARY_LAYERS,
                        VORNIX_SIZEMAP_FACE_METRIC,         VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO};
  for (const char* physical : {"global", "local"}) {
    for (const char* geometric : {"none", "local"}) {
      for (const char* metric : {"isotropic", "anisotropic"}) {
        for (const char* structured : {"no", "yes"}) {
          for (int& type : types) {
            if (std::string_view(structured) == "yes" && type != VORNIX_SIZEMAP_BOUNDARY_LAYERS) continue;
            SCOPED_TRACE(vx_format("%s %s %s %s, type %ld", physical, geometric, metric, structured, type).c_str());
            counted::calls[type] = 0;
            mesher_run run(kCylinder.name);
            vornix_sizemap* map = vornix_sizemap_new(run.context(), type, counted::function_of(type), &type);
            ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), map), VORNIX_OK);
            EXPECT_EQ(run.compute({{"physical_size_mode", physical},
                                   {"geometric_size_mode", geometric},
                                   {"metric", metric},
                                   {"structured_boundary_layers", structured},
                                   {"global_physical_size", "0.2r"}}),
                      VORNIX_OK)
                << run.log();
            const std::vector<recorded_message> unread = run.messages(3004201);
            EXPECT_EQ(unread.size(), counted::calls[type] == 0 ? 1u : 0u) << counted::calls[type] << "\n" << run.log();
            if (!unread.empty()) {
              EXPECT_EQ(unread[0].integers, std::vector<int>{type});
            }
            vornix_sizemap_delete(map);
          }
        }
      }
    }
  }
}

// An update asks sizes of a run made with an isotropic metric and metrics of one with an anisotropic metric: a map of
// the other kind is said to be left out.
TEST(OptionLimits, AnUpdateSaysWhichMapItLeavesOut) {
  static int types[] = {VORNIX_SIZEMAP_VERTEX_SIZE, VORNIX_SIZEMAP_SPACE_SIZE, VORNIX_SIZEMAP_VERTEX_METRIC,
                        VORNIX_SIZEMAP_SPACE_METRIC};
  for (const char* metric : {"isotropic", "anisotropic"}) {
    for (int& type : types) {
      SCOPED_TRACE(vx_format("%s, type %ld", metric, type).c_str());
      counted::calls[type] = 0;
      mesher_run run(kCylinder.name);
      ASSERT_EQ(run.compute({{"updatable_meshing_mode", "yes"}, {"metric", metric}, {"global_physical_size", "0.2r"}}),
                VORNIX_OK)
          << run.log();
      vornix_sizemap* map = vornix_sizemap_new(run.context(), type, counted::function_of(type), &type);
      EXPECT_EQ(vornix_kelvra_update_sizemap(run.session(), map), VORNIX_OK) << run.log();
      EXPECT_EQ(vornix_kelvra_update_mesh(run.session()), VORNIX_OK) << run.log();
      const std::vector<recorded_message> unread = run.messages(3004201);
      EXPECT_EQ(unread.size(), counted::calls[type] == 0 ? 1u : 0u) << counted::calls[type] << "\n" << run.log();
      if (!unread.empty()) {
        EXPECT_EQ(unread[0].integers, std::vector<int>{type});
      }
      vornix_sizemap_delete(map);
    }
  }
}

// Maps on the vertices of an input mesh are carried onto faces: one left out is named by the type the host gave it.
TEST(OptionLimits, AMapCarriedOntoTheRepairedCadIsNamedAsTheHostGaveIt) {
  mesher_run first(kCylinder.name);
  ASSERT_EQ(first.compute({{"global_physical_size", "0.2r"}}), VORNIX_OK) << first.log();
  static int types[] = {VORNIX_SIZEMAP_VERTEX_SIZE, VORNIX_SIZEMAP_VERTEX_METRIC};
  for (const char* physical : {"global", "local"}) {
    for (const char* metric : {"isotropic", "anisotropic"}) {
      for (int& type : types) {
        SCOPED_TRACE(vx_format("%s %s, type %ld", physical, metric, type).c_str());
        mesher_run run;
        vornix_mesh* input = vornix_mesh_new_in_memory_copy(first.mesh());
        ASSERT_EQ(run.set_mesh(input), VORNIX_OK);
        vornix_sizemap* map = vornix_sizemap_new(run.context(), type, counted::function_of(type), &type);
        ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), map), VORNIX_OK);
        EXPECT_EQ(run.compute({{"physical_size_mode", physical}, {"metric", metric}, {"global_physical_size", "0.2r"}}),
                  VORNIX_OK)
            << run.log();
        // The repair asks the map at every vertex to carry it: whether the run reads it is the modes' affair.
        const bool read = std::string_view(physical) == "local" &&
                          (type == VORNIX_SIZEMAP_VERTEX_METRIC) == (std::string_view(metric) == "anisotropic");
        const std::vector<recorded_message> unread = run.messages(3004201);
        EXPECT_EQ(unread.size(), read ? 0u : 1u) << run.log();
        if (!unread.empty()) {
          EXPECT_EQ(unread[0].integers, std::vector<int>{type});
        }
        vornix_sizemap_delete(map);
        vornix_mesh_delete(input);
      }
    }
  }
}
