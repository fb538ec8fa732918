/*
 * Turns a framework mesh into entries of the kernel's legacy mesh, its topology and its domains.
 * One importer object holds the mesh containers and the maps from mesh numbers and tags to kernel
 * ids, and the steps run in a fixed order because later ones read what earlier ones fill: element
 * scan, vertices, domains, topology, element tags, elements. Tetrahedra are put in for a time, to
 * pass their domains on to triangle sides, and are then marked deleted. Explicit domains are
 * written last, from oriented triangles, and so replace what the tetrahedra gave.
 */
#include "volume/bridge/import.h"

#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "volume/framework/framework.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"
#include "volume/store/hashes.h"
#include "volume/store/surface_complex.h"

namespace ovrin::kernel {
namespace {

using namespace ovrin::store;

// Corner nodes of the element kinds that are imported.
int corner_count(int type) {
  // Linear and second-order codes share a case because the corners come first in the node list.
  // For code 4 the result is 3, so scan_elements takes nodes[3] to nodes[5] as the nodes between
  // corners.
  switch (type) {
    case kQARMshEdge: case kQARMshEdge3: return 2;
    case kQARMshTriangle: case kQARMshTriangle6: return 3;
    case kQARMshQuadrangle: case kQARMshQuadrangle9: case kQARMshTetrahedron: case kQARMshTetrahedron10: return 4;
    case kQARMshHexahedron: case kQARMshHexahedron27: return 8;
    case kQARMshPrism: case kQARMshPrism18: return 6;
    case kQARMshPyramid: case kQARMshPyramid14: return 5;
    default: return 0;
  }
}

// Calls f on the values of a container in order; a null container counts as empty. One value
// object serves the whole walk and is overwritten by Get, so f must not keep a reference to it, or
// to the entities of a topological value, past its call.
template <class Value>
void each_value(const QARMshMeshContainer* container, Value& value, auto f) {
  if (!container) return;
  for (QARMshIndex at = container->Begin(); at != container->End(); at = container->Next(at)) {
    container->Get(at, value);
    f(value);
  }
}

// The working state of one import.
struct importer {
  MainKernel& kernel;
  const QARIMshMesh* mesh;
  MeshFrame& frame;
  // Stays 0 until Import reads it back from the bridge maps, which must happen before any
  // topological entity is added.
  int32_t mesh_handle = 0;
  // Owned here, so they are released when the import ends, also when it ends by an exception. Any
  // of them may be null.
  QARMshHeld<QARMshMeshContainer> vertices, elements, domains, faces, edges, topo_vertices;
  // Filled by scan_elements in mesh numbers: nodes beyond the corners of second-order elements,
  // nodes of volume elements, and the volume nodes that no edge or surface element uses.
  std::unordered_set<int32_t> high_order_nodes, volume_nodes, interior_nodes;
  // Both lead from mesh numbers to kernel ids, which count from 1. Quadrangles get no entry in
  // triangle_of_element, although they too become triangles.
  std::unordered_map<int32_t, int32_t> vertex_map, triangle_of_element;
  // One kernel entity per tag and kind: the first value or element with a tag creates it and later
  // ones share it. The same tag may still name an edge, a face and a domain at once.
  std::unordered_map<int32_t, int32_t> domain_of_tag, face_of_tag, edge_of_tag, vertex_of_tag;
  std::unordered_map<int32_t, int32_t> domain_of_index;  // untagged framework domains
  std::vector<int> created_tetras;
  int32_t artificial_domain = 0;
  bool saw_high_order = false, saw_volume = false;

  importer(MainKernel& k, const QARIMshMesh* m) : kernel(k), mesh(m), frame(k.GetOrCreateFrame(m)) {}

  int32_t new_handle() {
    int32_t handle = 0;
    return kernel.NewHandle(handle);
  }

