/*
 * Copies a kernel's mesh store into a new in-memory vornix mesh and writes that to a file.
 * ExportDebugMesh copies all vertices under their kernel numbers, then lists the ids of the
 * elements that pass its filters, and last sizes and fills one output table per element kind.
 * Elements are therefore renumbered from 1, while their vertex references stay valid unchanged.
 * The three tag functions turn a mode number into one integer per element, and DumpStep calls the
 * export with fixed settings when debugging is on.
 */
#include "volume/bridge/debug_export.h"

#include <new>
#include <string>

#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/flags.h"
#include "vornix/context.h"
#include "vornix/mesh.h"

namespace ovrin::kernel {
namespace {

using namespace ovrin::store;

// The mesh is created on the context, so the context is declared first and deleted last. A failed
// context leaves the mesh null too, so testing the mesh alone covers both failures.
struct core_mesh {
  vornix_context* context = vornix_context_new();
  vornix_mesh* mesh = context ? vornix_mesh_new_in_memory(context) : nullptr;
  ~core_mesh() {
    if (mesh) vornix_mesh_delete(mesh);
    if (context) vornix_context_delete(context);
  }
};

void check(const SingleKernel& kernel, vornix_status status) { ThrowOnLegacyError(kernel, status); }

// Ids are 1-based: flags and attributes sit at e - 1, but marks are indexed by e itself. A mode
// without a case here gives 0.
int edge_tag(const SingleKernel& k, int e, int mode) {
  const int topo = k.EdgeTopoEdge(e);
  // Two vertex ids per edge, so edge 3 starts at offset 4. The long factor widens the product
  // where long is wider than int.
  const int* ends = k.mesh.edge_vertices + 2L * (e - 1);
  switch (static_cast<DebugTag>(mode)) {
    case DebugTag::TopologyId: return k.IsValidTopoEdge(topo) ? topo : 0;
    case DebugTag::TagNumber: return k.IsValidTopoEdge(topo) ? k.GetTopoEdgeTag(topo) : 0;
    case DebugTag::Mark: return k.mesh.edge_marks ? k.mesh.edge_marks[e] : 0;
    case DebugTag::FlagByte: return k.mesh.edge_flags[e - 1];
    // The attribute vector may be shorter than the edge table; edges past its end are tagged 0.
    case DebugTag::Attribute: return e <= static_cast<int>(k.edge_attributes.size()) ? k.edge_attributes[e - 1] : 0;
    case DebugTag::Imported:
      return (k.mesh.vertex_flags[ends[0] - 1] & kVertexImported) && (k.mesh.vertex_flags[ends[1] - 1] & kVertexImported);
    // An edge without a valid topological edge counts as kept, hence 1 here where the other
    // topology modes give 0.
    case DebugTag::ToKeep: return k.IsValidTopoEdge(topo) ? k.topo_edges[topo - 1].to_keep : 1;
    default: return 0;
  }
}

// Works as edge_tag does, with triangle marks again indexed by t and flags by t - 1; it also
// serves the Side and ImportFlag modes.
int triangle_tag(const SingleKernel& k, int t, int mode) {
  const int topo = k.TriangleTopoFace(t);
  switch (static_cast<DebugTag>(mode)) {
    case DebugTag::TopologyId: return k.IsValidTopoFace(topo) ? topo : 0;
    case DebugTag::TagNumber: return k.IsValidTopoFace(topo) ? k.GetTopoFaceTag(topo) : 0;
    case DebugTag::Mark: return k.mesh.triangle_marks ? k.mesh.triangle_marks[t] : 0;
    case DebugTag::FlagByte: return k.mesh.triangle_flags[t - 1];
    case DebugTag::Attribute:
      return t <= static_cast<int>(k.triangle_attributes.size()) ? k.triangle_attributes[t - 1] : 0;
    case DebugTag::Side: return t <= static_cast<int>(k.triangle_bits.size()) && k.triangle_bits[t - 1];
    case DebugTag::Imported: return k.TriangleHasFlaggedVertices(t);
    case DebugTag::ImportFlag: return (k.mesh.triangle_flags[t - 1] & kTriangleImported) != 0;
    case DebugTag::ToKeep: return k.IsValidTopoFace(topo) ? k.topo_faces[topo - 1].to_keep : 1;
    default: return 0;
  }
}

// The domain table is consulted only in tetra domain mode and when it exists; otherwise the domain
// is taken as 0 and then tested like any other id.
int tetrahedron_tag(const SingleKernel& k, int t, int mode) {
  const int domain = k.IsTetraDomainMode() && k.mesh.tetra_domain ? k.mesh.tetra_domain[t - 1] : 0;
  const bool valid = k.IsValidDomain(domain);
  const int* v = k.mesh.tetra_vertices + 4L * (t - 1);
  switch (static_cast<DebugTag>(mode)) {
    case DebugTag::TopologyId: return valid ? domain : 0;
    case DebugTag::TagNumber: {
      if (!valid) return 0;
      const int index = k.domains[domain - 1].tag_index;
      return k.IsValidTag(index) ? k.tags[index - 1].tag : 0;
    }
    case DebugTag::Mark: return k.mesh.tetra_marks ? k.mesh.tetra_marks[t] : 0;
    case DebugTag::FlagByte: return k.mesh.tetra_flags ? k.mesh.tetra_flags[t - 1] : 0;
    // Three values: 0 for no valid domain, 1 for a valid domain without flag A, 2 for one with it.
    case DebugTag::Side: return valid ? (k.DomainHasFlagA(domain) ? 2 : 1) : 0;
    case DebugTag::Imported: {
      int flagged = 0;
      for (int i = 0; i < 4; ++i) flagged += (k.mesh.vertex_flags[v[i] - 1] & kVertexImported) != 0;
      // All four corners must be flagged; three of four still give 0.
      return flagged == 4;
    }
    case DebugTag::ImportFlag: return valid ? k.DomainIsToKeep(domain) : 1;
    default: return 0;
  }
}

}  // namespace

void ExportDebugMesh(SingleKernel& kernel, const char* name, bool unnormalise, bool with_surface, int surface_mode,
                     bool with_tetrahedra, bool keep_flag_a, int tetrahedron_mode) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  core_mesh out;
  if (!out.mesh) throw std::bad_alloc();
  check(kernel, vornix_mesh_set_vertex_count(out.mesh, m.vertex_count));
  for (int v = 1; v <= m.vertex_count; ++v) {
    double p[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = m.vertex_xyz[3L * (v - 1) + k];
      // Stored coordinates are original * scale + offset, and this inverts them per axis: with
      // offset 1 and scale 2, a stored 5 gives (5 - 1) / 2 = 2.
      if (unnormalise) p[k] = (p[k] - m.normalisation_offset[k]) / m.normalisation_scale[k];
    }
    check(kernel, vornix_mesh_set_vertex_coordinates(out.mesh, v, p));
  }
  std::vector<int> edges, triangles, tetrahedra;
  if (with_surface) {
    for (int e = 1; e <= m.edge_count; ++e) {
      const uint8_t flags = m.edge_flags[e - 1];
      if (flags & kEdgeDeleted) continue;
      if (flags & kEdgeImplicit) {
        // Implicit edges depend on the tag mode: mode 1 keeps those with a valid topological edge,
        // mode 5 keeps them all, and other modes drop them.
        const bool kept = surface_mode == 1 ? kernel.IsValidTopoEdge(kernel.EdgeTopoEdge(e)) : surface_mode == 5;
        if (!kept) continue;
      }
      edges.push_back(e);
    }
    for (int t = 1; t <= m.triangle_count; ++t)
      if (!(m.triangle_flags[t - 1] & kTriangleDeleted)) triangles.push_back(t);
  }
  if (with_tetrahedra)
    for (int t = 1; t <= m.tetra_count; ++t) {
      // A first vertex id of 0 marks a tetrahedron slot that holds no element.
      if (m.tetra_vertices[4L * (t - 1)] == 0) continue;
      if (!keep_flag_a && kernel.IsTetraDomainMode() && kernel.TetDomainHasFlagA(t)) continue;
      tetrahedra.push_back(t);
    }
  check(kernel, vornix_mesh_set_edge_count(out.mesh, static_cast<int32_t>(edges.size())));
  // If kernel edge 2 of 3 was dropped, kernel edge 3 becomes output edge 2. The tag is still
  // looked up by the kernel id, since the side tables know nothing of the new numbering.
  for (int i = 0; i < static_cast<int>(edges.size()); ++i) {
    check(kernel, vornix_mesh_set_edge_vertices(out.mesh, i + 1, m.edge_vertices + 2L * (edges[i] - 1)));
    check(kernel, vornix_mesh_set_edge_tag(out.mesh, i + 1, edge_tag(kernel, edges[i], surface_mode)));
  }
  check(kernel, vornix_mesh_set_triangle_count(out.mesh, static_cast<int32_t>(triangles.size())));
  for (int i = 0; i < static_cast<int>(triangles.size()); ++i) {
    check(kernel, vornix_mesh_set_triangle_vertices(out.mesh, i + 1, m.triangle_vertices + 3L * (triangles[i] - 1)));
    check(kernel, vornix_mesh_set_triangle_tag(out.mesh, i + 1, triangle_tag(kernel, triangles[i], surface_mode)));
  }
  check(kernel, vornix_mesh_set_tetrahedron_count(out.mesh, static_cast<int32_t>(tetrahedra.size())));
  for (int i = 0; i < static_cast<int>(tetrahedra.size()); ++i) {
    check(kernel, vornix_mesh_set_tetrahedron_vertices(out.mesh, i + 1, m.tetra_vertices + 4L * (tetrahedra[i] - 1)));
    check(kernel,
          vornix_mesh_set_tetrahedron_tag(out.mesh, i + 1, tetrahedron_tag(kernel, tetrahedra[i], tetrahedron_mode)));
  }
  check(kernel, vornix_mesh_write_mesh(out.mesh, name));
}

void DumpStep(SingleKernel& kernel, const char* suffix) {
  if (!Messenger::IsDebug(kernel)) return;
  const Setting<std::string>& prefix = kernel.context.user_params.DebugPrefix;
  // Debugging without a prefix is an error and throws, so the calling step does not go on silently
  // without its dump.
  if (!prefix) throw KernelException("No default for debug prefix");
  const std::string name = *prefix + suffix;
  Messenger::Info(kernel, 1, "Exporting mesh : ", name);
  // Coordinates stay normalised, flag A domains are included, and both modes are 2, so elements
  // carry their tag numbers and implicit edges are left out.
  ExportDebugMesh(kernel, name.c_str(), false, true, 2, true, true, 2);
}

}  // namespace ovrin::kernel
