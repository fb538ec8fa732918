#include <gtest/gtest.h>

#include <atomic>

#include "api/host.h"
#include "api/run/run.h"
#include "api/session.h"
#include "generate/generate.h"
#include "models/cad_builder.h"
#include "process/process.h"
#include "proximity/input_mesh.h"
#include "proximity/slab.h"
#include "proximity/surface.h"

namespace {

// The generation loop of a run, on a process that the test holds, so that it can stand in for the core library.
struct process_run : api_host {
  explicit process_run(const option_list& options) : api_host(options) {}

  vx_status run(vx_prox_surface_core core) {
    session->active.cad = model.cad();
    process.context = context.get();
    process.model.cad = model.cad();
    VX_TRY(kelvra_option_apply_to_process(*session, process));
    VX_TRY(vornix_cad_prepare_for_meshing(model.cad()));
    VX_TRY(kelvra_cad_model_init(process.model));
    VX_TRY(kelvra_periodic_collect(process.model));
    VX_TRY(kelvra_process_finalize_sizes(process));
    process.surface_proximity_core = core;
    return kelvra_generate_surface_mesh(process);
  }

  // Over the sides of the elements of the faces whose corners all pass `where`.
  statistic sides(std::function<bool(vec3)> where = [](vec3) { return true; }) const {
    statistic result;
    const kelvra_cad_model& m = process.model;
    for (const kelvra_face& face : m.faces) {
      for (const kelvra_local_element& e : face.mesh->active_elements()) {
        std::vector<vec3> corners;
        for (int k = 0; k < e.kind; ++k) corners.push_back(m.vertices.xyz[face.vertex_map[e.vertices[k] - 1]]);
        if (!std::ranges::all_of(corners, where)) continue;
        for (size_t k = 0; k < corners.size(); ++k) result.add(distance(corners[k], corners[(k + 1) % corners.size()]));
      }
    }
    return result;
  }

