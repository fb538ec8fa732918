/*
 * Decides which ends of a side may vanish, from the elements and edges around its two vertices and
 * the CAD entities under them. The two keep functions are filters over one
 * kelvra_mpp_collapse_ends: they clear `removable` and do not set it, so they can follow each
 * other and a refusal made earlier stands. Each walks the edges at both ends to see what line
 * would be broken. Separately, the link tests look for elements that a merge would fold onto each
 * other, and the classification tells what the neighbours must inherit when a vertex goes.
 */
#include "postprocess/operators/collapse_topology.h"

#include <algorithm>
#include <optional>

#include "util/cad_access.h"
#include "util/geometry.h"

namespace {

using option = kelvra_mpp_option;
using vertex_flag = kelvra_mpp_vertex_flag;

// A line runs straight through a vertex when the cosine of its angle there is this close to -1.
constexpr double kStraightness = 1e-4;

// A wire has none of the properties of a CAD edge.
bool has_property(const kelvra_mpp& store, int e, vornix_edge_property property) {
  // The kind is tested first, so that cad_edge() is not asked of a location on a wire.
  const kelvra_mpp_edge_location& location = store.edge_location(e);
  return location.is_on_edge() && vx_get(vornix_cad_edge_query_property, location.cad_edge(), property);
}

// CAD edges and wires are numbered by separate queries, so two ids can be compared only within one
// kind. kelvra_mpp_survey_edges sees to that by skipping locations of the other kind.
int curve_id(const kelvra_mpp_edge_location& location) {
  return location.is_on_edge() ? vx_get(vornix_cad_edge_get_id, location.cad_edge())
                               : vx_get(vornix_cad_wire_get_id, location.cad_wire());
}

// Counts records, not distinct entities: a vertex with two locations on one closed curve counts
// twice.
int count_locations(const kelvra_mpp& store, int v, kelvra_mpp_vertex_location_kind kind) {
  return static_cast<int>(
      std::ranges::count(store.vertex(v).locations, kind, [&](int id) { return store.vertex_locations[id].kind; }));
}

bool is_on_cad_edge(const kelvra_mpp& store, int v) {
  return count_locations(store, v, kelvra_mpp_vertex_location_kind::edge) > 0;
}

bool is_ghost(const kelvra_mpp& store, int v) { return store.vertex(v).flags.any(vertex_flag::ghost); }

// Whether every CAD edge under `side` runs on under `next`.
bool continues_into(const kelvra_mpp& store, int side, int next) {
  // Locations on wires pass, so a side that lies on wires alone continues into any edge. A side on
  // two CAD edges needs both of them under `next`; one is not enough.
  return std::ranges::all_of(store.edge(side).locations, [&](int id) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    const auto entity_of = [&](int other) { return store.edge_locations[other].entity; };
    return !location.is_on_edge() || std::ranges::count(store.edge(next).locations, location.entity, entity_of) > 0;
  });
}

bool ball_has_merged_locations(const kelvra_mpp& store, int v) {
  for (const int t : store.ball(v)) {
    if (store.element(t).has_merged_locations()) return true;
  }
  return false;
}

// ---- Required entities and tags

bool keeps_tags(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules) {
  return rules.strict && store.has(option::respect_tags);
}

// Holds v whichever side is collapsed. Protection and a status of `fixed` or above bind without
// any option, a lower status other than `free` only with respect_required. A ghost is exempt from
// the prevention flag, but from none of the other conditions.
bool is_pinned(const kelvra_mpp& store, int v) {
  const kelvra_mpp_vertex& vertex = store.vertex(v);
  return store.protected_vertices.contains(v) || vertex.status >= kelvra_mpp_status::fixed ||
         (store.has(option::respect_required) && vertex.status != kelvra_mpp_status::free) ||
         (vertex.flags.any(vertex_flag::touched_by_prevention) && !is_ghost(store, v)) ||
         (store.has(option::avoid_triangles_near_boundary) && kelvra_mpp_ball_touches_cad_edge(store, v));
}

