// Hybrid CADs: a host CAD whose faces, edges and wires are given partly by evaluators and partly as meshes. The plain
// entities are copied; the meshes are merged into one surface mesh that the road from an input mesh turns into faces,
// edges and wires of the same new CAD. The record below ties every entity built from the merged mesh back to the
// host's entity it came from, for the location queries and the size maps.
#pragma once

#include "dravel/mesh2cad/mesh2cad.h"
#include "vornix/sizemap.h"

// The triangles of one built face in its uv, with the grid shared with the face locators; per triangle, the number of
// the host's triangle it stands for, or minus the host's quadrilateral of which it is one half.
struct dravel_hybrid_face_map {
  dravel_mesh2cad_tessellation triangles;
  vx_int_array values;
  vornix_cad_face* original_face = nullptr;  // of its first triangle
};

// An edge or wire built from the merged mesh: per support vertex its parameter and the vertex of the host's
// definition under it.
struct dravel_hybrid_edge_record {
  vx_vector<double> parameters;
  vx_int_array original_vertices;
  vornix_cad_edge* original_edge = nullptr;
  vornix_cad_wire* original_wire = nullptr;
};

struct dravel_hybrid {
  // The largest ids of the host's CAD; entities built from the merged mesh are numbered above them.
  int point_id_offset = 0;
  int curve_id_offset = 0;
  int face_id_offset = 0;

  // Per merged vertex (at its number; entry 0 unused).
  vx_int_array original_vertices;  // in the definition it was copied from
  vx_int_array point_ids;          // of the host's point at an edge or wire end, or of a face point; 0 elsewhere
  vx_int_array end_flags;          // 1 where the vertex must become a corner
  // Per merged triangle (at its number).
  vx_int_array original_triangles;  // in its definition, or minus the quadrilateral it halves
  vx_int_array imposed_triangles;   // the same where the face's geometry is imposed, else 0
  vx_vector<vornix_cad_face*> original_faces;

  int lsid_counter = 0;
  vx_vector<vornix_cad_edge*> edge_table;  // one entry per (discrete face, edge) visit, from 0
  vx_edge_map segment_edges;               // merged segment -> edge-table entry
  vx_vector<vornix_cad_wire*> wire_table;
  vx_edge_map segment_wires;       // merged segment -> wire-table entry
  vx_int_map reference_line_tags;  // reference line given to an edge with an imposed discretization -> its tag
  vx_edge_map segment_lsid_keys;
  vx_int_map lsid_map;

  vx_vector<vx_unique<dravel_hybrid_face_map>> face_maps;             // per structured face number, at number - 1
  vx_vector<vx_unique<dravel_hybrid_edge_record>> edge_associations;  // per uid, at uid - 1
  vx_vector<vx_unique<dravel_hybrid_edge_record>> wire_associations;

  const dravel_hybrid_face_map* face_map(int uid) const {
    return uid >= 1 && uid <= vx_count(face_maps) ? face_maps[uid - 1].get() : nullptr;
  }
  // The id of a point at merged vertex v: the host's where there is one.
  int point_id(int v) const { return point_ids[v] != 0 ? point_ids[v] : point_id_offset + v; }
};

// ---- Copy and merge (hybrid_merge.cpp) ----

// Copies the faces, edges, points and wires without discrete definition, with the imposed discretizations of the
// copied edges and wires, and records the id offsets.
vx_status dravel_hybrid_copy_plain_entities(dravel_hybrid& hybrid, const vornix_cad* cad, const vornix_dcad* dcad,
                                            vornix_cad* new_cad, vornix_dcad* new_dcad);
// One surface mesh of every discrete definition, made on the session's context; null without any. The host's CAD is
// read only. A definition that points to a vertex outside its mesh is refused with a message.
vx_status dravel_hybrid_merge_discrete_definitions(const dravel_session& session, const vornix_cad* cad,
                                                   const vornix_dcad* dcad, dravel_hybrid& hybrid,
                                                   vx_owned<vornix_mesh>& mesh);

// ---- Creation (hybrid.cpp) ----

// The faces and wires of the merged mesh, into the new CAD and DCAD.
vx_status dravel_hybrid_build_cad(dravel_mesh2cad& context, vornix_cad* cad, vornix_dcad* dcad);
vx_unique<dravel_hybrid_face_map> dravel_hybrid_face_map_new_plane(const dravel_mesh2cad& context,
                                                                   const dravel_mesh2cad_class& cls,
                                                                   const dravel_hybrid& hybrid);
vx_unique<dravel_hybrid_face_map> dravel_hybrid_face_map_new_flat(const dravel_mesh2cad& context,
                                                                  const dravel_mesh2cad_class& cls,
                                                                  const dravel_hybrid& hybrid);
// The triangle under uv, or 0.
int dravel_hybrid_face_map_find_triangle(const dravel_hybrid_face_map& map, vec2 uv);
vx_unique<dravel_hybrid_edge_record> dravel_hybrid_edge_record_new(const dravel_mesh2cad& context,
                                                                   vornix_cad_edge* edge, int entry,
                                                                   std::span<const int> vertices);
vx_status dravel_hybrid_copy_periodicities(const dravel_hybrid& hybrid, const vornix_cad* cad, vornix_cad* new_cad);
void dravel_hybrid_delete(void* hybrid);

// The associativity callbacks: from a point of a built entity to the host's entity and its definition.
vx_status dravel_hybrid_face_to_original(vornix_cad_face* face, const double* uv, int* uid, int* triangle, int* quad,
                                         void* hybrid);
vx_status dravel_hybrid_edge_to_original(vornix_cad_edge* edge, double t, int* uid, int* first, int* second,
                                         void* hybrid);
vx_status dravel_hybrid_wire_to_original(vornix_cad_wire* wire, double t, int* uid, int* first, int* second,
                                         void* hybrid);
