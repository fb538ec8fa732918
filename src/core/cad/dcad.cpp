// Discretisations imposed on the edges and wires of a model.
#include "vornix/dcad.h"

#include "core/cad/entities.h"

// What is recorded for one curve, be it an edge or a wire. A record comes into being when it is
// first asked for and can be filled at leisure: the queries pass over it until
// VORNIX_DISCRETIZATION_IMPOSED is among its properties.
template <class Curve>
struct core_discretization {
  // The tag sits outside the core_sample base, so set_position, which assigns a whole sample
  // through a pointer to the base, moves a vertex without losing its tag.
  struct vertex : core_sample {
    int tag = 0;
  };

  core_ref<Curve> curve;  // held, so that no other curve can come to have its address
  vx_vector<vertex> vertices;
  int properties = 0;
};

struct vornix_dcad_edge_discretization : core_discretization<vornix_cad_edge> {};
struct vornix_dcad_wire_discretization : core_discretization<vornix_cad_wire> {};

// The tables are keyed by the address of a curve, not by its id, so two edges with the same id
// have separate records.
struct vornix_dcad : core_attached {
  // A plain pointer that holds no reference, unlike the curves in the records.
  vornix_cad* cad = nullptr;
  // Callers receive pointers to the values of these two tables and go on writing through them, so
  // a value must stay where it is when other curves are added.
  core_lookup<const vornix_cad_edge*, vornix_dcad_edge_discretization> edges;
  core_lookup<const vornix_cad_wire*, vornix_dcad_wire_discretization> wires;
};

namespace {

// `table` is a pointer to one of the two members of vornix_dcad, which lets edges and wires share
// the body. A second call for the same curve returns the same record, with its vertices and
// properties as they were left.
template <class Table, class Curve, class Record>
vx_status find_or_create(vornix_dcad* dcad, Table table, const Curve* curve, Record** discretization) {
  if (!dcad || !curve) return VX_ERROR;
  return vx_guard([&] {
    // Creates an empty record if the curve has none. Null curves were refused above, so a null key
    // never enters a table; find_imposed can therefore be given null and finds nothing.
    Record& record = (dcad->*table)[curve];
    record.curve = core_ref(curve);
    core_put(discretization, &record);
  });
}

// A missing record and one that is not imposed give the same answer, null. The cast is there
// because the public queries take a const vornix_dcad and still hand out a record that can be
// modified.
template <class Curve, class Record>
Record* find_imposed(const core_lookup<const Curve*, Record>& table, const Curve* curve) {
  const auto found = table.find(curve);
  const bool imposed = found != table.end() && (found->second.properties & VORNIX_DISCRETIZATION_IMPOSED) != 0;
  return imposed ? const_cast<Record*>(&found->second) : nullptr;
}

// Null for an unknown vertex, which the accessors then refuse.
template <class Record>
auto* vertex_at(Record* record, int index) {
  // Turns an index counted from 1 into a pointer, so index 1 is vertices[0]. With a const record
  // the result is a pointer to const, so the same function serves setters and getters.
  return record && core_has_entry(record->vertices, index) ? &record->vertices[index - 1] : nullptr;
}

// `vertex` comes straight from vertex_at, so this null test is also where an index out of range is
// refused. Nothing is written unless both pointers are there.
vx_status set_position(core_sample* vertex, double t, vec2 uv, const double* xyz) {
  if (!vertex || !xyz) return VX_ERROR;
  *vertex = {t, uv, vec3::load(xyz)};
  return VX_OK;
}

vx_status get_position(const core_sample* vertex, double* t, double* uv, double* xyz) {
  if (!vertex) return VX_ERROR;
  core_put(t, vertex->t);
  core_put(uv, vertex->uv);
  core_put(xyz, vertex->xyz);
  return VX_OK;
}

}  // namespace

// The result belongs to the caller, who gives it back with vornix_dcad_delete.
vornix_dcad* vornix_dcad_new(vornix_cad* cad) {
  if (!cad) return nullptr;
  return core_construct([&] {
    auto dcad = core_new_attached<vornix_dcad>(cad->context);
    dcad->cad = cad;
    return dcad.release();
  });
}

// The records live inside the tables, so the discretization pointers obtained from this object end
// with it.
void vornix_dcad_delete(vornix_dcad* dcad) { vx_delete(dcad); }

vornix_status vornix_dcad_get_cad(const vornix_dcad* dcad, vornix_cad** cad) {
  return core_get(dcad, &vornix_dcad::cad, cad);
}

// Creates a record for exactly this edge. It does not turn to the source of an affine edge as the
// query below does, so an affine image can be given a discretization of its own, which then comes
// before that of its source.
vornix_status vornix_dcad_get_edge_discretization(vornix_dcad* dcad, const vornix_cad_edge* edge,
                                                  vornix_dcad_edge_discretization** discretization) {
  return find_or_create(dcad, &vornix_dcad::edges, edge, discretization);
}

