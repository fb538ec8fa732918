// Debug dumps of a flat class: its tessellation and its triangulation.
#include "dravel/mesh2cad/flattening.h"
#include "util/format.h"
#include "util/handles.h"
#include "util/mesh_builder.h"

namespace {

// Vertices go in first and in tessellation order, so the vertex numbers held by the triangles can
// be used unchanged. Only the coordinates depend on `in_uv`; the triangles and their tags are the
// same in both meshes.
vx_mesh_builder tessellation_mesh(const dravel_mesh2cad_tessellation& tess, bool in_uv) {
  vx_mesh_builder mesh;
  for (const dravel_mesh2cad_tess_vertex& vertex : tess.vertices) {
    in_uv ? mesh.add_vertex(vertex.uv) : mesh.add_vertex(vertex.xyz);
  }
  for (const dravel_mesh2cad_tess_triangle& t : tess.triangles) {
    mesh.add_triangle(t.vertices[0], t.vertices[1], t.vertices[2], t.tag);
  }
  return mesh;
}

// The uv mesh is written first, and if that fails the xyz mesh is not attempted. The library
// context lives just for these two writes.
vx_status write_both(const dravel_mesh2cad_class& cls, const vx_string& uv_path, const vx_string& xyz_path) {
  if (!cls.tessellation) return VX_ERROR;
  return vx_guard([&] {
    const vx_owned<vornix_context> context(vx_allocated(vornix_context_new()));
    VX_TRY(tessellation_mesh(*cls.tessellation, true).write(context.get(), uv_path));
    return tessellation_mesh(*cls.tessellation, false).write(context.get(), xyz_path);
  });
}

}  // namespace

// The class id is part of both file names, so dumps of different classes do not overwrite each
// other.
vx_status dravel_mesh2cad_print_mesh(const dravel_options& options, const dravel_mesh2cad_class& cls) {
  const int id = static_cast<int>(cls.id);
  return write_both(cls, dravel_debug_path(options, vx_format("dump-%ld_uv.mesh", id)),
                    dravel_debug_path(options, vx_format("dump-%ld_xyz.mesh", id)));
}

vx_status dravel_mesh2cad_dump_tessellation(const dravel_mesh2cad_class& cls, const vx_string& base) {
  return write_both(cls, base + ".uv.mesh", base + ".xyz.mesh");
}

vx_status dravel_mesh2cad_flat_dump_triangulation(const dravel_options& options, const dravel_mesh2cad_class& cls) {
  if (!cls.triangulation) return VX_ERROR;
  const int id = static_cast<int>(cls.id);
  return vx_guard([&] {
    // The files are written before the check, so a triangulation that fails it can still be looked
    // at.
    VX_TRY(dravel_d2d_write_debug_mesh(*cls.triangulation,
                                       dravel_debug_path(options, vx_format("delaunay2d_e_%ld_uv.mesh", id)),
                                       dravel_debug_path(options, vx_format("delaunay2d_e_%ld_xyz.mesh", id))));
    return dravel_d2d_check(*cls.triangulation);
  });
}