  // The tag's kernel index, registering the tag first when needed.
  int32_t ensure_tag(int32_t tag) {
    // The tag goes through two tables: the bridge maps give its handle, and the kernel gives the
    // index for that handle. Either entry may already exist, so both are tested and repeated calls
    // add nothing.
    if (!kernel.bridge_maps.IsTagImported(tag)) kernel.bridge_maps.RegisterTag(tag, new_handle());
    int32_t handle = 0;
    kernel.bridge_maps.GetTagHandle(tag, handle);
    int32_t index = 0;
    kernel.FindTag(index, handle);
    if (!kernel.IsValidTag(index)) kernel.AddTag(index, handle, tag);
    return index;
  }

  // Throws std::out_of_range for a node that has no kernel vertex. Import turns this into an
  // ImportException, so calls belong inside ImportElements.
  int32_t vertex_id(int32_t node) const {
    const auto found = vertex_map.find(node);
    if (found == vertex_map.end()) throw std::out_of_range("vertex");
    return found->second;
  }

  // Must run before ImportVertices, which uses the node sets to leave out vertices and to choose
  // their kind.
  void scan_elements() {
    QARMshElement e;
    each_value(elements.get(), e, [&](const QARMshElement& element) {
      if (IsHighOrderElement(element.type)) {
        saw_high_order = true;
        for (int k = corner_count(element.type); k < element.NodeCount(); ++k) high_order_nodes.insert(element.nodes[k]);
      }
      if (IsVolumeElement(element.type)) {
        saw_volume = true;
        for (int k = 0; k < element.NodeCount(); ++k) volume_nodes.insert(element.nodes[k]), interior_nodes.insert(element.nodes[k]);
      }
    });
    // Without volume elements the domain mode is left alone and the volume node sets stay empty.
    if (!saw_volume) return;
    kernel.SwitchToDomainTetraMode();
    kernel.InvalidateDomains();
    // A second walk is needed because an edge or surface element may stand before the volume
    // element that shares its nodes; erasing during the first walk would miss those nodes.
    each_value(elements.get(), e, [&](const QARMshElement& element) {
      if (IsEdgeElement(element.type) || IsSurfaceElement(element.type))
        for (int k = 0; k < element.NodeCount(); ++k) interior_nodes.erase(element.nodes[k]);
    });
  }

  void ImportVertices() {
    QARMshVertex v;
    // Tags are registered in a walk of their own, so the second walk can look up handle and index
    // without creating them.
    each_value(vertices.get(), v, [&](const QARMshVertex& vertex) {
      if (vertex.tag != 0) ensure_tag(vertex.tag);
    });
    ThrowOnLegacyError(kernel, ovrin_legacy_reserve_vertices(kernel, vertices ? vertices->Size() : 0));
    each_value(vertices.get(), v, [&](const QARMshVertex& vertex) {
      // Such a node gets no kernel vertex. An element that names it as a corner later fails in
      // vertex_id.
      if (saw_high_order && high_order_nodes.count(vertex.number)) return;
      const int id = ovrin_legacy_new_vertex(kernel, kSurfaceVertex);
      if (id == 0) throw std::bad_alloc();
      ovrin_legacy_mesh& m = kernel.mesh;
      // Replaces just the kind bits, for nodes strictly inside the volume mesh; the other flag
      // bits are kept.
      if (saw_volume && interior_nodes.count(vertex.number))
        m.vertex_flags[id - 1] = static_cast<uint8_t>((m.vertex_flags[id - 1] & ~kVertexKindMask) | kVolumeElementVertex);
      // A failed emplace means that the vertex number occurs twice in the container.
      if (!vertex_map.emplace(vertex.number, id).second) throw ImportException("QARIMshMesh vertices are corrupted");
      const double p[3] = {vertex.x, vertex.y, vertex.z};
      std::copy(p, p + 3, m.vertex_xyz + 3L * (id - 1));
      if (vertex.tag != 0) {
        int32_t tag_handle = 0, index = 0;
        kernel.bridge_maps.GetTagHandle(vertex.tag, tag_handle);
        kernel.FindTag(index, tag_handle);
        kernel.SetVertexTopoVertex(id, kernel.AddTaggedTopoVertex(new_handle(), mesh_handle, index));
      }
      m.vertex_flags[id - 1] |= kVertexImported;
      frame.vertices[vertex.number] = id;
      // The returned handle is not used here; import_tetrahedron later reads the handles from
      // kernel.vertex_handles by vertex id.
      if (saw_volume && volume_nodes.count(vertex.number)) {
        int32_t handle = 0;
        kernel.GetVertexHandle(handle, mesh, vertex.number);
      }
    });
  }

