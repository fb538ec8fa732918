// Reading the declarations into groups: each is checked, its sides get ids that tell equal sets of entities apart,
// and it gets a transformation both ways.
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// Registration: entity id -> (group index, side 1 or 2), for the sides of the declarations read so far.
using registrations = vx_hash2_int_pair;
constexpr int kRegistrationSubBuckets = 2;
// The corner shifts of the two boxes of a translation agree within this share of the image's diagonal.
constexpr double kTranslationAgreement = 0.01;
constexpr double kStopThresholdShare = 1e-5;

struct group_kind_texts {
  const char* repeated;
  const char* on_both_sides;
};
constexpr group_kind_texts kFaceTexts{"Same face %ld appears several times in the same group of periodicity\n",
                                      "intersection not allowed : face %ld belongs to two groups of periodic face\n"};
constexpr group_kind_texts kEdgeTexts{"Same edge %ld appears several times in the same group of periodicity\n",
                                      "edge %ld belongs to two groups of periodic edge\n"};

// One declaration as the core library gives it.
struct declaration {
  // The entity ids of the two sides as declared, repeats included; take_ids checks them later.
  vx_int_array ids[2];
  dravel_transformation_ref callback;
};

// The buffers come from the library and must go back through its own function; as a deleter this
// also happens when fetch returns early.
struct buffer_release {
  void operator()(int32_t* buffer) const { vornix_cad_free_generic_buffer(buffer); }
};
using id_buffer = std::unique_ptr<int32_t, buffer_release>;

using getter = vornix_status (*)(const vornix_cad*, int32_t, int32_t*, int32_t*, int32_t*, int32_t*,
                                 vornix_transformation_fn*, void**);

vx_status fetch(const vornix_cad* cad, getter get, int index, declaration& out) {
  const id_buffer first(vornix_cad_calloc_generic_buffer(cad)), second(vornix_cad_calloc_generic_buffer(cad));
  if (!first || !second) return VX_NO_MEMORY;
  int32_t counts[2] = {0, 0};
  vornix_transformation_fn callback = nullptr;
  void* data = nullptr;
  VX_TRY(get(cad, index, first.get(), &counts[0], second.get(), &counts[1], &callback, &data));
  // A negative count is read as an empty side, which later makes the group invalid.
  out.ids[0].assign(first.get(), first.get() + std::max(counts[0], 0));
  out.ids[1].assign(second.get(), second.get() + std::max(counts[1], 0));
  // A null callback is kept as it is: it means that dravel_face_group_build has to find a
  // translation itself.
  out.callback = {callback, data};
  return VX_OK;
}

bool dravel_id_set_equals(const vx_int_set& a, const vx_int_set& b) {
  // Sets hold no repeats, so equal sizes and one inclusion are enough.
  return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](int id) { return b.contains(id); });
}

// ---- Boxes and translations ----

vx_status widen_by_faces(const dravel_model& model, const vx_int_set& ids, box3& box) {
  const dravel_periodicity& periodicity = *model.periodicity;
  for (const int id : ids) {
    const int index = periodicity.face_index_of_id.get(id);
    // Face indices start at 1. An index outside the model's faces is refused before the face is
    // read, and the failure makes the group invalid rather than stopping the reading.
    if (index < 1 || index > vx_count(model.faces)) return VX_ERROR;
    box.add(model.face(index).box);
  }
  return VX_OK;
}

void widen_by_edges(const dravel_model& model, dravel_group& group) {
  // Edges have no box of their own to look up, so the points of every live curve that carries a
  // declared edge are gathered. An edge shared by several faces is met several times, which does
  // not change the box. An id that no curve carries gives no error here.
  for (const dravel_face& face : model.live_faces()) {
    for (const dravel_curve& curve : face.all_curves()) {
      const int id = vx_get(vornix_cad_edge_get_id, curve.cad_edge.get());
      for (const int side : {0, 1}) {
        if (!group.sides[side].contains(id)) continue;
        for (const dravel_curve_point& point : curve.live_points()) group.boxes[side].add(point.xyz);
      }
    }
  }
}

vx_status side_boxes(const dravel_model& model, dravel_group& group, bool is_face) {
  // Adding only widens a box, so both must start afresh.
  group.boxes = {};
  if (!is_face) {
    widen_by_edges(model, group);
    return VX_OK;
  }
  for (const int side : {0, 1}) VX_TRY(widen_by_faces(model, group.sides[side], group.boxes[side]));
  return VX_OK;
}

