#include <gtest/gtest.h>

#include <thread>

#include "api/host.h"
#include "process/process.h"
#include "proximity/slab.h"
#include "proximity/volume.h"
#include "support/processor_time.h"
#include "util/cad_access.h"
#include "util/clock.h"

namespace {

constexpr const char* kTetraWarning =
    "Warning : failure in proximity processing : keep meshing (volume_proximity_algorithm=tetra is not available: "
    "octree, the default, is)\n";

mesher_options with(mesher_options options, const mesher_options& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

struct slab_case {
  const char* label;
  mesher_options options;
  double mean_side;
};

// The slab is 1 thick; its large faces are 10 x 10.
TEST(VolumeProximity, PutsTheRequestedLayersAcrossTheSlab) {
  const mesher_options proximity = {{"use_volume_proximity", "yes"}};
  const slab_case cases[] = {
      {"two layers", {{"volume_proximity_layers", "2"}}, 0.5},
      {"one layer at half the thickness", {{"volume_proximity_ratio", "0.5"}}, 0.5},
      {"a minimum above the thickness", {{"volume_proximity_layers", "2"}, {"min_size", "0.8"}}, 0.8},
  };
  for (const char* metric : {"isotropic", "anisotropic"}) {
    for (const slab_case& c : cases) {
      mesher_run run;
      add_slab(run.model);
      const auto options = with(with(with(kSlabOptions, proximity), c.options), {{"metric", metric}});
      ASSERT_EQ(run.compute(options), VORNIX_OK) << c.label << run.log();
      const mesh_report report = run.report();
      EXPECT_TRUE(is_sound_solid(report, 2)) << c.label << " " << metric;
      EXPECT_NEAR(report.area, 240, 1e-6) << c.label;
      for (const double height : {0.0, 1.0}) {
        EXPECT_NEAR(mean_side_at_height(run.snapshot(), height), c.mean_side, 0.25 * c.mean_side)
            << c.label << " " << metric;
      }
    }
  }
}

// Proximity sizes that no machine could mesh are refused as soon as they are known, before the gradation, with the
// option that asks for them; a ratio that would make every proximity size the minimum one before anything.
TEST(VolumeProximity, RefusesSizesBeyondTheMemoryAndRatiosThatMakeNoSense) {
  const struct {
    const char* label;
    double thickness;
    mesher_options options;
    const char* refusal;
    vornix_status status;
  } cases[] = {
      {"a slab of 1e-5 asks for 1e12 elements",
       1e-5,
       {{"min_size", "1e-6"}},
       "can hold: volume_proximity_ratio asks for them\n",
       VORNIX_NO_MEMORY},
      {"a ratio of 1e-6 across a slab of 1",
       1,
       {{"min_size", "1e-7"}, {"volume_proximity_ratio", "1e-6"}},
       "can hold: volume_proximity_ratio asks for them\n",
       VORNIX_NO_MEMORY},
      {"a ratio of 1e-300",
       1,
       {{"volume_proximity_ratio", "1e-300"}},
       "makes every proximity size smaller",
       VORNIX_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    mesher_run run;
    run.model.box({0, 0, 0}, {10, 10, c.thickness});
    vornix_status status = VORNIX_ERROR;
    const double seconds = processor_seconds_of(
        [&] { status = run.compute(with(with(kSlabOptions, {{"use_volume_proximity", "yes"}}), c.options)); });
    EXPECT_EQ(status, c.status);
    EXPECT_LT(seconds, 10 * kBuildSlowdown);
    EXPECT_TRUE(run.logged(c.refusal)) << run.log();
  }
}

TEST(VolumeProximity, WithoutTheOptionTheSlabKeepsTheGlobalSize) {
  mesher_run run;
  add_slab(run.model);
  ASSERT_EQ(run.compute(with(kSlabOptions, {{"gradation", "1.3"}})), VORNIX_OK) << run.log();
  EXPECT_GT(mean_side_at_height(run.snapshot(), 0), 1.5);
}

// The tetrahedral algorithm is not available: each pass warns and meshes on with the sizes it had. A gradation pass
// that changes no size ends the passes, so the warning comes once.
TEST(VolumeProximity, TheTetrahedralAlgorithmWarnsAndChangesNothing) {
  mesher_run graded, tetra;
  add_slab(graded.model);
  add_slab(tetra.model);
  ASSERT_EQ(graded.compute(with(kSlabOptions, {{"gradation", "1.3"}})), VORNIX_OK) << graded.log();
  ASSERT_EQ(
      tetra.compute(with(kSlabOptions, {{"use_volume_proximity", "yes"}, {"volume_proximity_algorithm", "tetra"}})),
      VORNIX_OK)
      << tetra.log();
  const auto warnings = std::ranges::count_if(
      tetra.messages(), [](const recorded_message& m) { return m.number == 0 && m.text == kTetraWarning; });
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(graded.snapshot() == tetra.snapshot());
}

TEST(VolumeProximity, SessionsOnTwoThreadsGiveTheMeshesThatTheyGiveAlone) {
  const mesher_options options[] = {
      with(kSlabOptions, {{"use_volume_proximity", "yes"}, {"volume_proximity_layers", "2"}}),
      with(kSlabOptions,
           {{"use_volume_proximity", "yes"}, {"volume_proximity_layers", "3"}, {"use_surface_proximity", "yes"}})};
  mesh_snapshot alone[2], together[2];
  for (const int i : {0, 1}) {
    mesher_run run;
    add_slab(run.model);
    ASSERT_EQ(run.compute(options[i]), VORNIX_OK) << run.log();
    alone[i] = run.snapshot();
  }
  std::thread threads[2];
  for (const int i : {0, 1}) {
    threads[i] = std::thread([&, i] {
      mesher_run run;
      add_slab(run.model);
      EXPECT_EQ(run.compute(options[i]), VORNIX_OK);
      together[i] = run.snapshot();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const int i : {0, 1}) EXPECT_TRUE(alone[i] == together[i]) << i;
  EXPECT_FALSE(alone[0] == alone[1]);
}

TEST(VolumeProximity, DebugModeWritesWhatProximitySaw) {
  const char* files[] = {"debug_new.mesh", "debug_new.bb", "debug_new_2d.mesh", "debug_new_2d.sol"};
  for (const char* debug : {"no", "yes"}) {
    const scratch_directory directory;
    mesher_run run;
    add_slab(run.model);
    const mesher_options options = {{"use_volume_proximity", "yes"},
                                    {"use_surface_proximity", "yes"},
                                    {"debug", debug},
                                    {"debug_directory", directory.path}};
    ASSERT_EQ(run.compute(with(kSlabOptions, options)), VORNIX_OK) << run.log();
    for (const char* file : files) {
      EXPECT_EQ(std::filesystem::exists(directory.path + "/" + file), std::string_view(debug) == "yes") << file;
    }
  }
}

namespace {

// The point id and the edge id that the model gave to the side of `face` from a to b.
struct side_ids {
  int32_t from = 0, edge = 0;
};

side_ids ids_of_side(vornix_cad_face* face, vec3 a, vec3 b) {
  for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
    vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, e);
    auto [t0, t1] = vx_get(vornix_cad_edge_get_range, edge);
    double uv[2][2] = {};
    vec3 ends[2];
    for (int k = 0; k < 2; ++k) {
      vornix_cad_edge_curve(edge, k == 0 ? t0 : t1, uv[k], nullptr, nullptr);
      vornix_cad_face_surface(face, uv[k], ends[k].data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    int32_t first = 0, last = 0;
    vornix_cad_edge_get_extremities(edge, &first, &last);
    if (distance(ends[0], a) < 1e-12 && distance(ends[1], b) < 1e-12)
      return {first, vx_get(vornix_cad_edge_get_id, edge)};
    if (distance(ends[1], a) < 1e-12 && distance(ends[0], b) < 1e-12)
      return {last, vx_get(vornix_cad_edge_get_id, edge)};
  }
  return {};
}

// The slab with its top given as ready faces, which the mesh keeps as they are: two triangles, or one quadrilateral.
void add_slab_with_a_ready_top(example::cad_builder& model, bool one_quadrilateral) {
  using point = example::point3;
  const point low[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  const point high[4] = {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 10, 1}};
  model.polygon({low[0], low[3], low[2], low[1]});
  std::array<side_ids, 4> top;  // the side from corner k to corner k + 1 of the top
  for (int k = 0; k < 4; ++k) {
    const int next = (k + 1) % 4;
    vornix_cad_face* side = model.polygon({low[k], low[next], high[next], high[k]});
    top[k] = ids_of_side(side, vec3{high[k].x, high[k].y, high[k].z}, vec3{high[next].x, high[next].y, high[next].z});
  }
  const auto add_ready = [&](int id, const std::vector<int>& corners, const std::vector<int32_t>& sides) {
    std::vector<double> xyz;
    std::vector<int32_t> points;
    for (const int k : corners) {
      xyz.insert(xyz.end(), {high[k].x, high[k].y, high[k].z});
      points.push_back(top[k].from);
    }
    vornix_cad_polygonal_face* ready =
        vornix_cad_polygonal_face_new(model.cad(), id, vx_count(corners), xyz.data());
    vornix_cad_polygonal_face_set_points_ids(ready, points.data());
    vornix_cad_polygonal_face_set_edges_ids(ready, sides.data());
  };
  if (one_quadrilateral) {
    add_ready(100, {0, 1, 2, 3}, {top[0].edge, top[1].edge, top[2].edge, top[3].edge});
    return;
  }
  constexpr int32_t kDiagonal = 1000;
  add_ready(101, {0, 1, 2}, {top[0].edge, top[1].edge, kDiagonal});
  add_ready(102, {0, 2, 3}, {kDiagonal, top[2].edge, top[3].edge});
}

}  // namespace

// The ready faces of the top are walls of the solid too: the bottom finds the slab's thickness under them, both halves
// of a quadrilateral included, and gets the layers across it that a bottom under a meshed top gets.
TEST(VolumeProximity, ReadyFacesBoundTheSolidLikeMeshedOnes) {
  for (const bool one_quadrilateral : {false, true}) {
    SCOPED_TRACE(one_quadrilateral ? "a ready quadrilateral" : "two ready triangles");
    mesher_run run;
    add_slab_with_a_ready_top(run.model, one_quadrilateral);
    ASSERT_EQ(run.compute(with(kSlabOptions, {{"use_volume_proximity", "yes"}, {"volume_proximity_layers", "4"}})),
              VORNIX_OK)
        << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, 2));
    EXPECT_NEAR(report.area, 240, 1e-6);
    EXPECT_NEAR(mean_side_at_height(run.snapshot(), 0), 0.25, 0.25 * 0.25);
    // Nowhere is the bottom's mesh as coarse as the slab is thick, under either half of the quadrilateral.
    statistic sides;
    const mesh_snapshot mesh = run.snapshot();
    for (const mesh_element& e : mesh.elements) {
      for (size_t k = 0; k < e.corners.size(); ++k) {
        const vec3 a = mesh.vertex(e.corners[k]), b = mesh.vertex(e.corners[(k + 1) % e.corners.size()]);
        if (a.z == 0 && b.z == 0) sides.add(distance(a, b));
      }
    }
    EXPECT_LT(sides.max, 1);
  }
}

// The thickness computation keeps its context's interrupt callback but never asks it, so no run reaches the time
// limit: it is asked here as the context would ask it. The limit is the cost times the seconds of the last pass.
TEST(VolumeProximity, TheTimeLimitIsTheCostTimesTheLastPass) {
  const struct {
    double cost, last_pass, elapsed;
    int32_t stop;
  } cases[] = {{1500, 1, 10, 0}, {1500, 0.001, 10, 1}, {0, 1, 0.5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cost * c.last_pass);
    std::vector<std::string> said;
    kelvra_process process;
    process.on_message = {
        [](vornix_message* message, void* texts) -> vornix_status {
          static_cast<std::vector<std::string>*>(texts)->push_back(vx_get(vornix_message_get_text, message));
          return VORNIX_OK;
        },
        &said};
    process.pass = 2;
    process.params.volume_proximity_max_cost = c.cost;
    process.model.last_pass_seconds = c.last_pass;
    process.model.proximity_start = vx_wall_clock() - c.elapsed;
    int32_t stop = -1;
    EXPECT_EQ(vx_prox_interrupt_on_timeout(&stop, &process.model), VX_OK);
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(said, c.stop ? std::vector<std::string>{"% WARNING : We stop the prox csp->iter 2 \n"}
                           : std::vector<std::string>{});
  }
}

TEST(VolumeProximity, LowersEachSizeToTheProximitySize) {
  const struct {
    float size;
    double proximity, min_size;
    float expected;
  } cases[] = {
      {1.0f, 0.2, 0.0, 0.2f}, {0.1f, 0.2, 0.0, 0.1f},  {1.0f, 0.2, 0.3, 0.3f},   {1.0f, 0.0, 0.3, 0.5f},
      {0.4f, -1, 0.3, 0.3f},  {-1.0f, 0.0, 0.3, 0.3f}, {-1.0f, 0.2, 0.0, -1.0f},
  };
  for (const auto& c : cases) {
    float size = c.size;
    vx_prox_lower_isotropic(size, c.proximity, 1.0, c.min_size);
    EXPECT_FLOAT_EQ(size, c.expected) << c.size << " " << c.proximity << " " << c.min_size;
  }
}

TEST(VolumeProximity, AnAnisotropicSizeKeepsItsAxes) {
  kelvra_params params;
  params.min_size = 0.1;
  params.volume_proximity_ratio = 1;
  params.inverse_ratio = 0.5;
  kelvra_metric metric = {{0, 1, 0}, {0, 0, 1}, {1.0f, 0.15f, 2.0f}, kelvra_priority_geometric};
  vx_prox_lower_anisotropic(metric, 0.5, params);
  EXPECT_EQ(metric.axis1, (vec3f{0, 1, 0}));
  EXPECT_EQ(metric.priority, kelvra_priority_geometric);
  EXPECT_FLOAT_EQ(metric.h[0], 0.3f);  // 0.5, then within twice the smallest
  EXPECT_FLOAT_EQ(metric.h[1], 0.15f);
  EXPECT_FLOAT_EQ(metric.h[2], 0.3f);

  vx_prox_lower_anisotropic(metric, 0, params);
  EXPECT_FLOAT_EQ(metric.h[1], 0.1f);
  EXPECT_FLOAT_EQ(metric.h[0], 0.15f);
}

}  // namespace
