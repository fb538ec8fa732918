/*
 * Brings the input of a session to a repaired model in a fixed order: a CAD is made where there is
 * none, the model is built from it, faces are repaired one by one in their parameter domains, then
 * joined to each other, cleaned, and last matched for periodicity. The session carries the
 * options, the tolerances and the flags for defects, which decide at the end between success and a
 * warning. A stop is noticed by polling between the steps; steps that return nothing leave early,
 * and the poll of their caller turns the stop into a failed status.
 */
#include "dravel/preprocess.h"

#include <array>
#include <iterator>
#include <tuple>

#include "dravel/cleanup/cleanup.h"
#include "dravel/cleanup/shells.h"
#include "dravel/domain/domain.h"
#include "dravel/edit/face_removal.h"
#include "dravel/import/model_build.h"
#include "dravel/model/dump.h"
#include "dravel/model/plane.h"
#include "dravel/periodicity/periodicity.h"
#include "dravel/sewing/sewing.h"
#include "dravel/topology/input_topology.h"
#include "dravel/topology/uv_topology.h"
#include "util/machine.h"
#include "util/forced_debug.h"

namespace {

using option = dravel_process_option;

constexpr int kNoticeVerbosity = 10;
// Shares of the preprocessing alone, which report_progress scales to the part that it takes of the
// whole run.
constexpr double kProgressAfterBuild = 0.6, kProgressAfterFaces = 0.8;

// ---- Reports ----

void report_progress(const dravel_session& session, double share) {
  // The test for zero also protects the division by progress_max below.
  if (session.progress_max == 0 || session.step_verbosity == 0) return;
  // The overall figure is rounded down before its own share is worked out from it: with
  // progress_max 20 and a share of 0.6, overall is 12 and own is 5 * 12 = 60. The last share is
  // set to 100 outright, as rounding could leave it short.
  const double overall = std::floor(session.progress_max * share);
  const double own = share == 1 ? 100 : (100 / session.progress_max) * overall;
  dravel_report(session, dravel_progress_code, {}, std::array{overall},
                share == 0 ? "Progress : 0%% (CAD preprocessing progress : 0%%)\n"
                           : "Progress : %.2lf%% (CAD preprocessing progress : %.2lf%%)\n",
                overall, own);
}

bool is_debugging(const dravel_model& model) { return model.session->has(dravel_run_flag::debug); }

// The model as read and as optimised is also written when the environment asks for more than the minimum.
bool wants_main_dumps(const dravel_model& model) {
  return is_debugging(model) || model.session->force_debug_level > vx_forced_verbosity::minimal;
}

// The letters name the stage and end the path: "bb" in the directory "out" gives "out/bb", while
// in "." it gives "./t/bb". It writes without asking whether dumps are wanted; that is for the
// caller to test.
void write_dump(const dravel_model& model, const char* letters, const char* notice) {
  const vx_string& directory = model.session->debug_directory;
  const vx_string base = directory + (directory == "." ? "/t/" : "/") + letters;
  dravel_announce(*model.session, kNoticeVerbosity, notice, base);
  dravel_model_write_meshes(model, base);
}

void debug_dump(const dravel_model& model, const char* letters, const char* notice) {
  if (is_debugging(model)) write_dump(model, letters, notice);
}

void analyse_topology(dravel_model& model, int verbosity = dravel_announcement_verbosity) {
  dravel_announce(*model.session, verbosity, "Analysing topology...\n");
  dravel_count_categories(model);
}

void debug_analysis(dravel_model& model) {
  if (is_debugging(model)) analyse_topology(model);
}

// ---- Input and model ----

void read_debug_environment(dravel_session& session) {
  const vx_forced_debug forced = vx_read_forced_debug();
  session.force_debug = forced.on;
  session.force_debug_level = forced.verbosity;
  // The word is appended as it stands, with no separator, so "x/" gives "x/debug".
  if (forced.directory) session.debug_directory = *forced.directory + "debug";
  // The flag is set before it is tested on the next line, so a high level in the environment
  // raises both verbosities just as a flag set by the host does.
  if (forced.verbosity == vx_forced_verbosity::high) session.run_flags.set(dravel_run_flag::debug);
  if (session.has(dravel_run_flag::debug)) session.verbosity = session.step_verbosity = dravel_trace_verbosity;
}

// Leaves a session with a CAD on its shelf, that is, one given by the host without discrete
// definitions, as it is. The other two cases make a CAD and then settle the 2D topology options
// that repair_domains goes by.
vx_status convert_input(dravel_session& session) {
  if (!session.cad) {
    dravel_announce(session, "Creating CAD from mesh...\n");
    VX_TRY(dravel_mesh2cad_create_cad(session));
    // The context of the conversion outweighs the CAD made of it: its pages go back before the CAD is repaired.
    if (!session.keeps_mesh2cad) {
      session.mesh2cad.reset();
      VX_TRY(dravel_poll(session));
      vx_give_back_free_memory();
    }
    // With process_2d_topology off, repair_domains imports the uv topology of the new CAD instead
    // of working it out on a grid.
    session.process_options.clear(option::process_2d_topology, option::discard_input_2d_topology);
  } else if (session.has(dravel_run_flag::discrete_definitions)) {
    dravel_announce(session, 0, "Creating CAD from hybrid CAD definition...\n");
    VX_TRY(dravel_hybrid_create_cad(session));
    // The hybrid case goes the other way: the uv topology is worked out for each face, and what
    // the input gives of it is not discarded.
    session.process_options.set(option::process_2d_topology);
    session.process_options.clear(option::discard_input_2d_topology);
  }
  return VX_OK;
}

// The model points back to the session, which must outlive it. It is handed to the session once it
// is built whole, so a failed build leaves session.model empty.
vx_status build_model(dravel_session& session) {
  auto model = vx_make<dravel_model>();
  model->session = &session;
  model->context = session.context;
  model->cad = session.cad;
  model->dcad = session.dcad;
  report_progress(session, 0);
  if (const vx_status status = dravel_model_build(*model); status != VX_OK) {
    // Lack of memory and a stop are passed on unchanged, since they say nothing about the geometry
    // and must not be told as a fault of the CAD.
    if (status == VX_NO_MEMORY || session.interrupted) return status;
    // An id of 0 means that no face can be named, and the general message is used.
    if (model->unevaluable_face_id == 0) return dravel_error(session, "The geometry of the CAD cannot be evaluated\n");
    return dravel_error(session,
                        "The geometry of the CAD cannot be evaluated: the surface of the CAD face with id %ld, or a "
                        "curve of its boundary, fails\n",
                        model->unevaluable_face_id);
  }
  session.model = std::move(model);
  return VX_OK;
}

vx_status initialise(dravel_model& model) {
  // Written before anything is changed, so that the dump shows the model as it was read.
  if (wants_main_dumps(model)) {
    write_dump(model, "a", "Writing input CAD to %s\n");
    dravel_model_print_dcad(model);
  }
  dravel_announce(*model.session, "Initialising...\n");
  dravel_model_initialise(model);
  VX_TRY(dravel_poll(*model.session));
  analyse_topology(model);
  return dravel_periodicity_set_up(model);
}

// ---- Repairs within each face ----

void repair_domains(dravel_model& model) {
  const dravel_session& session = *model.session;
  dravel_announce(session, "Processing UV domain topology...\n");
  // Without the repair, the host's uv extremity ids are all that closes the loops of a face: they are read even when
  // the repair would have discarded them.
  for (dravel_face& face : model.live_faces()) {
    if (session.has(option::process_2d_topology)) {
      // The grid serves this one face and is dropped right after, so the grids of all faces are
      // not held together.
      dravel_face_uv_grid_build(face);
      // A face that cannot be processed does not end the loop: the status is let go and the next
      // faces are still repaired.
      vx_tolerate(dravel_face_process_uv_topology(face));
      face.uv_grid.reset();
    } else {
      dravel_face_import_2d_topology(face);
    }
  }
  debug_dump(model, "b", "Writing post UV-processing CAD to %s\n");
}

vx_status repair_geometry(dravel_model& model) {
  const dravel_session& session = *model.session;
  dravel_announce(session, "Removing bad internal points...\n");
  dravel_remove_bad_internal_points(model);
  // A CAD made from a mesh skips this pass, and with it the removal of faces without curves.
  if (!session.input_mesh) {
    dravel_announce(session, "Processing UV/XYZ geometry...\n");
    for (dravel_face& face : model.live_faces()) {
      // A face that has no curves left has no boundary to process, and is removed instead.
      if (face.curves.empty()) {
        VX_TRY(dravel_face_remove(face, dravel_removal_reason::optimized_out));
      } else {
        dravel_face_process_uv_xyz_geometry(face);
      }
    }
  }
  debug_dump(model, "bb", "Writing post UV-geom processing CAD to %s\n");
  return VX_OK;
}

void smooth_supports(dravel_model& model) {
  dravel_announce(*model.session, "Smoothing cad edge support...\n");
  for (const dravel_face& face : model.live_faces()) {
    for (dravel_curve& curve : face.live_curves()) {
      if (!curve.is_internal_point()) dravel_curve_smooth_support(curve);
    }
  }
  debug_dump(model, "bbb", "Writing post UV-geom processing CAD to %s\n");
}

// The order counts: the loops are closed in uv and the curves put right before their topology is
// reported to xyz, and the supports are smoothed before the surfaces are analysed for planes.
vx_status repair_faces(dravel_model& model) {
  repair_domains(model);
  VX_TRY(dravel_poll(*model.session));
  VX_TRY(repair_geometry(model));
  VX_TRY(dravel_poll(*model.session));
  dravel_announce(*model.session, "Reporting UV topology to XYZ...\n");
  dravel_report_uv_topology_to_xyz(model);
  VX_TRY(dravel_poll(*model.session));
  smooth_supports(model);
  VX_TRY(dravel_poll(*model.session));
  dravel_announce(*model.session, "Analysing surfaces...\n");
  dravel_work_poll poll(*model.session);
  for (dravel_face& face : model.live_faces()) {
    // The loop can be long, so a stop is looked for at each face and not just after the last.
    if (poll.stopped()) return VX_ERROR;
    VX_TRY(dravel_face_analyse_plane(face));
  }
  return VX_OK;
}

// ---- Joining the faces ----

vx_status import_topology(dravel_model& model) {
  dravel_announce(*model.session, "Importing input topology...\n");
  VX_TRY(dravel_import_input_topology(model));
  VX_TRY(dravel_poll(*model.session));
  debug_dump(model, "c", "Writing post XYZ-topology import CAD to %s\n");
  debug_analysis(model);
  dravel_announce(*model.session, "Ajusting import topology...\n");
  // The dumps "c" and "cc" are taken on either side of this step, so that its effect can be told
  // from that of the import.
  dravel_adjust_import_topology(model);
  debug_dump(model, "cc", "Writing post XYZ-topology import CAD to %s\n");
  debug_analysis(model);
  return VX_OK;
}

constexpr int kSewingCrowdedCode = 8043;

// The edges that two faces shared before the sewing keep to them, but for parts that touch along faces lying on each
// other, which come to share one of them; those edges are told, and the run is a warning.
void report_crowded_edges(dravel_model& model) {
  // Relies on dravel_note_manifold_edges having been called before the sewing; what was noted then
  // is what this count is taken from.
  const int crowded = dravel_forget_manifold_edges(model);
  if (crowded == 0) return;
  dravel_report(*model.session, kSewingCrowdedCode, std::array{crowded}, {},
                "Warning : the sewing left %ld edges that two faces shared with more faces: parts that touch "
                "along faces lying on each other share one of them there\n",
                crowded);
  // Read by has_warnings at the end of the run.
  model.session->sewing_made_defects = true;
}

// The shells that are closed before the sewing, which may lose one whole to another.
vx_vector<dravel_shell> closed_shells(const dravel_model& model) {
  vx_vector<dravel_shell> shells;
  vx_int_set met;
  for (const dravel_face& face : model.live_faces()) {
    if (met.contains(face.number)) continue;
    dravel_shell shell = dravel_shell_of(face);
    // The whole shell is marked, so its other faces do not walk it again: once face 1 has given
    // the shell {1, 2, 3}, faces 2 and 3 are passed over. The faces of an open shell are marked
    // too, though the shell is not kept, and this must come before the shell is moved away.
    for (const int number : shell.faces) met.add(number);
    if (shell.closed) shells.push_back(std::move(shell));
  }
  return shells;
}

// The live face that holds the face among the duplicates it absorbed; null when none does.
const dravel_face* keeper_of(const dravel_model& model, const dravel_face& removed) {
  // Walks the live faces for each question, which suits the few shells that are lost but not a
  // call for every face.
  for (const dravel_face& face : model.live_faces()) {
    if (vx_contains(face.merged_faces, removed.number)) return &face;
  }
  return nullptr;
}

// A closed shell that lay wholly on another part lost every face to it, as duplicates: it is named by the host's id of
// its first face. Where the shell that kept them faces inwards, the solid that the lost one closed is turned inside out.
void report_lost_shells(dravel_model& model, const vx_vector<dravel_shell>& shells) {
  for (const dravel_shell& shell : shells) {
    const auto is_live = [&](int number) { return model.face(number).is_live(); };
    // One face that is still live is enough for the shell not to count as lost.
    if (std::ranges::any_of(shell.faces, is_live)) continue;
    const dravel_face& first = model.face(shell.faces.front());
    const int id = vx_get(vornix_cad_face_get_original_id, first.cad_face.get(), 1);
    const dravel_face* keeper = keeper_of(model, first);
    // Without a keeper the shell stays empty, and the plain warning below is given.
    const dravel_shell kept = keeper ? dravel_shell_of(*keeper) : dravel_shell{};
    // The sign of the volume has a meaning for a closed shell alone, so that is tested first; a
    // negative one tells that its faces look inwards.
    if (kept.closed && !kept.faces.empty() && dravel_shell_signed_volume(model, kept) < 0) {
      dravel_say(*model.session,
                 "Warning : the shell of %ld faces with the CAD face with id %ld lay on another, which faces "
                 "inwards, and went whole as its duplicates: the solid that it closed is turned inside out\n",
                 vx_count(shell.faces), id);
    } else {
      dravel_say(*model.session,
                 "Warning : the shell of %ld faces with the CAD face with id %ld lay on another and went whole as "
                 "its duplicates\n",
                 vx_count(shell.faces), id);
    }
  }
}

vx_status sew_faces(dravel_model& model) {
  const dravel_session& session = *model.session;
  VX_TRY(dravel_process_xyz_topology(model));
  debug_analysis(model);
  debug_dump(model, "d", "Writing post XYZ0-processing CAD to %s\n");
  debug_analysis(model);
  VX_TRY(dravel_poll(session));
  // Either branch follows the same first pass over the xyz topology. With fix_topology the edges
  // are processed further under the manifold and closed options; without it just the periodic
  // faces are detected.
  if (session.has(option::fix_topology)) {
    analyse_topology(model);
    dravel_announce(session, "Processing topology...\n");
    dravel_process_topology(model, session.has(option::manifold_geometry), session.has(option::closed_geometry));
    debug_analysis(model);
  } else {
    dravel_announce(session, "Processing XYZ topology - step 3...\n");
    dravel_detect_periodic_faces(model);
  }
  VX_TRY(dravel_poll(session));
  // The two wire passes run after the faces are joined, and are skipped when the model has no
  // wires.
  if (model.wires.empty()) return VX_OK;
  dravel_process_wire_topology(model);
  dravel_process_wire_topology_alt(model);
  return VX_OK;
}

vx_status join_faces(dravel_model& model) {
  analyse_topology(model);
  VX_TRY(dravel_poll(*model.session));
  // The input topology is imported before any sewing, so the sewing starts from the joins that the
  // host gave.
  if (!model.session->has(option::discard_input_topology)) VX_TRY(import_topology(model));
  VX_TRY(dravel_poll(*model.session));
  if (model.session->has(option::process_3d_topology)) {
    // The shared edges and the closed shells are both recorded before sew_faces, because the
    // reports after it compare the sewn model with them; taken later, they would show nothing
    // lost.
    dravel_note_manifold_edges(model);
    VX_TRY(dravel_poll(*model.session));
    const vx_vector<dravel_shell> shells = closed_shells(model);
    VX_TRY(dravel_poll(*model.session));
    VX_TRY(sew_faces(model));
    report_crowded_edges(model);
    VX_TRY(dravel_poll(*model.session));
    report_lost_shells(model, shells);
  } else {
    dravel_work_poll poll(*model.session);
    for (dravel_face& face : model.live_faces()) {
      if (poll.stopped()) return VX_ERROR;
      // Without sewing, the degenerated edges are still marked, face by face.
      dravel_face_mark_degenerated_edges(face);
    }
  }
  return VX_OK;
}

// ---- Cleaning ----

bool looks_for_slivers(const dravel_options& options) {
  // Asking for recognition outweighs discarding: the search is off just when slivers are discarded
  // and recognition is not requested.
  return !options.has(option::discard_input_sliver_patches) || options.has(option::process_sliver_patches_recognition);
}

void clean_faces(dravel_model& model) {
  const dravel_session& session = *model.session;
  if (session.has(option::remove_duplicate_cad_faces)) {
    dravel_announce(session, "Processing XYZ topology - step 4...\n");
    dravel_remove_duplicate_faces(model);
    debug_analysis(model);
  }
  // A stop leaves the rest of the cleaning undone: the run fails at the poll that follows.
  if (dravel_poll(session) != VX_OK) return;
  dravel_announce(session, "Cleaning faces - step 1...\n");
  // Null edges are collapsed before the null faces are removed, so the removal sees the faces as
  // the collapse leaves them.
  for (dravel_face& face : model.live_faces()) dravel_face_collapse_null_edges(face);
  if (dravel_poll(session) != VX_OK) return;
  dravel_remove_null_faces(model);
  debug_dump(model, "e", "Writing post XYZ-processing CAD to %s\n");
  debug_analysis(model);
  if (dravel_poll(session) != VX_OK) return;

  dravel_announce(session, "Cleaning faces - step 2...\n");
  // Repeats the report made in repair_faces, since the joining, collapses and removals have
  // changed the curves since then.
  dravel_report_uv_topology_to_xyz(model);
  if (dravel_poll(session) != VX_OK) return;
  if (session.has(option::process_3d_topology) || looks_for_slivers(session)) {
    dravel_announce(session, "Cleaning faces - step 3...\n");
    dravel_filter_closed_curves(model);
  }
  if (is_debugging(model)) {
    dravel_announce(session, "Verifying topology coherence...\n");
    dravel_verify_topology(model);
  }
}

// Edges go first and faces second, and the faces that this leaves null are removed before the
// dump.
void collapse_nano_entities(dravel_model& model) {
  dravel_announce(*model.session, "Optimizing nano CAD edges...\n");
  int collapsed = 0;
  for (dravel_face& face : model.live_faces()) collapsed += dravel_face_collapse_nano_edges(face);
  dravel_info(model, 20, "  number of nano edges collapsed : %ld\n", collapsed);
  dravel_announce(*model.session, "Optimizing nano CAD faces...\n");
  dravel_collapse_nano_faces(model);
  dravel_remove_null_faces(model);
  debug_dump(model, "g", "Writing optimised2 CAD to %s\n");
}

// Runs once, and a second time after slivers have been folded, so its steps must bear being
// repeated. An early return means a stop, which the caller has to poll for, as nothing is
// returned.
void clean(dravel_model& model) {
  const dravel_session& session = *model.session;
  clean_faces(model);
  if (dravel_poll(session) != VX_OK) return;
  if (session.has(option::merge_edges)) {
    dravel_announce(session, "Optimizing CAD edges...\n");
    dravel_optimize_cad_edges(model);
    if (wants_main_dumps(model)) write_dump(model, "f", "Writing optimised CAD to %s\n");
    if (dravel_poll(session) != VX_OK) return;
  }
  dravel_announce(session, "Ensuring strong CAD coherency...\n");
  dravel_merge_degenerated_curves(model);
  if (dravel_poll(session) != VX_OK) return;
  if (session.has(option::remove_nano_edges)) collapse_nano_entities(model);
  if (dravel_poll(session) != VX_OK) return;
  // clean_faces has removed duplicates already; this second pass looks again after edges were
  // merged and nano entities collapsed.
  if (session.has(option::remove_duplicate_cad_faces)) {
    dravel_announce(session, "Removing duplicate faces...\n");
    dravel_remove_duplicate_faces(model);
    if (dravel_poll(session) != VX_OK) return;
  }
  dravel_remove_null_faces(model);
}

vx_status clean_and_remove_slivers(dravel_model& model) {
  // Clears the sliver options on whichever way the function is left, failures included, so that
  // they do not stay set in the session for later work.
  const vx_on_exit leave_sliver_mode([&] {
    model.session->entity_options.clear(dravel_entity_option::sliver_detection, dravel_entity_option::sliver_removal);
  });
  int sliver_count = 0;
  // When the search is skipped the count stays 0, and the model is cleaned once.
  if (looks_for_slivers(*model.session)) VX_TRY(dravel_detect_sliver_patches(model, sliver_count));
  clean(model);
  if (sliver_count == 0) return VX_OK;
  // A stop leaves the cleaning unfinished, and the slivers are not folded on such a model.
  VX_TRY(dravel_poll(*model.session));
  // The slivers are detected on the model before cleaning but removed after it, and the second
  // cleaning deals with what their folding leaves.
  VX_TRY(dravel_remove_slivers(model));
  clean(model);
  return VX_OK;
}

// The lengths in model units that the repair settles from their relative values, in the order of `settled_lengths`.
constexpr double dravel_options::*kSettledLengths[] = {
    &dravel_options::tiny_edge_length,         &dravel_options::sewing_tolerance,
    &dravel_options::sewing_tolerance_discrete, &dravel_options::periodic_tolerance,
    &dravel_options::periodic_split_tolerance, &dravel_options::sliver_patches_tolerance,
};
// Checks the number of entries, not their order: a length added to the list needs the arrays of
// settled_lengths to grow with it.
static_assert(std::size(kSettledLengths) == std::tuple_size_v<decltype(dravel_session::settled_lengths::given)>);

// A length that the host has not set since the last repair is worked out again from what the host gave.
void restore_given_lengths(dravel_session& session) {
  const dravel_session::settled_lengths& settled = session.settled;
  for (size_t i = 0; settled.recorded && i < std::size(kSettledLengths); ++i) {
    double& length = session.*kSettledLengths[i];
    // Suppose the host left sewing_tolerance at 0 and the last repair settled it at 0.5. If it is
    // still 0.5, it goes back to 0 and is settled anew for the present size; if the host has since
    // set 0.3, that differs from the value used and is kept. Before a first repair nothing is
    // recorded and nothing changes.
    if (length == settled.used[i]) length = settled.given[i];
  }
}

void record_lengths(dravel_session& session, std::array<double, 6>& lengths) {
  for (size_t i = 0; i < std::size(kSettledLengths); ++i) lengths[i] = session.*kSettledLengths[i];
}

vx_status repair(dravel_model& model) {
  report_progress(*model.session, kProgressAfterBuild);
  // Written as a negation so that a size that is not a number is refused with zero, negative and
  // infinite ones; the tolerances below are multiples of it.
  if (!(model.size > 0 && std::isfinite(model.size))) {
    return dravel_error(*model.session, "The CAD has no measurable size\n");
  }
  dravel_session& session = *model.session;
  // The order matters: the host's values are restored, then recorded as given, and then
  // overwritten by the settling. Recording after the settling would take worked-out lengths for
  // the host's own.
  restore_given_lengths(session);
  record_lengths(session, session.settled.given);
  // Runs on every return from here on, so a repair that fails midway also leaves the lengths it
  // used for the next one to compare with.
  const vx_on_exit record_used([&] {
    record_lengths(session, session.settled.used);
    session.settled.recorded = true;
  });
  dravel_settle_tolerances(session, model.size);
  VX_TRY(initialise(model));
  VX_TRY(dravel_poll(*model.session));
  VX_TRY(repair_faces(model));
  VX_TRY(dravel_poll(*model.session));
  report_progress(*model.session, kProgressAfterFaces);
  VX_TRY(join_faces(model));
  VX_TRY(dravel_poll(*model.session));
  VX_TRY(clean_and_remove_slivers(model));
  VX_TRY(dravel_poll(*model.session));
  // The progress is complete before the summary and the periodicity, which report no share of
  // their own.
  report_progress(*model.session, 1);

  analyse_topology(model, kNoticeVerbosity);
  dravel_model_print_summary(model);
  if (!model.periodicity) return VX_OK;
  // Works on the joined and cleaned model, so the cuts it makes on periodic entities are not
  // undone by a later cleaning.
  VX_TRY(dravel_periodicity_recover(model));
  debug_dump(model, "per", "Writing post periodicity processing CAD to %s\n");
  return VX_OK;
}

bool has_warnings(const dravel_model& model) {
  // A repair can succeed and still deserve a warning. The three session flags are reset at the
  // start of dravel_preprocess, so they tell of the present run.
  return model.statistics.removed_undefined_faces != 0 ||
         (model.periodicity && model.periodicity->failure_count != 0) || model.session->cleaning_made_defects ||
         model.session->input_vertices_lost || model.session->sewing_made_defects;
}

}  // namespace

