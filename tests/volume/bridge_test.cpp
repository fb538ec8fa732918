// The kernel through its bridge, with the settings that the surface mesher never changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "volume/bridge_run.h"
#include "volume/store/flags.h"
#include "vornix/tag_system.h"

namespace {

using namespace volume_test;

surface cube_with_twin_corner() {
  surface cube = unit_cube();
  cube.points.push_back(cube.points[6]);
  cube.triangles[2] = {5, 6, 9};  // one triangle uses the twin
  return cube;
}

// The adapter reads composite tags from the surface's own system; positions outside 1..count are no tag.
TEST(VolumeBridge, TheAdapterTagSystemAnswersOnlyWithinACompositesCount) {
  owned_meshes plain;
  fill(plain.surface_mesh, unit_cube());
  QARMshHeld<KelvraQarMesh> untagged(new KelvraQarMesh(plain.surface_mesh));
  QARMshHeld<QARMshTagSystem> none(untagged->NewTagSystem());
  EXPECT_EQ(none->BaseTagCount(5), 0);
  EXPECT_EQ(none->BaseTag(5, 1), 0);

  owned_meshes tagged;
  fill(tagged.surface_mesh, unit_cube());
  vornix_tag_system* system = vornix_tag_system_new(4);
  const int32_t bases[2] = {7, 3};
  int32_t composite = 0;
  ASSERT_EQ(vornix_tag_system_get_composite_tag(system, bases, 2, &composite), VORNIX_OK);
  ASSERT_EQ(vornix_mesh_set_tag_system(tagged.surface_mesh, system), VORNIX_OK);
  QARMshHeld<KelvraQarMesh> adapter(new KelvraQarMesh(tagged.surface_mesh));
  QARMshHeld<QARMshTagSystem> tags(adapter->NewTagSystem());
  EXPECT_EQ(tags->BaseTagCount(composite), 2);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{-1, 0}, {0, 0}, {1, 3}, {2, 7}, {3, 0}, {1000, 0}};
  for (const auto& [k, tag] : expected) EXPECT_EQ(tags->BaseTag(composite, k), tag) << k;
}

TEST(VolumeBridge, AMissingSurfaceVertexFailsWithItsReport) {
  run r(cube_with_twin_corner());
  r.params().SetImportBool(false);
  EXPECT_EQ(r.mesh(), kQARMshFail);
  EXPECT_TRUE(r.bridge.heard_code(8510, kQARMshError));
  EXPECT_TRUE(r.bridge.heard_code(5700, kQARMshWarning));
  EXPECT_TRUE(r.bridge.heard_code(5500, kQARMshError));
  // The uninserted twin is described at its input coordinates, printed fixed with six decimals.
  bool described = false;
  for (const heard& m : r.bridge.messages)
    described = described || (m.code == 8500 && m.text == "pid - 1 : Vertex 9 1.000000 1.000000 1.000000");
  EXPECT_TRUE(described);
}

TEST(VolumeBridge, AResilientInsertionMergesTheVertexItCannotInsert) {
  run plain(unit_cube());
  ASSERT_EQ(plain.mesh(), kQARMshOk);
  run r(cube_with_twin_corner());
  r.params().ResilientInsertion = true;
  ASSERT_EQ(r.mesh(), kQARMshOk);
  int32_t vertices = 0, expected = 0, tetrahedra = 0, triangles = 0;
  vornix_mesh_get_vertex_count(r.output.volume, &vertices);
  vornix_mesh_get_vertex_count(plain.output.volume, &expected);
  EXPECT_EQ(vertices, expected);
  vornix_mesh_get_tetrahedron_count(r.output.volume, &tetrahedra);
  std::set<int> used;
  for (int t = 1; t <= tetrahedra; ++t) {
    int32_t w[4];
    vornix_mesh_get_tetrahedron_vertices(r.output.volume, t, w);
    used.insert(w, w + 4);
  }
  vornix_mesh_get_triangle_count(r.output.volume, &triangles);
  EXPECT_EQ(triangles, 12);
  for (int t = 1; t <= triangles; ++t) {
    int32_t w[3];
    vornix_mesh_get_triangle_vertices(r.output.volume, t, w);
    for (int32_t v : w) EXPECT_TRUE(used.count(v)) << "triangle " << t;
  }
}

TEST(VolumeBridge, TheRobustResolutionKeepsTheCubeWhole) {
  run r(unit_cube());
  r.params().EnforceNumericalResolution = true;
  ASSERT_EQ(r.mesh(), kQARMshOk);
  expect_enclosing_box(r.output.volume, unit_cube(), 1.0);
}