// The shift that carries the box of side 1 onto that of side 2, when both corners agree on it.
vx_status dravel_face_group_translation(const dravel_model& model, const dravel_group& group, vec3& shift) {
  const box3 &from = group.boxes[0], &onto = group.boxes[1];
  const vec3 upper = onto.max - from.max, lower = onto.min - from.min;
  const double diagonal = norm(onto.max - onto.min);
  // The translation is accepted when the shifts of the two corners differ by at most a hundredth
  // of the diagonal: for a diagonal of 100, shifts of 10 and 10.4 along one axis agree and give
  // 10.2. An image box with no extent is refused, as it leaves nothing to compare with.
  if (diagonal != 0 && norm(upper - lower) <= diagonal * kTranslationAgreement) {
    shift = 0.5 * (upper + lower);
    return VX_OK;
  }
  dravel_info(model, dravel_announcement_verbosity, "Wrong periodic specification : cannot find any translation\n");
  return VX_ERROR;
}

// ---- Side ids ----

struct side_match {
  // Once found, `group` counts from 0 and `side` is 1 or 2; -1 means that no earlier side matched.
  int group = -1, side = -1;
};

// The earlier side with the same entities, through the registrations of its first id.
side_match find_equal_side(const vx_vector<dravel_group>& groups, const registrations& registered,
                           const vx_int_set& ids) {
  if (ids.empty()) return {};
  for (const int id : ids) {
    // An id that was not registered cannot belong to an earlier side, so the comparison of whole
    // sets is spared.
    if (registered.find_row(id) == 0) return {};
  }
  // An equal side must also hold the first id, so its row lists every candidate. The first equal
  // one is taken.
  for (const vx_pair at : registered.row(*ids.begin())) {
    if (dravel_id_set_equals(groups[at.a].sides[at.b - 1], ids)) return {at.a, at.b};
  }
  return {};
}

// Gives each side an id; answers whether the declaration repeats an earlier one, maybe reversed.
bool dravel_group_match_sides(const vx_vector<dravel_group>& groups, const registrations& registered,
                              dravel_group& group, int& counter) {
  std::array<side_match, 2> matches;
  for (const int side : {0, 1}) {
    matches[side] = find_equal_side(groups, registered, group.sides[side]);
    // Equal sets share one id across declarations. After A to B with ids 1 and 2, a declaration A
    // to C gets 1 and 3.
    group.side_ids[side] =
        matches[side].group >= 0 ? groups[matches[side].group].side_ids[matches[side].side - 1] : ++counter;
  }
  // Both sides must match the two different sides of one and the same group. B to A after A to B
  // is a repeat, while sides found in two separate groups make a new declaration.
  return matches[0].group >= 0 && matches[0].group == matches[1].group && matches[0].side != matches[1].side;
}

// ---- Groups ----

// False, with the message, for a list that names an entity twice or a side that shares one with the other.
bool take_ids(const dravel_model& model, const declaration& input, dravel_group& group, const group_kind_texts& texts) {
  for (const int side : {0, 1}) {
    group.sides[side].reserve(vx_count(input.ids[side]));
    for (const int id : input.ids[side]) {
      if (group.sides[side].add(id)) continue;
      dravel_info(model, dravel_announcement_verbosity, texts.repeated, id);
      return false;
    }
  }
  // Sharing is mutual, so looking up the ids of one side in the other is enough.
  for (const int id : group.sides[0]) {
    if (!group.sides[1].contains(id)) continue;
    dravel_info(model, dravel_announcement_verbosity, texts.on_both_sides, id);
    return false;
  }
  return true;
}

// Without a callback, the translation between the boxes of the sides, both ways.
bool set_translations(const dravel_model& model, dravel_group& group) {
  vec3 shift;
  if (dravel_face_group_translation(model, group, shift) != VX_OK) return false;
  // The transformation is allocated apart from the group, so its address stays the same when
  // read_groups moves the group into the list, and group.forward can go on referring to it.
  group.own_forward = vx_make<dravel_transformation>();
  for (dravel_transformation* each : {group.own_forward.get(), &group.inverse}) {
    *each = {};
    for (int axis = 0; axis < 3; ++axis) each->matrix[axis][axis] = 1;
  }
  group.own_forward->translation = shift;
  // The way back takes the shift as its centre, not as a negated translation.
  group.inverse.centre = shift;
  group.forward = dravel_ref_to(*group.own_forward);
  return true;
}

