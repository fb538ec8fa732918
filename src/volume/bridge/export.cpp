/*
 * Serves the kernel's mesh through framework containers, copying only ids. ExportElementContainer
 * picks its elements at construction and numbers the three kinds in one index space;
 * ExportVertexContainer holds such a container and gathers the vertices its elements use.
 * ExportMesh computes the topology mapping, after consolidation if asked, before it can hand out a
 * container. Export builds that view in a scheduler task, and ExportGuarded turns the exceptions
 * of that step into a null result and a message.
 */
#include "volume/bridge/export.h"

#include <atomic>
#include <new>
#include <string>

#include "volume/bridge/adapter.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/scheduler.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"
#include "volume/store/hashes.h"
#include "volume/store/surface_complex.h"
#include "vornix/context.h"
#include "vornix/mesh.h"

namespace ovrin::kernel {
namespace {

using namespace ovrin::store;

// Divisors that give each id set its size from the element counts: 12 edges ask for 12 / 5 + 1 =
// 3. The added 1 keeps an empty mesh from asking for size 0, which owned_set rejects.
constexpr int kSelectionShare = 5;
constexpr int kVertexShare = 10;
constexpr int kComplexNodes = 11;

// Shared by all exports in the process and atomic, so that exports running at the same time draw
// different file numbers.
std::atomic<int> dump_counter{0};

// A set of ids that remembers insertion order. Positions run from 1 to size(), and position 0
// means the id is absent.
struct owned_set {
  explicit owned_set(int size) {
    if (size < 1) throw KernelException("Invalid map size");
    set = ovrin_legacy_int_set_new(size, size);
    if (!set) throw std::bad_alloc();
  }
  owned_set(const owned_set&) = delete;
  owned_set& operator=(const owned_set&) = delete;
  ~owned_set() { ovrin_legacy_int_set_free(set); }
  // Adding an id twice keeps its first position. The id is known to be absent when append runs, so
  // a 0 from append is taken as lack of memory.
  void add(int id) {
    if (ovrin_legacy_int_set_find(set, &id) == 0 && ovrin_legacy_int_set_append(set, &id) == 0) throw std::bad_alloc();
  }
  int position(int id) const { return ovrin_legacy_int_set_find(set, &id); }
  // No range check here: callers must stay within 1 to size().
  int at(int position) const { return set->keys[position]; }
  int size() const { return set->count; }
  ovrin_legacy_int_set* set;
};

// The to_keep marks count only once domains, surface topology and keep topology are all in place.
// Until then plain selection drops nothing on their account.
bool keep_filter(const SingleKernel& k) {
  return k.mesh.domains_consolidated && k.surface_topology_consolidated && k.tokeep_topology_valid;
}

int tetra_domain(const SingleKernel& k, int t) { return k.mesh.tetra_domain ? k.mesh.tetra_domain[t - 1] : 0; }

// The selected edges, triangles and tetrahedra, in selection order, under one index space.
class ExportElementContainer : public QARMshMeshContainer {
 public:
  ExportElementContainer(SingleKernel& kernel, const ExportOptions& options)
      : kernel_(kernel),
        options_(options),
        edges_(kernel.mesh.edge_count / kSelectionShare + 1),
        triangles_(kernel.mesh.triangle_count / kSelectionShare + 1),
        tetras_(kernel.mesh.tetra_count / kSelectionShare + 1) {
    // Selection fills the three sets, so it runs in the body, after they are built. Later changes
    // to the mesh do not alter what was selected.
    if (options.consolidate)
      select_consolidated();
    else
      select_plain();
  }

  // Index space with 10 edges, 20 triangles and 5 tetrahedra: edges take 1 to 10, triangles 11 to
  // 30, tetrahedra 31 to 35, and the end is 36. The bases use the full table counts, not the
  // selected ones, so indices may have gaps but subtracting the base gives the kernel id back.
  int edge_base() const { return 0; }
  int triangle_base() const { return kernel_.mesh.edge_count; }
  int tetra_base() const { return kernel_.mesh.edge_count + kernel_.mesh.triangle_count; }
  int end() const { return tetra_base() + kernel_.mesh.tetra_count + 1; }

