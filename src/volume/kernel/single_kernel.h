// One kernel process's data: its context (callbacks, settings, entity maps, debug log), its procedural mesh store,
// its topology tables, and the master kernel's handle registry.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "volume/kernel/settings.h"
#include "volume/kernel/topology.h"
#include "volume/kernel/user_params.h"
#include "volume/store/legacy_mesh.h"

class QARIMshMesh;
class QARMshMessage;

namespace ovrin::kernel {

// ---- Context ----

// Where the kernel's messages go: the function answers a framework status.
using MessageFunction = int32_t (*)(const QARMshMessage* message, void* data);
// The host's stop request: the function sets *status (0 to go on, 1 or 2 to stop) and answers a framework status.
using InterruptFunction = int32_t (*)(int32_t* status, void* data);

// Per-entity specifications of the settings. Nothing in this system fills them; they are tested for emptiness and
// walked by the generators.
struct EntityKey {
  int32_t number = 0;
  int32_t second = 0;
  int32_t third = 0;
  friend bool operator==(const EntityKey&, const EntityKey&) = default;
};

struct EntityKeyHash {
  size_t operator()(const EntityKey& key) const { return static_cast<size_t>(Fnv1a(static_cast<uint32_t>(key.number))); }
};

struct EntityItem {
  uint16_t number16 = 0;
  uint8_t number8 = 0;
  std::array<double, 5> reals{};
};

struct EntityEntry {
  std::vector<int32_t> integers;
  std::vector<double> values;
  std::vector<EntityItem> items;
};

using EntityParamMap = std::unordered_map<EntityKey, EntityEntry, EntityKeyHash>;

constexpr int kEntityMapCount = 45;

struct EntityParamMaps {
  EntityParamMaps();
  std::array<EntityParamMap, kEntityMapCount> maps;

  // Maps are numbered from 1.
  EntityParamMap& map(int number) { return maps[number - 1]; }
  const EntityParamMap& map(int number) const { return maps[number - 1]; }
};

struct KernelContext {
  KernelContext() = default;
  explicit KernelContext(const UserParams& params) : user_params(params) {}

  MessageFunction message_callback = nullptr;
  void* message_data = nullptr;
  InterruptFunction interrupt_callback = nullptr;
  void* interrupt_data = nullptr;
  UserParams user_params;
  EntityParamMaps entity_maps;
  std::ofstream debug_log;  // opened by the messenger when debugging
};

// ---- Topology mapping ----

using IdMultimap = std::unordered_multimap<int32_t, int32_t>;
using IdMap = std::unordered_map<int32_t, int32_t>;

// Element sets of the mapping own their int sets.
struct OwnedIntSet {
  OwnedIntSet() = default;
  OwnedIntSet(int bucket_count, int capacity);
  OwnedIntSet(const OwnedIntSet&) = delete;
  OwnedIntSet& operator=(const OwnedIntSet&) = delete;
  OwnedIntSet(OwnedIntSet&& other) noexcept : set(std::exchange(other.set, nullptr)) {}
  OwnedIntSet& operator=(OwnedIntSet&& other) noexcept {
    std::swap(set, other.set);
    return *this;
  }
  ~OwnedIntSet();

  ovrin_legacy_int_set* set = nullptr;
};

struct TopologyMapping {
  std::unordered_map<int32_t, OwnedIntSet> tetras_by_domain;
  IdMultimap domain_roots;
  std::unordered_map<int32_t, OwnedIntSet> triangles_by_topo_face;
  IdMultimap topo_face_roots;
  std::unordered_map<int32_t, OwnedIntSet> edges_by_topo_edge;
  IdMultimap topo_edge_roots;
  std::unordered_map<int32_t, OwnedIntSet> vertices_by_topo_vertex;
  IdMultimap topo_vertex_roots;
  IdMap domains_by_handle, topo_faces_by_handle, topo_edges_by_handle, topo_vertices_by_handle;
  bool computed = false;

