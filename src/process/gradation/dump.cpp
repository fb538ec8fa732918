/*
 * Writes the present state of the sizes to disk for debugging: a .mesh file with the vertex table
 * and the elements and lines on it, and a .sol file with one size or metric per vertex. The
 * geometry is gathered in a builder that fills an in-memory mesh, and the size map then reads the
 * table through a callback chosen by whether the run is anisotropic. Indices shift on the way,
 * since the table counts from 0 while the builder and the callbacks count from 1. Outside debug
 * mode nothing is written.
 */
#include "process/gradation/state.h"
#include "util/mesh_builder.h"

namespace {

constexpr int kPlainTag = 1, kCurvedTag = 2;

// The corners are indices into the vertex table.
void add_element(vx_mesh_builder& dump, int kind, std::array<int, 4> corners, int tag) {
  // Four corners are always unpacked, but for a triangle the fourth is ignored, so its value
  // doesn't matter.
  const auto [a, b, c, d] = corners;
  if (kind == 3) {
    dump.add_triangle(a + 1, b + 1, c + 1, tag);
  } else {
    dump.add_quadrangle(a + 1, b + 1, c + 1, d + 1, tag);
  }
}

void add_face(vx_mesh_builder& dump, const kelvra_face& face) {
  for (kelvra_local_element element : face.mesh->active_elements()) {
    // The element is a copy, so its corners can be overwritten here without touching the face's
    // mesh. Local corners count from 1 and become table indices from 0: corner 5 reads
    // `vertex_map[4]`.
    for (int& corner : std::span(element.vertices.data(), element.kind)) corner = face.vertex_map[corner - 1];
    add_element(dump, element.kind, element.vertices, face.id);
  }
}

void add_line(vx_mesh_builder& dump, const kelvra_line_entity& entity, int tag) {
  // A line of n vertices gives n - 1 edges; an empty one or a single point gives none.
  for (size_t k = 1; k < entity.line.size(); ++k) {
    dump.add_edge(entity.line[k - 1].vertex + 1, entity.line[k].vertex + 1, tag);
  }
}

vx_mesh_builder current_mesh(const kelvra_cad_model& model) {
  vx_mesh_builder dump;
  // Every vertex of the table is added, used or not, so that a vertex's number in the file is its
  // table index plus 1. The size callbacks rely on this.
  for (int v = 0; v < model.vertices.count(); ++v) {
    const bool curved = model.vertices.sizes[v].flags.any(kelvra_size_flag::curved);
    dump.add_vertex(model.vertices.xyz[v], curved ? kCurvedTag : kPlainTag);
  }
  for (const kelvra_face& face : model.faces) {
    if (face.mesh) add_face(dump, face);
  }
  for (const kelvra_polygonal_face& polygon : model.polygonal_faces) {
    add_element(dump, polygon.side_count, polygon.vertices, polygon.id);
  }
  for (const kelvra_wire& wire : model.wires) add_line(dump, wire, 0);
  // One use stands for the whole curve, so an edge shared by two faces is written once.
  for (const kelvra_curve& curve : model.edge_curves()) add_line(dump, *curve.uses.front(), curve.id);
  return dump;
}

vx_status kelvra_gradation_debug_iso_size(int32_t vertex, double* size, void* sizes) {
  *size = static_cast<const kelvra_vertex_size*>(sizes)[vertex - 1].iso();
  return VX_OK;
}

// Six zeros for a vertex without a metric.
vx_status kelvra_gradation_debug_metric(int32_t vertex, double* metric, void* sizes) {
  kelvra_tensor tensor{};
  // A metric that can't be converted must not abort the dump, so the failure is turned into zeros
  // and the callback still succeeds.
  if (kelvra_metric_to_tensor(static_cast<const kelvra_vertex_size*>(sizes)[vertex - 1].metric, tensor) != VX_OK) {
    tensor = {};
  }
  std::ranges::copy(tensor, metric);
  return VX_OK;
}

vornix_sizemap* new_size_map(kelvra_cad_model& model, vornix_mesh* mesh) {
  const auto make = [&](int type, auto function) {
    // The map gets a bare pointer to the table's sizes; the table must not be resized until the
    // map has been written.
    return vornix_sizemap_new(mesh, type, reinterpret_cast<vornix_sizemap_fn>(function), model.vertices.sizes.data());
  };
  return model.params->anisotropic ? make(VORNIX_SIZEMAP_VERTEX_METRIC, kelvra_gradation_debug_metric)
                                   : make(VORNIX_SIZEMAP_VERTEX_SIZE, kelvra_gradation_debug_iso_size);
}

}  // namespace

vx_status kelvra_gradation_write_debug(kelvra_cad_model& model, const char* name) {
  const kelvra_process& process = *model.process;
  if (!process.debug) return VX_OK;
  const vx_string prefix = process.debug_directory + "/" + name;

  const vx_owned<vornix_mesh> mesh(vx_allocated(vornix_mesh_new_in_memory(process.context)));
  VX_TRY(current_mesh(model).fill(mesh.get()));
  VX_TRY(vornix_mesh_write_mesh(mesh.get(), (prefix + ".mesh").c_str()));
  const vx_owned<vornix_sizemap> sizes(vx_allocated(new_size_map(model, mesh.get())));
  return vornix_sizemap_write_sol(sizes.get(), (prefix + ".sol").c_str());
}
