// The boundary that a host gives to the patch mesher, and the CAD that stands for it.
#pragma once

#include "util/handles.h"
#include "util/memory.h"
#include "util/status.h"
#include "util/vec.h"

struct morvane_parameterisation {
  vornix_surface_fn function = nullptr;
  void* data = nullptr;
};

struct morvane_boundary_vertex {
  vec2 uv;
  vec3 xyz;
};

struct morvane_boundary_edge {
  int32_t vertices[2] = {};  // from 1
  int32_t tag = 0;
  bool internal = false;
};

struct morvane_boundary {
  vx_vector<morvane_boundary_vertex> vertices;
  vx_vector<morvane_boundary_edge> edges;

  const morvane_boundary_vertex& vertex(int number) const { return vertices[number - 1]; }
};

// The x and y of the mesh's vertices are their u and v.
vx_status morvane_read_boundary_mesh(const vornix_mesh* mesh, const morvane_parameterisation& surface,
                                     morvane_boundary& boundary);

// Gives an empty CAD one face, with an edge for each chain of boundary edges from corner to corner, and imposes the
// boundary's vertices through the DCAD.
vx_status morvane_build_cad(const morvane_boundary& boundary, const morvane_parameterisation& surface, vornix_cad* cad,
                            vornix_dcad* dcad);
