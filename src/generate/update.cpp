// The generation loop's twin for a kept process: the host's new maps give the vertices their sizes, and only what they
// change is meshed again.
#include "generate/generate.h"
#include "generate/stages.h"
#include "process/gradation/gradation.h"
#include "process/gradation/periodic.h"
#include "process/marks.h"
#include "process/sizing/size_rules.h"

namespace {

// Maps on vertices speak of the previous result, so they can only be asked before anything is meshed again.
enum class size_maps { in_space, in_space_and_on_vertices };

// A host's map that fails ends the update; the host hears which map, and where. Exhausted memory is told on its own.
vx_status say_failed_map(const kelvra_cad_model& model, vx_status status, int vertex, int output_id) {
  if (output_id != 0) {
    return kelvra_size_say_failed_map(
        *model.process, status, "Error : the size map on the vertices of the last result fails at its vertex %ld\n",
        output_id);
  }
  const vec3& at = model.vertices.xyz[vertex];
  return kelvra_size_say_failed_map(*model.process, status, kelvra_failed_map_in_space, at[0], at[1], at[2]);
}

// `output_id` is the vertex's number in the previous result, or 0.
vx_status update_size(kelvra_cad_model& model, int vertex, int output_id, bool& answered) {
  const kelvra_params& params = *model.params;
  vx_status status = VX_OK;
  std::optional<double> size = kelvra_size_ask(status, params.callbacks.space_size, model.vertices.xyz[vertex].data());
  VX_TRY(say_failed_map(model, status, vertex, 0));
  const std::optional<double> refined =
      kelvra_size_ask(status, params.callbacks.refinement_size, model.vertices.xyz[vertex].data());
  VX_TRY(status);
  // A refinement lowers the size that the vertex has, as the run's sizes are kept.
  if (refined) {
    const float had = model.vertices.sizes[vertex].iso();
    size = std::min(*refined, size.value_or(had > 0 ? had : *refined));
  }
  if (output_id != 0) {
    const std::optional<double> own = kelvra_size_ask(status, params.callbacks.vertex_size, output_id);
    VX_TRY(say_failed_map(model, status, vertex, output_id));
    if (own) size = std::min(*own, size.value_or(*own));
  }
  if (!size) return VX_OK;
  model.vertices.sizes[vertex].iso() = static_cast<float>(params.clamp(*size));
  answered = true;
  return VX_OK;
}

// Only the map's own failure is said here: a tensor that is no metric has its text already.
template <class Callback, class Key>
vx_status ask_metric(const kelvra_cad_model& model, std::optional<kelvra_metric>& metric, const Callback& callback,
                     Key key, int vertex, int output_id) {
  if (!callback) return VX_OK;
  std::array<double, 6> tensor{};
  VX_TRY(say_failed_map(model, callback(key, tensor.data()), vertex, output_id));
  return kelvra_size_read_host_tensor(*model.process, tensor, metric);
}

vx_status update_metric(kelvra_cad_model& model, int vertex, int output_id, bool& answered) {
  const kelvra_params& params = *model.params;
  std::optional<kelvra_metric> metric, own;
  VX_TRY(ask_metric(model, metric, params.callbacks.space_metric, model.vertices.xyz[vertex].data(), vertex, 0));
  if (output_id != 0) VX_TRY(ask_metric(model, own, params.callbacks.vertex_metric, output_id, vertex, output_id));
  if (own) metric = metric ? kelvra_size_combine(params, *metric, *own) : *own;
  std::optional<kelvra_metric> refined;
  VX_TRY(kelvra_size_ask_metric(*model.process, refined, params.callbacks.refinement_metric,
                                model.vertices.xyz[vertex].data()));
  if (refined) {
    const kelvra_metric& had = model.vertices.sizes[vertex].metric;
    metric = kelvra_size_intersect(params, *refined, metric.value_or(had.h[1] != 0.0f ? had : *refined));
  }
  if (!metric) return VX_OK;
  model.vertices.sizes[vertex].metric = *metric;
  answered = true;
  return VX_OK;
}

// Asks the maps at every vertex, and marks what they change. `answered` is set when they give any size.
vx_status kelvra_run_update_sizes(kelvra_cad_model& model, size_maps maps, bool& answered) {
  const vx_vector<int>& output_ids = model.params->output_vertex_ids;
  const int numbered_count = maps == size_maps::in_space_and_on_vertices ? vx_count(output_ids) : 0;
  const auto update = model.params->anisotropic ? update_metric : update_size;
  const vx_vector<kelvra_vertex_size> before = model.vertices.sizes;
  for (int vertex = 0; vertex < model.vertices.count(); ++vertex) {
    VX_TRY(update(model, vertex, vertex < numbered_count ? output_ids[vertex] : 0, answered));
  }

  // Only one face of a periodic class is meshed: it must hear what is asked of the others.
  kelvra_periodic_equalise_sizes(model);
  kelvra_generate_clear_marks(model);
  kelvra_gradation_mark_changes(model, before);
  return VX_OK;
}

vx_status run_pass(kelvra_cad_model& model) {
  VX_TRY(kelvra_generate_mesh_marked(model));
  kelvra_generate_compact_vertices(model);
  kelvra_generate_renumber(model);
  bool answered = false;
  VX_TRY(kelvra_run_update_sizes(model, size_maps::in_space, answered));
  kelvra_generate_clear_marks(model);
  return VX_OK;
}

// The process keeps its pass number, so lines and faces always start from their current meshes. A face that gives up
// on quadrilaterals only in an update has its lines cut again as in a run, and the vertices that this adds take their
// sizes from the maps too.
vx_status run_passes(kelvra_cad_model& model) {
  VX_TRY(run_pass(model));
  for (int pass = 1; !kelvra_generate_is_last_pass(*model.params, pass); ++pass) {
    VX_TRY(kelvra_generate_grade(model));
    VX_TRY(run_pass(model));
  }
  const auto given_up = [](const kelvra_face& face) { return face.flags.any(kelvra_face_flag::quads_given_up); };
  if (std::ranges::none_of(model.faces, given_up)) return VX_OK;
  VX_TRY(kelvra_generate_remesh_given_up_quads(*model.process));
  bool answered = false;
  VX_TRY(kelvra_run_update_sizes(model, size_maps::in_space, answered));
  kelvra_generate_clear_marks(model);
  return VX_OK;
}

vx_status update(kelvra_process& process) {
  process.flags.set(kelvra_process_flag::update);
  process.failed_map_said = false;
  process.non_metric_said = false;
  bool answered = false;
  VX_TRY(kelvra_run_update_sizes(process.model, size_maps::in_space_and_on_vertices, answered));

  process.progress.start = 0;
  kelvra_generate_plan_progress(process);
  kelvra_say_progress(process, process.progress.start);
  if (answered) VX_TRY(run_passes(process.model));
  return kelvra_generate_dump_groups_if_debugging(process.model);
}

}  // namespace

vx_status kelvra_run_update(kelvra_process& process) {
  // A host's callback may fail with any status, and that must not pass for a warning.
  const vx_status status = update(process);
  if (status != VX_OK) return status == VX_WARNING ? VX_ERROR : status;
  const bool vanished = kelvra_patch_report_vanished_faces(process.model);
  return vanished || process.model.flags.any(kelvra_model_flag::missing_faces) ? VX_WARNING : VX_OK;
}
