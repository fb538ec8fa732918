// Meshing again on a background. The sizes are changed by hand, as a gradation would change them.
#include "api/session.h"
#include "generate/stages.h"
#include "process/background/discrete_face.h"
#include "process/marks.h"
#include "support/mesher_run.h"

namespace {

// The size of the first mesh. refine() writes half of it, 0.025, which the later passes must then
// follow.
constexpr double kSize = 0.05;

class LaterPass : public testing::TestWithParam<const char*>, protected mesher_run {
 protected:
  // Two unit squares side by side. The first has a point, the second a hole. The passes run on the kept process as
  // an update would, whose line mesher only updatable mode keeps.
  void SetUp() override {
    model.point(model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), {0.21, 0.77});
    model.polygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}},
                  {{{1.6, 0.4, 0}, {1.6, 0.6, 0}, {1.8, 0.6, 0}, {1.8, 0.4, 0}}});
    set({{"use_dravel", "no"}, {"metric", GetParam()}, {"global_physical_size", std::to_string(kSize)}});
    // With no gradation iterations the sizes stay as given, so each test chooses which sizes
    // change and which pass runs next.
    ASSERT_EQ(compute({{"gradation", "1.3"}, {"gradation_iterations", "0"}, {"updatable_meshing_mode", "yes"}}),
              VORNIX_OK)
        << log();
  }

  kelvra_process& process() const { return *session()->process; }
  kelvra_cad_model& cad() const { return process().model; }

  // Halves the sizes within a ball, and marks what holds these vertices.
  void refine(vec3 centre, double radius) {
    kelvra_vertex_table& table = cad().vertices;
    vx_vector<int>& changed = cad().changed_vertices;
    // Clears the marks of an earlier pass and fits the array to the present vertex count, which
    // the last pass has changed.
    changed.assign(table.count(), 0);
    for (int v = 0; v < table.count(); ++v) {
      if (distance(table.xyz[v], centre) > radius) continue;
      changed[v] = 1;
      table.sizes[v].metric = kelvra_metric::isotropic(kSize / 2);
      if (!process().params.anisotropic) table.sizes[v].iso() = kSize / 2;
    }
    for (kelvra_face& face : cad().faces) {
      // The vertices of a common edge stand in the maps of both faces, so a ball over that edge
      // marks both. A ball within one face leaves the other unmarked.
      face.changed_vertex_count = std::ranges::count_if(face.vertex_map, [&](int v) { return changed[v]; });
      face.flags.assign(kelvra_face_flag::to_mesh, face.changed_vertex_count > 0);
      for (kelvra_edge& edge : face.edges) {
        edge.flags.assign(kelvra_edge_flag::remesh,
                          std::ranges::any_of(edge.line, [&](const auto& on_line) { return changed[on_line.vertex]; }));
      }
    }
  }

  // Expects the sizes and marks that refine() leaves. The marks are cleared only after meshing has
  // used them, and the vertices are compacted and renumbered before the mesh is measured, so that
  // current_mesh() reads final numbers.
  void run_pass(int pass) {
    process().pass = pass;
    ASSERT_EQ(kelvra_generate_mesh_marked(cad()), VX_OK) << log();
    ASSERT_EQ(kelvra_patch_compute_line_maps(cad()), VX_OK);
    kelvra_generate_clear_marks(cad());
    kelvra_generate_compact_vertices(cad());
    kelvra_generate_renumber(cad());
    const mesh_report report = measure(current_mesh());
    EXPECT_TRUE(is_sound_surface(report, 0));
    // Two unit squares less the hole of 0.2 by 0.2: 2 - 0.04. A flat sheet with one hole has Euler
    // number 0.
    EXPECT_NEAR(report.area, 1.96, 1e-9);
  }

  mesh_snapshot current_mesh() const {
    mesh_snapshot mesh;
    mesh.points.assign(cad().vertices.xyz.begin(), cad().vertices.xyz.end());
    for (const kelvra_face& face : cad().faces) {
      for (const kelvra_local_element& element : face.mesh->active_elements()) {
        std::vector<int>& corners = mesh.elements.emplace_back().corners;
        // Elements number their vertices from 1 within the face, while the map starts at 0 and
        // gives table indices from 0. Local vertex 1 reads entry 0; if that holds 7, the corner
        // becomes 8, since the snapshot counts from 1 too.
        for (int k = 0; k < element.kind; ++k) corners.push_back(face.vertex_map.at(element.vertices[k] - 1) + 1);
      }
    }
    return mesh;
  }

  // In the order of their coordinates.
  std::vector<vec3> vertices_near(vec3 centre, double radius) const {
    std::vector<vec3> near;
    std::ranges::copy_if(cad().vertices.xyz, std::back_inserter(near),
                         [&](vec3 p) { return distance(p, centre) < radius; });
    // Sorting makes lists from two passes comparable although the passes renumber the vertices.
    // The model lies in z = 0, so x and y are enough.
    std::ranges::sort(near, {}, [](vec3 p) { return std::pair(p.x, p.y); });
    return near;
  }

  // Counts within 0.12 of the centre, well inside the refined ball of 0.15, to keep away from its
  // rim. Half the size in both directions would give four times the vertices; a ratio from 2.3 to
  // 3.7 passes.
  void expect_refinement(vec3 centre, int pass) {
    const size_t before = vertices_near(centre, 0.12).size();
    refine(centre, 0.15);
    run_pass(pass);
    // Less than four times as many, since the size grows between the background's vertices.
    EXPECT_NEAR(1.0 * vertices_near(centre, 0.12).size() / before, 3, 0.7);
  }
};

