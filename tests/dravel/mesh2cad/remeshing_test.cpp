// Whole runs from an input mesh, through the public interface.
#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <tuple>

#include "input_meshes.h"
#include "mesh/mesh_file.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "vornix/sizemap.h"

namespace {

const mesher_options kGlobalSize = {{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}, {"valid", "1"}};

// A run on a mesh that the test keeps.
struct remesh_run : mesher_run {
  explicit remesh_run(const input_mesh& described) : input(described.make(context())) {
    EXPECT_EQ(set_mesh(input.get()), VORNIX_OK);
  }

  vornix_status remesh(mesher_options options = {}) {
    options.insert(options.begin(), kGlobalSize.begin(), kGlobalSize.end());
    options.emplace_back("verbose", "10");
    return compute(options);
  }

  vx_owned<vornix_mesh> input;
};

// The boundary loops: components of the sides that lie in one element.
int boundary_loops(const mesh_snapshot& mesh) {
  std::map<std::pair<int, int>, int> uses;
  for (const mesh_element& e : mesh.elements) {
    for (size_t i = 0; i < e.corners.size(); ++i) {
      ++uses[std::minmax(e.corners[i], e.corners[(i + 1) % e.corners.size()])];
    }
  }
  std::map<int, int> parent;
  const std::function<int(int)> root = [&](int v) { return parent[v] == v ? v : parent[v] = root(parent[v]); };
  for (const auto& [side, count] : uses) {
    if (count != 1) continue;
    for (const int v : {side.first, side.second}) parent.try_emplace(v, v);
    parent[root(side.first)] = root(side.second);
  }
  int loops = 0;
  for (const auto& [v, p] : parent) loops += root(v) == v;
  return loops;
}

bool has_vertex_at(const mesh_snapshot& mesh, vec3 p) {
  return std::ranges::any_of(mesh.points, [&](vec3 q) { return distance(p, q) < 1e-9; });
}

// The mean length of the sides whose middle lies in the band of x.
double mean_side_near(const mesh_snapshot& mesh, double x_min, double x_max) {
  statistic lengths;
  for (const mesh_element& e : mesh.elements) {
    for (size_t i = 0; i < e.corners.size(); ++i) {
      const vec3 a = mesh.vertex(e.corners[i]), b = mesh.vertex(e.corners[(i + 1) % e.corners.size()]);
      const double x = 0.5 * (a.x + b.x);
      if (x >= x_min && x <= x_max) lengths.add(distance(a, b));
    }
  }
  return lengths.mean();
}

// A host's mesh of triangles with pairs of them merged into quadrangles: each triangle, in order, takes the first of
// its neighbours across a side that no other triangle took, with no regard for the angle between them, so that some
// quadrangles fold across a sharp edge. The edges come along with their tags.
input_mesh with_pairs_merged(const mesh_snapshot& mesh) {
  input_mesh m;
  m.vertices = mesh.points;
  for (const mesh_element& e : mesh.edges) m.edges.push_back({e.corners, e.tag});
  std::map<std::pair<int, int>, std::vector<int>> users;
  for (size_t t = 0; t < mesh.elements.size(); ++t) {
    const std::vector<int>& c = mesh.elements[t].corners;
    for (int k = 0; k < 3; ++k) users[std::minmax(c[k], c[(k + 1) % 3])].push_back(int(t));
  }
  std::vector<bool> merged(mesh.elements.size());
  for (size_t t = 0; t < mesh.elements.size(); ++t) {
    if (merged[t]) continue;
    const mesh_element& e = mesh.elements[t];
    const std::vector<int>& c = e.corners;
    for (int k = 0; k < 3 && !merged[t]; ++k) {
      const std::vector<int>& pair = users[std::minmax(c[k], c[(k + 1) % 3])];
      const int other = pair.size() == 2 ? pair[0] + pair[1] - int(t) : int(t);
      if (other == int(t) || merged[other]) continue;
      const std::vector<int>& o = mesh.elements[other].corners;
      const int apex = o[0] + o[1] + o[2] - c[k] - c[(k + 1) % 3];
      m.quadrangles.push_back({{c[k], apex, c[(k + 1) % 3], c[(k + 2) % 3]}, e.tag});
      merged[t] = merged[other] = true;
    }
    if (!merged[t]) m.triangles.push_back({c, e.tag});
  }
  return m;
}

}  // namespace

TEST(Remeshing, NeedsThePreprocessing) {
  remesh_run run(cube_of_triangles());
  EXPECT_EQ(run.remesh({{"use_dravel", "no"}}), VORNIX_ERROR);
}

