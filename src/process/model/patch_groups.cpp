// Finds the groups of faces that may be meshed again together, across their common edges.
#include "process/process.h"
#include "util/cad_access.h"

namespace {

// The tag of the two faces that the curve joins, when it is the same and the curve has none of its own.
std::optional<int> common_face_tag(const kelvra_curve& curve) {
  if (curve.uses.size() != 2 || curve.uses[0]->face == curve.uses[1]->face) return std::nullopt;
  const auto is_tagged = [](const kelvra_edge* use) { return vx_get(vornix_cad_edge_get_tag, use->handle) != 0; };
  const auto face_tag = [&](int k) { return vx_get(vornix_cad_face_get_tag, curve.uses[k]->face->handle); };
  if (std::ranges::any_of(curve.uses, is_tagged) || face_tag(0) != face_tag(1)) return std::nullopt;
  return face_tag(0);
}

bool touches_periodicity(const kelvra_edge* use) {
  return use->flags.any(kelvra_edge_flag::periodic) || use->face->flags.any(kelvra_face_flag::periodic);
}

bool lies_on_group(const kelvra_edge* use) { return use->face->flags.any(kelvra_face_flag::in_group); }

void join_faces_across(kelvra_cad_model& model, kelvra_curve& curve) {
  const std::optional<int> tag = common_face_tag(curve);
  if (!tag) return;
  if (std::ranges::any_of(curve.uses, touches_periodicity)) {
    kelvra_say(*model.process,
               "Cannot perform optimal patch independent on tag %ld because of mesh matching specifications\n", *tag);
    return;
  }

  model.flags.set(kelvra_model_flag::patch_groups);
  for (kelvra_edge* use : curve.uses) {
    use->flags.set(kelvra_edge_flag::inside_group);
    use->face->flags.set(kelvra_face_flag::in_group);
    use->face->patch_tag = *tag;
  }
}

// Seams, and free edges that the input does not have, bound nothing.
void absorb_if_artificial(kelvra_curve& curve) {
  if (!std::ranges::all_of(curve.uses, lies_on_group)) return;
  const bool not_from_input =
      vx_get(vornix_cad_edge_query_property, curve.uses.back()->handle, VORNIX_EDGE_NOT_FROM_INPUT);

  const bool seam = curve.uses.size() == 2 && curve.uses[0]->face == curve.uses[1]->face;
  if (seam || (curve.uses.size() == 1 && not_from_input)) {
    for (kelvra_edge* use : curve.uses) use->flags.set(kelvra_edge_flag::inside_group);
  }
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
  for (kelvra_curve& curve : model.edge_curves()) join_faces_across(model, curve);
  for (kelvra_curve& curve : model.edge_curves()) absorb_if_artificial(curve);
  for (kelvra_face& face : model.faces) {
    if (face.flags.any(kelvra_face_flag::in_group)) mark_group_border(face);
  }
  return VX_OK;
}
