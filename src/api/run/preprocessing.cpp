// The stage that has the host's input repaired, and puts the repaired CAD in its place.
#include <algorithm>

#include "api/messages.h"
#include "util/machine.h"
#include "api/run/run.h"
#include "api/session.h"
#include "dravel/export/export.h"
#include "dravel/export/map_transfer.h"
#include "dravel/preprocess.h"

namespace {

// ---- Running the engine ----

vx_status configure(const kelvra_session& session, dravel_session& engine) {
  engine.on_message = session.on_message;
  engine.on_interrupt = session.on_interrupt;
  engine.on_start_thread = session.on_start_thread;
  engine.on_stop_thread = session.on_stop_thread;
  VX_TRY(dravel_session_set_param(engine, "progress_max", "5"));
  if (session.options.geometric_size_mode != kelvra_size_mode::none) return VX_OK;
  return dravel_session_set_param(engine, "use_legacy_curvature_approximation", "1");
}

// Only a map carried over reads the classes of an input mesh, or the discrete parts of a hybrid CAD, once their CAD
// is built.
bool has_maps_to_carry(const kelvra_inputs& active) {
  const kelvra_size_callbacks& wrapped = active.size_callbacks;
  return active.element_generation_map || wrapped.face_size || wrapped.curve_size || wrapped.point_size ||
         std::ranges::any_of(active.size_maps, [](const vornix_sizemap* map) { return map != nullptr; });
}

vx_status give_input(const kelvra_session& session, dravel_session& engine) {
  engine.output_cad = nullptr;
  engine.keeps_mesh2cad = has_maps_to_carry(session.active);
  if (session.options.hyperpatch_processing) {
    engine.input_mesh = session.input_mesh;
    engine.parent_session = session.parent_session;
    engine.hyperpatch = session.hyperpatch;
  } else if (session.active.cad) {
    engine.cad = session.active.cad;
    engine.dcad = session.active.dcad;
    engine.run_flags.assign(dravel_run_flag::discrete_definitions,
                            vx_get(vornix_cad_has_discrete_definition, engine.cad) != 0);
  } else if (session.input_mesh) {
    engine.input_mesh = session.input_mesh;
  } else {
    return VX_ERROR;
  }
  return VX_OK;
}

vx_status run_engine(kelvra_session& session) {
  const vx_status status = vx_guard([&] { return dravel_preprocess(*session.dravel); });
  if (session.options.valid != 0) {
    session.preprocessed.warned = status != VX_OK && status != VX_ERROR;
    kelvra_say(session, "VALID.Dravel.status_ok.count = %d\n", status == VX_OK);
    kelvra_say(session, "VALID.Dravel.status_warning.count = %d\n", session.preprocessed.warned);
    kelvra_say(session, "VALID.Dravel.status_error.count = %d\n", status == VX_ERROR);
  }
  // The host must hear of an input mesh that the cleaning damaged, or whose vertices could not all be kept, and of a
  // sewing that made edges non-manifold, whatever `valid` says.
  const dravel_session& engine = *session.dravel;
  if (engine.cleaning_made_defects || engine.input_vertices_lost || engine.sewing_made_defects) {
    session.preprocessed.warned = true;
  }
  return status == VX_WARNING ? VX_OK : status;
}

// ---- Taking its results ----

vx_status export_model(kelvra_session& session, bool with_dcad) {
  dravel_session& engine = *session.dravel;
  dravel_exported exported;
  if (const vx_status status = dravel_export_cad(*engine.model, with_dcad, exported); status != VX_OK) {
    return engine.interrupted ? VX_ERROR : status;
  }
  session.active.cad = engine.output_cad = exported.cad.get();
  session.active.dcad = exported.dcad.get();
  session.preprocessed.cad = std::move(exported.cad);
  session.preprocessed.dcad = std::move(exported.dcad);
  const bool thread_safe = engine.input_mesh || vx_get(vornix_cad_get_thread_safety, engine.cad);
  return vornix_cad_set_thread_safety(engine.output_cad, thread_safe);
}

vx_status take_cad(kelvra_session& session) {
  const dravel_session& engine = *session.dravel;
  kelvra_inputs& active = session.active;
  const bool discrete = active.dcad || session.input_mesh || session.has_discrete_definition;
  if (engine.model) {
    VX_TRY(export_model(session, discrete));
  } else {
    active.cad = engine.cad;
    active.dcad = engine.dcad;
  }
  if (!active.cad || (discrete && !active.dcad)) return VX_NO_MEMORY;

  // Polygonal faces alone, all an input mesh of required elements gives, go into the mesh as they are.
  if (vx_get(vornix_cad_get_face_count, active.cad) > 0 || vx_get(vornix_cad_get_wire_count, active.cad) > 0 ||
      vx_get(vornix_cad_get_polygonal_face_count, active.cad) > 0) {
    return VX_OK;
  }
  kelvra_message_send(session, kelvra_message_code::empty_cad, {}, {}, "Empty CAD : nothing to mesh.\n");
  return VX_ERROR;
}

vornix_sizemap* keep(kelvra_session& session, vx_owned<vornix_sizemap> map) {
  return session.preprocessed.size_maps.emplace_back(std::move(map)).get();
}

// A bare callback is carried over like a map.
void wrap_callback(kelvra_session& session, int type, const auto& callback) {
  vornix_sizemap*& slot = session.active.size_maps[type];
  if (!callback || slot) return;
  const auto function = reinterpret_cast<vornix_sizemap_fn>(callback.function);
  slot = keep(session, vx_owned<vornix_sizemap>(
                           vx_allocated(vornix_sizemap_new(session.active.cad, type, function, callback.data))));
}

struct map_route {
  int source;
  int target = source;
  bool needs_tags = false;
};

// A later map replaces an earlier one of the same target.
constexpr map_route kMapRoutes[] = {
    {VORNIX_SIZEMAP_FACE_SIZE},
    {VORNIX_SIZEMAP_FACE_METRIC},
    {VORNIX_SIZEMAP_CURVE_SIZE},
    {VORNIX_SIZEMAP_POINT_SIZE},
    {VORNIX_SIZEMAP_FACE_APPROXIMATION},
    {VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO},
    {VORNIX_SIZEMAP_CURVE_APPROXIMATION},
    {VORNIX_SIZEMAP_POINT_APPROXIMATION},
    {VORNIX_SIZEMAP_CURVE_POINT_COUNT},
    {VORNIX_SIZEMAP_CURVE_ANISOTROPY},
    {VORNIX_SIZEMAP_BOUNDARY_LAYERS},
    {VORNIX_SIZEMAP_VERTEX_SIZE, VORNIX_SIZEMAP_FACE_SIZE},
    {VORNIX_SIZEMAP_VERTEX_METRIC, VORNIX_SIZEMAP_FACE_METRIC},
    {VORNIX_SIZEMAP_SURFACE_TAG_SIZE, VORNIX_SIZEMAP_SURFACE_TAG_SIZE, true},
    {VORNIX_SIZEMAP_SURFACE_TAG_APPROXIMATION, VORNIX_SIZEMAP_FACE_APPROXIMATION, true},
    {VORNIX_SIZEMAP_LINE_TAG_SIZE, VORNIX_SIZEMAP_CURVE_SIZE, true},
    {VORNIX_SIZEMAP_LINE_TAG_APPROXIMATION, VORNIX_SIZEMAP_CURVE_APPROXIMATION, true},
};

vx_status carry_size_maps(kelvra_session& session) {
  kelvra_inputs& active = session.active;
  wrap_callback(session, VORNIX_SIZEMAP_FACE_SIZE, active.size_callbacks.face_size);
  wrap_callback(session, VORNIX_SIZEMAP_CURVE_SIZE, active.size_callbacks.curve_size);
  wrap_callback(session, VORNIX_SIZEMAP_POINT_SIZE, active.size_callbacks.point_size);

  for (const auto [source, target, needs_tags] : kMapRoutes) {
    if (!active.size_maps[source]) continue;
    if (needs_tags && !session.options.tags.respected) {
      kelvra_message_send(session, kelvra_message_code::tag_sizes_dropped, {}, {},
                          "Warning : local sizes and tags will not be taken into account.\n");
      continue;
    }
    vx_owned<vornix_sizemap> carried;
    session.dravel->map_failure_reported = false;
    if (const vx_status status = dravel_transfer_sizemap(*session.dravel, active.size_maps[source], carried);
        status != VX_OK) {
      // A map that failed at a vertex has been named with the vertex: it could be carried, had it answered.
      if (status == VX_ERROR && !session.dravel->map_failure_reported) {
        const int32_t type[] = {source};
        kelvra_message_send(
            session, kelvra_message_code::stage_failed, type, {},
            vx_format("The size map of type %ld cannot be carried onto the preprocessed CAD\n", source).c_str());
      }
      return status;
    }
    active.size_maps[target] = keep(session, std::move(carried));
    VX_TRY(kelvra_install_size_callback(active.size_callbacks, target, active.size_maps[target]));
  }
  return VX_OK;
}

struct map_kind {
  int type;
  const char* name;
};

// The maps whose carried form leaves out the host's failing answers; the others pass its status up.
constexpr map_kind kMapKinds[] = {
    {VORNIX_SIZEMAP_POINT_SIZE, "point sizes"},
    {VORNIX_SIZEMAP_CURVE_SIZE, "curve sizes"},
    {VORNIX_SIZEMAP_FACE_SIZE, "face sizes"},
    {VORNIX_SIZEMAP_FACE_APPROXIMATION, "face approximations"},
    {VORNIX_SIZEMAP_CURVE_APPROXIMATION, "curve approximations"},
    {VORNIX_SIZEMAP_CURVE_POINT_COUNT, "curve point counts"},
    {VORNIX_SIZEMAP_CURVE_ANISOTROPY, "curve anisotropies"},
    {VORNIX_SIZEMAP_POINT_APPROXIMATION, "point approximations"},
    {VORNIX_SIZEMAP_BOUNDARY_LAYERS, "boundary layers"},
    {VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO, "face approximation ratios"},
};

const char* kind_name(int type) {
  const auto* kind = std::ranges::find(kMapKinds, type, &map_kind::type);
  return kind == std::end(kMapKinds) ? "sizes" : kind->name;
}

vx_status carry_element_generation_map(kelvra_session& session) {
  vornix_element_generation_map*& map = session.active.element_generation_map;
  if (!map) return VX_OK;
  vx_owned<vornix_element_generation_map>& carried = session.preprocessed.element_generation_map;
  if (const vx_status status = dravel_transfer_element_generation_map(*session.dravel, map, carried); status != VX_OK) {
    if (status == VX_ERROR) {
      kelvra_message_send(session, kelvra_message_code::stage_failed, {}, {},
                          "The element generation map cannot be carried onto the preprocessed CAD\n");
    }
    return status;
  }
  map = carried.get();
  return VX_OK;
}

void take_by_products(kelvra_preprocessed& preprocessed, dravel_session& engine) {
  preprocessed.triangle_locator = std::exchange(engine.triangle_locator, {});
  preprocessed.hybrid_locators = std::exchange(engine.hybrid_locators, {});
  preprocessed.quadratic_input = engine.quadratic_input;
  preprocessed.input_faces_both_ways = engine.input_faces_both_ways;
  if (engine.model) preprocessed.removed_tessellation = std::move(engine.model->removed_tessellation);
}

// ---- The engine's life ----

// The faces of the repair's model released between two polls: on a surface of a hundred thousand faces, the model and
// the context of the conversion are each a good part of a second to release.
constexpr size_t kFacesReleasedPerPoll = 1 << 13;

// What the engine worked on: a later run builds its model anew, and the CAD in use, with the maps and locators carried
// onto it, holds all that the meshing reads of the input. Kept, it would weigh on the meshing as much again. The host
// is asked as it goes, and a stop heard there still lets it all go.
vx_status release_work(dravel_session& engine) {
  vx_status heard = VX_OK;
  const auto poll = [&] {
    if (heard == VX_OK) heard = dravel_poll(engine);
  };
  if (engine.model) {
    vx_vector<vx_unique<dravel_face>>& faces = engine.model->faces;
    while (!faces.empty()) {
      faces.pop_back();
      if (faces.size() % kFacesReleasedPerPoll == 0) poll();
    }
    // Each curve and each point of the model has a class of its own, as heavy to release as the faces' records.
    engine.model->global_curves.clear();
    poll();
    engine.model->global_points.clear();
    poll();
  }
  engine.model.reset();
  poll();
  engine.mesh2cad.reset();
  poll();
  vx_give_back_free_memory();
  poll();
  return heard;
}

// Only its options are kept, from which a later run starts a new one.
void release_engine(kelvra_session& session) {
  dravel_session& engine = *session.dravel;
  if (!engine.output_cad) {
    session.preprocessed.cad = std::move(engine.built_cad);
    session.preprocessed.dcad = std::move(engine.built_dcad);
  }
  session.released_dravel_options = std::move(static_cast<dravel_options&>(engine));
  session.dravel.reset();
}

void revive_engine(kelvra_session& session) {
  session.dravel = vx_make<dravel_session>(session.sub_context.get());
  static_cast<dravel_options&>(*session.dravel) = std::move(session.released_dravel_options);
}

}  // namespace

