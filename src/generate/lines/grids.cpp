#include "generate/lines/grids.h"

#include "generate/lines/segments.h"

namespace {

constexpr int kCellsPerEdge = 10;

void insert_in_face(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  if (const auto& grid = segment.use->face->grid) {
    grid->insert_box(kelvra_dcm_uv_chord(dcm, segment).box(), segment.slot);
  }
}

}  // namespace

void kelvra_dcm_face_build_grid(const kelvra_dcm& dcm, kelvra_dcm_face& face) {
  face.grid = vx_make<vx_grid2d>(face.uv_box, vx_count(face.segments));
  for (const auto& segment : face.segments) {
    if (!segment->removed) insert_in_face(dcm, *segment);
  }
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
