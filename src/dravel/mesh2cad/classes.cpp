// Class records: planes fitted on a seed face, flat classes, and the save and restore of a growing flat class.
#include "dravel/mesh2cad/mesh2cad.h"
#include "util/geometry.h"

namespace {

constexpr int kPlaneFaceRoom = 21;
constexpr int kFlatMinimumRoom = 11;
constexpr int kCopySubBuckets = 3;

vx_status fit_plane(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_face& face,
                    dravel_mesh2cad_plane& plane) {
  const auto [a, b, c] = face.vertices;
  // The three orders are rotations of one another, so each gives a normal on the same side of the
  // face; only the corner from which the edges are taken, and with it the rounding, changes.
  for (const std::array<int, 3> order : {std::array{a, b, c}, std::array{b, c, a}, std::array{c, a, b}}) {
    if (dravel_mesh2cad_plane_frame(mesh.at(order[0]), mesh.at(order[1]), mesh.at(order[2]), plane) == VX_OK) {
      return VX_OK;
    }
  }
  plane = {};
  return VX_ERROR;
}

// -1 when the seed turns clockwise in the frame.
int seed_orientation(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_face& face,
                     const dravel_mesh2cad_plane& plane) {
  const vec3 a = mesh.at(face.vertices[0]), b = mesh.at(face.vertices[1]), c = mesh.at(face.vertices[2]);
  // The sign depends on the frame. For a = (0,0,0), b = (1,0,0), c = (0,1,0) the normal is
  // (0,0,-1) and the axes are x and y, so the projected area is 0.5 and the result 1; swapping b
  // and c gives -0.5 and -1.
  const double projected = 0.5 * cross(plane.uv(b) - plane.uv(a), plane.uv(c) - plane.uv(a));
  return projected * vx_triangle_area_3d(a, b, c) < 0 ? -1 : 1;
}

}  // namespace

vx_status dravel_mesh2cad_plane_frame(vec3 p0, vec3 p1, vec3 p2, dravel_mesh2cad_plane& plane) {
  const vec3 normal = cross(p2 - p0, p1 - p0);
  const double length = norm(normal);
  // Written as a negated test so that a NaN length fails too; plane is still untouched here.
  if (!(length > 0)) return VX_ERROR;
  const vec3 n = normal / length;
  plane.normal = n;
  plane.offset = dot(n, p0);
  // Both axes are built from the x and y of n and would have no length for a normal along z, hence
  // the fixed pair. For n = (1,0,0) they are (0,-1,0) and (0,0,-1).
  if (n.x != 0 || n.y != 0) {
    plane.axis_u = normalized(vec3{n.y, -n.x, 0});
    plane.axis_w = normalized(vec3{n.z * n.x, n.z * n.y, -(n.x * n.x + n.y * n.y)});
  } else {
    plane.axis_u = {1, 0, 0};
    plane.axis_w = {0, 1, 0};
  }
  return VX_OK;
}

dravel_mesh2cad_class* dravel_mesh2cad_class_new_plane(dravel_mesh2cad& context, int face) {
  if (!context.structure || face < 1 || face > context.structure->face_count()) return nullptr;
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  vx_unique<dravel_mesh2cad_class> cls = vx_make<dravel_mesh2cad_class>();
  cls->type = dravel_mesh2cad_class_type::plane;
  cls->id = static_cast<uint32_t>(++context.class_counter);
  cls->faces.reserve(kPlaneFaceRoom);
  cls->faces.insert(face);
  if (fit_plane(mesh, mesh.face(face), cls->plane) == VX_OK) {
    cls->orientation = seed_orientation(mesh, mesh.face(face), cls->plane);
  } else {
    cls->type = dravel_mesh2cad_class_type::unfit_seed;
  }
  return cls.release();
}

dravel_mesh2cad_class* dravel_mesh2cad_class_new_flat(int n) {
  const int room = std::max(n, kFlatMinimumRoom);
  vx_unique<dravel_mesh2cad_class> cls = vx_make<dravel_mesh2cad_class>();
  cls->type = dravel_mesh2cad_class_type::flat;
  cls->faces.reserve(room);
  cls->tessellation = vx_new<dravel_mesh2cad_tessellation>();
  cls->tessellation->vertices.reserve(room);
  cls->tessellation->triangles.reserve(room);
  cls->vertex_map = dravel_mesh2cad_vertex_copies(kCopySubBuckets, room, kCopySubBuckets * room);
  cls->edge_map = dravel_mesh2cad_edge_copies(kCopySubBuckets, room, kCopySubBuckets * room);
  // Save and restore refuse a class without a backup, so a plane class, which gets none, cannot be
  // saved.
  cls->backup = vx_make<dravel_mesh2cad_class_backup>();
  return cls.release();
}

vx_status dravel_mesh2cad_class_save(dravel_mesh2cad_class& cls) {
  if (!cls.backup) return VX_ERROR;
  return vx_guard([&] {
    // Each attempt of a growing patch saves the class: copied into the arrays of the last save, which a large class
    // would otherwise allocate and fault in again at every attempt.
    dravel_mesh2cad_class_backup& saved = *cls.backup;
    saved.edge_map = cls.edge_map;
    saved.vertex_map = cls.vertex_map;
    saved.faces = cls.faces;
    if (cls.tessellation) {
      saved.vertices = cls.tessellation->vertices;
    } else {
      saved.vertices.clear();
    }
    // From here on trial lists what a restore has to remove; the triangles themselves are not
    // copied, since the restore finds them through it.
    cls.trial.clear();
    cls.triangulation_saved = cls.triangulation != nullptr;
    if (cls.triangulation) {
      // An older watch is ended first, so that the restore, which takes back all watched
      // stretches, goes back to this save and no further.
      dravel_d2d_stop_watching(*cls.triangulation);
      dravel_d2d_watch(*cls.triangulation);
    }
  });
}

vx_status dravel_mesh2cad_class_restore(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls) {
  if (!cls.tessellation || !cls.backup) return VX_ERROR;
  vx_vector<dravel_mesh2cad_tess_triangle>& triangles = cls.tessellation->triangles;
  for (const auto [face, triangle] : cls.trial) {
    if (face >= 1 && face <= mesh.face_count()) {
      mesh.face(face).tessellation_triangle = -1;
      mesh.face(face).owner_class = nullptr;
    }
    if (triangles.empty()) continue;
    // The last triangle fills the gap. With triangles 1 to 5, of which 4 and 5 are on trial,
    // removing 4 moves 5 into its place and leaves four; 5 is then past the end, so the pop alone
    // drops it. This needs the trial triangles to be the last ones.
    if (triangle >= 1 && triangle < vx_count(triangles)) triangles[triangle - 1] = triangles.back();
    triangles.pop_back();
  }
  dravel_mesh2cad_class_backup& saved = *cls.backup;
  // Swapped, so the backup now holds the abandoned state: a new save is needed before the next
  // restore.
  std::swap(cls.edge_map, saved.edge_map);
  std::swap(cls.vertex_map, saved.vertex_map);
  std::swap(cls.faces, saved.faces);
  std::swap(cls.tessellation->vertices, saved.vertices);
  // A class saved before it had a triangulation goes back to none.
  if (!cls.triangulation_saved) {
    cls.triangulation = nullptr;
  } else if (dravel_d2d& d2d = *cls.triangulation;
             dravel_d2d_watched_stretches(d2d) == 0 || !dravel_d2d_take_back(d2d, dravel_d2d_watched_stretches(d2d))) {
    return VX_ERROR;
  }
  cls.triangulation_saved = false;
  return VX_OK;
}
