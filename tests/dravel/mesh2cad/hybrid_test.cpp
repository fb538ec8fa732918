// Whole runs on a CAD whose top is given as a mesh: the unit cube with five exact faces.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <set>

#include "hybrid_cube.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "vornix/sizemap.h"

namespace {

const mesher_options kOptions = {{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}, {"verbose", "10"}};

constexpr double kTop = kHybridTop;

// A run on the cube whose top is given as a mesh.
struct hybrid_cube : mesher_run {
  explicit hybrid_cube(const hybrid_top& top_mesh = {}) : cube(context(), model, top_mesh) {}

  hybrid_cube_model cube;
  std::vector<vornix_cad_face*>& faces = cube.faces;
  vornix_cad_face*& top = cube.top;
  std::vector<vornix_cad_edge*>& top_edges = cube.top_edges;
  vx_owned<vornix_mesh>& mesh = cube.mesh;
};

std::set<int> ids_of(const std::vector<vornix_cad_face*>& faces) {
  std::set<int> ids;
  for (vornix_cad_face* f : faces) ids.insert(vx_get(vornix_cad_face_get_id, f));
  return ids;
}

struct recorded_ids {
  std::mutex lock;
  std::set<int> ids;
  void add(int id) {
    const std::lock_guard guard(lock);
    ids.insert(id);
  }
};

// The longest side over the shortest of the triangles that lie on the top.
statistic top_side_ratios(const mesh_snapshot& mesh, statistic* sides = nullptr) {
  statistic ratios;
  for (const mesh_element& e : mesh.elements) {
    if (!std::ranges::all_of(e.corners, [&](int v) { return std::abs(mesh.vertex(v).z - kTop) < 1e-9; })) continue;
    double shortest = vx_infinity, longest = 0;
    for (size_t i = 0; i < e.corners.size(); ++i) {
      const double side = distance(mesh.vertex(e.corners[i]), mesh.vertex(e.corners[(i + 1) % e.corners.size()]));
      shortest = std::min(shortest, side), longest = std::max(longest, side);
      if (sides) sides->add(side);
    }
    ratios.add(longest / shortest);
  }
  return ratios;
}

}  // namespace

TEST(Hybrid, MeshesACubeWithATopOfTwoTrianglesClosed) {
  hybrid_cube run;
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("Creating CAD from hybrid CAD definition...\n")) << run.log();
  const mesh_report report = run.report();
  EXPECT_EQ(report.free_sides, 0);
  EXPECT_EQ(report.nonmanifold_sides, 0);
  EXPECT_EQ(report.misoriented_sides, 0);
  EXPECT_EQ(report.euler_characteristic, 2);
  EXPECT_NEAR(report.area, 6, 1e-9);
}

// Where the vertices inside the top, and on its edge y = 0, lie in its definition.
struct top_locations {
  std::set<int> uids, edge_uids;
  std::set<std::pair<int, int>> elements;  // (triangle, quadrilateral)
  std::set<std::pair<int, int>> edge_vertices;
  int inside = 0, on_edge = 0;
  bool below_diagonal_on_first = true;
};

top_locations locate_on_top(const hybrid_cube& run) {
  top_locations found;
  const mesh_snapshot mesh = run.snapshot();
  const auto within = [](double x) { return x > 1e-6 && x < 1 - 1e-6; };
  for (int v = 1; v <= static_cast<int>(mesh.points.size()); ++v) {
    const vec3 p = mesh.vertex(v);
    if (std::abs(p.z - kTop) > 1e-9 || !within(p.x)) continue;
    int32_t count = 0, uid = 0, a = -1, b = -1;
    if (within(p.y)) {
      ++found.inside;
      EXPECT_EQ(vornix_kelvra_get_vertex_location_on_discrete_face_count(run.session(), v, &count), VORNIX_OK);
      EXPECT_EQ(count, 1);
      EXPECT_EQ(vornix_kelvra_get_vertex_location_on_discrete_face(run.session(), v, 1, &uid, &a, &b), VORNIX_OK);
      found.uids.insert(uid);
      found.elements.insert({a, b});
      // Triangle 1 holds the points below the diagonal y = x.
      if (std::abs(p.x - p.y) > 1e-6 && a != (p.y < p.x ? 1 : 2)) found.below_diagonal_on_first = false;
    } else if (std::abs(p.y) < 1e-12) {
      ++found.on_edge;
      EXPECT_EQ(vornix_kelvra_get_vertex_location_on_discrete_edge_count(run.session(), v, &count), VORNIX_OK);
      EXPECT_EQ(count, 1);
      EXPECT_EQ(vornix_kelvra_get_vertex_location_on_discrete_edge(run.session(), v, 1, &uid, &a, &b), VORNIX_OK);
      found.edge_uids.insert(uid);
      found.edge_vertices.insert(std::minmax(a, b));
    }
  }
  return found;
}

