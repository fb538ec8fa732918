/*
 * Creates and numbers line segments, and answers what the correcting stages ask about them. Most
 * questions about an edge run over all its peers, because a cut or a removed vertex is applied to
 * every one of them. The sags look at one segment alone, against its own support.
 */
#include "generate/lines/segments.h"

namespace {

kelvra_dcm_segment& append_segment(vx_vector<vx_unique<kelvra_dcm_segment>>& segments) {
  segments.push_back(vx_make<kelvra_dcm_segment>());
  // The slot is the segment's index in its owner's list. compact_segments relies on it to find the
  // pointer to move.
  segments.back()->slot = vx_count(segments) - 1;
  return *segments.back();
}

template <vx_point V>
double sag2(const kelvra_dcm_segment& segment, const kelvra_dcm_chord<V>& chord, const double* support_points) {
  double largest = 0;
  // Both bounds are left out, as they may lie beyond the segment: after a cut between points 3 and
  // 4, the first part ends at support 4 and the rest starts at 3. A segment within one interval
  // has a sag of 0.
  for (int i = segment.first_support + 1; i < segment.last_support; ++i) {
    largest = std::max(largest, chord.distance2_to(V::load(support_points + V::dimension * i)));
  }
  return largest;
}

}  // namespace

kelvra_dcm_segment& kelvra_dcm_new_segment(kelvra_dcm_edge& use) {
  kelvra_dcm_segment& segment = append_segment(use.face->segments);
  segment.use = &use;
  return segment;
}

kelvra_dcm_segment& kelvra_dcm_new_segment(kelvra_dcm_wire& wire) {
  kelvra_dcm_segment& segment = append_segment(wire.segments);
  segment.wire = &wire;
  return segment;
}

void kelvra_dcm_number_edges(kelvra_dcm& dcm) {
  dcm.edge_list.clear();
  // All numbers are cleared before any is given, since a nonzero one marks a group already listed.
  for (kelvra_dcm_face& face : dcm.faces) {
    for (auto& segment : face.segments) segment->edge_number = 0;
  }
  for (kelvra_dcm_face& face : dcm.faces) {
    for (auto& segment : face.segments) {
      if (segment->removed || segment->edge_number != 0) continue;
      dcm.edge_list.push_back(segment.get());
      // Numbers start at 1, so edge n is at index n - 1 of the list. Peers in later faces get the
      // same number now and are skipped there.
      for (kelvra_dcm_segment& peer : kelvra_dcm_peers(*segment)) peer.edge_number = vx_count(dcm.edge_list);
    }
  }
}

bool kelvra_dcm_is_protected(const kelvra_dcm_segment& segment) {
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) {
    if (peer.line().imposed || peer.line().imposed_point_count != 0) return true;
  }
  return false;
}

bool kelvra_dcm_bounds_full_quad_face(const kelvra_dcm_segment& segment) {
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) {
    // Reads the face through the edge use, so the segment must belong to a face and not to a wire.
    if (peer.use->face->full_quad) return true;
  }
  return false;
}

void kelvra_dcm_mark_peer_faces(const kelvra_dcm_segment& segment) {
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) peer.use->face->to_check = true;
}

void kelvra_dcm_mark_faces_to_check(kelvra_dcm& dcm) {
  // Assigns every flag, which also drops marks left by an earlier stage.
  for (kelvra_dcm_face& face : dcm.faces) face.to_check = dcm.pass == 1 || face.lines_reset;
}

bool kelvra_dcm_chords_meet(const kelvra_dcm_chord2& a, const kelvra_dcm_chord2& b, double tolerance) {
  return vx_segment2d_intersect(a.from, a.to, b.from, b.to, tolerance);
}

double kelvra_dcm_segment_uv_sag(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  return sag2(segment, kelvra_dcm_uv_chord(dcm, segment), segment.use->support.uv_values);
}

double kelvra_dcm_segment_xyz_sag(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  return sag2(segment, kelvra_dcm_xyz_chord(dcm, segment), segment.use->support.xyz_values);
}
