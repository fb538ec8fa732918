// The host's size maps of every kind on the cube whose top is given as a mesh: the top is rebuilt with new ids, yet
// the host is asked with its own ids only, and its answers shape the top.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>

#include "hybrid_cube.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "vornix/sizemap.h"

namespace {

const mesher_options kOptions = {{"global_physical_size", "0.25"}, {"max_size", "0.25"}};

// What the host wants on one entity, and the ids it was asked with.
struct host_answers {
  int target = 0;
  std::mutex lock;
  std::set<int> asked;

  bool ask(int id) {
    const std::lock_guard guard(lock);
    asked.insert(id);
    return id == target;
  }
};

host_answers& answers(void* data) { return *static_cast<host_answers*>(data); }

struct hybrid_maps_run : mesher_run {
  explicit hybrid_maps_run(const hybrid_top& top = {}) : cube(context(), model, top) {}

  // The edge of the top along x at y = 0.
  vornix_cad_edge* front_edge() const {
    for (vornix_cad_edge* edge : cube.top_edges) {
      if (std::abs(hybrid_edge_end(cube.top, edge, 0).y) < 1e-12 &&
          std::abs(hybrid_edge_end(cube.top, edge, 1).y) < 1e-12) {
        return edge;
      }
    }
    return nullptr;
  }

