// Whole runs through CAD preprocessing.
#include <set>

#include "api/session.h"
#include "dravel/session.h"
#include "postprocess/store.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "util/memory.h"
#include "util/option_text.h"

namespace {

// Its faces have the ids, uids and tags 10, 30, ... 110, which the export does not keep as ids.
std::vector<vornix_cad_face*> add_cube(mesher_run& run) {
  const auto faces = run.model.box({0, 0, 0}, {1, 1, 1});
  for (int id = 10; vornix_cad_face * face : faces) {
    for (const auto set : {vornix_cad_face_set_id, vornix_cad_face_set_uid, vornix_cad_face_set_tag}) set(face, id);
    id += 20;
  }
  return faces;
}

TEST(Preprocessing, ACubeComesOutClosed) {
  mesher_run run("box");
  ASSERT_EQ(run.compute({{"valid", "1"}}), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("free_curve.count = 0\n"));
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  EXPECT_NEAR(run.report().area, 6, 1e-9);
  char tolerance[512];
  ASSERT_EQ(vornix_kelvra_get_param(run.session(), "sewing_tolerance", tolerance), VORNIX_OK);
  EXPECT_NEAR(std::stod(tolerance), 0.000866, 1e-6);
}

// Preprocessing takes the first 5% of the host's progress, which it reports after the build of its model, after the
// faces and at its end, at 60, 80 and 100% of its own work.
TEST(Preprocessing, ReportsItsShareOfTheProgress) {
  mesher_run run("box");
  ASSERT_EQ(run.compute({{"verbose", "1"}}), VORNIX_OK) << run.log();
  std::vector<double> reals;
  std::string texts;
  for (const recorded_message& progress : run.messages(3009001)) {
    if (progress.text.find("CAD preprocessing progress") == std::string::npos) continue;
    reals.push_back(progress.reals.at(0));
    texts += progress.text;
  }
  EXPECT_EQ(reals, (std::vector<double>{0, 3, 4, 5}));
  EXPECT_EQ(texts,
            "Progress : 0% (CAD preprocessing progress : 0%)\n"
            "Progress : 3.00% (CAD preprocessing progress : 60.00%)\n"
            "Progress : 4.00% (CAD preprocessing progress : 80.00%)\n"
            "Progress : 5.00% (CAD preprocessing progress : 100.00%)\n");
}

TEST(Preprocessing, CountsFreeCurves) {
  mesher_run open;
  open.model.polygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
  const example::point3 base[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, up{0, 0, 1};
  for (int i = 0; i < 4; ++i) open.model.polygon({base[i], base[(i + 1) % 4], base[(i + 1) % 4] + up, base[i] + up});
  ASSERT_EQ(open.compute({{"valid", "1"}}), VORNIX_OK) << open.log();
  EXPECT_TRUE(open.logged("free_curve.count = 4\n"));
  EXPECT_TRUE(is_sound_surface(open.report(), 1));

  mesher_run apart("box");
  // Six faces left apart touch at their borders: no sound surface, and the run says so.
  ASSERT_EQ(apart.compute({{"valid", "1"}, {"discard_input_topology", "1"}}), VORNIX_WARNING) << apart.log();
  EXPECT_FALSE(apart.messages(3008100).empty());
  EXPECT_TRUE(apart.logged("free_curve.count = 24\n"));
}

// Two squares on one edge of the host, which joins their sides where its vertices say that they join the same two
// points. When the host gives the lower square a vertex of its own at one end of that edge, the sides stay free: the
// faces only touch there, and the run says so.
TEST(Preprocessing, AHostsEdgeJoinsOnlySidesThatEndAtTheSamePoints) {
  for (const bool same_ends : {true, false}) {
    SCOPED_TRACE(same_ends);
    mesher_run run;
    run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    vornix_cad_face* below = run.model.polygon({{1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {1, -1, 0}});
    vornix_cad_edge *shared = vx_get(vornix_cad_face_get_edge, below, 1),
                    *next = vx_get(vornix_cad_face_get_edge, below, 2);
    int32_t first = 0, last = 0, next_last = 0;
    ASSERT_EQ(vornix_cad_edge_get_extremities(shared, &first, &last), VORNIX_OK);
    ASSERT_EQ(vornix_cad_edge_get_extremities(next, &last, &next_last), VORNIX_OK);
    if (!same_ends) {
      constexpr int kOwnVertex = 99;
      vornix_cad_edge_set_extremities(shared, first, kOwnVertex);
      vornix_cad_edge_set_extremities(next, kOwnVertex, next_last);
    }
    const int status = run.compute({{"valid", "1"}, {"physical_size_mode", "global"}, {"global_physical_size", "0.2"}});
    EXPECT_TRUE(run.logged(same_ends ? "free_curve.count = 6\n" : "free_curve.count = 8\n")) << run.log();
    EXPECT_EQ(status, same_ends ? VORNIX_OK : VORNIX_WARNING) << run.log();
    EXPECT_EQ(run.messages(3008100).empty(), same_ends);
  }
}

TEST(Preprocessing, ASizeMapIsAskedWithTheHostsIds) {
  mesher_run run;
  add_cube(run);
  std::set<int> asked;
  const auto size_of = [](int32_t id, const double*, double* size, void* ids) -> vornix_status {
    static_cast<std::set<int>*>(ids)->insert(id);
    *size = id == 70 ? 0.05 : 0;
    return VORNIX_OK;
  };
  vornix_kelvra_set_sizemap_iso_cad_face(run.session(), size_of, &asked);
  ASSERT_EQ(run.compute({{"physical_size_mode", "local"}, {"max_size", "0.3"}, {"max_number_of_threads", "1"}}),
            VORNIX_OK)
      << run.log();
  EXPECT_EQ(asked, (std::set{10, 30, 50, 70, 90, 110}));
  std::map<int, int> triangles;
  for (const mesh_element& element : run.snapshot().elements) ++triangles[element.tag];
  EXPECT_NEAR(triangles[70], 924, 200);
  for (const auto& [tag, count] : triangles) EXPECT_TRUE(tag == 70 || count < 300) << tag << ": " << count;
}

// Two squares that meet along a side but share no point: sewing makes one point of each pair, which then stands for
// both host points, and a point map is asked for both.
TEST(Preprocessing, ASewnPointIsAskedForEveryHostPointItStandsFor) {
  mesher_run run;
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  run.model.disconnect();
  run.model.polygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
  std::set<int> asked;
  const auto size_of = [](int32_t id, double* size, void* ids) -> vornix_status {
    static_cast<std::set<int>*>(ids)->insert(id);
    *size = 0.2;
    return VORNIX_OK;
  };
  vornix_kelvra_set_sizemap(run.session(), vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_POINT_SIZE,
                                                              reinterpret_cast<vornix_sizemap_fn>(+size_of), &asked));
  ASSERT_EQ(run.compute({{"process_3d_topology", "yes"},
                         {"physical_size_mode", "local"},
                         {"max_size", "0.3"},
                         {"max_number_of_threads", "1"}}),
            VORNIX_OK)
      << run.log();
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
  EXPECT_EQ(asked, (std::set{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The host's failure to tell a face's elements fails the run, whether or not the faces went through preprocessing.
TEST(Preprocessing, AFailingElementGenerationMapFailsTheRun) {
  for (const char* repair : {"no", "yes"}) {
    SCOPED_TRACE(repair);
    mesher_run run;
    add_cube(run);
    const auto kind_of = [](int32_t id, int32_t* kind, void*) -> vornix_status {
      *kind = VORNIX_ELEMENTS_TRIANGLES;
      return id == 50 ? VORNIX_ERROR : VORNIX_OK;
    };
    vornix_kelvra_set_element_generation_map(
        run.session(),
        vornix_element_generation_map_new(run.model.cad(), VORNIX_ELEMENT_GENERATION_PER_FACE, kind_of, nullptr));
    EXPECT_LT(run.compute({{"use_dravel", repair}, {"element_generation", "local"}, {"global_physical_size", "0.25"}}),
              VORNIX_OK);
    EXPECT_EQ(run.mesh(), nullptr);
  }
}

// A map carried onto the repaired CAD leaves out the host's failing answers, so the sizes asked for are not those of
// the mesh: the run says how many calls failed, once for the map, and ends with a warning. The count does not depend on
// the threads that met the failures.
TEST(Preprocessing, AFailingSizeMapIsCountedOnceAndWarned) {
  static constexpr auto fails_on_face = [](int32_t, const double*, double* size, void*) -> vornix_status {
    *size = 0.1;
    return VORNIX_ERROR;
  };
  static constexpr auto fails_on_edge = [](int32_t, double, double* size, void*) -> vornix_status {
    *size = 0.1;
    return VORNIX_ERROR;
  };
  static constexpr auto fails_on_point = [](int32_t, double* size, void*) -> vornix_status {
    *size = 0.1;
    return VORNIX_ERROR;
  };
  using install = void (*)(vornix_kelvra_session*);
  const struct {
    int type;
    install set;
  } maps[] = {
      {VORNIX_SIZEMAP_FACE_SIZE, [](auto* s) { vornix_kelvra_set_sizemap_iso_cad_face(s, fails_on_face, nullptr); }},
      {VORNIX_SIZEMAP_CURVE_SIZE, [](auto* s) { vornix_kelvra_set_sizemap_iso_cad_edge(s, fails_on_edge, nullptr); }},
      {VORNIX_SIZEMAP_POINT_SIZE, [](auto* s) { vornix_kelvra_set_sizemap_iso_cad_point(s, fails_on_point, nullptr); }},
  };
  for (const auto& [type, set] : maps) {
    std::vector<int> counts;
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", threads " << threads);
      mesher_run run;
      add_cube(run);
      vornix_cad_set_thread_safety(run.model.cad(), 1);
      set(run.session());
      ASSERT_EQ(run.compute({{"physical_size_mode", "local"}, {"max_size", "0.5"}, {"max_number_of_threads", threads}}),
                VORNIX_WARNING)
          << run.log();
      EXPECT_TRUE(is_sound_solid(run.report(), 2));
      const std::vector<recorded_message> said = run.messages(3008010);
      ASSERT_EQ(said.size(), 1u) << run.log();
      ASSERT_EQ(said[0].integers.size(), 2u);
      EXPECT_EQ(said[0].integers[0], type);
      EXPECT_GT(said[0].integers[1], 0);
      counts.push_back(said[0].integers[1]);
    }
    EXPECT_EQ(counts[0], counts[1]) << "type " << type;
  }
}

TEST(Preprocessing, LocationsAreThoseOfTheHostsFaces) {
  for (const char* name : {"box", "cylinder", "sphere"}) {
    SCOPED_TRACE(name);
    mesher_run run(name);
    const int face_count = vx_get(vornix_cad_get_face_count, run.model.cad());
    for (int i = 1; i <= face_count; ++i)
      vornix_cad_face_set_uid(vx_get(vornix_cad_get_face, run.model.cad(), i), 10 * i);
    ASSERT_EQ(run.compute({{"global_physical_size", "0.3"}}), VORNIX_OK) << run.log();
    const mesh_snapshot mesh = run.snapshot();
    int located = 0;
    for (int vertex = 1; vertex <= vx_count(mesh.points); ++vertex) {
      int32_t count = 0, uid = 0, status = 0;
      vornix_kelvra_get_vertex_location_on_face_count(run.session(), vertex, &count);
      for (int i = 1; i <= count; ++i, ++located) {
        vec2 uv;
        vec3 xyz;
        ASSERT_EQ(vornix_kelvra_get_vertex_location_on_face(run.session(), vertex, i, &uid, uv.data(), &status), VX_OK);
        ASSERT_EQ(vx_surface_point(vx_get(vornix_cad_get_face, run.model.cad(), uid / 10), uv, xyz), VX_OK);
        ASSERT_LT(distance(xyz, mesh.vertex(vertex)), 1e-4);
      }
    }
    EXPECT_GE(located, vx_count(mesh.points));
  }
}

TEST(Preprocessing, ImposedVerticesSurvive) {
  mesher_run run;
  // The first edge of the top runs along x.
  const vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, add_cube(run)[1], 1);
  const double places[] = {0, 0.1, 0.15, 0.7, 1};
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(run.dcad(), edge, &imposed);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  vornix_dcad_edge_discretization_set_vertex_count(imposed, 5);
  for (int k = 1; const double x : places) {
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, k++, x, nullptr, vec3{x, 0, 1}.data());
  }
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(run.compute({{"valid", "1"}, {"max_size", "0.25"}}), VORNIX_OK) << run.log();
    EXPECT_TRUE(is_sound_solid(run.report(), 2));
    std::vector<double> found;
    for (const vec3 p : run.snapshot().points) {
      if (std::abs(p.y) < 1e-9 && std::abs(p.z - 1) < 1e-9) found.push_back(p.x);
    }
    std::ranges::sort(found);
    ASSERT_EQ(found.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(found[k], places[k], 1e-12);
  }
  EXPECT_FALSE(run.logged("points have been removed")) << run.log();
}

TEST(Preprocessing, ImposedWiresAndElementKindsAreCarriedOver) {
  mesher_run run;
  add_cube(run);
  vornix_dcad_wire_discretization* imposed = nullptr;
  vornix_dcad_get_wire_discretization(run.dcad(), run.model.line_wire({2, 0, 0}, {3, 0, 0}), &imposed);
  vornix_dcad_wire_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  vornix_dcad_wire_discretization_set_vertex_count(imposed, 3);
  for (int k = 1; const double t : {0.0, 0.125, 1.0}) {
    vornix_dcad_wire_discretization_set_vertex_coordinates(imposed, k++, t, vec3{2 + t, 0, 0}.data());
  }
  std::set<int> asked;
  const auto kind_of = [](int32_t id, int32_t* kind, void* ids) -> vornix_status {
    static_cast<std::set<int>*>(ids)->insert(id);
    return *kind = VORNIX_ELEMENTS_TRIANGLES, VORNIX_OK;
  };
  vornix_kelvra_set_element_generation_map(
      run.session(),
      vornix_element_generation_map_new(run.model.cad(), VORNIX_ELEMENT_GENERATION_PER_FACE, kind_of, &asked));
  ASSERT_EQ(
      run.compute({{"element_generation", "local"}, {"global_physical_size", "0.25"}, {"max_number_of_threads", "1"}}),
      VORNIX_OK)
      << run.log();
  EXPECT_EQ(asked, (std::set{10, 30, 50, 70, 90, 110}));
  EXPECT_EQ(run.report().wire_edges, 2);
  EXPECT_TRUE(std::ranges::count(run.snapshot().points, vec3{2.125, 0, 0}));
}

TEST(Preprocessing, AFaceThatMissesItsCurveIsRemovedAndReported) {
  mesher_run run;
  const auto lifted = [](double t, double* xyz, void*) -> vornix_status {
    vec3{t, 0, 1 + 0.01 * std::sqrt(3.0)}.store(xyz);
    return VORNIX_OK;
  };
  vornix_cad_edge_set_curve3d(vx_get(vornix_cad_face_get_edge, run.model.box({0, 0, 0}, {1, 1, 1})[1], 1), lifted,
                              nullptr);
  EXPECT_EQ(run.compute({{"valid", "1"}, {"verbose", "1"}}), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("removed_face.count = 1\n")) << run.log();
  EXPECT_TRUE(std::ranges::any_of(run.messages(), [](const auto& m) { return m.integers == std::vector{2}; }));
  EXPECT_NEAR(run.report().area, 5, 1e-9);
}

TEST(Preprocessing, ASecondRunGivesTheSameMesh) {
  for (const example::builtin_model& model : example::builtin_models()) {
    for (const char* deprecated : {"0", "1"}) {
      SCOPED_TRACE(std::string(model.name) + " " + deprecated);
      mesher_run run(model.name);
      ASSERT_EQ(run.compute({{"use_deprecated_memory_management", deprecated}, {"global_physical_size", "0.06r"}}),
                VORNIX_OK)
          << run.log();
      const mesh_snapshot first = run.snapshot();
      EXPECT_TRUE(is_sound_solid(run.report(), model.euler_characteristic));
      ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
      EXPECT_TRUE(run.snapshot() == first);
    }
  }
}

// Triangles one apart, each with a tag of its own: each is a face, and touches no other.
vx_owned<vornix_mesh> triangle_soup(vornix_context* context, int count) {
  vx_owned<vornix_mesh> soup(vornix_mesh_new_in_memory(context));
  vornix_mesh_set_vertex_count(soup.get(), 3 * count);
  vornix_mesh_set_triangle_count(soup.get(), count);
  for (int t = 1; t <= count; ++t) {
    const vec3 origin{static_cast<double>(t), 0, 0};
    for (int k = 0; k < 3; ++k) {
      const vec3 corner = origin + vec3{k == 1 ? 0.5 : 0, k == 2 ? 0.5 : 0, 0};
      vornix_mesh_set_vertex_coordinates(soup.get(), 3 * t - 2 + k, corner.data());
    }
    const int32_t corners[3] = {3 * t - 2, 3 * t - 1, 3 * t};
    vornix_mesh_set_triangle_vertices(soup.get(), t, corners);
    vornix_mesh_set_triangle_tag(soup.get(), t, t);
  }
  return soup;
}

// The repair's model and the classes of the input mesh are as large as the CAD they make: kept through the meshing,
// they would double what a soup of triangles costs.
TEST(Preprocessing, TheRepairOfAMeshKeepsNothingOfItsWorkOnceItsCadIsTaken) {
  mesher_run run;
  const vx_owned<vornix_mesh> soup = triangle_soup(run.context(), 40);
  ASSERT_EQ(run.set_mesh(soup.get()), VORNIX_OK);
  ASSERT_EQ(run.compute({{"global_physical_size", "0.05r"}}), VORNIX_OK) << run.log();
  const mesh_snapshot first = run.snapshot();
  EXPECT_EQ(run.report().triangles, 40);

  const kelvra_session& session = *run.session();
  ASSERT_TRUE(session.dravel);
  EXPECT_FALSE(session.dravel->model);
  EXPECT_FALSE(session.dravel->mesh2cad);
  EXPECT_TRUE(session.dravel->built_cad);  // what the meshed CAD was derived from

  // A second run repairs the mesh anew.
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.snapshot() == first);
}

// Each triangle has three sides and its corners lie on two of them and on the face: the store reserves an eighth more
// than that, for the first splits, and no more.
TEST(Preprocessing, TheStoreOfASoupHasRoomForWhatItHoldsAndAnEighthMore) {
  mesher_run run;
  const vx_owned<vornix_mesh> soup = triangle_soup(run.context(), 400);
  ASSERT_EQ(run.set_mesh(soup.get()), VORNIX_OK);
  ASSERT_EQ(run.compute({{"global_physical_size", "0.05r"}}), VORNIX_OK) << run.log();
  ASSERT_EQ(run.report().triangles, 400);
  const kelvra_mpp& store = *run.session()->store;
  const auto expect_room = [](const auto& records, size_t held) {
    EXPECT_EQ(records.size(), held);
    EXPECT_LE(records.capacity(), held + held / 8);
  };
  expect_room(store.edges, 3 * 400);
  expect_room(store.edge_locations, 3 * 400);
  expect_room(store.vertex_locations, 9 * 400);
}

TEST(Preprocessing, MapsOnTagsAreDroppedWhenTagsAreIgnored) {
  mesher_run run("box");
  const vornix_size_fn size_of = [](int32_t, double* size, void*) -> vornix_status { return *size = 0.01, VORNIX_OK; };
  vornix_kelvra_set_sizemap(run.session(), vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_SURFACE_TAG_SIZE,
                                                              reinterpret_cast<vornix_sizemap_fn>(size_of), nullptr));
  EXPECT_EQ(run.compute({{"tags", "ignore"}}), VORNIX_OK) << run.log();
  EXPECT_EQ(run.messages(3004200).size(), 1u);
}