int uid_of_edge_along_x(const hybrid_cube& run) {
  for (vornix_cad_edge* edge : run.top_edges) {
    const vec3 a = hybrid_edge_end(run.top, edge, 0), b = hybrid_edge_end(run.top, edge, 1);
    if (std::abs(a.y) < 1e-12 && std::abs(b.y) < 1e-12) return vx_get(vornix_cad_edge_get_uid, edge);
  }
  return 0;
}

TEST(Hybrid, LocatesTheVerticesOfTheTopOnTheHostsDefinition) {
  hybrid_cube run;
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  const top_locations found = locate_on_top(run);
  EXPECT_GT(found.inside, 3);
  EXPECT_EQ(found.uids, (std::set{vx_get(vornix_cad_face_get_uid, run.top)}));
  EXPECT_EQ(found.elements, (std::set<std::pair<int, int>>{{1, 0}, {2, 0}}));
  EXPECT_TRUE(found.below_diagonal_on_first);
  EXPECT_GT(found.on_edge, 0);
  EXPECT_EQ(found.edge_uids, (std::set{uid_of_edge_along_x(run)}));
  EXPECT_EQ(found.edge_vertices, (std::set<std::pair<int, int>>{{1, 2}}));
}

TEST(Hybrid, ReportsAQuadrilateralAndTheHostsOwnNumbers) {
  hybrid_top top;
  top.triangles.clear();
  top.quadrangles = {{1, 2, 3, 4}};
  hybrid_cube run(top);
  const int32_t vertices[4] = {11, 12, 13, 14};
  ASSERT_EQ(vornix_cad_face_discrete_set_geometry_mapping(run.top, vertices, nullptr), VORNIX_OK);
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  EXPECT_NEAR(run.report().area, 6, 1e-9);
  const top_locations found = locate_on_top(run);
  EXPECT_EQ(found.elements, (std::set<std::pair<int, int>>{{0, 1}}));
  EXPECT_EQ(found.edge_vertices, (std::set<std::pair<int, int>>{{11, 12}}));
}

TEST(Hybrid, MapsTheTrianglesThroughTheHostsNumbering) {
  hybrid_cube run;
  const int32_t triangles[2] = {101, 102};
  ASSERT_EQ(vornix_cad_face_discrete_set_geometry_mapping(run.top, nullptr, triangles), VORNIX_OK);
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  EXPECT_EQ(locate_on_top(run).elements, (std::set<std::pair<int, int>>{{101, 0}, {102, 0}}));
}

TEST(Hybrid, SizeAndElementCallbacksSeeOnlyTheHostsIds) {
  hybrid_cube run;
  recorded_ids sized, generated;
  const vornix_face_size_fn size_of = [](int32_t id, const double*, double* size, void* seen) -> vornix_status {
    static_cast<recorded_ids*>(seen)->add(id);
    *size = 0.2;
    return VORNIX_OK;
  };
  const vornix_element_generation_fn kind_of = [](int32_t id, int32_t* kind, void* seen) -> vornix_status {
    static_cast<recorded_ids*>(seen)->add(id);
    return *kind = VORNIX_ELEMENTS_TRIANGLES, VORNIX_OK;
  };
  ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(),
                                      vornix_sizemap_new(run.model.cad(), VORNIX_SIZEMAP_FACE_SIZE,
                                                         reinterpret_cast<vornix_sizemap_fn>(size_of), &sized)),
            VORNIX_OK);
  ASSERT_EQ(vornix_kelvra_set_element_generation_map(
                run.session(), vornix_element_generation_map_new(run.model.cad(), VORNIX_ELEMENT_GENERATION_PER_FACE,
                                                                 kind_of, &generated)),
            VORNIX_OK);
  mesher_options options = kOptions;
  options.insert(options.end(), {{"physical_size_mode", "local"}, {"element_generation", "local"}});
  ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
  const std::set<int> host = ids_of(run.faces);
  EXPECT_FALSE(sized.ids.empty());
  EXPECT_TRUE(std::ranges::includes(host, sized.ids)) << *sized.ids.rbegin();
  EXPECT_TRUE(sized.ids.contains(vx_get(vornix_cad_face_get_id, run.top)));
  EXPECT_EQ(generated.ids, host);
  EXPECT_EQ(run.report().free_sides, 0);
}

