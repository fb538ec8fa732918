/* Discretised CADs: the vertices that a host imposes on edges and wires of a model. */
#pragma once

#include <stdint.h>

#include "vornix/base.h"
#include "vornix/cad.h"

VORNIX_BEGIN_DECLS

typedef struct vornix_dcad vornix_dcad;
typedef struct vornix_dcad_edge_discretization vornix_dcad_edge_discretization;
typedef struct vornix_dcad_wire_discretization vornix_dcad_wire_discretization;

enum vornix_discretization_property {
  VORNIX_DISCRETIZATION_IMPOSED = 1,    /* without it the mesher ignores the record */
  VORNIX_DISCRETIZATION_FREE_START = 2, /* the first listed vertex is not the start of the curve */
  VORNIX_DISCRETIZATION_FREE_END = 4    /* the last listed vertex is not the end of the curve */
};

/* An empty DCAD, attached to the model's context. It does not own the model. */
VORNIX_API vornix_dcad* vornix_dcad_new(vornix_cad* cad);
VORNIX_API void vornix_dcad_delete(vornix_dcad* dcad);
VORNIX_API vornix_status vornix_dcad_get_cad(const vornix_dcad* dcad, vornix_cad** cad);

/* ---- Edges: impose a discretisation on one use of an id only ---- */

/* The record of the edge, created empty when it has none. It belongs to the DCAD. */
VORNIX_API vornix_status vornix_dcad_get_edge_discretization(vornix_dcad* dcad, const vornix_cad_edge* edge,
                                                             vornix_dcad_edge_discretization** discretization);
/* The record of the edge if it is imposed; otherwise null, with VORNIX_OK. */
VORNIX_API vornix_status vornix_dcad_query_edge_discretization(const vornix_dcad* dcad, const vornix_cad_edge* edge,
                                                               vornix_dcad_edge_discretization** discretization);
/* Changing the count keeps the remaining vertices. */
VORNIX_API vornix_status
vornix_dcad_edge_discretization_set_vertex_count(vornix_dcad_edge_discretization* discretization, int32_t count);
VORNIX_API vornix_status
vornix_dcad_edge_discretization_get_vertex_count(const vornix_dcad_edge_discretization* discretization, int32_t* count);
/* Vertices are listed by increasing t. When setting, uv may be null: it then comes from the edge's curve. */
VORNIX_API vornix_status vornix_dcad_edge_discretization_set_vertex_coordinates(
    vornix_dcad_edge_discretization* discretization, int32_t index, double t, const double* uv, const double xyz[3]);
VORNIX_API vornix_status vornix_dcad_edge_discretization_get_vertex_coordinates(
    const vornix_dcad_edge_discretization* discretization, int32_t index, double* t, double uv[2], double xyz[3]);
VORNIX_API vornix_status vornix_dcad_edge_discretization_set_vertex_tag(vornix_dcad_edge_discretization* discretization,
                                                                        int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_dcad_edge_discretization_get_vertex_tag(
    const vornix_dcad_edge_discretization* discretization, int32_t index, int32_t* tag);
/* Bits of vornix_discretization_property. */
VORNIX_API vornix_status vornix_dcad_edge_discretization_set_property(vornix_dcad_edge_discretization* discretization,
                                                                      int32_t property);
VORNIX_API vornix_status vornix_dcad_edge_discretization_query_property(
    const vornix_dcad_edge_discretization* discretization, int32_t property, int32_t* flag);

/* ---- Wires ---- */

/* The record of the wire, created empty when it has none. It belongs to the DCAD. */
VORNIX_API vornix_status vornix_dcad_get_wire_discretization(vornix_dcad* dcad, const vornix_cad_wire* wire,
                                                             vornix_dcad_wire_discretization** discretization);
/* The record of the wire if it is imposed; otherwise null, with VORNIX_OK. */
VORNIX_API vornix_status vornix_dcad_query_wire_discretization(const vornix_dcad* dcad, const vornix_cad_wire* wire,
                                                               vornix_dcad_wire_discretization** discretization);
/* Changing the count keeps the remaining vertices. */
VORNIX_API vornix_status
vornix_dcad_wire_discretization_set_vertex_count(vornix_dcad_wire_discretization* discretization, int32_t count);
VORNIX_API vornix_status
vornix_dcad_wire_discretization_get_vertex_count(const vornix_dcad_wire_discretization* discretization, int32_t* count);
/* Vertices are listed by increasing t. */
VORNIX_API vornix_status vornix_dcad_wire_discretization_set_vertex_coordinates(
    vornix_dcad_wire_discretization* discretization, int32_t index, double t, const double xyz[3]);
VORNIX_API vornix_status vornix_dcad_wire_discretization_get_vertex_coordinates(
    const vornix_dcad_wire_discretization* discretization, int32_t index, double* t, double xyz[3]);
VORNIX_API vornix_status vornix_dcad_wire_discretization_set_vertex_tag(vornix_dcad_wire_discretization* discretization,
                                                                        int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_dcad_wire_discretization_get_vertex_tag(
    const vornix_dcad_wire_discretization* discretization, int32_t index, int32_t* tag);
/* Bits of vornix_discretization_property. */
VORNIX_API vornix_status vornix_dcad_wire_discretization_set_property(vornix_dcad_wire_discretization* discretization,
                                                                      int32_t property);
VORNIX_API vornix_status vornix_dcad_wire_discretization_query_property(
    const vornix_dcad_wire_discretization* discretization, int32_t property, int32_t* flag);

VORNIX_END_DECLS
