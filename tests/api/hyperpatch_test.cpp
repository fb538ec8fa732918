// Patch-independent meshing: hyperpatches meshed anew as one surface and sewn to the rest of the result.
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "api/meshing_host.h"
#include "api/run/hyperpatch.h"
#include "api/session.h"
#include "postprocess/store.h"

namespace {

constexpr double kTolerance = 1e-9;
constexpr int kHyperpatchTag = 7;

// Puts the faces under one tag and leaves their edges untagged, so that they make one hyperpatch.
void group(const std::vector<vornix_cad_face*>& faces) {
  for (vornix_cad_face* face : faces) {
    vornix_cad_face_set_tag(face, kHyperpatchTag);
    const int count = vx_get(vornix_cad_face_get_edge_count, face);
    for (int i = 1; i <= count; ++i) {
      vornix_cad_edge* edge = nullptr;
      vornix_cad_face_get_edge(face, i, &edge);
      vornix_cad_edge_set_tag(edge, 0);
    }
  }
}

// Two unit squares side by side in z = 0.
std::vector<vornix_cad_face*> two_squares(meshing_host& host) {
  const std::vector<vornix_cad_face*> faces = {
      host.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}),
      host.model.polygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}})};
  group(faces);
  return faces;
}

// A third square, a face of its own, is kept: the hyperpatch is sewn to it along their common edge.
std::vector<vornix_cad_face*> two_squares_and_a_kept_one(meshing_host& host) {
  std::vector<vornix_cad_face*> faces = two_squares(host);
  faces.push_back(host.model.polygon({{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}}));
  return faces;
}

// Its six faces meet at right angles, which the hyperpatch keeps as ridges.
std::vector<vornix_cad_face*> cube(meshing_host& host) {
  const std::vector<vornix_cad_face*> faces = host.cube();
  group(faces);
  return faces;
}

const mesher_options kPatchIndependent = {{"allow_patch_independent", "yes"}, {"use_dravel", "yes"}};

bool straddles_joint(const mesh_snapshot& mesh) {
  return std::ranges::any_of(mesh.elements, [&](const mesh_element& element) {
    bool left = false, right = false;
    for (const int v : element.corners) {
      left |= mesh.vertex(v).x < 1 - kTolerance;
      right |= mesh.vertex(v).x > 1 + kTolerance;
    }
    return left && right;
  });
}

TEST(Hyperpatches, TwoSquaresAreMeshedAcrossTheirJoint) {
  meshing_host host;
  two_squares(host);
  ASSERT_EQ(host.compute(kPatchIndependent), VORNIX_OK) << host.log();
  EXPECT_TRUE(host.logged("Detected 1 distinct hyperpatch(es)")) << host.log();
  const mesh_report report = host.report();
  EXPECT_TRUE(is_sound_surface(report, 1));
  EXPECT_NEAR(report.area, 2, kTolerance);
  EXPECT_TRUE(straddles_joint(host.snapshot()));

  // A second run replaces the store, and with it the nested sessions that it pointed into.
  const mesh_snapshot first = host.snapshot();
  ASSERT_EQ(host.compute(kPatchIndependent), VORNIX_OK) << host.log();
  EXPECT_EQ(host.snapshot(), first);
}

// A square stands across the hyperpatch: their meshes cross, and the mesh sewn from the hyperpatch says so and is no
// success.
TEST(Hyperpatches, CrossingsOfTheSewnMeshMakeAWarning) {
  constexpr int kIntersectionsRemain = 3008100;
  meshing_host host;
  two_squares(host);
  host.model.polygon({{0.5, 0.5, -0.5}, {1.5, 0.5, -0.5}, {1.5, 0.5, 0.5}, {0.5, 0.5, 0.5}});
  ASSERT_EQ(host.compute(kPatchIndependent), VORNIX_WARNING) << host.log();
  EXPECT_TRUE(host.logged("Detected 1 distinct hyperpatch(es)")) << host.log();
  EXPECT_FALSE(host.messages(kIntersectionsRemain).empty()) << host.log();
  EXPECT_FALSE(host.logged("Unable to perform the patch independent meshing process")) << host.log();
}

