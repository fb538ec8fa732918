// The point-insertion engine: a located, verified cavity is replaced by the tetrahedra that join the point to each
// face of its boundary.
#include <algorithm>

#include "volume/insertion/inm.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"

namespace ovrin::kernel {
namespace {

using namespace ovrin::store;

// The same table as the cavity search uses. The local face numbers stored in the edge records hold
// only while both tables list the vertices in the same order.
constexpr int kFaces[4][3] = {{2, 3, 4}, {1, 4, 3}, {1, 2, 4}, {1, 3, 2}};

int push(ovrin_legacy_int_list* list, int value) { return ovrin_legacy_int_list_push(list, value) == 0 ? -5 : 0; }

// The neighbour entry of `tetra` whose opposite vertex is none of the four given.
int& entry_facing(ovrin_legacy_mesh& m, int tetra, const int* vertices) {
  // The outside tetrahedron shares three vertices with the new one, and the link to change is
  // opposite its fourth. For vertices 7, 8, 9, 5 against 20, 7, 9, 8, that is 5, so the fourth
  // entry.
  int* t = m.tetra_vertices + 4L * (tetra - 1);
  for (int k = 0; k < 4; ++k)
    if (std::find(vertices, vertices + 4, t[k]) == vertices + 4) return m.tetra_neighbours[4L * (tetra - 1) + k];
  return m.tetra_neighbours[4L * (tetra - 1)];
}

}  // namespace

Inm::Inm(SingleKernel& owner, int capacity) : kernel(&owner) {
  if (capacity < 1) throw KernelException("INM invalid size");
  cavity = ovrin_legacy_int_list_new(capacity);
  created = ovrin_legacy_int_list_new(capacity);
  work = ovrin_legacy_int_list_new(capacity);
  // The lists are released by hand because the destructor does not run when a constructor throws.
  if (!cavity || !created || !work) {
    ovrin_legacy_int_list_free(cavity);
    ovrin_legacy_int_list_free(created);
    ovrin_legacy_int_list_free(work);
    throw std::bad_alloc();
  }
  edges.resize(capacity + 1);
  faces.resize(capacity + 1);
}

// check_connectivity may have exchanged cavity and work, which does no harm here since both are
// owned and freed alike.
Inm::~Inm() {
  ovrin_legacy_int_list_free(cavity);
  ovrin_legacy_int_list_free(created);
  ovrin_legacy_int_list_free(work);
}

// FillCavity depends on the marks, edge records and boundary count that BuildCavity has just left,
// so it runs only after acceptance and with no mesh change in between.
int Inm::Insert(const InmPass& params, int* inserted) {
  if (!inserted) return -1;
  if (const int code = BuildCavity(params, inserted); code != 0) return code;
  if (*inserted == 0) return 0;
  return FillCavity(inserted);
}

int Inm::FillCavity(int* inserted) {
  *inserted = 0;
  created->count = 0;
  // Room for one tetrahedron per boundary face is secured before any tetrahedron is rewritten, so
  // a failure here leaves the connectivity as it was.
  if (const int code = ovrin_legacy_reserve_tetras(*kernel, boundary_faces); code != 0) return code;
  ovrin_legacy_mesh& m = kernel->mesh;
  const bool tetra_mode = m.domain_mode == kTetraMode && m.tetra_domain;
  // Read before the old slots are overwritten. One value serves all new tetrahedra because the
  // cavity admitted a single domain.
  const int domain = tetra_mode ? m.tetra_domain[cavity->items[0] - 1] : 0;
  // Vertices strictly inside the cavity leave the mesh.
  for (int i = cavity->count - 1; i >= 0; --i) {
    const int* t = m.tetra_vertices + 4L * (cavity->items[i] - 1);
    for (int k = 0; k < 4; ++k)
      if (t[k] != point && m.vertex_marks[t[k]] != boundary_stamp) {
        if (m.vertex_seed_tetra) m.vertex_seed_tetra[t[k] - 1] = 0;
        m.vertex_flags[t[k] - 1] &= static_cast<uint8_t>(~kVertexImported);
      }
  }
  int k = 0;
  for (int i = 0; i < cavity->count; ++i) {
    const int old = cavity->items[i];
    int vertices[4], neighbours[4];
    // Copied first, because the first new tetrahedron overwrites this very slot while the
    // remaining faces still need the old data.
    std::copy(m.tetra_vertices + 4L * (old - 1), m.tetra_vertices + 4L * old, vertices);
    std::copy(m.tetra_neighbours + 4L * (old - 1), m.tetra_neighbours + 4L * old, neighbours);
    for (int v : vertices) ovrin_legacy_vertex_valence_add(*kernel, v, -1);
    bool reused = false;
    for (int f = 1; f <= 4; ++f) {
      const int outside = neighbours[f - 1];
      // Slots already refilled keep their cavity mark, so a face between two old cavity tetrahedra
      // still counts as interior whichever was handled first.
      if (outside != 0 && m.tetra_marks[outside] >= cavity_stamp) continue;
      ++k;
      int slot = old;
      // The first boundary face takes over the old slot and further ones are appended. A cavity of
      // one tetrahedron with four boundary faces reuses one slot and adds three.
      if (reused) {
        slot = ++m.tetra_count;
        m.tetra_vertices[4L * (slot - 1)] = 0;
        if (m.tetra_flags) m.tetra_flags[slot - 1] &= static_cast<uint8_t>(~kTetraLocked);
        m.tetra_marks[slot] = 0;
        if (tetra_mode) m.tetra_domain[slot - 1] = 0;
        ovrin_legacy_reset_tetra_caches(*kernel, slot);
      }
      reused = true;
      if (push(created, slot) != 0) return -5;
      faces[k].tetra = slot;
      const int made[4] = {point, vertices[kFaces[f - 1][0] - 1], vertices[kFaces[f - 1][1] - 1],
                           vertices[kFaces[f - 1][2] - 1]};
      std::copy(made, made + 4, m.tetra_vertices + 4L * (slot - 1));
      for (int v : made) ovrin_legacy_vertex_valence_add(*kernel, v, 1);
      int* links = m.tetra_neighbours + 4L * (slot - 1);
      // Entry 1 is opposite the point and so leads outside. The links through the point wait for
      // the edge records, as the tetrahedra they need may not exist yet.
      links[0] = outside;
      // When the old slot is reused, the outside tetrahedron already points to it and needs no
      // change.
      if (outside != 0 && slot != old) entry_facing(m, outside, made) = slot;
      for (int v : made) {
        if (m.vertex_seed_tetra) m.vertex_seed_tetra[v - 1] = slot;
        m.vertex_flags[v - 1] &= static_cast<uint8_t>(~kVertexImported);
      }
      ovrin_legacy_reset_tetra_caches(*kernel, slot);
      if (tetra_mode) m.tetra_domain[slot - 1] = domain;
    }
    // A cavity tetrahedron with no boundary face gets no successor. Its first vertex is set to 0
    // to mark the slot as deleted.
    if (!reused) {
      m.tetra_vertices[4L * (old - 1)] = 0;
      ++m.deleted_tetra_count;
    }
  }
  // Every boundary face now has its tetrahedron, so each edge shared by two faces joins their
  // tetrahedra across the face through that edge and the point.
  for (int r = 1; r <= edge_count; ++r) {
    const InmBoundaryEdge& e = edges[r];
    const int a = faces[e.face_a].tetra;
    if (e.uses == 2) {
      const int b = faces[e.face_b].tetra;
      m.tetra_neighbours[4L * (a - 1) + (e.local_a - 1)] = b;
      m.tetra_neighbours[4L * (b - 1) + (e.local_b - 1)] = a;
    } else {
      m.tetra_neighbours[4L * (a - 1) + (e.local_a - 1)] = 0;
    }
  }
  *inserted = 1;
  return 0;
}

}  // namespace ovrin::kernel
