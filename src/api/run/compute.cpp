// A whole computation: from the host's inputs, through their repair, to the generation of the mesh.
#include <algorithm>

#include "api/messages.h"
#include "api/options/option_table.h"
#include "api/run/run.h"
#include "api/session.h"
#include "util/cad_access.h"
#include "util/clock.h"
#include "util/option_text.h"
#include "vornix/kelvra.h"

namespace {

void release_previous_run(kelvra_session& session) {
  session.release_result();
  session.process.reset();
  session.size_map_updated = false;
  session.memory_reported = false;
  session.preprocessed = {};
  session.active = session.host;
  session.debug_log.close();
}

// A directory cut short would be another one: as debug_directory refuses a value longer than the generic buffer
// holds, the environment's is left out, and said to be.
bool takes_debug_directory(kelvra_session& session, const vx_string& directory) {
  if (directory.size() < vx_option_buffer_size) {
    session.options.debug_directory = directory;
    return true;
  }
  const int32_t data[] = {static_cast<int32_t>(std::min<size_t>(directory.size(), INT32_MAX))};
  const vx_string text = vx_format(
      "Warning : FenloTarnSelkForceDebugOutputDir followed by debug makes a debug directory of %ld characters, more "
      "than the %ld that debug_directory takes: it is left out, and the surface mesher's debug directory stays %s\n",
      data[0], static_cast<int>(vx_option_buffer_size - 1), session.options.debug_directory);
  kelvra_message_send(session, kelvra_message_code::option_taken_otherwise, data, {}, text.c_str());
  return false;
}

void kelvra_session_read_debug_environment(kelvra_session& session) {
  const vx_forced_debug& environment = session.environment = vx_read_forced_debug(/*with_timing=*/true);
  if (environment.directory && takes_debug_directory(session, *environment.directory + "debug")) {
    if (environment.timing) kelvra_open_debug_log(session);
  }
  if (environment.verbosity == vx_forced_verbosity::high) session.options.debug = true;
}

vx_status start_debugging(kelvra_session& session) {
  if (!kelvra_open_debug_log(session)) {
    kelvra_message_send(session, kelvra_message_code::stage_failed, {}, {}, "ERROR : wrong debug directory\n");
    return VX_ERROR;
  }
  if (session.input_mesh) {
    vornix_mesh_write_mesh(session.input_mesh, (session.options.debug_directory + "/input_discrete_cad.mesh").c_str());
  }
  kelvra_option_dump(session);
  return VX_OK;
}

// Hyperpatches are groups of CAD faces that share a tag.
void refuse_impossible_patch_independence(kelvra_session& session) {
  kelvra_options& options = session.options;
  if (options.allow_patch_independent && !options.tags.respected) {
    kelvra_message_send_text(session,
                             "\n\n Incompatible options : tag need to be respect to perform patch independent - "
                             "generate patch dependent mesh \n\n");
  }
  if (!options.tags.respected || session.input_mesh) options.allow_patch_independent = false;
}

// A CAD without faces, wires or polygonal faces, which the repair would take for one that cannot be evaluated.
bool has_nothing_to_mesh(const kelvra_session& session) {
  const vornix_cad* cad = session.active.cad;
  return cad && !session.input_mesh && vx_get(vornix_cad_get_face_count, cad) == 0 &&
         vx_get(vornix_cad_get_wire_count, cad) == 0 && vx_get(vornix_cad_get_polygonal_face_count, cad) == 0;
}

// Every run that memory fails says so, and where; the steps that know it better have said it already.
vx_status say_if_out_of_memory(kelvra_session& session, vx_status status, const char* text) {
  const bool said = session.memory_reported || (session.dravel && session.dravel->memory_reported);
  if (status == VX_NO_MEMORY && !said) kelvra_message_send(session, kelvra_message_code::out_of_memory, {}, {}, text);
  return status;
}

// Every map but those of approximations gives sizes.
bool has_map_of_sizes(const kelvra_inputs& host) {
  const kelvra_size_callbacks& c = host.size_callbacks;
  constexpr int kUncalledUntilPreprocessed[] = {VORNIX_SIZEMAP_VERTEX_SIZE, VORNIX_SIZEMAP_VERTEX_METRIC,
                                                VORNIX_SIZEMAP_SURFACE_TAG_SIZE, VORNIX_SIZEMAP_LINE_TAG_SIZE};
  return c.point_size || c.curve_size || c.face_size || c.vertex_size || c.space_size || c.vertex_metric ||
         c.space_metric || c.curve_point_count || c.curve_anisotropy || c.face_tag_size || c.boundary_layers ||
         c.face_metric || std::ranges::any_of(kUncalledUntilPreprocessed, [&](int type) { return host.size_maps[type]; });
}

// Local physical sizes are the maps' answers, and max_size where none answers: without a map, only imposed
// discretisations and the curvature lower the size, which the host may not expect.
void warn_of_local_sizes_without_maps(kelvra_session& session) {
  if (session.options.physical_size_mode != kelvra_size_mode::local || has_map_of_sizes(session.host)) return;
  kelvra_message_send_text(session,
                           "Warning : physical_size_mode is local and no size map is given: the size is max_size "
                           "wherever neither an imposed discretisation nor the curvature lowers it\n");
}

vx_status preprocess(kelvra_session& session) {
  const double start = vx_wall_clock();
  const vx_status status = vx_guard([&] { return kelvra_run_cad_preprocessing(session); });
  if (status != VX_OK) kelvra_say_if_stopped(session, "preprocess the CAD\n");
  VX_TRY(say_if_out_of_memory(session, status, "Not enough memory to preprocess the CAD\n"));
  kelvra_say_timing(session, "%12.6f : CAD preprocessing global time\n", vx_wall_clock() - start);
  return VX_OK;
}

void settle_options(kelvra_session& session) {
  kelvra_options& options = session.options;
  if (options.debug) options.verbose = kelvra_debug_verbosity;
  if (options.physical_size_mode == kelvra_size_mode::none && options.geometric_size_mode == kelvra_size_mode::none) {
    options.physical_size_mode = kelvra_size_mode::global;
    options.anisotropic = false;
  }
  // Ratios given face by face replace the global one.
  if (options.anisotropic_ratio > 0 && session.active.size_callbacks.face_geometry_with_ratio) {
    options.anisotropic_ratio = 0;
  }
}

vx_status compute_mesh(kelvra_session& session) {
  release_previous_run(session);
  kelvra_session_read_debug_environment(session);
  if (session.dravel) dravel_session_set_param(*session.dravel, "debug_directory", session.options.debug_directory);
  if (session.options.debug) VX_TRY(start_debugging(session));

  // Only preprocessing can make a CAD out of a mesh.
  if (!session.active.cad && session.input_mesh && !session.options.use_dravel) {
    kelvra_message_send(session, kelvra_message_code::stage_failed, {}, {},
                        "Error : a mesh is meshed again through the CAD preprocessing, which turns it into a CAD, and "
                        "use_dravel=no leaves that out: set use_dravel=yes\n");
    return VX_ERROR;
  }
  if (!session.active.cad && !session.input_mesh) {
    kelvra_message_send(session, kelvra_message_code::stage_failed, {}, {},
                        "Error : there is nothing to mesh: give the session a CAD, a DCAD or a mesh\n");
    return VX_ERROR;
  }
  if (has_nothing_to_mesh(session)) {
    kelvra_message_send(session, kelvra_message_code::empty_cad, {}, {}, "Empty CAD : nothing to mesh.\n");
    return VX_ERROR;
  }
  if (session.options.local_element_types && !session.active.element_generation_map) {
    kelvra_message_send(session, kelvra_message_code::stage_failed, {}, {},
                        "Error : element_generation=local takes the element types of each face from an element "
                        "generation map, and none was given: set one with vornix_kelvra_set_element_generation_map\n");
    return VX_ERROR;
  }
  refuse_impossible_patch_independence(session);
  warn_of_local_sizes_without_maps(session);
  if (session.options.use_dravel) VX_TRY(preprocess(session));
  settle_options(session);
  return kelvra_run_generate(session);
}

}  // namespace

vornix_status vornix_kelvra_compute_mesh(kelvra_session* session) {
  if (!session) return VX_ERROR;
  const kelvra_stop_listener listener(*session);
  const vx_status status = vx_guard([&] { return compute_mesh(*session); });
  // Every stage that a stop can cut short has said so; this names the run for any that did not.
  if (status != VX_OK && status != VX_WARNING) kelvra_say_if_stopped(*session, "compute the mesh\n");
  return say_if_out_of_memory(*session, status, "Not enough memory\n");
}
