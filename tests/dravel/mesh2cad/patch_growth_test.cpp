// The growth of flat patches over a sub-mesh job.
#include "dravel/mesh2cad/patches.h"
#include "fixture.h"

namespace {

// Cut after cut, a growing patch goes back to the first face that the cut moved to another component, however far
// behind its front that face is, rather than growing again from its seed. The cuts of a sphere's patch part a quarter
// of it or more, thousands of faces behind: the growth still starts each patch it makes once. Each start takes a
// visit stamp, and so do the first search for a seed and the last, which finds none.
TEST_F(Mesh2cadTest, CutsOfASpherePatchGoBackRatherThanStartingAgain) {
  mesh.reset(uv_sphere(40000).make(context.get()));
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
  EXPECT_EQ(job.stamp_counter, patches + 2);
  dravel_mesh2cad_release_classes(*job.mesh);
}

}  // namespace