TEST(Hybrid, AnImposedDiscretizationLeavesTheHostsTagsAlone) {
  hybrid_cube run;
  vornix_cad_edge* edge = run.top_edges[0];
  constexpr int kTag = 7;
  vornix_cad_edge_set_tag(edge, kTag);
  const vec3 a = hybrid_edge_end(run.top, edge, 0), b = hybrid_edge_end(run.top, edge, 1), middle = 0.5 * (a + b);
  double t[2] = {};
  vornix_cad_edge_get_range(edge, &t[0], &t[1]);
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(run.dcad(), edge, &imposed);
  vornix_dcad_edge_discretization_set_vertex_count(imposed, 3);
  for (int k = 1; const auto& [s, p] : {std::pair{t[0], a}, {0.5 * (t[0] + t[1]), middle}, {t[1], b}}) {
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, k++, s, nullptr, p.data());
  }
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  EXPECT_EQ(vx_get(vornix_cad_edge_get_tag, edge), kTag);
  for (vornix_cad_edge* other : run.top_edges) EXPECT_GE(vx_get(vornix_cad_edge_get_tag, other), 0);
  const mesh_snapshot mesh = run.snapshot();
  EXPECT_TRUE(std::ranges::any_of(mesh.points, [&](vec3 p) { return distance(p, middle) < 1e-9; }));
  // The result's edges carry the host's tag, not the reference line that carried the discretization.
  EXPECT_TRUE(std::ranges::any_of(mesh.edges, [](const mesh_element& e) { return e.tag == kTag; }));
  EXPECT_TRUE(std::ranges::none_of(mesh.edges, [](const mesh_element& e) { return e.tag < 0; }));
  EXPECT_EQ(run.report().free_sides, 0);
}

// An internal line across the middle of the discrete top: its ends lie on no other edge, and still become points of
// the model with the host's tags.
TEST(Hybrid, BothEndsOfAnInternalLineKeepTheirTags) {
  mesher_run run;
  std::vector<vornix_cad_face*> faces = run.model.box({0, 0, 0}, {1, 1, 1});
  vornix_cad_face* top = faces[1];
  vornix_cad_edge* line = run.model.internal_line(top, {0.25, 0.5}, {0.75, 0.5});
  constexpr int32_t kFirstTag = 71, kLastTag = 72;
  vornix_cad_edge_set_extremities_tag(line, kFirstTag, kLastTag);
  const vec3 ends[2] = {hybrid_edge_end(top, line, 0), hybrid_edge_end(top, line, 1)};
  const vx_owned<vornix_mesh> definition = define_discretely(run.context(), top, grid_definition({0, 0, kTop}, {1, 0, 0}, {0, 1, 0}, 4));
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  for (int end = 0; end < 2; ++end) {
    SCOPED_TRACE(end);
    int found = 0;
    for (int v = 1; v <= static_cast<int>(mesh.points.size()); ++v) {
      if (distance(mesh.vertex(v), ends[end]) > 1e-9) continue;
      found = v;
      EXPECT_EQ(mesh.vertex_tags[v - 1], end == 0 ? kFirstTag : kLastTag);
    }
    EXPECT_NE(found, 0);
  }
  EXPECT_EQ(run.report().free_sides, 0);
}

TEST(Hybrid, AnIsotropicMetricOnTheTopGivesIsotropicElements) {
  hybrid_cube run;
  vornix_sizemap* metrics = vornix_sizemap_new_in_memory(run.mesh.get(), VORNIX_SIZEMAP_VERTEX_METRIC);
  constexpr double kSize = 0.1;
  const double m = 1 / (kSize * kSize), isotropic[6] = {m, 0, 0, m, 0, m};
  for (int v = 1; v <= 4; ++v) vornix_sizemap_aniso_mesh_vertex_set_metric(metrics, v, isotropic);
  ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), metrics), VORNIX_OK);
  mesher_options options = kOptions;
  options.insert(options.end(), {{"physical_size_mode", "local"}, {"metric", "anisotropic"}});
  ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
  statistic sides;
  const statistic ratios = top_side_ratios(run.snapshot(), &sides);
  EXPECT_GT(sides.mean(), 0.7 * kSize);
  EXPECT_LT(sides.mean(), 1.3 * kSize);
  EXPECT_LT(ratios.mean(), 1.5);
  EXPECT_LT(ratios.max, 2.5);
}

