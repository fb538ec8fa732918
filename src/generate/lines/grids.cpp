#include "generate/lines/grids.h"

#include "generate/lines/segments.h"

namespace {

constexpr int kCellsPerEdge = 10;

// A grid's entries grow by at least this many at a time, several times what a face of a few segments holds: such a
// face gets room for exactly its entries. Those of a larger face grow as they come in, as a block of their full size
// from the start would leave more pages of the heap resident by the end of the run.
constexpr int kExactEntries = 21;

// Calls `visit(cell)` for the cells that the grid links an item of this box into.
template <class Visit>
void for_cells(const vx_grid2d& grid, const box2& box, Visit visit) {
  const auto low = grid.cell_of(box.min), high = grid.cell_of(box.max);
  for (int x = low[0]; x <= high[0]; ++x) {
    for (int y = low[1]; y <= high[1]; ++y) visit(vx_grid2d::coordinates{x, y});
  }
}

void widen_reach(const kelvra_dcm& dcm, kelvra_dcm_face& face, const kelvra_dcm_segment& segment, const box2& box) {
  const box3 reach = kelvra_dcm_segment_reach(dcm, segment);
  for_cells(*face.grid, box,
            [&](const vx_grid2d::coordinates& cell) { face.cell_reach[face.grid->cell_index(cell)].add(reach); });
}

void insert_in_face(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  kelvra_dcm_face& face = *segment.use->face;
  if (!face.grid) return;
  const box2 box = kelvra_dcm_uv_chord(dcm, segment).box();
  face.grid->insert_box(box, segment.slot);
  if (!face.cell_reach.empty()) widen_reach(dcm, face, segment, box);
}

}  // namespace

void kelvra_dcm_face_build_grid(const kelvra_dcm& dcm, kelvra_dcm_face& face) {
  face.grid = vx_make<vx_grid2d>(face.uv_box, vx_count(face.segments));
  int entries = 0;
  for (const auto& segment : face.segments) {
    if (!segment->removed) for_cells(*face.grid, kelvra_dcm_uv_chord(dcm, *segment).box(), [&](auto&&) { ++entries; });
    if (entries >= kExactEntries) break;
  }
  if (entries < kExactEntries) face.grid->reserve_items(entries);
  for (const auto& segment : face.segments) {
    if (!segment->removed) insert_in_face(dcm, *segment);
  }
}

box3 kelvra_dcm_segment_reach(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  box3 reach = box3::around(dcm.vertices[segment.start].xyz, dcm.vertices[segment.end].xyz);
  for (int i = segment.first_support + 1; i < segment.last_support; ++i) reach.add(segment.use->support.xyz(i));
  return reach;
}

void kelvra_dcm_face_build_reach(const kelvra_dcm& dcm, kelvra_dcm_face& face) {
  const auto [columns, rows] = face.grid->cell_counts();
  face.cell_reach.assign(static_cast<size_t>(columns) * rows, box3{});
  face.grid->for_each_cell([&](const vx_grid2d::coordinates& cell) {
    box3& reach = face.cell_reach[face.grid->cell_index(cell)];
    for (const int item : face.grid->items(cell)) {
      if (item >= 0 && !face.segments[item]->removed) reach.add(kelvra_dcm_segment_reach(dcm, *face.segments[item]));
    }
  });
}

void kelvra_dcm_grid3d_fill(kelvra_dcm& dcm) {
  dcm.grid = vx_make<vx_grid3d>(dcm.box, vx_to_int(double{kCellsPerEdge} * vx_count(dcm.edge_list)));
  for (int number = 1; number <= vx_count(dcm.edge_list); ++number) {
    dcm.grid->insert_box(kelvra_dcm_xyz_chord(dcm, *dcm.edge_list[number - 1]).box(), number);
  }
}

void kelvra_dcm_segment_register(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) insert_in_face(dcm, peer);
}

void kelvra_dcm_register_in_space(kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  if (dcm.grid) dcm.grid->insert_box(kelvra_dcm_xyz_chord(dcm, segment).box(), segment.edge_number);
}

void kelvra_dcm_register_split(kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  kelvra_dcm_mark_peer_faces(segment);
  for (const kelvra_dcm_segment* part : {&segment, &std::as_const(*segment.next)}) {
    kelvra_dcm_segment_register(dcm, *part);
    kelvra_dcm_register_in_space(dcm, *part);
  }
}

box2 kelvra_dcm_pair_box(const kelvra_dcm& dcm, const kelvra_dcm_pair& pair) {
  box2 box = kelvra_dcm_uv_chord(dcm, *pair.first).box();
  box.add(kelvra_dcm_uv_chord(dcm, *pair.second).box());
  return box;
}

void kelvra_dcm_pair_register(const kelvra_dcm& dcm, kelvra_dcm_face& face, int number) {
  face.grid->insert_box(kelvra_dcm_pair_box(dcm, face.pairs[number - 1]), -number);
}