vornix_status vornix_dcad_get_wire_discretization(vornix_dcad* dcad, const vornix_cad_wire* wire,
                                                  vornix_dcad_wire_discretization** discretization) {
  return find_or_create(dcad, &vornix_dcad::wires, wire, discretization);
}

vornix_status vornix_dcad_query_edge_discretization(const vornix_dcad* dcad, const vornix_cad_edge* edge,
                                                    vornix_dcad_edge_discretization** discretization) {
  // Cleared first, so that a refused call does not leave an old pointer with the caller.
  core_put(discretization, nullptr);
  if (!dcad || !edge) return VX_ERROR;
  // An affine edge is still its source, with the same t.
  while (edge->affine && !find_imposed(dcad->edges, edge)) edge = edge->source.get();
  // The walk ends at the first edge with an imposed record or at one that is not affine. If B is
  // an affine image of A and A alone is imposed, asking for B gives the record of A. Finding none
  // is not an error: the result is null with VX_OK.
  core_put(discretization, find_imposed(dcad->edges, edge));
  return VX_OK;
}

vornix_status vornix_dcad_query_wire_discretization(const vornix_dcad* dcad, const vornix_cad_wire* wire,
                                                    vornix_dcad_wire_discretization** discretization) {
  // Wires have no affine images to walk through, so one look at the table is enough.
  core_put(discretization, dcad ? find_imposed(dcad->wires, wire) : nullptr);
  return dcad && wire ? VX_OK : VX_ERROR;
}

vornix_status vornix_dcad_edge_discretization_set_vertex_coordinates(vornix_dcad_edge_discretization* discretization,
                                                                     int32_t index, double t, const double* uv,
                                                                     const double xyz[3]) {
  if (!discretization) return VX_ERROR;
  vec2 position = uv ? vec2::load(uv) : vec2();
  // Without uv the position is computed from the curve that the record holds. For a record found
  // through an affine edge that curve is the source, so the uv are those of the source. A curve
  // that fails ends the call here, before the vertex is touched.
  if (!uv) VX_TRY(discretization->curve->curve(t, position.data(), nullptr, nullptr));
  return set_position(vertex_at(discretization, index), t, position, xyz);
}

vornix_status vornix_dcad_edge_discretization_get_vertex_coordinates(
    const vornix_dcad_edge_discretization* discretization, int32_t index, double* t, double uv[2], double xyz[3]) {
  return get_position(vertex_at(discretization, index), t, uv, xyz);
}

vornix_status vornix_dcad_wire_discretization_set_vertex_coordinates(vornix_dcad_wire_discretization* discretization,
                                                                     int32_t index, double t, const double xyz[3]) {
  // A wire has no uv to give, so a default one fills the sample, and the getter below passes null
  // in its place.
  return set_position(vertex_at(discretization, index), t, {}, xyz);
}

vornix_status vornix_dcad_wire_discretization_get_vertex_coordinates(
    const vornix_dcad_wire_discretization* discretization, int32_t index, double* t, double xyz[3]) {
  return get_position(vertex_at(discretization, index), t, nullptr, xyz);
}

// The accessors that edges and wires have in common.
#define DISCRETIZATION_ACCESSORS(Record)                                                             \
  vornix_status Record##_set_vertex_count(Record* record, int32_t count) {                           \
    return record && count >= 0 ? vx_guard([&] { record->vertices.resize(count); }) : VX_ERROR;      \
  }                                                                                                  \
  vornix_status Record##_get_vertex_count(const Record* record, int32_t* count) {                    \
    return core_get_count(record, &Record::vertices, count);                                         \
  }                                                                                                  \
  vornix_status Record##_set_vertex_tag(Record* record, int32_t index, int32_t tag) {                \
    return core_set(vertex_at(record, index), &Record::vertex::tag, tag);                            \
  }                                                                                                  \
  vornix_status Record##_get_vertex_tag(const Record* record, int32_t index, int32_t* tag) {         \
    return core_get(vertex_at(record, index), &Record::vertex::tag, tag);                            \
  }                                                                                                  \
  vornix_status Record##_set_property(Record* record, int32_t property) {                            \
    return record ? core_set(record, &Record::properties, record->properties | property) : VX_ERROR; \
  }                                                                                                  \
  vornix_status Record##_query_property(const Record* record, int32_t property, int32_t* flag) {     \
    return core_get(                                                                                 \
        record, [&](auto& r) { return (r.properties & property) != 0; }, flag);                      \
  }

// The count has to be set before vertices can be written, since an index beyond it is refused.
// Resizing keeps the vertices that still fit and gives new ones tag 0. A negative count is refused
// before resize, where it would turn into a huge unsigned size. Setting a property adds bits to
// those present, and no accessor here removes them.
DISCRETIZATION_ACCESSORS(vornix_dcad_edge_discretization)
DISCRETIZATION_ACCESSORS(vornix_dcad_wire_discretization)
