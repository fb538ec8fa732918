// Input meshes with defects and constraints, remeshed through the public interface.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "input_meshes.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"

namespace {

// A session that is given a surface mesh in place of a CAD, which the host may still complete before the run.
struct constrained_run : mesher_run {
  explicit constrained_run(const input_mesh& described) : input(described.make(context())) {}

  vornix_status remesh(mesher_options options = {}) {
    EXPECT_EQ(set_mesh(input.get()), VORNIX_OK);
    options.insert(options.begin(), {{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}});
    return compute(options);
  }

  vx_owned<vornix_mesh> input;
};

input_mesh tagged_cube() {
  input_mesh m = cube_of_triangles();
  for (size_t i = 0; i < m.triangles.size(); ++i) m.triangles[i].tag = static_cast<int>(i / 2) + 1;
  return m;
}

vornix_status shift_along_x(const double xyz[3], double image[3], void*) {
  image[0] = xyz[0] + 1;
  image[1] = xyz[1];
  image[2] = xyz[2];
  return VORNIX_OK;
}

bool near(vec3 a, vec3 b) { return distance(a, b) < 1e-9; }

TEST(Remesh, ACubeWithAZeroLengthSideIsCleanedFirst) {
  // A vertex doubles the first corner; a triangle on both is flat, the other uses the double.
  input_mesh m = cube_of_triangles();
  const int twin = m.add(m.vertices[0]);
  auto& split = m.triangles[0].vertices;
  m.triangles.push_back({{split[0], split[1], twin}});
  split[0] = twin;
  std::remove("resilient.mesh");
  constrained_run run(m);
  ASSERT_EQ(run.remesh(), VORNIX_OK) << run.log();
  const mesh_report report = run.report();
  EXPECT_TRUE(is_sound_solid(report, 2));
  EXPECT_NEAR(report.area, 6, 1e-9);
  for (const vec3 corner : cube_of_triangles().vertices) {
    const auto points = run.snapshot().points;
    EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](vec3 p) { return near(p, corner); }));
  }
  EXPECT_TRUE(std::ifstream("resilient.mesh").good());
}

TEST(Remesh, AFacePeriodicityNeedsOneFacePerTag) {
  for (const bool ambiguous : {false, true}) {
    input_mesh m = tagged_cube();
    // Sides 3 and 4 of the cube are the planes x = 0 and x = 1.
    if (ambiguous) m.triangles[0].tag = m.triangles[1].tag = 3;
    constrained_run run(m);
    const int32_t first = 3, second = 4;
    vornix_mesh_add_face_multiple_periodicity(run.input.get(), &first, 1, &second, 1, shift_along_x, nullptr);
    run.remesh();
    const auto refused = run.messages(3008005);
    ASSERT_EQ(refused.size(), ambiguous ? 1u : 0u) << run.log();
    if (ambiguous) {
      EXPECT_EQ(refused[0].text, "Face periodicity #1 cannot be respected. Issue when processing input mesh\n");
      EXPECT_EQ(refused[0].integers, (std::vector<int>{1, 1, 3, 1, 4}));
    }
  }
}

TEST(Remesh, KeepsRequiredTrianglesDiscretizationsAndFreeLines) {
  input_mesh m = square_grid(8);
  constexpr int kBorderTag = 7, kLineTag = 3;
  // The border y = 0 runs through vertices 1 to 9; it is tagged, and imposed at five of them.
  for (int i = 1; i <= 8; ++i) m.edges.push_back({{i, i + 1}, kBorderTag});
  m.triangles[20].required = true;
  const int a = m.add({0, 0, 1}), b = m.add({0.5, 0, 1}), c = m.add({0.5, 0.5, 1});
  m.edges.push_back({{a, b}, kLineTag});
  m.edges.push_back({{b, c}, kLineTag});
  constrained_run run(m);
  const int32_t imposed[] = {1, 2, 5, 6, 9};
  std::vector<double> xyz;
  for (const int v : imposed) xyz.insert(xyz.end(), {(v - 1) / 8.0, 0, 0});
  vornix_mesh_set_required_discretization_on_reference_line(run.input.get(), kBorderTag, 5, imposed, xyz.data());
  ASSERT_EQ(run.remesh(), VORNIX_OK) << run.log();

  const mesh_snapshot result = run.snapshot();
  std::vector<double> on_border;
  for (const vec3 p : result.points) {
    if (p.z == 0 && std::abs(p.y) < 1e-12) on_border.push_back(p.x);
  }
  std::sort(on_border.begin(), on_border.end());
  ASSERT_EQ(on_border.size(), 5u) << run.log();
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(on_border[i], (imposed[i] - 1) / 8.0, 1e-12);

  const auto corners = m.triangles[20].vertices;
  const bool kept = std::any_of(result.elements.begin(), result.elements.end(), [&](const mesh_element& e) {
    if (e.corners.size() != 3) return false;
    for (int k = 0; k < 3; ++k) {
      if (!near(result.vertex(e.corners[k]), m.vertices[corners[0] - 1])) continue;
      return near(result.vertex(e.corners[(k + 1) % 3]), m.vertices[corners[1] - 1]) &&
             near(result.vertex(e.corners[(k + 2) % 3]), m.vertices[corners[2] - 1]);
    }
    return false;
  });
  EXPECT_TRUE(kept);

  double line_length = 0;
  for (const mesh_element& e : result.edges) {
    if (e.tag == kLineTag) line_length += distance(result.vertex(e.corners[0]), result.vertex(e.corners[1]));
  }
  EXPECT_NEAR(line_length, 1.0, 1e-9);
}

double largest_radial_error(const mesh_snapshot& mesh) {
  double worst = 0;
  for (const vec3 p : mesh.points) worst = std::max(worst, std::abs(norm(p) - 1));
  return worst;
}

TEST(Remesh, SecondOrderNodesBringTheResultCloserToTheSphere) {
  std::vector<double> errors;
  for (const bool quadratic : {false, true}) {
    input_mesh m = icosphere(3);
    std::vector<std::array<int32_t, 3>> nodes;
    std::map<std::pair<int, int>, int> middles;
    for (const auto& t : m.triangles) {
      if (!quadratic) break;
      std::array<int32_t, 3>& sides = nodes.emplace_back();
      for (int k = 0; k < 3; ++k) {
        const auto key = std::minmax(t.vertices[k], t.vertices[(k + 1) % 3]);
        auto [at, fresh] = middles.try_emplace(key, 0);
        if (fresh) at->second = m.add(normalized(midpoint(m.vertices[key.first - 1], m.vertices[key.second - 1])));
        sides[k] = at->second;
      }
    }
    constrained_run run(m);
    for (int t = 0; t < static_cast<int>(nodes.size()); ++t) {
      vornix_mesh_set_triangle_extra_vertices(run.input.get(), t + 1, VORNIX_EXTRA_VERTICES_TRIANGLE, nodes[t].data());
    }
    ASSERT_EQ(run.remesh({{"deformation_control_level", "high"}}), VORNIX_OK) << run.log();
    EXPECT_TRUE(is_sound_solid(run.report(), 2));
    errors.push_back(largest_radial_error(run.snapshot()));
  }
  // The linear faces lie up to the input's sag inside the sphere, the quadratic ones far closer.
  EXPECT_LT(errors[1], 0.01 * errors[0]);
}

}  // namespace
