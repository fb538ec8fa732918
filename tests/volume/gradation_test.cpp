// Sizes graded through the volume: a fine face lowers the sizes of the face across the solid from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "support/mesher_run.h"
#include "vornix/sizemap.h"

namespace {

constexpr double kTopSize = 0.2;

// The slab 10 x 10 x 1 with a size of 0.2 on its top face and the global size elsewhere.
struct slab_run : mesher_run {
  slab_run() {
    // The second face of the box is its top.
    vornix_cad_face_get_id(model.box({0, 0, 0}, {10, 10, 1})[1], &top);
    const auto size = +[](int32_t face, const double*, double* out, void* data) -> vornix_status {
      if (face == *static_cast<int32_t*>(data)) *out = kTopSize;
      return VORNIX_OK;
    };
    vornix_sizemap* map = vornix_sizemap_new(context(), VORNIX_SIZEMAP_FACE_SIZE,
                                             reinterpret_cast<vornix_sizemap_fn>(size), &top);
    EXPECT_EQ(vornix_kelvra_set_sizemap(session(), map), VORNIX_OK);
  }

  // The mean length of the edges of the triangles of the bottom face near its centre.
  double bottom_centre_edge() const {
    const mesh_snapshot mesh = snapshot();
    double sum = 0;
    int count = 0;
    for (const mesh_element& t : mesh.elements) {
      vec3 p[3];
      for (int k = 0; k < 3; ++k) p[k] = mesh.vertex(t.corners[k]);
      const vec3 c = (1.0 / 3) * (p[0] + p[1] + p[2]);
      if (std::fabs(p[0].z) + std::fabs(p[1].z) + std::fabs(p[2].z) > 1e-9) continue;
      if (std::fabs(c.x - 5) > 2.5 || std::fabs(c.y - 5) > 2.5) continue;
      for (int k = 0; k < 3; ++k) sum += distance(p[k], p[(k + 1) % 3]), ++count;
    }
    return count ? sum / count : 0;
  }

  int32_t top = 0;
};

// Between the vertices that the volume lowers, sizes inside a face grow by the surface gradation; the comparison is
// therefore made at the same surface gradation.
TEST(VolumeGradation, AFineTopFaceRefinesTheBottomAcrossTheSlab) {
  const mesher_options base = {{"physical_size_mode", "local"}, {"global_physical_size", "2"}, {"use_dravel", "no"},
                               {"gradation", "1.2"}};
  slab_run surface_only;
  surface_only.set(base);
  ASSERT_EQ(surface_only.compute(), VORNIX_OK) << surface_only.log();
  const double along_surface = surface_only.bottom_centre_edge();
  EXPECT_GT(along_surface, 0.9);

  slab_run through_volume;
  through_volume.set(base);
  ASSERT_EQ(through_volume.compute({{"volume_gradation", "1.2"}}), VORNIX_OK) << through_volume.log();
  const double across = through_volume.bottom_centre_edge();
  std::printf("bottom centre edge: %.3f along the surface, %.3f through the volume\n", along_surface, across);
  EXPECT_LT(across, 0.6);
  EXPECT_TRUE(is_sound_solid(through_volume.report(), 2)) << through_volume.log();
  EXPECT_FALSE(through_volume.logged("pid - "));
}

}  // namespace