// Consolidated, the export keeps the domain the surface encloses and drops the box around it.
TEST(VolumeBridge, AConsolidatedExportOfATetrahedronKeepsOnlyItsInside) {
  surface tetrahedron;
  const double h = std::sqrt(2.0 / 3.0), c = 1 / std::sqrt(3.0);  // height and circumradius of edge 1
  tetrahedron.points = {{c, 0, 0}, {-c / 2, 0.5, 0}, {-c / 2, -0.5, 0}, {0, 0, h}};
  tetrahedron.triangles = {{1, 3, 2}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}};
  run r(tetrahedron);
  ASSERT_EQ(r.mesh(), kQARMshOk);
  int32_t box_tetrahedra = 0;
  vornix_mesh_get_tetrahedron_count(r.output.volume, &box_tetrahedra);
  EXPECT_GT(box_tetrahedra, 1);

  QARMshHeld<QARIMshMesh> inside(r.bridge.consolidated_export());
  ASSERT_TRUE(inside);
  owned_meshes kept;
  ASSERT_EQ(kelvra_qar_mesh_to_vornix(inside.get(), &kept.volume_context, &kept.volume), 0);
  int32_t vertices = 0, tetrahedra = 0, triangles = 0;
  vornix_mesh_get_vertex_count(kept.volume, &vertices);
  vornix_mesh_get_tetrahedron_count(kept.volume, &tetrahedra);
  vornix_mesh_get_triangle_count(kept.volume, &triangles);
  EXPECT_EQ(tetrahedra, 1);
  EXPECT_EQ(triangles, 4);
  EXPECT_EQ(vertices, 4);
  int32_t w[4];
  vornix_mesh_get_tetrahedron_vertices(kept.volume, 1, w);
  std::array<std::array<double, 3>, 4> corners;
  for (int k = 0; k < 4; ++k) vornix_mesh_get_vertex_coordinates(kept.volume, w[k], corners[k].data());
  EXPECT_NEAR(std::fabs(six_volume(corners)), 1 / std::sqrt(2.0), 1e-12);  // six times the regular tetrahedron's volume
}

TEST(VolumeBridge, ProgressGoesFromZeroToAHundred) {
  run r(unit_cube());
  ASSERT_EQ(r.mesh(), kQARMshOk);
  std::vector<double> progress;
  for (const heard& m : r.bridge.messages)
    if (m.code == 9001) progress.push_back(m.reals.at(0));
  EXPECT_EQ(progress, (std::vector<double>{0, 100}));
}

TEST(VolumeBridge, WorkerProcessesGiveTheSameMeshAndStopCleanly) {
  const surface shape = sphere(20, 20);
  run alone(shape);
  ASSERT_EQ(alone.mesh(), kQARMshOk);
  run workers(shape);
  workers.params().ProcessCount = 3;
  ASSERT_EQ(workers.mesh(), kQARMshOk);
  EXPECT_TRUE(coordinates(workers.output.volume) == coordinates(alone.output.volume));

  for (int stop_at = 1; stop_at <= 9; ++stop_at) {
    run stopped(shape);
    stopped.params().ProcessCount = 3;
    stopped.bridge.stop_at = stop_at;
    const QARMshStatus status = stopped.bridge.Mesh();
    if (stopped.bridge.polls < stop_at) {
      EXPECT_EQ(status, kQARMshOk);
      break;
    }
    EXPECT_EQ(status, kQARMshFail) << stop_at;
    EXPECT_FALSE(stopped.bridge.workers_joinable()) << stop_at;
  }
}


int live_tetrahedra(const ovrin_legacy_mesh& m) {
  int live = 0;
  for (int t = 1; t <= m.tetra_count; ++t) live += m.tetra_vertices[4L * (t - 1)] != 0;
  return live;
}

// A stop asked at the first poll, after the scaling, ends the run before the box of tetrahedra is built.
TEST(VolumeBridge, AStopAskedBetweenStepsEndsTheRunThere) {
  run r(unit_cube());
  r.bridge.stop_at = 1;
  EXPECT_EQ(r.bridge.Mesh(), kQARMshFail);
  EXPECT_EQ(r.bridge.polls, 1);
  EXPECT_EQ(live_tetrahedra(r.bridge.master().mesh), 0);
}

