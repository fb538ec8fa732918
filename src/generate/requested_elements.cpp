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

// The largest area that an element can take, in the plane normal to `normal`, where a size holds: the square of an
// isotropic size; for a metric, one over the square root of the determinant of its restriction to the plane, the
// product of its sizes along the two axes that lie in it. 0 when the size asks for none.
double element_area(const kelvra_vertex_size& size, const kelvra_params& params, vec3 normal) {
  if (!params.anisotropic) {
    const double h = size.iso();
    return std::isfinite(h) && h > 0 ? h * h : 0;
  }
  const kelvra_metric& metric = size.metric;
  const vec3 n = normalized(normal);
  const vec3 e1 = normalized(cross(n, std::abs(n.x) < 0.5 ? vec3{1, 0, 0} : vec3{0, 1, 0}));
  const vec3 e2 = cross(n, e1);
  double m11 = 0, m12 = 0, m22 = 0;
  for (int i = 0; i < 3; ++i) {
    if (!(metric.h[i] > 0)) return 0;
    const vec3 axis = metric.axis(i);
    const double weight = 1 / vx_square(metric.h[i]), p = dot(axis, e1), q = dot(axis, e2);
    m11 += weight * p * p;
    m12 += weight * p * q;
    m22 += weight * q * q;
  }
  const double area = 1 / std::sqrt(m11 * m22 - m12 * m12);
  return std::isfinite(area) && area > 0 ? area : 0;
}

// The samples of a face's parametric box, each the centre of a cell: the area of the face that the cell holds, and the
// largest area of an element that the sizes ask for there.
class face_samples {
 public:
  // The sizes are asked only where they vary from place to place.
  face_samples(const kelvra_face& face, bool with_sizes) {
    const box2& range = face.uv_box;
    const vec2 step = range.extent() / kAreaSamples;
    for (int i = 0; i < kAreaSamples; ++i) {
      for (int j = 0; j < kAreaSamples; ++j) {
        const vec2 uv = range.min + vec2{(i + 0.5) * step.x, (j + 0.5) * step.y};
        int32_t outside = 1;
        vec3 xyz, su, sv;
        if (vornix_cad_face_check_uv(face.handle, uv.data(), 0, &outside) != VX_OK || outside) continue;
        if (vx_surface_point(face.handle, uv, xyz, su, sv) != VX_OK) continue;
        const double patch = norm(cross(su, sv)) * step.x * step.y;
        if (std::isfinite(patch)) cell(i, j).area = patch;
        if (with_sizes) cell(i, j).element_area = element_area_at(face, uv, xyz, cross(su, sv));
      }
    }
  }

  double area() const {
    double total = 0;
    for (const sample& s : samples_) total += s.area;
    return total;
  }

  // 0 when no sample asked for a size.
  double largest_element_area() const {
    double largest = 0;
    for (const sample& s : samples_) largest = std::max(largest, s.element_area);
    return largest;
  }

  // Each cell holds at least its area over the largest element area asked for at its sample and at the eight around
  // it, or `largest` where none asked: a smaller size counts only where it spans more than a sample, so that a narrow
  // feature that one sample happens to hit does not stand for a whole cell.
  double element_count(double largest) const {
    double count = 0;
    for (int i = 0; i < kAreaSamples; ++i) {
      for (int j = 0; j < kAreaSamples; ++j) {
        if (cell(i, j).area > 0) count += cell(i, j).area / std::min(largest_around(i, j), largest);
      }
    }
    return count;
  }

 private:
  struct sample {
    double area = 0;          // 0 outside the face
    double element_area = 0;  // 0 where no size was asked
  };

  static double element_area_at(const kelvra_face& face, const vec2& uv, const vec3& xyz, const vec3& normal) {
    kelvra_vertex_size size;
    if (kelvra_size_face_at(face, uv, &xyz, size) != VX_OK) return 0;
    return element_area(size, *face.model->params, normal);
  }

  const sample& cell(int i, int j) const { return samples_[i * kAreaSamples + j]; }
  sample& cell(int i, int j) { return samples_[i * kAreaSamples + j]; }

