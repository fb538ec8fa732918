/*
 * Compares how often the input CAD uses each edge with the live curves that still stand for it,
 * and collapses what is left of an edge when some of its uses have vanished. The census of the CAD
 * is taken once, while the live uses are counted edge by edge, as the collapses change the model.
 * A second sweep removes closed curves whose ends were both added after the import saved its point
 * count, so dravel_import_input_topology has to run first.
 */
#include "dravel/edit/curve_collapse.h"
#include "dravel/topology/input_topology.h"

namespace {

// How the faces of the input CAD use one edge.
struct input_edge {
  // Counts entries in the edge lists of faces, so an edge that one face lists twice counts twice.
  int use_count = 0;
  vx_vector<vx_pair> extremities;  // the distinct pairs of ids, smaller first
};

using input_census = vx_hash_map<int, input_edge>;

input_census take_census(const vornix_cad* cad) {
  input_census census;
  for (int i = 1; i <= vx_get(vornix_cad_get_face_count, cad); ++i) {
    const vornix_cad_face* face = vx_get(vornix_cad_get_face, cad, i);
    for (int j = 1; j <= vx_get(vornix_cad_face_get_edge_count, face); ++j) {
      const vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, j);
      const int id = vx_get(vornix_cad_edge_get_id, edge), sid = vx_get(vornix_cad_edge_get_sid, edge);
      if (id == 0) continue;
      const auto [first, last] = vx_get(vornix_cad_edge_get_extremities, edge);
      const vx_pair pair = vx_pair{first, last}.sorted();
      // Edges with a sid are pooled under it: ids 4 and 9 that both have sid 30 give one entry,
      // 30, with two uses. Sorting the extremities makes (7, 3) and (3, 7) the same pair.
      input_edge& input = census[sid != 0 ? sid : id];
      ++input.use_count;
      if (!vx_contains(input.extremities, pair)) input.extremities.push_back(pair);
    }
  }
  return census;
}

// An edge without live members keeps input_id 0, which is never a key of the census, so it is left
// alone.
struct live_uses {
  int input_id = 0;
  int count = 0;
  bool adjustable = true;  // seams and isolated points answer to no input edge
};

live_uses count_live_uses(const dravel_model& model, const dravel_global_curve& edge) {
  live_uses uses;
  for (const int slot : edge.members) {
    const dravel_curve* curve = model.live_curve_in_space_of(slot);
    if (!curve) continue;
    uses.adjustable = curve->flags.none(dravel_curve_flag::seam, dravel_curve_flag::internal_point);
    // One seam or isolated point rules out the whole edge, and the count is then only partial.
    if (!uses.adjustable) break;
    if (uses.count == 0) uses.input_id = model.edge_input_ids.get(curve->key);
    uses.count += curve->multiplicity;
  }
  return uses;
}

// Whether every use of the input edge names the same two vertices; warns when not.
bool is_coherent(const dravel_model& model, int input_id, const input_edge& input) {
  const auto lacks_vertex = [](vx_pair ids) { return ids.a == 0 || ids.b == 0; };
  const bool missing = std::any_of(input.extremities.begin(), input.extremities.end(), lacks_vertex);
  const int pair_count = vx_count(input.extremities);
  // Uses (3, 7) and (7, 3) make one pair and pass. (3, 7) and (3, 8) make two and fail, and so
  // does a lone (0, 7), as it lacks a vertex.
  if (pair_count <= 1 && !missing) return true;

  dravel_trace(model, "import topo correction :  %ld %ld %ld \n", input_id, pair_count, missing);
  for (const vx_pair ids : input.extremities) dravel_trace(model, "   %ld - %ld\n", ids.a, ids.b);
  dravel_info(model, 20,
              pair_count > 1 ? "Warning : suspect class of topology : incoherent data\n"
                             : "Warning : suspect class of topology : topology is missing\n");
  return false;
}

// An edge that was collapsed on one of its faces must go on the others too.
void follow_collapses(dravel_model& model, const dravel_global_curve& edge, const input_census& census) {
  const live_uses uses = count_live_uses(model, edge);
  const int lost = model.removed_edge_uses.get(uses.input_id);
  dravel_trace(model, "import topo taking removed face into account : %ld %ld\n", uses.input_id, lost);
  const input_edge* input = census.find(uses.input_id);
  if (!uses.adjustable || !input || !is_coherent(model, uses.input_id, *input)) return;
  // Uses that went with a removed face are no collapse. With three uses in the input, two live and
  // one lost add up to three and nothing happens; one live and one lost make two, so the remaining
  // curves are collapsed.
  if (uses.count + lost >= input->use_count) return;

  dravel_info(model, 5,
              "Warning : an edge from imported topology (%ld) has been collapsed : collapsing its associated ones\n",
              uses.input_id);
  for (const int slot : edge.members) {
    dravel_curve* curve = model.curve_of(slot);
    if (curve && dravel_curve_can_collapse(*curve, false)) dravel_curve_collapse(*curve);
  }
}

bool is_loop_made_by_import(const dravel_curve& curve) {
  const int older_points = dravel_model_of(curve).saved_global_point_count;
  // The test is on slots, not on ids: with 10 points saved, a loop that ends at slots 12 and 13
  // qualifies, while one that ends at slots 9 and 12 does not.
  return !curve.is_internal_point() && dravel_is_closed_in_space(curve) && curve.ends[0].global_point > older_points &&
         curve.ends[1].global_point > older_points;
}

}  // namespace

void dravel_adjust_import_topology(dravel_model& model) {
  const input_census census = take_census(model.cad);
  dravel_work_poll poll(*model.session);
  for (int slot = 1; slot <= model.global_curves.size(); ++slot) {
    // Merged edges are reached through the members of the slot that stands for them, so each is
    // judged once.
    if (poll.stopped()) return;
    if (model.global_curves.id(slot) == slot) follow_collapses(model, model.global_curves[slot], census);
  }
  for (const dravel_face& face : model.all_faces()) {
    if (poll.stopped()) return;
    for (dravel_curve& curve : face.live_curves_in_space()) {
      if (!is_loop_made_by_import(curve)) continue;
      dravel_info(model, 5, "Warning : collapsing a small artificially created edge during topology import\n");
      dravel_curve_collapse(curve);
    }
  }
}
