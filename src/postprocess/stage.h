// Post-processing as a whole: from the face meshes of a run to its result mesh. The front end enters through
// kelvra_mpp_run_stage (api/postprocessing.h), which fills the input from the session.
#pragma once

#include "postprocess/settings.h"
#include "util/handles.h"
#include "util/memory.h"
#include "util/status.h"

struct kelvra_mpp;
struct kelvra_process;

struct kelvra_mpp_stage_input {
  kelvra_mpp_settings settings;
  vornix_mesh* input_mesh = nullptr;  // null when the run meshes a CAD
  bool updatable = false;             // the parameter block receives the result number of each vertex of the model
  bool release_process = false;       // the process record is deleted as soon as the store is filled
  // Where the mesh is dumped before and after the passes, and where forced debugging dumps it. Null for no dump.
  const char* debug_directory = nullptr;
  const char* forced_debug_directory = nullptr;
};

struct kelvra_mpp_stage_result {
  vx_unique<kelvra_mpp> store;  // answers the location queries
  vx_owned<vornix_mesh> mesh;   // detached from its context
};

// Assembles the face meshes, runs the passes and exports the mesh. VX_WARNING as for kelvra_mpp_run: the mesh is whole,
// and its defects have been reported. `result` is written on success, with or without a warning.
vx_status kelvra_mpp_postprocess(const kelvra_mpp_stage_input& input, vx_unique<kelvra_process>& process,
                                 kelvra_mpp_stage_result& result);

// Takes a filled store through the passes, tying it to the original geometry before and after, and then takes the last
// look at the result (kelvra_mpp_check_result), unless hyperpatches will be meshed anew from it. Vertices are put on
// that geometry only with `move_vertices`. VX_WARNING as for kelvra_mpp_run, or when the look finds a defect. What
// still intersects is counted on the store (remaining_intersection_count).
vx_status kelvra_mpp_finalize_input(kelvra_mpp& store, bool move_vertices);

// Runs every pass, in order, on a store that is attached to its CAD. VX_WARNING when second-order elements had to be
// rectified or stay invalid.
vx_status kelvra_mpp_run(kelvra_mpp& store);
