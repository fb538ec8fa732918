/*
 * Turns the curves of a face into a constrained triangulation of its parametric domain, and keeps
 * it on the face. Curve points become vertices and curve segments become constraints; curves meet
 * in a shared vertex where their ends have the same face point. Rejected vertices and edges do not
 * make the run fail: they are logged and stay in the record, where a caller can count them before
 * relying on the result.
 */
#include "dravel/triangulation/face_triangulation.h"

#include "dravel/triangulation/d2d.h"
#include "util/geometry.h"

namespace {

// The count and the loading must both ask this, or the room reserved would be for other curves
// than those loaded.
bool takes_part(const dravel_curve& curve) {
  return dravel_options_of(curve).has(dravel_entity_option::sliver_detection) ? curve.is_live_boundary()
                                                                              : curve.is_live();
}

int inner_point_count(const dravel_face& face) {
  int count = 0;
  for (const dravel_curve& curve : face.all_curves()) {
    // The two ends are left out because curves may share them: 12 points count as 10. The vertex
    // list grows for the ends as they are added.
    if (takes_part(curve)) count += std::max(curve.point_count() - 2, 0);
  }
  return count;
}

// Gives the triangulation a vertex for each point of a curve, and a constraint for each segment.
class curve_loader {
 public:
  explicit curve_loader(dravel_d2d& d2d) : d2d_(d2d) {}

  void add(const dravel_curve& curve) {
    const dravel_d2d_constraint constraint{.internal = curve.flags.none(dravel_curve_flag::boundary)};
    int previous = end_vertex(curve, 0);
    const auto continue_to = [&](int vertex) {
      // A curve that returns to its own face point with no points between would otherwise
      // constrain a vertex to itself. As a first curve, 4 points with distinct ends become
      // vertices 5 to 8 and the constraints (5, 6), (6, 7) and (7, 8).
      if (vertex != previous) d2d_.constraints.insert({previous, vertex}, constraint);
      previous = vertex;
    };
    for (int i = curve.first + 1; i < curve.last; ++i) continue_to(new_vertex(curve.points[i]));
    continue_to(end_vertex(curve, 1));
  }

 private:
  int new_vertex(const dravel_curve_point& point) {
    dravel_d2d_add_vertex(d2d_, ++last_vertex_, point.uv, &point.xyz);
    return last_vertex_;
  }

  int end_vertex(const dravel_curve& curve, int end) {
    int& vertex = vertex_of_point_[dravel_face_point_at(curve, end).id];
    // The first curve to reach a face point gives the vertex its uv and xyz; later ones only reuse
    // the number. 0 can mean unset because numbers up to 4 belong to the corners.
    if (vertex == 0) vertex = new_vertex(curve.at_end(end));
    return vertex;
  }

  dravel_d2d& d2d_;
  vx_int_map vertex_of_point_;
  int last_vertex_ = dravel_d2d::kCornerCount;
};

void report_rejected_vertices(const dravel_face& face, const dravel_d2d& d2d) {
  if (d2d.rejected_vertices.empty()) return;
  dravel_info(face, 10, "  Rejected vertices @ %ld : %ld \n", face.number, d2d.rejected_vertices.size());
  for (const auto [vertex, nearest] : d2d.rejected_vertices)
    dravel_trace(face, "      %ld with %ld\n", vertex, nearest);
}

void report_rejected_edges(const dravel_face& face, const dravel_d2d& d2d) {
  if (d2d.rejected_edges.empty()) return;
  dravel_info(face, 10, "  Rejected edges @ %ld : %ld \n", face.number, d2d.rejected_edges.size());
  for (const auto [edge, blocker] : d2d.rejected_edges) {
    dravel_trace(face, "      (%ld, %ld) with (%ld, %ld) \n", edge.a, edge.b, blocker.a, blocker.b);
  }
}

void dump(const dravel_face& face, const dravel_d2d& d2d) {
  const dravel_options& options = dravel_options_of(face);
  dravel_d2d_write_debug_mesh(d2d, dravel_debug_path(options, vx_format("t/d2d.uv.%05ld.mesh", face.number)),
                              dravel_debug_path(options, vx_format("t/d2d.xyz.%05ld.mesh", face.number)));
  dravel_d2d_check(d2d);
}

}  // namespace

vx_status dravel_face_triangulate_uv(dravel_face& face) {
  if (face.plane.uv_triangulation) return VX_OK;
  auto d2d = vx_make<dravel_d2d>();
  VX_TRY(vornix_cad_face_get_surf(face.cad_face.get(), &d2d->surface, &d2d->surface_data));
  dravel_d2d_init_box(*d2d, face.uv_box);
  dravel_d2d_reserve_vertices(*d2d, dravel_d2d::kCornerCount + inner_point_count(face));
  curve_loader loader(*d2d);
  for (const dravel_curve& curve : face.all_curves()) {
    if (takes_part(curve)) loader.add(curve);
  }

  dravel_d2d_insert_vertices(*d2d);
  report_rejected_vertices(face, *d2d);
  // Dumped before the flips, so the meshes show the triangles as insertion left them.
  if (dravel_options_of(face).debug) dump(face, *d2d);
  dravel_d2d_restore_edges(*d2d);
  report_rejected_edges(face, *d2d);
  dravel_d2d_mark_domain(*d2d);
  dravel_d2d_compact(*d2d);
  // The face receives the record only here, so an earlier error return leaves it without a
  // triangulation and a later call starts afresh.
  face.plane.uv_triangulation = std::move(d2d);
  return VX_OK;
}

dravel_d2d_rejections dravel_d2d_rejected(const dravel_d2d& d2d) {
  return {vx_count(d2d.rejected_vertices), vx_count(d2d.rejected_edges)};
}

double dravel_d2d_area_in_space(const dravel_d2d& d2d) {
  double area = 0;
  for (const dravel_d2d_triangle& triangle : d2d.triangles) {
    // This needs a marked domain. The corners of the square keep a zero xyz, so the exterior
    // triangles that use them have no meaningful area in space.
    if (!triangle.is_live() || triangle.exterior) continue;
    const auto [a, b, c] = triangle.vertices;
    area += vx_triangle_area_3d(d2d.vertices[a].xyz, d2d.vertices[b].xyz, d2d.vertices[c].xyz);
  }
  return area;
}