// For faces and edges alike. Sets `duplicate` when the declaration repeats an earlier one; a rejected one is kept,
// marked invalid.
vx_status dravel_face_group_build(const dravel_model& model, const declaration& input, vx_vector<dravel_group>& groups,
                                  const registrations& registered, int& counter, bool is_face, dravel_group& group,
                                  bool& duplicate) {
  duplicate = false;
  // Stored before any check, so that a rejected group still tells what was declared.
  group.declared = {input.ids[0], input.ids[1]};
  // A side without entities has nothing to be matched with: the declaration cannot be respected.
  if (input.ids[0].empty() || input.ids[1].empty() ||
      !take_ids(model, input, group, is_face ? kFaceTexts : kEdgeTexts)) {
    // Rejection is told through `valid`, with VX_OK as the status, so that one bad declaration
    // does not stop the reading of the others.
    group.valid = false;
    return VX_OK;
  }
  if (groups.empty()) {
    // The first group has nothing earlier to match, so it takes two new ids: from a counter of 0
    // they are 1 and 2.
    counter += 2;
    group.side_ids = {counter - 1, counter};
  } else if (dravel_group_match_sides(groups, registered, group, counter)) {
    duplicate = true;
    return VX_OK;
  }
  // The boxes must be filled before set_translations, which derives the shift from them.
  if (side_boxes(model, group, is_face) != VX_OK) {
    group.valid = false;
    return VX_OK;
  }
  if (!input.callback.callback) {
    group.valid = set_translations(model, group);
  } else {
    group.forward = input.callback;
    // A declared transformation is used as given, and only its inverse has to be fitted; without
    // an inverse the group is invalid.
    group.valid = dravel_transformation_fit_inverse(model, group.forward, group.inverse) == VX_OK;
  }
  return VX_OK;
}

void register_sides(const dravel_group& group, int index, registrations& registered) {
  for (const int side : {0, 1}) {
    // The side is stored from 1, which is why find_equal_side subtracts 1 when it reads it back.
    for (const int id : group.sides[side]) registered.insert(id, {index, side + 1});
  }
}

struct kind_reading {
  getter get;
  int count;
  // The list and the counter are references into the model's periodicity, so read_groups fills the
  // faces' or the edges' own data directly.
  vx_vector<dravel_group>& groups;
  int& counter;
  bool is_face;
  int registration_share;
};

vx_status read_groups(dravel_model& model, const kind_reading& kind) {
  dravel_periodicity& periodicity = *model.periodicity;
  kind.counter = 0;
  registrations registered(kRegistrationSubBuckets, kind.registration_share * kind.count);
  kind.groups.clear();
  kind.groups.reserve(kind.count + 7);
  // The library numbers declarations from 1.
  for (int i = 1; i <= kind.count; ++i) {
    declaration input;
    VX_TRY(fetch(model.cad, kind.get, i, input));
    dravel_group group;
    bool duplicate = false;
    VX_TRY(
        dravel_face_group_build(model, input, kind.groups, registered, kind.counter, kind.is_face, group, duplicate));
    // A repeat takes no place in the list, so a group's index can be smaller than its
    // declaration's number: if the second of three is a repeat, the third gets index 1.
    if (duplicate) continue;
    if (!kind.is_face) {
      for (const int side : {0, 1}) {
        // The declared lists are used, not the group's sets, because take_ids may have stopped
        // before filling them. Edges of invalid groups are noted too.
        for (const int id : input.ids[side]) periodicity.edge_ids.insert(id);
      }
    }
    // The index is the place the group is about to take, so this must come before push_back, which
    // also moves the sides away. The last declaration is not registered, as nothing is matched
    // after it.
    if (i != kind.count) register_sides(group, vx_count(kind.groups), registered);
    kind.groups.push_back(std::move(group));
  }
  return VX_OK;
}

vx_status collect_face_ids(dravel_model& model) {
  dravel_periodicity& periodicity = *model.periodicity;
  for (int i = 1; i <= periodicity.face_declarations; ++i) {
    declaration input;
    VX_TRY(fetch(model.cad, vornix_cad_get_face_multiple_periodicity, i, input));
    for (const auto& ids : input.ids) {
      // Faces are collected from every declaration, before any of them is checked, so those of
      // rejected and repeated ones are included.
      for (const int id : ids) periodicity.face_ids.insert(id);
    }
  }
  const int face_count = vx_get(vornix_cad_get_face_count, model.cad);
  periodicity.face_index_of_id.reserve(face_count);
  for (int index = 1; index <= face_count; ++index) {
    const vornix_cad_face* face = vx_get(vornix_cad_get_face, model.cad, index);
    // The position of a face in the library's numbering serves as its number in model.faces as
    // well.
    periodicity.face_index_of_id.set(vx_get(vornix_cad_face_get_id, face), index);
  }
  return VX_OK;
}

