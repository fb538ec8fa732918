// Shells, and the volumes they bound.
#include "dravel/cleanup/shells.h"

#include "dravel/triangulation/d2d.h"
#include "dravel/triangulation/face_triangulation.h"

namespace {

// Six times the volume of the cone from `apex` over the triangles of the face's domain.
double cone_volume_6(const dravel_d2d& d2d, vec3 apex) {
  double volume = 0;
  for (const dravel_d2d_triangle& triangle : d2d.triangles) {
    if (!triangle.is_live() || triangle.exterior) continue;
    const auto [a, b, c] = triangle.vertices;
    const vec3 pa = d2d.vertices[a].xyz - apex, pb = d2d.vertices[b].xyz - apex, pc = d2d.vertices[c].xyz - apex;
    volume += dot(pa, cross(pb, pc));
  }
  return volume;
}

// The share of the face in the volume, its triangulation made for the time of the call unless the face has one.
std::optional<double> face_volume_6(dravel_face& face, vec3 apex) {
  // The domain's triangles turn counter-clockwise in uv, about the surface's normal: a reversed face's mesh looks
  // the other way.
  const int orientation = vx_get(vornix_cad_face_get_orientation, face.cad_face.get());
  if (orientation != VORNIX_ORIENTATION_FORWARD && orientation != VORNIX_ORIENTATION_REVERSED) return std::nullopt;
  vx_unique<dravel_d2d>& triangulation = face.plane.uv_triangulation;
  const vx_on_exit release([&, borrowed = triangulation != nullptr] {
    if (!borrowed) triangulation.reset();
  });
  if (dravel_face_triangulate_uv(face) != VX_OK || !triangulation) return std::nullopt;
  return (orientation == VORNIX_ORIENTATION_FORWARD ? 1 : -1) * cone_volume_6(*triangulation, apex);
}

// The least face number, the count and the sum of the numbers: shells of other faces have another, as the repairs
// that change a shell remove faces or join shells.
vx_triple signature_of(const dravel_shell& shell) {
  vx_triple signature{*std::min_element(shell.faces.begin(), shell.faces.end()), vx_count(shell.faces), 0};
  for (const int number : shell.faces) signature.c = vx_wrapped_sum(signature.c, number);
  return signature;
}

}  // namespace

dravel_shell dravel_shell_of(const dravel_face& face) {
  const dravel_model& model = dravel_model_of(face);
  dravel_shell shell{{face.number}};
  vx_int_set met;
  met.add(face.number);
  for (int next = 0; next < vx_count(shell.faces); ++next) {
    for (const dravel_curve& curve : model.face(shell.faces[next]).live_curves_in_space()) {
      if (curve.is_internal_point()) continue;
      const dravel_global_curve& edge = dravel_global_curve_of(curve);
      shell.closed = shell.closed && edge.live_count == 2;
      for (const int number : edge.faces) {
        if (model.face(number).is_live() && met.add(number)) shell.faces.push_back(number);
      }
    }
  }
  return shell;
}

double dravel_shell_signed_volume(dravel_model& model, const dravel_shell& shell) {
  if (shell.faces.empty()) return 0;
  const vx_triple signature = signature_of(shell);
  if (const double* known = model.shell_volumes.find(signature)) return *known;
  // Near the shell, so that the products keep their digits far from the origin.
  const vec3 apex = model.face(shell.faces.front()).box.min;
  double volume = 0;
  for (const int number : shell.faces) {
    const std::optional<double> share = face_volume_6(model.face(number), apex);
    if (!share) return 0;
    volume += *share;
  }
  model.shell_volumes.insert(signature, volume / 6);
  return volume / 6;
}
