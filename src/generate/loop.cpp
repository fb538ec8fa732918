#include "generate/generate.h"
#include "generate/lines/dcm.h"
#include "generate/stages.h"
#include "process/gradation/gradation.h"
#include "process/marks.h"
#include "util/clock.h"

namespace {

int pass_limit(const kelvra_params& params) { return std::clamp(params.gradation_iterations, 0, INT32_MAX - 1) + 1; }

// A later pass meshes again only the faces whose sizes changed, and so takes a fraction of the first one's time.
constexpr double kLaterPassShare = 0.25;
// Passes beyond these add nothing that the progress could show.
constexpr int kPlannedPasses = 5;

int planned_passes(const kelvra_process& process) {
  return process.params.has_gradation() ? std::min(pass_limit(process.params), kPlannedPasses) : 1;
}

// The units of the faces of that many passes.
double units_of_passes(const kelvra_process& process, int passes) {
  const int planned = std::min(passes, planned_passes(process));
  return vx_count(process.model.faces) * (planned > 0 ? 1 + (planned - 1) * kLaterPassShare : 0);
}

// A pass counts for all its faces, also those that it did not mesh again.
void complete_pass_progress(kelvra_process& process, int passes) {
  kelvra_progress& progress = process.progress;
  const double before = std::floor(progress.span() * progress.units_done / progress.units);
  progress.units_done = std::max(progress.units_done, std::min(units_of_passes(process, passes), progress.units));
  const double after = std::floor(progress.span() * progress.units_done / progress.units);
  if (after != before && process.flags.any(kelvra_process_flag::progress_messages)) {
    kelvra_say_progress(process, progress.start + after);
  }
  progress.unit_per_face = passes + 1 <= planned_passes(process) ? kLaterPassShare : 0;
}

// The names of the steps, as a refusal for memory gives them.
constexpr const char* kLinesStep = "mesh the lines";
constexpr const char* kFacesStep = "mesh the faces";
constexpr const char* kLineMapsStep = "map the lines onto the meshes of the faces";
constexpr const char* kGradationStep = "grade the sizes";
constexpr const char* kCapacityStep = "hold the elements that the sizes ask for";
constexpr const char* kNumberingStep = "number the vertices of the meshes";
constexpr const char* kLineMesherStep = "set up the line mesher";
constexpr const char* kRemeshStep = "mesh the faces again";

vx_status mesh_lines(kelvra_cad_model& model) {
  return kelvra_run_named_step(*model.process, kLinesStep, [&] { return kelvra_generate_lineic_mesh(model); });
}
vx_status mesh_faces(kelvra_cad_model& model) {
  return kelvra_run_named_step(*model.process, kFacesStep, [&] { return kelvra_patch_mesh_all(model); });
}
vx_status map_lines(kelvra_cad_model& model) {
  return kelvra_run_named_step(*model.process, kLineMapsStep, [&] { return kelvra_patch_compute_line_maps(model); });
}

vx_status number_vertices(kelvra_cad_model& model) {
  return kelvra_run_named_step(*model.process, kNumberingStep, [&] {
    kelvra_generate_compact_vertices(model);
    kelvra_generate_renumber(model);
    return VX_OK;
  });
}

// A pass asks the host before its lines as well as before each face, and again after the faces and after their line
// maps: on a large model, the CAD repair, the set-up of the model and the lines would together keep a stop waiting, and
// the maps and the numbering of a hundred thousand faces take a good part of a second.
vx_status run_pass(kelvra_process& process) {
  kelvra_cad_model& model = process.model;
  VX_TRY(kelvra_process_poll(process));
  VX_TRY(kelvra_generate_mesh_marked(model));
  VX_TRY(kelvra_process_poll(process));
  VX_TRY(kelvra_say_on_failure(process, map_lines(model), "Failure in computing line maps (%ld)\n", process.pass));
  kelvra_generate_clear_marks(model);
  VX_TRY(kelvra_process_poll(process));
  VX_TRY(number_vertices(model));
  return kelvra_process_poll(process);
}

// A gradation that changed no size leaves nothing to mesh again: the passes that remain would give the same mesh.
vx_status run_passes(kelvra_process& process) {
  VX_TRY(run_pass(process));
  complete_pass_progress(process, process.pass);
  while (!kelvra_generate_is_last_pass(process.params, process.pass)) {
    VX_TRY(kelvra_process_poll(process));
    VX_TRY(kelvra_generate_grade(process.model));
    if (!kelvra_generate_has_marks(process.model)) {
      process.pass = pass_limit(process.params);
      complete_pass_progress(process, process.pass);
      break;
    }
    VX_TRY(kelvra_run_named_step(process, kCapacityStep,
                                 [&] { return kelvra_generate_check_graded_elements(process.model, "gradation"); }));
    ++process.pass;
    VX_TRY(run_pass(process));
    complete_pass_progress(process, process.pass);
  }
  // Whatever is meshed from now on starts from these lines and faces, which a first pass would build anew.
  process.pass = std::max(process.pass, 2);
  return VX_OK;
}

// Cuts the marked lines again and meshes every face along them, on the sizes that the passes left.
vx_status remesh_marked_lines(kelvra_cad_model& model) {
  kelvra_generate_mark_faces_of_edges(model);
  model.changed_vertices.assign(model.vertices.count(), 0);

  model.flags.clear(kelvra_model_flag::faces_current);
  VX_TRY(mesh_lines(model));
  VX_TRY(mesh_faces(model));
  model.flags.set(kelvra_model_flag::faces_current);
  VX_TRY(map_lines(model));
  return number_vertices(model);
}

// A face meshed with quadrilaterals only takes its boundary two segments at a time: its lines are cut to even counts,
// and refined wherever those pairs cross. A face that then falls back to quadrilaterals among triangles meshes every
// segment. Across a strip narrower than the sag of their chords, a side refined or cut for pairs faces one that was
// not, and the elements that join them cut across the surface. So the lines of such a face are cut again as it is now
// meshed, and the faces around them meshed again. Those faces may give up on quadrilaterals in turn; a face gives up
// once at most, so the rounds end. Each round cuts the lines of every face given up so far, not only of the last ones:
// a thin strip lays the vertices of each of its lines onto the other, and lines cut in different rounds would hold
// what the others had then, out of step again.
vx_status remesh_given_up_quads(kelvra_cad_model& model) {
  const auto given_up = [](const kelvra_face& face) { return face.flags.any(kelvra_face_flag::quads_given_up); };
  vx_vector<bool> recut(model.faces.size());
  while (std::ranges::any_of(model.faces, given_up)) {
    kelvra_generate_clear_marks(model);
    for (kelvra_face& face : model.faces) {
      if (given_up(face)) {
        face.flags.clear(kelvra_face_flag::quads_given_up);
        model.process->dcm->faces[face.index].full_quad = false;
        recut[face.index] = true;
      }
      if (recut[face.index]) kelvra_generate_mark_edges_of_face(face);
    }
    VX_TRY(remesh_marked_lines(model));
  }
  return VX_OK;
}

// The meshing after the passes is not part of the planned progress.
vx_status quietly(kelvra_process& process, vx_status (*remesh)(kelvra_cad_model&)) {
  process.flags.clear(kelvra_process_flag::progress_messages);
  const vx_status status = remesh(process.model);
  process.flags.set(kelvra_process_flag::progress_messages);
  return status;
}

}  // namespace