// A wire given as three points beside the cube: rebuilt with the host's id, its vertices located between the points.
TEST(Hybrid, LocatesTheVerticesOfADiscreteWire) {
  hybrid_cube run;
  vornix_cad_wire* wire = run.model.line_wire({2, 0, 0}, {3, 0, 0});
  const vx_owned<vornix_mesh> line = wire_beside_cube(run.context());
  ASSERT_EQ(vornix_cad_wire_set_discrete_definition(wire, line.get()), VORNIX_OK);
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  EXPECT_EQ(run.report().free_sides, 0);
  const mesh_snapshot mesh = run.snapshot();
  std::set<std::pair<int, int>> pairs;
  std::set<int> uids;
  for (int v = 1; v <= static_cast<int>(mesh.points.size()); ++v) {
    const vec3 p = mesh.vertex(v);
    if (p.x < 2 - 1e-9 || std::abs(p.y) > 1e-9 || std::abs(p.z) > 1e-9) continue;
    int32_t count = 0, uid = 0, a = 0, b = 0;
    ASSERT_EQ(vornix_kelvra_get_vertex_location_on_discrete_wire_count(run.session(), v, &count), VORNIX_OK);
    ASSERT_EQ(count, 1) << p.x;
    ASSERT_EQ(vornix_kelvra_get_vertex_location_on_discrete_wire(run.session(), v, 1, &uid, &a, &b), VORNIX_OK);
    uids.insert(uid);
    // Strictly inside a segment, the vertex lies between that segment's two points.
    if (std::abs(p.x - 2.5) > 1e-9 && p.x > 2 + 1e-9 && p.x < 3 - 1e-9) {
      EXPECT_EQ(std::pair(a, b), p.x < 2.5 ? std::pair(1, 2) : std::pair(2, 3)) << p.x;
    }
    pairs.insert({a, b});
  }
  EXPECT_EQ(uids, (std::set{vx_get(vornix_cad_wire_get_uid, wire)}));
  EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{1, 2}, {2, 3}}));
}

namespace {

// A top of n x n squares, each cut along its diagonal, raised inside by a bump that vanishes on its border.
hybrid_top bumped_top(int n) {
  hybrid_top top;
  top.vertices.clear();
  top.triangles.clear();
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double x = double(i) / n, y = double(j) / n;
      top.vertices.push_back({x, y, kTop + 0.1 * std::sin(std::numbers::pi * x) * std::sin(std::numbers::pi * y)});
    }
  }
  const auto at = [n](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      top.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      top.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return top;
}

}  // namespace

// A curved top is unfolded: its vertices are located through the unfolded triangles.
TEST(Hybrid, LocatesTheVerticesOfACurvedTop) {
  constexpr int kSquares = 6;
  hybrid_cube run(bumped_top(kSquares));
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("   flat         : 1 entities made of 72 faces \n")) << run.log();
  const mesh_report report = run.report();
  EXPECT_EQ(report.free_sides, 0);
  EXPECT_EQ(report.euler_characteristic, 2);
  const mesh_snapshot mesh = run.snapshot();
  const hybrid_top top = bumped_top(kSquares);
  int located = 0;
  for (int v = 1; v <= static_cast<int>(mesh.points.size()); ++v) {
    const vec3 p = mesh.vertex(v);
    if (p.z < kTop + 1e-3) continue;
    int32_t count = 0, uid = 0, triangle = 0, quadrilateral = -1;
    ASSERT_EQ(vornix_kelvra_get_vertex_location_on_discrete_face_count(run.session(), v, &count), VORNIX_OK);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(vornix_kelvra_get_vertex_location_on_discrete_face(run.session(), v, 1, &uid, &triangle, &quadrilateral),
              VORNIX_OK);
    EXPECT_EQ(uid, vx_get(vornix_cad_face_get_uid, run.top));
    ASSERT_GE(triangle, 1);
    ASSERT_LE(triangle, 2 * kSquares * kSquares);
    // The reported triangle lies under the vertex: its projection on the xy plane holds the vertex's.
    const auto& corners = top.triangles[triangle - 1];
    const vec2 a{top.vertices[corners[0] - 1].x, top.vertices[corners[0] - 1].y};
    const vec2 b{top.vertices[corners[1] - 1].x, top.vertices[corners[1] - 1].y};
    const vec2 c{top.vertices[corners[2] - 1].x, top.vertices[corners[2] - 1].y};
    const vec2 q{p.x, p.y};
    const double slack = -1e-6;
    EXPECT_TRUE(cross(b - a, q - a) > slack && cross(c - b, q - b) > slack && cross(a - c, q - c) > slack)
        << p.x << " " << p.y << " " << triangle;
    ++located;
  }
  EXPECT_GE(located, 10);
}

TEST(Hybrid, AsksSizesByTheHostsSurfaceTags) {
  hybrid_cube run;
  std::set<int> tags;
  for (int k = 0; k < static_cast<int>(run.faces.size()); ++k) {
    vornix_cad_face_set_tag(run.faces[k], 10 + k);
    tags.insert(10 + k);
  }
  recorded_ids asked;
  const vornix_size_fn by_tag = [](int32_t tag, double* size, void* seen) -> vornix_status {
    static_cast<recorded_ids*>(seen)->add(tag);
    *size = 0.2;
    return VORNIX_OK;
  };
  ASSERT_EQ(
      vornix_kelvra_set_sizemap(run.session(), vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_SURFACE_TAG_SIZE,
                                                                  reinterpret_cast<vornix_sizemap_fn>(by_tag), &asked)),
      VORNIX_OK);
  mesher_options options = kOptions;
  options.emplace_back("physical_size_mode", "local");
  ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
  EXPECT_EQ(asked.ids, tags);
}