  void import_domains() {
    QARMshTopoValue d;
    each_value(domains.get(), d, [&](const QARMshTopoValue& domain) {
      // A domain number may occur once per mesh, since number and mesh together form the key.
      if (kernel.bridge_maps.domain_handles.count({domain.number, mesh}))
        throw ImportException("QARIMshMesh domain indices are corrupted");
      const int32_t handle = new_handle();
      kernel.bridge_maps.RegisterDomain(mesh, domain.number, handle);
      if (domain.tag != 0) {
        // The number keeps its own handle but no second kernel domain is made. If domains 1 and 2
        // both have tag 7, define_domains finds the same kernel domain for both through
        // domain_of_tag.
        if (domain_of_tag.count(domain.tag)) return;
        const int32_t index = ensure_tag(domain.tag);
        domain_of_tag[domain.tag] = kernel.AddTaggedDomain(handle, mesh_handle, index, false, false);
      } else {
        domain_of_index[domain.number] = kernel.AddDomain(handle, mesh_handle, false, false, false);
      }
    });
  }

  // Shared by faces, edges and topological vertices; the two member pointers choose the kernel
  // call for tagged and untagged values. The handle is entered in both directions, number to
  // handle and handle to number, and the two maps must stay in step.
  void import_topology(QARMshMeshContainer* container, HandleMap& handles, HandleTargets& targets,
                       std::unordered_map<int32_t, int32_t>& of_tag, const char* corrupted, const char* registering,
                       int32_t (SingleKernel::*tagged)(const int32_t&, const int32_t&, int32_t),
                       int32_t (SingleKernel::*plain)(const int32_t&, const int32_t&)) {
    QARMshTopoValue t;
    each_value(container, t, [&](const QARMshTopoValue& value) {
      const FrameworkKey key{value.number, mesh};
      if (handles.count(key)) throw ImportException(corrupted);
      const int32_t handle = new_handle();
      if (Messenger::IsDebug(kernel))
        Messenger::Info(kernel, 2, registering, value.number, ",", mesh_handle, "> : ", handle);
      handles[key] = handle;
      targets[handle] = key;
      if (value.tag != 0) {
        if (of_tag.count(value.tag)) return;
        const int32_t index = ensure_tag(value.tag);
        of_tag[value.tag] = (kernel.*tagged)(handle, mesh_handle, index);
      } else {
        (kernel.*plain)(handle, mesh_handle);
      }
    });
  }

  // Makes the entities for tags that occur on elements but not in the topology containers. It runs
  // after import_domains and import_topology, so existing entries win, and before ImportElements,
  // whose at() lookups need an entry for the tag.
  void import_element_tags() {
    QARMshElement e;
    each_value(elements.get(), e, [&](const QARMshElement& element) {
      if (element.tag == 0) return;
      const int32_t index = ensure_tag(element.tag);
      if (IsEdgeElement(element.type) && !edge_of_tag.count(element.tag))
        edge_of_tag[element.tag] = kernel.AddTaggedTopoEdge(new_handle(), mesh_handle, index);
      else if (IsSurfaceElement(element.type) && !face_of_tag.count(element.tag))
        face_of_tag[element.tag] = kernel.AddTaggedTopoFace(new_handle(), mesh_handle, index);
      else if (IsVolumeElement(element.type) && !domain_of_tag.count(element.tag))
        domain_of_tag[element.tag] = kernel.AddElementTagDomain(new_handle(), index, true, false);
    });
  }

