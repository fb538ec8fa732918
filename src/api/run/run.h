// The stages of vornix_kelvra_compute_mesh that have files of their own.
#pragma once

#include <string_view>

#include "util/status.h"
#include "vornix/mesh.h"
#include "vornix/sizemap.h"

struct kelvra_process;
struct kelvra_session;

// For its lifetime, the stages of the run poll the host's interrupt callback through the session, which hears a stop.
// The run of a nested call (an update within a run) listens through the outer one.
class kelvra_stop_listener {
 public:
  explicit kelvra_stop_listener(kelvra_session& session);
  ~kelvra_stop_listener();
  kelvra_stop_listener(const kelvra_stop_listener&) = delete;
  kelvra_stop_listener& operator=(const kelvra_stop_listener&) = delete;

 private:
  kelvra_session& session_;
  bool outermost_;
};

// When the host asked the run to stop, says once, as number -3001060, that it left the run unable to do `task`
// ("preprocess the CAD\n"), and returns true.
bool kelvra_say_if_stopped(kelvra_session& session, std::string_view task);

// Repairs the input, and points `session.active` to the repaired CAD and to size maps carried over to it. What it makes
// goes into `session.preprocessed`. A warning of the engine is recorded there too, and not returned.
vx_status kelvra_run_cad_preprocessing(kelvra_session& session);

// Says how many calls of the host's maps carried over failed since it last said so, once for each map, and whether any
// did: those answers were left out, so the run ends with a warning. Called on the thread of the run.
bool kelvra_say_failed_size_maps(kelvra_session& session);

// Meshes `session.active`, from a new process record to the result mesh. VX_WARNING when the mesh has a known defect.
vx_status kelvra_run_generate(kelvra_session& session);

// The same from the kept process record, of which only what the updated size maps change is meshed again.
vx_status kelvra_run_regenerate(kelvra_session& session);

// Gives a new process the session's callbacks and the settings that its options stand for. Meshflow optimisation
// changes the options that it overrides. Fails, with a message, for a quadrilateral threshold out of range.
vx_status kelvra_option_apply_to_process(kelvra_session& session, kelvra_process& process);

// Meshes each group of patch-independent faces anew, and replaces the store and the result mesh.
vx_status kelvra_hyperpatch_process(kelvra_session& session);

// Appends to the result mesh the host's tessellations of the faces that were removed or could not be meshed.
vx_status kelvra_run_resilience_tessellations(kelvra_session& session);

// Refines the surroundings of the triangles that still intersect, through one update of the mesh.
vx_status kelvra_run_intersection_repair(kelvra_session& session);
// Readies an update whose size map in space (type 7 or 9) lowers the run's own sizes, whose modes and maps stay.
vx_status kelvra_update_refinement(kelvra_session& session, vornix_sizemap* sizemap);