namespace {

vornix_status lift_by_top(const double* in, double* out, void*) {
  out[0] = in[0], out[1] = in[1], out[2] = in[2] + kTop;
  return VORNIX_OK;
}

// The vertices of the result in the plane z = height.
std::vector<vec3> vertices_at_height(const mesh_snapshot& mesh, double height) {
  std::vector<vec3> points;
  for (const vec3 p : mesh.points) {
    if (std::abs(p.z - height) < 1e-9) points.push_back(p);
  }
  return points;
}

// The largest distance from a lifted bottom vertex to the nearest top vertex; infinite when the counts differ.
double lift_mismatch(const mesh_snapshot& mesh) {
  const std::vector<vec3> bottom = vertices_at_height(mesh, 0), top = vertices_at_height(mesh, kTop);
  if (bottom.empty() || bottom.size() != top.size()) return vx_infinity;
  double largest = 0;
  for (const vec3 p : bottom) {
    double nearest = vx_infinity;
    for (const vec3 q : top) nearest = std::min(nearest, distance(p + vec3{0, 0, kTop}, q));
    largest = std::max(largest, nearest);
  }
  return largest;
}

}  // namespace

// The bottom is finer than the rest; a periodicity from the exact bottom onto the discrete top, which is rebuilt with
// a new id, must still make the top the bottom's image.
TEST(Hybrid, KeepsAPeriodicityOntoTheDiscreteTop) {
  for (const bool periodic : {true, false}) {
    SCOPED_TRACE(periodic);
    hybrid_cube run;
    int32_t bottom = vx_get(vornix_cad_face_get_id, run.faces[0]), top = vx_get(vornix_cad_face_get_id, run.top);
    if (periodic) {
      ASSERT_EQ(vornix_cad_add_face_multiple_periodicity_with_transformation_function(run.model.cad(), &bottom, 1, &top,
                                                                                      1, lift_by_top, nullptr),
                VORNIX_OK);
    }
    const vornix_face_size_fn size_of = [](int32_t id, const double*, double* size, void* fine) -> vornix_status {
      *size = id == *static_cast<const int32_t*>(fine) ? 0.1 : 0.3;
      return VORNIX_OK;
    };
    ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(),
                                        vornix_sizemap_new(run.model.cad(), VORNIX_SIZEMAP_FACE_SIZE,
                                                           reinterpret_cast<vornix_sizemap_fn>(size_of), &bottom)),
              VORNIX_OK);
    mesher_options options = kOptions;
    options.insert(options.end(), {{"physical_size_mode", "local"}, {"valid", "1"}});
    ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
    EXPECT_EQ(run.logged("periodic_specifications.count = 1\n"), periodic) << run.log();
    EXPECT_FALSE(run.logged("periodicity_issue.count"));
    const double mismatch = lift_mismatch(run.snapshot());
    if (periodic) {
      EXPECT_LT(mismatch, 1e-9);
    } else {
      EXPECT_GT(mismatch, 1e-3);  // the control: without the periodicity the two sides differ
    }
    EXPECT_EQ(run.report().free_sides, 0);
  }
}

// A parametric mesh beside the top's 3D mesh is left aside, and said so to the host, not on standard output.
TEST(Hybrid, IgnoresTheTopsParametricMeshAndSaysSoToTheHost) {
  hybrid_cube run;
  vx_owned<vornix_mesh> uv_mesh(vornix_mesh_new_in_memory(run.context()));
  vornix_mesh_set_vertex_count(uv_mesh.get(), 4);
  for (int v = 1; v <= 4; ++v) {
    double xyz[3] = {};
    vornix_mesh_get_vertex_coordinates(run.mesh.get(), v, xyz);
    xyz[2] = 0;
    vornix_mesh_set_vertex_coordinates(uv_mesh.get(), v, xyz);
  }
  vornix_cad_face_set_discrete_definition(run.top, uv_mesh.get(), run.mesh.get());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const vornix_status status = run.compute(kOptions);
  const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, VORNIX_OK) << run.log();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(run.logged("Mesh in the parametric space ignored\n")) << run.log();
  const mesh_report report = run.report();
  EXPECT_EQ(report.free_sides, 0);
  EXPECT_NEAR(report.area, 6, 1e-9);
}

