/*
 * Adds the edges along CAD edges and wires to the store, and records where they and their vertices
 * lie on the CAD. The first use of a CAD edge on a meshed face makes a chain of consecutive edges,
 * which then gets its tags, statuses and periodic ids. Each use on a meshed face adds its own
 * locations to that one chain, walking it backwards if it runs the other way. Wires follow the
 * same path with a single use. The vertices must already be in the store, since the edges refer to
 * them by their number in the model's table.
 */
#include <algorithm>

#include "postprocess/assembly/assembly.h"
#include "process/periodic_data.h"
#include "util/cad_access.h"

namespace {

// The consecutive edges made along one curve.
struct edge_chain {
  // An edge id, counted from 1. With first = 11 and count = 4, edge(0) is 11 and edge(0, false) is
  // 14.
  int first = 0;
  int count = 0;

  // The i-th edge, from 0, counted from either end.
  int edge(int i, bool forward = true) const { return first + (forward ? i : count - 1 - i); }
};

int vertex_at(const kelvra_line_entity& curve, int k) { return kelvra_mpp_vertex_of_table(curve.line[k].vertex); }

// An empty line gives -1, so loops over the segments do not run.
int segment_count(const kelvra_line_entity& curve) { return vx_count(curve.line) - 1; }

// A segment whose two ends are one vertex, as along a pole, makes no edge.
bool has_length(const kelvra_line_entity& curve, int j) { return curve.line[j].vertex != curve.line[j + 1].vertex; }

// The chain is described by its first id and a count, so no other edge may be added to the store
// while it is made. Vertices 4, 4, 6, 9 give two edges, (4,6) and (6,9).
edge_chain make_chain(const kelvra_line_entity& curve, int tag, kelvra_mpp& store) {
  edge_chain chain = {.first = store.edge_count() + 1};
  for (int j = 0; j < segment_count(curve); ++j) {
    if (!has_length(curve, j)) continue;
    store.edge(kelvra_mpp_add_edge(store, vertex_at(curve, j), vertex_at(curve, j + 1))).tag = tag;
    ++chain.count;
  }
  return chain;
}

// Edge ids start at 1 and the array at 0, hence the shift. The span must not be kept across the
// adding of edges, which can move the array.
std::span<kelvra_mpp_edge> edges_of(const edge_chain& chain, kelvra_mpp& store) {
  return std::span(store.edges).subspan(chain.first - 1, chain.count);
}

// The edges belong to this chain and take the status outright. Their vertices may be shared with
// other curves that have already given them a status, so theirs goes through kelvra_mpp_raise.
void fix_chain(const edge_chain& chain, kelvra_mpp& store) {
  for (kelvra_mpp_edge& edge : edges_of(chain, store)) {
    edge.status = kelvra_mpp_status::fixed;
    for (const int v : edge.ends) kelvra_mpp_raise(store.vertex(v).status, kelvra_mpp_status::fixed);
  }
}

// Replaces whatever status the edges had, feature and fixed included, so it has to come after
// make_edges and fix_chain. The vertices are left to impose_vertices.
void require_chain(const edge_chain& chain, kelvra_mpp& store) {
  for (kelvra_mpp_edge& edge : edges_of(chain, store)) edge.status = kelvra_mpp_status::required;
}

vx_status locate_on_cad_point(const vornix_cad* cad, int point_id, int v, kelvra_mpp& store) {
  vornix_cad_vertex* point = nullptr;
  VX_TRY(vornix_cad_get_vertex(cad, point_id, &point));
  // An id without a CAD vertex is no error and adds no location; a failed lookup is passed on.
  if (point) kelvra_mpp_vertex_add_point_location(store, v, point);
  return VX_OK;
}

// Locates the vertices of a curve with `locate_vertex(v, t)`, between the CAD points at its ends, and hands the two
// locations of the i-th segment that has a length to `locate_edge(i, from, to)`.
template <class LocateVertex, class LocateEdge>
vx_status locate_curve(const vornix_cad* cad, const kelvra_line_entity& curve, kelvra_mpp& store,
                       LocateVertex locate_vertex, LocateEdge locate_edge) {
  // Counts only segments that have a length, as make_chain does, so that i matches the position in
  // the chain. For vertices 7, 7, 8, 9 the first segment is skipped, and (7,8) is handed over as
  // 0, (8,9) as 1.
  int made = 0;
  int from = kelvra_mpp_no_location;
  for (int j = 0; j < segment_count(curve); ++j) {
    if (!has_length(curve, j)) continue;
    if (made == 0) {
      VX_TRY(locate_on_cad_point(cad, curve.point_ids[0], vertex_at(curve, j), store));
      from = locate_vertex(vertex_at(curve, j), curve.line[j].t);
    }
    const int to = locate_vertex(vertex_at(curve, j + 1), curve.line[j + 1].t);
    locate_edge(made++, from, to);
    // The location is reused, so the two edges that meet at an inner vertex refer to the same one.
    from = to;
  }
  // A curve collapsed to one vertex gets no location at all, not even on its CAD points.
  if (made == 0) return VX_OK;
  return locate_on_cad_point(cad, curve.point_ids[1], vertex_at(curve, segment_count(curve)), store);
}

// ---- CAD edges

bool is_on_meshed_face(const kelvra_edge* side) { return side->face->flags.none(kelvra_face_flag::missing); }

edge_chain make_edges(const kelvra_edge& side, kelvra_mpp& store, vx_int_set& tags) {
  const int tag = vx_get(vornix_cad_edge_get_tag, side.handle);
  tags.insert(tag);

  const edge_chain chain = make_chain(side, tag, store);
  const bool feature = vx_get(vornix_cad_edge_query_property, side.handle, VORNIX_EDGE_REQUIRED);
  const bool ridge = vx_get(vornix_cad_edge_query_property, side.handle, VORNIX_EDGE_RIDGE);
  for (kelvra_mpp_edge& edge : edges_of(chain, store)) {
    // The weakest claim comes first: point_count below turns it into fixed, and an imposed
    // discretization later into required.
    if (feature) edge.status = kelvra_mpp_status::feature;
    edge.flags.assign(kelvra_mpp_edge_flag::ridge, ridge);
    edge.flags.assign(kelvra_mpp_edge_flag::single_segment, segment_count(side) == 1);
  }
  if (side.flags.any(kelvra_edge_flag::point_count)) fix_chain(chain, store);
  return chain;
}

// The first CAD edge of a periodic class takes the next ids; its images repeat them in the order that matches.
class periodic_numbering {
 public:
  explicit periodic_numbering(const kelvra_periodic_data* periodic) : periodic_(periodic) {}

