// Reference values against which the derivatives at one point of a face are judged.
#include "process/evaluation.h"
#include "process/model/import.h"
#include "process/process.h"

namespace {

// The grid leaves out the sides of the parametric box, where the poles are.
constexpr int kSamplesPerSide = 49;
constexpr double kSampleStep = 0.02;

class squared_norms {
 public:
  void add(const vec3& derivative) {
    const double value = norm2(derivative);
    sum_ += value;
    min_ = std::min(min_, value);
    max_ = std::max(max_, value);
    ++count_;
  }
  double mean() const { return sum_ / count_; }
  double spread() const { return max_ - min_; }

 private:
  double sum_ = 0.0, min_ = vx_infinity, max_ = -vx_infinity;
  int count_ = 0;
};

struct face_samples {
  squared_norms du, dv;
  std::array<squared_norms, 3> second;
};

// Samples that cannot be evaluated are left out. The status is that of the last one.
vx_status sample_grid(const kelvra_face& face, face_samples& samples) {
  const vec2 step = kSampleStep * face.uv_box.extent();
  vx_status status = VX_OK;
  vec3 xyz;
  kelvra_surface_derivatives d;
  for (int i = 1; i <= kSamplesPerSide; ++i) {
    for (int j = 1; j <= kSamplesPerSide; ++j) {
      status = kelvra_eval_face_surface_robust(face.handle, face.uv_box.min + vec2{i * step.x, j * step.y}, &xyz, &d);
      if (status != VX_OK) continue;
      samples.du.add(d.su);
      samples.dv.add(d.sv);
      samples.second[0].add(d.suu);
      samples.second[1].add(d.suv);
      samples.second[2].add(d.svv);
    }
  }
  return status;
}

}  // namespace

vx_status kelvra_face_sample_surface(kelvra_face& face) {
  const kelvra_process& process = *face.model->process;
  const bool wants_first = process.tight_uv_mode != 0;
  const bool wants_second = process.params.has_geometric_sizes();
  if (face.edges.empty() || !(wants_first || wants_second)) return VX_OK;

  face_samples samples;
  VX_TRY(kelvra_say_on_failure(process, sample_grid(face, samples),
                               "Error : the surface of the face with id %ld cannot be evaluated\n", face.id));
  if (wants_first) {
    face.derivatives.mean_du2 = samples.du.mean();
    face.derivatives.mean_dv2 = samples.dv.mean();
  }
  if (wants_second) {
    for (int k = 0; k < 3; ++k) {
      face.derivatives.second_means[k] = samples.second[k].mean();
      face.derivatives.second_spreads[k] = samples.second[k].spread();
    }
  }
  return VX_OK;
}
