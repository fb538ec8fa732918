#include <numbers>

#include "dravel/edit/face_removal.h"
#include "dravel/model/checkpoint.h"
#include "dravel/sewing/progressive.h"
#include "dravel/sewing/sewing.h"
#include "dravel/sewing/steps.h"
#include "dravel/topology/uv_topology.h"
#include "dravel/triangulation/face_triangulation.h"

namespace {

void enter_mode(dravel_options& options, dravel_entity_option mode) {
  options.entity_options.clear(dravel_entity_option::sliver_detection, dravel_entity_option::sliver_removal);
  options.entity_options.set(mode);
}

bool is_sliver(const dravel_face& face) { return face.flags.any(dravel_face_flag::sliver); }

// Seams and isolated points say nothing about how thin a face is.
bool outlines_face(const dravel_curve& curve) {
  return curve.flags.none(dravel_curve_flag::seam, dravel_curve_flag::internal_point);
}

// ---- Detection ----

// A face is a sliver when its area is a tiny share of that of the disc with its perimeter.
vx_status dravel_face_is_sliver_shape(dravel_face& face, double shape_factor, bool& sliver) {
  sliver = false;
  if (!(shape_factor > 0)) return VX_ERROR;
  double perimeter = 0;
  int side_count = 0;
  for (const dravel_curve& curve : face.boundary_curves()) {
    if (curve.is_degenerated() || !outlines_face(curve)) continue;
    perimeter += curve.xyz_length;
    ++side_count;
  }
  if (side_count < 2 || perimeter == 0) return VX_OK;

  vx_unique<dravel_d2d>& triangulation = face.plane.uv_triangulation;
  const vx_on_exit release([&, borrowed = triangulation != nullptr] {
    if (!borrowed) triangulation.reset();
  });
  VX_TRY(dravel_face_triangulate_uv(face));
  if (!triangulation) return VX_ERROR;
  if (const auto [vertices, edges] = dravel_d2d_rejected(*triangulation); vertices != 0 || edges != 0) {
    dravel_trace(face, "fid %i del nvc %i nec %i \n", face.number, vertices, edges);
    sliver = true;
    return VX_OK;
  }
  const double area = dravel_d2d_area_in_space(*triangulation);
  sliver = area != 0 && 4 * std::numbers::pi * area / vx_square(perimeter) < shape_factor;
  return VX_OK;
}

void flag_sliver(dravel_face& face, const char* trace, int& count) {
  face.flags.set(dravel_face_flag::sliver);
  dravel_trace(face, trace, face.number);
  ++count;
}

// ---- Removal ----

// Whether the face's outline has been sewn onto itself all along.
bool is_folded(const dravel_face& face) {
  vx_int_map uses_of_edge;
  for (const dravel_curve& curve : face.live_curves_in_space()) {
    if (outlines_face(curve)) ++uses_of_edge[dravel_global_curve_of(curve).id];
  }
  for (const auto [edge, uses] : uses_of_edge) {
    if (uses < 2) return false;
  }
  return true;
}

vx_int_set folded_slivers(const dravel_model& model) {
  vx_int_set folded;
  for (const dravel_face& face : model.live_faces()) {
    if (is_sliver(face) && is_folded(face)) folded.insert(face.number);
  }
  return folded;
}

vx_status fold_slivers(dravel_model& model, int step) {
  for (dravel_face& face : model.live_faces()) {
    if (is_sliver(face) && step < dravel_last_sewing_step) dravel_face_mark_degenerate_curves(face);
  }
  VX_TRY(dravel_snap_sliver_ends(model));
  dravel_identify_coincident_curves(model, dravel_mark::deferred);
  return VX_OK;
}

vx_status fold_at_growing_tolerances(dravel_model& model) {
  double& tolerance = model.session->sliver_patches_tolerance;
  return dravel_with_growing_tolerances(
      model, [&](int verbosity) { dravel_info(model, verbosity, "sliv e : %e \n", tolerance * model.size); },
      [&](int step) { return fold_slivers(model, step); }, tolerance);
}

// ---- Whether the faces that stay are whole ----

// Two faces that meet at a smaller angle than this lie on each other.
constexpr double kFoldedCosine = 0.9;
// The step into a face from the middle of its curve, as a share of the face's uv diagonal, to tell its direction there.
constexpr double kInwardStep = 1e-3;

// How a curve shares its edge once the folded slivers are gone: with how many live curves in all, how many of them on
// its own face, and, when it is sewn to one other curve, which.
struct edge_use {
  const dravel_curve* curve = nullptr;
  int curves = 0, own = 0;
  const dravel_curve* partner = nullptr;
  int partner_face = 0;

