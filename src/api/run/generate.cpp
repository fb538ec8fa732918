// From a CAD that is ready for meshing to the session's result mesh.
#include "generate/generate.h"

#include "api/messages.h"
#include "api/postprocessing.h"
#include "api/run/run.h"
#include "api/session.h"
#include "postprocess/store.h"
#include "process/process.h"
#include "util/cad_access.h"
#include "util/clock.h"

namespace {

// Runs stages, announces the one that fails and remembers whether any finished with warnings.
class stage_runner {
 public:
  using stage = vx_status (*)(kelvra_session&);

  explicit stage_runner(kelvra_session& session) : session_(session) {}

  // For a stage that has no warnings: a 1 can only be the failure of a host's callback, and must not pass for success.
  vx_status run(stage body, const char* failure_text) {
    const vx_status status = vx_guard([&] { return body(session_); });
    if (status != VX_OK) report(failure_text);
    return status == VX_WARNING ? VX_ERROR : status;
  }

  // A stage that ends with warnings has told the host why.
  vx_status run_with_warnings(stage body, const char* failure_text) {
    const vx_status status = vx_guard([&] { return body(session_); });
    if (status == VX_WARNING) {
      warned_ = true;
      return VX_OK;
    }
    if (status != VX_OK) report(failure_text);
    return status;
  }

  // For a stage whose warning is a failure of its own that leaves the result as it was: the run ends with it.
  vx_status run_ending_on_warning(stage body, const char* failure_text) {
    const vx_status status = vx_guard([&] { return body(session_); });
    if (status != VX_OK) report(failure_text);
    return status;
  }

  bool warned() const { return warned_; }
  void warn() { warned_ = true; }

  // What memory failed in, as the failure of the last stage said it: "Not enough memory to generate the mesh\n" for
  // "Unable to generate the mesh\n", or the step of that stage that failed: "Not enough memory to mesh the lines\n".
  vx_string memory_text() const {
    if (session_.failed_step) return vx_string("Not enough memory to ") + session_.failed_step + "\n";
    return vx_string("Not enough memory to ") + vx_string(failed_task());
  }

 private:
  // "generate the mesh\n" for "Unable to generate the mesh\n". The assembly alone says nothing when it fails.
  std::string_view failed_task() const {
    constexpr std::string_view kUnable = "Unable to ";
    const std::string_view failure = failed_stage_ ? failed_stage_ : "";
    if (!failure.starts_with(kUnable)) return "assemble the mesh of the faces\n";
    return failure.substr(kUnable.size());
  }

  // Numbered, so that a host can tell it from the traces. A stage that the host's stop cut short says so instead.
  void report(const char* failure_text) {
    failed_stage_ = failure_text;
    if (kelvra_say_if_stopped(session_, failed_task())) return;
    if (*failure_text == '\0') return;
    kelvra_message_send(session_, kelvra_message_code::stage_failed, {}, {}, failure_text);
  }

  kelvra_session& session_;
  bool warned_ = false;
  const char* failed_stage_ = nullptr;
};

// Before the stages that poll on their own.
vx_status poll_interrupt(kelvra_session& session) { return kelvra_process_poll(*session.process); }

vx_status create_process(kelvra_session& session) {
  session.process = vx_make<kelvra_process>();
  session.process->context = session.context;
  return VX_OK;
}

vx_status attach_cad(kelvra_session& session) {
  if (!session.active.cad) return VX_ERROR;
  session.process->model.cad = session.active.cad;
  session.process->model.dcad = session.active.dcad;
  return VX_OK;
}

vx_status apply_options(kelvra_session& session) { return kelvra_option_apply_to_process(session, *session.process); }

// The edges are sampled face by face, so the first face with an edge left without supports is the one that failed.
int first_unsampled_face_id(const vornix_cad* cad) {
  for (int f = 1; f <= vx_get(vornix_cad_get_face_count, cad); ++f) {
    const vornix_cad_face* face = vx_get(vornix_cad_get_face, cad, f);
    for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
      int32_t count = 0;
      vornix_cad_edge_get_support_vertices(vx_get(vornix_cad_face_get_edge, face, e), &count, nullptr, nullptr,
                                           nullptr);
      if (count == 0) return vx_get(vornix_cad_face_get_id, face);
    }
  }
  return 0;
}

vx_status say_unsampled_face(const kelvra_process& process, vx_status failure) {
  if (failure == VX_NO_MEMORY) return failure;
  const int id = first_unsampled_face_id(process.model.cad);
  if (id == 0) return kelvra_say_on_failure(process, failure, "Error : an edge of the CAD cannot be evaluated\n");
  return kelvra_say_on_failure(process, failure,
                               "Error : an edge of the CAD face with id %ld cannot be evaluated: its curve, or the "
                               "surface of the face, fails\n",
                               id);
}

