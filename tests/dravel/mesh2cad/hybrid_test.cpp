// Whole runs on a CAD whose top is given as a mesh: the unit cube with five exact faces.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "vornix/sizemap.h"

namespace {

const mesher_options kOptions = {{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}, {"verbose", "10"}};

constexpr double kTop = 1;

vec3 edge_end(vornix_cad_face* face, vornix_cad_edge* edge, int end) {
  double t[2] = {}, uv[2] = {};
  vornix_cad_edge_get_range(edge, &t[0], &t[1]);
  vornix_cad_edge_curve(edge, t[end], uv, nullptr, nullptr);
  vec3 p;
  vornix_cad_face_surface(face, uv, p.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  return p;
}

// The top as two triangles, its four edges as the pairs of their vertices.
struct hybrid_cube : mesher_run {
  hybrid_cube() {
    faces = model.box({0, 0, 0}, {1, 1, 1});
    top = faces[1];
    const vec3 corners[4] = {{0, 0, kTop}, {1, 0, kTop}, {1, 1, kTop}, {0, 1, kTop}};
    mesh.reset(vornix_mesh_new_in_memory(context()));
    vornix_mesh_set_vertex_count(mesh.get(), 4);
    for (int v = 1; v <= 4; ++v) vornix_mesh_set_vertex_coordinates(mesh.get(), v, corners[v - 1].data());
    vornix_mesh_set_triangle_count(mesh.get(), 2);
    const int32_t first[3] = {1, 2, 3}, second[3] = {1, 3, 4};
    vornix_mesh_set_triangle_vertices(mesh.get(), 1, first);
    vornix_mesh_set_triangle_vertices(mesh.get(), 2, second);
    EXPECT_EQ(vornix_cad_face_set_discrete_definition(top, nullptr, mesh.get()), VORNIX_OK);
    const auto vertex_at = [&](vec3 p) {
      for (int v = 1; v <= 4; ++v) {
        if (distance(p, corners[v - 1]) < 1e-12) return v;
      }
      return 0;
    };
    for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, top); ++e) {
      vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, top, e);
      const int32_t ends[2] = {vertex_at(edge_end(top, edge, 0)), vertex_at(edge_end(top, edge, 1))};
      EXPECT_EQ(vornix_cad_edge_set_discrete_definition(edge, 2, ends), VORNIX_OK);
      top_edges.push_back(edge);
    }
  }

  std::vector<vornix_cad_face*> faces;
  vornix_cad_face* top = nullptr;
  std::vector<vornix_cad_edge*> top_edges;
  vx_owned<vornix_mesh> mesh;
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

  // Every vertex inside the top lies on one of its two triangles, reported on the host's face.
  const mesh_snapshot mesh = run.snapshot();
  const int top_uid = vx_get(vornix_cad_face_get_uid, run.top);
  int inside = 0;
  std::set<int> triangles;
  for (int v = 1; v <= static_cast<int>(mesh.points.size()); ++v) {
    const vec3 p = mesh.vertex(v);
    if (std::abs(p.z - kTop) > 1e-9 || p.x < 1e-6 || p.x > 1 - 1e-6 || p.y < 1e-6 || p.y > 1 - 1e-6) continue;
    ++inside;
    int32_t count = 0, uid = 0, triangle = 0, quadrilateral = -1;
    ASSERT_EQ(vornix_kelvra_get_vertex_location_on_discrete_face_count(run.session(), v, &count), VORNIX_OK);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(vornix_kelvra_get_vertex_location_on_discrete_face(run.session(), v, 1, &uid, &triangle, &quadrilateral),
              VORNIX_OK);
    EXPECT_EQ(uid, top_uid);
    EXPECT_EQ(quadrilateral, 0);
    EXPECT_TRUE(triangle == 1 || triangle == 2) << triangle;
    triangles.insert(triangle);
    // Triangle 1 holds the points below the diagonal y = x.
    if (std::abs(p.x - p.y) > 1e-6) {
      EXPECT_EQ(triangle, p.y < p.x ? 1 : 2) << p.x << " " << p.y;
    }
  }
  EXPECT_GT(inside, 3);
  EXPECT_EQ(triangles, (std::set{1, 2}));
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
  const vec3 a = edge_end(run.top, edge, 0), b = edge_end(run.top, edge, 1), middle = 0.5 * (a + b);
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