INSTANTIATE_TEST_SUITE_P(Metrics, LaterPass, testing::Values("isotropic", "anisotropic"));

TEST_P(LaterPass, WholeFaceFollowsItsBackgroundAndUnmarkedFacesStay) {
  // This disc ends at x = 1.05, and the ball refined below at x = 0.65. The common edge at x = 1
  // therefore has no changed vertex, the second face is not marked, and its vertices must stay
  // exactly equal.
  const std::vector<vec3> other_face = vertices_near({1.5, 0.5, 0}, 0.45);
  expect_refinement({0.5, 0.5, 0}, 2);
  EXPECT_EQ(vertices_near({1.5, 0.5, 0}, 0.45), other_face);
}

TEST_P(LaterPass, IslandsLeaveTheRestOfTheirFaces) {
  const vec3 far_corner{0.2, 0.8, 0};
  // The disc holds the point imposed at (0.21, 0.77). Its centre is 0.58 from the first ball's and
  // 0.82 from the second's, while the radii add up to only 0.33.
  const std::vector<vec3> untouched = vertices_near(far_corner, 0.18);
  // Within a face, then across the common edge: the second background is what the first island left.
  expect_refinement({0.5, 0.3, 0}, 3);
  // The ball spans x from 0.85 to 1.15, so both faces and their common edge are meshed again.
  expect_refinement({1, 0.6, 0}, 4);
  EXPECT_EQ(vertices_near(far_corner, 0.18), untouched);
}