vx_status build_model(kelvra_session& session) {
  kelvra_process& process = *session.process;
  kelvra_cad_model& model = process.model;
  // A CAD that preprocessing exported is complete; the host's may have edges that are only callbacks.
  if (model.cad == session.host.cad) {
    const vx_status prepared = vornix_cad_prepare_for_meshing(model.cad);
    if (prepared != VX_OK) return say_unsampled_face(process, prepared);
  }
  VX_TRY(poll_interrupt(session));
  VX_TRY(kelvra_cad_model_init(model));
  VX_TRY(poll_interrupt(session));
  VX_TRY(kelvra_periodic_collect(model));
  VX_TRY(kelvra_process_finalize_sizes(process));
  VX_TRY(poll_interrupt(session));
  if (process.flags.any(kelvra_process_flag::allow_patch_independent)) {
    VX_TRY(kelvra_cad_model_check_patch_independent(model));
  }
  return process.params.size_on_ridges != 0 ? kelvra_generate_refine_ridges(model) : VX_OK;
}

// A process that the loop left half-way is of no use to an update.
template <vx_status (*loop)(kelvra_process&)>
vx_status mesh_lines_and_faces(kelvra_session& session) {
  const vx_status status = vx_guard([&] { return loop(*session.process); });
  if (status != VX_OK && status != VX_WARNING) {
    session.failed_step = session.process->step;
    session.process.reset();
  }
  return status;
}

// Only an update meshes the lines again, from the state that the line mesher keeps. Without one to come it is freed
// before post-processing, whose store is hardly larger.
void release_line_mesher_without_updates(kelvra_session& session) {
  const kelvra_options& options = session.options;
  if (options.is_updatable() || options.use_updatable_for_intersection_prevention) return;
  session.process->dcm.reset();
}

// The result writes no mesh edge of a wire without a tag, unless its vertices are imposed or counted: the host hears
// that it keeps only their vertices, and how to keep the rest.
void say_untagged_wires(kelvra_session& session) {
  if (session.options.hyperpatch_processing) return;
  const auto unwritten = [](const kelvra_wire& wire) {
    return vx_get(vornix_cad_wire_get_tag, wire.handle) == 0 &&
           wire.flags.none(kelvra_wire_flag::dcad, kelvra_wire_flag::point_count);
  };
  const int32_t count = vx_to_int(std::ranges::count_if(session.process->model.wires, unwritten));
  if (count == 0) return;
  vx_guard([&] {
    const vx_string text = vx_format(
        "Warning : %ld wires of the CAD have no tag: the result keeps their vertices but no mesh edge of them. Give "
        "them a tag to keep them\n",
        count);
    kelvra_message_send(session, kelvra_message_code::untagged_wires_unwritten, {&count, 1}, {}, text.c_str());
  });
}

void drop_patch_independence_without_groups(kelvra_session& session) {
  if (!session.options.allow_patch_independent) return;
  if (session.process->model.flags.any(kelvra_model_flag::patch_groups)) return;
  kelvra_say(session, "No hyperpatch detected\n");
  session.options.allow_patch_independent = false;
}

// The result keeps the tags that show its intersections.
void dump_result_and_intersections(kelvra_session& session, const char* prefix) {
  constexpr int kSoundTag = 1, kIntersectingTag = 2;
  vornix_mesh* mesh = session.result_mesh.get();
  vornix_mesh_write_mesh(mesh, vx_format("%ssurface.mesh", prefix).c_str());

  int32_t triangle_count = 0;
  vornix_mesh_get_triangle_count(mesh, &triangle_count);
  for (int t = 1; t <= triangle_count; ++t) vornix_mesh_set_triangle_tag(mesh, t, kSoundTag);
  for (const int element : session.store->intersecting_elements) {
    const int t = session.store->element_to_output_triangle[element];
    kelvra_say(session, "Face %d is intersecting\n", t);
    vornix_mesh_set_triangle_tag(mesh, t, kIntersectingTag);
  }
  vornix_mesh_write_mesh(mesh, vx_format("%ssurface_inter.mesh", prefix).c_str());
}

vx_status postprocess(kelvra_session& session) {
  const double start = vx_wall_clock();
  const vx_status outcome = kelvra_mpp_run_stage(session);
  if (outcome != VX_WARNING) VX_TRY(outcome);
  kelvra_say_timing(session, "%12.6f : MPP total time\n", vx_wall_clock() - start);
  if (const char* prefix = session.environment.dump_prefix()) dump_result_and_intersections(session, prefix);
  return outcome;
}

vx_status repair_intersections(kelvra_session& session) {
  if (!session.process || !session.store) return VX_ERROR;
  if (session.store->intersecting_elements.empty()) return VX_OK;
  session.options.updatable_meshing_mode = kelvra_updatable_mode::on;
  return kelvra_run_intersection_repair(session);
}

// From the meshes of the faces to the result mesh. VX_WARNING ends the run with the faces' own meshes: a nested run
// left a face of a hyperpatch unmeshed, and sewing the others would have left a hole there.
vx_status assemble_result(kelvra_session& session, stage_runner& stages, bool with_tessellations) {
  drop_patch_independence_without_groups(session);
  // The parent of a nested session takes its face meshes as they are.
  if (!session.options.hyperpatch_processing) VX_TRY(stages.run_with_warnings(postprocess, ""));
  if (session.options.allow_patch_independent) {
    VX_TRY(stages.run_ending_on_warning(kelvra_hyperpatch_process,
                                        "Unable to perform the patch independent meshing process\n"));
    if (session.hyperpatch_result_warned) stages.warn();
  }
  if (!with_tessellations) return VX_OK;
  return stages.run(kelvra_run_resilience_tessellations, "Unable to happen resilience tessellations\n");
}

