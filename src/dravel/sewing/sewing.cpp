#include "dravel/sewing/sewing.h"

#include "dravel/cleanup/cleanup.h"
#include "dravel/edit/face_removal.h"
#include "dravel/sewing/progressive.h"
#include "dravel/sewing/steps.h"
#include "dravel/topology/uv_topology.h"

namespace {

constexpr dravel_marks kAnyOutcome{dravel_mark::deferred, dravel_mark::examined};
constexpr int kMaxThinCurveCycles = 5;
constexpr double kToleranceGrowth = 1.21;
// A length in model units, whatever the model's size.
constexpr double kMaxGrownTolerance = 0.01;
// A face is held by a manifold edge longer than this share of the sewing tolerance.
constexpr double kHoldingLength = 0.5;

// Adds the edges that two faces share now to those that are given no third face.
void note_manifold_edges(dravel_model& model) {
  for (const dravel_face& face : model.live_faces()) {
    for (const dravel_curve& curve : face.live_curves_in_space()) {
      if (dravel_global_curve_of(curve).live_count == 2) model.manifold_before_sewing.insert(curve.global_curve);
    }
  }
}

void announce(const dravel_model& model, const char* format, auto... args) { dravel_info(model, 20, format, args...); }

// The steps end at the first that fails, as a stop of the host does.
template <class Step>
vx_status sew_progressively(dravel_model& model, const char* tolerance_trace, Step step) {
  dravel_options& options = *model.session;
  return dravel_with_growing_tolerances(
      model,
      [&](int verbosity) {
        dravel_info(model, verbosity, tolerance_trace, options.sewing_tolerance, options.sewing_tolerance * model.size);
      },
      step, options.sewing_tolerance, options.sewing_tolerance_discrete);
}

void sew_wires(dravel_model& model, void (*snap_wires)(dravel_model&)) {
  vx_tolerate(sew_progressively(model, "w : %e - %e\n", [&](int number) {
    announce(model, "Processing wire XYZ topology - step %ld-1...\n", number);
    if (number < dravel_last_sewing_step) {
      snap_wires(model);
    } else {
      dravel_snap_curve_ends(model, dravel_mark::deferred);
    }
    return VX_OK;
  }));
}

// ---- Topology passes ----

struct open_edges {
  int free = 0, non_manifold = 0;
};

// Has the next pass look again at every edge that is not manifold.
open_edges reopen_edges(dravel_model& model) {
  open_edges count;
  for (int slot = 1; slot <= model.global_curves.size(); ++slot) {
    dravel_global_curve& edge = model.global_curves[slot];
    const dravel_curve* representative = model.live_curve_in_space_of(slot);
    if (edge.id != slot || !representative || edge.live_count == 2) continue;
    count.free += edge.live_count == 1;
    count.non_manifold += edge.live_count > 2;
    edge.marks = {};
    for (const int end : dravel_ends) dravel_global_point_at(*representative, end).marks = {};
  }
  return count;
}

// Snaps and identifies what no earlier pass has examined, announcing each with the same numbers.
void sew_again(dravel_model& model, const char* snapping, const char* identification, auto... numbers) {
  announce(model, snapping, numbers...);
  dravel_snap_curve_ends(model, kAnyOutcome);
  announce(model, identification, numbers...);
  dravel_identify_coincident_curves(model, kAnyOutcome);
}

void remove_duplicates(dravel_model& model, const char* announcement, auto... numbers) {
  if (!model.session->has(dravel_process_option::remove_duplicate_cad_faces)) return;
  announce(model, announcement, numbers...);
  dravel_remove_duplicate_faces(model);
}

void settle_thin_curves(dravel_model& model, bool manifold) {
  const double tolerance = model.session->sewing_tolerance;
  announce(model, "Processing topology...substep 0-%ld (%e - %e) ...\n", 0, tolerance, tolerance * model.size);
  dravel_detect_periodic_faces(model);
  for (int cycle = 0; cycle < kMaxThinCurveCycles; ++cycle) {
    announce(model, "Processing topology...substep 1-%ld (%e - %e) ...\n", cycle, tolerance, tolerance * model.size);
    if (dravel_collapse_thin_curves(model, manifold) == 0) break;
    reopen_edges(model);
    sew_again(model, "Processing topology...substep 2-%ld...\n", "Processing topology...substep 3-%ld...\n", cycle);
  }
  announce(model, "Processing topology...substep 4...\n");
  dravel_detect_periodic_faces(model);
  remove_duplicates(model, "Processing topology...substep 5...\n");
}

// The growth lasts: the later steps work with the grown tolerances.
bool grow(double& tolerance) {
  if (!(tolerance * kToleranceGrowth < kMaxGrownTolerance)) return false;
  tolerance *= kToleranceGrowth;
  return true;
}

bool hangs_on_non_manifold_edges(const dravel_face& face) {
  bool non_manifold = false;
  for (const dravel_curve& curve : face.live_curves()) {
    const int order = dravel_global_curve_of(curve).live_count;
    if (order == 2 && curve.xyz_length > kHoldingLength * dravel_options_of(face).sewing_tolerance) return false;
    non_manifold = non_manifold || order > 2;
  }
  return non_manifold;
}

void remove_hanging_faces(dravel_model& model) {
  for (dravel_face& face : model.live_faces()) {
    if (dravel_face_has_input_periodicity(face) || !hangs_on_non_manifold_edges(face)) continue;
    dravel_info(model, 10, " removing face %ld to make it manifold\n", face.number);
    vx_tolerate(dravel_face_remove(face, dravel_removal_reason::optimized_out));
  }
}

void run_manifold_pass(dravel_model& model, int pass, const open_edges& open) {
  const double tolerance = model.session->sewing_tolerance;
  sew_again(model, "Processing topology...pass %ld substep 1 (%e - %e)...\n",
            "Processing topology...pass %ld substep 2...\n", pass, tolerance / model.size, tolerance);
  announce(model, "Processing topology...pass %ld substep 3...\n", pass);
  dravel_detect_periodic_faces(model);
  while (true) {
    announce(model, "Processing topology...pass %ld substep 4-%ld...\n", pass, 0);
    if (dravel_collapse_thin_curves(model, true) == 0) break;
    sew_again(model, "Processing topology...pass %ld substep 4a-%ld...\n",
              "Processing topology...pass %ld substep 4b-%ld...\n", pass, 0);
    announce(model, "Processing topology...pass %ld substep 4c-%ld...\n", pass, 0);
    dravel_detect_periodic_faces(model);
  }
  remove_duplicates(model, "Processing topology...pass %ld substep 5...\n", pass);
  if (open.non_manifold == 0) return;
  announce(model, "Processing topology...pass %ld substep 6...\n", pass);
  remove_hanging_faces(model);
}

}  // namespace

