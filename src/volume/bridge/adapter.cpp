#include "volume/bridge/adapter.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "vornix/context.h"
#include "vornix/tag_system.h"

namespace {

struct kind_codes {
  int32_t linear, quadratic, corners, extra_kind;
};

// In the order of the adapter's element numbering.
constexpr kind_codes kKindCodes[KelvraQarMesh::kKinds] = {
    {kQARMshEdge, kQARMshEdge3, 2, VORNIX_EXTRA_VERTICES_EDGE},
    {kQARMshTriangle, kQARMshTriangle6, 3, VORNIX_EXTRA_VERTICES_TRIANGLE},
    {kQARMshQuadrangle, kQARMshQuadrangle9, 4, VORNIX_EXTRA_VERTICES_QUADRANGLE},
    {kQARMshTetrahedron, kQARMshTetrahedron10, 4, VORNIX_EXTRA_VERTICES_TETRAHEDRON},
    {kQARMshPyramid, kQARMshPyramid14, 5, VORNIX_EXTRA_VERTICES_PYRAMID},
    {kQARMshPrism, kQARMshPrism18, 6, VORNIX_EXTRA_VERTICES_PRISM},
    {kQARMshHexahedron, kQARMshHexahedron27, 8, VORNIX_EXTRA_VERTICES_HEXAHEDRON},
};

using vertices_reader = vornix_status (*)(const vornix_mesh*, int32_t, int32_t*);
using tag_reader = vornix_status (*)(const vornix_mesh*, int32_t, int32_t*);
using extra_reader = vornix_status (*)(const vornix_mesh*, int32_t, int32_t*, int32_t*);

struct kind_reads {
  vertices_reader vertices;
  tag_reader tag;
  extra_reader extra;
};

const kind_reads kReads[KelvraQarMesh::kKinds] = {
    {vornix_mesh_get_edge_vertices, vornix_mesh_get_edge_tag, vornix_mesh_get_edge_extra_vertices},
    {vornix_mesh_get_triangle_vertices, vornix_mesh_get_triangle_tag, vornix_mesh_get_triangle_extra_vertices},
    {vornix_mesh_get_quadrangle_vertices, vornix_mesh_get_quadrangle_tag, vornix_mesh_get_quadrangle_extra_vertices},
    {vornix_mesh_get_tetrahedron_vertices, vornix_mesh_get_tetrahedron_tag,
     vornix_mesh_get_tetrahedron_extra_vertices},
    {vornix_mesh_get_pyramid_vertices, vornix_mesh_get_pyramid_tag, vornix_mesh_get_pyramid_extra_vertices},
    {vornix_mesh_get_prism_vertices, vornix_mesh_get_prism_tag, vornix_mesh_get_prism_extra_vertices},
    {vornix_mesh_get_hexahedron_vertices, vornix_mesh_get_hexahedron_tag, vornix_mesh_get_hexahedron_extra_vertices},
};

// A container whose positions run 1..count of the adapter.
class positions : public QARMshMeshContainer {
 public:
  explicit positions(const KelvraQarMesh& owner) : owner_(owner) {}
  QARMshIndex Begin() const override { return {1, this}; }
  QARMshIndex End() const override { return {count() + 1, this}; }
  int32_t Size() const override { return count(); }

 protected:
  virtual int32_t count() const = 0;
  const KelvraQarMesh& owner_;
};

class vertex_container : public positions {
 public:
  using positions::positions;
  void Get(QARMshIndex at, QARMshVertex& value) const override {
    value = {};
    double xyz[3];
    int32_t tag = 0;
    if (at.value < 1 || vornix_mesh_get_vertex_coordinates(owner_.mesh, at.value, xyz) != VORNIX_OK ||
        vornix_mesh_get_vertex_tag(owner_.mesh, at.value, &tag) != VORNIX_OK)
      return;
    value = {at.value, xyz[0], xyz[1], xyz[2], tag};
  }

 private:
  int32_t count() const override { return owner_.vertex_count; }
};

class element_container : public positions {
 public:
  using positions::positions;
  void Get(QARMshIndex at, QARMshElement& value) const override { value = owner_.Element(at.value); }

