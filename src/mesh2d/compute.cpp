// The stages of meshing a face, in order.
#include "mesh2d/face_mesher.h"
#include "mesh2d/finish.h"
#include "mesh2d/front/generation.h"
#include "mesh2d/import.h"
#include "mesh2d/optimise/optimise.h"
#include "mesh2d/point.h"
#include "mesh2d/quads/quads.h"

namespace {

using enum mesh2d_element_generation;

// Layers rule out the mapped road for quad_dominant only. For full_quad, adopt_mapped_mesh adds
// them to the grid afterwards.
bool may_be_mapped(const kelvra_face_mesher& session) {
  return session.element_generation == full_quad ||
         (session.element_generation == quad_dominant && session.layer_specs.empty());
}

// Leaves `adopted` untouched when the import fails, and returns VX_OK so that the caller goes on
// with the fronts. The poll comes before that test, so a stop during the import is reported as a
// stop and not taken for an unusable grid.
vx_status adopt_mapped_mesh(kelvra_mesh2d& mesh, const vornix_mesh* mapped, bool& adopted) {
  const vx_status imported = kelvra_mesh2d_import_mesh(mesh, mapped);
  VX_TRY(kelvra_mesh2d_poll(mesh));
  // A grid that cannot be imported only sends the face down the general road.
  if (!mesh2d_succeeded(imported)) return VX_OK;

  mesh.imported = true;
  // Cleared here so that the value read after the relocation says something about this grid and
  // not about earlier work.
  mesh.recombination_incomplete = false;
  kelvra_mesh2d_relocate_quads(mesh);
  // A stop fails the check of the grid, which must not send the face down the general road.
  VX_TRY(kelvra_mesh2d_poll(mesh));
  adopted = !mesh.recombination_incomplete;
  if (!adopted || mesh.layer_specs.empty()) return VX_OK;
  // Layers go only into a grid that has been adopted, and the quads are relocated once more around
  // them.
  VX_TRY(kelvra_mesh2d_boundary_layers(mesh, true));
  kelvra_mesh2d_relocate_quads(mesh);
  return VX_OK;
}

// Sets `quadmap_used`, or else leaves a working mesh that is as good as new.
vx_status try_mapped_mesh(kelvra_face_mesher& session) {
  vx_owned<vornix_mesh> mapped;
  VX_TRY(kelvra_face_mesher_quadmap(session, mapped));
  // Success without a grid means that the face has no mapped mesh. The working mesh goes to the
  // fronts as it was built.
  if (!mapped) return VX_OK;

  VX_TRY(kelvra_mesh2d_poll(*session.mesh2d));
  // True skips the full-quad preparation of the boundary, which only the road by fronts uses.
  VX_TRY(kelvra_face_mesher_mesh_boundary(session, true));
  VX_TRY(kelvra_mesh2d_poll(*session.mesh2d));
  VX_TRY(adopt_mapped_mesh(*session.mesh2d, mapped.get(), session.quadmap_used));
  // By now the boundary has been triangulated and a grid perhaps imported, so a refused grid needs
  // a newly built mesh before mesh_by_fronts can start.
  return session.quadmap_used ? VX_OK : kelvra_face_mesher_build_mesh2d(session);
}

// Triangles are at most optimised and quad_dominant stops after the first poll. Only full_quad
// goes on to the conversion, the layers, the untangling and the final check.
vx_status shape_elements(kelvra_mesh2d& mesh) {
  if (!mesh.makes_quads()) return mesh.optimise ? kelvra_mesh2d_optimise_triangles(mesh) : VX_OK;
  if (mesh.optimise) {
    kelvra_mesh2d_optimise_quads(mesh);
  } else if (mesh.element_generation == quad_dominant) {
    VX_TRY(kelvra_mesh2d_dissolve_concave_quads(mesh));
  }
  // The optimisation and the relocation stop early without an error when the host asks.
  VX_TRY(kelvra_mesh2d_poll(mesh));
  if (mesh.element_generation != full_quad) return VX_OK;

  VX_TRY(kelvra_mesh2d_full_quad_convert(mesh));
  if (!mesh.layer_specs.empty()) VX_TRY(kelvra_mesh2d_boundary_layers(mesh, false));
  kelvra_mesh2d_relocate_quads(mesh);
  VX_TRY(kelvra_mesh2d_poll(mesh));
  VX_TRY(kelvra_mesh2d_untangle_quads(mesh));
  bool sound = true;
  VX_TRY(kelvra_mesh2d_check_quads(mesh, sound));
  // Kept on the mesh because the returned VX_ERROR does not tell unsound quads from other
  // failures. kelvra_face_mesher_compute copies it into halved_boundary_failed before it drops the
  // mesh.
  mesh.quads_unsound = !sound;
  return sound ? VX_OK : VX_ERROR;
}

// Lengths are measured in local sizes, so edges of 0.9, 1.2 and 3.5 make a triangle unrefined. An
// edge whose length cannot be evaluated is passed over and does not count as long.
bool is_unrefined(kelvra_mesh2d& mesh, const kelvra_mesh2d_triangle& triangle) {
  constexpr double kUnrefinedLength = 3;  // in sizes
  for (int k = 0; k < 3; ++k) {
    const int a = triangle.vertices[k], b = triangle.vertices[mesh2d_next(k)];
    double length = 0;
    if (kelvra_mesh2d_edge_length(mesh, a, b, length) == VX_OK && length > kUnrefinedLength) return true;
  }
  return false;
}

// A front gives up where the surface or its size cannot be evaluated. That is harmless beyond the boundary and at a
// stray point, but a region of the face left without vertices is no mesh of it.
vx_status refuse_unevaluable_regions(kelvra_mesh2d& mesh) {
  if (!mesh.evaluation_failed) return VX_OK;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (!mesh.is_usable(t) || !is_unrefined(mesh, mesh.triangles[t])) continue;
    const auto [a, b, c] = mesh.triangles[t].vertices;
    kelvra_mesh2d_point centre;
    // Evaluated for its status alone: a failure at the centroid of an unrefined triangle fails the
    // face, while a triangle whose centroid can be evaluated is let through.
    VX_TRY(kelvra_mesh2d_eval_point(mesh, (mesh.uv(a) + mesh.uv(b) + mesh.uv(c)) / 3, centre));
  }
  return VX_OK;
}