  QARMshIndex Begin() const override { return Next({0, this}); }
  QARMshIndex End() const override { return {end(), this}; }
  int32_t Size() const override { return edges_.size() + triangles_.size() + tetras_.size(); }

  // Index 0 stands before the first element. With the bases 0, 10 and 30, selected edges 2 and 7
  // and triangle 3, the walk is 0, 2, 7, 13, 36: after edge 7 the edge set is used up, so the
  // triangle set starts at its position 1.
  QARMshIndex Next(QARMshIndex at) const override {
    const owned_set* kinds[3] = {&edges_, &triangles_, &tetras_};
    const int bases[3] = {edge_base(), triangle_base(), tetra_base()};
    int kind = 0, position = 0;
    if (at.value != 0) {
      kind = at.value > tetra_base() ? 2 : at.value > triangle_base() ? 1 : 0;
      position = kinds[kind]->position(at.value - bases[kind]);
      // An index that was not selected has no successor, so the walk ends. This also makes the end
      // index its own successor.
      if (position == 0) return End();
    }
    // The reset to 0 makes each following kind start at its first entry; kinds with nothing
    // selected are passed over.
    for (; kind < 3; ++kind, position = 0)
      if (position + 1 <= kinds[kind]->size()) return {bases[kind] + kinds[kind]->at(position + 1), this};
    return End();
  }

  void Get(QARMshIndex at, QARMshElement& value) const override;

  const owned_set& edges() const { return edges_; }
  const owned_set& triangles() const { return triangles_; }
  const owned_set& tetras() const { return tetras_; }

 private:
  void select_plain();
  void select_consolidated();
  void take_triangle_edges(int tri);

