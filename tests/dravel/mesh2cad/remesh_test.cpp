// Input meshes with constraints, remeshed through the public interface.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/allocator.h"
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

bool near(vec3 a, vec3 b) { return distance(a, b) < 1e-9; }

// The surface with three vertices of its own for each triangle, as an export that does not weld writes it.
input_mesh unwelded(const input_mesh& welded) {
  input_mesh soup;
  for (const input_mesh::element& t : welded.triangles) {
    input_mesh::element copy = t;
    for (int& v : copy.vertices) v = soup.add(welded.vertices[v - 1]);
    soup.triangles.push_back(copy);
  }
  return soup;
}

// Each triangle of an unwelded surface is a face of its own, bounded by three lines. The most bytes that the run holds
// at once, as the allocator counts them, bound what a triangle costs: 9,400 here, held while the CAD is repaired, by
// the repair's model beside the CAD made of the input and the repaired CAD, whose edges share the input's points and
// whose faces share its planes. The end of the meshing holds a little less: the two CADs, the line mesher and the
// mesher's model of the faces and lines, about a third, a quarter and a quarter of it. A grid in space kept past the
// lines' run, a repaired edge that copied its points or a face its plane, points in three blocks of their own, or room
// in every edge for an affine map and the ends of a straight edge, each cost a hundred bytes or more. The end of the
// meshing would be the peak again, some eighty bytes above this, were the line mesher to keep room that it does not use
// (twenty-one entries in the grid of a face of three segments, the thin-strip reach past its sweep, a table of its own
// for the uses of each CAD edge) and the records of faces and curves room for a host's approximation and the map of a
// face's corners.
TEST(Remesh, AnUnweldedSurfaceCostsBoundedBytesATriangle) {
  constexpr int64_t kBytesATriangle = 9'460;
  const input_mesh soup = unwelded(icosphere(4));
  const int triangles = static_cast<int>(soup.triangles.size());
  constrained_run run(soup);
  vx_allocator_count_bytes(true);
  const vornix_status status = run.remesh({{"global_physical_size", "0.05r"}, {"max_number_of_threads", "1"}});
  const int64_t peak = vx_allocator_peak_bytes();
  vx_allocator_count_bytes(false);
  ASSERT_GE(status, VORNIX_OK) << run.log();
  int32_t made = 0;
  vornix_mesh_get_triangle_count(run.mesh(), &made);
  EXPECT_EQ(made, triangles);
  EXPECT_LT(peak / triangles, kBytesATriangle) << peak / triangles << " bytes a triangle";
}

// Each hole cuts the flat patch that meets it. A patch that went back to the start after every cut would cost the
// faces it had grown at each one, some thirty times the run without holes here; a renumbering that flooded every
// component around each cut, or a save that copied the whole class at each attempt, the faces of the sphere.
TEST(Remesh, HolesCostLittleMoreThanTheirFaces) {
  constexpr int kHoles = 512;
  double seconds[2] = {};
  for (const int holes : {0, kHoles}) {
    constrained_run run(holes == 0 ? icosphere(5) : with_holes(icosphere(5), holes));
    const std::clock_t start = std::clock();
    ASSERT_EQ(run.remesh({{"global_physical_size", "0.05r"}}), VORNIX_OK) << run.log();
    seconds[holes != 0] = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_TRUE(is_sound_surface(measure(run.mesh()), 2 - holes));
  }
  EXPECT_LT(seconds[1], 5 * seconds[0]) << seconds[0] << " s of processor time without holes";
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

}  // namespace
