// Places the inner vertices of a periodic image. Each is projected from a neighbour that is placed already, so that the
// search is short and stays on its side of a seam.
#include "generate/periodic/image.h"
#include "process/process.h"
#include "util/projection.h"

namespace {

constexpr double kRelativeTolerance = 1e-5;
constexpr int kMaxIterations = 1000;
constexpr double kStalledStep = 1e-15;
constexpr double kStallPush = 0.01;
constexpr int kLayerVerbosity = 100;

vx_status evaluate_in_range(const vornix_cad_face* face, vec2& uv, vec3& xyz) {
  vornix_cad_face_check_point_parametric_range(face, uv.data(), nullptr);
  return vx_surface_point(face, uv, xyz);
}

// Broyden's iteration from `uv`, where the derivatives are `su` and `sv`. It may end farther than `tolerance`.
vx_status kelvra_periodic_project(const vornix_cad_face* face, vec3 target, double tolerance, vec3 su, vec3 sv,
                                  vec2& uv, vec3& xyz) {
  // The loop below measures its first distance from this point, so the start is evaluated before
  // any step.
  VX_TRY(evaluate_in_range(face, uv, xyz));
  for (int count = 1; count < kMaxIterations && distance2(xyz, target) > vx_square(tolerance); ++count) {
    std::optional<vec2> step = kelvra_mpp_solve_uv_least_squares(su, sv, target - xyz);
    if (!step || !is_finite(*step)) return VX_ERROR;
    // A step this short in both directions would leave the point where it is, so both parameters
    // are pushed by 0.01 and the search can move on.
    if (std::abs(step->x) < kStalledStep && std::abs(step->y) < kStalledStep) *step += vec2::filled(kStallPush);

    const vec3 previous = xyz;
    uv += *step;
    VX_TRY(evaluate_in_range(face, uv, xyz));
    // The loop never evaluates the derivatives again: these copies of `su` and `sv` are corrected
    // after each step from the move that it really produced.
    vx_broyden_update(su, sv, *step, xyz - previous);
  }
  return VX_OK;
}

vx_status find_on_surface(const kelvra_face& image, vec3 target, vec2& uv, vec3& xyz) {
  const kelvra_cad_model& model = *image.model;
  // The goal scales with the model: a box whose diagonal is 200 gives 1e-5 * 200 = 0.002.
  const double tolerance = kRelativeTolerance * model.box.diagonal();
  vec3 su, sv;
  VX_TRY(vx_surface_point(image.handle, uv, xyz, su, sv));
  vx_status status = kelvra_periodic_project(image.handle, target, tolerance, su, sv, uv, xyz);
  // Running out of iterations still answers VX_OK, so the distance is judged here, against the
  // periodic tolerance where that is the larger. The negated test also refuses a NaN distance,
  // which ends the iteration as if it had converged.
  if (status == VX_OK && !(distance(xyz, target) <= std::max(tolerance, model.params->periodic_tolerance))) {
    status = VX_ERROR;
  }
  return kelvra_say_on_failure(*model.process, status, "ERROR : periodicity : broyden did not converged\n");
}

struct relocation {
  static constexpr int unplaced = INT32_MAX;

  const kelvra_face& image;
  const kelvra_face& master;
  const kelvra_periodic_map& map;
  std::span<vec2> uv;
  std::span<vec3> xyz;
  vx_vector<int> layers;  // in which each vertex was placed; 0 on the boundary
  int layer = 0;
  int remaining = 0;
};

// A vertex of the element that an earlier layer placed.
std::optional<int> find_anchor(const relocation& work, const kelvra_local_element& element) {
  for (int k = 0; k < element.kind; ++k) {
    // Vertices placed in the current layer do not count, so the front advances one ring at a time.
    // `unplaced` is the largest int and can never pass.
    if (work.layers[element.vertices[k] - 1] < work.layer) return element.vertices[k] - 1;
  }
  return std::nullopt;
}

// `uv` is a copy that starts at the anchor and moves with each projection, so an element's second
// new vertex starts from the result of the first.
vx_status place_element(relocation& work, const kelvra_local_element& element, vec2 uv) {
  for (int k = 0; k < element.kind; ++k) {
    const int v = element.vertices[k] - 1;
    if (work.layers[v] != relocation::unplaced) continue;
    VX_TRY(find_on_surface(work.image, work.map(kelvra_periodic_position(work.master, v)), uv, work.xyz[v]));
    work.uv[v] = uv;
    work.layers[v] = work.layer;
    --work.remaining;
  }
  return VX_OK;
}

// Leaves in `front` the elements that no earlier layer touches.
vx_status place_layer(relocation& work, vx_vector<kelvra_local_element>& front) {
  size_t put_off = 0;
  for (const kelvra_local_element element : front) {
    if (const std::optional<int> anchor = find_anchor(work, element)) {
      VX_TRY(place_element(work, element, work.uv[*anchor]));
    } else {
      // Kept elements are packed at the head of the vector being read. This is sound because
      // `put_off` never passes the current element, which the loop holds as a copy.
      front[put_off++] = element;
    }
  }
  front.resize(put_off);
  return VX_OK;
}

}  // namespace

// The caller must have filled `uv` for the boundary vertices, which come first: the first layer
// starts its searches there. After a failure the vertices already placed stay written.
vx_status kelvra_periodic_broyden(const kelvra_face& image, const kelvra_face& master, const kelvra_periodic_map& map,
                                  std::span<const kelvra_local_element> elements, std::span<vec2> uv,
                                  std::span<vec3> xyz) {
  const int boundary_count = master.mesh->boundary_vertex_count();
  relocation work{image, master, map, uv, xyz, vx_vector<int>(boundary_count), 0, vx_count(uv) - boundary_count};
  work.layers.resize(uv.size(), relocation::unplaced);

  vx_vector<kelvra_local_element> front(elements.begin(), elements.end());
  while (work.remaining > 0) {
    // The layer number advances in this argument. If it stayed 0, no vertex would have a lower
    // layer and no anchor would be found.
    kelvra_trace(*image.model->process, kLayerVerbosity, "nb_couche : %ld\n", ++work.layer);
    const int before = work.remaining;
    VX_TRY(place_layer(work, front));
    // The inner vertices still unplaced cannot be reached from the boundary through the elements,
    // so another round would change nothing and the loop would never end.
    if (work.remaining == before) return VX_ERROR;
  }
  return VX_OK;
}