  example::cad_builder model{context.get()};
  kelvra_process process;
};

const option_list kSurfaceOptions = {
    {"use_dravel", "no"}, {"physical_size_mode", "global"}, {"global_physical_size", "2"},
    {"max_size", "2"},    {"use_surface_proximity", "yes"}, {"surface_proximity_layers", "2"}};

// What the stand-in of the core library received, from its last call.
struct received_call {
  double factor = 0, max_size = 0, relative_floor = 0, facing_cosine = 0;
  int anisotropic = -1;
  std::set<int> triangle_tags, edge_tags;
  int calls = 0;
};
received_call received;

vornix_sizemap* answer(vornix_mesh* mesh, double factor, double max_size, int32_t anisotropic, double floor,
                       double cosine, double size) {
  received = {factor, max_size, floor, cosine, anisotropic, {}, {}, received.calls + 1};
  const mesh_snapshot snapshot = read_mesh(mesh);
  for (const mesh_element& e : snapshot.elements) received.triangle_tags.insert(e.tag);
  for (const mesh_element& e : snapshot.edges) received.edge_tags.insert(e.tag);
  // A size of 0 is a map that found no wall: it answers at no vertex.
  vornix_sizemap* map = vornix_sizemap_new_in_memory(mesh, VORNIX_SIZEMAP_VERTEX_SIZE);
  for (int v = 1; size > 0 && v <= static_cast<int>(snapshot.points.size()); ++v)
    vornix_sizemap_iso_mesh_vertex_set_size(map, v, size);
  return map;
}

vornix_sizemap* answer_everywhere(vornix_mesh* mesh, double f, double max, int32_t aniso, double floor, double cosine) {
  return answer(mesh, f, max, aniso, floor, cosine, 0.3);
}

vornix_sizemap* answer_nothing(vornix_mesh* mesh, double f, double max, int32_t aniso, double floor, double cosine) {
  return answer(mesh, f, max, aniso, floor, cosine, 0);
}

TEST(SurfaceProximity, HandsTheCoreATaggedSurfaceAndTakesItsSizes) {
  process_run run(kSurfaceOptions);
  add_slab(run.model);
  received = {};
  ASSERT_EQ(run.run(answer_everywhere), VX_OK);
  EXPECT_EQ(received.calls, 2);  // once per pass that grades
  EXPECT_DOUBLE_EQ(received.factor, 0.34657359027997264);
  EXPECT_EQ(received.max_size, 2.0);
  EXPECT_EQ(received.anisotropic, 0);
  EXPECT_EQ(received.relative_floor, 1e-6);
  EXPECT_EQ(received.facing_cosine, -0.7);
  EXPECT_EQ(received.triangle_tags, (std::set<int>{1, 2, 3, 4, 5, 6}));  // the builder tags faces by id
  std::set<int> edge_ids;
  for (const kelvra_curve& curve : run.process.model.edge_curves()) edge_ids.insert(curve.id);
  EXPECT_EQ(received.edge_tags, edge_ids);
  EXPECT_NEAR(run.sides().mean(), 0.3, 0.3 * 0.25);
}

// The core gives no map only when it was stopped or ran out of memory: the run must not go on without its sizes.
vornix_sizemap* run_out_of_memory(vornix_mesh*, double, double, int32_t, double, double) { return nullptr; }

TEST(SurfaceProximity, NoMapForWantOfMemoryEndsTheRun) {
  process_run run(kSurfaceOptions);
  add_slab(run.model);
  EXPECT_EQ(run.run(run_out_of_memory), VX_NO_MEMORY);
}

TEST(SurfaceProximity, AMapThatFoundNoWallChangesNothing) {
  process_run with_core(kSurfaceOptions), graded({{"use_dravel", "no"},
                                                  {"physical_size_mode", "global"},
                                                  {"global_physical_size", "2"},
                                                  {"max_size", "2"},
                                                  {"gradation", "1.3"}});
  add_slab(with_core.model);
  add_slab(graded.model);
  ASSERT_EQ(with_core.run(answer_nothing), VX_OK);
  ASSERT_EQ(graded.run(answer_everywhere), VX_OK);
  EXPECT_EQ(with_core.sides().count, graded.sides().count);
  EXPECT_EQ(with_core.sides().sum, graded.sides().sum);
}

// A host that asks to stop once, while the core computes; the stand-in of the core polls its context as the core does,
// and gives no map when asked to stop. The faces' workers poll the same host.
std::atomic<bool> computing = false;
std::atomic<int> stops = 0;

vornix_status stop_while_computing(int32_t* stop, void*) {
  *stop = computing ? 1 : 0;
  stops += *stop;
  return VORNIX_OK;
}

vornix_sizemap* poll_once(vornix_mesh* mesh, double f, double max, int32_t aniso, double floor, double cosine) {
  vornix_context* context = nullptr;
  vornix_interrupt_fn interrupt = nullptr;
  void* data = nullptr;
  vornix_mesh_get_context(mesh, &context);
  vornix_context_get_interrupt_callback(context, &interrupt, &data);
  int32_t stop = 0;
  computing = true;
  interrupt(&stop, data);
  computing = false;
  return stop ? nullptr : answer_everywhere(mesh, f, max, aniso, floor, cosine);
}

// The core hears the host's stop, and the run ends with a failure rather than going on without the proximity sizes.
TEST(SurfaceProximity, AStopAskedDuringTheComputationEndsTheRun) {
  process_run run(kSurfaceOptions);
  add_slab(run.model);
  stops = 0;
  run.session->on_interrupt = {stop_while_computing, nullptr};
  EXPECT_EQ(run.run(poll_once), VX_ERROR);
  EXPECT_EQ(stops, 1);
}

TEST(SurfaceProximity, TheLayerFactorFillsTheStripWithDoublingLayers) {
  const std::pair<int, double> cases[] = {{-3, 2.0},
                                          {0, 2.0},
                                          {1, 1.0},
                                          {2, 0.34657359027997264},
                                          {3, 0.19885786342665757},
                                          {4, 0.11552453009332421},
                                          {5, 0.07545177444479563},
                                          {6, 0.049510512897138946}};
  for (const auto& [layers, factor] : cases) {
    kelvra_params params;
    params.surface_proximity_layers = layers;
    EXPECT_NEAR(vx_prox_layer_factor(params), factor, 1e-15) << layers;
  }
  kelvra_params many;
  many.surface_proximity_layers = INT32_MAX;
  EXPECT_TRUE(std::isfinite(vx_prox_layer_factor(many)));
}

// A strip 0.1 wide along the side of a wide face, each with its own tag.
void add_strip_beside_wide_face(example::cad_builder& model) {
  model.polygon({{-10, -5, 0}, {5, -5, 0}, {5, 0, 0}, {5, 0.1, 0}, {5, 5, 0}, {-10, 5, 0}});
  model.polygon({{5, 0, 0}, {10, 0, 0}, {10, 0.1, 0}, {5, 0.1, 0}});
}

TEST(SurfaceProximity, PutsLayersAcrossANarrowStripAndNowhereElse) {
  mesher_run run;
  add_strip_beside_wide_face(run.model);
  mesher_options options;
  for (const auto& [name, value] : kSurfaceOptions) options.emplace_back(name, value);
  ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  EXPECT_TRUE(is_sound_surface(measure(mesh), 1));

  // Inner vertices of the strip all along it: two layers of elements or more.
  std::set<int> stretches;
  for (const vec3& p : mesh.points) {
    if (p.x > 5.5 && p.x < 9.5 && p.y > 0.01 && p.y < 0.09) stretches.insert(static_cast<int>(2 * p.x));
  }
  EXPECT_EQ(stretches.size(), 8u);

  statistic far_sides;
  for (const mesh_element& e : mesh.elements) {
    const auto far = [&](int v) { return mesh.vertex(v).x < -5; };
    if (!std::ranges::all_of(e.corners, far)) continue;
    for (size_t k = 0; k < e.corners.size(); ++k) {
      far_sides.add(distance(mesh.vertex(e.corners[k]), mesh.vertex(e.corners[(k + 1) % e.corners.size()])));
    }
  }
  EXPECT_GT(far_sides.mean(), 1.5);
}

// The plate's slot and thin walls ask for sizes far below the minimum at a tenth of their proximity; no side is then
// much shorter than the minimum, which bounds every lowered size.
TEST(SurfaceProximity, LowersNoSizeBelowTheMinimum) {
  for (const double min_size : {0.2, 0.05}) {
    SCOPED_TRACE(min_size);
    mesher_run run("plate");
    ASSERT_EQ(run.compute({{"global_physical_size", "0.3"},
                           {"use_surface_proximity", "yes"},
                           {"surface_proximity_ratio", "0.1"},
                           {"min_size", std::to_string(min_size)}}),
              VORNIX_OK)
        << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, -4));
    EXPECT_GT(report.side_length.min, 0.9 * min_size);
    EXPECT_LT(report.side_length.min, 1.5 * min_size);  // the proximity does lower the sizes to the minimum
  }
}

