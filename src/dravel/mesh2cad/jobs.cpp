// The faces that the planes leave are cut along ridges into sub-meshes, each copied into a core mesh of its own, so
// that jobs share nothing but the read-only main structure until each writes back its own faces. Jobs of 12 faces or
// more run on the worker threads; the smaller ones afterwards, on the calling thread.
#include "dravel/mesh2cad/patches.h"
#include "util/format.h"
#include "util/thread_pool.h"

namespace {

constexpr int kSmallJobFaces = 12;
// Used only to size reservations: 50,000 faces give 5, which the minimum of 11 overrides, while
// 250,000 give 25. The lists can still grow past it.
constexpr int kFacesPerJobList = 10000;
constexpr int kMinJobList = 11;
constexpr int kThreadsMessageVerbosity = 0;

using job = dravel_mesh2cad_job;

// True if the neighbour across edge k of face g names g back through the edge recorded for it.
// Edges count from 1 to 3, and n is tested before its face is looked up, since 0 means no
// neighbour.
bool is_mutual(const dravel_mesh2cad_mesh& mesh, int g, int k) {
  const dravel_mesh2cad_face& face = mesh.face(g);
  const int n = face.neighbour(k), back = face.neighbour_edges[k - 1];
  return n != 0 && back >= 1 && back <= 3 && mesh.face(n).neighbour(back) == g;
}

// Ridge-bounded regions of the faces without class, each numbered by its job in the faces' stamps.
vx_status dravel_mesh2cad_partition_jobs(dravel_mesh2cad& context) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  const int list_size = std::max(kMinJobList, mesh.face_count() / kFacesPerJobList);
  context.jobs.clear();
  context.jobs.reserve(list_size);
  for (dravel_mesh2cad_face& face : mesh.faces) face.stamp = 0;
  for (int f = 1; f <= mesh.face_count(); ++f) {
    if (mesh.face(f).owner_class || mesh.face(f).stamp != 0) continue;
    // The number is the job's position in the list, from 1. dravel_mesh2cad_build_job_meshes
    // counts the same way, so a stamp and a submesh file name with the same number mean the same
    // job.
    const int number = vx_count(context.jobs) + 1;
    auto region = vx_unique<job>(vx_new<job>());
    vx_int_array& faces = region->faces;
    faces.reserve(list_size);
    faces.push_back(f);
    mesh.face(f).stamp = number;
    // Breadth-first growth: the list is also the queue and gets longer while it is walked. The
    // index stays valid when push_back reallocates, where an iterator would not.
    for (size_t i = 0; i < faces.size(); ++i) {
      const int g = faces[i];
      if (g < 1 || g > mesh.face_count()) return VX_ERROR;
      for (int k = 1; k <= 3; ++k) {
        const int n = mesh.face(g).neighbour(k);
        if (n == 0 || mesh.face(n).owner_class || mesh.face(n).stamp != 0) continue;
        if (mesh.face(g).ridge[k - 1] != 0 || !is_mutual(mesh, g, k)) continue;
        // Stamped when queued, not when visited, so a face reached from two neighbours enters the
        // list once.
        mesh.face(n).stamp = number;
        faces.push_back(n);
      }
    }
    context.jobs.push_back(std::move(region));
  }
  if (context.session->has(dravel_run_flag::debug)) VX_TRY(dravel_mesh2cad_mesh_dump_partition(mesh));
  return VX_OK;
}

// Numbers shared by all jobs, and cleared after each.
struct numbering {
  // 0 means that the vertex is not in the current job yet; otherwise its number in the core mesh,
  // from 1.
  vx_int_array sub_of_main;  // per main vertex (from 1)
  vx_edge_hash ridges;
};

