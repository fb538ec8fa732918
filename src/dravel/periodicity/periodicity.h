// The periodicities that the host declared by transformation: faces or edges of its CAD that repeat under a
// translation, a rotation or a callback of its own. They are read before the repairs, which then split, merge and
// remove curves on each side independently; afterwards each declaration is matched again, curve piece by curve piece,
// and the correspondences that hold go to the exported CAD.
#pragma once

#include "util/geometry.h"
#include "util/grid.h"
#include "util/hash2.h"
#include "util/projection.h"
#include "util/status.h"
#include "vornix/cad.h"

struct dravel_curve;
struct dravel_face;
struct dravel_model;

// ---- Transformations ----

using dravel_transformation_fn = vx_status (*)(const double* in, double* out, void* data);

// The library's own affine map p' = M (p - centre) + translation.
struct dravel_transformation {
  vx_matrix3 matrix{};  // by rows
  vec3 centre, translation;
  bool identity = false;  // set only by dravel_transformation_set_identity

  vec3 operator()(vec3 p) const;
};

vx_status dravel_transformation_set_identity(dravel_transformation& transformation);

// The callback that applies a dravel_transformation given as `data`; VX_ERROR, writing nothing, without one.
vx_status dravel_transformation_apply(const double* in, double* out, void* data);

// A transformation of space, the host's or the library's own.
struct dravel_transformation_ref {
  dravel_transformation_fn callback = nullptr;
  void* data = nullptr;

  vx_status apply(vec3 point, vec3& image) const { return callback(point.data(), image.data(), data); }
  bool is_own() const { return callback == &dravel_transformation_apply; }
  // Only for an own one.
  const dravel_transformation& own() const { return *static_cast<const dravel_transformation*>(data); }
};

inline dravel_transformation_ref dravel_ref_to(dravel_transformation& transformation) {
  return {&dravel_transformation_apply, &transformation};
}

// Transformations appended in pairs, one and its inverse. A list keeps its own copy of each of the library's own,
// and borrows the host's data.
class dravel_transformation_list {
 public:
  int size() const { return vx_count(items_); }
  const dravel_transformation_ref& operator[](int index) const { return items_[index]; }
  // Answers the index of the item.
  int append(const dravel_transformation_ref& transformation);
  void clear() {
    items_.clear();
    owned_.clear();
  }

 private:
  vx_vector<dravel_transformation_ref> items_;
  vx_vector<vx_unique<dravel_transformation>> owned_;
};

// The inverse of the rigid part of the callback, sampled at the origin and the unit points; fails on a map that
// stretches or shrinks a unit vector by more than 15 %.
vx_status dravel_transformation_fit_inverse(const dravel_model& model, const dravel_transformation_ref& callback,
                                            dravel_transformation& result);
// First `a`, then `b`.
vx_status dravel_transformation_compose(const dravel_transformation_ref& a, const dravel_transformation_ref& b,
                                        dravel_transformation& result);
// 1 when, for some unit vector, the squared distance between its images under the two linear parts exceeds
// `tolerance`; 0 when not, VX_ERROR when a callback fails. Translations play no part.
int dravel_transformations_differ(const dravel_transformation_ref& a, const dravel_transformation_ref& b,
                                  double tolerance);

// ---- Linear algebra and searches ----

// The best point met from `uv` by a damped quasi-Newton descent, written back into `uv` and `xyz`.
vx_status dravel_face_project_newton(const vornix_cad_face* face, vec3 target, vec2& uv, vec3& xyz, double tolerance2);

// Sets the uv and the squared distance of the point nearest to `target`: on the surface when that is periodic both
// ways, else on the face's curves; a face without curves gives a miss, at an infinite distance.
vx_status dravel_face_project_xyz_to_uv(const dravel_face& face, vec3 target, vx_projection& result);

// The distance from a point to a grid item, by a callback; infinite for an item of the other kind.
using dravel_grid_distance_fn = vx_status (*)(vec3 point, int item, double& distance, const void* data);

struct dravel_grid_nearest {
  bool found = false;
  int item = -1;
  double distance = vx_infinity;
};

// The item of least distance below `limit` (none when negative or infinite), searched in shells of cells outwards.
vx_status dravel_grid3d_nearest(const vx_grid3d& grid, vec3 point, double limit, dravel_grid_distance_fn distance,
                                const void* data, dravel_grid_nearest& result);