  // Appends a triangle and returns its id, counted from 1. The optional arrays may be absent;
  // those present are reset so that the new triangle does not inherit old contents.
  int add_triangle(int a, int b, int c, uint8_t flags) {
    if (ovrin_legacy_reserve_triangles(kernel, 1) != 0) throw std::bad_alloc();
    ovrin_legacy_mesh& m = kernel.mesh;
    const int t = ++m.triangle_count;
    m.triangle_flags[t - 1] = flags;
    const int corners[3] = {a, b, c};
    std::copy(corners, corners + 3, m.triangle_vertices + 3L * (t - 1));
    // The hash and mark arrays are indexed by the id itself, the others by id - 1. For triangle 5
    // these are slots 5 and 4.
    if (m.triangle_hash_next) m.triangle_hash_next[t] = 0;
    if (m.triangle_marks) m.triangle_marks[t] = 0;
    if (m.triangle_surface_complex) m.triangle_surface_complex[t - 1] = 0;
    if (m.triangle_front_domain) m.triangle_front_domain[t - 1] = m.triangle_back_domain[t - 1] = 0;
    return t;
  }

  // Counterpart of add_triangle with the same indexing: hash and mark arrays by id, the others by
  // id - 1.
  int add_edge(int a, int b) {
    if (ovrin_legacy_reserve_edges(kernel, 1) != 0) throw std::bad_alloc();
    ovrin_legacy_mesh& m = kernel.mesh;
    const int e = ++m.edge_count;
    m.edge_flags[e - 1] = 0;
    m.edge_vertices[2L * (e - 1)] = a;
    m.edge_vertices[2L * (e - 1) + 1] = b;
    if (m.edge_hash_next) m.edge_hash_next[e] = 0;
    if (m.edge_marks) m.edge_marks[e] = 0;
    if (m.edge_triangle_heads) m.edge_triangle_heads[e - 1] = 0;
    return e;
  }

  void ImportElements() {
    int edge_count = 0, triangle_count = 0, quadrangles = 0;
    QARMshElement e;
    // Counts first, so that room is reserved in bulk. Three triangles and two quadrangles need 3 +
    // 2 * 2 = 7 triangles.
    each_value(elements.get(), e, [&](const QARMshElement& element) {
      if (IsEdgeElement(element.type)) ++edge_count;
      if (element.type == kQARMshTriangle || element.type == kQARMshTriangle6) ++triangle_count;
      if (element.type == kQARMshQuadrangle || element.type == kQARMshQuadrangle9) triangle_count += 2, ++quadrangles;
    });
    ThrowOnLegacyError(kernel, ovrin_legacy_reserve_edges(kernel, edge_count));
    ThrowOnLegacyError(kernel, ovrin_legacy_reserve_triangles(kernel, triangle_count));
    if (quadrangles > 0) ThrowOnLegacyError(kernel, ovrin_legacy_alloc_surface_complex(kernel));
    each_value(elements.get(), e, [&](const QARMshElement& element) {
      switch (element.type) {
        case kQARMshEdge: case kQARMshEdge3: {
          const int id = add_edge(vertex_id(element.nodes[0]), vertex_id(element.nodes[1]));
          if (element.tag != 0) kernel.SetEdgeTopoEdge(id, edge_of_tag.at(element.tag));
          frame.edges[element.number] = id;
          break;
        }
        case kQARMshTriangle: case kQARMshTriangle6: {
          const int id = add_triangle(vertex_id(element.nodes[0]), vertex_id(element.nodes[1]),
                                      vertex_id(element.nodes[2]), kTriangleImported);
          triangle_of_element[element.number] = id;
          if (element.tag != 0) kernel.SetTriangleTopoFace(id, face_of_tag.at(element.tag));
          frame.triangles[element.number] = id;
          break;
        }
        case kQARMshQuadrangle: case kQARMshQuadrangle9: {
          const int c[4] = {vertex_id(element.nodes[0]), vertex_id(element.nodes[1]), vertex_id(element.nodes[2]),
                            vertex_id(element.nodes[3])};
          // Splits along the diagonal from corner 0 to corner 2, which keeps the turning sense:
          // corners 10, 11, 12, 13 give (10, 11, 12) and (10, 12, 13). These halves do not carry
          // kTriangleImported and are not entered in the frame.
          const int pair[2] = {add_triangle(c[0], c[1], c[2], 0), add_triangle(c[0], c[2], c[3], 0)};
          const int quad = ovrin_legacy_add_surface_complex_element(kernel, kComplexQuadrangle, c, 4);
          if (quad == 0) throw std::bad_alloc();
          ThrowOnLegacyError(kernel, ovrin_legacy_surface_complex_set_triangles(kernel, quad, pair, 2));
          if (element.tag != 0)
            for (int t : pair) kernel.SetTriangleTopoFace(t, face_of_tag.at(element.tag));
          break;
        }
        case kQARMshTetrahedron: case kQARMshTetrahedron10: import_tetrahedron(element); break;
        default: throw ImportException("Element type is not supported for import");
      }
    });
  }