TEST(Remeshing, KeepsACubeOfTwelveTrianglesAsSixPlanes) {
  remesh_run run(cube_of_triangles());
  ASSERT_EQ(run.remesh(), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("   plane        : 6 entities made of 12 faces \n")) << run.log();
  EXPECT_TRUE(run.logged("   flat         : 0 entities made of 0 faces \n"));
  const mesh_report report = run.report();
  EXPECT_TRUE(is_sound_solid(report, 2));
  EXPECT_NEAR(report.area, 6, 1e-9);
  const mesh_snapshot mesh = run.snapshot();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(has_vertex_at(mesh, {double(i & 1), double((i >> 1) & 1), double(i >> 2)}));
}

TEST(Remeshing, UnfoldsAnOpenCylinderTheSameOnAnyThreadCount) {
  mesh_snapshot first;
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    remesh_run run(open_cylinder(32, 4));
    ASSERT_EQ(run.remesh({{"max_number_of_threads", threads}}), VORNIX_OK) << run.log();
    EXPECT_TRUE(run.logged("   plane        : 0 entities made of 0 faces \n")) << run.log();
    EXPECT_FALSE(run.logged("   flat         : 0 entities"));
    EXPECT_TRUE(run.logged("   unclassified : 0 faces \n"));
    const mesh_snapshot mesh = run.snapshot();
    EXPECT_TRUE(is_sound_surface(measure(mesh), 0));
    EXPECT_EQ(boundary_loops(mesh), 2);
    for (const vec3 p : mesh.points) {
      const double radius = std::hypot(p.x, p.y);
      EXPECT_GE(radius, std::cos(std::numbers::pi / 32) - 1e-9);
      EXPECT_LE(radius, 1 + 1e-9);
    }
    if (first.points.empty()) {
      first = mesh;
    } else {
      EXPECT_TRUE(mesh == first);
    }
  }
}

TEST(Remeshing, UnfoldsASphereIntoSeveralFlatPatches) {
  remesh_run run(icosphere(3));
  ASSERT_EQ(run.remesh({{"deformation_control_level", "high"}}), VORNIX_OK) << run.log();
  EXPECT_FALSE(run.logged("   flat         : 0 entities")) << run.log();
  EXPECT_FALSE(run.logged("   flat         : 1 entities"));
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
}

// The patches that a smooth surface is unfolded into border each other where their growth was cut, and each border
// becomes a CAD edge that the coarse mesh must follow. A finer grid must not bring those borders closer together, nor
// leave faces of one patch stuck out across another's border, a few input sides from its corners.
TEST(Remeshing, MeshesAFineTorusGridAsCoarselyAsTheSizeAsks) {
  const double size = 0.05 * std::sqrt(8 * 8 + 8 * 8 + 2 * 2);  // of the box's diagonal
  const double area = 4 * std::numbers::pi * std::numbers::pi * 3;
  for (const auto& [around, across] : {std::pair{100, 50}, {316, 158}}) {
    SCOPED_TRACE(std::to_string(around) + " x " + std::to_string(across));
    remesh_run run(torus_grid(3, 1, around, across));
    ASSERT_EQ(run.compute({{"global_physical_size", "0.05r"}}), VORNIX_OK) << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, 0));
    EXPECT_NEAR(report.area, area, 0.02 * area);
    EXPECT_GT(report.side_length.min, size / 4);
    EXPECT_GT(report.triangle_quality.min, 0.3);
  }
}

// The triangles of a run's result, as an input mesh.
input_mesh triangles_of(const mesh_snapshot& result) {
  input_mesh m;
  m.vertices = result.points;
  for (const mesh_element& e : result.elements) m.triangles.push_back({e.corners, e.tag});
  return m;
}

// The resolution is compared with squared side lengths: 0.03 merges the sides of a sphere meshed at 0.02r up to 0.17
// long, which are most of them; 0.01 most of those of one meshed at 0.05r. Merges that would turn triangles towards
// the centre, or stand them on edge, are not made: the sphere stays a convex surface inside the sphere, neither folded
// nor dented, and nothing is reported.
TEST(Remeshing, KeepsASphereConvexWhenMergingShortSidesWouldFoldIt) {
  constexpr int kInputFolded = 3008007;
  const double area = 4 * std::numbers::pi, volume = area / 3;
  const struct {
    const char* size;  // of the input
    std::vector<const char*> resolutions;
  } inputs[] = {{"0.02r", {"0", "0.0001", "0.03"}}, {"0.05r", {"0.008", "0.01"}}};
  for (const auto& [size, resolutions] : inputs) {
    mesher_run sphere("sphere");
    ASSERT_EQ(sphere.compute({{"global_physical_size", size}}), VORNIX_OK) << sphere.log();
    const input_mesh input = triangles_of(sphere.snapshot());
    for (const char* resolution : resolutions) {
      SCOPED_TRACE(std::string(size) + ", " + resolution);
      remesh_run run(input);
      const vornix_status status = run.compute({{"input_mesh_resolution_length", resolution}, {"verbose", "0"}});
      EXPECT_EQ(status, VORNIX_OK) << run.log();
      EXPECT_EQ(run.messages(kInputFolded).size(), 0u) << run.log();
      const mesh_report report = run.report();
      EXPECT_TRUE(is_sound_solid(report, 2));
      // A convex surface within the unit sphere has less area and volume than it.
      EXPECT_LT(report.area, area);
      EXPECT_GT(report.area, 0.95 * area);
      EXPECT_LT(report.volume, volume);
      EXPECT_GT(report.volume, 0.9 * volume);
    }
  }
}