namespace {

// A flat top of n x n squares, each cut along its diagonal.
hybrid_top grid_top(int n) { return grid_definition({0, 0, kTop}, {1, 0, 0}, {0, 1, 0}, n); }

std::vector<const mesh_element*> elements_at_height(const mesh_snapshot& mesh, double height) {
  std::vector<const mesh_element*> found;
  for (const mesh_element& e : mesh.elements) {
    if (std::ranges::all_of(e.corners, [&](int v) { return std::abs(mesh.vertex(v).z - height) < 1e-9; })) {
      found.push_back(&e);
    }
  }
  return found;
}

// The edge of `face` whose ends are those of `other` lifted by the top's height.
vornix_cad_edge* edge_below(vornix_cad_face* face, vornix_cad_face* top, vornix_cad_edge* other) {
  const vec3 lift{0, 0, kTop};
  const vec3 a = hybrid_edge_end(top, other, 0) - lift, b = hybrid_edge_end(top, other, 1) - lift;
  for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
    vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, e);
    const vec3 p = hybrid_edge_end(face, edge, 0), q = hybrid_edge_end(face, edge, 1);
    if (std::min(distance(p, a) + distance(q, b), distance(p, b) + distance(q, a)) < 1e-9) return edge;
  }
  return nullptr;
}

}  // namespace

// With its geometry imposed, the top comes out as its own triangles; otherwise it is meshed anew.
TEST(Hybrid, KeepsTheTrianglesOfATopWhoseGeometryIsImposed) {
  for (const bool imposed : {true, false}) {
    SCOPED_TRACE(imposed);
    const hybrid_top top = grid_top(3);
    hybrid_cube run(top);
    if (imposed) {
      ASSERT_EQ(vornix_cad_face_impose_discrete_geometry(run.top), VORNIX_OK);
    }
    ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
    const mesh_snapshot mesh = run.snapshot();
    const std::vector<const mesh_element*> on_top = elements_at_height(mesh, kTop);
    const auto is_input_vertex = [&](vec3 p) {
      return std::ranges::any_of(top.vertices, [&](vec3 q) { return distance(p, q) < 1e-9; });
    };
    std::set<std::set<int>> corners;
    bool only_input_vertices = true;
    for (const mesh_element* e : on_top) {
      corners.insert({e->corners.begin(), e->corners.end()});
      for (const int v : e->corners) only_input_vertices &= is_input_vertex(mesh.vertex(v));
    }
    if (imposed) {
      EXPECT_EQ(on_top.size(), top.triangles.size());
      EXPECT_EQ(corners.size(), top.triangles.size());
      EXPECT_TRUE(only_input_vertices);
    } else {
      EXPECT_GT(on_top.size(), top.triangles.size());
    }
    EXPECT_EQ(run.report().free_sides, 0);
  }
}

// A curve size on one bottom edge; a periodicity from it onto the rebuilt top edge above must carry its vertices
// there. The curve sizes are asked with the host's edge ids only.
TEST(Hybrid, KeepsAnEdgePeriodicityOntoTheDiscreteTopAndAsksCurveSizesByHostIds) {
  for (const bool periodic : {true, false}) {
    SCOPED_TRACE(periodic);
    hybrid_cube run;
    vornix_cad_edge* top_edge = run.top_edges[0];
    vornix_cad_edge* bottom_edge = edge_below(run.faces[0], run.top, top_edge);
    ASSERT_TRUE(bottom_edge);
    int32_t bottom = vx_get(vornix_cad_edge_get_id, bottom_edge), top = vx_get(vornix_cad_edge_get_id, top_edge);
    if (periodic) {
      ASSERT_EQ(vornix_cad_add_edge_multiple_periodicity_with_transformation_function(run.model.cad(), &bottom, 1, &top,
                                                                                      1, lift_by_top, nullptr),
                VORNIX_OK);
    }
    struct asked_sizes {
      int32_t fine;
      recorded_ids ids;
    } asked{bottom, {}};
    const vornix_curve_size_fn size_of = [](int32_t id, double, double* size, void* data) -> vornix_status {
      auto& sizes = *static_cast<asked_sizes*>(data);
      sizes.ids.add(id);
      *size = id == sizes.fine ? 0.07 : 0;
      return VORNIX_OK;
    };
    ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(),
                                        vornix_sizemap_new(run.model.cad(), VORNIX_SIZEMAP_CURVE_SIZE,
                                                           reinterpret_cast<vornix_sizemap_fn>(size_of), &asked)),
              VORNIX_OK);
    mesher_options options = kOptions;
    options.insert(options.end(), {{"physical_size_mode", "local"}, {"max_size", "0.25"}, {"valid", "1"}});
    ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
    EXPECT_EQ(run.logged("periodic_specifications.count = 1\n"), periodic) << run.log();

    std::set<int> host_edges;
    for (vornix_cad_face* face : run.faces) {
      for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
        host_edges.insert(vx_get(vornix_cad_edge_get_id, vx_get(vornix_cad_face_get_edge, face, e)));
      }
    }
    EXPECT_TRUE(std::ranges::includes(host_edges, asked.ids.ids)) << *asked.ids.ids.rbegin();
    EXPECT_TRUE(asked.ids.ids.contains(top));

    // The vertices on the line of the top edge against those on the bottom edge, lifted.
    const vec3 a = hybrid_edge_end(run.top, top_edge, 0), b = hybrid_edge_end(run.top, top_edge, 1);
    const auto on_line = [](vec3 p, vec3 from, vec3 to) {
      return norm(cross(p - from, to - from)) < 1e-9 && dot(p - from, p - to) <= 1e-12;
    };
    std::multiset<std::pair<long, long>> above, below;
    const auto key = [](vec3 p) { return std::pair{std::lround(p.x * 1e6), std::lround(p.y * 1e6)}; };
    for (const vec3 p : run.snapshot().points) {
      if (on_line(p, a, b)) above.insert(key(p));
      if (on_line(p, a - vec3{0, 0, kTop}, b - vec3{0, 0, kTop})) below.insert(key(p));
    }
    EXPECT_GE(below.size(), 13u);
    EXPECT_EQ(above == below, periodic);
    EXPECT_EQ(run.report().free_sides, 0);
  }
}