// The polls between stages matter because some stages stop early without an error. Without them
// the next stage would work on a half-finished mesh.
vx_status mesh_by_fronts(kelvra_face_mesher& session) {
  VX_TRY(kelvra_face_mesher_mesh_boundary(session, false));
  VX_TRY(kelvra_mesh2d_poll(*session.mesh2d));
  VX_TRY(kelvra_mesh2d_generate(*session.mesh2d));
  VX_TRY(kelvra_mesh2d_poll(*session.mesh2d));
  VX_TRY(refuse_unevaluable_regions(*session.mesh2d));
  VX_TRY(shape_elements(*session.mesh2d));
  return kelvra_mesh2d_poll(*session.mesh2d);
}

// The region comes before the lock, so a layer triangle on an island is reported as island and not
// as locked.
mesh2d_element_flag element_flag(const kelvra_mesh2d_triangle& of) {
  if (of.region == mesh2d_region::outside) return mesh2d_element_flag::outside;
  if (of.region == mesh2d_region::island) return mesh2d_element_flag::island;
  return of.lock == mesh2d_lock::layer ? mesh2d_element_flag::locked : mesh2d_element_flag::inside;
}

vx_vector<kelvra_mesh2d_element> list_triangles(const kelvra_mesh2d& mesh) {
  vx_vector<kelvra_mesh2d_element> elements;
  elements.reserve(mesh.triangle_count());
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    const auto [a, b, c] = mesh.triangles[t].vertices;
    // A triangle fills three of the four places, and the last is 0.
    elements.push_back({3, {a, b, c, 0}, element_flag(mesh.triangles[t])});
  }
  return elements;
}

// Vertex v lands at position v - 1. The corners of the working square are written too, with an
// empty metric, so that the vertex numbers in the elements need no shift.
vx_status collect_result(const kelvra_mesh2d& mesh, kelvra_face_mesher_result& result) {
  result.vertices.reserve(mesh.vertex_count());
  result.sizes.reserve(mesh.vertex_count());
  for (int v = 1; v <= mesh.vertex_count(); ++v) {
    const bool is_corner = v <= kMesh2dCornerCount;
    if (!is_corner && !mesh.sizes[v].is_set) return VX_ERROR;
    result.vertices.push_back({mesh.to_raw(mesh.uv(v)), mesh.xyz(v)});
    result.sizes.push_back(is_corner ? kelvra_metric{} : mesh.sizes[v].metric);
  }
  result.elements = mesh.makes_quads() ? kelvra_mesh2d_build_element_list(mesh) : list_triangles(mesh);
  return VX_OK;
}

vx_status finish(kelvra_face_mesher& session) {
  kelvra_mesh2d& mesh = *session.mesh2d;
  kelvra_mesh2d_compact(mesh);
  // Copied now because the mesh does not outlive kelvra_face_mesher_compute.
  session.tight_uvs = mesh.tight_uvs;
  auto result = vx_make<kelvra_face_mesher_result>();
  VX_TRY(collect_result(mesh, *result));
  // Stored only once it is complete, so a failure in collect_result leaves the session's result as
  // it was.
  session.result = std::move(result);
  return VX_OK;
}

vx_status run_stages(kelvra_face_mesher& session) {
  VX_TRY(kelvra_mesh2d_poll(session));
  VX_TRY(kelvra_face_mesher_build_mesh2d(session));
  if (may_be_mapped(session)) VX_TRY(try_mapped_mesh(session));
  // quadmap_used is the switch between the two roads: when it is unset, the mesh is either still
  // the one built above or has been rebuilt by try_mapped_mesh.
  if (!session.quadmap_used) VX_TRY(mesh_by_fronts(session));
  return finish(session);
}

}  // namespace

vx_status kelvra_face_mesher_compute(kelvra_face_mesher& session) {
  if (session.boundary.vertex_count() < 3) return VX_ERROR;
  const vx_status status = vx_guard([&] { return run_stages(session); });
  // Both flags are gathered from the mesh before it is dropped, and on failure as well, since they
  // tell the caller why the run ended.
  session.interrupted = session.interrupted || (session.mesh2d && session.mesh2d->interrupted);
  session.halved_boundary_failed = session.halved_boundary_failed || (session.mesh2d && session.mesh2d->quads_unsound);
  session.mesh2d.reset();
  // After a failure the boundary stays in the session.
  if (status == VX_OK) session.boundary = {};
  return status;
}
