// The previous mesh of a face, kept as a background while the face is meshed again: it carries the graded sizes.
// Vertices and triangles are numbered from 1. Only the task that meshes the face may use its background.
#pragma once

#include <array>

#include "process/cad_model.h"

struct kelvra_discrete_face {
  // Triangles only. They cover the face mesher's whole box, whose corners have neither size nor point.
  kelvra_face_local_mesh mesh;
  vx_vector<kelvra_vertex_size> sizes;
  vx_vector<vec3> xyz;
  vx_vector<char> changed;  // the last gradation changed the size, or the vertex is gone from its edge

  // Made by kelvra_discrete_face_build_adjacency.
  box2 box;
  double area_tolerance = 0;
  // Per triangle, what a step of a walk reads, in one record: a walk crosses many triangles, each a cache miss.
  struct walk_triangle {
    std::array<vec2, 3> corners;    // in uv
    std::array<int, 3> neighbours;  // across the side opposite each corner; 0 for none
    int mark = 0;                   // the stamp of the last walk that crossed it
  };
  vx_vector<walk_triangle> triangles;
  vx_vector<int> incident_triangles;  // one per vertex, box corners included; 0 for none
  vx_vector<int> grid;                // one vertex per cell; 0 for none
  int grid_side = 0;
  vec2 cell_size;
  int walk_stamp = 0;

  bool has_size(int vertex) const { return vertex <= mesh.vertex_count(); }
  const kelvra_vertex_size& size(int vertex) const { return sizes[vertex - 1]; }
  const vec3& point(int vertex) const { return xyz[vertex - 1]; }
  const std::array<int, 3>& neighbours(int triangle) const { return triangles[triangle - 1].neighbours; }
  std::span<const int, 3> corners(int triangle) const {
    return std::span(mesh.elements[triangle - 1].vertices).first<3>();
  }
};

// Turns the face's mesh into its background, with the sizes that its vertices have now. Fails without a mesh.
vx_status kelvra_discrete_face_new(kelvra_face& face);

// Prepares the point location, once. Fails for a mesh without elements.
vx_status kelvra_discrete_face_build_adjacency(kelvra_discrete_face& background);

// The triangle that holds `uv`, or 0. The walk begins at `start`, or near `uv` when that is 0.
int kelvra_discrete_face_locate(kelvra_discrete_face& background, vec2 uv, int start);

// The sizes of a triangle's corners, interpolated linearly. The metric takes the axes of `fresh`, which is what the
// size functions want at that place.
double kelvra_discrete_face_interpolate_size(const kelvra_discrete_face& background, const kelvra_params& params,
                                             vec2 uv, int triangle);
kelvra_metric kelvra_discrete_face_interpolate_metric(const kelvra_discrete_face& background, vec2 uv, int triangle,
                                                      kelvra_metric fresh);

// The largest size, or metric, that the gradation allows at `point` given the corners of its triangle.
double kelvra_discrete_face_graded_size(const kelvra_discrete_face& background, const kelvra_params& params, vec3 point,
                                        int triangle);
kelvra_metric kelvra_discrete_face_graded_metric(const kelvra_discrete_face& background, const kelvra_params& params,
                                                 vec3 point, int triangle, kelvra_metric fresh);

// The metric of the corner nearest to `point`; the maximal size where no corner has one.
kelvra_metric kelvra_discrete_face_nearest_metric(const kelvra_discrete_face& background, const kelvra_params& params,
                                                  vec3 point, int triangle);