// A plain wire beside the cube keeps the discretization that the host imposed on it.
TEST(Hybrid, KeepsTheImposedDiscretizationOfAPlainWire) {
  hybrid_cube run;
  vornix_cad_wire* wire = run.model.line_wire({2, 0, 0}, {3, 0, 0});
  double t[2] = {};
  ASSERT_EQ(vornix_cad_wire_get_range(wire, &t[0], &t[1]), VORNIX_OK);
  vornix_dcad_wire_discretization* imposed = nullptr;
  ASSERT_EQ(vornix_dcad_get_wire_discretization(run.dcad(), wire, &imposed), VORNIX_OK);
  vornix_dcad_wire_discretization_set_vertex_count(imposed, 3);
  const vec3 points[3] = {{2, 0, 0}, {2.3, 0, 0}, {3, 0, 0}};
  const double along[3] = {t[0], t[0] + 0.3 * (t[1] - t[0]), t[1]};
  for (int k = 0; k < 3; ++k)
    vornix_dcad_wire_discretization_set_vertex_coordinates(imposed, k + 1, along[k], points[k].data());
  vornix_dcad_wire_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  std::vector<double> on_wire;
  for (const vec3 p : run.snapshot().points) {
    if (p.x > 2 - 1e-9 && std::abs(p.y) < 1e-9 && std::abs(p.z) < 1e-9) on_wire.push_back(p.x);
  }
  std::ranges::sort(on_wire);
  ASSERT_EQ(on_wire.size(), 3u);
  EXPECT_NEAR(on_wire[1], 2.3, 1e-9);
}

// An edge between two plain faces, the bottom and the front, whose discretization the host imposes with a vertex at
// three tenths: the copy of each of its faces keeps it.
TEST(Hybrid, KeepsTheImposedDiscretizationOfAPlainEdge) {
  hybrid_cube run;
  vornix_cad_face* front = hybrid_front(run.faces);
  vornix_cad_face* bottom = nullptr;
  for (vornix_cad_face* face : run.faces) {
    vornix_cad_edge* edge = hybrid_shared_edge(face, front);
    if (face != front && edge && hybrid_edge_end(face, edge, 0).z == 0 && hybrid_edge_end(face, edge, 1).z == 0) {
      bottom = face;
    }
  }
  ASSERT_TRUE(front && bottom);
  vornix_cad_edge* shared = hybrid_shared_edge(bottom, front);
  const vec3 a = hybrid_edge_end(bottom, shared, 0), b = hybrid_edge_end(bottom, shared, 1), inside = a + 0.3 * (b - a);
  for (vornix_cad_edge* edge : {hybrid_shared_edge(bottom, front), hybrid_shared_edge(front, bottom)}) {
    double t[2] = {};
    ASSERT_EQ(vornix_cad_edge_get_range(edge, &t[0], &t[1]), VORNIX_OK);
    vornix_dcad_edge_discretization* imposed = nullptr;
    ASSERT_EQ(vornix_dcad_get_edge_discretization(run.dcad(), edge, &imposed), VORNIX_OK);
    vornix_dcad_edge_discretization_set_vertex_count(imposed, 3);
    const double along[3] = {t[0], t[0] + 0.3 * (t[1] - t[0]), t[1]};
    for (int k = 0; const vec3& p : {a, inside, b}) {
      vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, k + 1, along[k], nullptr, p.data());
      ++k;
    }
    vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  }
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  std::vector<vec3> on_edge;
  for (const vec3 p : run.snapshot().points) {
    if (std::abs(p.y) < 1e-9 && std::abs(p.z) < 1e-9) on_edge.push_back(p);
  }
  ASSERT_EQ(on_edge.size(), 3u);
  EXPECT_TRUE(std::ranges::any_of(on_edge, [&](vec3 p) { return distance(p, inside) < 1e-9; }));
  EXPECT_EQ(run.report().free_sides, 0);
}