TEST(Remeshing, KeepsTheBuiltInModelsSoundWhenTheirTrianglesComeInPairs) {
  // A mesh coarser than the input cuts the curved parts short.
  const struct {
    const char* size;
    double area_tolerance;
  } sizes[] = {{"0.2r", 0.1}, {"0.05r", 0.01}, {"0.02r", 0.01}};
  for (const example::builtin_model& model : example::builtin_models()) {
    mesher_run host(model.name);
    ASSERT_EQ(host.compute({{"global_physical_size", "0.1r"}}), VORNIX_OK) << host.log();
    const input_mesh paired = with_pairs_merged(host.snapshot());
    const double input_area = host.report().area;
    for (const auto& [size, area_tolerance] : sizes) {
      SCOPED_TRACE(std::string(model.name) + " at " + size);
      mesher_run run;
      const vx_owned<vornix_mesh> input(paired.make(run.context()));
      ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
      ASSERT_EQ(run.compute({{"global_physical_size", size}}), VORNIX_OK) << run.log();
      const mesh_report report = run.report();
      EXPECT_TRUE(is_sound_solid(report, model.euler_characteristic));
      EXPECT_NEAR(report.area, input_area, area_tolerance * input_area);
    }
  }
}

// Closed, manifold meshes whose quadrangles share sides with each other and with the input's edges in every way.
TEST(Remeshing, KeepsClosedMeshesOfTrianglesAndQuadranglesClosed) {
  const struct {
    const char* file;
    const char* size;
  } cases[] = {
      // Quadrangles fold across the rim and along the seam, over an input edge that joins two of their corners.
      {"cone_quads_0.05r.mesh", "0.01r"},
      {"cone_quads_0.05r.mesh", "0.05r"},
      // Two quadrangles share two sides, and with them the only two sides of the corner between those.
      {"cube_two_quads_valence2.mesh", "0.01r"},
      {"cube_two_quads_valence2.mesh", "0.2r"},
  };
  for (const auto& [file, size] : cases) {
    SCOPED_TRACE(std::string(file) + " at " + size);
    mesher_run run;
    const vx_owned<vornix_mesh> input(example::read_mesh_file(run.context(), std::string(INPUT_MESHES "/") + file));
    const mesh_report given = measure(input.get());
    ASSERT_TRUE(is_sound_solid(given, 2));
    ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
    ASSERT_EQ(run.compute({{"global_physical_size", size}}), VORNIX_OK) << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, 2));
    EXPECT_NEAR(report.area, given.area, 0.01 * given.area);
    EXPECT_NEAR(report.volume, given.volume, 0.01 * given.volume);
  }
}

TEST(Remeshing, RefusesAnInvalidMesh) {
  struct bad_input {
    const char* what;
    void (*spoil)(input_mesh&);
    int number;
    std::vector<int> data;
  };
  const bad_input cases[] = {
      {"undefined vertex", [](input_mesh& m) { m.triangles[3].vertices[1] = 99; }, -3002212, {}},
      {"repeated vertex",
       [](input_mesh& m) { m.triangles[4].vertices[1] = m.triangles[4].vertices[0]; },
       -3002222,
       {5}},
      {"no vertices", [](input_mesh& m) { m.vertices.clear(); }, -3002210, {}},
      {"undefined edge vertex",
       [](input_mesh& m) {
         m.edges.push_back({{0, 1}});
       },
       -3002212,
       {}},
      {"coordinate not a number", [](input_mesh& m) { m.vertices[2].z = std::nan(""); }, -3002211, {3}},
  };
  for (const bad_input& c : cases) {
    SCOPED_TRACE(c.what);
    input_mesh m = cube_of_triangles();
    c.spoil(m);
    remesh_run run(m);
    EXPECT_EQ(run.remesh(), VORNIX_ERROR);
    const auto found = run.messages(c.number);
    ASSERT_EQ(found.size(), 1u) << run.log();
    EXPECT_EQ(found[0].integers, c.data);
  }
}

