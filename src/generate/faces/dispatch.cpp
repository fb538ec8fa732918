// The second half of a pass: takes every marked face through the face mesher.
//
// Workers only compute sessions that nothing else touches. Everything that reads or writes the vertex table happens on
// the calling thread, and depends neither on the number of threads nor on the order in which they finish.
#include "generate/faces/patch.h"
#include "generate/periodic/image.h"
#include "generate/stages.h"
#include "process/periodic_data.h"
#include "util/cad_access.h"
#include "util/handles.h"
#include "util/heapsort.h"
#include "util/surface_checks.h"
#include "util/thread_pool.h"

namespace {

constexpr int kTightUvVerbosity = 5;
constexpr int kLastNumberedDump = 3;

// ---- What both passes do for a face ----

bool awaits_mesh(const kelvra_face& face) {
  return face.flags.any(kelvra_face_flag::to_mesh) && face.flags.none(kelvra_face_flag::missing);
}

// 0 for a face that is not periodic.
int periodic_class(const kelvra_face& face) {
  const kelvra_cad_model& model = *face.model;
  return model.flags.any(kelvra_model_flag::periodic) ? model.periodic->face_class.get(face.id) : 0;
}

// Counts one face, and tells the host when that completes a per cent.
void advance_progress(kelvra_process& process) {
  if (process.flags.none(kelvra_process_flag::progress_messages)) return;
  kelvra_progress& progress = process.progress;
  const auto reached = [&] { return std::floor(progress.span() * progress.units_done / progress.units); };
  const double before = reached();
  progress.units_done = std::min(progress.units_done + progress.unit_per_face, progress.units);
  if (reached() != before) kelvra_say_progress(process, progress.start + reached());
}

vx_string dump_prefix(const kelvra_process& process, const char* name) {
  if (process.pass > kLastNumberedDump) return vx_format("%s/%s", process.debug_directory, name);
  return vx_format("%s/%s.%d", process.debug_directory, name, process.pass);
}

vx_status prepare_face(kelvra_face& face) {
  const kelvra_process& process = *face.model->process;
  if (process.pass > 1) VX_TRY(kelvra_discrete_face_new(face));
  VX_TRY(kelvra_patch_assemble_boundary(face));
  return process.debug ? kelvra_patch_dump_boundary(face, dump_prefix(process, "bdr")) : VX_OK;
}

void flag_missing(kelvra_face& face) {
  face.flags.set(kelvra_face_flag::missing);
  face.model->flags.set(kelvra_model_flag::missing_faces);
}

void report_failure(kelvra_face& face, vx_status failure) {
  kelvra_patch_report_not_meshed(face, failure);
  flag_missing(face);
}

// An update takes its sizes from the host's new maps once all faces are meshed, not from the size functions.
vx_status complete_face(const kelvra_face& face, vx_status (*complete_vertices)(const kelvra_face&)) {
  const kelvra_process& process = *face.model->process;
  if (process.flags.none(kelvra_process_flag::update)) {
    VX_TRY(kelvra_say_on_failure(process, complete_vertices(face), "Failure in computing face maps (%ld)\n",
                                 process.pass));
  }
  return process.debug ? kelvra_patch_dump_face_mesh(face, dump_prefix(process, "fmsh")) : VX_OK;
}

// The meshing of one prepared face.
struct kelvra_patch_job {
  kelvra_face* face = nullptr;
  std::optional<kelvra_island> island;
  vx_owned<vornix_context> context;  // a worker's own
  kelvra_face_mesher_ptr session;    // null for an imposed face, which needs none
  vx_status status = VX_OK;          // of the face: a failure leaves it missing, and the pass goes on
};

void open_session(kelvra_patch_job& job) {
  vornix_context* context = job.context ? job.context.get() : job.face->model->process->context;
  job.session.reset(vx_allocated(kelvra_face_mesher_new(context)));
  job.status = kelvra_patch_configure_mesher(*job.face, job.island ? &*job.island : nullptr, *job.session);
}

// A surface without area, such as a torus without a tube, lays every triangle onto the others. No mesh of it is of any
// use, and the corrections of crossings would spend their whole budget on it. What cannot be told is left to the
// mesher.
bool has_no_area(const kelvra_face& face) { return vx_surface_has_no_area(face.handle, face.box, face.uv_box); }

void start_job(kelvra_patch_job& job) {
  if (vx_get(vornix_cad_face_geometry_is_imposed, job.face->handle)) return;
  if (has_no_area(*job.face)) {
    kelvra_say(*job.face->model->process, " The CAD face with id %ld has no area: its surface is degenerate\n",
               job.face->id);
    job.status = VX_ERROR;
    return;
  }
  job.island = kelvra_patch_choose_island(*job.face);
  open_session(job);
}

void kelvra_patch_mesh_job(void* argument) {
  kelvra_patch_job& job = *static_cast<kelvra_patch_job*>(argument);
  if (job.session && job.status == VX_OK) job.status = kelvra_face_mesher_compute(*job.session);
}

// A refined boundary can cut the island's shore, which the whole face does not have.
void retry_without_island(kelvra_patch_job& job) {
  job.island.reset();
  open_session(job);
  kelvra_patch_mesh_job(&job);
}

vx_status store_mesh(kelvra_patch_job& job) {
  if (!job.session) return kelvra_patch_store_imposed(*job.face);
  if (job.island) {
    kelvra_patch_store_result_island(*job.face, *job.island, *job.session->result);
  } else {
    kelvra_patch_store_result(*job.face, *job.session->result);
  }
  return VX_OK;
}

// Quadrilaterals alone are made on a boundary with every other vertex held back. Its chords can cross the rest of the
// boundary where the face is narrower than they are long, as a tube far thinner than the size is; and where the
// parameters are stretched or the boundary is jagged, as on a scan, the cut can leave quadrilaterals turned over in
// space that nothing inside the face can move back. The given boundary can be meshed, with triangles where they must.
void retry_with_some_triangles(kelvra_patch_job& job) {
  kelvra_face& face = *job.face;
  const char* const text =
      "The face with id %ld cannot be meshed with quadrilaterals only: on its boundary taken two segments at a time, "
      "which crosses itself or turns them over, it is meshed with quadrilaterals and triangles\n";
  kelvra_patch_report(face, kelvra_face_message::full_quad_impossible, text);
  kelvra_say(*face.model->process, text, face.id);
  face.element_type = kelvra_element_type::quad_dominant;
  face.flags.set(kelvra_face_flag::quads_given_up);
  open_session(job);
  kelvra_patch_mesh_job(&job);
}

bool has_failed(const kelvra_patch_job& job) { return job.status != VX_OK && job.status != VX_NO_MEMORY; }

// A face whose meshing the host interrupted is no failure of the face: the run ends.
vx_status finish_job(kelvra_patch_job& job) {
  kelvra_face& face = *job.face;
  if (job.session && job.session->interrupted) return VX_ERROR;
  if (has_failed(job) && job.island) retry_without_island(job);
  if (has_failed(job) && job.session && job.session->halved_boundary_failed &&
      face.element_type == kelvra_element_type::full_quad) {
    retry_with_some_triangles(job);
  }
  if (job.session && job.session->interrupted) return VX_ERROR;
  if (job.status == VX_OK) job.status = store_mesh(job);
  face.background.reset();
  // Only the matching of the background with the new boundary asks which vertex a corner of the face became.
  face.corner_vertices.reset();
  if (job.status == VX_OK) return complete_face(face, kelvra_patch_add_vertices);
  if (job.status == VX_NO_MEMORY) return VX_NO_MEMORY;
  report_failure(face, job.status);
  return VX_OK;
}

// ---- The parallel pass ----

struct ranked_face {
  int index = 0;
  double cost = 0;
};

double estimate_cost(const kelvra_face& face) {
  const double cost = face.mesh->vertex_count();
  const auto is_pole = [](const kelvra_edge& edge) { return edge.flags.any(kelvra_edge_flag::degenerate); };
  if (std::ranges::any_of(face.edges, is_pole)) return 4 * cost;
  const vec2 period = vx_surface_periodicity(face.handle).period;
  return cost * (period.x != 0 ? 2 : 1) * (period.y != 0 ? 2 : 1);
}

void kelvra_patch_sort_by_cost(vx_vector<ranked_face>& ranking) {
  vx_heapsort_descending(ranking, [](const ranked_face& ranked) { return ranked.cost; });
}

// Prepares the faces that depend on no other, and lists them from the costliest: the long jobs start first.
vx_status prepare_independent_faces(kelvra_cad_model& model, vx_vector<ranked_face>& ranking) {
  for (kelvra_face& face : model.faces) {
    if (!awaits_mesh(face) || periodic_class(face) != 0) continue;
    VX_TRY(kelvra_process_poll(*model.process));
    VX_TRY(prepare_face(face));
    ranking.push_back({face.index, estimate_cost(face)});
  }
  kelvra_patch_sort_by_cost(ranking);
  return VX_OK;
}

vx_owned<vornix_context> new_job_context(const kelvra_process& process) {
  vx_owned<vornix_context> context(vx_allocated(vornix_context_new()));
  vornix_context_set_message_callback(context.get(), process.on_message.function, process.on_message.data);
  vornix_context_set_interrupt_callback(context.get(), process.on_interrupt.function, process.on_interrupt.data);
  return context;
}

vx_status collect(kelvra_process& process, kelvra_patch_job& done) {
  kelvra_patch_job job = std::move(done);
  advance_progress(process);
  VX_TRY(kelvra_process_poll(process));
  return finish_job(job);
}

// A finished job writes only its own face and the vertices that it adds, and a job reads only its own face and the
// vertices of its boundary: jobs are collected while others are started, so that the sessions of a model of many
// small faces do not all live at once. Per worker, the jobs that may wait to be collected: enough to keep it busy.
constexpr size_t kUncollectedJobsPerWorker = 16;

vx_status kelvra_patch_mesh_parallel(kelvra_cad_model& model) {
  kelvra_process& process = *model.process;
  vx_vector<ranked_face> ranking;
  VX_TRY(prepare_independent_faces(model, ranking));

  vx_vector<kelvra_patch_job> jobs(ranking.size());
  vx_thread_pool pool(process.params.threads, {process.on_start_thread.function, process.on_start_thread.data},
                      {process.on_stop_thread.function, process.on_stop_thread.data});
  const vx_on_exit abandon_jobs([&] { pool.cancel_waiting(); });
  const size_t most_uncollected = kUncollectedJobsPerWorker * static_cast<size_t>(std::max(process.params.threads, 1));
  size_t collected = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].face = &model.faces[ranking[i].index];
    jobs[i].context = new_job_context(process);
    start_job(jobs[i]);
    pool.submit(kelvra_patch_mesh_job, &jobs[i]);
    if (i + 1 - collected <= most_uncollected) continue;
    VX_TRY(collect(process, *static_cast<kelvra_patch_job*>(pool.next_done())));
    ++collected;
  }

  while (auto* done = static_cast<kelvra_patch_job*>(pool.next_done())) VX_TRY(collect(process, *done));
  return VX_OK;
}