TEST_P(LaterPass, BackgroundInterpolatesALinearFieldEverywhereInTheFace) {
  // Linear interpolation in a triangle gives a linear field back exactly but for rounding, so a
  // larger error points to a wrong triangle or wrong weights.
  const auto field = [](vec3 p) { return 0.1 + 0.05 * p.x + 0.2 * p.y; };
  const bool anisotropic = process().params.anisotropic;
  kelvra_vertex_table& table = cad().vertices;
  for (int v = 0; v < table.count(); ++v) {
    table.sizes[v].metric = kelvra_metric::isotropic(field(table.xyz[v]));
    if (!anisotropic) table.sizes[v].iso() = table.sizes[v].metric.h[0];
  }
  kelvra_face& face = cad().faces[0];
  ASSERT_EQ(kelvra_discrete_face_new(face), VX_OK);
  kelvra_discrete_face& background = *face.background;
  ASSERT_EQ(kelvra_discrete_face_build_adjacency(background), VX_OK);

  for (int i = 1; i < 200; ++i) {
    // 37 and 200 have no common factor, so v takes each multiple of 0.005 strictly between 0 and 1
    // once, scattered over the square: i = 1 gives (0.005, 0.185), i = 6 gives (0.03, 0.11).
    const vec2 uv{i / 200.0, i * 37 % 200 / 200.0};
    const int triangle = kelvra_discrete_face_locate(background, uv, i % 2);
    ASSERT_NE(triangle, 0);
    const double size =
        anisotropic
            ? kelvra_discrete_face_interpolate_metric(background, uv, triangle, kelvra_metric::isotropic(1)).h[1]
            : kelvra_discrete_face_interpolate_size(background, process().params, uv, triangle);
    EXPECT_NEAR(size, field({uv.x, uv.y, 0}), 1e-5);
  }
  // Triangles are numbered from 1; 0 says that none holds the point.
  EXPECT_EQ(kelvra_discrete_face_locate(background, {50, 50}, 0), 0);
}

// A real gradation, whose third and fourth passes mesh islands across seams and around poles.
TEST(GradedPasses, ClosedSurfacesStaySoundOnAnyNumberOfThreads) {
  const vornix_space_size_fn size = [](const double* xyz, double* h, void* spot) -> vornix_status {
    *h = distance(vec3::load(xyz), *static_cast<vec3*>(spot)) < 0.25 ? 0.03 : 0.25;
    return VORNIX_OK;
  };
  // Entries 0, 3 and 5 are the diagonal of the symmetric tensor, and a value m asks for the length
  // 1 / sqrt(m): near the spot 0.05 along x and z but 0.025 along y, elsewhere 0.25.
  const vornix_space_metric_fn metric = [](const double* xyz, double* tensor, void* spot) -> vornix_status {
    const bool near = distance(vec3::load(xyz), *static_cast<vec3*>(spot)) < 0.25;
    tensor[0] = tensor[5] = near ? 400 : 16;
    tensor[3] = near ? 1600 : 16;
    return VORNIX_OK;
  };
  struct test_case {
    bool torus;
    vec3 spot;
  };
  for (auto [torus, spot] : {test_case{false, {1, 0, 0}}, {false, {0, 0, 1}}, {true, {1.4, 0, 0}}}) {
    for (const bool anisotropic : {false, true}) {
      SCOPED_TRACE(testing::Message() << spot.x << (anisotropic ? " anisotropic" : " isotropic"));
      std::vector<mesh_snapshot> meshes;
      for (const char* threads : {"1", "4"}) {
        mesher_run run;
        torus ? run.model.torus({}, 1, 0.4) : run.model.sphere({}, 1);
        vornix_cad_set_thread_safety(run.model.cad(), 1);
        const int type = anisotropic ? VORNIX_SIZEMAP_SPACE_METRIC : VORNIX_SIZEMAP_SPACE_SIZE;
        // The cast drops the signature, so the type passed with the function must match it.
        const auto function = reinterpret_cast<vornix_sizemap_fn>(anisotropic ? metric : size);
        vornix_kelvra_set_sizemap(run.session(), vornix_sizemap_new(run.model.cad(), type, function, &spot));
        run.set({{"use_dravel", "no"}, {"physical_size_mode", "local"}, {"max_number_of_threads", threads}});
        run.set({{"metric", anisotropic ? "anisotropic" : "isotropic"}});
        ASSERT_EQ(run.compute({{"gradation", "1.3"}, {"gradation_iterations", "3"}}), VORNIX_OK) << run.log();
        EXPECT_TRUE(is_sound_solid(run.report(), torus ? 0 : 2));
        EXPECT_LT(run.report().side_length.max, 0.25 * 1.6);
        meshes.push_back(run.snapshot());
      }
      // The first snapshot was made with one thread and the second with up to four; the mesh may
      // not depend on that.
      EXPECT_TRUE(meshes[0] == meshes[1]);
    }
  }
}

}  // namespace