TEST(Remeshing, SplitsTheInputAtTagChangesUnlessTagsAreIgnored) {
  const auto left_right = [](vec3 p) { return p.x < 0.5 ? 1 : 2; };
  remesh_run respected(square_grid(8, left_right));
  ASSERT_EQ(respected.remesh(), VORNIX_OK) << respected.log();
  EXPECT_TRUE(respected.logged("   plane        : 2 entities made of 128 faces \n")) << respected.log();

  remesh_run ignored(square_grid(8, left_right));
  ASSERT_EQ(ignored.remesh({{"tags", "ignore"}}), VORNIX_OK) << ignored.log();
  EXPECT_TRUE(ignored.logged("   plane        : 1 entities made of 128 faces \n")) << ignored.log();
  const mesh_snapshot mesh = ignored.snapshot();
  for (const mesh_element& e : mesh.elements) {
    double x = 0;
    for (const int v : e.corners) x += mesh.vertex(v).x / e.corners.size();
    if (std::abs(x - 0.5) > 0.1) {
      EXPECT_EQ(e.tag, x < 0.5 ? 1 : 2) << x;
    }
  }
}

// A triangle whose corners lie on a line fits no plane and makes no face; with tags ignored, it still has its place
// among the faces that answer which input triangle lies where, and the others answer as before.
TEST(Remeshing, ATriangleThatFitsNoPlaneLeavesTheTagsOfTheOthersAlone) {
  input_mesh m = square_grid(8, [](vec3 p) { return p.x < 0.5 ? 1 : 2; });
  const int a = m.add({0, 2, 0}), b = m.add({1, 2, 0}), c = m.add({2, 2, 0});
  m.triangles.push_back({{a, b, c}, 3});
  remesh_run run(m);
  ASSERT_EQ(run.remesh({{"tags", "ignore"}}), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged(" Unable to classify face 129 (82 83 84)\n")) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  EXPECT_NEAR(measure(mesh).area, 1, 1e-12);
  for (const mesh_element& e : mesh.elements) {
    double x = 0;
    for (const int v : e.corners) x += mesh.vertex(v).x / e.corners.size();
    if (std::abs(x - 0.5) > 0.1) {
      EXPECT_EQ(e.tag, x < 0.5 ? 1 : 2) << x;
    }
  }
}

// Also on faces cut along an input edge drawn across them, whose new vertices have sizes of their own.
TEST(Remeshing, FollowsSizesGivenAtTheInputsVertices) {
  input_mesh cut = square_grid(10);
  cut.edges.push_back({{1, 66}, 0, true});  // from (0, 0) to (1, 1/2), across the triangles
  for (const input_mesh& input : {square_grid(10), cut}) {
    SCOPED_TRACE(input.edges.size());
    remesh_run run(input);
    vornix_sizemap* sizes = vornix_sizemap_new_in_memory(run.input.get(), VORNIX_SIZEMAP_VERTEX_SIZE);
    const int n = vx_get(vornix_mesh_get_vertex_count, run.input.get());
    for (int v = 1; v <= n; ++v) {
      double xyz[3];
      vornix_mesh_get_vertex_coordinates(run.input.get(), v, xyz);
      vornix_sizemap_iso_mesh_vertex_set_size(sizes, v, 0.02 + 0.18 * xyz[0]);
    }
    ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), sizes), VORNIX_OK);
    ASSERT_EQ(run.remesh({{"physical_size_mode", "local"}}), VORNIX_OK) << run.log();
    const mesh_snapshot mesh = run.snapshot();
    EXPECT_GE(mean_side_near(mesh, 0.8, 1.0), 3 * mean_side_near(mesh, 0.0, 0.1));
  }
}

// Also on faces cut along an input edge drawn across them, whose new vertices take the metric of an input's vertex.
TEST(Remeshing, FollowsMetricsGivenAtTheInputsVertices) {
  input_mesh cut = square_grid(10);
  cut.edges.push_back({{1, 66}, 0, true});  // from (0, 0) to (1, 1/2), across the triangles
  for (const input_mesh& input : {square_grid(10), cut}) {
    SCOPED_TRACE(input.edges.size());
    remesh_run run(input);
    vornix_sizemap* metrics = vornix_sizemap_new_in_memory(run.input.get(), VORNIX_SIZEMAP_VERTEX_METRIC);
    const double m = 1 / (0.1 * 0.1), isotropic[6] = {m, 0, 0, m, 0, m};
    const int n = vx_get(vornix_mesh_get_vertex_count, run.input.get());
    for (int v = 1; v <= n; ++v) vornix_sizemap_aniso_mesh_vertex_set_metric(metrics, v, isotropic);
    ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), metrics), VORNIX_OK);
    ASSERT_EQ(run.remesh({{"physical_size_mode", "local"}, {"metric", "anisotropic"}}), VORNIX_OK) << run.log();
    const double mean = mean_side_near(run.snapshot(), 0, 1);
    EXPECT_GT(mean, 0.07);
    EXPECT_LT(mean, 0.13);
  }
}

