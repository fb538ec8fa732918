/*
 * Runs the whole step between two passes: notes which sizes are imposed, lowers sizes where walls
 * are close, grades them, and marks what changed. The solver alternates between the edges of the
 * surface and those of a volume mesh, because each grading can upset the other, until the volume
 * one hardly moves a size. One state object carries the edge list, the vertex kinds and the stop
 * request through all of this. A copy of the sizes taken before the first change is what the
 * marking compares with.
 */
#include "process/gradation/gradation.h"

#include "process/gradation/neighbours.h"
#include "process/gradation/state.h"
#include "util/clock.h"

namespace {

constexpr int kMaxCycles = 3;
// Compared with the value that grading through the volume returns; at or below it another cycle
// isn't worth its cost.
constexpr double kSettledVolumeMove = 0.05;

template <class Stage>
vx_status run_timed(const kelvra_process& process, const char* format, Stage stage) {
  const double start = vx_wall_clock();
  // A failing stage returns from here, so no timing is reported for it.
  VX_TRY(stage());
  kelvra_say_timing(process, format, process.pass, vx_wall_clock() - start);
  return VX_OK;
}

vx_status apply_proximity(kelvra_cad_model& model) {
  if (model.faces.empty()) return VX_OK;
  if (model.params->use_volume_proximity) {
    VX_TRY(run_timed(*model.process, "Volume proximity time (%d) : %f\n", [&] {
      return kelvra_run_named_step(*model.process, "compute the sizes across the volume",
                                   [&] { return vx_prox_apply_volume_proximity(model); });
    }));
    VX_TRY(kelvra_gradation_write_debug(model, "prox"));
  }
  if (model.params->use_surface_proximity) {
    VX_TRY(run_timed(*model.process, "Surface proximity time (%d) : %f\n", [&] {
      return kelvra_run_named_step(*model.process, "compute the sizes across narrow parts of the faces",
                                   [&] { return vx_prox_apply_surface_proximity(model); });
    }));
    VX_TRY(kelvra_gradation_write_debug(model, "prox-2d"));
  }
  return VX_OK;
}

void grade_along_surface(kelvra_gradation_state& state) {
  state.edges.clear();
  state.through_volume = false;
  // With a gradation of 0 the list stays empty, but the solver below is still called.
  if (state.model.params->gradation != 0) kelvra_gradation_add_surface_edges(state);
  kelvra_gradation_surface(state);
}

double grade_through_volume(kelvra_gradation_state& state, std::span<const vx_pair> volume_edges) {
  state.edges.clear();
  state.through_volume = true;
  for (const auto [a, b] : volume_edges) {
    // The 0 returned on a stop also ends the caller's loop, being below the threshold; the caller
    // then tells a stop from convergence by `state.stopped`.
    if (!state.keep_going(1)) return 0;
    state.add_edge(a, b);
  }
  return kelvra_gradation_surface(state);
}

vx_status kelvra_gradation_solve(kelvra_gradation_state& state) {
  kelvra_cad_model& model = state.model;
  vx_vector<vx_pair> volume_edges;
  // Without volume gradation the list stays empty, and each cycle still makes its volume call with
  // no edges.
  if (model.params->volume_gradation != 0 && !model.faces.empty()) {
    VX_TRY(run_timed(*model.process, "Ovrin call for volume gradation time (%d) : %f\n",
                     [&] { return kelvra_gradation_volume_edges(model, volume_edges); }));
  }

  // The free vertices of imposed lines take their sizes from their neighbours.
  VX_TRY(kelvra_gradation_collect_free(model));
  // The old sizes of these vertices are wiped first, so that they can't hold back or pull down
  // their neighbours.
  kelvra_gradation_fill_free(model, kelvra_unset_size, /*overwrite=*/true);
  for (int cycle = 0; cycle < kMaxCycles; ++cycle) {
    grade_along_surface(state);
    // If the volume call returns 0.2 and then 0.04, the loop ends after the second cycle. After
    // the third it ends whatever the value.
    if (grade_through_volume(state, volume_edges) <= kSettledVolumeMove || state.stopped) break;
  }
  if (state.stopped) return VX_ERROR;
  // A free vertex that no edge reached is still unset, and gets the largest size; those that
  // grading has filled are kept.
  kelvra_gradation_fill_free(model, model.params->max_size, /*overwrite=*/false);
  return VX_OK;
}

}  // namespace

vx_status kelvra_gradation_run(kelvra_cad_model& model) {
  kelvra_gradation_state state(model);
  if (model.flags.any(kelvra_model_flag::imposed_lines)) VX_TRY(kelvra_gradation_mark_imposed(state));
  // Copied before the proximity steps, so that sizes they lower count as changes too.
  const vx_vector<kelvra_vertex_size> before = model.vertices.sizes;
  VX_TRY(kelvra_gradation_write_debug(model, "gradation00"));
  VX_TRY(kelvra_gradation_write_debug(model, "gradation0"));

  VX_TRY(apply_proximity(model));
  VX_TRY(kelvra_gradation_solve(state));
  kelvra_gradation_mark_changes(model, before);
  return kelvra_gradation_write_debug(model, "gradation");
}