 private:
  int32_t count() const override { return owner_.element_total; }
};

// One subdomain: a container of exactly one element, its seed.
class KelvraQarDomain : public QARMshMeshContainer {
 public:
  KelvraQarDomain(const KelvraQarMesh& owner, int32_t number, int32_t tag, const QARMshElement& seed)
      : owner_(owner), number_(number), tag_(tag), seed_(seed) {}
  QARMshIndex Begin() const override { return {1, this}; }
  QARMshIndex End() const override { return {2, this}; }
  int32_t Size() const override { return 1; }
  void Get(QARMshIndex at, QARMshElement& value) const override { value = at.value == 1 ? seed_ : QARMshElement{}; }
  QARMshMeshContainer* Copy() const override { return new KelvraQarDomain(owner_, number_, tag_, seed_); }

 private:
  const KelvraQarMesh& owner_;
  int32_t number_, tag_;
  QARMshElement seed_;
};

class domain_container : public positions {
 public:
  using positions::positions;
  void Get(QARMshIndex at, QARMshTopoValue& value) const override {
    value = QARMshTopoValue();
    int32_t tag = 0, seed_kind = 0, element = 0, orientation = 0;
    if (at.value < 1 || vornix_mesh_get_subdomain_description(owner_.mesh, at.value, &tag, &seed_kind, &element,
                                                              &orientation) != VORNIX_OK)
      return;
    QARMshElement seed;
    if (seed_kind == VORNIX_SEED_TRIANGLE) {
      seed.type = kQARMshTriangle;
      seed.number = owner_.FirstOf(KelvraQarMesh::kTriangles) - 1 + element;
    } else if (seed_kind == VORNIX_SEED_QUADRANGLE) {
      seed.type = kQARMshQuadrangle;
      seed.number = owner_.FirstOf(KelvraQarMesh::kQuadrangles) - 1 + element;
    } else {
      seed.type = seed_kind;
    }
    seed.orientation = orientation == 1 ? 1 : 2;
    value.number = at.value;
    value.tag = tag;
    value.entities = new KelvraQarDomain(owner_, at.value, tag, seed);
  }

 private:
  int32_t count() const override { return owner_.subdomain_count; }
};

class KelvraQarTagSystem : public QARMshTagSystem {
 public:
  explicit KelvraQarTagSystem(const vornix_mesh* mesh) {
    vornix_mesh_get_tag_system(mesh, &system_);
    int32_t bytes = 0;
    if (system_ && vornix_tag_system_get_buffer_size(system_, &bytes) == VORNIX_OK && bytes > 0)
      buffer_.resize(bytes / 4);
  }
  int32_t BaseTagCount(int32_t tag) const override { return read(tag); }
  int32_t BaseTag(int32_t tag, int32_t k) const override {
    const int32_t count = read(tag);
    return k >= 1 && k <= count ? buffer_[k - 1] : 0;
  }

 private:
  int32_t read(int32_t tag) const {
    if (buffer_.empty()) return 0;
    int32_t count = 0;
    if (vornix_tag_system_get_composite_tag_definition(system_, tag, &count, buffer_.data()) != VORNIX_OK) return 0;
    return std::clamp(count, 0, static_cast<int32_t>(buffer_.size()));
  }

  vornix_tag_system* system_ = nullptr;
  mutable std::vector<int32_t> buffer_;
};

}  // namespace

KelvraQarMesh::KelvraQarMesh(const vornix_mesh* core) : mesh(core) {
  using count_reader = vornix_status (*)(const vornix_mesh*, int32_t*);
  const count_reader readers[KelvraQarMesh::kKinds] = {vornix_mesh_get_edge_count,        vornix_mesh_get_triangle_count,
                                        vornix_mesh_get_quadrangle_count,  vornix_mesh_get_tetrahedron_count,
                                        vornix_mesh_get_pyramid_count,     vornix_mesh_get_prism_count,
                                        vornix_mesh_get_hexahedron_count};
  vornix_mesh_get_vertex_count(core, &vertex_count);
  for (int k = 0; k < KelvraQarMesh::kKinds; ++k) {
    readers[k](core, &counts[k]);
    element_total += counts[k];
  }
  vornix_mesh_get_subdomain_count(core, &subdomain_count);
}

int32_t KelvraQarMesh::FirstOf(kind k) const {
  int32_t first = 1;
  for (int i = 0; i < k; ++i) first += counts[i];
  return first;
}

