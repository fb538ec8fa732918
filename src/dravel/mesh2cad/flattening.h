// The flattening's helpers that the patch growth and the flat faces share. The flattening itself is declared with
// the classes.
#pragma once

#include "dravel/mesh2cad/classes.h"
#include "dravel/options.h"

// Room for n more vertices, or one more triangle, in the class's tessellation: by a fifth plus 11 at a time.
void dravel_mesh2cad_tess_reserve_vertices(dravel_mesh2cad_class& cls, int n);
void dravel_mesh2cad_tess_reserve_triangle(dravel_mesh2cad_class& cls);

// Debug dumps of a flat class: its tessellation in uv and in space ("dump-<id>_uv.mesh", "dump-<id>_xyz.mesh" in the
// debug directory, or "<base>.uv.mesh" and "<base>.xyz.mesh"), and its triangulation ("delaunay2d_e_<id>_uv.mesh" and
// "..._xyz.mesh" in the debug directory).
vx_status dravel_mesh2cad_print_mesh(const dravel_options& options, const dravel_mesh2cad_class& cls);
vx_status dravel_mesh2cad_dump_tessellation(const dravel_mesh2cad_class& cls, const vx_string& base);
vx_status dravel_mesh2cad_flat_dump_triangulation(const dravel_options& options, const dravel_mesh2cad_class& cls);