bool dravel_sewing_brings_duplicates(const dravel_model& model, const vx_int_set& a, const vx_int_set& b) {
  for (const int one : a) {
    for (const int other : b) {
      if (one != other && dravel_faces_lie_on_each_other(model.face(one), model.face(other))) return true;
    }
  }
  return false;
}

bool dravel_was_manifold_before_sewing(const dravel_model& model, const dravel_global_curve& edge) {
  const auto noted = [&](int slot) { return model.manifold_before_sewing.contains(slot); };
  return std::any_of(edge.members.begin(), edge.members.end(), noted);
}

bool dravel_sewing_would_crowd(const dravel_model& model, const dravel_global_curve& a, const dravel_global_curve& b) {
  return a.live_count + b.live_count > 2 &&
         (dravel_was_manifold_before_sewing(model, a) || dravel_was_manifold_before_sewing(model, b)) &&
         !dravel_sewing_brings_duplicates(model, a.faces, b.faces);
}

void dravel_note_manifold_edges(dravel_model& model) {
  model.manifold_before_sewing.clear();
  note_manifold_edges(model);
}

namespace {

// The uses that made an edge manifold before the sewing, or at a narrower tolerance: more than two of them were two such
// edges, sewn onto each other.
int manifold_uses_before_sewing(const dravel_model& model, const dravel_global_curve& edge) {
  const auto noted = [&](int slot) { return model.manifold_before_sewing.contains(slot); };
  return static_cast<int>(std::count_if(edge.members.begin(), edge.members.end(), noted));
}

// An edge that the sewing gave more than two faces, or that joins two edges each of which two faces shared: the faces of
// one part went there as duplicates of the other's, which may leave no edge crowded when one part lay wholly on the
// other.
bool joins_parts(const dravel_model& model, const dravel_global_curve& edge) {
  if (edge.live_count > 2) return dravel_was_manifold_before_sewing(model, edge);
  return manifold_uses_before_sewing(model, edge) > 2;
}

}  // namespace

int dravel_forget_manifold_edges(dravel_model& model) {
  int crowded = 0;
  for (int slot = 1; slot <= model.global_curves.size(); ++slot) {
    const dravel_global_curve& edge = model.global_curves[slot];
    if (edge.id == slot && joins_parts(model, edge)) ++crowded;
  }
  model.manifold_before_sewing.clear();
  return crowded;
}

vx_status dravel_process_xyz_topology(dravel_model& model) {
  return sew_progressively(model, "e : %e - %e\n", [&](int number) {
    announce(model, "Processing XYZ topology - step %ld-1...\n", number);
    if (number < dravel_last_sewing_step) {
      dravel_work_poll poll(*model.session);
      for (dravel_face& face : model.live_faces()) {
        if (poll.stopped()) return VX_ERROR;
        dravel_face_mark_degenerate_curves(face);
      }
    }
    dravel_snap_curve_ends(model, dravel_mark::deferred);
    VX_TRY(dravel_poll(*model.session));
    announce(model, "Processing XYZ topology - step %ld-2...\n", number);
    dravel_identify_coincident_curves(model, dravel_mark::deferred);
    VX_TRY(dravel_poll(*model.session));
    // What a tolerance has sewn into a manifold edge, a wider one does not give a third face.
    note_manifold_edges(model);
    return VX_OK;
  });
}

void dravel_process_wire_topology(dravel_model& model) { sew_wires(model, dravel_snap_wire_ends_to_wires); }

void dravel_process_wire_topology_alt(dravel_model& model) { sew_wires(model, dravel_snap_wire_ends_to_curves); }

void dravel_process_topology(dravel_model& model, bool manifold, bool closed) {
  dravel_options& options = *model.session;
  settle_thin_curves(model, manifold);
  for (int pass = 1;; ++pass) {
    const open_edges open = reopen_edges(model);
    if (!manifold || (open.non_manifold == 0 && (!closed || open.free == 0))) return;
    if (options.has(dravel_run_flag::debug)) dravel_count_categories(model);
    if (!grow(options.sewing_tolerance) || !grow(options.sewing_tolerance_discrete)) return;
    run_manifold_pass(model, pass, open);
  }
}