TEST(Preprocessing, WithoutTopologyProcessingTheHostsCadIsMeshed) {
  mesher_run run("box");
  const auto size_of = [](int32_t, const double*, double* size, void*) -> vornix_status {
    return *size = 0.1, VORNIX_OK;
  };
  vornix_kelvra_set_sizemap_iso_cad_face(run.session(), size_of, nullptr);
  run.set({{"physical_size_mode", "local"}, {"use_deprecated_memory_management", "1"}});
  ASSERT_EQ(run.compute({{"process_topology", "0"}}), VORNIX_OK) << run.log();
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  EXPECT_NEAR(run.report().side_length.mean(), 0.1, 0.015);

  mesher_run empty;
  EXPECT_EQ(empty.compute({{"process_topology", "0"}}), VORNIX_ERROR);
  EXPECT_EQ(empty.messages(-3002223).size(), 1u);
}

}  // namespace

// The names of the tolerance of tiny edges mean the same in the mesher and in the CAD repair, and a value set through
// the session reaches both: the clean-up's `tiny_edge_length` and the repair's.
TEST(Preprocessing, TheNamesOfTheTinyEdgeLengthMeanOneThingAndReachTheRepair) {
  const struct {
    const char* name;
    const char* value;
    const char* length;          // as `tiny_edge_length` reads it back, in the repair
    const char* cleanup_length;  // and in the mesher, or null for a name that only the repair has
  } cases[] = {
      {"eps_nano", "0.25", "0.250000", "0.250000"},
      {"eps_nano_xyz_global", "0.25", "0.250000", "0.250000"},
      {"eps_nano_relative", "0.001", "1.000000e-03r", "1.000000e-03r"},
      {"eps_nano_xyz_global_relative", "0.001", "1.000000e-03r", "1.000000e-03r"},
      {"eps_nano_xyz_global_absolute", "0.25", "0.250000", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mesher_run run;
    ASSERT_EQ(vornix_kelvra_set_param(run.session(), c.name, c.value), VORNIX_OK);
    const dravel_session& repair = *run.session()->dravel;
    EXPECT_EQ(vx_length_option_text(repair.tiny_edge_length, repair.tiny_edge_length_relative), c.length);
    char text[512];
    ASSERT_EQ(vornix_kelvra_get_param(run.session(), "tiny_edge_length", text), VORNIX_OK);
    EXPECT_EQ(std::string(text), c.cleanup_length ? c.cleanup_length : "1.000000e-08r");
  }
}

// The repair works out its lengths from the model's size on every run: a relative value set after a first run holds in
// the second, whatever name sets it, while the lengths that the first run worked out read back as they were used.
TEST(Preprocessing, ASecondRunFollowsTheRelativeLengthsSetSinceTheFirst) {
  const struct {
    const char* name;
    const char* value;
    double dravel_options::*length;  // the repair's length that the second run uses
    double factor;                   // of the model's size
  } cases[] = {
      {"sewing_tolerance", "0.002r", &dravel_options::sewing_tolerance, 0.002},
      {"eps_sewing_relative", "0.002r", &dravel_options::sewing_tolerance, 0.002},
      {"eps_nano_relative", "0.002", &dravel_options::tiny_edge_length, 0.002},
      {"eps_nano_xyz_global_relative", "0.002", &dravel_options::tiny_edge_length, 0.002},
      {"sewing_tolerance_discrete", "0.003r", &dravel_options::sewing_tolerance_discrete, 0.003},
      {"sliver_patches_tolerance", "0.003r", &dravel_options::sliver_patches_tolerance, 0.003},
      {"periodic_tolerance_relative", "0.002", &dravel_options::periodic_tolerance, 0.002},
      {"periodic_split_tolerance_relative", "0.002", &dravel_options::periodic_split_tolerance, 0.002},
  };
  constexpr double kSize = 1.7320508075688772;  // the diagonal of the unit cube
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mesher_run run("box");
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    const dravel_session& repair = *run.session()->dravel;
    EXPECT_NEAR(repair.sewing_tolerance, kSize * 0.0005, 1e-12);
    char before[512];
    ASSERT_EQ(vornix_dravel_get_param(run.session()->dravel.get(), "sewing_tolerance", before), VORNIX_OK);
    EXPECT_STREQ(before, "0.000866");

    ASSERT_EQ(vornix_kelvra_set_param(run.session(), c.name, c.value), VORNIX_OK);
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    EXPECT_NEAR(repair.*c.length, kSize * c.factor, 1e-12);
    // A length that was not set again is worked out as in the first run.
    if (c.length != &dravel_options::sewing_tolerance) {
      EXPECT_NEAR(repair.sewing_tolerance, kSize * 0.0005, 1e-12);
    }
  }
}

