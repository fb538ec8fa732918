#include <cmath>
#include <cstdlib>
#include <set>

#include "api/host.h"
#include "api/meshing_host.h"
#include "core/allocator.h"

namespace {

// Sets a variable of the environment for one test.
struct environment_variable {
  environment_variable(const char* name, const std::string& value) : name(name) { setenv(name, value.c_str(), 1); }
  ~environment_variable() { unsetenv(name); }
  const char* name;
};

// A face whose boundary crosses itself.
vornix_cad_face* add_unmeshable_face(meshing_host& host) {
  vornix_cad_face* face = host.model.plane({{0, 0, 5}});
  host.model.lines(face, {{0, 0}, {1, 0.9}, {1, 0}, {0, 1.1}});
  return face;
}

vornix_status tessellate_as_one_triangle(double tolerance, double, double, void*, vornix_mesh* mesh, void* data) {
  *static_cast<double*>(data) = tolerance;
  const double points[3][3] = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
  const int32_t corners[] = {1, 2, 3};
  vornix_mesh_set_vertex_count(mesh, 3);
  for (int v = 1; v <= 3; ++v) vornix_mesh_set_vertex_coordinates(mesh, v, points[v - 1]);
  vornix_mesh_set_triangle_count(mesh, 1);
  return vornix_mesh_set_triangle_vertices(mesh, 1, corners);
}

TEST(Compute, RefusesToStartWithoutACadADebugDirectoryOrAnElementGenerationMap) {
  mesher_run host;
  vornix_mesh* mesh = nullptr;
  EXPECT_EQ(vornix_kelvra_compute_mesh(host.session()), VORNIX_ERROR);
  EXPECT_EQ(vornix_kelvra_get_mesh(host.session(), &mesh), VORNIX_ERROR);
  EXPECT_EQ(vornix_kelvra_regain_mesh(host.session(), mesh), VORNIX_ERROR);

  meshing_host debugged;
  debugged.set({{"debug", "yes"}, {"debug_directory", "/no/such/directory"}});
  debugged.cube();
  EXPECT_EQ(debugged.compute(), VORNIX_ERROR);

  meshing_host mapless;
  mapless.cube();
  EXPECT_EQ(mapless.compute({{"element_generation", "local"}}), VORNIX_ERROR);
  ASSERT_EQ(mapless.messages(-3001060).size(), 1u) << mapless.log();
  EXPECT_TRUE(mapless.logged("none was given: set one with vornix_kelvra_set_element_generation_map")) << mapless.log();
}

// Only the CAD repair turns a mesh into a CAD, so a mesh given without it is refused for that, not as missing.
TEST(Compute, SaysThatAMeshNeedsTheCadRepair) {
  mesher_run nothing;
  EXPECT_EQ(vornix_kelvra_compute_mesh(nothing.session()), VORNIX_ERROR);
  EXPECT_TRUE(nothing.logged("there is nothing to mesh: give the session a CAD, a DCAD or a mesh")) << nothing.log();

  mesher_run source("box");
  ASSERT_EQ(source.compute({{"global_physical_size", "0.2r"}}), VORNIX_OK) << source.log();
  mesher_run unrepaired;
  ASSERT_EQ(unrepaired.set_mesh(source.mesh()), VORNIX_OK);
  EXPECT_EQ(unrepaired.compute({{"use_dravel", "no"}}), VORNIX_ERROR);
  EXPECT_FALSE(unrepaired.logged("there is nothing to mesh")) << unrepaired.log();
  EXPECT_TRUE(unrepaired.logged("a mesh is meshed again through the CAD preprocessing")) << unrepaired.log();
  EXPECT_TRUE(unrepaired.logged("set use_dravel=yes")) << unrepaired.log();
}

// The result writes no mesh edge of a wire without a tag whose vertices are neither imposed nor counted: the run says
// once how many such wires it leaves so, with the repair and without, and nothing of a tagged one, which is written.
TEST(Compute, SaysHowManyWiresWithoutATagLeaveOnlyTheirVertices) {
  for (const char* repair : {"yes", "no"}) {
    SCOPED_TRACE(repair);
    mesher_run run;
    run.model.box({0, 0, 0}, {1, 1, 1});
    vornix_cad_wire_set_tag(run.model.line_wire({3, 0, 0}, {4, 0, 0}), 0);
    vornix_cad_wire_set_tag(run.model.line_wire({3, 1, 0}, {4, 1, 0}), 0);
    run.model.line_wire({3, 2, 0}, {4, 2, 0});
    ASSERT_EQ(run.compute({{"use_dravel", repair}, {"global_physical_size", "0.25"}}), VORNIX_OK) << run.log();
    const std::vector<recorded_message> said = run.messages(3008009);
    ASSERT_EQ(said.size(), 1u) << run.log();
    EXPECT_EQ(said[0].integers, std::vector<int>{2});
    EXPECT_NE(said[0].text.find("Give them a tag to keep them"), std::string::npos);
    EXPECT_EQ(run.report().wire_edges, 4);
  }
}

// Proximity sizes are the thickness times the layer factor and the ratio. Where even the diagonal gives less than the
// minimum size, the run is refused, naming the option that does so beside the other's default, or both; or the minimum
// size, when it is no smaller than the diagonal of the model, which even the defaults do not reach.
TEST(Compute, NamesTheProximityOptionThatLeavesEveryProximitySizeUnderTheMinimum) {
  const struct {
    mesher_options options;
    const char* cause;
  } cases[] = {
      {{{"use_surface_proximity", "yes"}, {"surface_proximity_layers", "100"}}, "surface_proximity_layers 100 makes"},
      {{{"use_surface_proximity", "yes"}, {"surface_proximity_ratio", "0.0005"}},
       "surface_proximity_ratio 0.0005 makes"},
      {{{"use_surface_proximity", "yes"}, {"surface_proximity_layers", "6"}, {"surface_proximity_ratio", "0.01"}},
       "surface_proximity_layers 6 with surface_proximity_ratio 0.01 makes"},
      {{{"use_volume_proximity", "yes"}, {"volume_proximity_layers", "100"}}, "volume_proximity_layers 100 makes"},
      {{{"use_surface_proximity", "yes"}, {"min_size", "2.5"}, {"max_size", "3"}, {"global_physical_size", "2.8"}},
       "min_size 2.5, not below the model's diagonal 1.73205, makes"},
  };
  for (const auto& [options, cause] : cases) {
    mesher_run run("box");
    EXPECT_EQ(run.compute(options), VORNIX_ERROR) << cause;
    EXPECT_TRUE(run.logged(std::string("Error : ") + cause + " every proximity size smaller than the minimum size"))
        << run.log();
  }
}

TEST(Compute, ASecondRunFollowsTheNewOptionsAndAFailedOneLeavesNoMesh) {
  meshing_host host;
  host.cube();
  ASSERT_EQ(host.compute(), VORNIX_OK);
  EXPECT_EQ(vx_get(vornix_mesh_get_edge_count, host.mesh()), 12 * 4);
  vornix_mesh* lent = nullptr;
  EXPECT_EQ(vornix_kelvra_data_get_mesh(host.session(), &lent), VORNIX_OK);
  EXPECT_EQ(vornix_kelvra_regain_mesh(host.session(), lent), VORNIX_OK);
  EXPECT_EQ(vornix_kelvra_regain_mesh(host.session(), nullptr), VORNIX_ERROR);

  host.set({{"global_physical_size", "0.125"}});
  ASSERT_EQ(host.compute(), VORNIX_OK);
  EXPECT_EQ(vx_get(vornix_mesh_get_edge_count, host.mesh()), 12 * 8);

  host.set({{"debug", "yes"}, {"debug_directory", "/no/such/directory"}});
  EXPECT_EQ(host.compute(), VORNIX_ERROR);
  EXPECT_EQ(host.mesh(), nullptr);
}

TEST(Compute, TellsTheHostWhyAModelIsUnusable) {
  meshing_host empty, undefined;
  undefined.model.edge(
      undefined.model.plane({}),
      [](double t) {
        return example::curve_point<example::point2>{{t, t > 0.1 && t < 0.2 ? NAN : 0.0}, {1, 0}};
      },
      0, 1);
  for (meshing_host* host : {&empty, &undefined}) {
    EXPECT_LT(host->compute(), VORNIX_OK);
    EXPECT_NE(host->log(), "");
  }
}

TEST(Compute, ProgressRisesToOneHundred) {
  meshing_host host;
  host.set({{"verbose", "1"}, {"max_number_of_threads", "1"}});
  host.cube();
  ASSERT_EQ(host.compute(), VORNIX_OK);
  double reached = 0;
  for (const recorded_message& progress : host.messages(3009001)) {
    EXPECT_GE(progress.reals.at(0), reached);
    reached = progress.reals.at(0);
  }
  EXPECT_EQ(reached, 100);
}

TEST(Compute, PatchIndependenceNeedsTags) {
  meshing_host host;
  host.set({{"allow_patch_independent", "yes"}, {"tags", "ignore"}});
  for (vornix_cad_face* face : host.cube()) vornix_cad_face_set_tag(face, 1);
  EXPECT_EQ(host.compute(), VORNIX_OK);
  EXPECT_TRUE(host.logged("Incompatible options"));
}

// A composite that the host defines on its CAD means the same set in the result, with or without the preprocessing.
TEST(Compute, TheResultKeepsTheCompositeTagsOfTheCad) {
  for (const char* preprocessing : {"yes", "no"}) {
    SCOPED_TRACE(preprocessing);
    mesher_run run("box");
    vornix_tag_system* defined = vornix_tag_system_new(2);
    const int32_t bases[] = {10, 20};
    for (const int32_t tag : bases) ASSERT_EQ(vornix_tag_system_add_base_tag(defined, tag), VORNIX_OK);
    int32_t composite = 0;
    ASSERT_EQ(vornix_tag_system_get_composite_tag(defined, bases, 2, &composite), VORNIX_OK);
    ASSERT_EQ(vornix_cad_set_tag_system(run.model.cad(), defined), VORNIX_OK);
    ASSERT_EQ(run.compute({{"use_dravel", preprocessing}, {"global_physical_size", "0.5"}}), VORNIX_OK) << run.log();

    vornix_tag_system* result = nullptr;
    ASSERT_EQ(vornix_mesh_get_tag_system(run.mesh(), &result), VORNIX_OK);
    ASSERT_NE(result, nullptr);
    int32_t count = 0, read[2] = {};
    ASSERT_EQ(vornix_tag_system_get_composite_tag_definition(result, composite, &count, nullptr), VORNIX_OK);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(vornix_tag_system_get_composite_tag_definition(result, composite, &count, read), VORNIX_OK);
    EXPECT_EQ(read[0], 10);
    EXPECT_EQ(read[1], 20);
  }
}

TEST(Compute, AMissingFaceIsReplacedByItsTessellation) {
  meshing_host host;
  host.set({{"use_tessellation_on_missing_patch", "yes"}, {"chordal_error", "0.5"}});
  host.cube();
  ASSERT_EQ(host.compute(), VORNIX_OK) << "there is nothing to replace yet";

  double tolerance = 0;
  vornix_cad_face_set_tessellator(add_unmeshable_face(host), tessellate_as_one_triangle, &tolerance);
  ASSERT_EQ(host.compute(), VORNIX_WARNING);
  EXPECT_EQ(tolerance, 0.5);
  ASSERT_EQ(host.messages(3008050).size(), 1u);
  EXPECT_EQ(host.messages(3008050)[0].integers, std::vector{7});

  const int last = host.triangle_count();
  int32_t corners[3], found = 1, uid = 0;
  vornix_mesh_get_triangle_vertices(host.mesh(), last, corners);
  EXPECT_EQ(distance(host.position(corners[2]), vec3{0, 1, 5}), 0);
  EXPECT_EQ(vx_get(vornix_mesh_get_triangle_tag, host.mesh(), last), 7);
  double uv[3][2];
  EXPECT_EQ(vornix_kelvra_get_triangle_location_on_face(host.session(), last, &found, &uid, uv[0], uv[1], uv[2]),
            VORNIX_OK);
  EXPECT_EQ(found, 0);
}

// The tolerance that the tessellator of a missing face is given: an absolute chordal error as it is, a relative one
// of the model's diagonal, and a fixed 0.001 when the host set none.
TEST(Compute, AMissingFacesTessellatorIsGivenTheChordalError) {
  // The cube and the crossed face at z = 5, whose boundary reaches y = 1.1.
  const double diagonal = std::sqrt(1 + 1.1 * 1.1 + 5 * 5);
  const struct {
    const char* chordal_error;
    double tolerance;
  } cases[] = {{nullptr, 0.001}, {"0.5", 0.5}, {"0.5r", 0.5 * diagonal}, {"1r", diagonal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chordal_error ? c.chordal_error : "unset");
    meshing_host host;
    host.set({{"use_tessellation_on_missing_patch", "yes"}});
    if (c.chordal_error) host.set({{"chordal_error", c.chordal_error}});
    host.cube();
    double tolerance = 0;
    vornix_cad_face_set_tessellator(add_unmeshable_face(host), tessellate_as_one_triangle, &tolerance);
    ASSERT_EQ(host.compute(), VORNIX_WARNING) << host.log();
    EXPECT_NEAR(tolerance, c.tolerance, 1e-12 * diagonal);
  }
}

// Without a size mode the run takes a global physical size, and an isotropic one whatever the metric asked; the
// host's sizes on faces count only in the local mode.
TEST(Compute, WithoutASizeModeTheRunIsGlobalAndIsotropic) {
  const vornix_face_size_fn small = [](int32_t, const double*, double* size, void*) -> vornix_status {
    *size = 0.05;
    return VORNIX_OK;
  };
  const struct {
    const char* physical_size_mode;
    int32_t sizemap_type;
  } cases[] = {{"none", VORNIX_SIZEMAP_VERTEX_SIZE}, {"global", VORNIX_SIZEMAP_VERTEX_METRIC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.physical_size_mode);
    meshing_host host;
    host.set({{"physical_size_mode", c.physical_size_mode}, {"metric", "anisotropic"}, {"global_physical_size", "0.1r"}});
    vornix_kelvra_set_sizemap_iso_cad_face(host.session(), small, nullptr);
    host.cube();
    ASSERT_EQ(host.compute(), VORNIX_OK) << host.log();
    vornix_sizemap* map = nullptr;
    ASSERT_EQ(vornix_kelvra_get_sizemap(host.session(), &map), VORNIX_OK);
    EXPECT_EQ(vx_get(vornix_sizemap_get_type, map), c.sizemap_type);
    double size = 0;
    ASSERT_EQ(vornix_kelvra_get_vertex_size_iso(host.session(), host.vertex_count(), &size), VORNIX_OK);
    EXPECT_NEAR(size, 0.1 * std::sqrt(3), 1e-6);
  }
}

// The lowest bit of `valid` turns the statistics on: 1 and 3 report those of the lines, 0 and 2 do not.
TEST(Compute, OnlyAnOddValidReportsTheStatistics) {
  for (const auto& [valid, reported] : {std::pair{"0", false}, {"1", true}, {"2", false}, {"3", true}}) {
    SCOPED_TRACE(valid);
    meshing_host host;
    host.cube();
    ASSERT_EQ(host.compute({{"valid", valid}}), VORNIX_OK) << host.log();
    EXPECT_EQ(host.logged("VALID.dcm."), reported);
  }
}

// Meshflow sizes by the geometry, up to the physical size; without one, up to a hundredth of the model's diagonal. On
// a flat box every side is near that bound.
TEST(Compute, MeshflowBoundsTheSidesByThePhysicalSizeOrAHundredthOfTheModel) {
  const double diagonal = std::sqrt(1 + 0.1 * 0.1 + 0.1 * 0.1);
  const struct {
    const char* physical_size;
    double bound;
  } cases[] = {{nullptr, 0.01 * diagonal}, {"0.05r", 0.05 * diagonal}, {"0.04", 0.04}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.physical_size ? c.physical_size : "unset");
    mesher_run run;
    run.model.box({0, 0, 0}, {1, 0.1, 0.1});
    run.set({{"use_dravel", "no"}, {"element_generation", "quad_dominant"}, {"optimise_meshflow", "yes"}});
    if (c.physical_size) run.set({{"global_physical_size", c.physical_size}});
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, 2));
    // A line is cut into a whole number of segments, each a little longer than the bound at worst.
    EXPECT_LT(report.side_length.max, 1.05 * c.bound);
    EXPECT_GT(report.side_length.mean(), 0.8 * c.bound);
  }
}

