// Periodicities declared by transformation, from the declaration to the matching meshes of the two sides.
#include <map>
#include <set>

#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "util/memory.h"

namespace {

using motion = std::function<vec3(vec3)>;

const mesher_options kSized{{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}, {"valid", "1"},
                            {"verbose", "3"}};

vornix_status shift_x(const double* in, double* out, void*) {
  out[0] = in[0] + 1, out[1] = in[1], out[2] = in[2];
  return VORNIX_OK;
}

void declare_faces(mesher_run& run, std::vector<int> from, std::vector<int> onto, vornix_transformation_fn callback,
                   void* data = nullptr) {
  ASSERT_EQ(vornix_cad_add_face_multiple_periodicity_with_transformation_function(
                run.model.cad(), from.data(), vx_count(from), onto.data(), vx_count(onto), callback, data),
            VORNIX_OK);
}

std::vector<vec3> vertices_on(const mesh_snapshot& mesh, int tag) {
  std::set<int> numbers;
  for (const mesh_element& element : mesh.elements) {
    if (element.tag == tag) numbers.insert(element.corners.begin(), element.corners.end());
  }
  std::vector<vec3> points;
  for (const int number : numbers) points.push_back(mesh.vertex(number));
  return points;
}

// The largest distance from the image of a vertex of one face to the nearest vertex of the other, both ways round;
// infinite when the counts differ.
double largest_mismatch(const mesh_snapshot& mesh, int from, int onto, const motion& move) {
  const std::vector<vec3> sources = vertices_on(mesh, from), images = vertices_on(mesh, onto);
  if (sources.empty() || sources.size() != images.size()) return vx_infinity;
  double largest = 0;
  for (const vec3 source : sources) {
    double nearest = vx_infinity;
    for (const vec3 image : images) nearest = std::min(nearest, distance(move(source), image));
    largest = std::max(largest, nearest);
  }
  return largest;
}

// The faces of the unit cube: 1 bottom, 2 top, 3 to 5 the sides from y = 0 anticlockwise, 6 at x = 0.
constexpr int kLeft = 6, kRight = 4;

TEST(Periodicity, CubeFacesMatchUnderTheShift) {
  for (const bool with_callback : {true, false}) {
    SCOPED_TRACE(with_callback);
    mesher_run run("box");
    declare_faces(run, {kLeft}, {kRight}, with_callback ? shift_x : nullptr);
    ASSERT_EQ(run.compute(kSized), VORNIX_OK) << run.log();
    EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n")) << run.log();
    EXPECT_TRUE(run.logged("periodicity.split_curve.count = 0\n"));
    const double mismatch =
        largest_mismatch(run.snapshot(), kLeft, kRight, [](vec3 p) { return p + vec3{1, 0, 0}; });
    std::printf("cube mismatch %g\n", mismatch);
    EXPECT_LT(mismatch, 1e-12 * std::sqrt(3.0));
  }
}

}  // namespace