void kelvra_generate_plan_progress(kelvra_process& process) {
  process.progress.units = std::max(units_of_passes(process, planned_passes(process)), 1.0);
  process.progress.units_done = 0;
  process.progress.unit_per_face = 1;
}

bool kelvra_generate_is_last_pass(const kelvra_params& params, int pass) {
  return !params.has_gradation() || pass >= pass_limit(params);
}

vx_status kelvra_generate_mesh_marked(kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  const double start = vx_wall_clock();
  model.flags.clear(kelvra_model_flag::faces_current);

  VX_TRY(kelvra_say_on_failure(process, mesh_lines(model), "Failure in the lineic mesh generation\n"));
  const double lines_done = vx_wall_clock();
  kelvra_say_timing(process, "%12.6f : Lineic mesh generation time (%d)\n", lines_done - start, process.pass);

  VX_TRY(kelvra_say_on_failure(process, mesh_faces(model), "Failure in the surface mesh generation\n"));
  kelvra_say_timing(process, "%12.6f : Patch (%d) mesh generation time (%d)\n", vx_wall_clock() - lines_done,
                    model.faces_in_pass, process.pass);
  model.last_pass_seconds = vx_wall_clock() - start;
  model.flags.set(kelvra_model_flag::faces_current);
  return VX_OK;
}

