// Completes a model that is meshed without preprocessing.
#include "core/cad/entities.h"

namespace {

// Two ends at one point id are the same corner unless a seam or a pole parts them, so a wide tolerance is safe. It is
// a share of the face's extent in each direction.
constexpr double kSameCornerTolerance = 1e-3;

vx_status sample_edge(vornix_cad_edge& edge) {
  const core_sampler sampler{
      [](core_sample* sample, void* data) { return core_edge_sample(*static_cast<vornix_cad_edge*>(data), *sample); },
      &edge};
  core_polyline_draft draft;
  VX_TRY(core_sample_curve(sampler, edge.tmin, edge.tmax, draft));
  // Rounding would otherwise give a pole a length.
  if (edge.degenerated) std::ranges::fill(draft.xyz, vec3(draft.xyz.front()));
  edge.support = core_polyline::load(draft, true);
  return VX_OK;
}

struct edge_end {
  vornix_cad_edge* edge;
  int side;

  int point_id() const { return edge->extremities[side]; }
  int& uv_id() const { return edge->uv_extremities[side]; }
  vec2 uv() const { return side == 0 ? edge->support.uv().front() : edge->support.uv().back(); }
};

vec2 corner_tolerance(const vornix_cad_face& face) {
  box2 box;
  for (const auto& edge : face.edges) {
    for (const vec2 uv : edge->support.uv()) box.add(uv);
  }
  return kSameCornerTolerance * box.extent();
}

// The uv id of the nearest numbered end within the tolerance, or 0.
int nearest_uv_id(const edge_end& end, std::span<const edge_end> same_point, vec2 tolerance) {
  const box2 reach{end.uv() - tolerance, end.uv() + tolerance};
  const edge_end* nearest = nullptr;
  for (const edge_end& other : same_point) {
    const bool across_pole = other.edge == end.edge && end.edge->degenerated;
    if (other.uv_id() == 0 || across_pole || !reach.contains(other.uv())) continue;
    if (!nearest || distance2(other.uv(), end.uv()) < distance2(nearest->uv(), end.uv())) nearest = &other;
  }
  return nearest ? nearest->uv_id() : 0;
}

void number_uv_extremities(vornix_cad_face& face) {
  vx_vector<edge_end> ends;
  int last_id = 0;
  for (const auto& edge : face.edges) {
    for (const int side : {0, 1}) last_id = std::max(last_id, ends.emplace_back(edge_end{edge.get(), side}).uv_id());
  }
  if (std::ranges::none_of(ends, [](const edge_end& end) { return end.uv_id() == 0; })) return;

  const vec2 tolerance = corner_tolerance(face);
  core_lookup<int, vx_vector<edge_end>> ends_at_point;
  for (const edge_end& end : ends) ends_at_point[end.point_id()].push_back(end);
  for (const edge_end& end : ends) {
    if (end.uv_id() == 0) end.uv_id() = nearest_uv_id(end, ends_at_point[end.point_id()], tolerance);
    if (end.uv_id() == 0) end.uv_id() = ++last_id;
  }
}

}  // namespace

vornix_status vornix_cad_prepare_for_meshing(vornix_cad* cad) {
  if (!cad) return VX_ERROR;
  return vx_guard([&] {
    const std::lock_guard guard(cad->lock);
    for (const auto& face : cad->faces) {
      for (const auto& edge : face->edges) {
        if (edge->support.size() == 0) VX_TRY(sample_edge(*edge));
      }
      number_uv_extremities(*face);
    }
    return VX_OK;
  });
}
