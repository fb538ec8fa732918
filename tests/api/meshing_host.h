// A run without repair, at a uniform size.
#pragma once

#include <gtest/gtest.h>

#include "support/mesher_run.h"
#include "util/cad_access.h"

// Chooses its options on construction, before any run, so a test only adds geometry and computes.
// The counts and positions are then read from the session's current mesh, so they need a run that
// succeeded.
struct meshing_host : mesher_run {
  meshing_host() { set({{"use_dravel", "no"}, {"physical_size_mode", "global"}, {"global_physical_size", "0.25"}}); }

  std::vector<vornix_cad_face*> cube() { return model.box({0, 0, 0}, {1, 1, 1}); }

  int vertex_count() const { return vx_get(vornix_mesh_get_vertex_count, mesh()); }
  int triangle_count() const { return vx_get(vornix_mesh_get_triangle_count, mesh()); }
  vec3 position(int vertex) const {
    vec3 xyz;
    EXPECT_EQ(vornix_mesh_get_vertex_coordinates(mesh(), vertex, xyz.data()), VORNIX_OK);
    return xyz;
  }
};
