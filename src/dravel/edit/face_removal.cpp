/*
 * Takes a face out of the model, tells the host why, and can keep its tessellation as a
 * substitute. The reason selects a message and a code, and the code decides whether a tessellation
 * may be kept. Uses of input edges are recorded while the curves still exist; then the curves are
 * removed. A failure to tessellate is held back until the removal is complete.
 */
#include "dravel/edit/face_removal.h"

#include "util/mesh_append.h"

namespace {

constexpr int kFaceDiscarded = 8002;
constexpr int kFaceOptimizedOut = 8003;
constexpr int kTessellationKept = 8050;
constexpr double kDefaultChordalError = 0.001;

// By dravel_removal_reason.
constexpr struct {
  int code;
  const char* text;
} kReports[] = {
    {kFaceOptimizedOut, "The CAD face with id %ld was optimized out\n"},
    {kFaceDiscarded, "The CAD face with id %ld was discarded because of its unrecoverable defintion\n"},
    {kFaceDiscarded, "The CAD face with id %ld was discarded because of its unrecoverable defintion on curve(s)\n"},
    {kFaceOptimizedOut, "The CAD face with id %ld was optimized out because it is a sliver patch \n"},
};

// An absolute error wins over a relative one, which must lie strictly between 0 and 1: 0.01 on a
// model of size 200 gives 2. Otherwise the default applies.
double tessellation_tolerance(const dravel_model& model) {
  const dravel_options& options = dravel_options_of(model);
  if (options.tessellation_chordal_error > 0) return options.tessellation_chordal_error;
  const double relative = options.tessellation_chordal_error_relative;
  return relative > 0 && relative < 1 ? relative * model.size : kDefaultChordalError;
}

// The mesh is created at the first call and collects the triangles of all later ones, under the
// tag given with each.
vx_status dravel_model_append_tessellation(dravel_model& model, const vornix_mesh* mesh, int tag) {
  if (!model.removed_tessellation) {
    model.removed_tessellation.reset(vx_allocated(vornix_mesh_new_in_memory(model.context)));
    vornix_context_detach_object(model.context, model.removed_tessellation.get());
  }
  return vx_mesh_append_triangles(model.removed_tessellation.get(), mesh, tag);
}

// A face without a tessellator is no error: nothing is kept and nothing is reported.
vx_status keep_tessellation(const dravel_face& face) {
  vornix_tessellator_fn tessellate = nullptr;
  void* user_data = nullptr;
  VX_TRY(vornix_cad_face_get_tessellator(face.cad_face.get(), &tessellate, &user_data));
  if (!tessellate) return VX_OK;

  const vx_owned<vornix_mesh> mesh(vx_allocated(vornix_mesh_new_in_memory(face.model->context)));
  VX_TRY(tessellate(tessellation_tolerance(*face.model), 1.0, 0.0, nullptr, mesh.get(), user_data));
  dravel_face_report(face, kTessellationKept,
                     "The tessellation of a CAD face will be happened to the surface mesh (non conform result)\n");
  return dravel_model_append_tessellation(*face.model, mesh.get(),
                                          vx_get(vornix_cad_face_get_tag, face.cad_face.get()));
}

// Without these, the adjustment of the imported topology would take the neighbours' curves for leftovers of a collapse.
void record_lost_edge_uses(const dravel_face& face) {
  // Covers curves that are no longer live as well. Curves whose key belongs to no input edge are
  // skipped.
  for (const dravel_curve& curve : face.all_curves()) {
    const int* input_id = face.model->edge_input_ids.find(curve.key);
    if (!input_id) continue;
    dravel_trace(face, "CAD face removed - adding lcm %ld - %ld\n", *input_id, curve.multiplicity);
    face.model->removed_edge_uses[*input_id] += curve.multiplicity;
  }
}

}  // namespace

void dravel_face_report(const dravel_face& face, int code, const char* format) {
  if (dravel_options_of(face).step_verbosity == 0) return;
  // The host's ids are counted from 1. A face with none sends no message.
  for (int i = 1; i <= vx_get(vornix_cad_face_get_original_id_count, face.cad_face.get()); ++i) {
    const int id = vx_get(vornix_cad_face_get_original_id, face.cad_face.get(), i);
    dravel_report(dravel_session_of(face), code, std::array{id}, {}, format, id);
  }
}

vx_status dravel_face_remove(dravel_face& face, dravel_removal_reason reason) {
  const dravel_options& options = dravel_options_of(face);
  const auto [code, text] = kReports[static_cast<int>(reason)];
  dravel_face_report(face, code, text);
  const bool leaves_tessellation = code == kFaceDiscarded && options.use_tessellation_on_missing_patch;
  // Not returned at once, because the face must be removed even if this fails.
  const vx_status status = leaves_tessellation ? keep_tessellation(face) : VX_OK;

  face.flags.set(dravel_face_flag::removed);
  if (!options.has(dravel_process_option::discard_input_topology)) record_lost_edge_uses(face);
  for (dravel_curve& curve : face.live_curves()) dravel_curve_remove(curve);
  return status;
}