  double largest_around(int i, int j) const {
    double largest = 0;
    for (int a = std::max(i - 1, 0); a <= std::min(i + 1, kAreaSamples - 1); ++a) {
      for (int b = std::max(j - 1, 0); b <= std::min(j + 1, kAreaSamples - 1); ++b) {
        largest = std::max(largest, cell(a, b).element_area);
      }
    }
    return largest > 0 ? largest : vx_infinity;
  }

  std::array<sample, kAreaSamples * kAreaSamples> samples_{};
};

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
// holds the integral of L / h^2, L (1 / ridge - 1 / h(d)) / ln g. Near its ridges about L d of the face lies within d
// of them, and the face is taken for such a band, as wide as its area over L.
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

// Within a triangle of the current mesh no size exceeds the largest at its corners: sizes are interpolated between
// vertices, and gradation only lowers them.
double requested_in_face(const kelvra_cad_model& model, const kelvra_face& face) {
  const kelvra_vertex_table& table = model.vertices;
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
      const vec3 a = table.xyz[corners[0]], b = table.xyz[corners[1]], c = table.xyz[corners[2]];
      const vec3 normal = cross(b - a, c - a);
      double largest = 0;
      for (const int corner : corners) largest = std::max(largest, element_area(table.sizes[corner], *model.params, normal));
      if (largest > 0) count += 0.5 * norm(normal) / largest;
    }
  }
  return count;
}

vx_status refuse_beyond_capacity(const kelvra_process& process, double count, const vx_element_capacity_limit& capacity,
                                 const char* asked_by) {
  kelvra_say(process, "%s", vx_capacity_refusal(count, capacity, asked_by));
  return VX_NO_MEMORY;
}

// Whichever source alone already asks for more than the capacity is named: the largest size before the sizes that
// vary, and these before the ridges that only add to them.
kelvra_size_source source_beyond(double uniform, double varying, double capacity) {
  if (uniform > capacity) return kelvra_size_source::largest;
  return varying > capacity ? kelvra_size_source::varying : kelvra_size_source::ridges;
}

}  // namespace

vx_status kelvra_generate_check_graded_elements(const kelvra_cad_model& model, const char* asked_by) {
  const vx_element_capacity_limit capacity = vx_element_capacity_bound();
  if (capacity.elements == 0) return VX_OK;
  double count = 0;
  for (const kelvra_face& face : model.faces) {
    if (face.mesh) count += requested_in_face(model, face);
  }
  return count > capacity.elements ? refuse_beyond_capacity(*model.process, count, capacity, asked_by) : VX_OK;
}

// An element is smaller than the largest area that the sizes ask for around it. The run's largest size bounds every
// face's; where sizes vary from place to place, with the curvature or the host's size maps, their answers at the
// samples of a face stand for those around them. A face bounded by refined ridges holds at least the elements that
// line them. No size is below the minimum, so that a run whose faces could not exceed the capacity even at the minimum
// is spared the sampling.
vx_status kelvra_generate_check_requested_elements(const kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  const kelvra_params& params = process.params;
  const vx_element_capacity_limit capacity = vx_element_capacity_bound();
  const double largest = kelvra_size_largest(params);
  if (capacity.elements == 0 || !(largest > 0) || !std::isfinite(largest * largest)) return VX_OK;

  const bool sizes_vary = params.has_local_physical_sizes() || params.has_geometric_sizes();
  const double smallest = sizes_vary || params.size_on_ridges > 0 ? params.min_size : largest;
  double bound = 0;
  for (const kelvra_face& face : model.faces) bound += box_measure(face.box);
  const bool could_exceed = !(smallest > 0) || bound / (smallest * smallest) > capacity.elements;
  if (!could_exceed) return VX_OK;

  double count = 0, uniform = 0, varying = 0;
  for (const kelvra_face& face : model.faces) {
    const face_samples samples(face, sizes_vary);
    const double asked = samples.largest_element_area();
    const double size = asked > 0 ? std::min(std::sqrt(asked), largest) : largest;
    const double inside = samples.element_count(largest * largest);
    count += std::max(inside, ridge_elements(face, samples.area(), size));
    uniform += samples.area() / (largest * largest);
    varying += inside;
  }
  if (!(count > capacity.elements)) return VX_OK;
  const kelvra_size_source source = source_beyond(uniform, varying, capacity.elements);
  return refuse_beyond_capacity(process, count, capacity, kelvra_size_source_text(params, source));
}