QARMshElement KelvraQarMesh::Element(int32_t number) const {
  QARMshElement value;
  if (number < 1 || number > element_total) return value;
  int k = 0;
  int32_t own = number;
  while (k < KelvraQarMesh::kKinds - 1 && own > counts[k]) own -= counts[k++];
  const kind_codes& codes = kKindCodes[k];
  int32_t corners[8] = {}, extra[27] = {}, tag = 0, extra_kind = 0;
  if (kReads[k].vertices(mesh, own, corners) != VORNIX_OK || kReads[k].tag(mesh, own, &tag) != VORNIX_OK ||
      kReads[k].extra(mesh, own, &extra_kind, extra) != VORNIX_OK)
    return value;
  value.type = extra_kind == codes.extra_kind ? codes.quadratic : codes.linear;
  value.number = number;
  value.tag = tag;
  const int nodes = QARMshNodeCount(value.type);
  for (int n = 0; n < nodes; ++n) value.nodes[n] = n < codes.corners ? corners[n] : extra[n - codes.corners];
  return value;
}

QARMshMeshContainer* KelvraQarMesh::NewVerticesContainer() const { return new vertex_container(*this); }
QARMshMeshContainer* KelvraQarMesh::NewElementsContainer() const { return new element_container(*this); }
QARMshMeshContainer* KelvraQarMesh::NewDomainsContainer() const { return new domain_container(*this); }
QARMshTagSystem* KelvraQarMesh::NewTagSystem() const { return new KelvraQarTagSystem(mesh); }

// ---- Framework mesh to core mesh ----

namespace {

constexpr int32_t kFail = kQARMshFail;

using count_setter = vornix_status (*)(vornix_mesh*, int32_t);
using vertices_setter = vornix_status (*)(vornix_mesh*, int32_t, const int32_t*);
using tag_setter = vornix_status (*)(vornix_mesh*, int32_t, int32_t);
using extra_setter = vornix_status (*)(vornix_mesh*, int32_t, int32_t, const int32_t*);

struct kind_writes {
  count_setter count;
  vertices_setter vertices;
  tag_setter tag;
  extra_setter extra;
};

// Edges, triangles, quadrangles, tetrahedra, pyramids, prisms, hexahedra: the order in which the counts are set.
const kind_writes kWrites[KelvraQarMesh::kKinds] = {
    {vornix_mesh_set_edge_count, vornix_mesh_set_edge_vertices, vornix_mesh_set_edge_tag,
     vornix_mesh_set_edge_extra_vertices},
    {vornix_mesh_set_triangle_count, vornix_mesh_set_triangle_vertices, vornix_mesh_set_triangle_tag,
     vornix_mesh_set_triangle_extra_vertices},
    {vornix_mesh_set_quadrangle_count, vornix_mesh_set_quadrangle_vertices, vornix_mesh_set_quadrangle_tag,
     vornix_mesh_set_quadrangle_extra_vertices},
    {vornix_mesh_set_tetrahedron_count, vornix_mesh_set_tetrahedron_vertices, vornix_mesh_set_tetrahedron_tag,
     vornix_mesh_set_tetrahedron_extra_vertices},
    {vornix_mesh_set_pyramid_count, vornix_mesh_set_pyramid_vertices, vornix_mesh_set_pyramid_tag,
     vornix_mesh_set_pyramid_extra_vertices},
    {vornix_mesh_set_prism_count, vornix_mesh_set_prism_vertices, vornix_mesh_set_prism_tag,
     vornix_mesh_set_prism_extra_vertices},
    {vornix_mesh_set_hexahedron_count, vornix_mesh_set_hexahedron_vertices, vornix_mesh_set_hexahedron_tag,
     vornix_mesh_set_hexahedron_extra_vertices},
};

int kind_of(int32_t type) {
  for (int k = 0; k < KelvraQarMesh::kKinds; ++k)
    if (type == kKindCodes[k].linear || type == kKindCodes[k].quadratic) return k;
  return -1;
}

template <class Value, class F>
bool walk(const QARMshMeshContainer* container, F f) {
  Value value;
  for (QARMshIndex at = container->Begin(); at != container->End(); at = container->Next(at)) {
    container->Get(at, value);
    if (!f(value)) return false;
  }
  return true;
}

struct conversion {
  vornix_mesh* out;
  std::unordered_map<int32_t, int32_t> vertex_map, triangle_map, quadrangle_map;
  bool out_of_memory = false;

  bool ok(vornix_status status) {
    if (status == VORNIX_NO_MEMORY) out_of_memory = true;
    return status == VORNIX_OK;
  }

