// A face to mesh, put together from polygons, a surface and a size.
#pragma once

#include <functional>
#include <vector>

#include "mesh2d/face_mesher.h"
#include "mesh2d/mesh2d.h"
#include "util/handles.h"

using polygon = std::vector<vec2>;

// Counter-clockwise from `min`, with that many segments on each side along u and along v.
polygon rectangle(vec2 min, vec2 max, int u_segments = 1, int v_segments = 1);
double polygon_area(const polygon& points);

// Second derivatives are reported as zero.
struct surface_point {
  vec3 xyz, su, sv;
};

// Set the surface first, then add the boundary. All coordinates are raw parameters.
class test_face {
 public:
  std::function<surface_point(vec2)> surface = [](vec2 uv) {
    return surface_point{{uv.x, uv.y, 0}, {1, 0, 0}, {0, 1, 0}};
  };
  std::function<double(vec2)> size;           // asked at the boundary too
  std::function<kelvra_metric(vec2)> metric;  // asked instead once `use_metric` was called
  kelvra_face_mesher session;

  explicit test_face(double uniform_size = 1);
  test_face(const test_face&) = delete;

  // Before the boundary is added.
  void use_metric(std::function<kelvra_metric(vec2)> field);

  // Returns the boundary vertex's number, which is also its tag.
  int add_vertex(vec2 uv);
  // `line` is the id of the CAD edge.
  void add_edge(int a, int b, mesh2d_edge_type type = mesh2d_edge_type::boundary, int line = 1);
  // Each is one CAD edge.
  void add_loop(const polygon& points, mesh2d_edge_type type = mesh2d_edge_type::boundary);
  void add_chain(const polygon& points, mesh2d_edge_type type = mesh2d_edge_type::internal);

  // Runs up to the boundary stage, after which `mesh()` can be taken further by hand.
  vx_status mesh_boundary();
  kelvra_mesh2d& mesh() { return *session.mesh2d; }

  // Runs everything, after which there are a `session.result` and its elements that are not outside.
  vx_status compute() { return kelvra_face_mesher_compute(session); }
  std::vector<kelvra_mesh2d_element> elements() const;

 private:
  vx_owned<vornix_context> context_{vornix_context_new()};
  int line_count_ = 0;
};