bool kelvra_say_failed_size_maps(kelvra_session& session) {
  bool failed = false;
  for (const vx_owned<vornix_sizemap>& map : session.preprocessed.size_maps) {
    const int64_t failures = dravel_take_carried_map_failures(map.get());
    if (failures == 0) continue;
    const int type = vx_get(vornix_sizemap_get_type, map.get());
    const int32_t data[] = {type, static_cast<int32_t>(std::min<int64_t>(failures, INT32_MAX))};
    kelvra_message_send(
        session, kelvra_message_code::size_map_failed, data, {},
        vx_format("Warning : the host's map of %s (type %ld) failed %ld times; those answers were left out\n",
                  kind_name(type), type, data[1])
            .c_str());
    failed = true;
  }
  return failed;
}

vx_status kelvra_run_cad_preprocessing(kelvra_session& session) {
  if (!session.dravel) revive_engine(session);
  VX_TRY(configure(session, *session.dravel));
  VX_TRY(give_input(session, *session.dravel));
  VX_TRY(run_engine(session));

  const vx_on_exit release([&] {
    if (session.options.use_deprecated_memory_management) release_engine(session);
  });
  VX_TRY(take_cad(session));
  VX_TRY(dravel_poll(*session.dravel));
  // Without topology processing the host's own CAD is meshed, on which its maps hold as they are.
  if (session.active.cad != session.host.cad) {
    VX_TRY(carry_size_maps(session));
    VX_TRY(carry_element_generation_map(session));
  }
  VX_TRY(dravel_poll(*session.dravel));
  take_by_products(session.preprocessed, *session.dravel);
  return release_work(*session.dravel);
}
