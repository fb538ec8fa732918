// Faces and their points.
#include "core/cad/entities.h"
#include "core/mesh.h"
#include "util/checked_point.h"

namespace {

using face_ref = core_ref<vornix_cad_face>;

// Every face that leaves through a constructor or vornix_cad_face_clone passes here. The holder is
// counted before the reference is let go as a raw pointer, and vornix_cad_face_delete takes back
// one of each. References kept inside the model, such as `source` or an edge's `face`, are not
// holders, so they cannot keep the cycle between a face and its edges alive.
vornix_cad_face* hand_out(face_ref face) {
  ++face->holders;
  return face.release();
}

// Only the attributes base is assigned: surface, range, ids and meshes come along, while edges,
// points, the model, the translator and the clone and delete functions start out empty. The
// reference to the source keeps alive whatever user data the copied surface still points to.
face_ref derive(const vornix_cad_face& source) {
  auto face = face_ref::make();
  static_cast<core_face_attributes&>(*face) = source;
  face->source = face_ref(&source);
  return face;
}

// A caller may ask for some derivatives only, so a null pointer is skipped.
void divide(double* derivative, double factor) {
  if (derivative) (vec3::load(derivative) / factor).store(derivative);
}

// The surface of an affine face, whose `data` is that face itself. The uv is taken back to the
// source and evaluated there; by the chain rule each derivative is then divided by the scale once
// per differentiation. With a u scale of 2, a source su of (4, 0, 0) becomes (2, 0, 0), and suu is
// divided by 4. The position needs no change. The scale is never zero, since core_affine_map::load
// refuses that.
vx_status evaluate_affine(const double uv[2], double* xyz, double* su, double* sv, double* suu, double* suv,
                          double* svv, void* data) {
  const vornix_cad_face& face = *static_cast<const vornix_cad_face*>(data);
  const vec2 source_uv = face.affine->invert(vec2::load(uv));
  VX_TRY(face.source->surface(source_uv.data(), xyz, su, sv, suu, suv, svv));
  const vec2 scale = face.affine->scale;
  divide(su, scale.x);
  divide(sv, scale.y);
  divide(suu, scale.x * scale.x);
  divide(suv, scale.x * scale.y);
  divide(svv, scale.y * scale.y);
  return VX_OK;
}

// One finite bound is enough: a face limited in u only counts as bounded.
bool is_bounded(const vornix_cad_face& face) {
  return face.range.min != core_unbounded_range.min || face.range.max != core_unbounded_range.max;
}

}  // namespace

vornix_cad_face* vornix_cad_face_new(vornix_cad* cad, int32_t id, vornix_surface_fn surface, void* user_data) {
  if (!surface) return nullptr;
  return core_construct([&] {
    auto face = face_ref::make();
    face->identify(id);
    face->surface = {surface, user_data};
    // Attaching is optional and its failure is tolerated. It happens while the local reference
    // still owns the face.
    if (cad) vx_tolerate(vornix_cad_face_attach(face.get(), cad));
    return hand_out(std::move(face));
  });
}

// With a clone function the copy gets user data of its own, and the delete function to free it.
// Without one it shares the data of the source and gets no delete function, so the data is freed
// once, by the source, which the copy keeps alive.
vornix_cad_face* vornix_cad_face_new_copy(const vornix_cad_face* source) {
  if (!source) return nullptr;
  return core_construct([&] {
    face_ref face = derive(*source);
    if (source->clone_data) {
      // The delete function is set only after the data has been replaced. Until then the copy
      // holds the pointer of the source, and destroying a half-made copy must not free it.
      face->surface.data = vx_allocated(source->clone_data(source->surface.data));
      face->clone_data = source->clone_data;
      face->delete_data = source->delete_data;
    }
    return hand_out(std::move(face));
  });
}