TEST(Compute, TheEnvironmentForcesDumpsOrTimings) {
  const scratch_directory directory;
  std::filesystem::create_directory(directory.path + "/debug");
  const environment_variable forced("FenloTarnSelkForceDebug", "1");
  const environment_variable output("FenloTarnSelkForceDebugOutputDir", directory.path + "/");
  meshing_host host;
  host.cube();
  {
    const environment_variable timing("FenloTarnSelkForceDebugTiming", "1");
    ASSERT_EQ(host.compute(), VORNIX_OK);
    EXPECT_NE(directory.read("debug/kelvradbg.txt").find(" : Global mesh time\n"), std::string::npos);
    EXPECT_EQ(directory.read("surface.mesh"), "");
  }
  ASSERT_EQ(host.compute(), VORNIX_OK);
  EXPECT_NE(directory.read("surface.mesh"), "");
  EXPECT_NE(directory.read("surface_inter.mesh"), directory.read("surface.mesh"));
}

// A directory cut short would be another one: the environment's too long one is left out, as the option refuses it.
TEST(Compute, TheEnvironmentGivesNoDebugDirectoryTooLongForTheOption) {
  const environment_variable timing("FenloTarnSelkForceDebugTiming", "1");
  for (const size_t length : {250, 251}) {  // with "debug", 255 characters fit, 256 do not
    const environment_variable output("FenloTarnSelkForceDebugOutputDir", "/" + std::string(length - 1, 'd'));
    meshing_host host;
    host.cube();
    ASSERT_EQ(host.compute(), VORNIX_OK) << host.log();
    char directory[256] = {};
    ASSERT_EQ(vornix_kelvra_get_param(host.session(), "debug_directory", directory), VORNIX_OK);
    const std::vector<recorded_message> refused = host.messages(3001050);
    if (length == 250) {
      EXPECT_EQ(directory, "/" + std::string(249, 'd') + "debug");
      EXPECT_TRUE(refused.empty()) << host.log();
    } else {
      EXPECT_STREQ(directory, ".");
      ASSERT_EQ(refused.size(), 1u) << host.log();
      EXPECT_EQ(refused[0].integers, std::vector<int>{256});
      EXPECT_TRUE(
          host.logged("debug directory of 256 characters, more than the 255 that debug_directory takes: it is "
                      "left out, and the surface mesher's debug directory stays .\n"));
    }
  }
}

