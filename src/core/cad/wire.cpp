// Wires: callback curves, polylines and copies.
#include "core/cad/entities.h"
#include "util/checked_point.h"

namespace {

using wire_ref = core_ref<vornix_cad_wire>;

// The curve callback of a polyline wire; `data` is the wire itself. The support's parameter is its
// length along xyz, and `locate` clamps t to the ends. Points (0,0,0), (3,0,0), (3,4,0) get the
// parameters 0, 3, 7, so t = 5 falls halfway along the second segment: the point is (3,2,0), the
// first derivative (0,1,0) and the second zero.
vx_status evaluate_polyline(double t, double* xyz, double* first, double* second, void* data) {
  const core_polyline& line = static_cast<const vornix_cad_wire*>(data)->support;
  line.evaluate(line.xyz(), t, xyz, first, second);
  return VX_OK;
}

// Adapts the wire's own curve to the sampler. The uv of a sample keeps its default, so it passes
// the straightness test and xyz alone decides where an interval is halved.
vx_status sample_wire(core_sample* sample, void* data) {
  return static_cast<const vornix_cad_wire*>(data)->curve(sample->t, sample->xyz.data(), nullptr, nullptr);
}

// The wire arrives with one reference. Attaching gives that reference to the list of the CAD, and
// `release` then returns the bare pointer without dropping it. Without a CAD the reference goes to
// the caller.
vornix_cad_wire* hand_out(wire_ref wire, vornix_cad* cad, int id) {
  wire->identify(id);
  if (cad) vx_tolerate(vornix_cad_wire_attach(wire.get(), cad));
  return wire.release();
}

}  // namespace

vornix_cad_wire* vornix_cad_wire_new(vornix_cad* cad, int32_t id, double tmin, double tmax, vornix_curve_fn curve,
                                     void* user_data) {
  if (!curve || !core_is_range(tmin, tmax)) return nullptr;
  return core_construct([&]() -> vornix_cad_wire* {
    auto wire = wire_ref::make();
    wire->tmin = tmin;
    wire->tmax = tmax;
    // Must be set before sampling, since `sample_wire` calls it through the wire.
    wire->curve = {curve, user_data};
    core_polyline_draft draft;
    if (core_sample_curve({sample_wire, wire.get()}, tmin, tmax, draft) != VX_OK) return nullptr;
    // The draft's own t is kept, so the support and the curve share one parameter.
    wire->support = core_polyline::load(draft, false);
    return hand_out(std::move(wire), cad, id);
  });
}

vornix_cad_wire* vornix_cad_wire_new_newton1(vornix_cad* cad, int32_t id, int32_t count, const double* xyz) {
  if (count < 2 || !xyz) return nullptr;
  return core_construct([&] {
    auto wire = wire_ref::make();
    wire->support = core_polyline::load(count, nullptr, nullptr, xyz);
    // No t was given to `load`, so the last parameter is the whole length of the polyline.
    wire->tmax = wire->support.t().back();
    // A bare pointer, not a counted one: a reference from the wire to itself would keep it alive
    // for ever.
    wire->curve = {evaluate_polyline, wire.get()};
    return hand_out(std::move(wire), cad, id);
  });
}

vornix_cad_wire* vornix_cad_wire_new_copy(const vornix_cad_wire* source) {
  if (!source) return nullptr;
  return core_construct([&] {
    auto wire = wire_ref::make();
    // Assigning through the base copies just the attributes and leaves the rest of the new record
    // as it was made.
    static_cast<core_wire_attributes&>(*wire) = *source;
    wire->source = wire_ref(source);
    return wire.release();
  });
}

// Makes no new record: it adds a reference and returns the same pointer, so each clone needs a
// delete of its own.
vornix_cad_wire* vornix_cad_wire_clone(vornix_cad_wire* wire) { return wire_ref(wire).release(); }

// Takes over the caller's reference. The flag admits a wire to a list once; a second call returns
// VX_ERROR and leaves the reference alone.
vornix_status vornix_cad_wire_attach(vornix_cad_wire* wire, vornix_cad* cad) {
  if (!wire || !cad || wire->attached) return VX_ERROR;
  return vx_guard([&] {
    // The slot comes first: after a failure the reference is still the caller's.
    wire_ref& slot = cad->wires.emplace_back();
    slot = wire_ref::adopt(wire);
    wire->attached = true;
  });
}

// The temporary drops one reference as it dies; the record stays while a clone, a copy's `source`
// or a CAD still holds another.
void vornix_cad_wire_delete(vornix_cad_wire* wire) { wire_ref::adopt(wire); }

vornix_status vornix_cad_wire_curve(const vornix_cad_wire* wire, double t, double* xyz, double* first_derivative,
                                    double* second_derivative) {
  return wire ? vx_checked_point<vec3>(wire->curve(t, xyz, first_derivative, second_derivative), xyz) : VX_ERROR;
}

// Copies nothing: the pointers lead into the block that the wire's support holds.
vornix_status vornix_cad_wire_get_support_vertices(const vornix_cad_wire* wire, int32_t* count, const double** t,
                                                   const double** xyz) {
  if (!wire) return VX_ERROR;
  core_put(count, wire->support.size());
  core_put(t, wire->support.size() == 0 ? nullptr : wire->support.t().data());
  core_put(xyz, core_coordinates_of(wire->support.xyz()));
  return VX_OK;
}

// Follows the copies back to the wire that has no source: for C copied from B copied from A, it
// answers A. The parameter is returned unchanged, and the range is that of the wire found.
vornix_status vornix_cad_wire_get_original_geometry(const vornix_cad_wire* wire, double t, vornix_cad_wire** original,
                                                    double* original_t, double* original_tmin, double* original_tmax) {
  while (wire && wire->source) wire = wire->source.get();
  core_put(original, const_cast<vornix_cad_wire*>(wire));
  core_put(original_t, t);
  return vornix_cad_wire_get_range(wire, original_tmin, original_tmax);
}

vornix_status vornix_cad_wire_set_discrete_definition(vornix_cad_wire* wire, vornix_mesh* mesh) {
  return core_set(wire, &vornix_cad_wire::discrete_mesh, mesh);
}

vornix_status vornix_cad_wire_get_discrete_definition(const vornix_cad_wire* wire, vornix_mesh** mesh) {
  return core_get(wire, &vornix_cad_wire::discrete_mesh, mesh);
}

vornix_status vornix_cad_wire_has_discrete_definition(const vornix_cad_wire* wire, int32_t* flag) {
  return core_get(
      wire, [](auto& w) { return w.discrete_mesh != nullptr; }, flag);
}
