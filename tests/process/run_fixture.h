// A process over a small CAD built by hand.
#pragma once

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "process/process.h"
#include "util/handles.h"

// The plane z = 0, with uv = xy.
inline vx_status plane_surface(const double* uv, double* xyz, double* su, double* sv, double* suu, double* suv,
                               double* svv, void*) {
  if (xyz) vec3{uv[0], uv[1], 0}.store(xyz);
  if (su) vec3{1, 0, 0}.store(su);
  if (sv) vec3{0, 1, 0}.store(sv);
  for (double* second : {suu, suv, svv}) {
    if (second) vec3{}.store(second);
  }
  return VX_OK;
}

// Radius 2 around the z axis, sheared so that the parametric lines are not those of curvature: z = u + v.
inline vx_status cylinder_surface(const double* uv, double* xyz, double* su, double* sv, double* suu, double* suv,
                                  double* svv, void*) {
  const double c = 2 * std::cos(uv[0]), s = 2 * std::sin(uv[0]);
  if (xyz) vec3{c, s, uv[0] + uv[1]}.store(xyz);
  if (su) vec3{-s, c, 1}.store(su);
  if (sv) vec3{0, 0, 1}.store(sv);
  if (suu) vec3{-c, -s, 0}.store(suu);
  if (suv) vec3{}.store(suv);
  if (svv) vec3{}.store(svv);
  return VX_OK;
}

// The unit sphere, with its pole at v = 0.
inline vx_status sphere_surface(const double* uv, double* xyz, double* su, double* sv, double* suu, double* suv,
                                double* svv, void*) {
  const vec3 out{std::cos(uv[0]), std::sin(uv[0]), 0}, around{-out.y, out.x, 0}, up{0, 0, 1};
  const double c = std::cos(uv[1]), s = std::sin(uv[1]);
  if (xyz) (s * out + c * up).store(xyz);
  if (su) (s * around).store(su);
  if (sv) (c * out - s * up).store(sv);
  if (suu) (-s * out).store(suu);
  if (suv) (c * around).store(suv);
  if (svv) (-s * out - c * up).store(svv);
  return VX_OK;
}

class RunTest : public testing::Test {
 protected:
  RunTest() {
    process.context = context.get();
    process.on_message = {record_message, this};
    model.cad = cad;
  }

  vornix_cad_face* add_face(vornix_surface_fn surface = plane_surface) {
    return vornix_cad_face_new(cad, ++face_count_, surface, nullptr);
  }

  static vornix_cad_edge* add_edge(vornix_cad_face* face, int id, std::array<int, 2> ends,
                                   const std::vector<vec2>& uv) {
    std::vector<vec3> xyz(uv.size());
    for (size_t i = 0; i < uv.size(); ++i) {
      vornix_cad_face_surface(face, uv[i].data(), xyz[i].data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    vornix_cad_edge* edge = vornix_cad_edge_new_newton1(face, id, vx_count(uv), uv[0].data(), xyz[0].data());
    vornix_cad_edge_set_extremities(edge, ends[0], ends[1]);
    return edge;
  }

  // A straight line in the parametric plane, with eleven support vertices.
  static std::vector<vec2> straight(vec2 from, vec2 to) {
    std::vector<vec2> points;
    for (int i = 0; i <= 10; ++i) points.push_back(lerp(from, to, i / 10.0));
    return points;
  }

  // The unit square of the parametric plane from (x, 0): bottom, right, top and left edge.
  vornix_cad_face* add_square(vornix_surface_fn surface = plane_surface, double x = 0,
                              std::array<int, 4> edge_ids = {1, 2, 3, 4}, std::array<int, 4> point_ids = {1, 2, 3, 4}) {
    vornix_cad_face* face = add_face(surface);
    const vec2 corners[] = {{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}};
    for (int k = 0; k < 4; ++k) {
      add_edge(face, edge_ids[k], {point_ids[k], point_ids[(k + 1) % 4]}, straight(corners[k], corners[(k + 1) % 4]));
    }
    return face;
  }

  // Two plane squares side by side, which run along their common edge 2 in opposite directions.
  std::array<vornix_cad_face*, 2> add_two_squares() {
    return {add_square(), add_square(plane_surface, 1, {5, 6, 7, 2}, {2, 5, 6, 3})};
  }

  // A quarter of the unit circle in the plane z = 0, from point 21 at (1, 0, 0) to point 22.
  void add_arc_wire(int id) {
    const auto arc = [](double t, double* point, double* first, double* second, void*) {
      const vec3 p{std::cos(t), std::sin(t), 0};
      if (point) p.store(point);
      if (first) vec3{-p.y, p.x, 0}.store(first);
      if (second) (-p).store(second);
      return VX_OK;
    };
    vornix_cad_wire_set_extremities(vornix_cad_wire_new(cad, id, 0, std::numbers::pi / 2, arc, nullptr), 21, 22);
  }

  static vornix_cad_edge* edge_of(vornix_cad_face* face, int number) {
    vornix_cad_edge* edge = nullptr;
    vornix_cad_face_get_edge(face, number, &edge);
    return edge;
  }

  vx_status read_model() {
    VX_TRY(kelvra_cad_model_init(model));
    return kelvra_process_finalize_sizes(process);
  }

  int messages_with(const std::string& part) const {
    return static_cast<int>(std::ranges::count_if(messages, [&](const auto& m) { return m.find(part) != m.npos; }));
  }

  vx_owned<vornix_context> context{vornix_context_new()};
  vornix_cad* cad = vornix_cad_new(context.get());
  kelvra_process process;
  kelvra_params& params = process.params;
  kelvra_size_callbacks& host = params.callbacks;
  kelvra_cad_model& model = process.model;
  std::vector<std::string> messages;
  std::vector<int> message_numbers;

 private:
  static vx_status record_message(vornix_message* message, void* data) {
    auto& test = *static_cast<RunTest*>(data);
    const char* text = nullptr;
    vornix_message_get_text(message, &text);
    test.messages.push_back(text);
    return vornix_message_get_number(message, &test.message_numbers.emplace_back());
  }

  int face_count_ = 0;
};