  SingleKernel& kernel_;
  ExportOptions options_;
  owned_set edges_, triangles_, tetras_;
};

// Each kind is judged by its own flags and topology, so leaving out a tetrahedron does not by
// itself leave out its triangles or edges.
void ExportElementContainer::select_plain() {
  SingleKernel& k = kernel_;
  const ovrin_legacy_mesh& m = k.mesh;
  const bool filter = keep_filter(k);
  for (int t = 1; t <= m.tetra_count; ++t) {
    if (m.tetra_vertices[4L * (t - 1)] == 0) continue;
    const int d = tetra_domain(k, t);
    // Only a valid domain can be marked as not kept; a tetrahedron without one passes this test.
    if (filter && k.IsValidDomain(d) && !k.DomainIsToKeep(d)) continue;
    if (!options_.keep_flagged_domains && k.IsTetraDomainMode() && k.IsValidDomain(d) && k.DomainHasFlagA(d)) continue;
    tetras_.add(t);
  }
  for (int t = 1; t <= m.triangle_count; ++t) {
    if (m.triangle_flags[t - 1] & kTriangleDeleted) continue;
    // Get writes out the whole surface complex for a triangle that belongs to one. Only the
    // triangle reported as first is taken, or a quadrangle would be listed once for each of its
    // triangles.
    if (ovrin_legacy_surface_complex_first_triangle(k, t) != t) continue;
    const int face = k.TriangleTopoFace(t);
    if (filter && k.IsValidTopoFace(face) && !k.topo_faces[face - 1].to_keep) continue;
    // An implicit triangle survives if it lies on a valid topological face or if the caller asked
    // for flagged elements.
    if (!options_.keep_flagged && (m.triangle_flags[t - 1] & kTriangleImplicit) && !k.IsValidTopoFace(face)) continue;
    triangles_.add(t);
  }
  for (int e = 1; e <= m.edge_count; ++e) {
    if (m.edge_flags[e - 1] & kEdgeDeleted) continue;
    const int topo = k.EdgeTopoEdge(e);
    if (filter && k.IsValidTopoEdge(topo) && !k.topo_edges[topo - 1].to_keep) continue;
    if (!options_.keep_flagged && (m.edge_flags[e - 1] & kEdgeImplicit) && !k.IsValidTopoEdge(topo)) continue;
    edges_.add(e);
  }
}

void ExportElementContainer::take_triangle_edges(int tri) {
  SingleKernel& k = kernel_;
  const ovrin_legacy_mesh& m = k.mesh;
  // Corner positions counted from 0; side i is the one opposite corner i.
  constexpr int kSides[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  for (const auto& side : kSides) {
    const int a = m.triangle_vertices[3L * (tri - 1) + side[0]], b = m.triangle_vertices[3L * (tri - 1) + side[1]];
    const auto surface = [&](int v) { return (m.vertex_flags[v - 1] & kVertexKindMask) == kSurfaceVertex; };
    // Both ends must be surface vertices before the edge is looked up by its end ids.
    if (!surface(a) || !surface(b)) continue;
    const int e = ovrin_legacy_find_edge_by_ids(k, a, b);
    if (e == 0 || (m.edge_flags[e - 1] & kEdgeDeleted)) continue;
    if (!options_.keep_flagged && (m.edge_flags[e - 1] & kEdgeImplicit) && !k.IsValidTopoEdge(k.EdgeTopoEdge(e)))
      continue;
    // Neighbouring triangles reach the same edge; the set keeps it once, at its first place.
    edges_.add(e);
  }
}

// Works from the tetrahedra outwards: triangles enter only as faces of tetrahedra in flag A or
// imported domains, and edges only as sides of those triangles. A surface triangle that touches no
// such tetrahedron is not selected.
void ExportElementContainer::select_consolidated() {
  SingleKernel& k = kernel_;
  ThrowOnLegacyError(k, ovrin_legacy_acquire_triangle_marks(k));
  ovrin_legacy_mesh& m = k.mesh;
  // Read after the acquire call, as this value tells triangles seen in this pass from others.
  // Without it a face shared by two qualifying tetrahedra would be handled twice.
  const int mark = m.triangle_mark_counter;
  // Corner positions counted from 1, hence the - 1 at the lookup. Face i leaves out corner i: the
  // first, 2 3 4, is opposite corner 1.
  constexpr int kFaces[4][3] = {{2, 3, 4}, {1, 4, 3}, {1, 2, 4}, {1, 3, 2}};
  for (int t = 1; t <= m.tetra_count; ++t) {
    if (m.tetra_vertices[4L * (t - 1)] == 0) continue;
    const int d = tetra_domain(k, t);
    if (!k.IsValidDomain(d) || !k.domains[d - 1].used) continue;
    const bool outside = k.DomainHasFlagA(d);
    // A flag A tetrahedron may be left out itself and still go on to the face search, so the
    // surface it borders is exported either way.
    if (options_.keep_flagged_domains || !outside) tetras_.add(t);
    if (!outside && !k.DomainIsImported(d)) continue;
    const int* v = m.tetra_vertices + 4L * (t - 1);
    for (const auto& face : kFaces) {
      const int tri = ovrin_legacy_find_surface_triangle(k, v[face[0] - 1], v[face[1] - 1], v[face[2] - 1]);
      if (tri == 0 || (m.triangle_flags[tri - 1] & kTriangleDeleted) || m.triangle_marks[tri] == mark) continue;
      m.triangle_marks[tri] = mark;
      triangles_.add(tri);
      take_triangle_edges(tri);
    }
  }
}

// Undoes the index space: with 10 edges and 20 triangles, index 13 is triangle 3 and index 31 is
// tetrahedron 1. It checks the range, not the selection, so an unselected index is still answered.
void ExportElementContainer::Get(QARMshIndex at, QARMshElement& value) const {
  value = {};
  SingleKernel& k = kernel_;
  const ovrin_legacy_mesh& m = k.mesh;
  const int i = at.value;
  // Out of range leaves the cleared value, whose number stays 0.
  if (i < 1 || i >= end()) return;
  value.number = i;
  if (i <= triangle_base()) {
    const int e = i;
    value.type = kQARMshEdge;
    const int topo = k.EdgeTopoEdge(e);
    value.tag = k.IsValidTopoEdge(topo) ? k.GetTopoEdgeTag(topo) : 0;
    value.nodes[0] = m.edge_vertices[2L * (e - 1)];
    value.nodes[1] = m.edge_vertices[2L * (e - 1) + 1];
    return;
  }
  if (i <= tetra_base()) {
    const int t = i - triangle_base();
    const int element = ovrin_legacy_triangle_surface_complex(k, t);
    if (element != 0) {
      const int type = ovrin_legacy_surface_complex_type(k, element);
      // A complex that is neither a triangle nor a quadrangle gets type 0 and no nodes, but still
      // its number and tag.
      value.type = type == kComplexTriangle ? kQARMshTriangle : type == kComplexQuadrangle ? kQARMshQuadrangle : 0;
      if (value.type != 0) {
        ovrin_legacy_int_list* nodes = ovrin_legacy_int_list_new(kComplexNodes);
        if (!nodes) throw std::bad_alloc();
        const int code = ovrin_legacy_surface_complex_nodes(k, element, nodes);
        // The list may hold more nodes than the framework element has room for; the surplus is cut
        // off.
        for (int n = 0; n < nodes->count && n < kQARMshMaxNodes; ++n) value.nodes[n] = nodes->items[n];
        // Freed before the status is checked, because the check may throw and nothing else would
        // release the list.
        ovrin_legacy_int_list_free(nodes);
        ThrowOnLegacyError(k, code);
      }
    } else {
      value.type = kQARMshTriangle;
      for (int n = 0; n < 3; ++n) value.nodes[n] = m.triangle_vertices[3L * (t - 1) + n];
    }
    const int face = k.TriangleTopoFace(t);
    value.tag = k.IsValidTopoFace(face) ? k.GetTopoFaceTag(face) : 0;
    // A nonzero default replaces the tag just found, but only on valid faces with flag B; 0 turns
    // the replacement off.
    if (options_.default_face_tag != 0 && k.IsValidTopoFace(face) && k.TopoFaceHasFlagB(face))
      value.tag = static_cast<int32_t>(options_.default_face_tag);
    return;
  }
  const int t = i - tetra_base();
  value.type = kQARMshTetrahedron;
  for (int n = 0; n < 4; ++n) value.nodes[n] = m.tetra_vertices[4L * (t - 1) + n];
  const int d = k.IsTetraDomainMode() ? tetra_domain(k, t) : 0;
  if (k.IsValidDomain(d)) {
    const int index = k.domains[d - 1].tag_index;
    value.tag = k.IsValidTag(index) ? k.tags[index - 1].tag : 0;
  }
}

// The vertices of the selected elements, in order of first use; indices are kernel vertex ids.
class ExportVertexContainer : public QARMshMeshContainer {
 public:
  // Walks edges, then triangles, then tetrahedra, so vertices on edges come first and later
  // repeats change nothing. Surface complexes add all their nodes, which may be more than the
  // three of the triangle that stands for them.
  ExportVertexContainer(SingleKernel& kernel, ExportElementContainer* elements)
      : kernel_(kernel), elements_(elements), vertices_(elements->Size() / kVertexShare + 1) {
    const ovrin_legacy_mesh& m = kernel.mesh;
    for (int i = 1; i <= elements->edges().size(); ++i) {
      const int e = elements->edges().at(i);
      vertices_.add(m.edge_vertices[2L * (e - 1)]);
      vertices_.add(m.edge_vertices[2L * (e - 1) + 1]);
    }
    ovrin_legacy_int_list* nodes = ovrin_legacy_int_list_new(kComplexNodes);
    if (!nodes) throw std::bad_alloc();
    // Releases the node list when the constructor ends, also when an add or a status check throws.
    struct owner {
      ovrin_legacy_int_list* list;
      ~owner() { ovrin_legacy_int_list_free(list); }
    } held{nodes};
    for (int i = 1; i <= elements->triangles().size(); ++i) {
      const int t = elements->triangles().at(i);
      if (const int element = ovrin_legacy_triangle_surface_complex(kernel, t); element != 0) {
        ThrowOnLegacyError(kernel, ovrin_legacy_surface_complex_nodes(kernel, element, nodes));
        for (int n = 0; n < nodes->count; ++n) vertices_.add(nodes->items[n]);
      } else {
        for (int n = 0; n < 3; ++n) vertices_.add(m.triangle_vertices[3L * (t - 1) + n]);
      }
    }
    for (int i = 1; i <= elements->tetras().size(); ++i) {
      const int t = elements->tetras().at(i);
      for (int n = 0; n < 4; ++n) vertices_.add(m.tetra_vertices[4L * (t - 1) + n]);
    }
  }
  // Gives back the reference taken over at construction. If the constructor throws, this does not
  // run and the reference is still the creator's to release.
  ~ExportVertexContainer() override { elements_->Release(); }

  QARMshIndex Begin() const override { return Next({0, this}); }
  // One past the highest kernel vertex id, since indices here are ids and not positions.
  QARMshIndex End() const override { return {kernel_.mesh.vertex_count + 1, this}; }
  int32_t Size() const override { return vertices_.size(); }
  QARMshIndex Next(QARMshIndex at) const override {
    const int position = at.value == 0 ? 0 : vertices_.position(at.value);
    if (at.value != 0 && position == 0) return End();
    return position + 1 <= vertices_.size() ? QARMshIndex{vertices_.at(position + 1), this} : End();
  }

  void Get(QARMshIndex at, QARMshVertex& value) const override {
    value = {};
    const ovrin_legacy_mesh& m = kernel_.mesh;
    const int v = at.value;
    if (v < 1 || v > m.vertex_count) return;
    value.number = v;
    double p[3];
    // Takes the kernel's normalisation back out, so callers see original coordinates: stored 0.75
    // with offset 0.5 and scale 0.25 gives 1.
    for (int a = 0; a < 3; ++a) p[a] = (m.vertex_xyz[3L * (v - 1) + a] - m.normalisation_offset[a]) / m.normalisation_scale[a];
    value.x = p[0], value.y = p[1], value.z = p[2];
    const int topo = kernel_.VertexTopoVertex(v);
    // Only a vertex on a valid topological vertex can carry a tag; others keep the 0 from the
    // clearing above.
    if (kernel_.IsValidTopoVertex(topo)) {
      const int index = kernel_.topo_vertices[topo - 1].tag_index;
      value.tag = kernel_.IsValidTag(index) ? kernel_.tags[index - 1].tag : 0;
    }
  }

 private:
  SingleKernel& kernel_;
  ExportElementContainer* elements_;
  owned_set vertices_;
};

// Consolidation before a consolidating export: the side tables it reads, then the domains and the topology.
void consolidate(SingleKernel& k) {
  ThrowOnLegacyError(k, ovrin_legacy_alloc_tetra_flags(k));
  ThrowOnLegacyError(k, ovrin_legacy_build_vertex_seed_tetra(k));
  ThrowOnLegacyError(k, ovrin_legacy_acquire_tetra_marks(k));
  ThrowOnLegacyError(k, ovrin_legacy_acquire_vertex_marks(k));
  ThrowOnLegacyError(k, ovrin_legacy_acquire_edge_marks(k));
  ThrowOnLegacyError(k, ovrin_legacy_acquire_triangle_marks(k));
  ThrowOnLegacyError(k, ovrin_legacy_build_edge_triangle_incidence(k));
  ThrowOnLegacyError(k, ovrin_legacy_build_vertex_edge_incidence(k));
  // The switch to domain mode comes before domains are consolidated; Get also reads tetrahedron
  // tags only in that mode.
  k.SwitchToDomainTetraMode();
  k.ConsolidateDomains();
  k.ConsolidateSurfaceTopology();
  k.ConsolidateTokeepTopology();
}

void dump_export(SingleKernel& kernel, QARIMshMesh* result) {
  if (!Messenger::IsDebug(kernel) || !result) return;
  const Setting<std::string>& prefix = kernel.context.user_params.DebugPrefix;
  if (!prefix) throw KernelException("No default for debug prefix");
  // The counter is raised before use, so the first dump of the process is number 1.
  const std::string name = *prefix + "_export_mesh_all_" + std::to_string(++dump_counter) + ".meshb";
  Messenger::Info(kernel, 1, "Exporting MeshAll : ", name);
  vornix_context* context = nullptr;
  vornix_mesh* mesh = nullptr;
  // A failed conversion is only reported: the dump is a side product and the export itself still
  // succeeds. A missing prefix, by contrast, throws and ends the export.
  if (kelvra_qar_mesh_to_vornix(result, &context, &mesh) < 0) {
    Messenger::Error(kernel, 1, "QARIMshMesh conversion failed ...");
  } else {
    vornix_mesh_write_mesh(mesh, name.c_str());
  }
  if (mesh) vornix_mesh_delete(mesh);
  if (context) vornix_context_delete(context);
}

}  // namespace

ExportMesh::ExportMesh(SingleKernel& kernel, bool keep_flagged, bool keep_flagged_domains, bool consolidate_first,
                       uint32_t default_face_tag)
    : kernel_(kernel), options_{keep_flagged, keep_flagged_domains, consolidate_first, default_face_tag} {
  if (consolidate_first) consolidate(kernel);
  // Needed with or without consolidation, and placed after it so that the mapping describes the
  // topology the containers will read.
  kernel.ComputeTopologyMapping();
}

// Each call selects anew and returns a separate container for the caller to release.
QARMshMeshContainer* ExportMesh::NewElementsContainer() const { return new ExportElementContainer(kernel_, options_); }

QARMshMeshContainer* ExportMesh::NewVerticesContainer() const {
  // The vertex container takes over this reference only once it is fully built. Until then it is
  // released here, or a failed construction would leak the element container.
  auto* elements = new ExportElementContainer(kernel_, options_);
  try {
    return new ExportVertexContainer(kernel_, elements);
  } catch (...) {
    elements->Release();
    throw;
  }
}

QARIMshMesh* Export(Scheduler& scheduler, bool keep_flagged, bool keep_flagged_domains, bool consolidate_first,
                    uint32_t default_face_tag) {
  QARIMshMesh* result = nullptr;
  // Outside the master this returns null without an exception, so ExportGuarded reports no message
  // for it.
  if (!scheduler.IsMaster()) return nullptr;
  // The result is filled in by the task and read straight after this call, so the task must have
  // finished by the time NewTask returns.
  scheduler.NewTask(0, [&](SingleKernel& kernel) {
    result = new ExportMesh(kernel, keep_flagged, keep_flagged_domains, consolidate_first, default_face_tag);
    try {
      dump_export(kernel, result);
    } catch (...) {
      // The dump runs after the view exists, so if it throws the view is released before the
      // exception goes on.
      result->Release();
      result = nullptr;
      throw;
    }
  });
  return result;
}

// Exports with every option off: plain selection, without flag A domains or implicit elements that
// lack topology, and with face tags as stored.
QARIMshMesh* ExportGuarded(SingleKernel& messenger, Scheduler& scheduler, bool* out_of_memory) {
  try {
    return Export(scheduler, false, false, false, 0);
  } catch (const OvrinCoreException& failure) {
    Messenger::Error(messenger, 1, "A Ovrin API Exception has been thrown while exporting mesh\n", failure.what());
  } catch (const BaseException& failure) {
    Messenger::Error(messenger, 1, "A Ovrin Exception has been thrown while exporting mesh\n", failure.what());
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise hide the memory case.
    // The flag is only ever set here, so clearing it is left to the caller.
    if (out_of_memory) *out_of_memory = true;
    Messenger::Error(messenger, 1, "Not enough memory to export the mesh");
  } catch (const std::exception& failure) {
    Messenger::Error(messenger, 1, "An unknown exception has been thrown while exporting mesh\n", failure.what());
  } catch (...) {
    Messenger::Error(messenger, 1, "An unknown error occurred while exporting mesh");
  }
  return nullptr;
}

}  // namespace ovrin::kernel
