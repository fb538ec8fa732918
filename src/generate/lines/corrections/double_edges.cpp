// Edges that join the same two points.
#include "generate/lines/report.h"
#include "generate/lines/segments.h"
#include "generate/lines/stages.h"
#include "util/hash2.h"

namespace {

constexpr double kTooShortForTwoSegments = 0.8;  // in wanted sizes
constexpr int kCycleVerbosity = 40;

void mark_doubled(const kelvra_dcm_edge& use) {
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(*use.head)) peer.use->doubled = true;
}

// A row holds the ids of the CAD edges between two CAD points.
vx_hash2_pair_int edges_by_end_points(const kelvra_dcm& dcm) {
  vx_hash2_pair_int table(dcm.curves.size());
  for (const kelvra_dcm_face& face : dcm.faces) {
    for (const kelvra_dcm_edge& use : face.uses) table.insert({use.cad_points[0], use.cad_points[1]}, use.id);
  }
  return table;
}

// The use of a CAD edge that knows its sizes, if any does.
const kelvra_dcm_edge& kelvra_dcm_find_edge_use(const kelvra_dcm& dcm, int id) {
  const kelvra_dcm_curve& curve = *dcm.curves.find(id);
  const auto sampled = std::ranges::find_if(curve, [](const kelvra_dcm_edge* use) { return !use->samples.empty(); });
  return sampled != curve.end() ? **sampled : *curve.back();
}

// Null unless exactly one of the edges has two segments.
const kelvra_dcm_edge* sole_edge_of_two_segments(const kelvra_dcm& dcm, vx_hash2_pair_int::row_view ids) {
  const kelvra_dcm_edge* found = nullptr;
  for (const int id : ids) {
    const kelvra_dcm_edge& use = kelvra_dcm_find_edge_use(dcm, id);
    if (use.vertex_count != 3) continue;
    if (found) return nullptr;
    found = &use;
  }
  return found;
}

}  // namespace

void kelvra_dcm_mark_double_edges(kelvra_dcm& dcm) {
  vx_hash_map<vx_unordered_pair, const kelvra_dcm_edge*> first_use;
  for (const kelvra_dcm_face& face : dcm.faces) {
    first_use.clear();
    for (const kelvra_dcm_edge& use : face.uses) {
      const int entry = first_use.insert({use.face_point_ids[0], use.face_point_ids[1]}, &use);
      if (first_use.value(entry) == &use) continue;
      mark_doubled(*first_use.value(entry));
      mark_doubled(use);
    }
  }
}

void kelvra_dcm_mark_multiple_edges(kelvra_dcm& dcm) {
  const vx_hash2_pair_int table = edges_by_end_points(dcm);
  for (int row = 1; row <= table.row_count(); ++row) {
    if (table.row_at(row).size() < 2) continue;
    for (const int id : table.row_at(row)) mark_doubled(*dcm.curves.find(id)->front());
  }
}

void kelvra_dcm_cycles(kelvra_dcm& dcm) {
  const vx_hash2_pair_int table = edges_by_end_points(dcm);
  for (int row = 1; row <= table.row_count(); ++row) {
    if (table.row_at(row).size() < 2) continue;
    const kelvra_dcm_edge* use = sole_edge_of_two_segments(dcm, table.row_at(row));
    if (!use || use->samples.empty() || kelvra_dcm_is_protected(*use->head)) continue;
    if (use->samples.back().integral >= kTooShortForTwoSegments) continue;
    kelvra_dcm_trace(dcm, kCycleVerbosity, "Removing a vertex for cycle\n");
    kelvra_dcm_remove_vertex(dcm, *use->head);
  }
}