  void Clear();
};

// The memo of merged records of one kind: the same union of units always maps to the same record.
struct MergeMemo {
  std::unordered_map<std::vector<int32_t>, int32_t, IdSetHash, IdSetEqual> merged;
  std::vector<int32_t> scratch;  // kept as a set: sorted, no duplicates
};

// ---- The kernel ----

class SingleKernel {
 public:
  SingleKernel();
  explicit SingleKernel(const UserParams& params);
  SingleKernel(const SingleKernel&) = delete;
  SingleKernel& operator=(const SingleKernel&) = delete;
  virtual ~SingleKernel();

  KernelContext context;
  ovrin_legacy_mesh mesh;
  bool initialised = false;
  uint64_t kernel_id = 0;  // 1 for the master, 2 and up for workers
  TetraVolumeCallback tetra_volume_callback = nullptr;
  TetraQualityCallback tetra_quality_callback = nullptr;
  KernelSettings settings;
  double log_volume_gradation = 0.0;

  // Per-entity handles (kernel id -> kernel handle, 0 none; grown on demand) and the imported volume elements.
  std::vector<int32_t> vertex_handles, edge_handles, triangle_handles;
  std::vector<VolumeElementRecord> volume_elements;

  // Tags.
  std::vector<TagRecord> tags;
  std::unordered_map<int32_t, int32_t> tag_index;  // tag handle -> tag index

  // Per-element topology ids, indexed by element id - 1; an element beyond the end reads 0.
  std::vector<int32_t> vertex_topo_vertex, edge_topo_edge, triangle_topo_face;

  MergeMemo face_merges, edge_merges, vertex_merges;

  // Record tables.
  std::vector<MeshRecord> meshes;
  std::vector<DomainRecord> domains;
  std::vector<TopoFaceRecord> topo_faces;
  std::vector<TopoEdgeRecord> topo_edges;
  std::vector<TopoVertexRecord> topo_vertices;

  int32_t default_domain = 0, default_topo_face_b = 0, default_topo_face_c = 0, default_topo_edge = 0;
  bool default_topology_created = false;
  bool surface_topology_consolidated = false;
  bool tokeep_topology_valid = false;

  TopologyMapping mapping;

  // Per-element attributes that only the renumbering carries from slot to slot.
  std::vector<double> vertex_values;  // missing entries read as SurfaceGradation
  std::vector<int32_t> edge_attributes, triangle_attributes;
  std::vector<bool> triangle_bits;

  // Settles the user parameters into the working settings once the input is normalised.
  void Initialize();

  // Record creators: each appends one record and returns its id.
  int32_t AddTaggedDomain(const int32_t& handle, const int32_t& mesh_handle, int32_t tag_index, bool to_keep,
                          bool flag_d);
  int32_t AddDomain(const int32_t& handle, const int32_t& mesh_handle, bool to_keep, bool flag_d, bool flag_c);
  int32_t AddElementTagDomain(const int32_t& handle, int32_t tag_index, bool to_keep, bool flag_d);
  int32_t AddConstraintDomain(const int32_t& handle, bool to_keep, bool flag_d, bool flag_c);
  int32_t AddParentDomain(int32_t child);
  int32_t AddArtificialDomain();
  int32_t AddTopoFace(const int32_t& handle, const int32_t& mesh_handle);
  int32_t AddTaggedTopoFace(const int32_t& handle, const int32_t& mesh_handle, int32_t tag_index);
  int32_t AddParentTopoFace(int32_t child);
  int32_t AddMergedTopoFace(const int32_t* ids, int count);
  int32_t AddArtificialTopoFace();
  int32_t AddTopoEdge(const int32_t& handle, const int32_t& mesh_handle);
  int32_t AddTaggedTopoEdge(const int32_t& handle, const int32_t& mesh_handle, int32_t tag_index);
  int32_t AddParentTopoEdge(int32_t child);
  int32_t AddMergedTopoEdge(const int32_t* ids, int count);
  int32_t AddArtificialTopoEdge();
  int32_t AddTopoVertex(const int32_t& handle, const int32_t& mesh_handle);
  int32_t AddTaggedTopoVertex(const int32_t& handle, const int32_t& mesh_handle, int32_t tag_index);
  int32_t AddParentTopoVertex(int32_t child);
  int32_t AddMergedTopoVertex(const int32_t* ids, int count);
  int32_t AddArtificialTopoVertex();
  int32_t AddMesh(const int32_t& handle);