  hybrid_cube_model cube;
};

// The vertices of the result on the segment from a to b.
int vertices_on(const mesh_snapshot& mesh, vec3 a, vec3 b) {
  return static_cast<int>(std::ranges::count_if(
      mesh.points, [&](vec3 p) { return norm(cross(p - a, b - a)) < 1e-9 && dot(p - a, p - b) <= 1e-12; }));
}

// The mean side of the elements that lie in the plane z = height.
double mean_side_at(const mesh_snapshot& mesh, double height) {
  statistic sides;
  for (const mesh_element& e : mesh.elements) {
    if (!std::ranges::all_of(e.corners, [&](int v) { return std::abs(mesh.vertex(v).z - height) < 1e-9; })) continue;
    for (size_t i = 0; i < e.corners.size(); ++i) {
      sides.add(distance(mesh.vertex(e.corners[i]), mesh.vertex(e.corners[(i + 1) % e.corners.size()])));
    }
  }
  return sides.mean();
}

// The longest side over the shortest, averaged over the elements on the top.
double mean_stretch_on_top(const mesh_snapshot& mesh) {
  statistic ratios;
  for (const mesh_element& e : mesh.elements) {
    if (!std::ranges::all_of(e.corners, [&](int v) { return std::abs(mesh.vertex(v).z - kHybridTop) < 1e-9; })) {
      continue;
    }
    double shortest = vx_infinity, longest = 0;
    for (size_t i = 0; i < e.corners.size(); ++i) {
      const double side = distance(mesh.vertex(e.corners[i]), mesh.vertex(e.corners[(i + 1) % e.corners.size()]));
      shortest = std::min(shortest, side), longest = std::max(longest, side);
    }
    ratios.add(longest / shortest);
  }
  return ratios.mean();
}

// The distance from `corner` to the nearest other vertex of the result.
double gap_at(const mesh_snapshot& mesh, vec3 corner) {
  double nearest = vx_infinity;
  for (const vec3 p : mesh.points) {
    if (distance(p, corner) > 1e-9) nearest = std::min(nearest, distance(p, corner));
  }
  return nearest;
}

enum class entity { face, edge, point };

// ---- The host's functions: each answers for its target only ----

vornix_status face_metric(int32_t id, const double*, double* m, void* data) {
  if (!answers(data).ask(id)) return VORNIX_OK;
  // 0.04 along x, 0.2 across.
  const double stretched[6] = {1 / (0.04 * 0.04), 0, 0, 1 / (0.2 * 0.2), 0, 1 / (0.2 * 0.2)};
  std::copy_n(stretched, 6, m);
  return VORNIX_OK;
}

// Angle, chordal error and smallest size are refused with -1; the largest size is 0.06.
vornix_status approximation(int32_t id, double* angle, double* chordal, double* min, double* max, void* data) {
  *angle = *chordal = *min = *max = -1;
  if (answers(data).ask(id)) *max = 0.06;
  return VORNIX_OK;
}

vornix_status anisotropy(int32_t id, double* along, double* across, void* data) {
  *along = *across = -1;
  if (answers(data).ask(id)) *along = *across = 0.05;
  return VORNIX_OK;
}

vornix_status layers(int32_t id, int32_t* count, double* along, double* first, double* growth, void* data) {
  *count = 0;
  if (answers(data).ask(id)) *count = 4, *along = 0.1, *first = 0.02, *growth = 1.5;
  return VORNIX_OK;
}

vornix_status point_count(int32_t id, int32_t* count, void* data) {
  *count = answers(data).ask(id) ? 6 : 0;
  return VORNIX_OK;
}

vornix_status point_size(int32_t id, double* size, void* data) {
  *size = answers(data).ask(id) ? 0.02 : 0;
  return VORNIX_OK;
}

vornix_status point_approximation(int32_t id, double*, double* size, void* data) {
  *size = answers(data).ask(id) ? 0.02 : 0;
  return VORNIX_OK;
}

// Without gradation the size along the front edge, which has no vertex between its ends, runs straight from 0.02 at
// the refined corner to 0.25: the edge is worth the integral of 1 / size, ln(0.25 / 0.02) / 0.23 = 10.98 segments, cut
// evenly.
void expect_corner_size(const mesh_snapshot& mesh, vec3 a, vec3 b) {
  EXPECT_EQ(vertices_on(mesh, a, b), 12);
  EXPECT_NEAR(gap_at(mesh, a), 1.0 / 11, 1e-6);
}

struct map_case {
  const char* what;
  int type;
  vornix_sizemap_fn function;
  entity on;
  mesher_options options;
  // The result, with the ends of the front edge of the top; a corner refined by a point map is a, and its nearest
  // vertex then lies closer than the global size.
  std::function<void(const mesh_snapshot&, vec3 a, vec3 b)> expect;
};

template <class F>
vornix_sizemap_fn as_map(F* function) {
  return reinterpret_cast<vornix_sizemap_fn>(function);
}

const mesher_options kLocal = {{"physical_size_mode", "local"}};
const mesher_options kLocalMetric = {{"physical_size_mode", "local"}, {"metric", "anisotropic"}};
const mesher_options kLocalGeometry = {{"physical_size_mode", "none"}, {"geometric_size_mode", "local"}};

const map_case kCases[] = {
    {"face metric", VORNIX_SIZEMAP_FACE_METRIC, as_map(face_metric), entity::face, kLocalMetric,
     [](const mesh_snapshot& mesh, vec3, vec3) { EXPECT_GT(mean_stretch_on_top(mesh), 2.5); }},
    {"face approximation", VORNIX_SIZEMAP_FACE_APPROXIMATION, as_map(approximation), entity::face, kLocalGeometry,
     [](const mesh_snapshot& mesh, vec3, vec3) {
       EXPECT_LT(mean_side_at(mesh, kHybridTop), 0.08);
       EXPECT_GT(mean_side_at(mesh, 0), 0.15);
     }},
    {"curve approximation", VORNIX_SIZEMAP_CURVE_APPROXIMATION, as_map(approximation), entity::edge, kLocalGeometry,
     [](const mesh_snapshot& mesh, vec3 a, vec3 b) { EXPECT_GE(vertices_on(mesh, a, b), 12); }},
    {"curve anisotropy", VORNIX_SIZEMAP_CURVE_ANISOTROPY, as_map(anisotropy), entity::edge, kLocalMetric,
     [](const mesh_snapshot& mesh, vec3 a, vec3 b) { EXPECT_EQ(vertices_on(mesh, a, b), 21); }},
    {"boundary layers",
     VORNIX_SIZEMAP_BOUNDARY_LAYERS,
     as_map(layers),
     entity::edge,
     {{"physical_size_mode", "local"}, {"metric", "anisotropic"}, {"structured_boundary_layers", "no"}},
     [](const mesh_snapshot& mesh, vec3 a, vec3 b) { EXPECT_EQ(vertices_on(mesh, a, b), 11); }},
    {"curve point count", VORNIX_SIZEMAP_CURVE_POINT_COUNT, as_map(point_count), entity::edge, kLocal,
     [](const mesh_snapshot& mesh, vec3 a, vec3 b) { EXPECT_EQ(vertices_on(mesh, a, b), 6); }},
    {"point size", VORNIX_SIZEMAP_POINT_SIZE, as_map(point_size), entity::point, kLocal, expect_corner_size},
    {"point approximation", VORNIX_SIZEMAP_POINT_APPROXIMATION, as_map(point_approximation), entity::point,
     kLocalGeometry, expect_corner_size},
};

std::set<int> host_ids(const hybrid_maps_run& run, entity on) {
  std::set<int> ids;
  for (vornix_cad_face* face : run.cube.faces) {
    if (on == entity::face) ids.insert(vx_get(vornix_cad_face_get_id, face));
    for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
      vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, e);
      int32_t first = 0, last = 0;
      vornix_cad_edge_get_extremities(edge, &first, &last);
      if (on == entity::edge) ids.insert(vx_get(vornix_cad_edge_get_id, edge));
      if (on == entity::point) ids.insert({first, last});
    }
  }
  return ids;
}

}  // namespace

