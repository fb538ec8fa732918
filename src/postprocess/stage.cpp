#include "postprocess/stage.h"

#include "generate/generate.h"
#include "postprocess/assembly/assembly.h"
#include "postprocess/cad/association.h"
#include "postprocess/cad/projection.h"
#include "postprocess/export/export.h"
#include "postprocess/intersections/remaining.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store.h"
#include "postprocess/store/messages.h"
#include "process/process.h"
#include "util/clock.h"

namespace {

// Shares of the work of post-processing done once the store is built, and after each projection on the CAD.
constexpr double kShareBuilt = 0.05;
constexpr double kShareProjected = 0.08;
constexpr double kShareProjectedAgain = 0.95;

using option = kelvra_mpp_option;

// Unlike the timing lines of the passes, these reach the host too.
void send_time(const kelvra_mpp& store, double start, const char* text) {
  if (!store.timing) return;
  const double seconds = vx_wall_clock() - start;
  kelvra_mpp_send_text(store, "\t%12.6f : %s", seconds, text);
  kelvra_mpp_log_time(store, seconds, text);
}

vx_status dump_face_meshes(const kelvra_mpp_stage_input& input, const kelvra_cad_model& model) {
  if (input.debug_directory) {
    const char* const name = input.settings.has(option::allow_patch_independent) ? "/dqx_hbmpp" : "/dqx_bmpp";
    VX_TRY(kelvra_generate_dump_mesh(model, (vx_string(input.debug_directory) + name).c_str()));
  }
  if (!input.forced_debug_directory) return VX_OK;
  return kelvra_generate_dump_mesh(model, vx_format("%sdqx_bmpp", input.forced_debug_directory).c_str());
}

// Hyperpatches will be meshed anew from this mesh, which must therefore stay linear and keep all its features.
void restrict_for_hyperpatches(kelvra_mpp_settings& settings) {
  settings.flags_a.clear(option::remove_slivers, option::remove_tiny_edges, option::optimise_tiny_edges,
                         option::split_overconstrained_elements, option::split_overconstrained_edges);
  settings.flags_a.set(option::respect_required, option::respect_tags);
  settings.element_order = 1;
}

vx_status fill_store(const kelvra_mpp_stage_input& input, kelvra_cad_model& model, kelvra_mpp& store) {
  const double start = vx_wall_clock();
  static_cast<kelvra_mpp_settings&>(store) = input.settings;
  if (store.has(option::allow_patch_independent)) restrict_for_hyperpatches(store);
  VX_TRY(dump_face_meshes(input, model));
  VX_TRY(kelvra_mpp_build_from_patches(model, store));
  send_time(store, start, "MPP init time\n");
  return VX_OK;
}

vx_status tie_to_original_geometry(kelvra_mpp& store, bool move_vertices, const char* timing_text) {
  const double start = vx_wall_clock();
  VX_TRY(move_vertices ? kelvra_mpp_cad_project_on_original_geometry(store)
                       : kelvra_mpp_cad_attach_original_geometry(store));
  kelvra_mpp_log_time(store, vx_wall_clock() - start, timing_text);
  return VX_OK;
}

// The model's vertices are the first of the store.
void record_output_vertices(const kelvra_mpp& store, kelvra_process& process) {
  const auto first = store.vertex_to_output.begin() + kelvra_mpp_vertex_of_table(0);
  process.params.output_vertex_ids.assign(first, first + process.model.vertices.count());
}

void report_lost_discretizations(const kelvra_mpp& store) {
  constexpr kelvra_mpp_message code = kelvra_mpp_message::discretization_not_respected;
  constexpr const char* text = "Required discretization cannot be respected on an edge.\n";
  for (const int edge_id : kelvra_mpp_cad_check_required_discretization(store)) {
    kelvra_mpp_send(store, code, {&edge_id, 1}, {}, text);
    if (store.has(kelvra_mpp_state::debug) && store.debug_file) store.debug_file->write(static_cast<int>(code), text);
  }
}

vx_status copy_tag_system(const kelvra_mpp& store, vornix_mesh* mesh) {
  if (!store.tag_system) return VX_OK;
  vx_owned<vornix_tag_system> copy(vx_allocated(vornix_tag_system_clone(store.tag_system.get())));
  VX_TRY(vornix_mesh_set_tag_system(mesh, copy.get()));
  copy.release();
  return VX_OK;
}

vx_status copy_dimension(const vornix_mesh* from, vornix_mesh* to) {
  int32_t dimension = 3;
  VX_TRY(vornix_mesh_get_dimension(from, &dimension));
  return vornix_mesh_set_dimension(to, dimension);
}

vx_status make_result_mesh(const kelvra_mpp_stage_input& input, kelvra_mpp& store, vx_owned<vornix_mesh>& mesh) {
  const double start = vx_wall_clock();
  VX_TRY(kelvra_mpp_export_mesh(store, mesh));
  send_time(store, start, "MPP get mesh time\n");

  // Otherwise this mesh is not the final one.
  if (!store.has(option::allow_patch_independent)) {
    if (input.debug_directory) {
      vornix_mesh_write_mesh(mesh.get(), (vx_string(input.debug_directory) + "/dqw_ampp.mesh").c_str());
    }
    report_lost_discretizations(store);
  }
  VX_TRY(copy_tag_system(store, mesh.get()));
  if (input.input_mesh) VX_TRY(copy_dimension(input.input_mesh, mesh.get()));
  return vornix_context_detach_object(store.context, mesh.get());
}

vx_status run_timed_look(kelvra_mpp& store) {
  const double start = vx_wall_clock();
  const vx_status status = kelvra_mpp_check_result(store);
  kelvra_mpp_log_time(store, vx_wall_clock() - start, "MPP last look time\n");
  return status;
}

}  // namespace