  bool is_sewn_once() const { return curves == 2 && own == 1; }
  bool counts_as(const edge_use& other) const { return curves == other.curves && own == other.own; }
};

// What a fold may not make worse in a face that stays.
struct face_state {
  vx_hash_map<int, edge_use> uses;  // by curve key: the fragments of one use of a CAD edge share it
  vx_int_array topology;            // of a sliver: one that is not folded must stay as it was
};

edge_use use_of(const dravel_curve& curve, const vx_int_set& folded) {
  const dravel_model& model = dravel_model_of(curve);
  edge_use use{&curve};
  for (const int slot : dravel_global_curve_of(curve).members) {
    const dravel_curve* member = model.live_curve_of(slot);
    if (!member || folded.contains(member->face->number)) continue;
    ++use.curves;
    use.own += member->face == curve.face;
    if (member->face != curve.face) use.partner = member;
  }
  if (!use.is_sewn_once()) use.partner = nullptr;
  if (use.partner) use.partner_face = use.partner->face->number;
  return use;
}

// Even-odd over the uv polylines of the face's boundary.
bool is_inside(const dravel_face& face, vec2 uv) {
  bool inside = false;
  for (const dravel_curve& curve : face.boundary_curves()) {
    for (int i = curve.first; i < curve.last; ++i) {
      const vec2 a = curve.points[i].uv, b = curve.points[i + 1].uv;
      if ((a.y > uv.y) == (b.y > uv.y)) continue;
      if (uv.x < a.x + (uv.y - a.y) / (b.y - a.y) * (b.x - a.x)) inside = !inside;
    }
  }
  return inside;
}

// The direction in which the face leaves the middle of one of its curves; none when it cannot be told.
std::optional<vec3> inward_direction(const dravel_curve& curve) {
  const dravel_face& face = *curve.face;
  if (curve.point_count() < 2) return std::nullopt;
  const int segment = curve.first + (curve.point_count() - 2) / 2;
  const vec2 a = curve.points[segment].uv, b = curve.points[segment + 1].uv, middle = midpoint(a, b);
  const vec2 along = normalized(b - a), across{-along.y, along.x};
  const vec2 left = middle + kInwardStep * face.uv_diagonal * across, right = 2 * middle - left;
  const bool inside_on_left = is_inside(face, left);
  if (norm(along) == 0 || inside_on_left == is_inside(face, right)) return std::nullopt;
  vec3 from, to;
  if (face.surface(middle, from) != VX_OK || face.surface(inside_on_left ? left : right, to) != VX_OK) {
    return std::nullopt;
  }
  return normalized(to - from);
}

// Whether the two faces of an edge leave it the same way, one on top of the other.
bool fold_onto_each_other(const dravel_curve& curve, const dravel_curve& partner) {
  const std::optional<vec3> one = inward_direction(curve), other = inward_direction(partner);
  return one && other && dot(*one, *other) > kFoldedCosine;
}

vx_int_array topology_of(const dravel_face& face) {
  vx_int_array topology;
  for (const dravel_curve& curve : face.all_curves()) {
    const dravel_global_curve& edge = dravel_global_curve_of(curve);
    const auto [start, finish] = dravel_end_ids(curve);
    topology.insert(topology.end(), {static_cast<int>(curve.flags.bits()), start, finish, edge.id, edge.live_count});
  }
  return topology;
}

face_state state_of(const dravel_face& face, const vx_int_set& folded) {
  face_state state;
  for (const dravel_curve& curve : face.live_curves_in_space()) state.uses.insert(curve.key, use_of(curve, folded));
  if (is_sliver(face)) state.topology = topology_of(face);
  return state;
}

vx_vector<face_state> states_of(const dravel_model& model) {
  vx_vector<face_state> states;
  for (const dravel_face& face : model.all_faces()) states.push_back(face.is_live() ? state_of(face, {}) : face_state{});
  return states;
}

// A face is torn when one of its edges is shared otherwise than before, and not by two faces, or when an edge now joins
// it to a face that lies on it.
bool is_torn(const face_state& before, const face_state& now) {
  for (const auto [key, use] : now.uses) {
    const edge_use* was = before.uses.find(key);
    if (!use.is_sewn_once()) {
      if (!was || !use.counts_as(*was)) return true;
    } else if (!was || was->partner_face != use.partner_face) {
      if (fold_onto_each_other(*use.curve, *use.partner)) return true;
    }
  }
  return false;
}

// The folded slivers at the points where the fold brought together corners of the faces that stay which lie further
// apart than the tolerance: one after the other, the merges of a chain went that far.
void add_folds_that_stretch(const dravel_model& model, const vx_int_set& folded, vx_int_set& blamed) {
  vx_hash_map<int, box3> corners;  // by point id
  for (const dravel_face& face : model.live_faces()) {
    if (folded.contains(face.number)) continue;
    for (const dravel_curve& curve : face.live_curves()) {
      for (const int end : dravel_ends) corners[dravel_global_point_at(curve, end).id].add(curve.at_end(end).xyz);
    }
  }
  for (const auto [point, box] : corners) {
    if (!(box.diagonal() > model.session->sliver_patches_tolerance)) continue;
    for (const int number : model.global_points[point].faces) {
      if (folded.contains(number)) blamed.insert(number);
    }
  }
}

void add_folded_neighbours(const dravel_face& face, const vx_int_set& folded, vx_int_set& blamed) {
  for (const dravel_curve& curve : face.live_curves()) {
    for (const int end : dravel_ends) {
      for (const int number : dravel_global_point_at(curve, end).faces) {
        if (folded.contains(number)) blamed.insert(number);
      }
    }
  }
}

vx_int_set all_slivers(const dravel_model& model) {
  vx_int_set slivers;
  for (const dravel_face& face : model.live_faces()) {
    if (is_sliver(face)) slivers.insert(face.number);
  }
  return slivers;
}

// The slivers to keep, so that the next fold leaves whole faces: those that changed and stay, else the folded ones
// next to a torn face or at a stretched corner; all of them when a face is torn and none of them is next to it.
vx_int_set slivers_at_fault(const dravel_model& model, const vx_vector<face_state>& before, const vx_int_set& folded) {
  vx_int_set changed, next_to_tears;
  bool torn = false;
  for (const dravel_face& face : model.live_faces()) {
    if (folded.contains(face.number)) continue;
    const face_state& was = before[face.number - 1];
    const face_state now = state_of(face, folded);
    if (is_sliver(face) && now.topology != was.topology) changed.insert(face.number);
    if (!is_torn(was, now)) continue;
    torn = true;
    add_folded_neighbours(face, folded, next_to_tears);
  }
  if (!changed.empty()) return changed;
  add_folds_that_stretch(model, folded, next_to_tears);
  if (!torn || !next_to_tears.empty()) return next_to_tears;
  return all_slivers(model);
}

vx_status remove_folded(dravel_model& model, const vx_int_set& folded) {
  for (const int number : folded) VX_TRY(dravel_face_remove(model.face(number), dravel_removal_reason::sliver_patch));
  return VX_OK;
}

}  // namespace

