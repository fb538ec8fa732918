// The growth of flat patches over a sub-mesh job.
#include "dravel/mesh2cad/patches.h"
#include "fixture.h"

namespace {

// Cut after cut, a growing patch goes back to the first face that the cut moved to another component, when that face
// is among the latest third of the faces it added, rather than growing again from its seed. The cuts of a sphere's
// patch part a quarter of it, thousands of faces behind its front, or go back next to its seed, about one in four:
// the growth starts a patch again only for those. Each start takes a visit stamp, and so do the first search for a
// seed and the last, which finds none.
TEST_F(Mesh2cadTest, CutsOfASpherePatchGoBackRatherThanStartingAgain) {
  mesh.reset(uv_sphere(80000).make(context.get()));
  session.input_mesh = mesh.get();
  dravel_mesh2cad_job_context job;
  job.core_mesh = mesh.get();
  job.session = &session;
  job.deformation_level = static_cast<uint32_t>(session.deformation_control_level);
  ASSERT_EQ(dravel_mesh2cad_job_import(job), VX_OK);
  ASSERT_EQ(dravel_mesh2cad_job_classify(job), VX_OK);
  int patches = 0;
  for (const dravel_mesh2cad_face& face : job.mesh->faces) patches += face.owns_class();
  EXPECT_GE(patches, 2);
  const int starts = job.stamp_counter - 2;
  EXPECT_GE(starts, patches);
  EXPECT_LT(starts, 3 * patches);
  dravel_mesh2cad_release_classes(*job.mesh);
}

}  // namespace