  // Stores the element twice: as a legacy tetrahedron, which drop_tetrahedra deletes again, and as
  // a record in kernel.volume_elements, which stays. Second-order elements are reduced to their
  // four corners.
  void import_tetrahedron(const QARMshElement& element) {
    int corners[4];
    VolumeElementRecord record;
    for (int k = 0; k < 4; ++k) {
      corners[k] = vertex_id(element.nodes[k]);
      // A vertex id beyond the end of the handle table gives handle 0.
      record.vertex_handles[k] =
          corners[k] <= static_cast<int>(kernel.vertex_handles.size()) ? kernel.vertex_handles[corners[k] - 1] : 0;
    }
    const int t = ovrin_legacy_new_tetra(kernel);
    if (t == 0) throw std::bad_alloc();
    std::copy(corners, corners + 4, kernel.mesh.tetra_vertices + 4L * (t - 1));
    created_tetras.push_back(t);
    int32_t domain = 0;
    if (element.tag != 0) {
      domain = domain_of_tag.at(element.tag);
    } else {
      // All untagged tetrahedra of one import share a single artificial domain, made when the
      // first of them is met.
      if (artificial_domain == 0) artificial_domain = kernel.AddArtificialDomain();
      domain = artificial_domain;
    }
    if (kernel.mesh.tetra_domain) kernel.mesh.tetra_domain[t - 1] = domain;
    record.domain = domain;
    kernel.volume_elements.push_back(record);
    // The size after the push is the position of the record counted from 1.
    frame.volumes[element.number] = static_cast<int32_t>(kernel.volume_elements.size());
  }

  // The tetrahedra only carried their domains to the triangle sides between them; they leave again.
  void drop_tetrahedra() {
    // Neighbours and hashes are built while the tetrahedra still exist, and the mode switch
    // follows before any of them is deleted. Deleting first would leave no domains to carry over.
    ThrowOnLegacyError(kernel, ovrin_legacy_build_tetra_neighbours(kernel));
    ovrin_legacy_rebuild_entity_hashes(kernel);
    kernel.SwitchToDomainBrepMode();
    for (int t : created_tetras) {
      int* first = kernel.mesh.tetra_vertices + 4L * (t - 1);
      // A first vertex of 0 marks a deleted tetrahedron; skipping it keeps the deleted count from
      // rising twice.
      if (*first == 0) continue;
      *first = 0;
      ++kernel.mesh.deleted_tetra_count;
    }
    ovrin_legacy_free_tetra_neighbours(kernel);
    ovrin_legacy_free_entity_hashes(kernel);
  }

