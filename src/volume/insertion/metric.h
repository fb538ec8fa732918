// Metric algebra of the volume kernel. Tensors are stored as xx, xy, yy, xz, yz, zz.
#pragma once

#include <cstdint>

namespace ovrin::kernel {

// A metric held as a tensor and as a frame (axes with sizes), each computed from the other on demand.
struct Metric {
  static constexpr uint32_t kTensorValid = 0x1;
  static constexpr uint32_t kFrameValid = 0x2;

  double tensor[6] = {};
  double axes[3][3] = {};
  double sizes[3] = {};
  uint32_t flags = 0;

  static void Clear(Metric& m);
  static void SetTensor(Metric& m, const double* t);
  static void Tensor(Metric& m, double* t);
  static void Frame(Metric& m);
  static void SetFrame(Metric& m, const double* a1, const double* a2, const double* a3, double h1, double h2,
                       double h3);
};

namespace metric {

// Eigenvalues and unit eigenvectors (as rows) of a symmetric tensor, by the method with the smallest residual.
int EigenDecompose(const double* t, double* values, double (*vectors)[3]);
// The eigen-decomposition with the values in decreasing order.
void SortedEigenFrame(const double* t, double (*axes)[3], double* values);
// Sum of a_i a_i^T / d_i, with 1e30 in place of 1 / d_i when d_i <= 0.
void TensorFromFrame(const double* a1, const double* a2, const double* a3, double d1, double d2, double d3,
                     double* t);
void TensorFromSizes(const double* a1, const double* a2, const double* a3, double h1, double h2, double h3,
                     double* t);
// Gram-Schmidt in order; false when a vector vanishes or the results are not nearly orthogonal.
bool Orthonormalize(double (*vectors)[3]);

}  // namespace metric
}  // namespace ovrin::kernel