// The new face stores no geometry: it evaluates its source through the map. It takes the given id
// but keeps the uid and original ids of the source. A missing or non-invertible map gives null.
vornix_cad_face* vornix_cad_face_new_pafftrans(const vornix_cad_face* source, int32_t id, const double scale[2],
                                               const double shift[2]) {
  const auto map = core_affine_map::load(scale, shift);
  if (!source || !map) return nullptr;
  return core_construct([&] {
    face_ref face = derive(*source);
    face->id = id;
    face->affine = core_make_part<core_affine_map>(*map);
    // The data points to the face itself without a reference, as one would keep it alive for ever.
    // A copy of this face inherits the pointer, which stays valid because the copy holds this face
    // as its source.
    face->surface = {evaluate_affine, face.get()};
    // A negative scale swaps the ends, so the box is rebuilt around both mapped corners. With
    // scale -2 and shift 3, the u range [0, 1] maps to 3 and 1 and becomes [1, 3].
    face->range = box2::around(map->apply(source->range.min), map->apply(source->range.max));
    const vec2 periods = map->stretch(source->periods);
    // The larger of a value and its opposite is its absolute value: a period of 1 under scale -2
    // stays positive, as 2. The shift plays no part in a length.
    face->periods = upper(periods, -periods);
    return hand_out(std::move(face));
  });
}

// This adds a holder to the same face and duplicates nothing; vornix_cad_face_new_copy makes a
// separate record. Each clone needs its own vornix_cad_face_delete.
vornix_cad_face* vornix_cad_face_clone(vornix_cad_face* face) { return face ? hand_out(face_ref(face)) : nullptr; }

// A face belongs to one model at most, so a second attachment is refused. No count is raised here:
// the model takes over the hold that the caller had, and core_face_release gives it up through
// vornix_cad_face_delete. A caller who needs the face beyond the life of the model takes another
// hold with vornix_cad_face_clone.
vornix_status vornix_cad_face_attach(vornix_cad_face* face, vornix_cad* cad) {
  if (!face || !cad || face->cad) return VX_ERROR;
  return vx_guard([&] {
    // The list grows first, as that is the step that can run out of memory; `cad` is set only once
    // the face is really in the model.
    cad->faces.emplace_back(face);
    face->cad = cad;
    cad->forget_reference_uses();
  });
}

void vornix_cad_face_delete(vornix_cad_face* face) {
  // The adopted reference lasts until the function returns. Clearing the edges can drop the
  // references that they hold to this face, and without this one the face could be destroyed while
  // its own list is being emptied.
  const auto reference = face_ref::adopt(face);
  if (face && --face->holders == 0) face->edges.clear();
}

// The function runs on the surface data when the record is destroyed, which may be long after the
// last holder has left if a derived face still refers to it.
vornix_status vornix_cad_face_set_delete_function(vornix_cad_face* face, vornix_delete_fn function) {
  return core_set(face, &vornix_cad_face::delete_data, function);
}

vornix_status vornix_cad_face_set_clone_function(vornix_cad_face* face, vornix_clone_fn function) {
  return core_set(face, &vornix_cad_face::clone_data, function);
}

// Unlike the edge setters, this one refuses the unknown orientation: a face is forward unless told
// otherwise.
vornix_status vornix_cad_face_set_orientation(vornix_cad_face* face, int32_t orientation) {
  return core_is_orientation(orientation) ? core_set(face, &vornix_cad_face::orientation, orientation) : VX_ERROR;
}

vornix_status vornix_cad_face_get_edge_count(const vornix_cad_face* face, int32_t* count) {
  return core_get_count(face, &vornix_cad_face::edges, count);
}

vornix_status vornix_cad_face_get_edge(const vornix_cad_face* face, int32_t index, vornix_cad_edge** edge) {
  return core_get_entry(face, &vornix_cad_face::edges, index, edge);
}

vornix_status vornix_cad_face_get_point_count(const vornix_cad_face* face, int32_t* count) {
  return core_get_count(face, &vornix_cad_face::points, count);
}

vornix_status vornix_cad_face_get_point(const vornix_cad_face* face, int32_t index, vornix_cad_point** point) {
  return core_get_entry(face, &vornix_cad_face::points, index, point);
}

// Only xyz goes through vx_checked_point with the status; the derivatives come back as the
// callback wrote them.
vornix_status vornix_cad_face_surface(const vornix_cad_face* face, const double uv[2], double* xyz, double* su,
                                      double* sv, double* suu, double* suv, double* svv) {
  return face && uv ? vx_checked_point<vec3>(face->surface(uv, xyz, su, sv, suu, suv, svv), xyz) : VX_ERROR;
}

vornix_status vornix_cad_face_get_surf(const vornix_cad_face* face, vornix_surface_fn* surface, void** user_data) {
  return core_get_callback(face, &vornix_cad_face::surface, surface, user_data);
}

