// The coorientation of the edges for which the host has set none.
#include "core/cad/entities.h"

namespace {

enum curve_end { kStart, kEnd };

// The share of the range over which the direction of an edge without supports is measured.
constexpr double kProbeStep = 1e-3;

// The reference of an id is its first use with a coorientation, or else its first use.
void index_reference_uses(vornix_cad& cad) {
  core_lookup<int, const vornix_cad_edge*> uses;
  for (const auto& face : cad.faces) {
    for (const auto& edge : face->edges) {
      const vornix_cad_edge*& reference = uses[edge->id];
      if (!reference || (!core_is_orientation(reference->coorientation) && core_is_orientation(edge->coorientation)))
        reference = edge.get();
    }
  }
  cad.reference_uses = std::move(uses);
}

template <class Iterator>
vec3 first_direction(Iterator first, Iterator last) {
  const Iterator apart = std::find_if(first, last, [&](vec3 p) { return p != *first; });
  return apart == last ? vec3() : normalized(*apart - *first);
}

// The unit direction in which the edge leaves one of its ends; zero for a pole.
vx_status leaving_direction(const vornix_cad_edge& edge, curve_end end, vec3& direction) {
  if (const std::span<const vec3> points = edge.support.xyz(); !points.empty()) {
    direction =
        end == kStart ? first_direction(points.begin(), points.end()) : first_direction(points.rbegin(), points.rend());
    return VX_OK;
  }
  core_sample from{end == kStart ? edge.tmin : edge.tmax};
  core_sample to{std::lerp(edge.tmin, edge.tmax, end == kStart ? kProbeStep : 1 - kProbeStep)};
  VX_TRY(core_edge_sample(edge, from));
  VX_TRY(core_edge_sample(edge, to));
  direction = normalized(to.xyz - from.xyz);
  return VX_OK;
}

vx_status runs_along(const vornix_cad_edge& edge, const vornix_cad_edge& reference, bool& along) {
  along = edge.extremities[kStart] == reference.extremities[kStart];
  if (&edge == &reference || reference.extremities[kStart] != reference.extremities[kEnd]) return VX_OK;

  vec3 own, forwards, backwards;
  VX_TRY(leaving_direction(edge, kStart, own));
  VX_TRY(leaving_direction(reference, kStart, forwards));
  VX_TRY(leaving_direction(reference, kEnd, backwards));
  along = dot(own, forwards) >= dot(own, backwards);
  return VX_OK;
}

vx_status derive_coorientation(const vornix_cad_edge& edge, int& coorientation) {
  coorientation = VORNIX_ORIENTATION_FORWARD;
  vornix_cad* cad = edge.attached ? edge.face->cad : nullptr;
  if (!cad || edge.id == 0) return VX_OK;

  const std::lock_guard guard(cad->lock);
  if (cad->reference_uses.empty()) index_reference_uses(*cad);
  const vornix_cad_edge& reference = *cad->reference_uses.at(edge.id);
  bool along = true;
  VX_TRY(runs_along(edge, reference, along));
  if (core_is_orientation(reference.coorientation)) coorientation = reference.coorientation;
  if (!along) coorientation = -coorientation;
  return VX_OK;
}

}  // namespace

vornix_status vornix_cad_edge_get_coorientation(const vornix_cad_edge* edge, int32_t* coorientation) {
  if (!edge) return VX_ERROR;
  int value = edge->coorientation;
  const vx_status status =
      core_is_orientation(value) ? VX_OK : vx_guard([&] { return derive_coorientation(*edge, value); });
  core_put(coorientation, value);
  return status;
}
