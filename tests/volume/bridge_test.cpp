// The kernel through its bridge, with the settings that the surface mesher never changes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "volume/bridge/adapter.h"
#include "volume/bridge/bridge.h"
#include "volume/bridge/export.h"
#include "volume/kernel/scheduler.h"
#include "volume/surfaces.h"
#include "vornix/tag_system.h"

namespace {

using namespace volume_test;

struct heard {
  int32_t code;
  int32_t severity;
  std::string text;
  std::vector<double> reals;
};

// A bridge that keeps every message and may ask to stop at the nth poll.
class listening_bridge : public QARIMshOvrinforSelk<0> {
 public:
  // Worker processes report on their own threads.
  void MessageCallback(const QARMshMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const double* reals = nullptr;
    const int32_t count = message.GetAttachedData(reals);
    messages.push_back({message.Code(), message.Severity(), message.GetDescription(), {reals, reals + count}});
  }
  int InterruptCallback() override { return ++polls == stop_at ? 1 : 0; }
  bool workers_joinable() const { return scheduler->HasJoinableWorkers(); }
  // The export that keeps only the domains the surface encloses.
  QARIMshMesh* consolidated_export() { return ovrin::kernel::Export(*scheduler, false, false, true, 0); }

  bool heard_code(int32_t code, int32_t severity) const {
    for (const heard& m : messages)
      if (m.code == code && m.severity == severity) return true;
    return false;
  }

  std::vector<heard> messages;
  int polls = 0;
  int stop_at = 0;

 private:
  std::mutex mutex_;
};

struct run {
  explicit run(const surface& shape) {
    fill(input.surface_mesh, shape);
    adapter = new KelvraQarMesh(input.surface_mesh);
    EXPECT_EQ(bridge.ImportMesh(adapter), kQARMshOk);
  }
  ~run() {
    if (adapter) adapter->Release();
  }
  ovrin::kernel::UserParams& params() { return bridge.master().context.user_params; }
  // Meshes, then converts the result into `output`.
  QARMshStatus mesh() {
    const QARMshStatus status = bridge.Mesh();
    if (status != kQARMshOk) return status;
    QARMshHeld<QARIMshMesh> result(bridge.GetMesh());
    if (!result) return kQARMshFail;
    return kelvra_qar_mesh_to_vornix(result.get(), &output.volume_context, &output.volume);
  }

  owned_meshes input, output;
  KelvraQarMesh* adapter = nullptr;
  listening_bridge bridge;
};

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

}  // namespace
