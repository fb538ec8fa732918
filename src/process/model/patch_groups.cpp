// Finds the groups of faces that may be meshed again together, across their common edges.
#include "process/process.h"

namespace {

// The tag of the two faces that the curve joins, when it is the same and the curve has none of its own.
vx_status common_face_tag(const kelvra_curve& curve, std::optional<int>& tag) {
  if (curve.uses.size() != 2 || curve.uses[0]->face == curve.uses[1]->face) return VX_OK;
  std::array<int32_t, 2> face_tags{};
  for (const int k : {0, 1}) {
    int32_t edge_tag = 0;
    VX_TRY(vornix_cad_edge_get_tag(curve.uses[k]->handle, &edge_tag));
    if (edge_tag != 0) return VX_OK;
    VX_TRY(vornix_cad_face_get_tag(curve.uses[k]->face->handle, &face_tags[k]));
  }
  if (face_tags[0] == face_tags[1]) tag = face_tags[0];
  return VX_OK;
}

bool touches_periodicity(const kelvra_edge* use) {
  return use->flags.any(kelvra_edge_flag::periodic) || use->face->flags.any(kelvra_face_flag::periodic);
}

bool lies_on_group(const kelvra_edge* use) { return use->face->flags.any(kelvra_face_flag::in_group); }

vx_status join_faces_across(kelvra_cad_model& model, kelvra_curve& curve) {
  std::optional<int> tag;
  VX_TRY(common_face_tag(curve, tag));
  if (!tag) return VX_OK;
  if (std::ranges::any_of(curve.uses, touches_periodicity)) {
    kelvra_say(*model.process,
               "Cannot perform optimal patch independent on tag %ld because of mesh matching specifications\n", *tag);
    return VX_OK;
  }

  model.flags.set(kelvra_model_flag::patch_groups);
  for (kelvra_edge* use : curve.uses) {
    use->flags.set(kelvra_edge_flag::inside_group);
    use->face->flags.set(kelvra_face_flag::in_group);
    use->face->patch_tag = *tag;
  }
  return VX_OK;
}

// Seams, and free edges that the input does not have, bound nothing.
vx_status absorb_if_artificial(kelvra_curve& curve) {
  if (!std::ranges::all_of(curve.uses, lies_on_group)) return VX_OK;
  int32_t not_from_input = 0;
  VX_TRY(vornix_cad_edge_query_property(curve.uses.back()->handle, VORNIX_EDGE_NOT_FROM_INPUT, &not_from_input));

  const bool seam = curve.uses.size() == 2 && curve.uses[0]->face == curve.uses[1]->face;
  if (seam || (curve.uses.size() == 1 && not_from_input)) {
    for (kelvra_edge* use : curve.uses) use->flags.set(kelvra_edge_flag::inside_group);
  }
  return VX_OK;
}

void mark_group_border(kelvra_face& face) {
  for (kelvra_edge& edge : face.edges) {
    if (edge.flags.any(kelvra_edge_flag::inside_group)) continue;
    edge.flags.set(kelvra_edge_flag::bounds_group);
    edge.patch_tag = face.patch_tag;
  }
}

}  // namespace

vx_status kelvra_cad_model_check_patch_independent(kelvra_cad_model& model) {
  for (kelvra_curve& curve : model.edge_curves()) VX_TRY(join_faces_across(model, curve));
  for (kelvra_curve& curve : model.edge_curves()) VX_TRY(absorb_if_artificial(curve));
  for (kelvra_face& face : model.faces) {
    if (face.flags.any(kelvra_face_flag::in_group)) mark_group_border(face);
  }
  return VX_OK;
}
