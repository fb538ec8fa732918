// Prepares the lines for a later pass.
#include "generate/lines/dcm.h"
#include "generate/lines/segments.h"

namespace {

using segment_pool = vx_vector<vx_unique<kelvra_dcm_segment>>;

// Makes `kept` the whole line, and marks the other segments of the chain as removed.
void reduce_line_to(kelvra_dcm_segment& kept) {
  kelvra_dcm_line& line = kept.line();
  const int start = line.head->start;
  int end = start;
  for (kelvra_dcm_segment& segment : kelvra_dcm_chain(line)) {
    end = segment.end;
    segment.removed = &segment != &kept;
  }
  kept.start = start;
  kept.end = end;
  kept.first_support = 0;
  kept.last_support = line.support.count - 1;
  kept.length = line.support.length();
  kept.previous = kept.next = nullptr;
  kept.settled = false;
  line.head = &kept;
  line.vertex_count = 2;
  line.to_mesh = true;
}

// The segments that are kept are the peers of one head, which is a tail where the line runs the other way.
void reduce_marked_lines(kelvra_dcm& dcm) {
  for (kelvra_dcm_face& face : dcm.faces) {
    for (kelvra_dcm_edge& use : face.uses) {
      if (!use.to_mesh) continue;
      for (kelvra_dcm_segment& peer : kelvra_dcm_peers(*use.head)) reduce_line_to(peer);
    }
  }
  for (kelvra_dcm_wire& wire : dcm.wires) {
    if (!wire.to_mesh) continue;
    reduce_line_to(*wire.head);
    wire.segments.resize(1);
  }
}

// Frees the removed segments and gives the others their slots in the order of the lines.
void compact_segments(kelvra_dcm_face& face) {
  segment_pool live;
  live.reserve(face.segments.size());
  for (kelvra_dcm_edge& use : face.uses) {
    for (kelvra_dcm_segment& segment : kelvra_dcm_chain(use)) {
      live.push_back(std::move(face.segments[segment.slot]));
      segment.slot = vx_count(live) - 1;
    }
  }
  face.segments = std::move(live);
}

void reset_face(kelvra_dcm_face& face) {
  face.lines_reset = std::ranges::any_of(face.uses, &kelvra_dcm_edge::to_mesh);
  if (face.lines_reset) {
    compact_segments(face);
    face.grid.reset();
    face.intersection_remains = false;
  }
  face.paired = false;
  face.pairs.clear();
  for (auto& segment : face.segments) segment->pair = 0;
}

void compact_vertices(kelvra_dcm& dcm) {
  vx_vector<kelvra_dcm_vertex> kept;
  kept.reserve(dcm.vertices.size());
  const auto keep_line = [&](const kelvra_dcm_line& line) {
    kept.push_back(dcm.vertices[line.head->start]);
    for (kelvra_dcm_segment& segment : kelvra_dcm_chain(line)) {
      kept.push_back(dcm.vertices[segment.end]);
      segment.end = vx_count(kept) - 1;
      segment.start = segment.end - 1;
    }
  };
  for (const kelvra_dcm_face& face : dcm.faces) std::ranges::for_each(face.uses, keep_line);
  std::ranges::for_each(dcm.wires, keep_line);
  dcm.vertices = std::move(kept);
}

}  // namespace

void kelvra_dcm_remesh(kelvra_dcm& dcm) {
  ++dcm.pass;
  dcm.shift_count = dcm.thin_count = 0;
  dcm.grid.reset();
  reduce_marked_lines(dcm);
  for (kelvra_dcm_face& face : dcm.faces) reset_face(face);
  compact_vertices(dcm);
  kelvra_dcm_number_edges(dcm);
}
