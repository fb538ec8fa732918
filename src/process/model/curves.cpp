// Gathers the uses of each CAD edge into one curve and makes them agree.
#include "process/model/import.h"
#include "process/model/local_parameters.h"
#include "process/process.h"
#include "util/cad_access.h"

namespace {

// Edges come before wires for a reason: a curve's index is the position of its id in `edge_ids`
// less one, which holds while the curves and the ids are appended in step. Wires add curves
// without adding ids.
vx_status gather_uses(kelvra_cad_model& model) {
  for (int gathered = 0; kelvra_face& face : model.faces) {
    if (++gathered % kelvra_entities_per_poll == 0) VX_TRY(kelvra_process_poll(*model.process));
    for (kelvra_edge& edge : face.edges) {
      if (model.edge_ids.add(edge.id)) model.curves.emplace_back().id = edge.id;
      edge.curve_index = model.edge_ids.find(edge.id) - 1;
      // The curve keeps the address of the edge, so the faces' edge arrays must not be reallocated
      // afterwards.
      model.curve_of(edge).uses.push_back(&edge);
    }
  }
  for (kelvra_wire& wire : model.wires) {
    wire.curve_index = vx_count(model.curves);
    kelvra_curve& curve = model.curves.emplace_back();
    curve.id = wire.id;
    curve.wire = &wire;
  }
  // The uses name their curves by index, so the array can move: it keeps no room beyond its curves.
  model.curves.shrink_to_fit();
  return VX_OK;
}

// The last use that the host has discretised or declared leading; failing that, the last of all.
void choose_representative(kelvra_curve& curve) {
  // A curve without a wire was created by an edge, so it has at least one use.
  curve.edge = curve.uses.back();
  for (kelvra_edge* use : curve.uses) {
    const bool leading = vx_get(vornix_cad_edge_query_property, use->handle, VORNIX_EDGE_LEADING_USE);
    // Each match replaces the one before, which makes the last one win.
    if (leading || use->flags.any(kelvra_edge_flag::dcad)) curve.edge = use;
  }
  curve.edge->flags.set(kelvra_edge_flag::representative);
}

enum class curve_end { first, last };

// The unit direction in which the edge leaves one of its ends.
vx_status leaving_direction(const kelvra_edge& edge, curve_end end, vec3& direction) {
  const kelvra_support& support = edge.support;
  // Steps count inwards from the chosen end, so one loop serves both directions.
  const auto point = [&](int steps) {
    return support.xyz(end == curve_end::first ? steps : support.count() - 1 - steps);
  };
  for (int steps = 1; steps < support.count(); ++steps) {
    direction = normalized(point(steps) - point(0));
    // Points that repeat the end give no direction, so the first one that differs decides.
    if (norm2(direction) > 0.0) return VX_OK;
  }
  kelvra_say(*edge.face->model->process, "Error : the edge with id %ld has no length but is not marked degenerated\n",
             edge.id);
  return VX_ERROR;
}

// Gives each use the sign that agrees with the representative: the same if both run the same way,
// the opposite if not. The representative must therefore have been chosen already.
vx_status kelvra_edge_correct_coorientation(const kelvra_process& process, kelvra_curve& curve) {
  const kelvra_edge& reference = *curve.edge;
  if (reference.flags.any(kelvra_edge_flag::degenerate)) return VX_OK;

  vec3 forward, backward;
  VX_TRY(leaving_direction(reference, curve_end::first, forward));
  VX_TRY(leaving_direction(reference, curve_end::last, backward));
  const bool closed = reference.point_ids[0] == reference.point_ids[1];

  for (kelvra_edge* use : curve.uses) {
    if (use == &reference) continue;
    // On an open edge, the starting point is enough to tell the direction.
    bool same_way = use->point_ids[0] == reference.point_ids[0];
    if (closed) {
      vec3 start;
      VX_TRY(leaving_direction(*use, curve_end::first, start));
      // Both ends of a closed edge are the same point, so geometry decides: the use runs the same
      // way if it sets out more along the reference's start than along its end.
      same_way = dot(forward, start) > dot(backward, start);
    }
    const int expected = same_way ? reference.coorientation : -reference.coorientation;
    if (use->coorientation == expected) continue;
    kelvra_say(process, "Correcting coorientation on edge with id %ld \n", use->id);
    use->coorientation = expected;
  }
  return VX_OK;
}

void kelvra_cad_model_edge_multiplicity(kelvra_curve& curve) {
  int sides = 0;
  // An internal edge has its face on both sides and counts twice. Two ordinary uses give 2, as
  // does a single internal one; a lone ordinary use gives 1.
  for (const kelvra_edge* use : curve.uses) sides += use->flags.any(kelvra_edge_flag::internal) ? 2 : 1;
  for (kelvra_edge* use : curve.uses) use->multiplicity = sides;
}

}  // namespace

// Gathering must finish first, as the uses of one curve can come from any of the faces. Each curve
// then gets its local geometry, and for edges the representative, the orientations that depend on
// it, and the multiplicity.
vx_status kelvra_cad_model_build_curves(kelvra_cad_model& model) {
  VX_TRY(gather_uses(model));
  for (int built = 0; kelvra_curve& curve : model.curves) {
    if (++built % kelvra_entities_per_poll == 0) VX_TRY(kelvra_process_poll(*model.process));
    kelvra_curve_read_local_geometry(*model.params, curve);
    if (curve.wire) continue;
    choose_representative(curve);
    VX_TRY(kelvra_edge_correct_coorientation(*model.process, curve));
    kelvra_cad_model_edge_multiplicity(curve);
  }
  return VX_OK;
}