bool is_needed_by_its_edges(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules, int v, int other) {
  const kelvra_mpp_edge_star star = kelvra_mpp_survey_edges(store, v, other, kelvra_mpp_edge_location_kind::edge);
  if (star.count == 0) return false;
  if (rules.strict && store.has(option::respect_geometry) && star.side_is_boundary) return true;

  // A lone edge that is not required is the end of its line, which would grow shorter if v went.
  const bool ends_line = star.count == 1 && star.required_count == 0;
  if (keeps_tags(store, rules) && (star.side == 0 || star.has_mixed_tags || ends_line)) return true;

  // Three required edges at v, or one alone, always hold it. Two let it go only if the side is one
  // of them, and then only if both lie on the same CAD edge, unless v is a ghost or the rules are
  // relaxed.
  const bool is_cad_corner = star.joins_two_curves && !is_ghost(store, v) && !rules.relaxed;
  return store.has(option::respect_required) && (!star.required_line_follows_side() || is_cad_corner);
}

// Whether a triangle at a has a third corner that a and b reach by two edges which must stay distinct.
bool would_fuse_features(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules, int a, int b) {
  // Once a and b are one vertex, the edges c-a and c-b coincide and only one can survive. Tags 3
  // and 5 therefore forbid the merge, while 3 and 0 do not, since an untagged edge has nothing to
  // lose.
  const auto must_stay_distinct = [&](const kelvra_mpp_edge& p, const kelvra_mpp_edge& q) {
    return (store.has(option::respect_required) && std::min(p.status, q.status) != kelvra_mpp_status::free) ||
           (keeps_tags(store, rules) && p.tag != 0 && q.tag != 0 && p.tag != q.tag);
  };
  for (const int t : store.ball(a)) {
    if (!store.element(t).is_triangle()) continue;
    for (const int c : store.element(t).corners()) {
      if (c == a || c == b) continue;
      const int to_a = kelvra_mpp_find_edge(store, c, a), to_b = kelvra_mpp_find_edge(store, c, b);
      if (to_a != 0 && to_b != 0 && must_stay_distinct(store.edge(to_a), store.edge(to_b))) return true;
    }
  }
  return false;
}

// ---- Boundaries of the geometry

// Whether v lies on the rim of a single face, and `other` on no CAD edge at all.
bool would_leave_rim(const kelvra_mpp& store, int v, int other) {
  // Exactly one location is asked for: a vertex with several is left to the test of its line of
  // edges. If `other` is on a CAD edge too, the vertex does not leave the rim for the inside of
  // the face here.
  if (count_locations(store, v, kelvra_mpp_vertex_location_kind::edge) != 1 || is_on_cad_edge(store, other)) {
    return false;
  }
  return std::ranges::any_of(store.vertex(v).locations, [&](int id) {
    const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
    return location.is_on_edge() && !vx_get(vornix_cad_edge_query_property, location.edge(), VORNIX_EDGE_INTERNAL);
  });
}

// The line of edges that passes through a vertex.
struct edge_line {
  int edge_count = 0;
  std::array<int, 2> neighbours = {};  // along the first two edges
  bool changes_curve = false;          // those two lie on different CAD entities
  bool is_free_boundary = false;       // some edge bounds a single face
};

// All edges are counted and tested for a free boundary, but only the first two give neighbours and
// a change of curve. With fewer than two edges, `changes_curve` stays false and the missing
// neighbours stay 0.
edge_line line_through(const kelvra_mpp& store, int v) {
  edge_line line;
  const void* first_curve = nullptr;
  for (const int e : store.edges_at(v)) {
    const void* const curve = store.edge_location(e).entity;
    if (line.edge_count == 0) first_curve = curve;
    if (line.edge_count == 1) line.changes_curve = curve != first_curve;
    if (line.edge_count < 2) line.neighbours[line.edge_count] = store.edge(e).other_end(v);
    ++line.edge_count;
    if (store.edge(e).built_location_count == 1 && !has_property(store, e, VORNIX_EDGE_INTERNAL)) {
      line.is_free_boundary = true;
    }
  }
  return line;
}