// A host's size at a vertex of the input mesh that is not a number or not positive is no answer, as on a CAD; a metric
// that is not positive definite, or a map that fails, is refused with the vertex named, not taken for memory running
// out.
TEST(Remeshing, RefusesAHostsMetricThatIsNotPositiveDefinite) {
  constexpr int kOddVertex = 40;
  struct odd_value {
    const char* what;
    int type;
    double value;
    vornix_status callback_status;
    vornix_status expected;
    const char* said;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const odd_value cases[] = {
      {"size not a number", VORNIX_SIZEMAP_VERTEX_SIZE, nan, VORNIX_OK, VORNIX_OK, nullptr},
      {"negative size", VORNIX_SIZEMAP_VERTEX_SIZE, -0.1, VORNIX_OK, VORNIX_OK, nullptr},
      {"failing size", VORNIX_SIZEMAP_VERTEX_SIZE, 0.1, VORNIX_ERROR, VORNIX_ERROR, "fails at vertex 40"},
      {"metric not a number", VORNIX_SIZEMAP_VERTEX_METRIC, nan, VORNIX_OK, VORNIX_ERROR, "not positive definite"},
      {"negative metric", VORNIX_SIZEMAP_VERTEX_METRIC, -100, VORNIX_OK, VORNIX_ERROR, "not positive definite"},
      {"metric with a zero", VORNIX_SIZEMAP_VERTEX_METRIC, 0, VORNIX_OK, VORNIX_ERROR, "not positive definite"},
      {"failing metric", VORNIX_SIZEMAP_VERTEX_METRIC, 100, VORNIX_ERROR, VORNIX_ERROR, "fails at vertex 40"},
  };
  // The odd value goes to vertex 40 only, and in the first entry of a metric.
  const vornix_size_fn size = [](int32_t v, double* out, void* data) -> vornix_status {
    const auto& c = *static_cast<const odd_value*>(data);
    *out = v == kOddVertex ? c.value : 0.1;
    return v == kOddVertex ? c.callback_status : VORNIX_OK;
  };
  const vornix_vertex_metric_fn metric = [](int32_t v, double* out, void* data) -> vornix_status {
    const auto& c = *static_cast<const odd_value*>(data);
    const double m = 1 / (0.1 * 0.1);
    const double isotropic[6] = {v == kOddVertex ? c.value : m, 0, 0, m, 0, m};
    std::copy_n(isotropic, 6, out);
    return v == kOddVertex ? c.callback_status : VORNIX_OK;
  };
  for (const odd_value& c : cases) {
    SCOPED_TRACE(c.what);
    remesh_run run(square_grid(10));
    const bool is_metric = c.type == VORNIX_SIZEMAP_VERTEX_METRIC;
    const auto function =
        is_metric ? reinterpret_cast<vornix_sizemap_fn>(metric) : reinterpret_cast<vornix_sizemap_fn>(size);
    vornix_sizemap* map = vornix_sizemap_new(run.input.get(), c.type, function, const_cast<odd_value*>(&c));
    ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), map), VORNIX_OK);
    mesher_options options = {{"physical_size_mode", "local"}};
    if (is_metric) options.emplace_back("metric", "anisotropic");
    EXPECT_EQ(run.compute(options), c.expected) << run.log();
    if (c.said) {
      EXPECT_TRUE(run.logged(c.said)) << run.log();
      // A failure text of the repair, the only one: the map itself could be carried.
      const auto named = std::ranges::find_if(run.messages(), [](const recorded_message& m) {
        return m.text.find("at vertex 40 of the input mesh") != std::string::npos;
      });
      ASSERT_NE(named, run.messages().end()) << run.log();
      EXPECT_EQ(named->number, -1);
      EXPECT_TRUE(run.messages(-3001060).empty()) << run.log();
    }
  }
}