// A null range makes that direction unbounded, whatever it was before. Setting u to [0, 1] with a
// null v_range leaves v infinite both ways.
vornix_status vornix_cad_face_set_surface_parametric_range(vornix_cad_face* face, const double* u_range,
                                                           const double* v_range) {
  const auto bounds = [](const double* range) { return range ? vec2::load(range) : vec2{-vx_infinity, vx_infinity}; };
  const vec2 u = bounds(u_range), v = bounds(v_range);
  // The test is written as a negation so that a NaN bound is refused too. Equal bounds are
  // accepted.
  if (!(u[0] <= u[1] && v[0] <= v[1])) return VX_ERROR;
  return core_set(face, &vornix_cad_face::range, box2{{u[0], v[0]}, {u[1], v[1]}});
}

vornix_status vornix_cad_face_get_surface_parametric_range(const vornix_cad_face* face, double u_range[2],
                                                           double v_range[2]) {
  if (!face) return VX_ERROR;
  core_put(u_range, vec2{face->range.min.x, face->range.max.x});
  core_put(v_range, vec2{face->range.min.y, face->range.max.y});
  return VX_OK;
}

vornix_status vornix_cad_face_has_surface_parametric_range(const vornix_cad_face* face, int32_t* flag) {
  return core_get(face, is_bounded, flag);
}

// The uv is corrected in place by clamping, not by wrapping, even in a periodic direction: for a u
// range of [0, 1], 1.2 becomes 1 and `moved` is set.
vornix_status vornix_cad_face_check_point_parametric_range(const vornix_cad_face* face, double uv[2], int32_t* moved) {
  if (!face || !uv) return VX_ERROR;
  const vec2 clamped = face->range.clamp(vec2::load(uv));
  // This must come before the store, which overwrites the uv that is compared.
  core_put(moved, clamped != vec2::load(uv));
  clamped.store(uv);
  return VX_OK;
}

vornix_status vornix_cad_face_set_surface_periodicity(vornix_cad_face* face, int32_t u_periodic, int32_t v_periodic,
                                                      double u_period, double v_period) {
  if (!face) return VX_ERROR;
  // Set even when both directions are declared non-periodic, so that
  // vornix_cad_face_has_surface_periodicity can tell such a declaration from none at all.
  face->periodicity_declared = true;
  face->periodic = {u_periodic != 0, v_periodic != 0};
  face->periods = {u_period, v_period};
  return VX_OK;
}

vornix_status vornix_cad_face_get_surface_periodicity(const vornix_cad_face* face, int32_t* u_periodic,
                                                      int32_t* v_periodic, double* u_period, double* v_period) {
  if (!face) return VX_ERROR;
  core_put(u_periodic, face->periodic[0]);
  core_put(v_periodic, face->periodic[1]);
  core_put(u_period, face->periods.x);
  core_put(v_period, face->periods.y);
  return VX_OK;
}

vornix_status vornix_cad_face_has_surface_periodicity(const vornix_cad_face* face, int32_t* flag) {
  return core_get(face, &vornix_cad_face::periodicity_declared, flag);
}

// Walks from a derived face towards its source and undoes each affine map on the way, until it
// meets a face with a translator or one without a source. With scale 2 and shift 1, a u of 5
// becomes 2 on the source; a plain copy leaves it alone. The face given back is borrowed: no
// holder is counted for it.
vornix_status vornix_cad_face_get_original_geometry(const vornix_cad_face* face, const double uv[2],
                                                    vornix_cad_face** original, double original_uv[2], int32_t* extra) {
  if (!face || !uv) return VX_ERROR;
  vec2 position = vec2::load(uv);
  for (; face->source && !face->translator; face = face->source.get()) {
    if (face->affine) position = face->affine->invert(position);
  }

  // The face where the walk ended is the answer by default, and stands if the translator leaves
  // these values untouched. The translator writes to a separate uv, so it can still read its input
  // while it fills the result.
  auto* found = const_cast<vornix_cad_face*>(face);
  vec2 found_uv = position;
  int32_t found_extra = 0;
  if (face->translator) {
    VX_TRY(face->translator(position.data(), &found, found_uv.data(), &found_extra, face->surface.data));
  }
  core_put(original, found);
  core_put(original_uv, found_uv);
  core_put(extra, found_extra);
  return VX_OK;
}