void say_complete(kelvra_session& session) {
  constexpr double kComplete[] = {100.0};
  if (session.options.verbose == 0) return;
  kelvra_message_send(session, kelvra_message_code::progress, {}, kComplete, "Progress : 100%\n");
}

vx_status run_stages(kelvra_session& session, stage_runner& stages) {
  const kelvra_options& options = session.options;
  const double start = vx_wall_clock();
  VX_TRY(stages.run(create_process, "Unable to allocate the kelvra process\n"));
  VX_TRY(stages.run(attach_cad, "Unable to set the cad or dcad\n"));
  VX_TRY(stages.run(apply_options, "Unable to initialize the kelvra_process structure\n"));
  VX_TRY(stages.run(poll_interrupt, "Unable to initialize the kelvra process\n"));
  VX_TRY(stages.run(build_model, "Unable to initialize the kelvra process\n"));
  VX_TRY(stages.run_with_warnings(mesh_lines_and_faces<kelvra_generate_surface_mesh>, "Unable to generate the mesh\n"));
  release_line_mesher_without_updates(session);
  session.generation_seconds = vx_wall_clock() - start;
  kelvra_say_timing(session, "%12.6f : Global mesh time\n", session.generation_seconds);
  say_untagged_wires(session);

  VX_TRY(assemble_result(session, stages, options.use_tessellation_on_missing_patch));
  if (options.use_updatable_for_intersection_prevention) {
    VX_TRY(stages.run_with_warnings(repair_intersections,
                                    "Unable to perform the self-intersections treatment using the updatable mode \n"));
  }
  say_complete(session);
  kelvra_say_timing(session, "%12.6f : Overall surface mesh generation\n", vx_wall_clock() - start);
  return VX_OK;
}

vx_status run_update_stages(kelvra_session& session, stage_runner& stages) {
  VX_TRY(stages.run_with_warnings(mesh_lines_and_faces<kelvra_run_update>, "Unable to update the mesh\n"));
  VX_TRY(assemble_result(session, stages, /*with_tessellations=*/true));
  say_complete(session);
  return VX_OK;
}

// The edges of a CAD that has faces are only their boundaries: without any face they are no mesh.
bool has_no_element(const vornix_mesh* mesh, const vornix_cad* cad) {
  if (vx_get(vornix_mesh_get_triangle_count, mesh) != 0 || vx_get(vornix_mesh_get_quadrangle_count, mesh) != 0) {
    return false;
  }
  return vx_get(vornix_mesh_get_edge_count, mesh) == 0 || (cad && vx_get(vornix_cad_get_face_count, cad) != 0);
}

// A run whose faces all failed, or that had only unusable entities, must not pass for one with warnings.
vx_status refuse_empty_result(kelvra_session& session) {
  if (!session.result_mesh || session.options.hyperpatch_processing ||
      !has_no_element(session.result_mesh.get(), session.active.cad)) {
    return VX_OK;
  }
  kelvra_message_send(session, kelvra_message_code::stage_failed, {}, {},
                      "Error : nothing of the CAD could be meshed; the messages above say why\n");
  session.release_result();
  return VX_ERROR;
}

vx_status run_and_report(kelvra_session& session, vx_status (*run)(kelvra_session&, stage_runner&)) {
  stage_runner stages(session);
  session.failed_step = nullptr;
  const vx_status status = run(session, stages);
  const bool maps_failed = kelvra_say_failed_size_maps(session);
  if (status == VX_NO_MEMORY && !session.memory_reported) {
    kelvra_message_send(session, kelvra_message_code::out_of_memory, {}, {}, stages.memory_text().c_str());
  }
  // The result is built before the hyperpatches are meshed anew and before intersections are repaired: a run that
  // fails there, or is stopped, must not leave it. One that ends with a warning keeps it as it was.
  if (status == VX_WARNING) return VX_WARNING;
  if (status != VX_OK) session.release_result();
  VX_TRY(status);
  VX_TRY(refuse_empty_result(session));
  // A mesh whose elements still cross or touch is no sound surface, whatever else went well.
  const bool crossed = session.store && session.store->remaining_intersection_count > 0;
  return stages.warned() || session.preprocessed.warned || crossed || maps_failed ? VX_WARNING : VX_OK;
}

}  // namespace

vx_status kelvra_run_generate(kelvra_session& session) {
  const vx_status status = run_and_report(session, run_stages);
  if (!session.options.is_updatable()) session.preprocessed.triangle_locator.data.reset();
  return status;
}

vx_status kelvra_run_regenerate(kelvra_session& session) {
  const vx_status status = run_and_report(session, run_update_stages);
  session.preprocessed.triangle_locator.data.reset();
  return status;
}