vx_status kelvra_mpp_finalize_input(kelvra_mpp& store, bool move_vertices) {
  const double start = vx_wall_clock();
  VX_TRY(kelvra_mpp_attach_cad_geometry(store, move_vertices));
  kelvra_mpp_log_time(store, vx_wall_clock() - start, "MPP finalizing input time\n");

  VX_TRY(kelvra_mpp_poll(store));
  VX_TRY(tie_to_original_geometry(store, move_vertices, "MPP Projection on CAD - 0 time\n"));
  kelvra_mpp_say_progress(store, kShareProjected);
  VX_TRY(kelvra_mpp_poll(store));
  const vx_status outcome = kelvra_mpp_run(store);
  if (outcome != VX_WARNING) VX_TRY(outcome);
  VX_TRY(kelvra_mpp_poll(store));
  VX_TRY(tie_to_original_geometry(store, move_vertices, "MPP Projection on CAD - 1 time\n"));
  kelvra_mpp_say_progress(store, kShareProjectedAgain);
  VX_TRY(kelvra_mpp_poll(store));
  // The mesh is final unless hyperpatches will be meshed anew from it; their store is looked at in its turn.
  if (store.has(option::allow_patch_independent)) return outcome;
  const vx_status look = run_timed_look(store);
  if (look != VX_OK && look != VX_WARNING) return look;
  // Once the look has cut what it cuts, nothing changes the mesh any more.
  // What still crosses is weighed once the run is over: a repair of the intersections may follow.
  const vx_status remaining = kelvra_mpp_intersection_report_remaining(store);
  if (remaining != VX_OK && remaining != VX_WARNING) return remaining;
  return outcome == VX_OK ? look : outcome;
}

vx_status kelvra_mpp_postprocess(const kelvra_mpp_stage_input& input, vx_unique<kelvra_process>& process,
                                 kelvra_mpp_stage_result& result) {
  auto store = vx_make<kelvra_mpp>();
  VX_TRY(fill_store(input, process->model, *store));
  if (input.release_process && !input.updatable) process.reset();
  kelvra_mpp_say_progress(*store, kShareBuilt);
  VX_TRY(kelvra_mpp_poll(*store));

  const vx_status outcome = kelvra_mpp_finalize_input(*store, !input.input_mesh);
  if (outcome != VX_WARNING) VX_TRY(outcome);
  // The weighing of what still crosses and the writing of the result each go through the whole mesh.
  VX_TRY(kelvra_mpp_poll(*store));

  vx_owned<vornix_mesh> mesh;
  VX_TRY(make_result_mesh(input, *store, mesh));
  VX_TRY(kelvra_mpp_poll(*store));
  if (input.updatable) record_output_vertices(*store, *process);
  result = {std::move(store), std::move(mesh)};
  return outcome;
}