void dravel_settle_tolerances(dravel_options& o, double size) {
  // A positive absolute length wins, then a positive relative one times the size, then the
  // fallback. The negated test treats a value that is not a number as unset.
  const auto settle = [size](double& absolute, double relative, double otherwise) {
    if (!(absolute > 0)) absolute = relative > 0 ? size * relative : otherwise;
  };
  // Settled first because the fallback of the periodic split tolerance is ten times this length:
  // for a size of 1000 with nothing given, it becomes 0.01 and the split tolerance 0.1.
  settle(o.tiny_edge_length, o.tiny_edge_length_relative, size * 1e-5);
  settle(o.sewing_tolerance, o.sewing_tolerance_relative, size * 0.0005);
  settle(o.sewing_tolerance_discrete, o.sewing_tolerance_discrete_relative, size * 0.002);
  settle(o.periodic_tolerance, o.periodic_tolerance_relative, size * 1e-5);
  settle(o.periodic_split_tolerance, o.periodic_split_tolerance_relative, 10 * o.tiny_edge_length);
  settle(o.sliver_patches_tolerance, o.sliver_patches_tolerance_relative, size * 0.0005);
}

// Answers VX_WARNING for a repair that ended with defects, while session.status is then VX_OK: the
// status tells whether there is a result, the return value how good it is.
vx_status dravel_preprocess(dravel_session& session) {
  read_debug_environment(session);
  // Failure is assumed from the start, so the early returns below need not set it; the two
  // successful ends replace it with VX_OK.
  session.status = VX_ERROR;
  session.interrupted = false;
  session.cleaning_made_defects = false;
  session.input_vertices_lost = false;
  session.sewing_made_defects = false;
  session.memory_reported = false;
  // A repaired model cannot be repaired again: the curves that were inserted or merged have no input topology.
  session.model.reset();
  // A CAD, a mesh or a parent session is needed as a source.
  if (!session.cad && !session.input_mesh && !session.parent_session) return VX_ERROR;
  VX_TRY(dravel_run_step(session, "Not enough memory to make a CAD of the input\n",
                         [&] { return convert_input(session); }));
  VX_TRY(dravel_poll(session));
  // Without topology processing the run ends with the CAD, and session.model stays empty.
  if (!session.has(option::process_topology)) return session.status = VX_OK;

  VX_TRY(dravel_run_step(session, "Not enough memory to read the CAD\n", [&] { return build_model(session); }));
  VX_TRY(dravel_poll(session));
  // Where memory runs out, the model holds nearly all of it: it goes before the text that says so, which needs some.
  VX_TRY(dravel_run_step(session, "Not enough memory to repair the CAD\n", [&] {
    const vx_status repaired = vx_guard([&] { return repair(*session.model); });
    // The status is passed on after the model is dropped, so the run ends here and the warnings,
    // which read the model, are not reached.
    if (repaired == VX_NO_MEMORY) session.model.reset();
    return repaired;
  }));
  VX_TRY(dravel_poll(session));
  session.status = VX_OK;
  return has_warnings(*session.model) ? VX_WARNING : VX_OK;
}