// The unit cube with its bottom facing inwards, two of its sides one hyperpatch: the look at the sewn mesh finds the
// sides that the bottom's triangles and their neighbours run the same way, and the run is no success.
TEST(Hyperpatches, TheLookAtTheSewnMeshDecidesTheStatus) {
  constexpr int kMisorientedSides = 3008103;
  meshing_host host;
  const auto at = [](int corner, double z) {
    return example::point3{corner % 3 == 0 ? 0.0 : 1.0, corner < 2 ? 0.0 : 1.0, z};
  };
  for (const double z : {0.0, 1.0}) host.model.polygon({at(0, z), at(1, z), at(2, z), at(3, z)});
  std::vector<vornix_cad_face*> sides;
  for (int i = 0; i < 4; ++i) {
    sides.push_back(host.model.polygon({at(i, 0), at((i + 1) % 4, 0), at((i + 1) % 4, 1), at(i, 1)}));
  }
  group({sides[0], sides[1]});
  ASSERT_EQ(host.compute({{"allow_patch_independent", "yes"}}), VORNIX_WARNING) << host.log();
  EXPECT_TRUE(host.logged("Detected 1 distinct hyperpatch(es)")) << host.log();
  EXPECT_FALSE(host.messages(kMisorientedSides).empty()) << host.log();
  EXPECT_GT(host.report().misoriented_sides, 0);
}

TEST(Hyperpatches, TheMeshIsTheSameOnAnyNumberOfThreads) {
  std::vector<mesh_snapshot> meshes;
  for (const char* threads : {"1", "4"}) {
    meshing_host host;
    two_squares(host);
    mesher_options options = kPatchIndependent;
    options.push_back({"max_number_of_threads", threads});
    ASSERT_EQ(host.compute(options), VORNIX_OK) << host.log();
    EXPECT_TRUE(host.logged("Generating 1-th hyperpatch mesh") == (threads[0] == '1')) << "only a parent in sequence";
    meshes.push_back(host.snapshot());
  }
  EXPECT_EQ(meshes[0], meshes[1]);
}

vec3 on_face(const vornix_cad_face* face, const double* uv) {
  vec3 xyz;
  EXPECT_EQ(vornix_cad_face_surface(face, uv, xyz.data(), nullptr, nullptr, nullptr, nullptr, nullptr), VORNIX_OK);
  return xyz;
}

// Every vertex, second-order nodes included, has an original face and lies where its uv there says. The other queries
// answer for every entity.
void check_locations(meshing_host& host, const std::vector<vornix_cad_face*>& faces) {
  const double diagonal = host.report().box.diagonal();
  vornix_kelvra_session* session = host.session();
  const mesh_snapshot mesh = host.snapshot();
  for (int v = 1; v <= host.vertex_count(); ++v) {
    int32_t count = 0, uid = 0, status = 0;
    ASSERT_EQ(vornix_kelvra_get_vertex_location_on_face_count(session, v, &count), VORNIX_OK);
    ASSERT_GE(count, 1) << "vertex " << v;
    for (int i = 1; i <= count; ++i) {
      double uv[2];
      ASSERT_EQ(vornix_kelvra_get_vertex_location_on_face(session, v, i, &uid, uv, &status), VORNIX_OK);
      ASSERT_TRUE(uid >= 1 && uid <= static_cast<int>(faces.size())) << uid;
      EXPECT_LT(distance(on_face(faces[uid - 1], uv), host.position(v)), kTolerance * diagonal) << "vertex " << v;
    }
    ASSERT_EQ(vornix_kelvra_get_vertex_location_on_edge_count(session, v, &count), VORNIX_OK);
  }
  for (int e = 1; e <= static_cast<int>(mesh.edges.size()); ++e) {
    int32_t count = 0;
    ASSERT_EQ(vornix_kelvra_get_edge_location_on_edge_count(session, e, &count), VORNIX_OK);
    for (int i = 1; i <= count; ++i) {
      int32_t uid = 0, id = 0, found = 0;
      vornix_cad_edge *original = nullptr, *meshed = nullptr;
      double t1 = 0, t2 = 0;
      EXPECT_EQ(vornix_kelvra_get_edge_location_on_edge_extended(session, e, i, &uid, &original, &meshed, &id, &found,
                                                                 &t1, &t2),
                VORNIX_OK);
    }
  }
  for (int t = 1; t <= host.triangle_count(); ++t) {
    int32_t found = 0, uid = 0, id = -1;
    vornix_cad_face* face = nullptr;
    double uv[3][2];
    ASSERT_EQ(vornix_kelvra_get_triangle_location_on_face_extended(session, t, &uid, &face, &id, &found, uv[0], uv[1],
                                                                   uv[2]),
              VORNIX_OK);
    EXPECT_EQ(id, 0) << "the sewn store knows no hyperpatch";
  }
}