TEST(Remeshing, AsksTagSizesOnlyWhileTagsAreRespected) {
  const auto left_right = [](vec3 p) { return p.x < 0.5 ? 1 : 2; };
  const vornix_size_fn by_tag = [](int32_t tag, double* size, void* seen) -> vornix_status {
    static std::mutex lock;
    const std::lock_guard guard(lock);
    static_cast<std::set<int>*>(seen)->insert(tag);
    *size = tag == 1 ? 0.05 : 0.2;
    return VORNIX_OK;
  };
  for (const char* tags : {"respect", "ignore"}) {
    SCOPED_TRACE(tags);
    remesh_run run(square_grid(8, left_right));
    std::set<int> seen;
    vornix_sizemap* map = vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_SURFACE_TAG_SIZE,
                                             reinterpret_cast<vornix_sizemap_fn>(by_tag), &seen);
    ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), map), VORNIX_OK);
    ASSERT_EQ(run.remesh({{"physical_size_mode", "local"}, {"tags", tags}}), VORNIX_OK) << run.log();
    if (std::string(tags) == "ignore") {
      EXPECT_EQ(run.messages(3004200).size(), 1u) << run.log();
    } else {
      const mesh_snapshot mesh = run.snapshot();
      EXPECT_GE(mean_side_near(mesh, 0.6, 1.0), 2.5 * mean_side_near(mesh, 0.0, 0.4));
      EXPECT_EQ(seen, (std::set<int>{1, 2}));
    }
  }
}

TEST(TagSizes, OfACadInputAreAskedWithItsFacesTags) {
  mesher_run run;
  vornix_cad_face* left = run.model.polygon({{0, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0, 1, 0}});
  vornix_cad_face* right = run.model.polygon({{0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1, 0}});
  vornix_cad_face_set_tag(left, 1);
  vornix_cad_face_set_tag(right, 2);
  const vornix_size_fn by_tag = [](int32_t tag, double* size, void*) -> vornix_status {
    *size = tag == 1 ? 0.05 : 0.2;
    return VORNIX_OK;
  };
  vornix_sizemap* map = vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_SURFACE_TAG_SIZE,
                                           reinterpret_cast<vornix_sizemap_fn>(by_tag), nullptr);
  ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), map), VORNIX_OK);
  ASSERT_EQ(run.compute({{"physical_size_mode", "local"}, {"global_physical_size", "0.25"}}), VORNIX_OK) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  EXPECT_GE(mean_side_near(mesh, 0.6, 1.0), 2.5 * mean_side_near(mesh, 0.0, 0.4));
}

namespace {

// How far the vertices of the result lie from the unit sphere, on average.
double mean_distance_to_unit_sphere(const mesh_snapshot& mesh) {
  statistic off;
  for (const vec3 p : mesh.points) off.add(std::abs(norm(p) - 1));
  return off.mean();
}

// The unit sphere as a coarse icosphere; with `quadratic`, every side has a mid-side node on the sphere.
struct sphere_input {
  explicit sphere_input(bool quadratic) : shape(icosphere(1)) {
    std::map<std::pair<int, int>, int> nodes;
    for (const input_mesh::element& t : shape.triangles) {
      std::array<int, 3> row{};
      for (int k = 0; k < 3; ++k) {
        const int a = t.vertices[k], b = t.vertices[(k + 1) % 3];
        auto [at, fresh] = nodes.try_emplace(std::minmax(a, b), 0);
        if (fresh) at->second = shape.add(normalized(midpoint(shape.vertices[a - 1], shape.vertices[b - 1])));
        row[k] = at->second;
      }
      sides.push_back(row);
    }
    if (!quadratic) sides.clear();
  }

  vornix_mesh* make(vornix_context* context) const {
    vornix_mesh* mesh = shape.make(context);
    for (int t = 1; t <= static_cast<int>(sides.size()); ++t) {
      vornix_mesh_set_triangle_extra_vertices(mesh, t, VORNIX_EXTRA_VERTICES_TRIANGLE, sides[t - 1].data());
    }
    return mesh;
  }

  input_mesh shape;
  std::vector<std::array<int32_t, 3>> sides;
};

}  // namespace

// Mid-side nodes bend the unfolded triangles: the new vertices inside them follow the sphere, not its facets.
TEST(Remeshing, FollowsTheMidSideNodesOfASecondOrderInput) {
  double linear = 0, quadratic = 0;
  for (const bool second_order : {false, true}) {
    SCOPED_TRACE(second_order);
    mesher_run run;
    const sphere_input sphere(second_order);
    vx_owned<vornix_mesh> input(sphere.make(run.context()));
    ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
    ASSERT_EQ(run.compute({{"physical_size_mode", "global"}, {"global_physical_size", "0.1"}}), VORNIX_OK) << run.log();
    EXPECT_TRUE(is_sound_solid(run.report(), 2));
    (second_order ? quadratic : linear) = mean_distance_to_unit_sphere(run.snapshot());
  }
  EXPECT_LT(quadratic, linear / 4) << linear;
}