// Each map is asked for the rebuilt top, or its edge or corner, with the host's id, and its answer shapes the top.
TEST(HybridMaps, AskTheHostsIdsAndShapeTheRebuiltTop) {
  for (const map_case& c : kCases) {
    SCOPED_TRACE(c.what);
    hybrid_maps_run run;
    vornix_cad_edge* edge = run.front_edge();
    ASSERT_TRUE(edge);
    int32_t first = 0, last = 0;
    ASSERT_EQ(vornix_cad_edge_get_extremities(edge, &first, &last), VORNIX_OK);
    host_answers host;
    host.target = c.on == entity::face   ? vx_get(vornix_cad_face_get_id, run.cube.top)
                  : c.on == entity::edge ? vx_get(vornix_cad_edge_get_id, edge)
                                         : first;
    ASSERT_EQ(vornix_kelvra_set_sizemap(run.session(), vornix_sizemap_new(run.model.cad(), c.type, c.function, &host)),
              VORNIX_OK);
    mesher_options options = kOptions;
    options.insert(options.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
    EXPECT_TRUE(run.logged("Creating CAD from hybrid CAD definition...\n")) << run.log();

    EXPECT_TRUE(host.asked.contains(host.target));
    EXPECT_TRUE(std::ranges::includes(host_ids(run, c.on), host.asked)) << *host.asked.rbegin();
    const mesh_snapshot mesh = run.snapshot();
    c.expect(mesh, hybrid_edge_end(run.cube.top, edge, 0), hybrid_edge_end(run.cube.top, edge, 1));
    EXPECT_TRUE(is_sound_surface(measure(mesh), 2));
  }
}

namespace {

// The vertices of the result on the x axis from 2 to 3, or on its parallel at y = 1.
int vertices_on_wire(const mesh_snapshot& mesh, double y) { return vertices_on(mesh, {2, y, 0}, {3, y, 0}); }

}  // namespace

// Beside the cube, a wire given as a mesh, rebuilt, and a plain one, copied: each is asked by its host id.
TEST(HybridMaps, AskTheCurveSizesOfBothKindsOfWireByTheHostsIds) {
  hybrid_maps_run run;
  vornix_cad_wire* discrete = run.model.line_wire({2, 0, 0}, {3, 0, 0});
  vornix_cad_wire* plain = run.model.line_wire({2, 1, 0}, {3, 1, 0});
  const vx_owned<vornix_mesh> line = wire_beside_cube(run.context());
  ASSERT_EQ(vornix_cad_wire_set_discrete_definition(discrete, line.get()), VORNIX_OK);

  struct wire_sizes {
    int discrete, plain;
    std::mutex lock;
    std::set<int> asked;
  } host{vx_get(vornix_cad_wire_get_id, discrete), vx_get(vornix_cad_wire_get_id, plain), {}, {}};
  const vornix_curve_size_fn size_of = [](int32_t id, double, double* size, void* data) -> vornix_status {
    auto& sizes = *static_cast<wire_sizes*>(data);
    const std::lock_guard guard(sizes.lock);
    sizes.asked.insert(id);
    *size = id == sizes.discrete ? 0.1 : id == sizes.plain ? 0.05 : 0;
    return VORNIX_OK;
  };
  ASSERT_EQ(vornix_kelvra_set_sizemap(
                run.session(), vornix_sizemap_new(run.model.cad(), VORNIX_SIZEMAP_CURVE_SIZE, as_map(+size_of), &host)),
            VORNIX_OK);
  mesher_options options = kOptions;
  options.emplace_back("physical_size_mode", "local");
  ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
  EXPECT_TRUE(host.asked.contains(host.discrete));
  EXPECT_TRUE(host.asked.contains(host.plain));
  const mesh_snapshot mesh = run.snapshot();
  EXPECT_EQ(vertices_on_wire(mesh, 0), 11);
  EXPECT_EQ(vertices_on_wire(mesh, 1), 21);
}
