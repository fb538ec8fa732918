// A CAD and DCAD built from an input surface mesh: the context of one such run, its stages in their order, and the
// builders that the hybrid road shares.
#pragma once

#include <cstdint>
#include <span>

#include "dravel/mesh2cad/classes.h"
#include "dravel/mesh2cad/mesh.h"
#include "dravel/session.h"
#include "util/containers.h"
#include "util/memory.h"
#include "util/status.h"
#include "vornix/cad.h"
#include "vornix/dcad.h"

struct dravel_hybrid;

// A chain of free input edges, which becomes a CAD wire.
struct dravel_mesh2cad_line {
  int curve = 0;  // the wire's id, given by the CAD builder
  int tag = 0;    // of the mesh edge between the first two vertices
  int first = 0, last = 0;
  vx_vector<vec3> points;
  vx_int_array vertices;  // the mesh vertex of each point

  int count() const { return vx_count(points); }
};

// What one sub-mesh job works on.
struct dravel_mesh2cad_job_context {
  vx_unique<dravel_mesh2cad_mesh> mesh;
  vornix_mesh* core_mesh = nullptr;  // the job's, lent
  const dravel_session* session = nullptr;
  uint32_t deformation_level = 0;
  uint32_t number = 0;  // from 1
  int stamp_counter = 0;
};

struct dravel_mesh2cad_job {
  bool small = false;  // under 12 triangles: run on the calling thread
  vx_int_array vertex_map;    // sub-mesh vertex i -> main vertex, at i - 1
  vx_int_array triangle_map;  // sub-mesh triangle i -> main face, at i - 1
  vx_int_array faces;         // the main faces of the sub-mesh, in discovery order
  vx_owned<vornix_context> context;
  vx_owned<vornix_mesh> mesh;
  vx_unique<dravel_mesh2cad_job_context> job_context;
};

struct dravel_mesh2cad {
  vornix_context* context = nullptr;  // the session's: the path's core objects are made on it, the jobs' excepted
  dravel_session* session = nullptr;
  vornix_mesh* mesh = nullptr;  // worked on: the host's, or the cleaned copy that `cleaned_mesh` owns
  vornix_mesh* host_mesh = nullptr;  // the host's, when `mesh` is a cleaned copy
  vx_owned<vornix_mesh> cleaned_mesh;
  vx_unique<dravel_mesh2cad_mesh> structure;
  vx_vector<vx_unique<dravel_mesh2cad_job>> jobs;  // while class creation runs
  vx_int_array vertex_map;  // cleaned vertex (from 1, at n - 1) -> host vertex
  uint32_t compute_ridges = 1;
  double ridge_angle = 45;
  uint32_t deformation_level = 0;
  uint32_t legacy_curvature = 0;
  vx_vector<dravel_mesh2cad_line> free_lines;
  vx_int_array face_builder_list;  // vertices marked in_face while one face is built
  vx_pair_hash used_line_edges;    // scratch of the free-line builder
  int curve_counter = 0;           // last curve number given to a chain
  vx_pair_hash required_face_edges;
  uint32_t quadratic_input = 0;
  double mesh_size = 0;
  dravel_hybrid* hybrid = nullptr;  // on the hybrid road only
  int class_counter = 0;
  int stamp_counter = 0;
  int cad_face_counter = 0;
  int plane_faces = 0;    // in plane classes of two faces or more
  int single_planes = 0;  // plane seeds that stayed alone

  ~dravel_mesh2cad();
};

// ---- Context and run (context.cpp) ----

// Copies the options that steer the road; later changes do not reach it.
vx_unique<dravel_mesh2cad> dravel_mesh2cad_new(vornix_mesh* mesh, dravel_session& session);
void dravel_mesh2cad_delete(dravel_mesh2cad* context);

bool dravel_mesh2cad_is_nested(const dravel_mesh2cad& context);

// Takes a new visit stamp from the counter; past the limit every face's stamp is cleared first.
int dravel_mesh2cad_next_stamp(dravel_mesh2cad_mesh& mesh, int& counter);

// ---- Import (import.cpp) ----

// Cleans, validates and imports the context's mesh into its structure, and marks ridges and corners.
vx_status dravel_mesh2cad_import_mesh(dravel_mesh2cad& context);

// ---- Classification (planes.cpp, class_creation.cpp) ----

vx_status dravel_mesh2cad_classify_required_faces(dravel_mesh2cad& context);
vx_status dravel_mesh2cad_classify_planes(dravel_mesh2cad& context);
// 1 accept, 0 reject, -1 reject as far from the plane.
int dravel_mesh2cad_plane_accepts_face(const dravel_mesh2cad& context, int face, double quality, double cosine_bound,
                                       const dravel_mesh2cad_class& plane);
vx_status dravel_mesh2cad_create_classes(dravel_mesh2cad& context);
// Deletes every class hanging on a face, each once, and leaves the faces without class.
void dravel_mesh2cad_release_classes(dravel_mesh2cad_mesh& mesh);

// ---- Boundaries (boundaries.cpp) ----

vx_status dravel_mesh2cad_analyse_boundaries(dravel_mesh2cad& context);
vx_status dravel_mesh2cad_collect_uv_edges(dravel_mesh2cad_class& cls, vx_pair edge, bool take_all, bool& found);
vx_status dravel_mesh2cad_collect_seams(dravel_mesh2cad& context, dravel_mesh2cad_class& cls, vx_int_array& corners);

