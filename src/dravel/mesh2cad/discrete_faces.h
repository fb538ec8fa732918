// What the builders of planar and flat discrete faces share: the face's attributes, its edges, points and subdomain
// sides, and the evaluators and data functions of both kinds.
#pragma once

#include "dravel/mesh2cad/mesh2cad.h"

// The id of a face built with `id`: on the hybrid road it lies above the host's face ids.
int dravel_mesh2cad_built_face_id(const dravel_mesh2cad& context, int id);

// Tag, uid (the class's face number) and orientation of a face made from a class.
vx_status dravel_mesh2cad_start_discrete_face(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                              vornix_cad_face* face, int tag);

// The points of a face's inner corners, for the builders of its kind.
using dravel_mesh2cad_points_fn = vx_status (*)(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                                vornix_cad_face* face);

// The face's edges, its points when the mesh has corners or free lines, and its subdomain sides.
vx_status dravel_mesh2cad_bound_discrete_face(dravel_mesh2cad& context, vornix_dcad* dcad, dravel_mesh2cad_class& cls,
                                              vornix_cad_face* face, dravel_mesh2cad_points_fn points);

// A CAD point at a corner vertex, which then stands in the face until the face is finished.
vx_status dravel_mesh2cad_add_corner_point(dravel_mesh2cad& context, vornix_cad_face* face, int vertex, vec2 uv);

// The evaluator and data functions of planar faces, whose data is the class's plane, shared by the copies of a face.
vornix_status dravel_mesh2cad_plane_evaluate(const double uv[2], double* xyz, double* su, double* sv, double* suu,
                                             double* suv, double* svv, void* plane);
void* dravel_mesh2cad_plane_data_clone(void* plane);
void dravel_mesh2cad_plane_data_delete(void* plane);

// The evaluator of flat faces, whose data is the class's tessellation.
vornix_status dravel_mesh2cad_flat_evaluate(const double uv[2], double* xyz, double* su, double* sv, double* suu,
                                            double* suv, double* svv, void* tessellation);
// The weights (b, c) of corners 1 and 2 of tessellation triangle t at a uv, as the evaluator takes them.
vec2 dravel_mesh2cad_flat_weights(const dravel_mesh2cad_tessellation& tessellation, int t, vec2 uv);
// The uv grid and the per-triangle derivatives.
vx_status dravel_mesh2cad_flat_prepare(dravel_mesh2cad_tessellation& tessellation);
// Second derivatives more than 3 times the median of their two rings are brought down to it.
vx_status dravel_mesh2cad_flat_limit_curvature(dravel_mesh2cad_tessellation& tessellation);
// The input's mid-side nodes on the tessellation's sides.
vx_status dravel_mesh2cad_flat_second_order_nodes(dravel_mesh2cad_tessellation& tessellation,
                                                  const dravel_mesh2cad& context);
