// How many elements the sizes of a run ask for, at the least, before any is made.
#include "generate/stages.h"
#include "process/sizing/size_rules.h"
#include "util/cad_access.h"
#include "util/machine.h"

#include <array>

namespace {

// The samples of a face's parametric box along each direction, when its area has to be measured.
constexpr int kAreaSamples = 16;

// The area of the box's sides, which no reasonable face exceeds by much. It spares most runs the sampling.
double box_measure(const box3& box) {
  const vec3 e = box.extent();
  return 2 * (e.x * e.y + e.y * e.z + e.z * e.x);
}

// The area of the face, from the parametric points that lie inside it.
double sampled_area(const kelvra_face& face) {
  const box2& range = face.uv_box;
  const vec2 step = range.extent() / kAreaSamples;
  double area = 0;
  for (int i = 0; i < kAreaSamples; ++i) {
    for (int j = 0; j < kAreaSamples; ++j) {
      const vec2 uv = range.min + vec2{(i + 0.5) * step.x, (j + 0.5) * step.y};
      int32_t outside = 1;
      vec3 xyz, su, sv;
      if (vornix_cad_face_check_uv(face.handle, uv.data(), 0, &outside) != VX_OK || outside) continue;
      if (vx_surface_point(face.handle, uv, xyz, su, sv) != VX_OK) continue;
      const double patch = norm(cross(su, sv)) * step.x * step.y;
      if (std::isfinite(patch)) area += patch;
    }
  }
  return area;
}

// The size that a vertex asks for at the most; 0 when it asks for none.
double largest_size_at(const kelvra_cad_model& model, int v) {
  const kelvra_vertex_size& size = model.vertices.sizes[v];
  const double h = model.params->anisotropic ? size.metric.max_size() : size.iso();
  return h > 0 ? h : 0;
}

// Within a triangle of the current mesh no size exceeds the largest at its corners: sizes are interpolated between
// vertices, and gradation only lowers them.
double requested_in_face(const kelvra_cad_model& model, const kelvra_face& face) {
  double count = 0;
  const int vertex_count = vx_count(face.vertex_map);
  for (const kelvra_local_element& element : face.mesh->active_elements()) {
    std::array<int, 4> v{};
    for (int k = 0; k < element.kind; ++k) {
      const int local = element.vertices[k];
      if (local < 1 || local > vertex_count) return 0;
      v[k] = face.vertex_map[local - 1];
    }
    for (int k = 2; k < element.kind; ++k) {
      const std::array corners{v[0], v[k - 1], v[k]};
      const double largest = std::max({largest_size_at(model, corners[0]), largest_size_at(model, corners[1]),
                                       largest_size_at(model, corners[2])});
      if (largest == 0) continue;
      const vec3 a = model.vertices.xyz[corners[0]], b = model.vertices.xyz[corners[1]];
      const vec3 c = model.vertices.xyz[corners[2]];
      count += 0.5 * norm(cross(b - a, c - a)) / (largest * largest);
    }
  }
  return count;
}

vx_status refuse_beyond_capacity(const kelvra_process& process, double count, double capacity) {
  kelvra_say(process,
             "The sizes ask for at least %.3g elements, more than the %.3g that the memory of this machine can hold\n",
             count, capacity);
  return VX_NO_MEMORY;
}

}  // namespace

vx_status kelvra_generate_check_graded_elements(const kelvra_cad_model& model) {
  const double capacity = vx_element_capacity();
  if (capacity == 0) return VX_OK;
  double count = 0;
  for (const kelvra_face& face : model.faces) {
    if (face.mesh) count += requested_in_face(model, face);
  }
  return count > capacity ? refuse_beyond_capacity(*model.process, count, capacity) : VX_OK;
}

vx_status kelvra_generate_check_requested_elements(const kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  const double capacity = vx_element_capacity();
  const double largest = kelvra_size_largest(process.params);
  // An element is smaller than the square of the largest size.
  const double element_area = largest * largest;
  if (capacity == 0 || !(element_area > 0) || !std::isfinite(element_area)) return VX_OK;

  double bound = 0;
  for (const kelvra_face& face : model.faces) bound += box_measure(face.box);
  if (!(bound / element_area > capacity)) return VX_OK;
  double area = 0;
  for (const kelvra_face& face : model.faces) area += sampled_area(face);
  const double count = area / element_area;
  return count > capacity ? refuse_beyond_capacity(process, count, capacity) : VX_OK;
}