// A length given in model units stays the host's across runs, until a relative value takes its place, and wins over
// the relative value given before it.
TEST(Preprocessing, ALengthInModelUnitsOutlastsTheRuns) {
  mesher_run run("box");
  ASSERT_EQ(run.compute({{"eps_sewing", "0.0001"}}), VORNIX_OK) << run.log();
  const dravel_session& repair = *run.session()->dravel;
  EXPECT_DOUBLE_EQ(repair.sewing_tolerance, 0.0001);
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_DOUBLE_EQ(repair.sewing_tolerance, 0.0001);
  ASSERT_EQ(run.compute({{"sewing_tolerance", "0.001r"}}), VORNIX_OK) << run.log();
  EXPECT_NEAR(repair.sewing_tolerance, 0.001 * 1.7320508075688772, 1e-12);
  ASSERT_EQ(run.compute({{"eps_sewing", "0.0002"}}), VORNIX_OK) << run.log();
  EXPECT_DOUBLE_EQ(repair.sewing_tolerance, 0.0002);
}

// The sewing of a model that it cannot close widens its tolerance step by step; the next run starts again from the
// host's, as the first did.
TEST(Preprocessing, ASecondRunSewsFromTheHostsToleranceAgain) {
  mesher_run run;
  run.model.polygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
  const example::point3 base[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, up{0, 0, 1};
  for (int i = 0; i < 4; ++i) run.model.polygon({base[i], base[(i + 1) % 4], base[(i + 1) % 4] + up, base[i] + up});
  const mesher_options options = {{"process_3d_topology", "yes"}, {"manifold_geometry", "yes"},
                                  {"closed_geometry", "yes"},     {"eps_sewing", "0.0001"},
                                  {"verbose", "10"}};
  std::vector<std::string> first_steps;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const size_t before = run.messages().size();
    ASSERT_GE(run.compute(pass == 0 ? options : mesher_options{}), VORNIX_OK) << run.log();
    EXPECT_GT(run.session()->dravel->sewing_tolerance, 0.0001);  // widened
    for (size_t i = before; i < run.messages().size(); ++i) {
      const std::string& text = run.messages()[i].text;
      if (text.starts_with("Processing topology...substep 0-0 (")) first_steps.push_back(text);
    }
  }
  ASSERT_EQ(first_steps.size(), 2u);
  EXPECT_EQ(first_steps[0], first_steps[1]);
  EXPECT_TRUE(first_steps[0].starts_with("Processing topology...substep 0-0 (1.000000e-04")) << first_steps[0];
}