// Two tetrahedra of edge 1, the second upside down, tip to tip. Under the robust measure the numerical resolution is a
// hundredth of the shortest edge: tips 0.03 apart both go in; tips 0.005 apart are one point, and the upper tip,
// whose insertion would swallow the lower one, is set aside as intersecting and reported missing.
TEST(VolumeBridge, TheRobustResolutionIsAHundredthOfTheShortestEdge) {
  for (const double gap : {0.03, 0.005}) {
    SCOPED_TRACE(gap);
    const surface lower = tetrahedron({0, 0, 0}, 1);
    surface upper = lower;
    const double tip = lower.points[3][2], bottom = lower.points[0][2];
    for (auto& p : upper.points) p[2] = 2 * tip + gap - p[2];
    for (auto& t : upper.triangles) std::swap(t[1], t[2]);
    const surface tips = join(lower, upper);
    run r(tips);
    r.params().EnforceNumericalResolution = true;
    r.params().SetImportBool(false);
    r.params().SetVerbose(1);
    if (gap > 0.01) {
      ASSERT_EQ(r.mesh(), kQARMshOk);
      expect_enclosing_box(r.output.volume, tips, 2 * tip + gap - 2 * bottom);
      continue;
    }
    EXPECT_EQ(r.mesh(), kQARMshFail);
    bool set_aside = false;
    for (const heard& m : r.bridge.messages)
      set_aside = set_aside || (m.text.find("Vertices insertion #21") != std::string::npos &&
                                m.text.find("missing 1 / 8 (12.5) ; 1 intersecting") != std::string::npos);
    EXPECT_TRUE(set_aside);
    EXPECT_TRUE(r.bridge.heard_code(8510, kQARMshError));
  }
}

// An anisotropic kernel sizes a vertex of a flat face by the spread of its neighbours: the face normal is an axis of
// its metric, with a size just above the larger one along the face.
TEST(VolumeBridge, AnAnisotropicKernelSizesAFlatFaceAcrossItsNormal) {
  const surface slab = grid_slab();
  run r(slab);
  r.params().Metric = 1;
  ASSERT_EQ(r.mesh(), kQARMshOk);
  expect_enclosing_box(r.output.volume, slab, 4.0);
  const ovrin_legacy_mesh& m = r.bridge.master().mesh;
  ASSERT_EQ(m.size_dimension, 6);
  const double centre[3] = {2, 2, 1};
  int v = 0;
  for (int w = 1; w <= m.vertex_count && v == 0; ++w) {
    bool here = true;
    for (int k = 0; k < 3; ++k)
      here = here && std::fabs(m.vertex_xyz[3L * (w - 1) + k] - (centre[k] * m.normalisation_scale[k] + m.normalisation_offset[k])) < 1e-9;
    if (here) v = w;
  }
  ASSERT_NE(v, 0);
  const double* t = m.vertex_metric + 6L * (v - 1);
  // The tensor is stored xx, xy, yy, xz, yz, zz; the normal is z.
  ASSERT_GT(t[5], 0.0);
  EXPECT_NEAR(t[3], 0.0, 1e-12 * t[5]);
  EXPECT_NEAR(t[4], 0.0, 1e-12 * t[5]);
  const double trace = t[0] + t[2], det = t[0] * t[2] - t[1] * t[1];
  const double smaller = trace / 2 - std::sqrt(trace * trace / 4 - det);
  ASSERT_GT(smaller, 0.0);
  EXPECT_NEAR(t[5] * 1.01, smaller, 1e-12 * smaller);
}

// A sphere of 3542 vertices gets a second armour of 2 x 2 x 2 cells over its box enlarged by a hundredth, whose
// centres are inside it; a small tetrahedron puts a surface vertex on one of them. No pass can insert it onto the
// armour vertex, until the last chance moves the armour vertex aside.
TEST(VolumeBridge, AVertexOnAnArmourVertexGoesInOnceTheArmourMoves) {
  surface s = sphere(60, 60);
  const int base = static_cast<int>(s.points.size());
  const double centre = -1.02 + 1.5 * 2.04 / 2;  // of the upper cell on each axis
  for (const std::array<double, 3>& p : {std::array<double, 3>{centre, centre, centre}, {0.41, 0.53, 0.52},
                                         {0.52, 0.41, 0.54}, {0.53, 0.52, 0.41}})
    s.points.push_back(p);
  for (const std::array<int, 3>& t : {std::array<int, 3>{1, 3, 2}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}})
    s.triangles.push_back({base + t[0], base + t[1], base + t[2]});
  run r(s);
  r.params().SetVerbose(1);
  ASSERT_EQ(r.mesh(), kQARMshOk);
  bool moved_in = false;
  for (const heard& m : r.bridge.messages)
    moved_in = moved_in || m.text.find("last conservative chance : 1 - 0 : 0 remaining") != std::string::npos;
  EXPECT_TRUE(moved_in);
  expect_enclosing_box(r.output.volume, s, 2.0);
}

