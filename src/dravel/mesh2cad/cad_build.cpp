// The CAD and DCAD of the classes: one face per class, and a wire per free line.
#include "dravel/mesh2cad/mesh2cad.h"

namespace {

using face_flag = dravel_mesh2cad_face_flag;
using class_type = dravel_mesh2cad_class_type;

// A flat face of thousands of triangles takes milliseconds to build; a polygonal one next to nothing.
constexpr int kFacesPerPoll = 4;

int count_owners(const dravel_mesh2cad_mesh& mesh) {
  return static_cast<int>(std::ranges::count_if(
      mesh.faces, [](const dravel_mesh2cad_face& f) { return f.owner_class && f.owns_class(); }));
}

bool is_polygonal(const dravel_mesh2cad_class& cls, const dravel_mesh2cad_face& face) {
  return cls.is(class_type::plane) && face.flags.any(face_flag::required);
}

vx_status build_face(dravel_mesh2cad& context, vornix_cad* cad, vornix_dcad* dcad, int f) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  const dravel_mesh2cad_face& face = mesh.face(f);
  dravel_mesh2cad_class& cls = *face.owner_class;
  const int number = static_cast<int>(cls.face_number);
  if (is_polygonal(cls, face)) {
    const int* twin = mesh.quadrilateral_twins.find(f);
    return twin ? dravel_mesh2cad_build_polygonal_quadrangle(context, cad, cls, f, *twin)
                : dravel_mesh2cad_build_polygonal_triangle(context, cad, cls, f);
  }
  // A planar face has the negative of its number as id; on the hybrid road its id lies above the host's ids instead.
  const int plane_id = context.hybrid ? number : -number;
  if (cls.is(class_type::plane)) return dravel_mesh2cad_build_plane_face(context, cad, dcad, cls, plane_id, face.tag);
  if (cls.is(class_type::flat)) return dravel_mesh2cad_build_flat_face(context, cad, dcad, cls, number, face.tag);
  return VX_OK;
}

// The number of a class's face. On the mesh road, faces built by callback are numbered by their place among the
// CAD's faces, polygonal ones down from the number of classes, and a seed that fits no plane, which makes no face,
// after the built ones, so that numbers and places agree. On the hybrid road every class is numbered upwards in face
// order.
struct face_numbering {
  int polygonal = 0;
  vx_int_array seeds;
};

bool number_class(dravel_mesh2cad& context, int f, face_numbering& numbering) {
  const dravel_mesh2cad_face& face = context.structure->face(f);
  dravel_mesh2cad_class& cls = *face.owner_class;
  if (context.hybrid) {
    cls.face_number = ++context.cad_face_counter;
    return !cls.is(class_type::unfit_seed);
  }
  if (cls.is(class_type::unfit_seed)) {
    numbering.seeds.push_back(f);
    return false;
  }
  cls.face_number = is_polygonal(cls, face) ? numbering.polygonal-- : ++context.cad_face_counter;
  return true;
}

}  // namespace

vx_status dravel_mesh2cad_build_class_faces(dravel_mesh2cad& context, vornix_cad* cad, vornix_dcad* dcad) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  face_numbering numbering{.polygonal = count_owners(mesh)};
  for (int f = 1, built = 0; f <= mesh.face_count(); ++f) {
    const dravel_mesh2cad_face& face = mesh.face(f);
    if (!face.owner_class) {
      dravel_trace(*context.session, "No structured face found for face %ld \n", f);
      continue;
    }
    if (!face.owns_class()) continue;
    if (!number_class(context, f, numbering)) continue;
    if (++built % kFacesPerPoll == 0) VX_TRY(dravel_poll(*context.session));
    VX_TRY(build_face(context, cad, dcad, f));
  }
  for (const int f : numbering.seeds) mesh.face(f).owner_class->face_number = ++context.cad_face_counter;
  return VX_OK;
}

vx_status dravel_mesh2cad_build_wires(dravel_mesh2cad& context, vornix_cad* cad) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  if (mesh.free_edge_vertex_count == 0 || context.free_lines.empty()) return VX_OK;
  int number = mesh.edge_count();
  for (dravel_mesh2cad_line& line : context.free_lines) line.curve = ++number;
  for (dravel_mesh2cad_line& line : context.free_lines) VX_TRY(dravel_mesh2cad_build_wire(context, cad, line));
  return VX_OK;
}

vx_status dravel_mesh2cad_build_cad(dravel_mesh2cad& context, vx_owned<vornix_cad>& cad_out,
                                    vx_owned<vornix_dcad>& dcad_out) {
  if (!context.structure) return VX_ERROR;
  cad_out.reset();
  dcad_out.reset();
  vx_owned<vornix_cad> cad(vornix_cad_new(context.context));
  if (!cad) return VX_NO_MEMORY;
  vx_owned<vornix_dcad> dcad(vornix_dcad_new(cad.get()));
  if (!dcad) return VX_NO_MEMORY;
  vornix_cad_set_thread_safety(cad.get(), 1);
  context.cad_face_counter = 0;
  VX_TRY(dravel_mesh2cad_build_class_faces(context, cad.get(), dcad.get()));
  VX_TRY(dravel_mesh2cad_build_wires(context, cad.get()));
  cad_out = std::move(cad);
  dcad_out = std::move(dcad);
  return VX_OK;
}

vx_status dravel_mesh2cad_build_wire(dravel_mesh2cad& context, vornix_cad* cad, dravel_mesh2cad_line& line) {
  if (!cad || !context.structure) return VX_ERROR;
  dravel_mesh2cad_mesh& mesh = *context.structure;
  vx_vector<double> xyz;
  for (const vec3 p : line.points) xyz.insert(xyz.end(), {p.x, p.y, p.z});
  vornix_cad_wire* wire = vornix_cad_wire_new_newton1(cad, line.curve, line.count(), xyz.data());
  if (!wire) return VX_ERROR;
  VX_TRY(vornix_cad_wire_set_extremities(wire, line.first, line.last));
  for (const int end : {line.first, line.last}) mesh.vertex(end).flags.set(dravel_mesh2cad_vertex_flag::in_face);
  VX_TRY(vornix_cad_wire_set_tag(wire, line.tag));
  VX_TRY(vornix_cad_wire_set_extremities_tag(wire, mesh.vertex(line.first).tag, mesh.vertex(line.last).tag));
  return context.hybrid ? dravel_mesh2cad_hybrid_associate_wire(context, wire, line) : VX_OK;
}