// A required quadrilateral in a plane grid comes out as it is, one quadrilateral, its corners kept.
TEST(Remeshing, KeepsARequiredQuadrilateralWhole) {
  input_mesh m;
  constexpr int kSquares = 4;
  for (int j = 0; j <= kSquares; ++j) {
    for (int i = 0; i <= kSquares; ++i) m.add({double(i) / kSquares, double(j) / kSquares, 0});
  }
  const auto at = [](int i, int j) { return j * (kSquares + 1) + i + 1; };
  for (int j = 0; j < kSquares; ++j) {
    for (int i = 0; i < kSquares; ++i) {
      m.quadrangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, 0, i == 1 && j == 2});
    }
  }
  remesh_run run(m);
  ASSERT_EQ(run.remesh({{"required_entities", "respect"}, {"global_physical_size", "0.1"}}), VORNIX_OK) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  EXPECT_TRUE(is_sound_surface(measure(mesh), 1));
  std::vector<std::set<std::pair<double, double>>> quadrilaterals;
  for (const mesh_element& e : mesh.elements) {
    if (e.corners.size() != 4) continue;
    std::set<std::pair<double, double>> corners;
    for (const int v : e.corners) corners.insert({mesh.vertex(v).x, mesh.vertex(v).y});
    quadrilaterals.push_back(corners);
  }
  const std::set<std::pair<double, double>> required{{0.25, 0.5}, {0.5, 0.5}, {0.5, 0.75}, {0.25, 0.75}};
  ASSERT_EQ(quadrilaterals.size(), 1u);
  EXPECT_EQ(quadrilaterals[0], required);
}

// A size asked by line tag reaches the edges of the built CAD that carry the tag of the input's edges.
TEST(Remeshing, AsksLineSizesByTheInputsEdgeTags) {
  input_mesh m = square_grid(4);
  for (int i = 1; i <= 4; ++i) m.edges.push_back({{i, i + 1}, 7});  // the border y = 0
  remesh_run run(m);
  const vornix_size_fn by_tag = [](int32_t tag, double* size, void*) -> vornix_status {
    *size = tag == 7 ? 0.04 : 0;
    return VORNIX_OK;
  };
  vornix_sizemap* map = vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_LINE_TAG_SIZE,
                                           reinterpret_cast<vornix_sizemap_fn>(by_tag), nullptr);
  ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), map), VORNIX_OK);
  ASSERT_EQ(run.remesh({{"physical_size_mode", "local"}, {"max_size", "0.25"}}), VORNIX_OK) << run.log();
  int on_tagged = 0, on_opposite = 0;
  for (const vec3 p : run.snapshot().points) {
    on_tagged += std::abs(p.y) < 1e-9;
    on_opposite += std::abs(p.y - 1) < 1e-9;
  }
  EXPECT_GE(on_tagged, 20);
  EXPECT_LE(on_opposite, 6);
}

// The subdomains of the input, each seeded on a triangle and a side, go to the face built from that triangle's
// surface; a later one on the same side of that face replaces an earlier one. The result names each of them on its
// face's first element.
TEST(Remeshing, CarriesTheSubdomainsOfTheInputToTheFacesOfTheirSeeds) {
  remesh_run run(square_grid(4, [](vec3 p) { return p.x < 0.5 ? 1 : 2; }));
  struct subdomain {
    int tag, seed, side;
  };
  // Triangles 1 and 2 lie at the left, 7 at the right.
  const subdomain given[] = {{10, 1, 1}, {11, 2, -1}, {12, 7, -1}, {13, 1, 1}};
  vornix_mesh_set_subdomain_count(run.input.get(), 4);
  for (int i = 0; i < 4; ++i) {
    const auto [tag, seed, side] = given[i];
    vornix_mesh_set_subdomain_description(run.input.get(), i + 1, tag, VORNIX_SEED_TRIANGLE, seed, side);
  }
  ASSERT_EQ(run.remesh({{"tags", "respect"}}), VORNIX_OK) << run.log();

  const mesh_snapshot mesh = run.snapshot();
  std::set<std::tuple<int, int, bool>> found;  // tag, side, whether on the left
  int32_t count = 0;
  ASSERT_EQ(vornix_mesh_get_subdomain_count(run.mesh(), &count), VORNIX_OK);
  for (int i = 1; i <= count; ++i) {
    int32_t tag = 0, kind = 0, seed = 0, side = 0;
    ASSERT_EQ(vornix_mesh_get_subdomain_description(run.mesh(), i, &tag, &kind, &seed, &side), VORNIX_OK);
    ASSERT_EQ(kind, VORNIX_SEED_TRIANGLE);
    const mesh_element& element = mesh.elements.at(seed - 1);
    vec3 centre{};
    for (const int v : element.corners) centre = centre + mesh.vertex(v) / 3.0;
    found.insert({tag, side, centre.x < 0.5});
  }
  EXPECT_EQ(found, (std::set<std::tuple<int, int, bool>>{{13, 1, true}, {11, -1, true}, {12, -1, false}}));
}

