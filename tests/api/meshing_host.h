// A host that builds a CAD and meshes it, without repair, at a uniform size.
#pragma once

#include "api/host.h"
#include "models/cad_builder.h"
#include "util/cad_access.h"

struct meshing_host : api_host {
  explicit meshing_host(const option_list& options = {})
      : api_host({{"use_dravel", "no"}, {"physical_size_mode", "global"}, {"global_physical_size", "0.25"}}) {
    for (const auto& [name, value] : options) EXPECT_EQ(set(name, value), VORNIX_OK) << name;
    vornix_kelvra_set_cad(session, model.cad());
  }

  std::vector<vornix_cad_face*> cube() { return model.box({0, 0, 0}, {1, 1, 1}); }
  vornix_status compute() { return vornix_kelvra_compute_mesh(session); }

  // Null when there is no result.
  vornix_mesh* mesh() {
    vornix_mesh* result = nullptr;
    vornix_kelvra_get_mesh(session, &result);
    return result;
  }
  int vertex_count() { return vx_get(vornix_mesh_get_vertex_count, mesh()); }
  int triangle_count() { return vx_get(vornix_mesh_get_triangle_count, mesh()); }
  vec3 position(int vertex) {
    vec3 xyz;
    EXPECT_EQ(vornix_mesh_get_vertex_coordinates(mesh(), vertex, xyz.data()), VORNIX_OK);
    return xyz;
  }

  example::cad_builder model{context.get()};
};