// ---- CAD edges of a face (face_edges.cpp) ----

// The edges of the boundary chains, then, for a flat class, those of both sides of its seams.
vx_status dravel_mesh2cad_build_face_edges(dravel_mesh2cad& context, vornix_dcad* dcad, vornix_cad_face* face,
                                           dravel_mesh2cad_class& cls);
vx_status dravel_mesh2cad_build_seam_edges(dravel_mesh2cad& context, dravel_mesh2cad_class& cls, vornix_dcad* dcad,
                                           vornix_cad_face* face);

// Marks a vertex as standing in the face being built, and lists it.
void dravel_mesh2cad_mark_face_vertex(dravel_mesh2cad& context, int vertex);
// A point is made for a corner that does not stand in the face yet; making one takes its corner mark until the face
// is finished.
bool dravel_mesh2cad_wants_point(const dravel_mesh2cad& context, int vertex);
void dravel_mesh2cad_take_point(dravel_mesh2cad& context, int vertex);
// Gives the listed vertices their corner mark back, once a face is finished.
void dravel_mesh2cad_finish_face(dravel_mesh2cad& context);

// ---- The CAD (cad_build.cpp) ----

// The CAD and DCAD of the classes, the caller's. On failure both stay null.
vx_status dravel_mesh2cad_build_cad(dravel_mesh2cad& context, vx_owned<vornix_cad>& cad,
                                    vx_owned<vornix_dcad>& dcad);
vx_status dravel_mesh2cad_build_wire(dravel_mesh2cad& context, vornix_cad* cad, dravel_mesh2cad_line& line);
// One face per class, numbered as the road wants, then one wire per free line; both roads build through these.
vx_status dravel_mesh2cad_build_class_faces(dravel_mesh2cad& context, vornix_cad* cad, vornix_dcad* dcad);
vx_status dravel_mesh2cad_build_wires(dravel_mesh2cad& context, vornix_cad* cad);

// ---- Faces, jobs, lines, cleaning, discretizations, periodicity: the flattening's side ----

vx_status dravel_mesh2cad_build_polygonal_triangle(dravel_mesh2cad& context, vornix_cad* cad,
                                                   dravel_mesh2cad_class& cls, int face);
vx_status dravel_mesh2cad_build_polygonal_quadrangle(dravel_mesh2cad& context, vornix_cad* cad,
                                                     dravel_mesh2cad_class& cls, int face, int twin);
vx_status dravel_mesh2cad_build_plane_face(dravel_mesh2cad& context, vornix_cad* cad, vornix_dcad* dcad,
                                           dravel_mesh2cad_class& cls, int id, int tag);
vx_status dravel_mesh2cad_build_flat_face(dravel_mesh2cad& context, vornix_cad* cad, vornix_dcad* dcad,
                                          dravel_mesh2cad_class& cls, int id, int tag);

// Classifies what the planes left into flat classes, on the worker threads.
vx_status dravel_mesh2cad_run_jobs(dravel_mesh2cad& context);
vx_status dravel_mesh2cad_build_free_lines(dravel_mesh2cad& context);
// Replaces the context's mesh by a cleaned copy when the input needs one. A copy that is open or non-manifold where
// the input was neither is a warning of the run.
vx_status dravel_mesh2cad_resilient_clean(dravel_mesh2cad& context);
vx_status dravel_mesh2cad_import_required_discretizations(dravel_mesh2cad& context, vornix_cad* cad,
                                                          vornix_dcad* dcad);
vx_status dravel_mesh2cad_import_face_periodicity(dravel_mesh2cad& context, vornix_cad* cad);

// ---- Face locators (locators.cpp) ----

// Installs in the session the locator of the input triangle under a point of a built face.
vx_status dravel_mesh2cad_build_face_locators(dravel_mesh2cad& context, vornix_cad* cad);

// ---- Nested runs (original_geometry.cpp) ----

// The original face and corner uv of every triangle of a flat face. A triangle that lies on no single original face
// leaves it and the following ones unfilled, with an error text.
vx_status dravel_mesh2cad_flat_original_uv(dravel_mesh2cad_tessellation& tessellation, dravel_mesh2cad& context);
// The translator of a flat face: its user data is the tessellation. VX_ERROR where the record is unfilled.
vornix_status dravel_mesh2cad_flat_original_geometry(const double uv[2], vornix_cad_face** original,
                                                     double original_uv[2], int32_t* extra, void* tessellation);

// ---- Hybrid CADs (hybrid.cpp) ----

// Links an edge or wire made from a hybrid CAD's discrete definition to the host's entity.
vx_status dravel_mesh2cad_hybrid_associate_edge(dravel_mesh2cad& context, vornix_cad_edge* edge,
                                                std::span<const int> vertices, int curve);
vx_status dravel_mesh2cad_hybrid_associate_wire(dravel_mesh2cad& context, vornix_cad_wire* wire,
                                                const dravel_mesh2cad_line& line);
// The original edge under a segment of a class boundary, in a nested run; `found` false where none is known.
vx_status dravel_mesh2cad_segment_original_edge(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                                vx_pair segment, vornix_cad_edge*& edge, double& ta, double& tb,
                                                bool& found);