namespace {

// The host's approximation by tag: only tag 7 has a largest size, 0.04; every other answer is refused with -1.
vornix_status approximation_by_tag(int32_t tag, double* angle, double* chordal, double* min, double* max, void* seen) {
  static std::mutex lock;
  const std::lock_guard guard(lock);
  static_cast<std::set<int>*>(seen)->insert(tag);
  *angle = *chordal = *min = *max = -1;
  if (tag == 7) *max = 0.04;
  return VORNIX_OK;
}

int vertices_at_y(const mesh_snapshot& mesh, double y) {
  return static_cast<int>(std::ranges::count_if(mesh.points, [&](vec3 p) { return std::abs(p.y - y) < 1e-9; }));
}

}  // namespace

// An approximation asked by surface tag reaches the faces built from the input's triangles of that tag, one asked by
// line tag the edges built from its tagged edges.
TEST(Remeshing, AsksApproximationsByTheInputsTags) {
  struct tag_case {
    const char* what;
    int type;
    input_mesh input;
    std::set<int> tags;
  };
  input_mesh tagged_border = square_grid(4);
  for (int i = 1; i <= 4; ++i) tagged_border.edges.push_back({{i, i + 1}, 7});  // the border y = 0
  const tag_case cases[] = {
      {"surface tags",
       VORNIX_SIZEMAP_SURFACE_TAG_APPROXIMATION,
       square_grid(8, [](vec3 p) { return p.x < 0.5 ? 7 : 2; }),
       {2, 7}},
      {"line tags", VORNIX_SIZEMAP_LINE_TAG_APPROXIMATION, tagged_border, {7}},
  };
  for (const tag_case& c : cases) {
    SCOPED_TRACE(c.what);
    remesh_run run(c.input);
    std::set<int> seen;
    vornix_sizemap* map =
        vornix_sizemap_new(run.context(), c.type, reinterpret_cast<vornix_sizemap_fn>(approximation_by_tag), &seen);
    ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), map), VORNIX_OK);
    ASSERT_EQ(run.remesh({{"physical_size_mode", "none"}, {"geometric_size_mode", "local"}, {"max_size", "0.25"}}),
              VORNIX_OK)
        << run.log();
    EXPECT_EQ(seen, c.tags);
    const mesh_snapshot mesh = run.snapshot();
    EXPECT_TRUE(is_sound_surface(measure(mesh), 1));
    if (c.type == VORNIX_SIZEMAP_SURFACE_TAG_APPROXIMATION) {
      EXPECT_LT(mean_side_near(mesh, 0, 0.4), 0.06);
      EXPECT_GT(mean_side_near(mesh, 0.6, 1), 0.15);
    } else {
      EXPECT_GE(vertices_at_y(mesh, 0), 20);
      EXPECT_LE(vertices_at_y(mesh, 1), 6);
    }
  }
}

// The curvature of an unfolded cylinder, derived from its triangles and limited where it is noise, sizes the result
// as that of the exact cylinder does.
TEST(Remeshing, SizesAnUnfoldedCylinderByItsCurvature) {
  const mesher_options by_angle = {
      {"geometric_size_mode", "global"}, {"geometric_approximation_angle", "10"}, {"max_size", "1"}};
  mesher_run exact;
  exact.model.cylinder({}, 1, 1);
  ASSERT_EQ(exact.compute(by_angle), VORNIX_OK) << exact.log();
  const double wanted = mean_side_near(exact.snapshot(), -1, 1);

  remesh_run run(open_cylinder(64, 8));
  mesher_options options = by_angle;
  options.emplace_back("physical_size_mode", "none");
  ASSERT_EQ(run.remesh(options), VORNIX_OK) << run.log();
  EXPECT_FALSE(run.logged("   flat         : 0 entities"));
  const double mean = mean_side_near(run.snapshot(), -1, 1);
  EXPECT_LT(wanted, 0.5);  // well below the largest size: the curvature decides
  EXPECT_NEAR(mean, wanted, 0.1 * wanted);
}