// A metric map with a size of 0.1 across y and 3 along x and z at every vertex.
vornix_sizemap* answer_across_y(vornix_mesh* mesh, double, double, int32_t anisotropic, double, double) {
  received.anisotropic = anisotropic;
  vornix_sizemap* map = vornix_sizemap_new_in_memory(mesh, VORNIX_SIZEMAP_VERTEX_METRIC);
  const double along = 1 / (3.0 * 3.0), across = 1 / (0.1 * 0.1), metric[6] = {along, 0, 0, across, 0, along};
  int32_t count = 0;
  vornix_mesh_get_vertex_count(mesh, &count);
  for (int v = 1; v <= count; ++v) {
    vornix_sizemap_aniso_mesh_vertex_set_metric(map, v, metric);
  }
  return map;
}

// Each map metric is scaled by the ratio and bounded by the sizes, then intersected with the vertex's: the record of
// lower priority takes the map's axes, the other keeps its own.
TEST(SurfaceProximity, IntersectsAnisotropicRecordsWithTheMapsMetrics) {
  const double c = std::sqrt(0.5);
  // At the ratio 0.5 the map asks 1.5 along x and z and 0.05 across y; along a diagonal of x and y, this.
  const auto diagonal = static_cast<float>(1 / std::sqrt(0.5 / (1.5 * 1.5) + 0.5 / (0.05 * 0.05)));
  struct record_case {
    const char* what;
    kelvra_metric record;
    std::array<float, 3> sizes;
    vec3 first_axis;
  };
  const record_case cases[] = {
      {"default priority, turned by 45 degrees about z",
       {{float(c), float(c), 0}, {float(-c), float(c), 0}, {1, 1, 1}, kelvra_priority_default},
       {1, 0.05f, 1},
       {1, 0, 0}},
      {"geometric priority, turned by 45 degrees about z",
       {{float(c), float(c), 0}, {float(-c), float(c), 0}, {1, 1, 1}, kelvra_priority_geometric},
       {diagonal, diagonal, 1},
       {c, c, 0}},
  };
  for (const record_case& rc : cases) {
    SCOPED_TRACE(rc.what);
    process_run run({{"use_dravel", "no"},
                     {"physical_size_mode", "global"},
                     {"global_physical_size", "2"},
                     {"max_size", "2"},
                     {"metric", "anisotropic"},
                     {"surface_proximity_ratio", "0.5"}});
    add_slab(run.model);
    ASSERT_EQ(run.run(answer_nothing), VX_OK);
    kelvra_cad_model& model = run.process.model;
    for (kelvra_vertex_size& size : model.vertices.sizes) size.metric = rc.record;
    received = {};
    ASSERT_EQ(vx_prox_apply_surface_proximity_with(model, answer_across_y), VX_OK);
    EXPECT_EQ(received.anisotropic, 1);
    for (const kelvra_vertex_size& size : model.vertices.sizes) {
      const kelvra_metric& m = size.metric;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.h[k], rc.sizes[k], 1e-6) << k;
      EXPECT_NEAR(distance(m.axis(0), rc.first_axis), 0, 1e-6);
      EXPECT_EQ(m.priority, kelvra_priority_geometric);
    }
  }
}

