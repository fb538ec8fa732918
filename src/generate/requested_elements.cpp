// How many elements the sizes of a run ask for, at the least, before any is made.
#include "generate/stages.h"
#include "process/sizing/size_rules.h"
#include "util/cad_access.h"
#include "util/machine.h"

#include <algorithm>
#include <array>

namespace {

// The samples of a face's parametric box along each direction, when its area has to be measured.
constexpr int kAreaSamples = 16;

// The area of the box's sides, which no reasonable face exceeds by much. It spares most runs the sampling.
double box_measure(const box3& box) {
  const vec3 e = box.extent();
  return 2 * (e.x * e.y + e.y * e.z + e.z * e.x);
}

// What the samples of a face's parametric box tell of the face: its area, and the largest size asked for inside it.
struct face_sample {
  double area = 0;
  double largest_size = 0;  // 0 when no sample asked for one
};

// The size whose square is the largest area that an element can take where a size holds: an isotropic size, or the
// geometric mean of a metric's two largest sizes, in whatever plane the element lies. 0 when it asks for none.
double largest_of(const kelvra_vertex_size& size, const kelvra_params& params) {
  double largest = size.iso();
  if (params.anisotropic) {
    std::array<float, 3> h = size.metric.h;
    std::ranges::sort(h);
    largest = std::sqrt(double{h[1]} * h[2]);
  }
  return std::isfinite(largest) && largest > 0 ? largest : 0;
}

double size_asked_at(const kelvra_face& face, const vec2& uv, const vec3& xyz) {
  kelvra_vertex_size size;
  if (kelvra_size_face_at(face, uv, &xyz, size) != VX_OK) return 0;
  return largest_of(size, *face.model->params);
}

// From the parametric points that lie inside the face. The sizes are asked only where they vary from place to place.
face_sample sample_face(const kelvra_face& face, bool with_sizes) {
  const box2& range = face.uv_box;
  const vec2 step = range.extent() / kAreaSamples;
  face_sample found;
  for (int i = 0; i < kAreaSamples; ++i) {
    for (int j = 0; j < kAreaSamples; ++j) {
      const vec2 uv = range.min + vec2{(i + 0.5) * step.x, (j + 0.5) * step.y};
      int32_t outside = 1;
      vec3 xyz, su, sv;
      if (vornix_cad_face_check_uv(face.handle, uv.data(), 0, &outside) != VX_OK || outside) continue;
      if (vx_surface_point(face.handle, uv, xyz, su, sv) != VX_OK) continue;
      const double patch = norm(cross(su, sv)) * step.x * step.y;
      if (std::isfinite(patch)) found.area += patch;
      if (with_sizes) found.largest_size = std::max(found.largest_size, size_asked_at(face, uv, xyz));
    }
  }
  return found;
}

bool is_refined_ridge(const kelvra_params& params, const kelvra_edge& edge) {
  return params.size_on_ridges > 0 && edge.flags.any(kelvra_edge_flag::ridge) &&
         edge.flags.none(kelvra_edge_flag::degenerate);
}

double ridge_length(const kelvra_face& face) {
  const kelvra_params& params = *face.model->params;
  double length = 0;
  for (const kelvra_edge& edge : face.edges) {
    if (is_refined_ridge(params, edge)) length += edge.support.length();
  }
  return length;
}

// The elements along the ridges that bound a face, whose size is `ridge` where the face's own is `size`. Each segment
// of a ridge is a side of an element. When a gradation follows the first pass, sizes grow away from the ridges by
// their logarithm per unit of distance, h(d) = ridge + d ln g, up to the face's size: a band of length L and width d
// holds the integral of L / h^2, L (1 / ridge - 1 / h(d)) / ln g. No more of the face than L d lies within d of its
// ridges, so that the band is at most as wide as the face's area over L.
double ridge_elements(const kelvra_face& face, double area, double size) {
  const kelvra_params& params = *face.model->params;
  const double length = ridge_length(face);
  const double ridge = params.clamp(params.size_on_ridges);
  if (length == 0 || !(ridge < size)) return 0;
  const bool graded = params.gradation != 0 && params.log_gradation > 0 && params.gradation_iterations >= 1;
  if (!graded) return length / ridge;
  const double farthest = std::min(ridge + area / length * params.log_gradation, size);
  return std::max(length / ridge, length * (1 / ridge - 1 / farthest) / params.log_gradation);
}

// Of a vertex of the current mesh.
double largest_size_at(const kelvra_cad_model& model, int v) {
  return largest_of(model.vertices.sizes[v], *model.params);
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
      const double largest = std::max(
          {largest_size_at(model, corners[0]), largest_size_at(model, corners[1]), largest_size_at(model, corners[2])});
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

// An element is smaller than the square of the largest size that its face asks for. The run's largest size bounds
// every face's; where sizes vary from place to place, with the curvature or the host's size maps, their largest
// answer at the samples of a face stands for its own. A face bounded by refined ridges holds at least the elements
// that line them. No size is below the minimum, so that a run whose faces could not exceed the capacity even at the
// minimum is spared the sampling.
vx_status kelvra_generate_check_requested_elements(const kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  const kelvra_params& params = process.params;
  const double capacity = vx_element_capacity();
  const double largest = kelvra_size_largest(params);
  if (capacity == 0 || !(largest > 0) || !std::isfinite(largest * largest)) return VX_OK;

  const bool sizes_vary = params.has_local_physical_sizes() || params.has_geometric_sizes();
  const double smallest = sizes_vary || params.size_on_ridges > 0 ? params.min_size : largest;
  double bound = 0;
  for (const kelvra_face& face : model.faces) bound += box_measure(face.box);
  const bool could_exceed = !(smallest > 0) || bound / (smallest * smallest) > capacity;
  if (!could_exceed) return VX_OK;

  double count = 0;
  for (const kelvra_face& face : model.faces) {
    const face_sample sample = sample_face(face, sizes_vary);
    const double size = sample.largest_size > 0 ? std::min(sample.largest_size, largest) : largest;
    count += std::max(sample.area / (size * size), ridge_elements(face, sample.area, size));
  }
  return count > capacity ? refuse_beyond_capacity(process, count, capacity) : VX_OK;
}
