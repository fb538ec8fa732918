// The master kernel's handles: every imported framework object gets one, from one counter, in both directions.
#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"

namespace ovrin::kernel {
namespace {

const void* address(const QARIMshMesh* mesh) { return static_cast<const void*>(mesh); }

}  // namespace

// The duplicate test comes before the first write, so a refused mesh leaves the maps as they were.
// Mesh numbers follow the order of registration and start at 1.
void BridgeMaps::RegisterMesh(const QARIMshMesh* mesh, int32_t handle) {
  if (Messenger::IsDebug(*kernel))
    Messenger::Info(*kernel, 1, "Registering QARIMshMesh <", address(mesh), "> : ", handle);
  if (mesh_handles.count(mesh) != 0) throw BridgeException("Mesh already imported");
  meshes.push_back(mesh);
  mesh_handles[mesh] = handle;
  meshes_by_handle[handle] = mesh;
  mesh_numbers[mesh] = static_cast<int32_t>(meshes.size());
}

void BridgeMaps::RegisterDomain(const QARIMshMesh* mesh, int32_t domain_index, int32_t handle) {
  if (Messenger::IsDebug(*kernel)) {
    // In debug mode this lookup throws for an unknown mesh, so the mesh has to be registered
    // before its domains.
    int32_t mesh_handle = 0;
    GetMeshHandle(mesh_handle, mesh);
    Messenger::Info(*kernel, 2, "Registering QARMshDomainIndex <", domain_index, ",", mesh_handle, "> : ", handle);
  }
  const FrameworkKey key{domain_index, mesh};
  domain_handles[key] = handle;
  domains_by_handle[handle] = key;
  // One mesh can own several domains, so the duplicate is sought among all the entries of this
  // mesh.
  const auto [first, last] = domains_of_mesh.equal_range(mesh);
  for (auto it = first; it != last; ++it)
    if (it->second == key) throw BridgeException("QARMshDomainIndex already imported");
  domains_of_mesh.emplace(mesh, key);
}

// Unlike a mesh or a domain, a tag registered again throws nothing and takes the new handle.
void BridgeMaps::RegisterTag(int32_t tag, int32_t handle) {
  if (Messenger::IsDebug(*kernel)) Messenger::Info(*kernel, 2, "Registering QARMshTag <", tag, "> : ", handle);
  tag_handles[tag] = handle;
  tags_by_handle[handle] = tag;
}

// An unknown tag throws and leaves the handle argument untouched; GetMeshHandle treats an unknown
// mesh in the same way.
void BridgeMaps::GetTagHandle(int32_t tag, int32_t& handle) const {
  const auto found = tag_handles.find(tag);
  if (found == tag_handles.end()) throw BridgeException("Tag not imported");
  handle = found->second;
}

void BridgeMaps::GetMeshHandle(int32_t& handle, const QARIMshMesh* mesh) const {
  const auto found = mesh_handles.find(mesh);
  if (found == mesh_handles.end()) throw BridgeException("Mesh not imported");
  handle = found->second;
}

// Translates a framework vertex index into the kernel's own number, which GetVertexHandle uses as
// counted from 1.
int32_t MeshFrame::KernelVertex(int32_t vertex_index) const {
  const auto found = vertices.find(vertex_index);
  if (found == vertices.end()) throw KernelException("Vertex does not belong to frame");
  return found->second;
}

const MeshFrame& MainKernel::GetFrame(const QARIMshMesh* mesh) const {
  const auto found = frames.find(mesh);
  if (found == frames.end()) throw KernelException("Mesh is not associated to an existing frame");
  return found->second;
}

// One entry in any of these three maps is enough; no other map is consulted.
bool MainKernel::HasSizeSpecifications() const {
  const EntityParamMaps& maps = context.entity_maps;
  return !maps.map(1).empty() || !maps.map(2).empty() || !maps.map(4).empty();
}

// Handles are given on first demand: the first call for a vertex draws a fresh one and records it
// in both directions, and later calls return the same one. On that first call the mesh must
// already have a frame, or GetFrame throws.
void MainKernel::GetVertexHandle(int32_t& handle, const QARIMshMesh* mesh, int32_t vertex_index) {
  const FrameworkKey key{vertex_index, mesh};
  if (bridge_maps.vertex_handles.count(key) == 0) {
    int32_t fresh = 0;
    NewHandle(fresh);
    if (Messenger::IsDebug(*this)) {
      int32_t mesh_handle = 0;
      bridge_maps.GetMeshHandle(mesh_handle, mesh);
      Messenger::Info(*this, 2, "Registering QARMshVertexIndex <", vertex_index, ",", mesh_handle, "> : ", fresh);
    }
    bridge_maps.vertex_handles[key] = fresh;
    bridge_maps.vertices_by_handle[fresh] = key;
    const int32_t vertex = GetFrame(mesh).KernelVertex(vertex_index);
    // The table grows only as far as needed, and 0 marks vertices without a handle. If it has 2
    // entries and vertex 5 arrives, it grows to 5: slots 2 and 3 hold 0, and slot 4 takes the
    // handle.
    if (vertex > static_cast<int32_t>(vertex_handles.size())) vertex_handles.resize(vertex, 0);
    vertex_handles[vertex - 1] = fresh;
  }
  const auto found = bridge_maps.vertex_handles.find(key);
  if (found == bridge_maps.vertex_handles.end()) throw BridgeException("VertexIndex not imported");
  handle = found->second;
}

}  // namespace ovrin::kernel