// ---- The declarations ----

// One declaration: side 2 is the image of side 1. Faces and edges share the record.
struct dravel_group {
  bool valid = true;
  std::array<int, 2> side_ids{};                 // equal ids, equal sets of entities
  std::array<vx_int_set, 2> sides;               // CAD ids, in the order given
  std::array<vx_int_array, 2> declared;          // the lists as the host gave them, for its reports
  dravel_transformation_ref forward;             // carries side 1 onto side 2
  dravel_transformation inverse;                 // carries side 2 onto side 1
  vx_unique<dravel_transformation> own_forward;  // when the host gave no callback
  std::array<box3, 2> boxes;

  int count(int side) const { return sides[side].size(); }
  dravel_transformation_ref backward() { return dravel_ref_to(inverse); }
  // From side +1 or -1 onto the other.
  dravel_transformation_ref from_side(int side) { return side > 0 ? forward : backward(); }
};
using dravel_face_group = dravel_group;
using dravel_edge_group = dravel_group;

enum class dravel_group_kind { edges = 0, faces = 1 };

// ---- Classes of linked entities ----

// The transformations between the members of each class, for every ordered pair.
struct dravel_linked_pairs {
  dravel_transformation_list transformations;
  vx_pair_map pairs;  // (from, onto) -> index among the transformations

  const dravel_transformation_ref* find(int from, int onto) const {
    const int* index = pairs.find({from, onto});
    return index ? &transformations[*index] : nullptr;
  }
  void clear() {
    transformations.clear();
    pairs.clear();
  }
};

// A curve taken through the face by which it was linked (0 for an edge periodicity), with its orientation in its class.
struct dravel_edge_member {
  int curve = 0, face = 0, sign = 1;
};

// ---- Recovery of one declaration ----

// One curve of a side: what the side's input entities have become. Its trial points are listed along it.
struct dravel_entry {
  dravel_curve* curve = nullptr;  // null when the slot holds no face curve
  int number = 0;                 // unique over both sides, from 1
  vx_int_set faces;               // of the side's faces that it lies on; face periodicities only
  vx_int_array points;            // trial numbers, ends first and last
  vx_int_array done;              // one mark per point
  int kind = 0;                   // dravel_entry_kind
};

enum dravel_entry_kind : int {
  dravel_entry_border = 0,    // on the border of the side, or of an edge periodicity
  dravel_entry_internal = 1,  // an internal line of its face
  dravel_entry_shared = 2,    // between two faces of the side
};

enum dravel_trial_kind : int { dravel_trial_extremity = 1, dravel_trial_projection = 2 };

// A point of a side that needs a counterpart on the other.
struct dravel_trial_point {
  int number = 0;  // place in the array, from 1
  int kind = dravel_trial_extremity;
  int point_id = 0;  // the global point of an extremity
  dravel_curve* curve = nullptr;
  int segment = 0;
  double t = 0;
  vec2 uv;
  vec3 xyz;
  int side = 1;  // +1 or -1
  int image_count = 0;
  std::array<int, 2> images{};  // trial numbers
};

// A stretch of an entry between two of its trial points, from position 1 towards position 2.
struct dravel_piece {
  int entry = 0;  // index in its side's entries
  int side = 0;   // 0 or 1
  std::array<int, 2> positions{};
  std::array<int, 2> trials{};
};

struct dravel_association {
  dravel_piece pieces[2];
  double distance = 0;
};
using dravel_association_store = vx_vector<dravel_association>;

// What one recovery works on; made and dropped by each call, so that a nested call has its own.
struct dravel_recovery {
  dravel_model* model = nullptr;
  dravel_group* group = nullptr;
  bool is_face = false;

  std::array<vx_vector<dravel_entry>, 2> entries;
  std::array<vx_int_map, 2> entry_of_curve;  // global curve slot -> entry index
  std::array<vx_int_set, 2> faces;           // face numbers of each side
  vx_vector<dravel_trial_point> trials;
  int side1_extremities = 0, extremities = 0;

  vx_vector<int> choice, fixed, active;
  vx_int_map partners;  // extremity index -> index, both ways
  vx_hash2_int_pair done_pairs{3};