vx_status dravel_detect_sliver_patches(dravel_model& model, int& count) {
  dravel_options& options = *model.session;
  count = 0;
  enter_mode(options, dravel_entity_option::sliver_detection);
  if (!options.has(dravel_process_option::discard_input_sliver_patches)) {
    for (dravel_face& face : model.live_faces()) {
      if (!vx_get(vornix_cad_face_query_property, face.cad_face.get(), VORNIX_FACE_SLIVER)) continue;
      flag_sliver(face, "CAD face with id %i is declared as a sliver patch \n", count);
    }
  }
  if (!options.has(dravel_process_option::process_sliver_patches_recognition)) return VX_OK;
  for (dravel_face& face : model.live_faces()) {
    bool sliver = false;
    if (!is_sliver(face)) VX_TRY(dravel_face_is_sliver_shape(face, options.eps_sliver_shape_factor, sliver));
    if (sliver) flag_sliver(face, "CAD face with id %i is detected as a sliver patch \n", count);
  }
  return VX_OK;
}

// A fold that would leave a face torn is undone, and tried again without the slivers at fault, which stay as they were.
// An undone fold leaves neither a change nor a message.
vx_status dravel_remove_slivers(dravel_model& model) {
  enter_mode(*model.session, dravel_entity_option::sliver_removal);
  const double tolerance = model.session->sliver_patches_tolerance;
  dravel_trace(model, "sliv rem eps %e sqreps %e \n", tolerance, vx_square(tolerance));
  while (!all_slivers(model).empty()) {
    dravel_model_checkpoint checkpoint(model);
    const vx_vector<face_state> before = states_of(model);
    dravel_message_hold messages(*model.session);
    VX_TRY(fold_at_growing_tolerances(model));
    const vx_int_set folded = folded_slivers(model);
    const vx_int_set at_fault = slivers_at_fault(model, before, folded);
    if (at_fault.empty()) {
      messages.release();
      return remove_folded(model, folded);
    }
    messages.discard();
    checkpoint.restore(model);
    for (const int number : at_fault) {
      dravel_face& face = model.face(number);
      face.flags.clear(dravel_face_flag::sliver);
      dravel_info(face, 10, "sliver patch %ld is kept: its removal would tear the faces around it\n", face.number);
    }
  }
  return VX_OK;
}
