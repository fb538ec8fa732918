// The model on which preprocessing repairs a CAD, with its global topology: which curves of different faces are one
// edge, and which of their ends are one point in space. Repairs flag what they remove and leave it in its lists.
#pragma once

#include "dravel/model/face.h"
#include "dravel/model/proximity_grid.h"
#include "dravel/model/statistics.h"
#include "dravel/session.h"
#include "util/hash2.h"

struct dravel_periodicity;

// What the sewing passes remember about a point or an edge. The last two bits only last for one pass.
enum class dravel_mark : uint32_t {
  deferred = 0x1,  // a pass met a case for another repair here
  examined = 0x2,  // a pass tried every candidate
  settled = 0x4,   // this pass is done with it
  revisit = 0x8,   // this pass examines it again, whatever the other bits say
};

// An edge: the curves and wires that were identified with each other.
struct dravel_global_curve {
  int id = 0;  // the slot of its representative
  vx_int_array members;
  int live_count = 0;  // 1 for a free edge, 2 for a manifold one
  vx_int_set faces;    // by number
  vx_flags<dravel_mark> marks;

  void absorb(const dravel_global_curve& other);
};

// The record for which a global curve slot was made; neither once that record is freed.
struct dravel_global_curve_owner {
  dravel_curve* curve = nullptr;
  dravel_wire* wire = nullptr;
};

// A point in space where curves and wires end.
struct dravel_global_point {
  int id = 0;
  vx_int_array members;
  vx_int_set curves;  // global curve slots
  vx_int_set faces;   // by number
  vx_flags<dravel_mark> marks;
  bool special = false;  // numbered for an artificial end or for a curve closed in uv

  void absorb(const dravel_global_point& other);
};

// The points in space where the faces repaired so far have their seams, which the seams of later faces avoid.
struct dravel_seam_points {
  vx_vector<vec3> points;
  vx_hash2_int_int by_edge{1};  // input edge id -> numbers of its points, from 1
};

struct dravel_model {
  dravel_session* session = nullptr;
  vornix_context* context = nullptr;
  vornix_cad* cad = nullptr;
  vornix_dcad* dcad = nullptr;

  // In the order of the CAD.
  vx_vector<vx_unique<dravel_face>> faces;
  vx_vector<vx_unique<dravel_wire>> wires;

  box3 box;
  double size = 0;              // the box's diagonal, of which relative tolerances are factors
  int unevaluable_face_id = 0;  // the host's id of the face whose boundary stopped the build; 0 for none

  dravel_class_table<dravel_global_curve> global_curves;
  vx_vector<dravel_global_curve_owner> global_curve_lists;  // by slot; the first is unused
  int initial_global_curve_count = 0;                       // before any split
  vx_int_map edge_input_ids;                                // curve key -> the CAD edge's sid, else its id
  vx_int_map input_edge_curves;                             // the reverse, for the last curve of each
  vx_int_map removed_edge_uses;                             // input edge id -> uses lost with removed faces
  // While the faces are sewn: the slots of the curves whose edge two faces shared before, or came to share at a
  // narrower tolerance, and of the pieces cut from them. Such an edge is given no third face.
  vx_int_set manifold_before_sewing;

  dravel_class_table<dravel_global_point> global_points;
  int natural_point_count = 0;  // the slots above are special, or were made by repairs
  int saved_global_point_count = 0;
  vx_int_map point_vertex_ids;  // global point slot -> CAD extremity id
  vx_int_map vertex_id_points;  // the reverse, for the last slot of each

  std::optional<dravel_proximity_grid> proximity_grid;  // built on first use
  vx_edge_hash compared_face_pairs;                     // by number: found not to be duplicates
  vx_edge_hash wall_face_pairs;                         // by number: found to be the two walls of a solid
  vx_hash_map<vx_triple, double> shell_volumes;         // of closed shells, found by their faces
  dravel_seam_points seam_points;
  vx_unique<dravel_periodicity> periodicity;
  vx_owned<vornix_mesh> removed_tessellation;  // what removed faces left behind; detached from the context
  dravel_statistics statistics;

  dravel_face& face(int number) const { return *faces[number - 1]; }
  auto all_faces() const { return vx_each(faces); }
  auto live_faces() const { return vx_each<&dravel_face::is_live>(faces); }
  auto all_wires() const { return vx_each(wires); }

  // The record of a global curve slot; null when it is of the other kind or was freed.
  dravel_curve* curve_of(int slot) const { return global_curve_lists[slot].curve; }
  dravel_wire* wire_of(int slot) const { return global_curve_lists[slot].wire; }

  // The same, and null too for a curve that is removed, or that is removed or degenerated.
  dravel_curve* live_curve_of(int slot) const { return curve_if(slot, &dravel_curve::is_live); }
  dravel_curve* live_curve_in_space_of(int slot) const { return curve_if(slot, &dravel_curve::is_live_in_space); }

