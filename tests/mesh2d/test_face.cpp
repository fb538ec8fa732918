/*
 * Builds a face for the mesher out of plain functions and polygons. The constructor gives the
 * session three callbacks and the object itself as their data, so the surface, size and metric are
 * looked up at call time. The boundary is appended straight to the session: loops rest on chains,
 * and chains on vertices and edges numbered from 1. Adding a vertex samples the surface, and the
 * metric if there is one, so both must be set by then.
 */
#include "test_face.h"

namespace {

vx_status evaluate_surface(const double uv[2], double* xyz, double* su, double* sv, double* suu, double* suv,
                           double* svv, void* face) {
  const surface_point point = static_cast<test_face*>(face)->surface(vec2::load(uv));
  if (xyz) point.xyz.store(xyz);
  if (su) point.su.store(su);
  if (sv) point.sv.store(sv);
  for (double* second : {suu, suv, svv}) {
    if (second) vec3{}.store(second);
  }
  // The outputs are written even when the point is not finite; only the status tells the caller.
  return is_finite(point.xyz) ? VX_OK : VX_ERROR;
}

vx_status evaluate_size(kelvra_mesh2d_surface_eval& eval, double& size, void* face) {
  size = static_cast<test_face*>(face)->size(eval.uv);
  return VX_OK;
}

vx_status evaluate_metric(kelvra_mesh2d_surface_eval& eval, kelvra_metric& metric, void* face) {
  metric = static_cast<test_face*>(face)->metric(eval.uv);
  return VX_OK;
}

}  // namespace

polygon rectangle(vec2 min, vec2 max, int u_segments, int v_segments) {
  const vec2 corners[] = {min, {max.x, min.y}, max, {min.x, max.y}};
  polygon points;
  for (int side = 0; side < 4; ++side) {
    // Each side leaves out its end, which the next side starts with, so no corner appears twice:
    // 10 by 10 segments give 40 points.
    const int segments = side % 2 == 0 ? u_segments : v_segments;
    for (int i = 0; i < segments; ++i)
      points.push_back(lerp(corners[side], corners[(side + 1) % 4], 1.0 * i / segments));
  }
  return points;
}

double polygon_area(const polygon& points) {
  double area = 0;
  // A fan from the first point. Where the outline is concave, negative terms cancel what the
  // others count too much.
  for (size_t i = 2; i < points.size(); ++i) area += mesh2d_area(points[0], points[i - 1], points[i]);
  return area;
}

test_face::test_face(double uniform_size) : size([=](vec2) { return uniform_size; }) {
  session.context = context_.get();
  session.surface_fn = evaluate_surface;
  session.size_fn = evaluate_size;
  session.metric_fn = evaluate_metric;
  // A copied object would still have its session call back into the one it was copied from.
  session.surface_data = session.size_data = this;
}

void test_face::use_metric(std::function<kelvra_metric(vec2)> field) {
  metric = std::move(field);
  session.anisotropic = true;
}

int test_face::add_vertex(vec2 uv) {
  kelvra_face_mesher_boundary& boundary = session.boundary;
  // The count is read before the vertex is appended, so the first vertex gets tag 1.
  boundary.vertices.push_back({uv, surface(uv).xyz, boundary.vertex_count() + 1});
  boundary.sizes.push_back(session.anisotropic ? metric(uv) : kelvra_metric{});
  return boundary.vertex_count();
}

void test_face::add_edge(int a, int b, mesh2d_edge_type type, int line) {
  session.boundary.edges.push_back({.vertex_a = a, .vertex_b = b, .type = type, .tag = line, .index = line});
}

void test_face::add_chain(const polygon& points, mesh2d_edge_type type) {
  ++line_count_;
  for (size_t i = 0; i < points.size(); ++i) {
    const int v = add_vertex(points[i]);
    if (i > 0) add_edge(v - 1, v, type, line_count_);
  }
}

void test_face::add_loop(const polygon& points, mesh2d_edge_type type) {
  // Taken before the chain is added, because the closing edge has to return to it.
  const int first = session.boundary.vertex_count() + 1;
  add_chain(points, type);
  add_edge(session.boundary.vertex_count(), first, type, line_count_);
}

vx_status test_face::mesh_boundary() {
  VX_TRY(kelvra_face_mesher_build_mesh2d(session));
  return kelvra_face_mesher_mesh_boundary(session, false);
}

std::vector<kelvra_mesh2d_element> test_face::elements() const {
  std::vector<kelvra_mesh2d_element> inside;
  for (const kelvra_mesh2d_element& element : session.result->elements) {
    if (element.flags != mesh2d_element_flag::outside) inside.push_back(element);
  }
  return inside;
}