  int32_t AddTag(int32_t& tag_index_out, const int32_t& tag_handle, int32_t tag);
  int32_t FindTag(int32_t& tag_index_out, const int32_t& tag_handle) const;
  int32_t GetTopoFaceTag(int32_t face) const;
  int32_t GetTopoEdgeTag(int32_t edge) const;

  bool IsValidTag(int32_t id) const { return 1 <= id && id <= static_cast<int32_t>(tags.size()); }
  bool IsValidDomain(int32_t id) const { return 1 <= id && id <= static_cast<int32_t>(domains.size()); }
  bool IsValidTopoFace(int32_t id) const { return 1 <= id && id <= static_cast<int32_t>(topo_faces.size()); }
  bool IsValidTopoEdge(int32_t id) const { return 1 <= id && id <= static_cast<int32_t>(topo_edges.size()); }
  bool IsValidTopoVertex(int32_t id) const { return 1 <= id && id <= static_cast<int32_t>(topo_vertices.size()); }

  // Queries that look at the record and, recursively, at its children.
  bool DomainIsImported(int32_t id) const;
  bool DomainIsImplicit(int32_t id) const;
  bool DomainHasFlagA(int32_t id) const;
  bool DomainIsToKeep(int32_t id) const;
  bool TopoFaceIsImported(int32_t id) const;
  bool TopoFaceHasFlagA(int32_t id) const;
  bool TopoFaceHasFlagB(int32_t id) const;
  bool TopoFaceHasFlagC(int32_t id) const;
  bool TopoEdgeIsImported(int32_t id) const;
  bool TopoEdgeHasFlagA(int32_t id) const;
  bool TopoVertexIsImported(int32_t id) const;
  bool TopoFaceIsMerged(int32_t id) const;
  bool TopoEdgeIsMerged(int32_t id) const;
  bool TopoVertexIsMerged(int32_t id) const;

  bool TetDomainHasFlagA(int32_t tet) const;
  bool TriangleHasFlaggedVertices(int32_t tri) const;
  bool IsTetraDomainMode() const;
  bool HasTets() const;

  IdMap DomainIdsByHandle() const;
  IdMap TopoFaceIdsByHandle() const;

  void CreateDefaultTopology();
  void InvalidateDomains();
  void InvalidateTokeepTopology();

  // Per-element ids and attributes, element ids from 1; they grow on write.
  int32_t VertexTopoVertex(int32_t v) const;
  int32_t EdgeTopoEdge(int32_t e) const;
  int32_t TriangleTopoFace(int32_t t) const;
  void SetVertexTopoVertex(int32_t v, int32_t id);
  void SetEdgeTopoEdge(int32_t e, int32_t id);
  void SetTriangleTopoFace(int32_t t, int32_t id);
  void SetEdgeAttribute(int32_t e, int32_t value);
  void SetTriangleAttribute(int32_t t, int32_t value);
  void SetVertexValue(int32_t v, double value);
  void SetTriangleFlagBit(int32_t t, bool on);

  // Domain modes and the topology mapping.
  void SwitchToDomainBrepMode();
  void SwitchToDomainTetraMode();
  void ComputeTopologyMapping();
  void ReleaseTopologyMapping();
  void MergeEdgeTopoIds(int32_t kept, int32_t other);
  void MergeTriangleTopoIds(int32_t kept, int32_t other);
  void MergeVertexTopoIds(int32_t kept, int32_t other);