// With exactly two edges, one of them the side, removing v only draws the boundary along itself. A
// single edge would be shortened, and with three or more a junction would move.
bool slides_along(const kelvra_mpp& store, const edge_line& line, int v, int other) {
  const int side = kelvra_mpp_find_edge(store, v, other);
  return line.edge_count == 2 && side != 0 && !has_property(store, side, VORNIX_EDGE_INTERNAL);
}

// Needs both neighbours, which `changes_curve` guarantees to the callers. The tolerance allows a
// turn of about 0.8 degrees: at 0.5 degrees the sum is 0.00004 and passes, at 1 degree it is
// 0.00015 and does not.
bool is_straight_at(const kelvra_mpp& store, const edge_line& line, int v) {
  const double cosine = vx_angle_cosine(store.xyz(line.neighbours[0]), store.xyz(v), store.xyz(line.neighbours[1]));
  return std::abs(cosine + 1) < kStraightness;
}

// When either end could go, a CAD corner outlives a plain vertex, and a bent corner outlives a straight one.
void prefer_to_keep_corner(const kelvra_mpp& store, const std::array<edge_line, 2>& lines,
                           kelvra_mpp_collapse_ends& ends) {
  // With one end already ruled out there is nothing to choose, and clearing the other would forbid
  // the collapse. For the same reason each branch below clears one end at most.
  if (!ends.removable[0] || !ends.removable[1]) return;
  if (lines[0].changes_curve != lines[1].changes_curve) {
    ends.removable[lines[0].changes_curve ? 0 : 1] = false;
  } else if (lines[0].changes_curve && is_straight_at(store, lines[0], ends.v[0])) {
    ends.removable[1] = false;
  } else if (lines[1].changes_curve && is_straight_at(store, lines[1], ends.v[1])) {
    ends.removable[0] = false;
  }
}

}  // namespace

kelvra_mpp_vertex_role kelvra_mpp_collapse_classify_vertex(const kelvra_mpp& store, int v, int other) {
  int count = 0, side = 0, next = 0;
  for (const int e : store.edges_at(v)) {
    (store.edge(e).joins(v, other) ? side : next) = e;
    ++count;
  }
  // This must come before the test for more than two edges, which reports a corner: without an
  // edge on the side there is no line whose edge locations could be passed on.
  if (count >= 2 && side == 0) return {.fixed = true};
  if (count > 2) return {.corner = true, .fixed = true};
  if (count < 2 && count_locations(store, v, kelvra_mpp_vertex_location_kind::face) > 1) return {.fixed = true};
  // `next` is still 0 when both edges join v and `other`, and then there is no further edge to
  // compare the side with.
  return {.corner = count == 2 && next != 0 && !continues_into(store, side, next),
          .fixed = ball_has_merged_locations(store, v)};
}

// Gathers the corners of the elements that hold both vertices, then looks for any other neighbour
// of `removed` that also shares an element with `kept`. If the side has triangles with apexes p
// and q, a third common neighbour w fails: its links to both vertices would become one, with too
// many elements around it.
bool kelvra_mpp_collapse_link_ok(const kelvra_mpp& store, int removed, int kept) {
  kelvra_mpp_id_list<12> on_side;
  for (const int t : store.ball(removed)) {
    if (store.element(t).has_corner(kept)) on_side.append(store.element(t).corners());
  }
  for (const int t : store.ball(removed)) {
    for (const int v : store.element(t).corners()) {
      if (!on_side.contains(v) && kelvra_mpp_vertices_share_element(store, v, kept)) return false;
    }
  }
  return true;
}