  // Images of one CAD edge end up with equal ids on matching edges. If the highest id is 10, a
  // first chain of 3 takes 11 to 13. An image of the opposite orientation is numbered from its far
  // end, so its own edges read 13, 12, 11.
  void number(const kelvra_edge& side, const edge_chain& chain, kelvra_mpp& store) {
    const int* const periodic_class = periodic_ ? periodic_->edge_class.find(side.id) : nullptr;
    if (!periodic_class) return;
    const master candidate = {store.max_edge_periodic_id + 1, side.group_orientation};
    // The candidate is kept only if the class is new; otherwise the entry of its first CAD edge
    // comes back.
    const master& first = masters_.value(masters_.insert(*periodic_class, candidate));
    for (int i = 0; i < chain.count; ++i) {
      store.edge(chain.edge(i, side.group_orientation == first.orientation)).periodic_id = first.id + i;
    }
    // An image repeats ids already counted, and an empty chain yields first.id - 1, so neither
    // raises the maximum for nothing.
    store.max_edge_periodic_id = std::max(store.max_edge_periodic_id, first.id + chain.count - 1);
  }

 private:
  // What the first CAD edge of a class leaves to its images: the id given to the start of its
  // chain, and the orientation in which the ids increase.
  struct master {
    int id = 0;
    int orientation = 0;
  };