namespace {

// A run in which every curve size is 0.2 and the ids it is asked for are recorded.
vornix_status run_recording_curve_sizes(hybrid_cube& run, recorded_ids& asked) {
  const vornix_curve_size_fn size_of = [](int32_t id, double, double* size, void* seen) -> vornix_status {
    static_cast<recorded_ids*>(seen)->add(id);
    *size = 0.2;
    return VORNIX_OK;
  };
  const vornix_status set = vornix_kelvra_set_sizemap(
      run.session(), vornix_sizemap_new(run.model.cad(), VORNIX_SIZEMAP_CURVE_SIZE,
                                        reinterpret_cast<vornix_sizemap_fn>(size_of), &asked));
  if (set != VORNIX_OK) return set;
  mesher_options options = kOptions;
  options.emplace_back("physical_size_mode", "local");
  return run.compute(options);
}

}  // namespace

// With its geometry imposed, each triangle of the top is a face of its own, and each edge of the top is cut in two
// pieces: a curve size asked for a piece is asked with the id of the host's edge.
TEST(Hybrid, AsksCurveSizesOfThePiecesOfAHostEdgeByItsId) {
  hybrid_cube run(grid_top(2));
  ASSERT_EQ(vornix_cad_face_impose_discrete_geometry(run.top), VORNIX_OK);
  recorded_ids asked;
  ASSERT_EQ(run_recording_curve_sizes(run, asked), VORNIX_OK) << run.log();
  // The pieces are asked by their host edge; the sides between the triangles, which the host lacks, by their own id.
  for (vornix_cad_edge* edge : run.top_edges) {
    EXPECT_TRUE(asked.ids.contains(vx_get(vornix_cad_edge_get_id, edge))) << vx_get(vornix_cad_edge_get_id, edge);
  }
  EXPECT_EQ(run.report().free_sides, 0);
}

namespace {

// The cube with its top and its front y = 0 both given as meshes whose geometry is imposed: each of their triangles is
// a face of its own, and the edge between them is cut at its middle on both sides, with no plain face along it.
struct hybrid_top_and_front : hybrid_cube {
  hybrid_top_and_front()
      : hybrid_cube(grid_top(2)),
        front(hybrid_front(faces)),
        front_mesh(
            define_discretely(context(), front, grid_definition({0, 0, kTop}, {1, 0, 0}, {0, 0, -kTop}, 2, true))),
        shared(hybrid_shared_edge(top, front)) {
    vornix_cad_face_impose_discrete_geometry(top);
    vornix_cad_face_impose_discrete_geometry(front);
  }

  vornix_cad_face* front;
  vx_owned<vornix_mesh> front_mesh;
  vornix_cad_edge* shared;
};

}  // namespace

// The pieces of the edge between the two meshes are asked by its host id, which no plain face would ask for them.
TEST(Hybrid, AsksCurveSizesOfAnEdgeBetweenTwoMeshesByItsId) {
  hybrid_top_and_front run;
  ASSERT_TRUE(run.front);
  ASSERT_TRUE(run.shared);
  recorded_ids asked;
  ASSERT_EQ(run_recording_curve_sizes(run, asked), VORNIX_OK) << run.log();
  EXPECT_TRUE(asked.ids.contains(vx_get(vornix_cad_edge_get_id, run.shared)));
  const mesh_report report = run.report();
  EXPECT_EQ(report.free_sides, 0);
  EXPECT_NEAR(report.area, 6, 1e-9);
}

// Two quadrilaterals of the top share two sides under a peak high above its centre; cut along one diagonal each, they
// would lie on each other there.
TEST(Hybrid, MeshesATopOfTwoQuadrilateralsSharingTwoSidesClosed) {
  hybrid_top top;
  top.vertices.push_back({0.5, 0.5, kTop + 3});
  top.triangles.clear();
  top.quadrangles = {{1, 2, 5, 4}, {2, 3, 4, 5}};
  hybrid_cube run(top);
  ASSERT_EQ(run.compute(kOptions), VORNIX_OK) << run.log();
  const mesh_report report = run.report();
  EXPECT_EQ(report.free_sides, 0);
  EXPECT_EQ(report.nonmanifold_sides, 0);
  EXPECT_EQ(report.misoriented_sides, 0);
  EXPECT_EQ(report.euler_characteristic, 2);
}
