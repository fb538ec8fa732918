// The library's own transformations, and what the classes of linked entities need of any callback: an inverse, a
// composition and a comparison, each from the images of four fixed points.
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// A map whose unit vectors change length by more than this is not taken for a motion.
constexpr double kNearIsometry = 0.15;

// The origin and the ends of the three unit axes determine an affine map: the image of the origin
// gives its translation, and the offsets of the other three images from it give the columns of its
// matrix.
constexpr std::array<vec3, 4> kSamples{vec3{0, 0, 0}, vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}};

using samples = std::array<vec3, 4>;

// Stops at the first point that the callback refuses; the images are then partly filled and must
// not be used.
vx_status sample(const dravel_transformation_ref& callback, const samples& points, samples& images) {
  for (int k = 0; k < 4; ++k) {
    if (callback.apply(points[k], images[k]) != VX_OK) return VX_ERROR;
  }
  return VX_OK;
}

// The data is tested before own() reads it, so a reference without data counts as no identity and
// goes through the sampling.
bool is_own_identity(const dravel_transformation_ref& callback) {
  return callback.is_own() && callback.data && callback.own().identity;
}

void set_column(vx_matrix3& matrix, int column, vec3 value) {
  for (int row = 0; row < 3; ++row) matrix[row][column] = value[row];
}

}  // namespace

// Computes matrix * (p - centre) + translation. With the identity matrix, centre (1, 0, 0) and
// translation (0, 0, 2), the point (1, 0, 0) goes to (0, 0, 2).
vec3 dravel_transformation::operator()(vec3 p) const {
  const vec3 offset = p - centre;
  return vec3{dot(matrix[0], offset), dot(matrix[1], offset), dot(matrix[2], offset)} + translation;
}

// The flag set here lets the inverse and the composition answer without sampling.
vx_status dravel_transformation_set_identity(dravel_transformation& transformation) {
  transformation = {};
  for (int axis = 0; axis < 3; ++axis) transformation.matrix[axis][axis] = 1;
  transformation.identity = true;
  return VX_OK;
}

// The form that a callback takes: data must point to a dravel_transformation. The input is read
// whole before the output is written, so both may be the same array.
vx_status dravel_transformation_apply(const double* in, double* out, void* data) {
  if (!data) return VX_ERROR;
  const vec3 image = (*static_cast<const dravel_transformation*>(data))(vec3{in[0], in[1], in[2]});
  for (int axis = 0; axis < 3; ++axis) out[axis] = image[axis];
  return VX_OK;
}

// Answers the index of the new item. The library's own transformation is copied, and the item is
// pointed at that copy, so the caller's may go away; the data of a foreign callback is kept as
// given and must outlive the list.
int dravel_transformation_list::append(const dravel_transformation_ref& transformation) {
  dravel_transformation_ref item = transformation;
  if (item.is_own() && item.data) {
    vx_unique<dravel_transformation>& copy = owned_.emplace_back(vx_make<dravel_transformation>(item.own()));
    item.data = copy.get();
  }
  items_.push_back(item);
  return size() - 1;
}

vx_status dravel_transformation_fit_inverse(const dravel_model& model, const dravel_transformation_ref& callback,
                                            dravel_transformation& result) {
  if (!callback.callback) return VX_ERROR;
  if (is_own_identity(callback)) return dravel_transformation_set_identity(result);
  samples images;
  if (sample(callback, kSamples, images) != VX_OK) return VX_ERROR;
  // The inverse takes off the image of the origin first and adds nothing after. For a shift by (5,
  // 0, 0) the centre is (5, 0, 0), and (7, 0, 0) comes back to (2, 0, 0).
  result.centre = images[0];
  result.translation = kSamples[0];

  vx_matrix3 columns{};
  for (int k = 1; k <= 3; ++k) {
    const vec3 unit = images[k] - images[0];
    const double length = norm(unit);
    // Lengths from 0.85 to 1.15 are accepted, and the division below removes the small scaling
    // that they allow.
    if (std::abs(length - 1) > kNearIsometry) {
      dravel_info(model, dravel_announcement_verbosity, "Non enought isometric transformation\n");
      return VX_ERROR;
    }
    set_column(columns, k - 1, unit / length);
  }
  // Solving columns * x = e_k gives column k of the inverse matrix. A system without a solution is
  // refused.
  for (int k = 0; k < 3; ++k) {
    vec3 unit, column;
    unit[k] = 1;
    if (kelvra_geom_solve3(columns, unit, column) == 0) return VX_ERROR;
    set_column(result.matrix, k, column);
  }
  return VX_OK;
}

// Applies a first and then b: the images of a are what b is sampled on.
vx_status dravel_transformation_compose(const dravel_transformation_ref& a, const dravel_transformation_ref& b,
                                        dravel_transformation& result) {
  if (is_own_identity(a) && is_own_identity(b)) return dravel_transformation_set_identity(result);
  samples first, images;
  if (sample(a, kSamples, first) != VX_OK || sample(b, first, images) != VX_OK) return VX_ERROR;
  result.centre = kSamples[0];
  result.translation = images[0];
  // The sample points make the matrix of their offsets the identity, so the columns are those of the result.
  for (int k = 1; k <= 3; ++k) {
    const vec3 unit = images[k] - images[0];
    const double length = norm(unit);
    // Unlike the inverse, the composition accepts any length but zero, which would leave no
    // direction to divide out.
    if (length == 0) return VX_ERROR;
    set_column(result.matrix, k - 1, unit / length);
  }
  return VX_OK;
}

// Answers 0 for alike, 1 for different and VX_ERROR when a callback fails. The image of the origin
// is taken off on both sides, so what is compared is how the axes are turned: two plain shifts of
// different lengths give 0.
int dravel_transformations_differ(const dravel_transformation_ref& a, const dravel_transformation_ref& b,
                                  double tolerance) {
  samples of_a, of_b;
  if (sample(a, kSamples, of_a) != VX_OK || sample(b, kSamples, of_b) != VX_OK) return VX_ERROR;
  for (int k = 1; k <= 3; ++k) {
    if (norm2((of_a[k] - of_a[0]) - (of_b[k] - of_b[0])) > tolerance) return 1;
  }
  return 0;
}