  const kelvra_periodic_data* periodic_;
  vx_hash_map<int, master> masters_;
};

// A free end is not among the host's vertices: it is a ghost, and at the start it shifts their numbers by one.
vx_status impose_vertices(const vornix_dcad* dcad, const kelvra_edge& side, kelvra_mpp& store) {
  vornix_dcad_edge_discretization* imposed = nullptr;
  VX_TRY(vornix_dcad_query_edge_discretization(dcad, side.handle, &imposed));
  int32_t free_start = 0, free_end = 0;
  vornix_dcad_edge_discretization_query_property(imposed, VORNIX_DISCRETIZATION_FREE_START, &free_start);
  vornix_dcad_edge_discretization_query_property(imposed, VORNIX_DISCRETIZATION_FREE_END, &free_end);

  const auto impose = [&](int k, bool is_free) {
    kelvra_mpp_vertex& vertex = store.vertex(vertex_at(side, k));
    if (is_free) return vertex.flags.set(kelvra_mpp_vertex_flag::ghost);
    vertex.status = kelvra_mpp_status::required;
    int32_t tag = 0;
    // The host counts from 1. Without a free start, k = 0 asks for vertex 1; with one, k = 0 is
    // the ghost and k = 1 asks for vertex 1. Where no tag is returned, the vertex keeps its own.
    if (vornix_dcad_edge_discretization_get_vertex_tag(imposed, k + 1 - free_start, &tag) == VX_OK) vertex.tag = tag;
  };
  for (int j = 0; j < segment_count(side); ++j) {
    if (!has_length(side, j)) continue;
    impose(j, j == 0 && free_start);
    // Each segment imposes its start, so the last one must also impose its end.
    if (j + 1 == segment_count(side)) impose(j + 1, free_end);
  }
  return VX_OK;
}

vx_status locate_side(const vornix_cad* cad, const kelvra_edge& side, const edge_chain& chain, bool forward,
                      kelvra_mpp& store) {
  const bool hyperpatches = store.has(kelvra_mpp_option::allow_patch_independent);
  const auto locate_vertex = [&](int v, double t) {
    return kelvra_mpp_vertex_add_edge_location(store, v, side.handle, t);
  };
  const auto locate_edge = [&](int i, int from, int to) {
    // The use that made the edges may be a pole where this one is not.
    if (i >= chain.count) return;
    // The edge's ends follow the use that made it. In a chain of 3 starting at 11, segment 0 of a
    // reversed use belongs to edge 13, and its two locations are swapped to match that edge's
    // ends.
    if (!forward) std::swap(from, to);
    const int id = kelvra_mpp_edge_add_edge_location(store, chain.edge(i, forward), side.handle, from, to,
                                                     hyperpatches ? side.patch_tag : 0);
    // Taken after the location is added, since adding can move the array.
    kelvra_mpp_edge_location& location = store.edge_locations[id];
    location.face_count = side.multiplicity;
    location.flags.assign(kelvra_mpp_edge_location_flag::inside_hyperpatch,
                          hyperpatches && side.flags.any(kelvra_edge_flag::inside_group));
  };
  return locate_curve(cad, side, store, locate_vertex, locate_edge);
}

// The first use on a meshed face makes the edges; every such use locates them.
vx_status assemble_cad_edge(const kelvra_cad_model& model, const kelvra_curve& curve, periodic_numbering& numbering,
                            kelvra_mpp& store, vx_int_set& tags) {
  const auto first = std::ranges::find_if(curve.uses, is_on_meshed_face);
  // With no use on a meshed face, the CAD edge leaves nothing in the store, which is not an error.
  if (first == curve.uses.end()) return VX_OK;
  const kelvra_edge& reference = **first;
  const edge_chain chain = make_edges(reference, store, tags);
  numbering.number(reference, chain, store);

  bool imposed = false;
  for (const kelvra_edge* side : curve.uses) {
    if (!is_on_meshed_face(side)) continue;
    // The discretization is imposed once, from the first use on a meshed face that has one; this
    // need not be the use that made the edges.
    if (!imposed && side->flags.any(kelvra_edge_flag::dcad)) {
      VX_TRY(impose_vertices(model.dcad, *side, store));
      require_chain(chain, store);
      imposed = true;
    }
    VX_TRY(locate_side(model.cad, *side, chain, side->coorientation == reference.coorientation, store));
  }
  return VX_OK;
}

// ---- Wires

// The two ends keep the tags of the wire's extremities.
vx_status impose_vertices(const vornix_dcad* dcad, const kelvra_wire& wire, kelvra_mpp& store) {
  vornix_dcad_wire_discretization* imposed = nullptr;
  VX_TRY(vornix_dcad_query_wire_discretization(dcad, wire.handle, &imposed));
  for (int j = 0; j < segment_count(wire); ++j) {
    if (!has_length(wire, j)) continue;
    kelvra_mpp_vertex& vertex = store.vertex(vertex_at(wire, j));
    vertex.status = kelvra_mpp_status::required;
    int32_t tag = 0;
    // Host vertices count from 1 here too, with no shift for free ends. The start is skipped and
    // the end is never asked for, so both become required under the tags they have.
    if (j > 0 && vornix_dcad_wire_discretization_get_vertex_tag(imposed, j + 1, &tag) == VX_OK) vertex.tag = tag;
    if (j + 1 == segment_count(wire)) store.vertex(vertex_at(wire, j + 1)).status = kelvra_mpp_status::required;
  }
  return VX_OK;
}

vx_status assemble_wire(const kelvra_cad_model& model, const kelvra_wire& wire, kelvra_mpp& store) {
  const edge_chain chain = make_chain(wire, vx_get(vornix_cad_wire_get_tag, wire.handle), store);
  if (wire.flags.any(kelvra_wire_flag::point_count)) fix_chain(chain, store);
  if (wire.flags.any(kelvra_wire_flag::dcad)) {
    VX_TRY(impose_vertices(model.dcad, wire, store));
    require_chain(chain, store);
  }
  // The wire that made the chain is also the one locating it, so the chain is followed forwards.
  return locate_curve(
      model.cad, wire, store,
      [&](int v, double t) { return kelvra_mpp_vertex_add_wire_location(store, v, wire.handle, t); },
      [&](int i, int from, int to) { kelvra_mpp_edge_add_wire_location(store, chain.edge(i), wire.handle, from, to); });
}

}  // namespace

vx_status kelvra_mpp_assemble_edges(const kelvra_cad_model& model, kelvra_mpp& store, vx_int_set& tags) {
  // One numbering serves the whole loop, because the images of a periodic class are separate
  // curves and have to find the ids of the first one met.
  periodic_numbering numbering(model.periodic.get());
  for (const kelvra_curve& curve : model.edge_curves()) VX_TRY(assemble_cad_edge(model, curve, numbering, store, tags));
  for (const kelvra_wire& wire : model.wires) VX_TRY(assemble_wire(model, wire, store));
  return VX_OK;
}