vx_status read_declarations(dravel_model& model) {
  dravel_periodicity& periodicity = *model.periodicity;
  periodicity.face_ids.clear();
  periodicity.split_count = periodicity.tolerance_conflicts = 0;
  periodicity.stop_threshold = vx_to_int(model.size * kStopThresholdShare);
  if (periodicity.face_declarations > 0) {
    // The table from id to index must be ready before the groups are read, since widen_by_faces
    // looks the faces up in it.
    VX_TRY(collect_face_ids(model));
    VX_TRY(read_groups(model, {vornix_cad_get_face_multiple_periodicity, periodicity.face_declarations,
                               periodicity.face_groups, periodicity.face_side_ids, true, 8}));
  }
  if (periodicity.edge_declarations > 0) {
    // Faces and edges have separate counters, so a side id only means something within its own
    // kind.
    VX_TRY(read_groups(model, {vornix_cad_get_edge_multiple_periodicity, periodicity.edge_declarations,
                               periodicity.edge_groups, periodicity.edge_side_ids, false, 6}));
  }
  return VX_OK;
}

// ---- Linking the faces of each declaration ----

vx_status face_number_of(const dravel_model& model, int id, int& number) {
  number = model.periodicity->face_index_of_id.get(id);
  return number >= 1 && number <= vx_count(model.faces) ? VX_OK : VX_ERROR;
}

vx_status link_group_faces(dravel_model& model, const dravel_group& group) {
  int first;
  // The first id exists because a valid group has no empty side. All links start from this one
  // face: for sides {4, 5} and {8, 9} they are 4 with 8, 4 with 9, and 4 with 5 by the identity.
  VX_TRY(face_number_of(model, *group.sides[0].begin(), first));
  for (const int id : group.sides[1]) {
    int number;
    VX_TRY(face_number_of(model, id, number));
    VX_TRY(dravel_periodicity_link_faces(model, first, number, group.forward));
  }
  // The faces of one side are one another's images by the identity.
  for (int k = 2; k <= group.sides[0].size(); ++k) {
    int number;
    VX_TRY(face_number_of(model, group.sides[0].key(k), number));
    dravel_transformation identity;
    dravel_transformation_set_identity(identity);
    VX_TRY(dravel_periodicity_link_faces(model, first, number, dravel_ref_to(identity)));
  }
  return VX_OK;
}

vx_status link_declared_faces(dravel_model& model) {
  for (const dravel_group& group : model.periodicity->face_groups) {
    if (!group.valid) continue;
    if (const vx_status status = link_group_faces(model, group); status != VX_OK) {
      // A failure also removes the links of the groups handled before, so that no partial set of
      // links remains.
      dravel_periodicity_free_links(*model.periodicity);
      return status;
    }
  }
  return VX_OK;
}

}  // namespace

vx_status dravel_periodicity_read_input(dravel_model& model) {
  if (!model.periodicity) return VX_ERROR;
  const vx_status status = read_declarations(model);
  // Groups read before the failure are dropped for both kinds, so later steps do not work on half
  // of the declarations.
  if (status != VX_OK) model.periodicity->face_groups.clear(), model.periodicity->edge_groups.clear();
  return status;
}

vx_status dravel_periodicity_set_up(dravel_model& model) {
  int32_t faces = 0, edges = 0;
  vornix_cad_get_face_multiple_periodicity_count(model.cad, &faces);
  const vx_status edge_query = vornix_cad_get_edge_multiple_periodicity_count(model.cad, &edges);
  // Without declarations nothing is created, and the model's periodicity stays as it was.
  if (faces == 0 && edges == 0) return VX_OK;
  // The object has to exist before the reading, which refuses a model without one and takes the
  // declaration counts from it.
  model.periodicity = vx_make<dravel_periodicity>();
  dravel_periodicity& periodicity = *model.periodicity;
  periodicity.face_declarations = faces;
  periodicity.edge_declarations = edges;
  VX_TRY(edge_query);

  dravel_announce(*model.session, "Getting input periodicity");
  VX_TRY(dravel_periodicity_read_input(model));
  // Linking comes last because it needs the transformations of the groups and the table of face
  // indices.
  return link_declared_faces(model);
}
