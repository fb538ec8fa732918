#include "postprocess/intersections/remaining.h"

#include "postprocess/intersections/box_tree.h"
#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/corrections/corrections.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/quad_split.h"
#include "postprocess/store/messages.h"
#include "postprocess/store/parallel.h"

namespace {

using contact = kelvra_mpp_contact;

constexpr int kEdgesPerPoll = 1 << 12;
constexpr int kPiecesPerPoll = 1 << 15;

// A triangle of the mesh: a triangle element, or a half of a quadrangle.
struct piece {
  int element = 0;
  kelvra_mpp_element figure;  // corners, tag and normal: what the contact tests read
};

vx_status pieces_of(const kelvra_mpp& store, vx_vector<piece>& pieces) {
  pieces.reserve(2 * store.element_count());
  const auto add = [&](int t, int a, int b, int c) {
    pieces.push_back({t, kelvra_mpp_intersection_trial_triangle(store, {a, b, c}, store.element(t).tag)});
  };
  for (int t = 1; t <= store.element_count(); ++t) {
    if (t % kPiecesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    const kelvra_mpp_element& element = store.element(t);
    if (element.is_deleted()) continue;
    if (element.is_triangle()) {
      add(t, element.v[0], element.v[1], element.v[2]);
      continue;
    }
    // Along the diagonal from its first corner to its third, where a reader of the mesh cuts it. The flatter one
    // would hide the crossings of the other halves whenever no prevention ran: it is the prevention that puts the
    // diagonal it tested first, when it merges the halves back.
    add(t, element.v[0], element.v[1], element.v[2]);
    add(t, element.v[2], element.v[3], element.v[0]);
  }
  return VX_OK;
}

// The prevention tests a pair from either side, and either finding counts. The tests are symmetric but for a fold
// between triangles of two faces that share a side, which looks at the apex of the second over the first. They leave
// alone neighbours of one face, which a volume mesher rejects all the same when they lie folded flat onto each other
// or on the same three corners.
bool meet(const kelvra_mpp& store, const piece& first, const piece& second, double tolerance) {
  if (kelvra_mpp_intersection_triangle_triangle(store, first.figure, second.figure, tolerance) != contact::none) {
    return true;
  }
  return kelvra_mpp_intersection_folds_onto_neighbour(store, first.figure, second.figure);
}

// What changed since the prevention's rounds vouched for the mesh, or all when they did not: the pieces of elements
// that are new, have other corners or another face, or a corner that moved, and the wire edges that are new or moved.
struct changes {
  bool all = true;
  vx_vector<char> pieces;  // by piece, from 1
  vx_vector<char> edges;
};

vx_status changes_since_prevention(const kelvra_mpp& store, const vx_vector<piece>& pieces, changes& changed) {
  changed = {!store.prevention_vouches, vx_vector<char>(pieces.size() + 1, 1),
             vx_vector<char>(store.edge_count() + 1, 1)};
  if (changed.all) return VX_OK;
  const kelvra_mpp::vouched_mesh& kept = *store.prevention_vouches;
  vx_vector<char> moved(store.vertex_count() + 1, 1);
  for (int v = 1; v <= std::min(store.vertex_count(), vx_count(kept.positions)); ++v) {
    if (v % kPiecesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    moved[v] = store.vertex(v).xyz != kept.positions[v - 1];
  }
  const auto element_changed = [&](int t) {
    const kelvra_mpp_element& element = store.element(t);
    if (t > vx_count(kept.corners) || element.v != kept.corners[t - 1] || element.tag != kept.tags[t - 1]) return true;
    return std::ranges::any_of(element.corners(), [&](int v) { return moved[v] != 0; });
  };
  for (int i = 1; i <= vx_count(pieces); ++i) {
    if (i % kPiecesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    changed.pieces[i] = element_changed(pieces[i - 1].element);
  }
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (e % kPiecesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    const std::array<int, 2> ends = store.edge(e).ends;
    changed.edges[e] = e > vx_count(kept.edge_ends) || ends != kept.edge_ends[e - 1] || !kept.on_wire[e - 1] ||
                       moved[ends[0]] || moved[ends[1]];
  }
  return VX_OK;
}

// Whether the piece meets the wire edge.
bool meets_wire(const kelvra_mpp& store, const piece& at, int e, double tolerance) {
  const contact found = kelvra_mpp_intersection_triangle_edge(store, at.figure, e, tolerance);
  // A wire drawn on a face touches it everywhere, and a side of the triangle is none of its crossings.
  if (found == contact::none || found == contact::shared_side) return false;
  return !kelvra_mpp_intersection_wire_edge_rests_on_face(store, at.element, e, tolerance);
}

// The rounds test a pair from one side only, and they never find neighbours folded onto each other: the pieces that did
// not change and share a side are tested here. The sides are gathered by their lower vertex, which sorts them in one
// linear pass, and the host is polled as the work goes.
vx_status find_folds_between_unchanged(const kelvra_mpp& store, const vx_vector<piece>& pieces, const changes& changed,
                                       double tolerance, vx_vector<vx_vector<int>>& met) {
  struct side {
    int a, b, piece;
    auto operator<=>(const side&) const = default;
  };
  const auto sides_of = [&](int i, auto&& take) {
    const std::array<int, 4>& v = pieces[i - 1].figure.v;
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3];
      take(side{std::min(a, b), std::max(a, b), i});
    }
  };
  // first[a] .. first[a + 1] holds the sides whose lower vertex is a.
  vx_vector<int> first(store.vertex_count() + 2, 0);
  for (int i = 1; i <= vx_count(pieces); ++i) {
    if (i % kPiecesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    if (!changed.pieces[i]) sides_of(i, [&](const side& s) { ++first[s.a + 1]; });
  }
  for (int a = 1; a < vx_count(first); ++a) first[a] += first[a - 1];
  vx_vector<side> sides(first.back());
  vx_vector<int> filled(first.begin(), first.end() - 1);
  for (int i = 1; i <= vx_count(pieces); ++i) {
    if (i % kPiecesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    if (!changed.pieces[i]) sides_of(i, [&](const side& s) { sides[filled[s.a]++] = s; });
  }
  // Pieces on the same three corners share all their sides: a pair is tested at its first shared side only.
  const auto first_shared_side = [&](const side& at, int other) {
    const std::array<int, 4>& v = pieces[at.piece - 1].figure.v;
    const kelvra_mpp_element& figure = pieces[other - 1].figure;
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3];
      if (figure.corner_of(a) >= 0 && figure.corner_of(b) >= 0) return std::min(a, b) == at.a && std::max(a, b) == at.b;
    }
    return false;
  };
  int since_poll = 0;
  for (int a = 0; a + 1 < vx_count(first); ++a) {
    const auto begin = sides.begin() + first[a], end = sides.begin() + first[a + 1];
    std::sort(begin, end);
    since_poll += static_cast<int>(end - begin);
    if (since_poll >= kPiecesPerPoll) {
      since_poll = 0;
      VX_TRY(kelvra_mpp_poll(store));
    }
    for (auto group = begin, next = begin; group != end; group = next) {
      while (next != end && next->b == group->b) ++next;
      for (auto i = group; i != next; ++i) {
        for (auto j = i + 1; j != next; ++j) {
          if (!first_shared_side(*i, j->piece)) continue;
          if (meet(store, pieces[i->piece - 1], pieces[j->piece - 1], tolerance)) met[i->piece].push_back(j->piece);
        }
      }
    }
  }
  return VX_OK;
}

// What each piece meets, of the pieces (numbered from 1) and the wire edges (negated), where one of the two changed.
vx_status find_contacts(const kelvra_mpp& store, const vx_vector<piece>& pieces, vx_vector<vx_vector<int>>& met) {
  const double tolerance = kelvra_mpp_intersection_tolerance(store);
  changes changed;
  VX_TRY(changes_since_prevention(store, pieces, changed));
  met.assign(pieces.size() + 1, {});
  if (!changed.all) VX_TRY(find_folds_between_unchanged(store, pieces, changed, tolerance, met));

  const auto box_of = [&](int item) {
    return item > 0 ? kelvra_mpp_intersection_element_box(store, pieces[item - 1].figure)
                    : kelvra_mpp_intersection_edge_box(store, -item);
  };
  const auto is_changed = [&](int item) { return item > 0 ? changed.pieces[item] != 0 : changed.edges[-item] != 0; };
  vx_vector<int> items;
  for (int i = 1; i <= vx_count(pieces); ++i) items.push_back(i);
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (e % kPiecesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    if (!store.edge(e).is_deleted() && kelvra_mpp_is_wire_edge(store, e)) items.push_back(-e);
  }
  // Only what lies near a change can meet one.
  if (!changed.all) {
    box3 reach;
    for (int k = 0; k < vx_count(items); ++k) {
      if (k % kPiecesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
      if (is_changed(items[k])) reach.add(box_of(items[k]));
    }
    if (reach.empty()) return VX_OK;
    reach = reach.inflated(2 * tolerance);
    std::erase_if(items, [&](int item) { return !is_changed(item) && !reach.overlaps(box_of(item)); });
  }
  const kelvra_mpp_box_tree tree(std::move(items), box_of, [&] { return kelvra_mpp_is_interrupted(store); });
  if (tree.is_stopped()) return VX_ERROR;
  VX_TRY(kelvra_mpp_for_each_in_parallel_polled(store, vx_count(pieces), [&](int i) {
    if (!changed.pieces[i]) return;
    const kelvra_mpp_element& figure = pieces[i - 1].figure;
    (void)tree.all_near(kelvra_mpp_intersection_element_box(store, figure), tolerance, [&](int item) {
      if (item > 0) {
        // A pair of changed pieces is tested from the first.
        if (item == i || (item < i && changed.pieces[item])) return true;
        if (meet(store, pieces[i - 1], pieces[item - 1], tolerance)) met[i].push_back(item);
      } else if (meets_wire(store, pieces[i - 1], -item, tolerance)) {
        met[i].push_back(item);
      }
      return true;
    });
  }));
  if (changed.all) return VX_OK;
  // A wire edge that changed, against the pieces that did not, which have not met it.
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (!changed.edges[e] || store.edge(e).is_deleted() || !kelvra_mpp_is_wire_edge(store, e)) continue;
    if (e % kEdgesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    (void)tree.all_near(kelvra_mpp_intersection_edge_box(store, e), tolerance, [&](int item) {
      if (item > 0 && !changed.pieces[item] && meets_wire(store, pieces[item - 1], e, tolerance)) {
        met[item].push_back(-e);
      }
      return true;
    });
  }
  return VX_OK;
}

const char* joining_remedy(kelvra_mpp_sewing sewing) {
  switch (sewing) {
    case kelvra_mpp_sewing::repair_left_out:
      return "only the CAD repair sews them, with process_3d_topology=yes, and use_dravel=no or "
             "process_topology=0 leaves it out";
    case kelvra_mpp_sewing::not_asked:
      return "the CAD repair sews them with process_3d_topology=yes";
    default:
      return "they lie further apart than sewing_tolerance, within which the CAD repair sews them";
  }
}

// The borders of faces that a CAD does not join lie on each other, and the elements along them touch: the count of
// intersections then stands for a model that was not sewn, which the host may not know.
void say_where_borders_are_not_joined(const kelvra_mpp& store, const vx_vector<int>& elements) {
  vx_vector<char> on_free_border(store.vertex_count() + 1, 0);
  for (const kelvra_mpp_edge& edge : store.edges) {
    if (edge.is_deleted() || edge.flags.none(kelvra_mpp_edge_flag::boundary)) continue;
    for (const int end : edge.ends) on_free_border[end] = 1;
  }
  const auto touches_free_border = [&](int id) {
    return std::ranges::any_of(store.element(id).corners(), [&](int v) { return on_free_border[v] != 0; });
  };
  const int at_borders = static_cast<int>(std::ranges::count_if(elements, touches_free_border));
  if (at_borders == 0) return;
  kelvra_mpp_send_text(store,
                       "Warning : %ld of the elements that may intersect touch borders of faces that no other face "
                       "shares: where the faces of the model meet without being joined, %s\n",
                       at_borders, joining_remedy(store.sewing));
}

}  // namespace

vx_status kelvra_mpp_intersection_report_remaining(kelvra_mpp& store) {
  store.intersecting_elements.clear();
  store.intersecting_edges.clear();
  store.remaining_intersection_count = 0;
  if (store.element_count() == 0) return VX_OK;

  vx_vector<piece> pieces;
  VX_TRY(pieces_of(store, pieces));
  vx_vector<vx_vector<int>> met;
  VX_TRY(find_contacts(store, pieces, met));
  store.prevention_vouches.reset();
  vx_vector<char> element_meets(store.element_count() + 1, 0), edge_meets(store.edge_count() + 1, 0);
  for (int i = 1; i <= vx_count(pieces); ++i) {
    for (const int item : met[i]) {
      element_meets[pieces[i - 1].element] = 1;
      if (item > 0) element_meets[pieces[item - 1].element] = 1;
      if (item < 0) edge_meets[-item] = 1;
    }
  }

  vx_vector<int> elements;
  for (int t = 1; t <= store.element_count(); ++t) {
    if (element_meets[t]) elements.push_back(t);
  }
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (edge_meets[e]) store.intersecting_edges.push_back(e);
  }
  // The host is told of triangles by their number among the triangles of the result.
  for (const int t : elements) {
    if (store.element(t).is_triangle()) store.intersecting_elements.push_back(t);
  }
  store.remaining_intersection_count = vx_count(elements) + vx_count(store.intersecting_edges);
  if (const int remaining = store.remaining_intersection_count) {
    kelvra_mpp_report(store, kelvra_mpp_message::intersections_remain,
                      "Warning : %ld intersection(s) may be still present in the resulting mesh\n", remaining);
    say_where_borders_are_not_joined(store, elements);
    return VX_WARNING;
  }
  return VX_OK;
}