// Whichever allocation fails, the run ends with a failure or with a whole mesh. The sanitizers watch for leaks.
TEST(Compute, SurvivesRunningOutOfMemory) {
  for (int failing = 1;; failing += 1 + failing / 40) {
    meshing_host host;
    host.set({{"global_physical_size", "0.5"}, {"max_size", "0.5"}, {"max_number_of_threads", "1"}});
    host.cube();
    vx_allocator_fail_at(failing);
    const vornix_status status = host.compute();
    const bool unreached = vx_allocator_failure_pending();
    vx_allocator_fail_at(0);
    if (status == VORNIX_OK) {
      EXPECT_EQ(host.triangle_count(), 2 * host.vertex_count() - 4) << failing;
    } else {
      ASSERT_FALSE(unreached);
      EXPECT_EQ(host.mesh() != nullptr, status == VORNIX_WARNING) << failing;
    }
    if (unreached) break;
  }
}

// Memory that runs out while the mesh is generated is said with the step that needed it. Each allocation of the run
// fails in turn; the steps that allocate all fail somewhere.
TEST(Compute, ThatMemoryRanOutSaysInWhichStep) {
  std::set<std::string> said;
  for (int failing = 1;; ++failing) {
    meshing_host host;
    host.set({{"global_physical_size", "0.5"}, {"max_size", "0.5"}, {"max_number_of_threads", "1"},
              {"use_surface_proximity", "yes"}, {"gradation", "1.3"}});
    host.cube();
    vx_allocator_fail_at(failing);
    host.compute();
    const bool unreached = vx_allocator_failure_pending();
    vx_allocator_fail_at(0);
    for (const recorded_message& m : host.messages(-3003000)) said.insert(m.text);
    if (unreached) break;
  }
  for (const char* step : {"set up the line mesher", "mesh the lines", "mesh the faces", "grade the sizes",
                           "compute the sizes across narrow parts of the faces", "number the vertices of the meshes"}) {
    EXPECT_TRUE(said.contains("Not enough memory to " + std::string(step) + "\n")) << step;
  }
  EXPECT_FALSE(said.contains("Not enough memory to generate the mesh\n"));
}

}  // namespace
