// How many elements the sizes of a run ask for, at the least, before any is made.
#include "generate/stages.h"
#include "process/sizing/size_rules.h"
#include "util/cad_access.h"
#include "util/machine.h"

namespace {

// The samples of a face's parametric box along each direction, when its area has to be measured.
constexpr int kAreaSamples = 16;

// No size of the run exceeds this: every size is clamped last, and a global physical size holds everywhere.
double largest_size(const kelvra_params& params) {
  if (params.physical_mode == kelvra_size_mode::global) return params.clamp(kelvra_size_global_physical(params));
  return std::max(params.max_size, params.min_size);
}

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

}  // namespace

vx_status kelvra_generate_check_requested_elements(const kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  const double capacity = vx_element_capacity();
  const double largest = largest_size(process.params);
  // An element is smaller than the square of the largest size.
  const double element_area = largest * largest;
  if (capacity == 0 || !(element_area > 0) || !std::isfinite(element_area)) return VX_OK;

  double bound = 0;
  for (const kelvra_face& face : model.faces) bound += box_measure(face.box);
  if (!(bound / element_area > capacity)) return VX_OK;
  double area = 0;
  for (const kelvra_face& face : model.faces) area += sampled_area(face);
  const double count = area / element_area;
  if (!(count > capacity)) return VX_OK;
  kelvra_say(process,
             "The sizes ask for at least %.3g elements, more than the %.3g that the memory of this machine can hold\n",
             count, capacity);
  return VX_NO_MEMORY;
}