// Vertices are numbered in the order the faces first use them. Faces (7, 3, 9) and (3, 9, 12) give
// the vertex map {7, 3, 9, 12} and the triangles (1, 2, 3) and (2, 3, 4). The two maps lead back
// from core numbers to main ones for the write-back. The numbering must come in empty.
vx_status fill_core_mesh(const dravel_mesh2cad_mesh& main, job& j, numbering& numbers) {
  for (const int f : j.faces) {
    const dravel_mesh2cad_face& face = main.face(f);
    for (int k = 1; k <= 3; ++k) {
      if (face.ridge[k - 1] != 0) numbers.ridges.insert({face.edge(k).a, face.edge(k).b});
    }
    for (const int v : face.vertices) {
      if (numbers.sub_of_main[v] != 0) continue;
      j.vertex_map.push_back(v);
      numbers.sub_of_main[v] = vx_count(j.vertex_map);
    }
  }
  vornix_mesh* mesh = j.mesh.get();
  // The core mesh takes its counts before its contents, and the vertex and ridge counts are known
  // only after the first walk, hence a second one over the faces.
  VX_TRY(vornix_mesh_set_vertex_count(mesh, vx_count(j.vertex_map)));
  VX_TRY(vornix_mesh_set_edge_count(mesh, numbers.ridges.size()));
  VX_TRY(vornix_mesh_set_triangle_count(mesh, vx_count(j.faces)));
  for (int i = 1; i <= vx_count(j.vertex_map); ++i) {
    VX_TRY(vornix_mesh_set_vertex_coordinates(mesh, i, main.at(j.vertex_map[i - 1]).data()));
  }
  for (int i = 1; const int f : j.faces) {
    const dravel_mesh2cad_face& face = main.face(f);
    const int32_t corners[3] = {numbers.sub_of_main[face.vertices[0]], numbers.sub_of_main[face.vertices[1]],
                                numbers.sub_of_main[face.vertices[2]]};
    VX_TRY(vornix_mesh_set_triangle_vertices(mesh, i, corners));
    VX_TRY(vornix_mesh_set_triangle_tag(mesh, i, face.tag));
    j.triangle_map.push_back(f);
    ++i;
  }
  for (int i = 1; const vx_unordered_pair edge : numbers.ridges) {
    const int32_t ends[2] = {numbers.sub_of_main[edge.a], numbers.sub_of_main[edge.b]};
    VX_TRY(vornix_mesh_set_edge_vertices(mesh, i, ends));
    VX_TRY(vornix_mesh_set_edge_ridge_property(mesh, i, 1));
    ++i;
  }
  return VX_OK;
}

vx_status dravel_mesh2cad_build_job_meshes(dravel_mesh2cad& context) {
  const dravel_mesh2cad_mesh& main = *context.structure;
  numbering numbers;
  numbers.sub_of_main.assign(main.vertex_count() + 1, 0);
  dravel_work_poll poll(*context.session);
  for (int number = 1; const vx_unique<job>& j : context.jobs) {
    if (!j || poll.stopped()) return VX_ERROR;
    j->context = vx_owned<vornix_context>(vx_allocated(vornix_context_new()));
    j->mesh = vx_owned<vornix_mesh>(vx_allocated(vornix_mesh_new_in_memory(j->context.get())));
    VX_TRY(fill_core_mesh(main, *j, numbers));
    if (context.session->has(dravel_run_flag::debug))
      vornix_mesh_write_mesh(j->mesh.get(),
                             dravel_debug_path(*context.session, vx_format("submesh_%ld.mesh", number)).c_str());
    auto job_context = vx_unique<dravel_mesh2cad_job_context>(vx_new<dravel_mesh2cad_job_context>());
    // Borrowed: the job keeps the mesh, so it has to outlive the work done through this context.
    job_context->core_mesh = j->mesh.get();
    job_context->session = context.session;
    job_context->deformation_level = context.deformation_level;
    job_context->number = number;
    j->job_context = std::move(job_context);
    j->small = vx_count(j->faces) < kSmallJobFaces;
    // The triangle map now holds the same faces in the same order. The size test above has to come
    // before this.
    j->faces = {};
    // Only the entries this job set are reset, which costs less than clearing the whole array. A
    // number left behind would make the next job that shares the vertex skip it and use a wrong
    // corner.
    for (const int v : j->vertex_map) numbers.sub_of_main[v] = 0;
    numbers.ridges.clear();
    ++number;
  }
  return VX_OK;
}