  std::array<vx_int_map, 2> trial_of_point;  // global point id -> trial index, during the image search
  std::array<vx_unique<vx_grid3d>, 2> grids;
  std::array<vx_hash2_int_pair, 2> grid_items{vx_hash2_int_pair(1), vx_hash2_int_pair(1)};

  dravel_association_store best, current;
  std::array<vx_vector<dravel_piece>, 2> pairing;
  bool closed_piece = false;

  dravel_trial_point& trial(int number) { return trials[number - 1]; }
  const dravel_trial_point& trial(int number) const { return trials[number - 1]; }
  dravel_entry& entry_of(const dravel_piece& piece) { return entries[piece.side][piece.entry]; }
  const dravel_entry& entry_of(const dravel_piece& piece) const { return entries[piece.side][piece.entry]; }
  int total_entries() const { return vx_count(entries[0]) + vx_count(entries[1]); }
  // The chosen image of an extremity, the only one of a projection.
  int image_of(int number) const {
    const dravel_trial_point& point = trial(number);
    return point.images[number <= extremities ? choice[number - 1] : 0];
  }
};

// ---- The record ----

struct dravel_periodicity {
  bool recovering = false;  // a conflict in an edge class is then only a warning
  int face_declarations = 0, edge_declarations = 0;
  int stop_threshold = 0;  // on the total distance of a combination; the model size x 1e-5, whole

  vx_vector<dravel_group> face_groups, edge_groups;
  int face_side_ids = 0, edge_side_ids = 0;  // handed out so far

  vx_int_set face_ids, edge_ids;    // every CAD entity that a declaration names; for edges none of a repeated one
  vx_int_map face_index_of_id;      // CAD face id -> position in the CAD, from 1
  vx_hash2_int_int edge_curves{1};  // CAD edge id -> global curve slots of the curves made from it

  // Face classes, by face number.
  int face_class_count = 0;
  vx_int_map face_class_of;
  vx_hash2_int_int face_class_members{20};
  dravel_linked_pairs face_links;

  // Edge classes, by global curve slot.
  int edge_class_count = 0;
  vx_pair_map entity_class_of;                // (curve, face or 0) -> class
  vx_hash2_int_triple edge_class_members{1};  // class -> (curve, face, sign)
  vx_int_map curve_class_of;                  // the class that a curve joined last
  vx_hash2_int_int edge_class_curves{20};     // class -> curves
  vx_hash2_int_int curve_classes{2};          // curve -> every class it is in
  dravel_linked_pairs edge_links;

  // The correspondences as the export numbers them (face numbers, global curve ids), for the maps carried over.
  vx_vector<vx_int_array> face_classes, edge_classes;

  int reruns = 0, rerun_limit = 10;
  int split_count = 0;
  int tolerance_conflicts = 0;
  vx_vector<double> distances;  // of each match stored
  double largest_distance = 0;
  int failure_count = 0;  // declarations that could not be respected
  bool failed = false;    // the declaration under recovery is dropped

  // Null when the two faces are not linked.
  const dravel_transformation_ref* face_transformation(int from, int onto) const { return face_links.find(from, onto); }
};

// ---- Reading and linking ----

// Gives the model its periodicity record when the CAD declares any, reads the declarations and links the faces that
// correspond.
vx_status dravel_periodicity_set_up(dravel_model& model);

vx_status dravel_periodicity_read_input(dravel_model& model);

// Puts `a` and `b` into one class, under the transformation that carries `a` onto `b`. VX_ERROR for a link that the
// class already contradicts.
vx_status dravel_periodicity_link_faces(dravel_model& model, int a, int b, const dravel_transformation_ref& carry);
// `sign` says whether `b` runs the way `a` does under the transformation.
vx_status dravel_periodicity_link_edges(dravel_model& model, dravel_edge_member a, dravel_edge_member b,
                                        const dravel_transformation_ref& carry, int sign, bool check_orientation);
// Links the classes that meet the class again, each curve replaced through `curve_map`.
vx_status dravel_periodicity_relink_edge_class(dravel_model& model, int class_id, const vx_int_map& curve_map);

// Empties the classes and the transformations.
void dravel_periodicity_free_links(dravel_periodicity& periodicity);