vornix_status vornix_cad_face_set_original_geometry_translator(vornix_cad_face* face, vornix_translator_fn translator) {
  return core_set(face, &vornix_cad_face::translator, translator);
}

vornix_status vornix_cad_face_set_tessellator(vornix_cad_face* face, vornix_tessellator_fn tessellator,
                                              void* user_data) {
  return core_set(face, &vornix_cad_face::tessellator, core_callback<vornix_tessellator_fn>{tessellator, user_data});
}

vornix_status vornix_cad_face_get_tessellator(const vornix_cad_face* face, vornix_tessellator_fn* tessellator,
                                              void** user_data) {
  return core_get_callback(face, &vornix_cad_face::tessellator, tessellator, user_data);
}

vornix_status vornix_cad_face_has_tessellator(const vornix_cad_face* face, int32_t* flag) {
  return core_get(
      face, [](auto& f) { return bool(f.tessellator); }, flag);
}

// A uv mesh is accepted only along with a mesh, while a mesh may come alone; two nulls remove the
// definition. The face keeps bare pointers and never frees the meshes.
vornix_status vornix_cad_face_set_discrete_definition(vornix_cad_face* face, vornix_mesh* uv_mesh, vornix_mesh* mesh) {
  if (!face || (uv_mesh && !mesh)) return VX_ERROR;
  face->discrete_uv_mesh = uv_mesh;
  face->discrete_mesh = mesh;
  return VX_OK;
}

vornix_status vornix_cad_face_get_discrete_definition(const vornix_cad_face* face, vornix_mesh** uv_mesh,
                                                      vornix_mesh** mesh) {
  VX_TRY(core_get(face, &vornix_cad_face::discrete_uv_mesh, uv_mesh));
  return core_get(face, &vornix_cad_face::discrete_mesh, mesh);
}

vornix_status vornix_cad_face_has_discrete_definition(const vornix_cad_face* face, int32_t* flag) {
  return core_get(
      face, [](auto& f) { return f.discrete_mesh != nullptr; }, flag);
}

// The discrete definition must be set first, since its mesh gives the length of both arrays. The
// numbers are copied, so the caller keeps its arrays, and a null array empties the list.
vornix_status vornix_cad_face_discrete_set_geometry_mapping(vornix_cad_face* face, const int32_t* vertices,
                                                            const int32_t* triangles) {
  if (!face || !face->discrete_mesh) return VX_ERROR;
  return vx_guard([&] {
    face->host_vertex_numbers.assign(vertices, vertices + (vertices ? face->discrete_mesh->vertices.count : 0));
    face->host_triangle_numbers.assign(triangles, triangles + (triangles ? face->discrete_mesh->triangles.count : 0));
  });
}

// The pointers lead into the lists of the face, so they last only until the mapping is set again
// or the face is destroyed.
vornix_status vornix_cad_face_discrete_get_geometry_mapping(const vornix_cad_face* face, const int32_t** vertices,
                                                            const int32_t** triangles) {
  if (!face) return VX_ERROR;
  core_put(vertices, core_data_or_null(face->host_vertex_numbers));
  core_put(triangles, core_data_or_null(face->host_triangle_numbers));
  return VX_OK;
}

vornix_status vornix_cad_face_impose_discrete_geometry(vornix_cad_face* face) {
  return core_set(face, &vornix_cad_face::imposed, true);
}

vornix_status vornix_cad_face_geometry_is_imposed(const vornix_cad_face* face, int32_t* flag) {
  return core_get(face, &vornix_cad_face::imposed, flag);
}

// The face owns the point, and the pointer given back is borrowed. Each point is allocated on its
// own, so adding more does not move it. Ids are not checked for duplicates.
vornix_cad_point* vornix_cad_point_new(vornix_cad_face* face, int32_t id, const double uv[2]) {
  if (!face || !uv) return nullptr;
  return core_construct([&] {
    return face->points.emplace_back(vx_make<vornix_cad_point>(vornix_cad_point{id, vec2::load(uv)})).get();
  });
}

vornix_status vornix_cad_point_get_uv(const vornix_cad_point* point, double uv[2]) {
  return core_get(point, &vornix_cad_point::uv, uv);
}