// The main structure is passed only to the last step, so a job that fails or is stopped before it
// has written none of its faces back.
vx_status run_job(job& j, dravel_mesh2cad_mesh& main) {
  dravel_mesh2cad_job_context& work = *j.job_context;
  VX_TRY(dravel_poll(*work.session));
  VX_TRY(dravel_mesh2cad_job_import(work));
  VX_TRY(dravel_poll(*work.session));
  VX_TRY(dravel_mesh2cad_job_classify(work));
  return dravel_mesh2cad_job_write_back(work, j.vertex_map, j.triangle_map, main);
}

// What a worker runs. The task owns its job from its submission on, and frees it once done.
struct job_task {
  vx_unique<job> work;
  dravel_mesh2cad_mesh* main = nullptr;
  vx_status status = VX_OK;
};

void dravel_mesh2cad_job_run(void* argument) {
  job_task& task = *static_cast<job_task*>(argument);
  // The status lives in the task, not in the job, so run_pooled can still read it after the job is
  // freed here.
  task.status = vx_guard([&] { return run_job(*task.work, *task.main); });
  task.work = nullptr;
}

// A debug run uses one thread; otherwise a limit of 0 or less counts as 1.
int thread_count(const dravel_session& session) {
  return session.has(dravel_run_flag::debug) ? 1 : std::max(1, session.max_number_of_threads);
}

vx_status run_pooled(dravel_mesh2cad& context, int threads) {
  const dravel_session& session = *context.session;
  vx_vector<job_task> tasks;
  for (vx_unique<job>& j : context.jobs) {
    // Moving the job out leaves a null slot, which run_small_jobs skips. The list is complete
    // before the first submission because the pool is given the addresses of its elements, which
    // further growth could move.
    if (j && !j->small) tasks.push_back({std::move(j), context.structure.get()});
  }
  // The pool goes first: its workers finish before the tasks they run are freed.
  vx_thread_pool pool(threads, {session.on_start_thread.function, session.on_start_thread.data},
                      {session.on_stop_thread.function, session.on_stop_thread.data});
  for (job_task& task : tasks) pool.submit(dravel_mesh2cad_job_run, &task);
  vx_status status = VX_OK;
  // The loop goes on after a failure until the pool has nothing more to hand back. The first
  // failure is the one returned.
  while (auto* done = static_cast<job_task*>(pool.next_done())) {
    if (status == VX_OK && done->status != VX_OK) {
      status = done->status;
      pool.cancel_waiting();
    }
  }
  return status;
}

vx_status run_small_jobs(dravel_mesh2cad& context) {
  for (vx_unique<job>& j : context.jobs) {
    if (!j) continue;
    // Larger jobs have all been moved out by now, so one found here means that the order of the
    // steps was broken.
    if (!j->small) return VX_ERROR;
    VX_TRY(vx_guard([&] { return run_job(*j, *context.structure); }));
    j = nullptr;
  }
  return VX_OK;
}

vx_status run_jobs(dravel_mesh2cad& context) {
  VX_TRY(vx_guard([&] { return dravel_mesh2cad_partition_jobs(context); }));
  VX_TRY(dravel_poll(*context.session));
  VX_TRY(vx_guard([&] { return dravel_mesh2cad_build_job_meshes(context); }));
  VX_TRY(dravel_poll(*context.session));
  const int threads = thread_count(*context.session);
  dravel_info(*context.session, kThreadsMessageVerbosity, "Number of threads used : %d\n", threads);
  VX_TRY(vx_guard([&] { return run_pooled(context, threads); }));
  return run_small_jobs(context);
}

}  // namespace

vx_status dravel_mesh2cad_run_jobs(dravel_mesh2cad& context) {
  if (!context.structure || !context.session) return VX_ERROR;
  const vx_status status = run_jobs(context);
  // Jobs are dropped on success and on failure alike, so those not run are freed too.
  context.jobs.clear();
  return status;
}