vx_status kelvra_generate_grade(kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  const double start = vx_wall_clock();
  VX_TRY(kelvra_say_on_failure(process,
                               kelvra_run_named_step(*model.process, kGradationStep,
                                                     [&] { return kelvra_gradation_run(model); }),
                               "Failure in gradation of the mesh\n"));
  kelvra_say_timing(process, "%12.6f : Gradations time (%d)\n", vx_wall_clock() - start, process.pass);
  return VX_OK;
}

vx_status kelvra_generate_dump_groups_if_debugging(const kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  const bool wanted = process.debug && process.flags.any(kelvra_process_flag::allow_patch_independent) &&
                      model.flags.any(kelvra_model_flag::patch_groups);
  return wanted ? kelvra_generate_dump_hyperpatches(model) : VX_OK;
}

void kelvra_generate_mark_missing_faces(kelvra_cad_model& model) {
  for (kelvra_face& face : model.faces) {
    if (face.flags.none(kelvra_face_flag::missing)) continue;
    model.process->dcm->faces[face.index].failed = true;
    kelvra_generate_mark_edges_of_face(face);
  }
}

vx_status kelvra_generate_remesh_given_up_quads(kelvra_process& process) {
  return quietly(process, remesh_given_up_quads);
}

vx_status kelvra_generate_remesh_missing(kelvra_cad_model& model) {
  kelvra_generate_clear_marks(model);
  kelvra_generate_mark_missing_faces(model);
  return remesh_marked_lines(model);
}

namespace {

vx_status generate(kelvra_process& process) {
  const kelvra_cad_model& model = process.model;
  VX_TRY(kelvra_run_named_step(process, kLineMesherStep, [&] {
    kelvra_generate_create_line_mesher(process);
    return VX_OK;
  }));
  kelvra_generate_plan_progress(process);
  kelvra_say_progress(process, process.progress.start);

  VX_TRY(kelvra_run_named_step(process, kCapacityStep, [&] { return kelvra_generate_check_requested_elements(model); }));
  VX_TRY(run_passes(process));
  VX_TRY(kelvra_run_named_step(process, kRemeshStep, [&] { return kelvra_generate_remesh_given_up_quads(process); }));
  VX_TRY(kelvra_generate_dump_groups_if_debugging(model));

  // A gradation has already marked the surroundings of the missing faces for its later passes.
  if (model.flags.any(kelvra_model_flag::missing_faces) && !process.params.has_gradation()) {
    VX_TRY(kelvra_say_on_failure(
        process,
        kelvra_run_named_step(process, kRemeshStep, [&] { return quietly(process, kelvra_generate_remesh_missing); }),
        "Failure in remeshing around missing patch\n"));
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_generate_surface_mesh(kelvra_process& process) {
  const kelvra_cad_model& model = process.model;
  if (!model.cad && !model.dcad) return VX_ERROR;
  // A host's callback may fail with any status, and that must not pass for a warning.
  const vx_status status = generate(process);
  if (status != VX_OK) return status == VX_WARNING ? VX_ERROR : status;
  const bool missing = model.flags.any(kelvra_model_flag::missing_faces);
  const bool vanished = kelvra_patch_report_vanished_faces(model);
  return missing || vanished ? VX_WARNING : VX_OK;
}