  // Consolidation.
  void ConsolidateDomains();
  void ConsolidateTokeepTopology();
  void ImportDomainConstraints();
  void InitializeSurfaceTopology();
  void ConsolidateSurfaceTopology();
};

// The global size bounds {minimum, maximum}, unscaled, from the size settings and the size specifications.
std::pair<double, double> ApplyVolumeSizeBounds(const SingleKernel& kernel, bool only_surface);

// ---- The master kernel and its registry ----

using FrameworkKey = std::pair<int32_t, const QARIMshMesh*>;

struct FrameworkKeyHash {
  size_t operator()(const FrameworkKey& key) const {
    return static_cast<size_t>(Fnv1a(static_cast<uint32_t>(key.first)));
  }
};

using HandleMap = std::unordered_map<FrameworkKey, int32_t, FrameworkKeyHash>;
using HandleTargets = std::unordered_map<int32_t, FrameworkKey>;

class MainKernel;

// Framework objects and their handles, in both directions.
struct BridgeMaps {
  explicit BridgeMaps(MainKernel* kernel) : kernel(kernel) {}

  MainKernel* kernel;
  std::vector<const QARIMshMesh*> meshes;
  std::map<const QARIMshMesh*, int32_t> mesh_handles;
  std::map<int32_t, const QARIMshMesh*> meshes_by_handle;
  std::map<const QARIMshMesh*, int32_t> mesh_numbers;
  std::unordered_map<int32_t, int32_t> tag_handles, tags_by_handle;
  HandleMap vertex_handles;
  HandleTargets vertices_by_handle;
  HandleMap domain_handles;
  HandleTargets domains_by_handle;
  std::multimap<const QARIMshMesh*, FrameworkKey> domains_of_mesh;
  HandleMap topo_vertex_handles;
  HandleTargets topo_vertices_by_handle;
  HandleMap topo_edge_handles;
  HandleTargets topo_edges_by_handle;
  HandleMap topo_face_handles;
  HandleTargets topo_faces_by_handle;

  void RegisterMesh(const QARIMshMesh* mesh, int32_t handle);
  void RegisterDomain(const QARIMshMesh* mesh, int32_t domain_index, int32_t handle);
  void RegisterTag(int32_t tag, int32_t handle);
  bool IsTagImported(int32_t tag) const { return tag_handles.count(tag) != 0; }
  void GetTagHandle(int32_t tag, int32_t& handle) const;
  void GetMeshHandle(int32_t& handle, const QARIMshMesh* mesh) const;
};

// Framework indices of one imported mesh and the kernel ids they became.
struct MeshFrame {
  std::unordered_map<int32_t, int32_t> vertices;  // framework vertex index -> kernel vertex
  std::unordered_map<int32_t, int32_t> edges;      // element index -> kernel edge
  std::unordered_map<int32_t, int32_t> triangles;  // element index -> kernel triangle
  std::unordered_map<int32_t, int32_t> volumes;    // element index -> volume element record number

  int32_t KernelVertex(int32_t vertex_index) const;
};

class MainKernel : public SingleKernel {
 public:
  MainKernel();

  int32_t handle_counter = 0;
  BridgeMaps bridge_maps{this};
  std::map<const QARIMshMesh*, MeshFrame> frames;

  // The reporter's collections.
  std::unordered_set<int32_t> reported_meshes, reported_topo_faces, reported_topo_edges, reported_topo_vertices;
  std::unordered_set<int32_t> gathered_vertices, gathered_edges, gathered_triangles;

  int32_t NewHandle(int32_t& handle) { return handle = ++handle_counter; }
  MeshFrame& GetOrCreateFrame(const QARIMshMesh* mesh) { return frames[mesh]; }
  const MeshFrame& GetFrame(const QARIMshMesh* mesh) const;
  bool HasFrames() const { return !frames.empty(); }
  bool HasSizeSpecifications() const;
  void GetVertexHandle(int32_t& handle, const QARIMshMesh* mesh, int32_t vertex_index);
};

}  // namespace ovrin::kernel
