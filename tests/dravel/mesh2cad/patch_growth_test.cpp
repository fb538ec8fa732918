// The growth of flat patches over a sub-mesh job.
#include <map>
#include <vector>

#include "dravel/mesh2cad/classes.h"
#include "dravel/mesh2cad/patches.h"
#include "fixture.h"

namespace {

// Imports the input mesh into a job of its own and grows its patches.
vx_status grow_patches(vornix_mesh* input, dravel_session& session, dravel_mesh2cad_job_context& job) {
  session.input_mesh = input;
  job.core_mesh = input;
  job.session = &session;
  job.deformation_level = static_cast<uint32_t>(session.deformation_control_level);
  VX_TRY(dravel_mesh2cad_job_import(job));
  return dravel_mesh2cad_job_classify(job);
}

// Per face of the first `faces`, its patch, named by the order in which face order first meets it, and its
// triangle in the patch's tessellation; per patch, the sizes of its tessellation.
std::vector<double> patches_of(const dravel_mesh2cad_mesh& mesh, int faces) {
  std::map<const dravel_mesh2cad_class*, int> name;
  std::vector<double> patches;
  for (int f = 1; f <= faces; ++f) {
    const dravel_mesh2cad_class* cls = mesh.face(f).owner_class;
    const auto [at, first] = name.emplace(cls, vx_count(name) + 1);
    patches.insert(patches.end(), {double(at->second), double(mesh.face(f).tessellation_triangle)});
    if (first && cls && cls->tessellation) {
      patches.insert(patches.end(), {double(cls->tessellation->vertex_count()),
                                     double(cls->tessellation->triangle_count()), cls->perimeter});
    }
  }
  return patches;
}

// Cut after cut, a growing patch goes back to the first face that the cut moved to another component, when that face
// is among the latest third of the faces it added, rather than growing again from its seed. The cuts of a sphere's
// patch part a quarter of it, thousands of faces behind its front, or go back next to its seed, about one in four:
// the growth starts a patch again only for those. Each start takes a visit stamp, and so do the first search for a
// seed and the last, which finds none.
TEST_F(Mesh2cadTest, CutsOfASpherePatchGoBackRatherThanStartingAgain) {
  mesh.reset(uv_sphere(80000).make(context.get()));
  dravel_mesh2cad_job_context job;
  ASSERT_EQ(grow_patches(mesh.get(), session, job), VX_OK);
  int patches = 0;
  for (const dravel_mesh2cad_face& face : job.mesh->faces) patches += face.owns_class();
  EXPECT_GE(patches, 2);
  const int starts = job.stamp_counter - 2;
  EXPECT_GE(starts, patches);
  EXPECT_LT(starts, 3 * patches);
  dravel_mesh2cad_release_classes(*job.mesh);
}

// Cuts of the patches of closed meshes with holes, whose components keep an index, grow them as where the components
// are flooded again after each cut: there the journal of a patch is read back event by event and its contacts counted
// anew. A fin apart from the mesh, on a side of three faces, makes the components flood; it touches no patch of the
// mesh. Their cuts take back contacts that the journal counted, and later attempts on small components fail.
TEST_F(Mesh2cadTest, GrowsThePatchesOfMeshesWithHolesAsWhereTheComponentsFlood) {
  for (const input_mesh& holed : {with_holes(icosphere(5), 2048), with_holes(icosphere(5), 128),
                                  with_holes(uv_sphere(20000), 400), with_holes(torus_grid(3, 1, 120, 40), 300)}) {
    input_mesh fin = holed;
    const int a = fin.add({5, 0, 0}), b = fin.add({5, 0, 1});
    for (const vec3 p : {vec3{6, 0, 0}, vec3{5, 1, 0}, vec3{4, 0, 0}}) fin.triangles.push_back({{a, b, fin.add(p)}});
    std::vector<double> patches[2];
    for (const bool flooded : {false, true}) {
      mesh.reset((flooded ? fin : holed).make(context.get()));
      dravel_mesh2cad_job_context job;
      ASSERT_EQ(grow_patches(mesh.get(), session, job), VX_OK);
      EXPECT_EQ(job.mesh->component_index == nullptr, flooded);
      patches[flooded] = patches_of(*job.mesh, vx_count(holed.triangles));
      dravel_mesh2cad_release_classes(*job.mesh);
    }
    EXPECT_EQ(patches[0], patches[1]) << holed.triangles.size() << " faces";
  }
}

}  // namespace
