// The topology records of a kernel: creators, tags, recursive queries, the default topology and the id hashes.
#include <algorithm>

#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/flags.h"

namespace ovrin::kernel {
namespace {

// Builds and queries append-only tables of domains, faces, edges, vertices and meshes, in which a
// record is known by its 1-based position and an id of 0 means none. The creators fill in a record
// from a handle, from one child or from several children, and append it; the new id is what
// callers keep. Records refer to children by id within their own table and to the shared tags
// table by index, so children and tags must be added first. Queries start at an id and walk down
// the children, which lets a parent or merged record answer for the records beneath it. Nothing
// here removes or reorders records, so ids stay valid as the tables grow.
template <class Record>
int32_t append(std::vector<Record>& table, Record record) {
  table.push_back(std::move(record));
  // The size after the push is the new id: the first record gets id 1 and sits at index 0, hence
  // the "- 1" wherever a table is indexed.
  return static_cast<int32_t>(table.size());
}

template <class Record>
Record imported(int32_t handle, int32_t mesh_handle, int32_t tag_index) {
  Record record;
  record.handle = handle;
  record.mesh_handle = mesh_handle;
  record.tag_index = tag_index;
  return record;
}

// The parent copies the child's tag index, so a tag lookup needs no walk down the chain. Other
// properties, such as the flags, are not copied and are found through the child link. The child id
// must already exist in the table, as it is not range checked. The record is complete before the
// append, so a reallocation of the table cannot disturb the read.
template <class Record>
Record parent_of(const std::vector<Record>& table, int32_t child, bool to_keep) {
  Record record;
  record.tag_index = table[child - 1].tag_index;
  record.to_keep = to_keep;
  record.children = {child};
  return record;
}

// A merge of several units carries no tag; a merge of one is that unit's parent.
template <class Record>
int32_t add_merged(std::vector<Record>& table, const int32_t* ids, int count) {
  if (count == 1) return append(table, parent_of(table, ids[0], true));
  Record record;
  // Ids are stored in the given order and without a check; ids {4, 7} become children 4 and 7. A
  // count of 0 gives a record without children, which does not count as merged.
  record.children.assign(ids, ids + count);
  return append(table, std::move(record));
}

// True when the record, or a record it stands for, answers the test.
template <class Record, class Test>
bool holds(const std::vector<Record>& table, int32_t id, Test test) {
  const Record& record = table[id - 1];
  if (test(record)) return true;
  // The recursion ends at records without children, for which any_of yields false. It relies on
  // the child links having no cycle.
  return std::any_of(record.children.begin(), record.children.end(),
                     [&](int32_t child) { return holds(table, child, test); });
}

// Merged: the record, or the end of its chain of single children, has two children or more.
template <class Record>
bool merged(const std::vector<Record>& table, int32_t id) {
  const std::vector<int32_t>& children = table[id - 1].children;
  if (children.size() >= 2) return true;
  if (children.empty()) return false;
  // Only a single child is followed. If face 3 merges 1 and 2, and face 4 is the parent of 3, then
  // 4 leads to 3 and is merged; a parent of face 1 alone reaches an empty list and is not.
  return merged(table, children[0]);
}

template <class Record>
IdMap ids_by_handle(const std::vector<Record>& table) {
  // The map is a snapshot built on each call and does not follow later additions. emplace leaves
  // an existing key alone, so handles 5, 0, 5 give just 5 -> 1.
  IdMap ids;
  for (int32_t id = 1; id <= static_cast<int32_t>(table.size()); ++id)
    if (table[id - 1].handle >= 1) ids.emplace(table[id - 1].handle, id);  // the lowest id wins
  return ids;
}

int32_t tag_of(const std::vector<TagRecord>& tags, int32_t tag_index) {
  // An index of 0 or one past the table yields 0, so a record without a tag looks the same as one
  // whose stored tag value is 0.
  return 1 <= tag_index && tag_index <= static_cast<int32_t>(tags.size()) ? tags[tag_index - 1].tag : 0;
}

bool is_imported(const TopologyRecord& record) { return record.handle > 0; }

}  // namespace

uint64_t Fnv1a(uint32_t value) {
  uint64_t hash = 14695981039346656037ull;
  for (int byte = 0; byte < 4; ++byte) {
    // Bytes are taken by shifting, lowest first, so the hash does not depend on the byte order of
    // the machine. The multiplication is unsigned and wraps.
    hash ^= (value >> (8 * byte)) & 0xffu;
    hash *= 1099511628211ull;
  }
  return hash;
}

size_t IdPairHash::operator()(const std::pair<int32_t, int32_t>& ids) const {
  const uint64_t h1 = Fnv1a(static_cast<uint32_t>(ids.first));
  const uint64_t h2 = Fnv1a(static_cast<uint32_t>(ids.second));
  // The sum of squares is symmetric, so (2, 5) and (5, 2) hash alike. Keep it symmetric if the
  // pairs are to match in either order.
  return static_cast<size_t>(h2 * h2 + h1 * h1);
}

size_t IdSetHash::operator()(const std::vector<int32_t>& ids) const {
  uint32_t sum = 0;
  // Adding squares makes the order irrelevant: {1, 2, 3} and {3, 1, 2} both sum to 14. The casts
  // to unsigned let large ids wrap instead of overflowing a signed integer.
  for (int32_t id : ids) sum += static_cast<uint32_t>(id) * static_cast<uint32_t>(id);
  return static_cast<size_t>(Fnv1a(sum));
}

bool IdSetEqual::operator()(const std::vector<int32_t>& a, const std::vector<int32_t>& b) const {
  std::vector<int32_t> x = a, y = b;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  x.erase(std::unique(x.begin(), x.end()), x.end());
  y.erase(std::unique(y.begin(), y.end()), y.end());
  return x == y;
}

// ---- Creators ----

int32_t SingleKernel::AddTaggedDomain(const int32_t& handle, const int32_t& mesh_handle, int32_t tag, bool to_keep,
                                      bool flag_d) {
  // The tag argument is a 1-based index into the tags table, as handed out by AddTag or FindTag,
  // not the tag value itself.
  DomainRecord record = imported<DomainRecord>(handle, mesh_handle, tag);
  record.to_keep = to_keep;
  record.flag_d = flag_d;
  return append(domains, std::move(record));
}

int32_t SingleKernel::AddDomain(const int32_t& handle, const int32_t& mesh_handle, bool to_keep, bool flag_d,
                                bool flag_c) {
  DomainRecord record = imported<DomainRecord>(handle, mesh_handle, 0);
  record.to_keep = to_keep;
  record.flag_d = flag_d;
  record.flag_c = flag_c;
  return append(domains, std::move(record));
}

int32_t SingleKernel::AddElementTagDomain(const int32_t& handle, int32_t tag, bool to_keep, bool flag_d) {
  DomainRecord record = imported<DomainRecord>(handle, 0, tag);
  record.to_keep = to_keep;
  record.implicit = true;
  record.flag_d = flag_d;
  return append(domains, std::move(record));
}

// Such a domain has neither mesh handle nor tag index, but with a positive handle it still counts
// as imported as well as implicit.
int32_t SingleKernel::AddConstraintDomain(const int32_t& handle, bool to_keep, bool flag_d, bool flag_c) {
  DomainRecord record = imported<DomainRecord>(handle, 0, 0);
  record.to_keep = to_keep;
  record.implicit = true;
  record.flag_d = flag_d;
  record.flag_c = flag_c;
  return append(domains, std::move(record));
}

// Unlike parents of faces, edges and vertices, the parent is not marked to_keep itself.
// DomainIsToKeep still answers true for it when the child is to be kept, because the query
// descends.
int32_t SingleKernel::AddParentDomain(int32_t child) { return append(domains, parent_of(domains, child, false)); }

int32_t SingleKernel::AddArtificialDomain() {
  DomainRecord record;
  record.implicit = true;
  return append(domains, std::move(record));
}

int32_t SingleKernel::AddTopoFace(const int32_t& handle, const int32_t& mesh_handle) {
  return append(topo_faces, imported<TopoFaceRecord>(handle, mesh_handle, 0));
}

int32_t SingleKernel::AddTaggedTopoFace(const int32_t& handle, const int32_t& mesh_handle, int32_t tag) {
  return append(topo_faces, imported<TopoFaceRecord>(handle, mesh_handle, tag));
}

int32_t SingleKernel::AddParentTopoFace(int32_t child) { return append(topo_faces, parent_of(topo_faces, child, true)); }
int32_t SingleKernel::AddMergedTopoFace(const int32_t* ids, int count) { return add_merged(topo_faces, ids, count); }
int32_t SingleKernel::AddArtificialTopoFace() { return append(topo_faces, TopoFaceRecord{}); }

int32_t SingleKernel::AddTopoEdge(const int32_t& handle, const int32_t& mesh_handle) {
  return append(topo_edges, imported<TopoEdgeRecord>(handle, mesh_handle, 0));
}

int32_t SingleKernel::AddTaggedTopoEdge(const int32_t& handle, const int32_t& mesh_handle, int32_t tag) {
  return append(topo_edges, imported<TopoEdgeRecord>(handle, mesh_handle, tag));
}

int32_t SingleKernel::AddParentTopoEdge(int32_t child) { return append(topo_edges, parent_of(topo_edges, child, true)); }
int32_t SingleKernel::AddMergedTopoEdge(const int32_t* ids, int count) { return add_merged(topo_edges, ids, count); }
int32_t SingleKernel::AddArtificialTopoEdge() { return append(topo_edges, TopoEdgeRecord{}); }

int32_t SingleKernel::AddTopoVertex(const int32_t& handle, const int32_t& mesh_handle) {
  return append(topo_vertices, imported<TopoVertexRecord>(handle, mesh_handle, 0));
}

int32_t SingleKernel::AddTaggedTopoVertex(const int32_t& handle, const int32_t& mesh_handle, int32_t tag) {
  return append(topo_vertices, imported<TopoVertexRecord>(handle, mesh_handle, tag));
}

int32_t SingleKernel::AddParentTopoVertex(int32_t child) {
  return append(topo_vertices, parent_of(topo_vertices, child, true));
}
int32_t SingleKernel::AddMergedTopoVertex(const int32_t* ids, int count) {
  return add_merged(topo_vertices, ids, count);
}
int32_t SingleKernel::AddArtificialTopoVertex() { return append(topo_vertices, TopoVertexRecord{}); }

int32_t SingleKernel::AddMesh(const int32_t& handle) {
  MeshRecord record;
  record.handle = handle;
  return append(meshes, std::move(record));
}

// ---- Tags ----

int32_t SingleKernel::AddTag(int32_t& tag_index_out, const int32_t& tag_handle, int32_t tag) {
  tags.push_back({tag_handle, tag});
  tag_index_out = static_cast<int32_t>(tags.size());
  // Adding a handle again repoints the lookup to the newest entry, while the older entry stays in
  // the table so that records holding its index keep their tag.
  tag_index[tag_handle] = tag_index_out;
  return tag_index_out;
}

int32_t SingleKernel::FindTag(int32_t& tag_index_out, const int32_t& tag_handle) const {
  const auto found = tag_index.find(tag_handle);
  // The output is overwritten on a miss too; the resulting 0 can be passed on to the creators as
  // "no tag".
  tag_index_out = found == tag_index.end() ? 0 : found->second;
  return tag_index_out;
}

// Only the record's own tag index is read, not those of its children, so a merge of several tagged
// faces reports 0.
int32_t SingleKernel::GetTopoFaceTag(int32_t face) const { return tag_of(tags, topo_faces[face - 1].tag_index); }
int32_t SingleKernel::GetTopoEdgeTag(int32_t edge) const { return tag_of(tags, topo_edges[edge - 1].tag_index); }

// ---- Queries ----

bool SingleKernel::DomainIsImported(int32_t id) const { return holds(domains, id, is_imported); }
bool SingleKernel::DomainIsImplicit(int32_t id) const {
  return holds(domains, id, [](const DomainRecord& r) { return r.implicit; });
}
bool SingleKernel::DomainHasFlagA(int32_t id) const {
  return holds(domains, id, [](const DomainRecord& r) { return r.flag_a; });
}
bool SingleKernel::DomainIsToKeep(int32_t id) const {
  return holds(domains, id, [](const DomainRecord& r) { return r.to_keep; });
}
bool SingleKernel::TopoFaceIsImported(int32_t id) const { return holds(topo_faces, id, is_imported); }
bool SingleKernel::TopoFaceHasFlagA(int32_t id) const {
  return holds(topo_faces, id, [](const TopoFaceRecord& r) { return r.flag_a; });
}
bool SingleKernel::TopoFaceHasFlagB(int32_t id) const {
  return holds(topo_faces, id, [](const TopoFaceRecord& r) { return r.flag_b; });
}
bool SingleKernel::TopoFaceHasFlagC(int32_t id) const {
  return holds(topo_faces, id, [](const TopoFaceRecord& r) { return r.flag_c; });
}
bool SingleKernel::TopoEdgeIsImported(int32_t id) const { return holds(topo_edges, id, is_imported); }
bool SingleKernel::TopoEdgeHasFlagA(int32_t id) const {
  return holds(topo_edges, id, [](const TopoEdgeRecord& r) { return r.flag_a; });
}
bool SingleKernel::TopoVertexIsImported(int32_t id) const { return holds(topo_vertices, id, is_imported); }
bool SingleKernel::TopoFaceIsMerged(int32_t id) const { return merged(topo_faces, id); }
bool SingleKernel::TopoEdgeIsMerged(int32_t id) const { return merged(topo_edges, id); }
bool SingleKernel::TopoVertexIsMerged(int32_t id) const { return merged(topo_vertices, id); }

bool SingleKernel::TetDomainHasFlagA(int32_t tet) const {
  if (!mesh.tetra_domain) return false;
  const int32_t domain = mesh.tetra_domain[tet - 1];
  // The id is checked first because DomainHasFlagA indexes the table without a range check.
  return IsValidDomain(domain) && DomainHasFlagA(domain);
}

bool SingleKernel::TriangleHasFlaggedVertices(int32_t tri) const {
  // Corners are stored three per triangle, so triangle 2 starts at offset 3. Vertex numbers are
  // 1-based, and all three must carry the imported flag.
  const int* corners = mesh.triangle_vertices + 3L * (tri - 1);
  return std::all_of(corners, corners + 3,
                     [&](int v) { return (mesh.vertex_flags[v - 1] & store::kVertexImported) != 0; });
}

bool SingleKernel::IsTetraDomainMode() const { return mesh.domain_mode == store::kTetraMode; }

bool SingleKernel::HasTets() const {
  for (int t = 1; t <= mesh.tetra_count; ++t)
    if (mesh.tetra_vertices[4L * (t - 1)] != 0) return true;
  return false;
}

IdMap SingleKernel::DomainIdsByHandle() const { return ids_by_handle(domains); }
IdMap SingleKernel::TopoFaceIdsByHandle() const { return ids_by_handle(topo_faces); }

// ---- Default topology and validity ----

void SingleKernel::CreateDefaultTopology() {
  // Repeated calls must not append a second set of defaults or replace the ids already handed out.
  if (default_topology_created) return;
  default_domain = AddArtificialDomain();
  // The flag is set through the id after the append, since the creator returns no reference.
  // Parents or merges built over this domain then answer true to DomainHasFlagA.
  domains[default_domain - 1].flag_a = true;
  default_topo_face_b = AddArtificialTopoFace();
  topo_faces[default_topo_face_b - 1].flag_b = true;
  default_topo_face_c = AddArtificialTopoFace();
  topo_faces[default_topo_face_c - 1].flag_c = true;
  default_topo_edge = AddArtificialTopoEdge();
  topo_edges[default_topo_edge - 1].flag_a = true;
  default_topology_created = true;
}

void SingleKernel::InvalidateDomains() {
  // Returning early limits the message to a real change of state. Only the mark is cleared; the
  // domain records stay as they are.
  if (!mesh.domains_consolidated) return;
  Messenger::Info(*this, 1, "Invalidating domains");
  mesh.domains_consolidated = 0;
}

void SingleKernel::InvalidateTokeepTopology() {
  if (!tokeep_topology_valid) return;
  Messenger::Info(*this, 1, "Invalidating tokeep topology");
  tokeep_topology_valid = false;
}

}  // namespace ovrin::kernel