// Compares the sides facing a and b without regard to direction, as the two triangles may run
// opposite ways. A triangle that holds both vertices does not match itself, since it faces a with
// a side through b, and b with one through a.
bool kelvra_mpp_vertex_links_disjoint(const kelvra_mpp& store, int a, int b) {
  const auto opposite_side = [&](int t, int v) {
    const kelvra_mpp_element& triangle = store.element(t);
    const int k = triangle.corner_of(v);
    return vx_unordered_pair{triangle.v[triangle.next(k)], triangle.v[triangle.previous(k)]};
  };
  for (const int t : store.ball(a)) {
    if (!store.element(t).is_triangle()) continue;
    for (const int u : store.ball(b)) {
      if (store.element(u).is_triangle() && opposite_side(t, a) == opposite_side(u, b)) return false;
    }
  }
  return true;
}

// v is itself a corner of these elements, so being on a CAD edge is enough if it has any. With an
// empty ball the answer is false wherever v lies.
bool kelvra_mpp_ball_touches_cad_edge(const kelvra_mpp& store, int v) {
  for (const int t : store.ball(v)) {
    if (std::ranges::any_of(store.element(t).corners(), [&](int c) { return is_on_cad_edge(store, c); })) return true;
  }
  return false;
}

void kelvra_mpp_collapse_keep_features(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules,
                                       kelvra_mpp_collapse_ends& ends) {
  const bool edges_matter = store.has(option::respect_required) || keeps_tags(store, rules);
  for (const int i : {0, 1}) {
    const int v = ends.v[i], other = ends.v[1 - i];
    ends.removable[i] =
        ends.removable[i] && !is_pinned(store, v) && !(edges_matter && is_needed_by_its_edges(store, rules, v, other));
  }
  // Two lines would fuse whichever end vanished, so both ends are cleared at once.
  if (edges_matter && ends.any_removable() && would_fuse_features(store, rules, ends.v[0], ends.v[1])) {
    ends.removable = {};
  }
}

void kelvra_mpp_collapse_keep_boundaries(const kelvra_mpp& store, kelvra_mpp_collapse_ends& ends) {
  std::array<edge_line, 2> lines;
  for (const int i : {0, 1}) {
    const int v = ends.v[i], other = ends.v[1 - i];
    if (ends.removable[i] && would_leave_rim(store, v, other)) ends.removable[i] = false;
    // The entry in `lines` keeps its defaults here, so a removable ghost counts as a plain vertex
    // when the corners are weighed below.
    if (!ends.removable[i] || is_ghost(store, v)) continue;
    lines[i] = line_through(store, v);
    if (lines[i].is_free_boundary && !slides_along(store, lines[i], v, other)) ends.removable[i] = false;
  }
  prefer_to_keep_corner(store, lines, ends);
}

kelvra_mpp_edge_star kelvra_mpp_survey_edges(const kelvra_mpp& store, int v, int other,
                                             kelvra_mpp_edge_location_kind curves) {
  kelvra_mpp_edge_star star;
  int first_tag = 0;
  std::optional<int> first_curve;
  for (const int e : store.edges_at(v)) {
    // Leaving out a smooth cut also means that `side` stays 0 when the cut is the side itself, as
    // if no edge joined the two vertices.
    if (curves == kelvra_mpp_edge_location_kind::edge && has_property(store, e, VORNIX_EDGE_SMOOTH_CUT)) continue;
    const kelvra_mpp_edge& edge = store.edge(e);
    const bool required = edge.status != kelvra_mpp_status::free;
    // The first edge sets the tag that the others must equal. Untagged edges take part: tags 3 and
    // 0 are mixed, though `tagged_count` is then 1.
    if (star.count++ == 0) first_tag = edge.tag;
    star.has_mixed_tags |= edge.tag != first_tag;
    star.tagged_count += edge.tag != 0;
    star.required_count += required;
    if (edge.joins(v, other)) {
      star.side = e;
      star.side_is_required = required;
      star.side_is_boundary |= edge.flags.any(kelvra_mpp_edge_flag::boundary);
    }
    if (!required) continue;
    for (const int id : edge.locations) {
      if (store.edge_locations[id].kind != curves) continue;
      const int curve = curve_id(store.edge_locations[id]);
      if (!first_curve) first_curve = curve;
      star.joins_two_curves |= curve != *first_curve;
    }
  }
  return star;
}