// The map's sizes, halved by the ratio to 1.5 along x and z and 0.05 across y, are brought within the run's bounds
// before they take part; the run's anisotropic ratio then limits the intersected record.
TEST(SurfaceProximity, BoundsTheMapsAnisotropicSizesAndTheirRatio) {
  struct bound_case {
    const char* what;
    option_list options;
    std::array<float, 3> sizes;  // smallest first
  };
  const bound_case cases[] = {
      {"within the size bounds", {{"min_size", "0.08"}, {"max_size", "1.2"}}, {0.08f, 1.2f, 1.2f}},
      {"within the anisotropic ratio", {{"max_size", "2"}, {"anisotropic_ratio", "10"}}, {0.05f, 0.5f, 0.5f}},
  };
  for (const bound_case& bc : cases) {
    SCOPED_TRACE(bc.what);
    option_list options = {{"use_dravel", "no"},
                           {"physical_size_mode", "global"},
                           {"global_physical_size", "1"},
                           {"metric", "anisotropic"},
                           {"surface_proximity_ratio", "0.5"}};
    options.insert(options.end(), bc.options.begin(), bc.options.end());
    process_run run(options);
    add_slab(run.model);
    ASSERT_EQ(run.run(answer_nothing), VX_OK);
    kelvra_cad_model& model = run.process.model;
    for (kelvra_vertex_size& size : model.vertices.sizes) size.metric = kelvra_metric::isotropic(2);
    ASSERT_EQ(vx_prox_apply_surface_proximity_with(model, answer_across_y), VX_OK);
    for (const kelvra_vertex_size& size : model.vertices.sizes) {
      std::array<float, 3> h = size.metric.h;
      std::ranges::sort(h);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[k], bc.sizes[k], 1e-6) << k;
    }
  }
}

// The slab with every face drawn facing inwards and then reversed, as models often come, and meshed in quadrilaterals.
// Both meshes that the proximity computations are given turn each quadrilateral into two triangles: the slab they
// bound is closed, faces outwards and holds its volume.
TEST(ProximityInput, TheHalvesOfTheQuadrilateralsOfAReversedFaceFaceOutwards) {
  process_run run({{"use_dravel", "no"},
                   {"physical_size_mode", "global"},
                   {"global_physical_size", "2"},
                   {"element_generation", "full_quad"}});
  using point = example::point3;
  const point low[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  const point high[4] = {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 10, 1}};
  const auto add_reversed = [&](example::cad_builder::loop inwards) {
    example::cad_builder::reversed(run.model.polygon(inwards));
  };
  add_reversed({low[0], low[1], low[2], low[3]});
  add_reversed({high[0], high[3], high[2], high[1]});
  for (int k = 0; k < 4; ++k) add_reversed({low[k], high[k], high[(k + 1) % 4], low[(k + 1) % 4]});
  ASSERT_EQ(run.run(answer_nothing), VX_OK);
  const kelvra_cad_model& model = run.process.model;
  const auto quadrangles = [](const kelvra_face& face) {
    const auto elements = face.mesh->active_elements();
    return std::ranges::count_if(elements, [](const kelvra_local_element& e) { return e.kind == 4; });
  };
  ASSERT_TRUE(std::ranges::all_of(
      model.faces, [&](const kelvra_face& face) { return face.orientation < 0 && quadrangles(face) > 0; }));

  for (const auto build : {vx_prox_build_volume_input_mesh, vx_prox_build_surface_input_mesh}) {
    const vx_owned<vornix_mesh> mesh(vornix_mesh_new_in_memory(run.context.get()));
    ASSERT_EQ(build(model, mesh.get()), VX_OK);
    const mesh_report report = measure(mesh.get());
    EXPECT_EQ(report.quadrangles, 0);
    EXPECT_TRUE(is_sound_solid(report, 2));
    EXPECT_NEAR(report.volume, 100, 1e-9);
  }
}

}  // namespace