// A size specification on some triangles adds a lattice of 11 x 6 x 6 armour vertices around the other ones, a box
// of extents 2, 1, 1, enlarged by 0.55 of its extents on every side.
TEST(VolumeBridge, SizeSpecificationsAddTheThirdArmourAroundTheRest) {
  surface bar = unit_cube();
  for (auto& p : bar.points) p[0] *= 2;
  const surface shape = join(bar, tetrahedron({6, 0.5, 0.5}, 0.5));
  run r(shape);
  r.params().SetVerbose(1);
  ovrin::kernel::EntityEntry entry;
  entry.integers = {13, 14, 15, 16};  // the tetrahedron's triangles
  entry.items.resize(1);
  r.bridge.master().context.entity_maps.map(4)[ovrin::kernel::EntityKey{1}] = entry;
  ASSERT_EQ(r.mesh(), kQARMshOk);
  bool counted = false, inserted = false;
  for (const heard& m : r.bridge.messages) {
    counted = counted || (m.text.starts_with("pid - 1 : Third armor : ") && m.text.ends_with(" -> 10 5 5"));
    inserted = inserted || m.text == "pid - 1 : Third armor vertices : 396/396";
  }
  EXPECT_TRUE(counted);
  EXPECT_TRUE(inserted);
  expect_enclosing_box(r.output.volume, shape, 6 + 0.5 / std::sqrt(3.0));
  const ovrin_legacy_mesh& m = r.bridge.master().mesh;
  int lattice = 0;
  for (int v = 1; v <= m.vertex_count; ++v) lattice += (m.vertex_flags[v - 1] & ovrin::store::kVertexKindMask) == 2;
  EXPECT_EQ(lattice, 396);
}

struct mesh_file {
  std::vector<std::array<double, 3>> vertices;
  std::vector<std::array<int, 4>> triangles;  // three vertices and the tag
  int tetrahedra = 0;  // an empty section is not written
};

// The sections of a .mesh file that the dumps write.
mesh_file read_mesh_file(const std::string& name) {
  std::ifstream in(name);
  mesh_file out;
  std::string word;
  while (in >> word) {
    int count = 0;
    if (word == "Vertices") {
      in >> count;
      out.vertices.resize(count);
      for (auto& v : out.vertices) in >> v[0] >> v[1] >> v[2] >> word;
    } else if (word == "Triangles") {
      in >> count;
      out.triangles.resize(count);
      for (auto& t : out.triangles) in >> t[0] >> t[1] >> t[2] >> t[3];
    } else if (word == "Tetrahedra") {
      in >> out.tetrahedra;
    }
  }
  return out;
}

// Debugging, the kernel writes every message to its log and dumps its mesh before the scaling and the insertion.
TEST(VolumeBridge, DebuggingWritesTheLogAndTheStepDumps) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("volume-debug-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string prefix = (dir / "run").string();
  const surface cube = unit_cube();
  run r([&](vornix_mesh* mesh) {
    fill(mesh, cube);
    for (int t = 1; t <= 12; ++t) vornix_mesh_set_triangle_tag(mesh, t, 100 + (t + 1) / 2);
  });
  r.params().Debug = true;
  r.params().DebugPrefix = prefix;
  r.params().SetVerbose(1);
  ASSERT_EQ(r.mesh(), kQARMshOk);

  std::ifstream in(prefix + "_kernel_1.log");
  ASSERT_TRUE(in.good());
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* entry : {"[Ovrin-] pid - 1 : Running algorithm Vertex-Insertion ...\n",
                            "[Ovrin-] 2 9001 pid - 1 : Progress\nMessage D : 1 0 \n",
                            "[Ovrin-] 2 9001 pid - 1 : Progress\nMessage D : 1 100 \n"})
    EXPECT_NE(log.find(entry), std::string::npos) << entry;

  // Before the scaling: the surface as imported, each triangle with its tag.
  const mesh_file before = read_mesh_file(prefix + "_before_scaling.meshb");
  ASSERT_EQ(before.vertices.size(), 8u);
  for (int v = 0; v < 8; ++v) EXPECT_EQ(before.vertices[v], cube.points[v]);
  ASSERT_EQ(before.triangles.size(), 12u);
  for (int t = 0; t < 12; ++t) {
    EXPECT_EQ(before.triangles[t][3], 100 + (t + 2) / 2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(before.triangles[t][k], cube.triangles[t][k]);
  }
  EXPECT_EQ(before.tetrahedra, 0);
  // Before the insertion: the armoured box, whose tetrahedra the surface vertices then split.
  const mesh_file armoured = read_mesh_file(prefix + "_before_vertex_insertion.meshb");
  EXPECT_GT(armoured.tetrahedra, 5);
  EXPECT_GT(armoured.vertices.size(), 8u);
  std::filesystem::remove_all(dir);
}