 private:
  dravel_curve* curve_if(int slot, bool (dravel_curve::*test)() const) const {
    dravel_curve* curve = curve_of(slot);
    return curve && (curve->*test)() ? curve : nullptr;
  }
};

// ---- From any record to its surroundings ----

inline dravel_model& dravel_model_of(const dravel_face& face) { return *face.model; }
inline dravel_model& dravel_model_of(const dravel_curve& curve) { return *curve.face->model; }
inline dravel_model& dravel_model_of(const dravel_wire& wire) { return *wire.model; }

inline const dravel_model& dravel_model_of(const dravel_model& model) { return model; }

template <class Record>
concept dravel_record = requires(const Record& record) {
  dravel_model_of(record);
};

dravel_session& dravel_session_of(const dravel_record auto& record) { return *dravel_model_of(record).session; }
const dravel_options& dravel_options_of(const dravel_record auto& record) { return dravel_session_of(record); }

// The session's senders, reached from a model, a face, a curve or a wire.
void dravel_info(const dravel_record auto& record, int level, const char* format, const auto&... args) noexcept {
  dravel_info(dravel_session_of(record), level, format, args...);
}
void dravel_trace(const dravel_record auto& record, const char* format, const auto&... args) noexcept {
  dravel_trace(dravel_session_of(record), format, args...);
}
void dravel_debug_trace(const dravel_record auto& record, const char* format, const auto&... args) noexcept {
  if (dravel_options_of(record).has(dravel_run_flag::debug)) dravel_info(record, 0, format, args...);
}

// The entries of a curve or a wire.
inline dravel_global_curve& dravel_global_curve_of(const auto& line) {
  return dravel_model_of(line).global_curves[line.global_curve];
}
inline dravel_global_point& dravel_global_point_at(const auto& line, int end) {
  return dravel_model_of(line).global_points[line.ends[end].global_point];
}

// The ids of the global points at its start and at its finish.
vx_pair dravel_end_ids(const auto& line) {
  return {dravel_global_point_at(line, 0).id, dravel_global_point_at(line, 1).id};
}

bool dravel_ends_at(const auto& line, int point_id) {
  return dravel_global_point_at(line, 0).id == point_id || dravel_global_point_at(line, 1).id == point_id;
}
inline bool dravel_join_same_points(const dravel_curve& a, const dravel_curve& b) {
  return dravel_end_ids(a).sorted() == dravel_end_ids(b).sorted();
}
inline bool dravel_is_closed_in_space(const auto& line) {
  return dravel_global_point_at(line, 0).id == dravel_global_point_at(line, 1).id;
}
inline bool dravel_is_closed_in_uv(const dravel_curve& curve) {
  return dravel_face_point_at(curve, 0).id == dravel_face_point_at(curve, 1).id;
}

// Whether a curve is required, while required entities are respected.
inline bool dravel_is_protected(const dravel_curve& curve) {
  return curve.flags.any(dravel_curve_flag::required) &&
         dravel_options_of(curve).has(dravel_entity_option::respect_required);
}

// ---- Global topology ----

// Numbers the faces, gives every curve and every end a class of its own in each table, and removes the faces whose
// curves could not be put on them. A stop of the host leaves the model unfinished, for the run to fail.
void dravel_model_initialise(dravel_model& model);

// New slots for a curve that a repair made; the caller stores them in it, the global curve first.
int dravel_global_curve_new(dravel_model& model, dravel_curve& curve);
int dravel_global_point_new(dravel_model& model, const dravel_curve& curve);

// Both answer the number of slots moved, 0 when the two were one already. A point that is a CAD extremity survives one
// that is not.
inline int dravel_global_curves_merge(dravel_model& model, int a, int b) { return model.global_curves.merge(a, b); }
int dravel_global_points_merge(dravel_model& model, int a, int b);

// Makes the two ends of a curve or a wire one point in space.
void dravel_merge_end_points(const auto& line) {
  dravel_global_points_merge(dravel_model_of(line), line.ends[0].global_point, line.ends[1].global_point);
}

// Flags the curve and takes it out of the live counts. Answers the live count left on its edge; 0, doing nothing, when
// it was removed already.
int dravel_curve_remove(dravel_curve& curve);

// Whether two curves may be made one edge.
bool dravel_curves_identify(const dravel_curve& a, const dravel_curve& b);

// 1 when two curves between the same points run the same way (or it cannot be told), -1 when not.
int dravel_curves_same_orientation(const dravel_curve& a, const dravel_curve& b);

// Whether the curve is far shorter in space than its uv length suggests.
bool dravel_curve_is_micro(const dravel_curve& curve);

// Whether a periodicity that the host declared names the entity.
bool dravel_face_has_input_periodicity(const dravel_face& face);
bool dravel_curve_has_input_periodicity(const dravel_curve& curve);