// ---- The serial pass ----

void report_tight_uvs(const kelvra_face& face) {
  const kelvra_process& process = *face.model->process;
  if (process.verbosity < kTightUvVerbosity && !process.debug) return;
  kelvra_say(process, "Tight UVs suspected on patch with Id %ld\n", face.id);
}

vx_status kelvra_patch_mesh_one(kelvra_face& face) {
  kelvra_patch_job job;
  job.face = &face;
  start_job(job);
  kelvra_patch_mesh_job(&job);
  VX_TRY(finish_job(job));
  if (job.session && job.status == VX_OK && job.session->tight_uvs) report_tight_uvs(face);
  return VX_OK;
}

vx_status mesh_image(kelvra_face& face, int master) {
  face.background.reset();
  // An image takes its mesh from its master's, and no background is matched with its boundary.
  face.corner_vertices.reset();
  if (master == kelvra_periodic_data::failed_master) {
    kelvra_say(*face.model->process, "Periodic patch %ld not meshed\n", face.id);
  } else if (kelvra_periodic_mesh_face(face, face.model->faces[master]) != VX_OK) {
    kelvra_patch_report(face, kelvra_face_message::not_meshed,
                        " The CAD face with id %ld cannot be meshed (periodic)\n");
  } else {
    return complete_face(face, kelvra_patch_update_vertex_sizes);
  }
  flag_missing(face);
  return VX_OK;
}