// ---- Recovery ----

// Finds the correspondences again on the repaired model. Only for a model with a periodicity record.
vx_status dravel_periodicity_recover(dravel_model& model);

// Each declaration in turn, those that share a side one after the other.
vx_status dravel_periodicity_respect_edges(dravel_model& model);
vx_status dravel_periodicity_respect_faces(dravel_model& model);

// Recovers one declaration; `index` is its place in its list, or -1 for a rerun. VX_OK also for one dropped, which
// sets the record's failed flag unless a face of it was removed.
vx_status dravel_periodicity_recover(dravel_model& model, dravel_group& group, bool is_face, int index);

// The entries of each side and their trial points. `removed` tells that a face of the declaration is gone.
vx_status dravel_periodicity_edges_bis_from_faces(dravel_recovery& work, int side, int number_offset, bool& removed);
vx_status dravel_periodicity_edges_bis_from_edges(dravel_recovery& work, int side, int number_offset);
vx_status dravel_edges_bis_insert_trial_point(const vx_vector<dravel_trial_point>& trials, dravel_entry& entry,
                                              int number, int segment, double t, int mode);
vx_status dravel_periodicity_add_extremity_trial_points(dravel_recovery& work, int side);
vx_status dravel_periodicity_build_trial_points(dravel_recovery& work);
vx_status dravel_periodicity_build_search_grids(dravel_recovery& work);
vx_status dravel_periodicity_compute_images(dravel_recovery& work);

// Whether a cut at the place keeps clear of both ends by the split tolerance: by chord, or else by arc length.
bool dravel_curve_point_far_from_ends(const dravel_model& model, const dravel_curve& curve, double t, int segment);

// The nearest segment of a curve, the earliest among equals; segment `first` and the squared distance to its one
// point for a curve of one point.
struct dravel_curve_place {
  int segment = 0;
  double t = 0;
  double distance2 = vx_infinity;
};
dravel_curve_place dravel_curve_nearest_place(const dravel_curve& curve, vec3 point);

// The covering combinations: one image for each extremity trial point.
vx_status dravel_periodicity_prepare_combinations(dravel_recovery& work);
// 0 with the next combination set, 1 when there is none.
enum class dravel_combination_mode { advance = 0, test = 1, pairs_second = 2 };
int dravel_periodicity_next_combination(dravel_recovery& work, dravel_combination_mode mode);
// The next pair of consecutive active trial points along the entry not yet taken.
bool dravel_edges_bis_next_pair(dravel_recovery& work, dravel_entry& entry, int& a, int& b);

vx_status dravel_periodicity_side_pieces(dravel_recovery& work, int p, int q, int pass, int side);
vx_status dravel_periodicity_pair_pieces(dravel_recovery& work, int a, int b, int pass, int sign);
vx_status dravel_periodicity_piece_distance(dravel_recovery& work, const dravel_piece& first,
                                            const dravel_piece& second, double& distance);
vx_status dravel_periodicity_match_pieces(dravel_recovery& work, double& sum, double& largest);
// The first least-cost assignment of each row of a row-major cost matrix to a distinct column, rows in order and
// columns ascending; `rows` is at most `columns` and costs are not negative. Answers the cost, infinite without rows.
double dravel_periodicity_best_assignment(int rows, int columns, const vx_vector<double>& costs,
                                          vx_vector<int>& column_of_row);

// The one unpaired element of each set: 1 with them, 0 when there is not exactly one, VX_ERROR when the maps disagree.
int dravel_periodicity_last_pair(const vx_int_set& a, const vx_int_set& b, const vx_int_map& a_to_b,
                                 const vx_int_map& b_to_a, int& found_a, int& found_b);
// Links the curves made for the pieces of each association.
vx_status dravel_periodicity_store_associations(dravel_recovery& work, const vx_hash_map<vx_triple, int>& split_curves,
                                                const vx_int_map* face_partners);
vx_status dravel_periodicity_read_history(dravel_recovery& work);

// ---- Results ----

void dravel_periodicity_print_stats(const dravel_model& model);

// Adds the correspondences to the exported CAD, as pairs. Only for a model with a periodicity record.
vx_status dravel_periodicity_transcribe(dravel_model& model, vornix_cad* cad);