// The sides used by one element that lie inside the mesh's box: a seam that was not sewn.
int inner_free_sides(const mesh_snapshot& mesh, const box3& box) {
  std::map<std::pair<int, int>, int> uses;
  for (const mesh_element& element : mesh.elements) {
    const int n = static_cast<int>(element.corners.size());
    for (int k = 0; k < n; ++k) {
      const int a = element.corners[k], b = element.corners[(k + 1) % n];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  }
  int inner = 0;
  for (const auto& [side, count] : uses) {
    const vec3 middle = (mesh.vertex(side.first) + mesh.vertex(side.second)) / 2;
    bool on_border = false;
    for (int k = 0; k < 3; ++k) {
      on_border |= std::abs(middle[k] - box.min[k]) < kTolerance || std::abs(middle[k] - box.max[k]) < kTolerance;
    }
    inner += count == 1 && !on_border;
  }
  return inner;
}

struct hyperpatch_case {
  const char* name;
  std::vector<vornix_cad_face*> (*build)(meshing_host& host);
  double area;
  int euler_characteristic;
};

const hyperpatch_case kCases[] = {
    {"two squares", two_squares, 2, 1},
    {"two squares and a kept one", two_squares_and_a_kept_one, 3, 1},
    {"cube", cube, 6, 2},
};

TEST(Hyperpatches, LocationsLeadBackToTheHostsFaces) {
  for (const hyperpatch_case& model : kCases) {
    for (const char* order : {"linear", "quadratic"}) {
      SCOPED_TRACE(std::string(model.name) + ", " + order);
      meshing_host host;
      const std::vector<vornix_cad_face*> faces = model.build(host);
      mesher_options options = kPatchIndependent;
      options.push_back({"element_order", order});
      ASSERT_EQ(host.compute(options), VORNIX_OK) << host.log();
      EXPECT_TRUE(host.logged("Detected 1 distinct hyperpatch(es)"));
      const mesh_report report = host.report();
      EXPECT_TRUE(is_sound_surface(report, model.euler_characteristic));
      EXPECT_NEAR(report.area, model.area, kTolerance * model.area);
      EXPECT_EQ(inner_free_sides(host.snapshot(), report.box), 0);
      check_locations(host, faces);
    }
  }
}

// The mean, over the elements, of their extent along x over their extent along y.
double mean_stretch(const mesh_snapshot& mesh) {
  statistic stretch;
  for (const mesh_element& element : mesh.elements) {
    box3 box;
    for (const int v : element.corners) box.add(mesh.vertex(v));
    stretch.add(box.extent().x / box.extent().y);
  }
  return stretch.mean();
}

// Re-meshed, a hyperpatch keeps the metric of its vertices and the kind of elements that the parent asked for.
TEST(Hyperpatches, KeepAnAnisotropicSizeAndQuadrilaterals) {
  struct remesh_case {
    const char* what;
    mesher_options options;
    bool stretched, quadrilaterals;
  };
  const remesh_case cases[] = {
      {"anisotropic", {{"metric", "anisotropic"}, {"physical_size_mode", "local"}}, true, false},
      {"quad dominant", {{"element_generation", "quad_dominant"}}, false, true},
      {"anisotropic quadrilaterals",
       {{"metric", "anisotropic"}, {"physical_size_mode", "local"}, {"element_generation", "full_quad"}},
       true,
       true},
  };
  // Four times longer along x than along y.
  const vornix_face_metric_fn stretched = [](int32_t, const double*, double* metric, void*) -> vornix_status {
    const double along = 0.4, across = 0.1;
    metric[0] = 1 / (along * along), metric[1] = 0, metric[2] = 0;
    metric[3] = 1 / (across * across), metric[4] = 0, metric[5] = 1 / (across * across);
    return VORNIX_OK;
  };
  for (const remesh_case& c : cases) {
    SCOPED_TRACE(c.what);
    meshing_host host;
    two_squares(host);
    if (c.stretched) {
      ASSERT_EQ(vornix_kelvra_set_sizemap(host.session(),
                                          vornix_sizemap_new(host.model.cad(), VORNIX_SIZEMAP_FACE_METRIC,
                                                             reinterpret_cast<vornix_sizemap_fn>(stretched), nullptr)),
                VORNIX_OK);
    }
    mesher_options options = kPatchIndependent;
    options.insert(options.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(host.compute(options), VORNIX_OK) << host.log();
    EXPECT_TRUE(host.logged("Detected 1 distinct hyperpatch(es)"));
    const mesh_report report = host.report();
    EXPECT_TRUE(is_sound_surface(report, 1));
    EXPECT_NEAR(report.area, 2, kTolerance);
    const mesh_snapshot mesh = host.snapshot();
    // Quadrilaterals in rows may well line up with the joint.
    if (!c.quadrilaterals) {
      EXPECT_TRUE(straddles_joint(mesh));
    }
    const double stretch = mean_stretch(mesh);
    if (c.stretched) {
      EXPECT_GT(stretch, 2.5);
    } else {
      EXPECT_LT(stretch, 1.6);
    }
    EXPECT_EQ(report.quadrangles > 0, c.quadrilaterals) << report.quadrangles;
  }
}

// Under a map of element kinds face by face, a hyperpatch is meshed again with the kinds its faces' elements have:
// quadrilaterals alone when it has no triangle, triangles when it has no quadrilateral, and quadrilaterals where they
// fit, which on squares is everywhere, when it has both.
TEST(Hyperpatches, KeepTheElementKindsOfALocalMap) {
  struct kinds_case {
    const char* what;
    std::array<int32_t, 2> kinds;  // of the two squares
    bool triangles, quadrangles;
  };
  const kinds_case cases[] = {
      {"triangles", {VORNIX_ELEMENTS_TRIANGLES, VORNIX_ELEMENTS_TRIANGLES}, true, false},
      {"quadrilaterals", {VORNIX_ELEMENTS_QUADS_ONLY, VORNIX_ELEMENTS_QUADS_ONLY}, false, true},
      {"both", {VORNIX_ELEMENTS_TRIANGLES, VORNIX_ELEMENTS_QUADS_ONLY}, true, true},
  };
  const vornix_element_generation_fn kind_of = [](int32_t face_id, int32_t* kind, void* kinds) -> vornix_status {
    *kind = static_cast<const int32_t*>(kinds)[face_id - 1];
    return VORNIX_OK;
  };
  for (const kinds_case& c : cases) {
    SCOPED_TRACE(c.what);
    meshing_host host;
    two_squares(host);
    std::array<int32_t, 2> kinds = c.kinds;
    ASSERT_EQ(vornix_kelvra_set_element_generation_map(
                  host.session(), vornix_element_generation_map_new(
                                      host.model.cad(), VORNIX_ELEMENT_GENERATION_PER_FACE, kind_of, kinds.data())),
              VORNIX_OK);
    mesher_options options = kPatchIndependent;
    options.insert(options.end(), {{"element_generation", "local"}, {"global_physical_size", "0.25"}});
    ASSERT_EQ(host.compute(options), VORNIX_OK) << host.log();
    EXPECT_TRUE(host.logged("Detected 1 distinct hyperpatch(es)"));
    const mesh_report report = host.report();
    EXPECT_TRUE(is_sound_surface(report, 1));
    EXPECT_NEAR(report.area, 2, kTolerance);
    if (!c.quadrangles || !c.triangles) {
      EXPECT_EQ(report.triangles > 0, c.triangles) << report.triangles;
    }
    EXPECT_EQ(report.quadrangles > 0, c.quadrangles) << report.quadrangles;
  }
}

// A metric that is not positive definite inside each square fails both faces, after their borders were meshed. With
// nothing meshed, the patch-independent road must end as the plain one does, not as if memory had run out.
TEST(Hyperpatches, NothingMeshedIsAnErrorAsWithoutHyperpatches) {
  const vornix_face_metric_fn indefinite_inside = [](int32_t, const double* uv, double* metric,
                                                     void*) -> vornix_status {
    const double m = 100;
    const bool inside = std::max(std::abs(uv[0] - 0.5), std::abs(uv[1] - 0.5)) < 0.2;
    metric[0] = inside ? -m : m, metric[1] = 0, metric[2] = 0, metric[3] = m, metric[4] = 0, metric[5] = m;
    return VORNIX_OK;
  };
  for (const bool patch_independent : {false, true}) {
    SCOPED_TRACE(patch_independent);
    meshing_host host;
    two_squares(host);
    ASSERT_EQ(vornix_kelvra_set_sizemap(host.session(),
                                        vornix_sizemap_new(host.model.cad(), VORNIX_SIZEMAP_FACE_METRIC,
                                                           reinterpret_cast<vornix_sizemap_fn>(indefinite_inside), nullptr)),
              VORNIX_OK);
    mesher_options options = {{"use_dravel", "yes"}, {"metric", "anisotropic"}, {"physical_size_mode", "local"}};
    if (patch_independent) options.emplace_back("allow_patch_independent", "yes");
    EXPECT_EQ(host.compute(options), VORNIX_ERROR) << host.log();
    EXPECT_TRUE(host.logged("a size map gives a metric that is not positive definite")) << host.log();
    EXPECT_TRUE(host.logged("nothing of the CAD could be meshed")) << host.log();
    EXPECT_EQ(host.mesh(), nullptr);
  }
}

// The two squares meshed on their own, then found to be one hyperpatch, as the stage finds it after post-processing.
struct detected_hyperpatch {
  explicit detected_hyperpatch(mesher_options options = {}) {
    two_squares(host);
    options.emplace_back("use_dravel", "yes");
    EXPECT_EQ(host.compute(options), VORNIX_OK) << host.log();
    kelvra_session& session = *host.session();
    for (const auto& [face, info] : session.store->face_infos) info->hyperpatch_id = kHyperpatchTag;
    state = {.session = &session, .result_mesh = session.result_mesh.get()};
    EXPECT_EQ(kelvra_hyperpatch_detect(state), VX_OK);
  }
  ~detected_hyperpatch() { kelvra_hyperpatch_state_free(state); }

  meshing_host host;
  kelvra_hyperpatch_state state;
};

bool is_inside_first_square(const vornix_mesh* mesh, int triangle) {
  std::array<int32_t, 3> corners{};
  vornix_mesh_get_triangle_vertices(mesh, triangle, corners.data());
  return std::ranges::all_of(corners, [&](int v) {
    vec3 p;
    vornix_mesh_get_vertex_coordinates(mesh, v, p.data());
    return std::max(std::abs(p.x - 0.5), std::abs(p.y - 0.5)) < 0.3;
  });
}

// Moves the third corner of a triangle inside the first square to the middle of its first side, and gives it a tag of
// its own: a nested run takes it for a face of its own, without area, that it cannot mesh.
void flatten_a_triangle(vornix_mesh* mesh) {
  int flat = 1;
  while (flat <= vx_get(vornix_mesh_get_triangle_count, mesh) && !is_inside_first_square(mesh, flat)) ++flat;
  std::array<int32_t, 3> corners{};
  ASSERT_EQ(vornix_mesh_get_triangle_vertices(mesh, flat, corners.data()), VORNIX_OK);
  vec3 a, b;
  vornix_mesh_get_vertex_coordinates(mesh, corners[0], a.data());
  vornix_mesh_get_vertex_coordinates(mesh, corners[1], b.data());
  const vec3 middle = (a + b) / 2;
  vornix_mesh_set_vertex_coordinates(mesh, corners[2], middle.data());
  vornix_mesh_set_triangle_tag(mesh, flat, kHyperpatchTag + 1);
}

// Sewn, the other faces would leave a hole where the flat one is: the stage must stop with the nested run's warning.
TEST(Hyperpatches, ANestedFaceThatCannotBeMeshedStopsTheStage) {
  for (const auto generate : {kelvra_hyperpatch_generate_sequential, kelvra_hyperpatch_generate_threaded}) {
    detected_hyperpatch detected;
    ASSERT_EQ(detected.state.group_count(), 1);
    flatten_a_triangle(detected.state.group(1).sub_mesh);
    EXPECT_EQ(generate(detected.state), VX_WARNING);
  }
}

// The nested run reads the metrics of the parent's vertices as a host's map at its input's vertices.
TEST(Hyperpatches, ANestedRunRefusesAMetricThatIsNotPositiveDefinite) {
  for (const double odd : {std::numeric_limits<double>::quiet_NaN(), -1.0}) {
    SCOPED_TRACE(odd);
    detected_hyperpatch detected({{"metric", "anisotropic"}, {"physical_size_mode", "local"}});
    ASSERT_EQ(detected.state.group_count(), 1);
    detected.state.group(1).sizes[0][0] = odd;
    EXPECT_EQ(kelvra_hyperpatch_generate_sequential(detected.state), VX_ERROR);
  }
}

// A host that flattens a triangle of the result as the patch-independent stage begins, and passes every message on.
struct flattening_host : meshing_host {
  flattening_host() { vornix_kelvra_set_message_callback(session(), on_message, this); }

  static vornix_status on_message(vornix_message* message, void* data) {
    auto& host = *static_cast<flattening_host*>(data);
    const char* text = nullptr;
    vornix_message_get_text(message, &text);
    if (std::string_view(text) == "\nPatch independent processing\n") {
      flatten_a_triangle(host.session()->result_mesh.get());
      host.before_stage = read_mesh(host.session()->result_mesh.get());
    }
    vornix_message_fn record = nullptr;
    void* recorder = nullptr;
    vornix_context_get_message_callback(host.context(), &record, &recorder);
    return record(message, recorder);
  }

  mesh_snapshot before_stage;
};

// The run says that the stage failed and ends there with a warning, keeping the faces' own meshes.
TEST(Hyperpatches, ARunWhoseNestedFaceCannotBeMeshedKeepsTheFacesMeshes) {
  constexpr int kStageFailed = -3001060;
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    flattening_host host;
    two_squares(host);
    mesher_options options = kPatchIndependent;
    options.insert(options.end(), {{"max_number_of_threads", threads}, {"verbose", "1"}});
    ASSERT_EQ(host.compute(options), VORNIX_WARNING) << host.log();
    const auto failed = host.messages(kStageFailed);
    ASSERT_EQ(failed.size(), 1u) << host.log();
    EXPECT_EQ(failed[0].text, "Unable to perform the patch independent meshing process\n");
    EXPECT_FALSE(host.logged("Progress : 100%")) << "the run ends with the stage";
    ASSERT_FALSE(host.before_stage.points.empty());
    EXPECT_EQ(host.snapshot(), host.before_stage);
    EXPECT_NEAR(host.report().area, 2, kTolerance);
  }
}

// A host makes its map of sizes on the mesh that it was given, which was sewn anew from the hyperpatch and the kept
// square. An update must find the kept square's vertices under their numbers there: that square alone is refined, and
// the hyperpatch, whose border with it keeps its size, comes out as it was meshed first. A second update reads its map
// on the mesh that the first one sewed.
TEST(Hyperpatches, AnUpdateReadsAMapOnTheVerticesOfTheSewnMesh) {
  const auto in_kept_square = [](vec3 p) { return p.x > 2 + kTolerance; };
  const auto count_elements = [&](const mesh_snapshot& mesh, bool kept) {
    return std::ranges::count_if(mesh.elements, [&](const mesh_element& element) {
      box3 box;
      for (const int v : element.corners) box.add(mesh.vertex(v));
      return in_kept_square(box.centre()) == kept;
    });
  };
  struct refinement {
    double size;
    int growth;  // at least, of the kept square's elements
  };
  constexpr refinement kUpdates[] = {{0.08, 4}, {0.05, 2}};
  for (const bool anisotropic : {false, true}) {
    SCOPED_TRACE(anisotropic ? "anisotropic" : "isotropic");
    meshing_host host;
    two_squares_and_a_kept_one(host);
    mesher_options options = kPatchIndependent;
    options.insert(options.end(),
                   {{"updatable_meshing_mode", "yes"}, {"metric", anisotropic ? "anisotropic" : "isotropic"}});
    ASSERT_EQ(host.compute(options), VORNIX_OK) << host.log();
    ASSERT_TRUE(host.logged("Detected 1 distinct hyperpatch(es)"));
    const mesh_snapshot first = host.snapshot();
    mesh_snapshot previous = first;

    for (const auto& [fine, growth] : kUpdates) {
      SCOPED_TRACE(fine);
      vornix_sizemap* map = vornix_sizemap_new_in_memory(
          host.mesh(), anisotropic ? VORNIX_SIZEMAP_VERTEX_METRIC : VORNIX_SIZEMAP_VERTEX_SIZE);
      const double m = 1 / (fine * fine), metric[6] = {m, 0, 0, m, 0, m};
      for (int v = 1; v <= host.vertex_count(); ++v) {
        if (!in_kept_square(host.position(v))) continue;
        ASSERT_EQ(anisotropic ? vornix_sizemap_aniso_mesh_vertex_set_metric(map, v, metric)
                              : vornix_sizemap_iso_mesh_vertex_set_size(map, v, fine),
                  VORNIX_OK);
      }
      ASSERT_EQ(vornix_kelvra_update_sizemap(host.session(), map), VORNIX_OK);
      ASSERT_EQ(vornix_kelvra_update_mesh(host.session()), VORNIX_OK) << host.log();
      const mesh_report report = host.report();
      EXPECT_TRUE(is_sound_surface(report, 1));
      EXPECT_NEAR(report.area, 3, kTolerance);
      const mesh_snapshot updated = host.snapshot();
      EXPECT_GT(count_elements(updated, true), growth * count_elements(previous, true));
      EXPECT_EQ(count_elements(updated, false), count_elements(first, false));
      previous = updated;
    }
  }
}

}  // namespace
