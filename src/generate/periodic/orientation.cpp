// Which way the edges of a periodic class run, relative to each other. An edge runs as its first use does.
#include "generate/periodic/relations.h"
#include "process/periodic_data.h"
#include "process/process.h"

namespace {

constexpr int kOrientationVerbosity = 100;

// Two edges run the same way when their starts are images of each other.
vx_status orient_by_points(kelvra_cad_model& model, int edge_id, int partner_id, int& orientation) {
  const kelvra_process& process = *model.process;
  const kelvra_edge& edge = *model.find_edge(edge_id)->uses.front();
  const kelvra_edge& partner = *model.find_edge(partner_id)->uses.front();
  // A closed partner starts and ends at the same point, so the pairing of that point cannot tell a
  // direction.
  if (partner.point_ids[0] == partner.point_ids[1]) {
    kelvra_say(process, "WARNING : misses orientation between closed edges %ld and %ld\n", partner_id, edge_id);
    return VX_ERROR;
  }
  for (const kelvra_point_relation& relation : kelvra_periodic_point_relations(model.cad, partner.point_ids[0])) {
    if (relation.own_edge != partner_id || relation.partner_edge != edge_id) continue;
    // If the partner runs from 7 to 8 and the edge from 3 to 4, point 7 paired with 3 gives 1, and
    // paired with 4 gives -1. The first relation that names both edges decides.
    orientation = relation.partner == edge.point_ids[0] ? 1 : -1;
    kelvra_trace(process, kOrientationVerbosity, "orient_per between (%ld, %ld) : %ld\n", edge_id, partner_id,
                 orientation);
    return VX_OK;
  }
  kelvra_say(process, "ERROR, misses some periodicity information\n");
  return VX_ERROR;
}

vx_status orient_partners(kelvra_cad_model& model, int id) {
  // A copy, so that an orientation found from the points can be filled in before it is stored.
  for (kelvra_edge_relation relation : kelvra_periodic_edge_relations(model.cad, id)) {
    // An edge paired with itself is left out, so each stored pair has two different ids, as
    // implied_pair expects.
    if (relation.partner == id) continue;
    if (relation.orientation == 0) VX_TRY(orient_by_points(model, id, relation.partner, relation.orientation));
    model.periodic->edge_orientation.set({id, relation.partner}, relation.orientation);
  }
  return VX_OK;
}

// The two other edges of two pairs that share exactly one.
std::optional<vx_pair> implied_pair(vx_pair first, vx_pair second) {
  const auto [a, b] = first;
  const auto [c, d] = second;
  // Pairs with both edges in common, in either order, fail all four tests. (1, 2) and (2, 5) meet
  // the third and give (5, 1).
  if (a == c && b != d) return vx_pair{b, d};
  if (b == d && a != c) return vx_pair{c, a};
  if (b == c && a != d) return vx_pair{d, a};
  if (a == d && b != c) return vx_pair{b, c};
  return std::nullopt;
}

// Adds what the pairs known so far imply, two by two. True when that is anything new.
bool add_implied_pairs(vx_pair_map& orientations) {
  // Only entries present at the start are combined. Pairs added below wait for the next pass.
  const int known = orientations.size();
  vx_hash_map<int, vx_vector<int>> entries_of_edge;
  for (int entry = 1; entry <= known; ++entry) {
    // Entries are visited in ascending order, so each list is sorted, as set_union requires. Entry
    // i is in both lists of its pair, and the union names it once.
    entries_of_edge[orientations.key(entry).a].push_back(entry);
    entries_of_edge[orientations.key(entry).b].push_back(entry);
  }

  vx_vector<int> sharing;
  for (int i = 1; i <= known; ++i) {
    const vx_pair pair = orientations.key(i);
    sharing.clear();
    std::ranges::set_union(*entries_of_edge.find(pair.a), *entries_of_edge.find(pair.b), std::back_inserter(sharing));
    for (const int j : sharing) {
      if (const auto implied = implied_pair(pair, orientations.key(j))) {
        // Orientations multiply: two edges that both run against a third, -1 and -1, run the same
        // way as each other, 1.
        orientations.insert(*implied, orientations.value(i) * orientations.value(j));
      }
    }
  }
  return orientations.size() > known;
}

// From 1-2, 2-3 and 3-4 the first pass gets 1-3 and 2-4, the second 1-4, and the third finds
// nothing new and ends the loop.
void kelvra_periodic_closure(kelvra_cad_model& model) {
  int pass = 0;
  do {
    kelvra_trace(*model.process, kOrientationVerbosity, "closure iteration : %ld\n", ++pass);
  } while (add_implied_pairs(model.periodic->edge_orientation));
}

}  // namespace

// Needs the classes stored in model.periodic and their edges present in the model, which
// kelvra_periodic_collect sees to before the call. The closure comes last, since it only combines
// pairs that already have an orientation.
vx_status kelvra_periodic_orient_edges(kelvra_cad_model& model) {
  const vx_hash2_int_int& classes = model.periodic->edge_class_members;
  for (int row = 1; row <= classes.row_count(); ++row) {
    for (const int id : classes.row_at(row)) VX_TRY(orient_partners(model, id));
  }
  kelvra_periodic_closure(model);
  return VX_OK;
}
