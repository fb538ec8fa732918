/*
 * Reports mesh entities, their host handles and their topological counterparts as coded messages,
 * then merges the handles on the main kernel. A reported vertex leads on to its edges and an edge
 * to its triangles, and each leads to its topological entity if it has a valid one; the walk does
 * not turn back. Handle sets, one per kind, keep an entity with a handle from being reported
 * again. ReportFromAllToMain belongs after the reports, since it reads those sets.
 */
#include "volume/kernel/reporter.h"

#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/store/hashes.h"

namespace ovrin::kernel {
namespace {

// Ids start at 1. An id outside the table gives 0, which the callers take as having no handle.
int32_t handle_of(const std::vector<int32_t>& handles, int id) {
  return id >= 1 && id <= static_cast<int>(handles.size()) ? handles[id - 1] : 0;
}

// A coordinate as the host's reports print it: fixed, six decimals.
std::string fixed(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(6) << value;
  return text.str();
}

// Calls EmitWithData directly, so Verbose does not filter reports. The cast is needed because
// delivery may open and write the kernel's debug log.
void send(const SingleKernel& kernel, int32_t code, const std::string& text, std::vector<int32_t> integers,
          std::vector<double> reals = {}) {
  Messenger::EmitWithData(const_cast<SingleKernel&>(kernel), code, 0, text, integers, reals);
}

// The topological entities of one kind and their framework objects.
struct topo_kind {
  int32_t handled_code;
  const char* name;
  int32_t gathered_code;
  const char* index_name;
};

// The names end in a space because Compose joins its parts without a separator.
constexpr topo_kind kTopoVertex{8523, "TopoVertex ", 8910, "QARMshVertexIndex "};
constexpr topo_kind kTopoEdge{8524, "TopoEdge ", 8912, "QARMshTopoEdgeIndex "};
constexpr topo_kind kTopoFace{8525, "TopoFace ", 8913, "QARMshTopoFaceIndex "};

}  // namespace

Reporter::Reporter(Scheduler* scheduler) : scheduler_(scheduler) {
  for (auto* set : {&vertices_, &edges_, &triangles_, &topo_vertices_, &topo_edges_, &topo_faces_}) {
    set->max_load_factor(1.0f);
    set->rehash(8);
  }
}

void Reporter::AddVertexToReport(const SingleKernel& k, int v) {
  const int32_t h = handle_of(k.vertex_handles, v);
  // An entity without a handle cannot be recognised again, so it is reported at each visit.
  if (h > 0 && vertices_.count(h)) return;
  const ovrin_legacy_mesh& m = k.mesh;
  double p[3];
  // Undoes the normalisation axis by axis: a stored 3 with offset 1 and scale 0.5 gives 4. Vertex
  // 5 starts at index 12. The text shows six decimals, while the attached reals are not rounded.
  for (int a = 0; a < 3; ++a)
    p[a] = (m.vertex_xyz[3L * (v - 1) + a] - m.normalisation_offset[a]) / m.normalisation_scale[a];
  send(k, 8500, Messenger::Compose("Vertex ", v, " ", fixed(p[0]), " ", fixed(p[1]), " ", fixed(p[2])), {v}, {p[0], p[1], p[2]});
  if (h > 0) send(k, 8520, Messenger::Compose("Vertex ", v, " can be handled with ", h), {v, h});
  const int32_t tv = k.VertexTopoVertex(v);
  if (k.IsValidTopoVertex(tv)) {
    send(k, 8610, Messenger::Compose("Vertex ", v, " is corresponding with topo vertex ", tv), {v, tv});
    AddTopoVertexToReport(k, tv);
  }
  // A missing handle puts 0 into the set; the check above ignores it and ReportFromAllToMain drops
  // it.
  scheduler_->ExecuteSafe([&] { vertices_.insert(h); });
  ovrin_legacy_for_each_incident(m.vertex_edge_heads, m.vertex_edge_values, m.vertex_edge_next, v, [&](int e) {
    // Sent for each connection, even when the edge itself was reported before and AddEdgeToReport
    // returns at once.
    send(k, 8710, Messenger::Compose("Reported vertex ", v, " is connected to edge ", e), {v, e});
    AddEdgeToReport(k, e);
  });
}

void Reporter::AddEdgeToReport(const SingleKernel& k, int e) {
  const int32_t h = handle_of(k.edge_handles, e);
  if (h > 0 && edges_.count(h)) return;
  const ovrin_legacy_mesh& m = k.mesh;
  // Two entries per edge, counted from 0: edge 4 has entries 6 and 7.
  const int a = m.edge_vertices[2L * (e - 1)], b = m.edge_vertices[2L * (e - 1) + 1];
  send(k, 8501, Messenger::Compose("Edge ", e, " corresponds to : ", a, " ", b), {e, a, b});
  if (h > 0) send(k, 8521, Messenger::Compose("Edge ", e, " can be handled with ", h), {e, h});
  const int32_t te = k.EdgeTopoEdge(e);
  if (k.IsValidTopoEdge(te)) {
    send(k, 8611, Messenger::Compose("Edge ", e, " is corresponding with topo edge ", te), {e, te});
    AddTopoEdgeToReport(k, te);
  }
  scheduler_->ExecuteSafe([&] { edges_.insert(h); });
  ovrin_legacy_for_each_incident(m.edge_triangle_heads, m.edge_triangle_values, m.edge_triangle_next, e, [&](int t) {
    send(k, 8720, Messenger::Compose("Reported edge ", e, " is connected to triangle ", t), {e, t});
    AddTriangleToReport(k, t);
  });
}

void Reporter::AddTriangleToReport(const SingleKernel& k, int t) {
  const int32_t h = handle_of(k.triangle_handles, t);
  if (h > 0 && triangles_.count(h)) return;
  const int* c = k.mesh.triangle_vertices + 3L * (t - 1);
  send(k, 8502, Messenger::Compose("Triangle ", t, " corresponds to : ", c[0], " ", c[1], " ", c[2]),
       {t, c[0], c[1], c[2]});
  if (h > 0) send(k, 8522, Messenger::Compose("Triangle ", t, " can be handled with ", h), {t, h});
  const int32_t tf = k.TriangleTopoFace(t);
  if (k.IsValidTopoFace(tf)) {
    send(k, 8612, Messenger::Compose("Triangle ", t, " is corresponding with topo face ", tf), {t, tf});
    AddTopoFaceToReport(k, tf);
  }
  scheduler_->ExecuteSafe([&] { triangles_.insert(h); });
}

namespace {

// Needs a record number from 1 to the table's size; the mesh reports test theirs with
// IsValidTopoVertex and its siblings first. An entity without a handle is passed over in silence,
// whereas a mesh entity is still reported.
template <class Record>
void add_topo(Scheduler* scheduler, const SingleKernel& k, const std::vector<Record>& table, int record,
              std::unordered_set<int32_t>& reported, const topo_kind& kind) {
  const int32_t h = table[record - 1].handle;
  if (h < 1 || reported.count(h)) return;
  send(k, kind.handled_code, Messenger::Compose(kind.name, record, " can be handled with ", h), {record, h});
  scheduler->ExecuteSafe([&] { reported.insert(h); });
}

// Names the framework object behind a reported topological handle, and its mesh once.
void gather_topo(MainKernel& k, int32_t h, std::unordered_set<int32_t>& reported, const HandleTargets& targets,
                 const topo_kind& kind) {
  // The insert both tests and marks, so a handle is taken up once per kind, even if no target is
  // found for it.
  if (h < 1 || !reported.insert(h).second) return;
  const auto found = targets.find(h);
  if (found == targets.end()) return;
  const auto [index, mesh] = found->second;
  if (!mesh) throw BridgeException("corrupted QARIMshMesh extracted from the bridge");
  int32_t mh = 0;
  k.bridge_maps.GetMeshHandle(mh, mesh);
  send(k, kind.gathered_code, Messenger::Compose("Handle ", h, " is associated with ", kind.index_name, index, " in ", mh),
       {h, index, mh});
  // reported_meshes is shared by the three kinds: two faces in mesh 5 give two association
  // messages but one that names the mesh. A mesh handle below 1 ends here without that message.
  if (mh < 1 || !k.reported_meshes.insert(mh).second) return;
  // Goes from handle to mesh, then from mesh to number; a gap in either map throws.
  const auto by_handle = k.bridge_maps.meshes_by_handle.find(mh);
  if (by_handle == k.bridge_maps.meshes_by_handle.end()) throw BridgeException("Handle not imported as QARIMshMesh");
  const auto number = k.bridge_maps.mesh_numbers.find(by_handle->second);
  if (number == k.bridge_maps.mesh_numbers.end()) throw BridgeException("QARIMshMesh was not found");
  send(k, 8800, Messenger::Compose("Handle ", mh, " is associated with QARIMshMesh #", number->second),
       {mh, number->second});
}

}  // namespace

void Reporter::AddTopoVertexToReport(const SingleKernel& k, int record) {
  add_topo(scheduler_, k, k.topo_vertices, record, topo_vertices_, kTopoVertex);
}
void Reporter::AddTopoEdgeToReport(const SingleKernel& k, int record) {
  add_topo(scheduler_, k, k.topo_edges, record, topo_edges_, kTopoEdge);
}
void Reporter::AddTopoFaceToReport(const SingleKernel& k, int record) {
  add_topo(scheduler_, k, k.topo_faces, record, topo_faces_, kTopoFace);
}

void Reporter::ReportFromAllToMain() {
  MainKernel& main = scheduler_->main_kernel();
  const auto gather = [&](const std::unordered_set<int32_t>& set, std::unordered_set<int32_t>& into) {
    // Mesh handles are collected in silence, leaving out the 0 of entities without a handle; the
    // topological ones below send messages.
    scheduler_->GatherDataOnMainPublicKernel(set, [&into](SingleKernel&, int32_t h) {
      if (h >= 1) into.insert(h);
    });
  };
  gather(vertices_, main.gathered_vertices);
  gather(edges_, main.gathered_edges);
  gather(triangles_, main.gathered_triangles);
  const auto gather_kind = [&](const std::unordered_set<int32_t>& set, std::unordered_set<int32_t>& reported,
                               const HandleTargets& targets, const topo_kind& kind) {
    // The messages go out through the main kernel, whichever kernel is passed along with the
    // handle.
    scheduler_->GatherDataOnMainPublicKernel(
        set, [&](SingleKernel&, int32_t h) { gather_topo(main, h, reported, targets, kind); });
  };
  gather_kind(topo_vertices_, main.reported_topo_vertices, main.bridge_maps.topo_vertices_by_handle, kTopoVertex);
  gather_kind(topo_edges_, main.reported_topo_edges, main.bridge_maps.topo_edges_by_handle, kTopoEdge);
  gather_kind(topo_faces_, main.reported_topo_faces, main.bridge_maps.topo_faces_by_handle, kTopoFace);
}

}  // namespace ovrin::kernel