// Two regular tetrahedra side by side, the triangles of each tagged with its number; the first is filled with four
// tetrahedra of tag 7 around its centre.
void two_tetrahedra(vornix_mesh* mesh) {
  surface shape = join(tetrahedron({0, 0, 0}, 1), tetrahedron({3, 0, 0}, 1));
  shape.points.push_back({0, 0, 0});
  fill(mesh, shape);
  for (int t = 1; t <= 8; ++t) vornix_mesh_set_triangle_tag(mesh, t, t <= 4 ? 1 : 2);
  vornix_mesh_set_tetrahedron_count(mesh, 4);
  for (int t = 1; t <= 4; ++t) {
    const auto& f = shape.triangles[t - 1];
    const int32_t w[4] = {f[0], f[2], f[1], 9};
    vornix_mesh_set_tetrahedron_vertices(mesh, t, w);
    vornix_mesh_set_tetrahedron_tag(mesh, t, 7);
  }
}

struct part {
  int32_t tetrahedra = 0, triangles = 0;
  double volume = 0;
  std::set<int32_t> triangle_tags, tetrahedron_tags;
};

part read_part(const QARIMshMesh* mesh) {
  part out;
  owned_meshes kept;
  EXPECT_EQ(kelvra_qar_mesh_to_vornix(mesh, &kept.volume_context, &kept.volume), 0);
  vornix_mesh_get_tetrahedron_count(kept.volume, &out.tetrahedra);
  vornix_mesh_get_triangle_count(kept.volume, &out.triangles);
  for (int t = 1; t <= out.triangles; ++t) {
    int32_t tag = 0;
    vornix_mesh_get_triangle_tag(kept.volume, t, &tag);
    out.triangle_tags.insert(tag);
  }
  for (int t = 1; t <= out.tetrahedra; ++t) {
    int32_t w[4], tag = 0;
    vornix_mesh_get_tetrahedron_vertices(kept.volume, t, w);
    vornix_mesh_get_tetrahedron_tag(kept.volume, t, &tag);
    out.tetrahedron_tags.insert(tag);
    std::array<std::array<double, 3>, 4> p;
    for (int k = 0; k < 4; ++k) vornix_mesh_get_vertex_coordinates(kept.volume, w[k], p[k].data());
    out.volume += six_volume(p) / 6;
  }
  return out;
}

const double kTetrahedronVolume = 1 / (6 * std::sqrt(2.0));

// Once consolidated, the plain export keeps what is to be kept: without the domains the kernel made itself, the
// tetrahedron that had no tetrahedra of its own loses its inside and its faces.
TEST(VolumeBridge, ADomainNotKeptTakesItsFacesAlong) {
  run r(two_tetrahedra);
  r.params().NonOriginalDomainsToKeep = false;
  ASSERT_EQ(r.bridge.Mesh(), kQARMshOk);
  QARMshHeld<QARIMshMesh> consolidated(r.bridge.consolidated_export());
  ASSERT_TRUE(consolidated);
  const part inside = read_part(consolidated.get());
  EXPECT_NEAR(inside.volume, 2 * kTetrahedronVolume, 1e-12);
  EXPECT_EQ(inside.tetrahedron_tags, (std::set<int32_t>{0, 7}));
  QARMshHeld<QARIMshMesh> plain(r.bridge.GetMesh());
  ASSERT_TRUE(plain);
  const part kept = read_part(plain.get());
  EXPECT_NEAR(kept.volume, kTetrahedronVolume, 1e-12);
  EXPECT_EQ(kept.triangles, 4);
  EXPECT_EQ(kept.triangle_tags, (std::set<int32_t>{1}));
  EXPECT_EQ(kept.tetrahedron_tags, (std::set<int32_t>{7}));
}

}  // namespace