  void define_domains() {
    // Without explicit domains the triangle sides keep what drop_tetrahedra left there.
    if (!domains || domains->Size() == 0) return;
    kernel.SwitchToDomainBrepMode();
    kernel.InvalidateDomains();
    QARMshTopoValue d;
    each_value(domains.get(), d, [&](const QARMshTopoValue& domain) {
      if (!kernel.bridge_maps.domain_handles.count({domain.number, mesh}))
        throw BridgeException("DomainIndex not imported");
      const int32_t id = domain.tag != 0 ? domain_of_tag.at(domain.tag) : domain_of_index.at(domain.number);
      bool set = false;
      QARMshElement e;
      each_value(domain.entities, e, [&](const QARMshElement& element) {
        // Codes 1 and 2 and the volume codes are passed over, 3 and 4 define the domain, and 5 and
        // 6 are refused.
        if (element.type < kQARMshTriangle || element.type > kQARMshQuadrangle9) return;
        if (element.type >= kQARMshQuadrangle)
          throw ImportException("Element type is not supported to define a topological domain");
        const auto found = triangle_of_element.find(element.number);
        if (found == triangle_of_element.end()) throw ImportException("QARIMshMesh domain is corrupted");
        // The orientation picks the side. A triangle listed with 1 in domain A and with 2 in
        // domain B ends with A in front and B behind; a later entry for the same side overwrites
        // the earlier one.
        if (element.orientation == 1)
          kernel.mesh.triangle_front_domain[found->second - 1] = id;
        else if (element.orientation == 2)
          kernel.mesh.triangle_back_domain[found->second - 1] = id;
        else
          throw ImportException("Element orientation is not supported to define a topological domain");
        set = true;
      });
      if (!set)
        throw ImportException(
            "A QARMshDomain must contain at least one oriented surface element to properly define a topological "
            "domain");
    });
  }
};

}  // namespace

bool IsEdgeElement(int type) { return type == kQARMshEdge || type == kQARMshEdge3; }
// This range test and the next rely on the element codes of a kind being consecutive.
bool IsSurfaceElement(int type) { return type >= kQARMshTriangle && type <= kQARMshQuadrangle9; }
bool IsVolumeElement(int type) { return type >= kQARMshTetrahedron && type <= kQARMshPyramid14; }
bool IsHighOrderElement(int type) { return type >= 2 && type <= 14 && type % 2 == 0; }

void Import(MainKernel& kernel, const QARIMshMesh* mesh) {
  if (Messenger::IsDebug(kernel)) Messenger::Info(kernel, 1, "Importing QARIMshMesh ...");
  importer in(kernel, mesh);
  // The mesh must have its handle before anything else is added, because topological entities and
  // domains are stored with it.
  kernel.bridge_maps.RegisterMesh(mesh, in.new_handle());
  kernel.bridge_maps.GetMeshHandle(in.mesh_handle, mesh);
  kernel.AddMesh(in.mesh_handle);
  in.vertices.reset(mesh->NewVerticesContainer());
  in.elements.reset(mesh->NewElementsContainer());
  in.domains.reset(mesh->NewDomainsContainer());
  in.faces.reset(mesh->NewTopoFacesContainer());
  in.edges.reset(mesh->NewTopoEdgesContainer());
  in.topo_vertices.reset(mesh->NewTopoVerticesContainer());
  in.scan_elements();
  in.ImportVertices();
  in.import_domains();
  BridgeMaps& maps = kernel.bridge_maps;
  in.import_topology(in.faces.get(), maps.topo_face_handles, maps.topo_faces_by_handle, in.face_of_tag,
                     "QARIMshMesh face indices are corrupted", "Registering QARMshTopoFaceIndex <",
                     &SingleKernel::AddTaggedTopoFace, &SingleKernel::AddTopoFace);
  in.import_topology(in.edges.get(), maps.topo_edge_handles, maps.topo_edges_by_handle, in.edge_of_tag,
                     "QARIMshMesh edge indices are corrupted", "Registering QARMshTopoEdgeIndex <",
                     &SingleKernel::AddTaggedTopoEdge, &SingleKernel::AddTopoEdge);
  in.import_topology(in.topo_vertices.get(), maps.topo_vertex_handles, maps.topo_vertices_by_handle,
                     in.vertex_of_tag, "QARIMshMesh vertex indices are corrupted",
                     "Registering QARMshTopoVertexIndex <", &SingleKernel::AddTaggedTopoVertex,
                     &SingleKernel::AddTopoVertex);
  in.import_element_tags();
  // Both the vertex_id lookup and the at() lookups by tag throw std::out_of_range, so one handler
  // covers missing nodes and missing tag entities.
  try {
    in.ImportElements();
  } catch (const std::out_of_range&) {
    throw ImportException("QARIMshMesh elements are corrupted");
  }
  if (in.saw_volume) in.drop_tetrahedra();
  in.define_domains();
}

}  // namespace ovrin::kernel