  bool vertices(const QARMshMeshContainer* container) {
    int32_t count = 0;
    walk<QARMshVertex>(container, [&](const QARMshVertex&) { return ++count, true; });
    if (!ok(vornix_mesh_set_vertex_count(out, count))) return false;
    int32_t next = 0;
    return walk<QARMshVertex>(container, [&](const QARMshVertex& v) {
      vertex_map[v.number] = ++next;
      const double xyz[3] = {v.x, v.y, v.z};
      return ok(vornix_mesh_set_vertex_coordinates(out, next, xyz)) && ok(vornix_mesh_set_vertex_tag(out, next, v.tag));
    });
  }

  bool elements(const QARMshMeshContainer* container) {
    int32_t counts[KelvraQarMesh::kKinds] = {};
    if (!walk<QARMshElement>(container, [&](const QARMshElement& e) {
          const int k = kind_of(e.type);
          if (k < 0) return false;
          ++counts[k];
          return true;
        }))
      return false;
    for (int k = 0; k < KelvraQarMesh::kKinds; ++k)
      if (!ok(kWrites[k].count(out, counts[k]))) return false;
    int32_t next[KelvraQarMesh::kKinds] = {};
    return walk<QARMshElement>(container, [&](const QARMshElement& e) {
      const int k = kind_of(e.type);
      int32_t nodes[kQARMshMaxNodes];
      const int n = e.NodeCount();
      for (int i = 0; i < n; ++i) {
        const auto found = vertex_map.find(e.nodes[i]);
        if (found == vertex_map.end()) return false;
        nodes[i] = found->second;
      }
      if ((e.type == kQARMshTriangle || e.type == kQARMshQuadrangle) && e.orientation == 2) std::reverse(nodes, nodes + n);
      const int32_t number = ++next[k];
      if (k == KelvraQarMesh::kTriangles) triangle_map[e.number] = number;
      if (k == KelvraQarMesh::kQuadrangles) quadrangle_map[e.number] = number;
      if (!ok(kWrites[k].vertices(out, number, nodes)) || !ok(kWrites[k].tag(out, number, e.tag))) return false;
      if (e.type == kKindCodes[k].quadratic && !ok(kWrites[k].extra(out, number, kKindCodes[k].extra_kind, nodes + kKindCodes[k].corners)))
        return false;
      return true;
    });
  }

  bool subdomains(const QARMshMeshContainer* container) {
    int32_t count = 0;
    walk<QARMshTopoValue>(container, [&](const QARMshTopoValue&) { return ++count, true; });
    if (!ok(vornix_mesh_set_subdomain_count(out, count))) return false;
    int32_t k = 0;
    return walk<QARMshTopoValue>(container, [&](const QARMshTopoValue& domain) {
      ++k;
      if (!domain.entities) return true;
      bool described = false, failed = false;
      walk<QARMshElement>(domain.entities, [&](const QARMshElement& e) {
        if (e.type != kQARMshTriangle && e.type != kQARMshQuadrangle) return true;
        const auto& map = e.type == kQARMshTriangle ? triangle_map : quadrangle_map;
        const auto found = map.find(e.number);
        if (found == map.end()) return failed = true, false;
        const int32_t seed = e.type == kQARMshTriangle ? VORNIX_SEED_TRIANGLE : VORNIX_SEED_QUADRANGLE;
        failed = !ok(vornix_mesh_set_subdomain_description(out, k, domain.tag, seed, found->second,
                                                           e.orientation == 1 ? 1 : -1));
        described = true;
        return false;
      });
      (void)described;
      return !failed;
    });
  }
};

}  // namespace

int32_t kelvra_qar_mesh_to_vornix(const QARIMshMesh* mesh, vornix_context** context, vornix_mesh** result) {
  QARMshHeld<QARMshMeshContainer> vertices(mesh->NewVerticesContainer());
  QARMshHeld<QARMshMeshContainer> elements(mesh->NewElementsContainer());
  QARMshHeld<QARMshMeshContainer> domains(mesh->NewDomainsContainer());
  if (!vertices) return kQARMshOutOfMemory;
  *context = vornix_context_new();
  if (!*context) return kQARMshOutOfMemory;
  *result = vornix_mesh_new_in_memory(*context);
  if (!*result) return kQARMshOutOfMemory;
  conversion convert{*result, {}, {}, {}};
  const bool converted = convert.vertices(vertices.get()) && (!elements || convert.elements(elements.get())) &&
                         (!domains || convert.subdomains(domains.get()));
  if (converted) return kQARMshOk;
  return convert.out_of_memory ? kQARMshOutOfMemory : kFail;
}