// The first face of a class is meshed, and the others are its images.
vx_status mesh_periodic(kelvra_face& face, int face_class) {
  vx_int_map& masters = face.model->periodic->face_class_master;
  if (const int* master = masters.find(face_class)) return mesh_image(face, *master);
  VX_TRY(kelvra_patch_mesh_one(face));
  const bool failed = face.flags.any(kelvra_face_flag::missing);
  masters.insert(face_class, failed ? kelvra_periodic_data::failed_master : face.index);
  return VX_OK;
}

vx_status kelvra_patch_mesh_serial(kelvra_cad_model& model) {
  if (model.flags.any(kelvra_model_flag::periodic)) model.periodic->face_class_master.clear();
  for (kelvra_face& face : model.faces) {
    const int face_class = periodic_class(face);
    if (!awaits_mesh(face) || (face_class == 0 && model.flags.any(kelvra_model_flag::parallel))) continue;
    advance_progress(*model.process);
    VX_TRY(kelvra_process_poll(*model.process));
    VX_TRY(prepare_face(face));
    VX_TRY(face_class != 0 ? mesh_periodic(face, face_class) : kelvra_patch_mesh_one(face));
  }
  return VX_OK;
}

// Last, and in the model's order, because faces can share a point and each puts it in a slightly different place.
vx_status place_points(const kelvra_cad_model& model) {
  for (const kelvra_face& face : model.faces) {
    if (awaits_mesh(face)) VX_TRY(kelvra_patch_place_points(face));
  }
  return VX_OK;
}

}  // namespace

void kelvra_patch_report_not_meshed(const kelvra_face& face, vx_status failure) {
  kelvra_patch_report(face, kelvra_face_message::not_meshed, " The CAD face with id %ld cannot be meshed (error %ld)\n",
                      failure);
  kelvra_say(*face.model->process, "Cannot generate mesh for patch %ld (id : %ld | error %ld)\n", face.index + 1,
             face.id, failure);
}

vx_status kelvra_patch_mesh_all(kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  model.faces_in_pass = static_cast<int>(std::ranges::count_if(model.faces, awaits_mesh));
  model.flags.assign(kelvra_model_flag::parallel, process.params.cad_thread_safe && process.params.threads >= 2);
  if (model.flags.any(kelvra_model_flag::parallel)) {
    VX_TRY(kelvra_say_on_failure(process, kelvra_patch_mesh_parallel(model),
                                 "Failure in the multithread surface mesh generation\n"));
  }
  VX_TRY(kelvra_say_on_failure(process, kelvra_patch_mesh_serial(model),
                               "Failure in the sequential surface mesh generation\n"));
  return kelvra_say_on_failure(process, place_points(model), "Failure in computing face maps (%ld)\n", process.pass);
}
