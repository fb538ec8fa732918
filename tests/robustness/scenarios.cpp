/*
 * Builds small solids and pairs each with mesher options, as a table of named runs. The builder
 * functions add faces, and sometimes a wire or space curves, to the model of the run they are
 * given. prepare calls the builder first, then sets the shared options and last the scenario's
 * own.
 */
#include "robustness/scenarios.h"

#include "core/cad/entities.h"

namespace {

// A seam, a pole and a plane.
void cone(mesher_run& run) {
  run.model.cone({}, 1, 0, 1.5);
  run.model.reversed(run.model.disc({}, 1));
}

void cylinder(mesher_run& run) { example::find_builtin_model("cylinder")->build(run.model); }

void cone_with_wire(mesher_run& run) {
  cone(run);
  // The wire starts at z = 1.5, the height given to the cone, and goes on along the axis, so it
  // belongs to no face.
  run.model.line_wire({0, 0, 1.5}, {0, 0, 2.5});
}

// Its edges also have a curve in space, as those of a geometry kernel do.
void cone_with_space_curves(mesher_run& run) {
  cone(run);
  // The lambda captures nothing and gets its edge through data. It goes from t to uv on the edge
  // and from uv to xyz on the face, so the space curve lies on the surface.
  const auto space_curve = [](double t, double xyz[3], void* data) {
    const auto& edge = *static_cast<const vornix_cad_edge*>(data);
    double uv[2];
    VX_TRY(edge.curve(t, uv, nullptr, nullptr));
    return edge.face->surface(uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  for (const auto& face : run.model.cad()->faces) {
    for (const auto& edge : face->edges) vornix_cad_edge_set_curve3d(edge.get(), space_curve, edge.get());
  }
}

// Its faces share no id, and stand a little apart.
void loose_cylinder(mesher_run& run) {
  constexpr double kGap = 1e-4;
  run.model.cylinder({}, 1, 1);
  run.model.disconnect();
  // The discs sit at z = -0.0001 and 1.0001, so each stands 1e-4 off its end of the cylinder.
  run.model.reversed(run.model.disc(example::frame().lifted(-kGap), 1));
  run.model.disconnect();
  run.model.disc({.origin = {0, 0, 1 + kGap}, .x = {0, 1, 0}}, 1);
}

}  // namespace

void scenario::prepare(mesher_run& run) const {
  build(run);
  run.set({{"global_physical_size", "0.6"}, {"max_size", "0.6"}, {"max_number_of_threads", "1"}});
  // Set last so that a scenario can replace a default: Threads turns the single thread above into
  // 4.
  run.set(options);
}

std::span<const scenario> scenarios() {
  // Static, because the returned span points into the array after the call ends.
  static const scenario all[] = {
      {"Default", cone_with_wire, {}},
      {"WithoutRepair", cone_with_wire, {{"use_dravel", "no"}}},
      {"QuadDominant", cylinder, {{"element_generation", "quad_dominant"}}},
      {"FullQuad", cone, {{"element_generation", "full_quad"}}},
      {"SecondOrder", cone_with_space_curves, {{"element_order", "quadratic"}}},
      {"Gradation", cylinder, {{"physical_size_mode", "local"}, {"gradation", "1.3"}}},
      {"Anisotropic",
       cylinder,
       {{"geometric_size_mode", "global"},
        {"geometric_approximation_angle", "25"},
        {"metric", "anisotropic"},
        {"gradation", "1.5"}}},
      {"Sewing", loose_cylinder, {{"process_3d_topology", "yes"}}},
      {"Threads", cylinder, {{"physical_size_mode", "local"}, {"max_number_of_threads", "4"}}},
      {"Proximity",
       cone_with_wire,
       {{"use_volume_proximity", "yes"}, {"use_surface_proximity", "yes"}, {"volume_proximity_layers", "3"}}},
  };
  return all;
}
