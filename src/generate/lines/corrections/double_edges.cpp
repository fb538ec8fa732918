// Edges that join the same two points.
#include "generate/lines/report.h"
#include "generate/lines/segments.h"
#include "generate/lines/stages.h"
#include "util/hash2.h"

namespace {

constexpr double kTooShortForTwoSegments = 0.8;  // in wanted sizes
constexpr int kCycleVerbosity = 40;
constexpr int kSingleSegment = 2, kTwoSegments = 3;  // line vertices

void mark_doubled(const kelvra_dcm_edge& use) {
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(*use.head)) peer.use->doubled = true;
}

vx_unordered_pair ends_of(const kelvra_dcm_line& line) { return {line.cad_points[0], line.cad_points[1]}; }

// A row holds the ids of the CAD edges between two CAD points, and of the wires; edges and wires share one range of
// ids. A pole joins its point to itself and has no chord to share.
vx_hash2_pair_int lines_by_end_points(const kelvra_dcm& dcm) {
  vx_hash2_pair_int table(dcm.curves.size() + vx_count(dcm.wires));
  for (const kelvra_dcm_face& face : dcm.faces) {
    for (const kelvra_dcm_edge& use : face.uses) {
      if (!use.degenerate) table.insert(ends_of(use), use.id);
    }
  }
  for (const kelvra_dcm_wire& wire : dcm.wires) table.insert(ends_of(wire), wire.id);
  return table;
}

bool shares_its_ends(const vx_hash2_pair_int& table, const kelvra_dcm_line& line) {
  return table.row(ends_of(line)).size() >= 2;
}

// Distinct lines between the same two points would both be one chord, the same one, where their sizes ask for a single
// segment, whatever faces they bound. Neither the edges of different faces nor those of one face across its seam,
// where the face point ids of one CAD point differ, are found face by face.
void mark_lines_sharing_ends(kelvra_dcm& dcm) {
  const vx_hash2_pair_int table = lines_by_end_points(dcm);
  for (const kelvra_dcm_face& face : dcm.faces) {
    for (const kelvra_dcm_edge& use : face.uses) {
      if (!use.degenerate && !use.doubled && shares_its_ends(table, use)) mark_doubled(use);
    }
  }
  for (kelvra_dcm_wire& wire : dcm.wires) wire.doubled = shares_its_ends(table, wire);
}

// The use of a CAD edge that knows its sizes, if any does.
const kelvra_dcm_edge& kelvra_dcm_find_edge_use(const kelvra_dcm& dcm, int id) {
  const kelvra_dcm_curve& curve = *dcm.curves.find(id);
  const auto sampled = std::ranges::find_if(curve, [](const kelvra_dcm_edge* use) { return !use->samples.empty(); });
  return sampled != curve.end() ? **sampled : *curve.back();
}

vx_hash_map<int, const kelvra_dcm_wire*> wires_by_id(const kelvra_dcm& dcm) {
  vx_hash_map<int, const kelvra_dcm_wire*> wires;
  for (const kelvra_dcm_wire& wire : dcm.wires) wires.insert(wire.id, &wire);
  return wires;
}

// Null unless exactly one of the lines has two segments, and that is an edge. Nor may another line be a single
// segment, which the merged edge would then duplicate.
const kelvra_dcm_edge* sole_edge_of_two_segments(const kelvra_dcm& dcm,
                                                 const vx_hash_map<int, const kelvra_dcm_wire*>& wires,
                                                 vx_hash2_pair_int::row_view ids) {
  const kelvra_dcm_line* found = nullptr;
  for (const int id : ids) {
    const kelvra_dcm_wire* const* wire = wires.find(id);
    const kelvra_dcm_line& line =
        wire ? static_cast<const kelvra_dcm_line&>(**wire) : kelvra_dcm_find_edge_use(dcm, id);
    if (line.vertex_count == kSingleSegment) return nullptr;
    if (line.vertex_count != kTwoSegments) continue;
    if (found) return nullptr;
    found = &line;
  }
  return found ? found->head->use : nullptr;
}

}  // namespace

void kelvra_dcm_mark_double_edges(kelvra_dcm& dcm) {
  mark_lines_sharing_ends(dcm);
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

void kelvra_dcm_mark_multiple_edges(kelvra_dcm& dcm) { mark_lines_sharing_ends(dcm); }

void kelvra_dcm_cycles(kelvra_dcm& dcm) {
  const vx_hash2_pair_int table = lines_by_end_points(dcm);
  const vx_hash_map<int, const kelvra_dcm_wire*> wires = wires_by_id(dcm);
  for (int row = 1; row <= table.row_count(); ++row) {
    if (table.row_at(row).size() < 2) continue;
    const kelvra_dcm_edge* use = sole_edge_of_two_segments(dcm, wires, table.row_at(row));
    if (!use || use->samples.empty() || kelvra_dcm_is_protected(*use->head)) continue;
    if (use->samples.back().integral >= kTooShortForTwoSegments) continue;
    kelvra_dcm_trace(dcm, kCycleVerbosity, "Removing a vertex for cycle\n");
    kelvra_dcm_remove_vertex(dcm, *use->head);
  }
}
