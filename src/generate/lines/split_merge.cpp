// The only two ways in which a line gains or loses a vertex.
#include "generate/lines/segments.h"
#include "util/cad_access.h"

namespace {

// A place on a support polyline: `fraction` of the way from one of its points to a neighbour.
struct support_position {
  int from = 0, to = 0;
  double fraction = 0;

  int interval() const { return std::min(from, to); }
  double interpolate(const double* values) const { return values[from] + fraction * (values[to] - values[from]); }
};

// Walks `offset` along the segment from one of its ends, and stays within its support points.
support_position locate(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment, double offset, bool from_end) {
  const std::span<const double> arcs = std::as_const(segment.line().support).arcs();
  const int step = from_end ? -1 : 1;
  const int limit = from_end ? segment.first_support : segment.last_support;
  const double origin = dcm.vertices[from_end ? segment.end : segment.start].arc;
  const auto reach = [&](int i) { return step * (arcs[i] - origin); };

  int beyond = (from_end ? segment.last_support : segment.first_support) + step;
  while (offset > reach(beyond) && beyond != limit) beyond += step;
  const double width = std::abs(arcs[beyond] - arcs[beyond - step]);
  return {beyond, beyond - step, width > 0 ? std::clamp((reach(beyond) - offset) / width, 0.0, 1.0) : 0.0};
}

// The new vertex is the latest global point.
vx_status add_vertex(kelvra_dcm& dcm, const kelvra_dcm_segment& segment, const support_position& at) {
  const kelvra_dcm_support& support = segment.line().support;
  kelvra_dcm_vertex vertex;
  vertex.t = at.interpolate(support.parameters);
  vertex.xyz = lerp(support.xyz(at.from), support.xyz(at.to), at.fraction);
  vertex.arc = at.interpolate(support.arcs().data());
  vertex.global_point = dcm.point_count;
  if (segment.use) {
    kelvra_dcm_face& face = *segment.use->face;
    vertex.uv = vertex.face_uv = lerp(support.uv(at.from), support.uv(at.to), at.fraction);
    vertex.uv_arc = at.interpolate(support.uv_arcs().data());
    vertex.face_point = ++face.point_count;
    if (dcm.settings.project_on_surface) VX_TRY(vx_surface_point(face.handle, vertex.uv, vertex.xyz));
  }
  dcm.vertices.push_back(vertex);
  return VX_OK;
}

// Gives the pair `number` its two segments. Those that it held before are left without a pair.
void fill_pair(int number, kelvra_dcm_segment& first, kelvra_dcm_segment& second) {
  kelvra_dcm_pair& pair = first.use->face->pairs[number - 1];
  for (kelvra_dcm_segment* former : {pair.first, pair.second}) {
    if (former && former->pair == number) former->pair = 0;
  }
  pair = {&first, &second};
  first.pair = second.pair = number;
}

// Cuts one segment, without regard for its peers. The part after the cut becomes `segment.next`.
vx_status kelvra_dcm_segment_split(kelvra_dcm& dcm, kelvra_dcm_segment& segment, double offset, bool from_end) {
  const support_position at = locate(dcm, segment, offset, from_end);
  VX_TRY(add_vertex(dcm, segment, at));
  const double arc = dcm.vertices.back().arc;
  kelvra_dcm_segment& rest = segment.use ? kelvra_dcm_new_segment(*segment.use) : kelvra_dcm_new_segment(*segment.wire);

  if (from_end) {
    rest.length = dcm.vertices[segment.end].arc - arc;
    segment.length -= rest.length;
  } else {
    const double whole = std::exchange(segment.length, arc - dcm.vertices[segment.start].arc);
    rest.length = whole - segment.length;
  }
  rest.start = vx_count(dcm.vertices) - 1;
  rest.end = std::exchange(segment.end, rest.start);
  rest.first_support = at.interval();
  rest.last_support = std::exchange(segment.last_support, at.interval() + 1);
  rest.previous = &segment;
  rest.next = std::exchange(segment.next, &rest);
  if (rest.next) rest.next->previous = &rest;

  rest.reference_chord2 = segment.reference_chord2;
  rest.reference_uv_chord2 = segment.reference_uv_chord2;
  rest.stamp = segment.stamp = dcm.stamp;
  if (segment.pair != 0) fill_pair(segment.pair, segment, rest);
  ++segment.line().vertex_count;
  segment.line().to_mesh = true;
  return VX_OK;
}

bool run_opposite_ways(const kelvra_dcm_segment& a, const kelvra_dcm_segment& b) {
  return a.use && a.use->reference_side != b.use->reference_side;
}

// The part beyond the cut inherits the edge number; the part before it opens a new one.
void number_halves(kelvra_dcm& dcm, kelvra_dcm_segment& before, kelvra_dcm_segment& beyond) {
  const int inherited = before.edge_number;
  dcm.edge_list[inherited - 1] = &beyond;
  dcm.edge_list.push_back(&before);
  for (kelvra_dcm_segment& peer : kelvra_dcm_peers(beyond)) peer.edge_number = inherited;
  for (kelvra_dcm_segment& peer : kelvra_dcm_peers(before)) peer.edge_number = vx_count(dcm.edge_list);
}

void retire(kelvra_dcm_segment& absorbed, kelvra_dcm_segment& survivor) {
  survivor.length += absorbed.length;
  --survivor.use->vertex_count;
  survivor.use->to_mesh = true;
  absorbed.removed = true;
  absorbed.previous = absorbed.next = nullptr;
  // Its peers may be freed by a later pass that leaves this face alone.
  kelvra_dcm_peer_list().append(absorbed);
}

void absorb_next(kelvra_dcm_segment& segment) {
  kelvra_dcm_segment& absorbed = *segment.next;
  segment.end = absorbed.end;
  segment.last_support = absorbed.last_support;
  segment.next = absorbed.next;
  if (segment.next) segment.next->previous = &segment;
  retire(absorbed, segment);
}

void absorb_previous(kelvra_dcm_segment& segment) {
  kelvra_dcm_segment& absorbed = *segment.previous;
  segment.start = absorbed.start;
  segment.first_support = absorbed.first_support;
  segment.previous = absorbed.previous;
  (segment.previous ? segment.previous->next : segment.use->head) = &segment;
  retire(absorbed, segment);
}

}  // namespace

vx_status kelvra_dcm_split(kelvra_dcm& dcm, kelvra_dcm_segment& segment, double offset, kelvra_dcm_segment*& rest) {
  rest = &segment;
  if (segment.zero_length) return VX_OK;

  // The two halves of the segment lead the new lists of peers, which are built over the links of the old one.
  kelvra_dcm_segment* const first_peer = segment.master;
  kelvra_dcm_segment* const peer_after_segment = segment.next_peer;
  kelvra_dcm_peer_list before, beyond;
  const auto cut = [&](kelvra_dcm_segment& peer) {
    const bool opposite = run_opposite_ways(segment, peer);
    VX_TRY(kelvra_dcm_segment_split(dcm, peer, offset, opposite));
    (opposite ? beyond : before).append(peer);
    (opposite ? before : beyond).append(*peer.next);
    return VX_OK;
  };

  ++dcm.point_count;
  VX_TRY(cut(segment));
  for (kelvra_dcm_segment* peer = first_peer; peer;) {
    if (peer == &segment) {
      peer = peer_after_segment;
    } else {
      VX_TRY(cut(*std::exchange(peer, peer->next_peer)));
    }
  }
  rest = segment.next;
  if (segment.use) number_halves(dcm, segment, *rest);
  return VX_OK;
}

vx_status kelvra_dcm_halve(kelvra_dcm& dcm, kelvra_dcm_segment& segment) {
  kelvra_dcm_segment* rest = nullptr;
  return kelvra_dcm_split(dcm, segment, 0.5 * segment.length, rest);
}

void kelvra_dcm_remove_vertex(kelvra_dcm& dcm, kelvra_dcm_segment& segment) {
  for (kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) {
    if (run_opposite_ways(segment, peer)) {
      absorb_previous(peer);
    } else {
      absorb_next(peer);
    }
    peer.stamp = dcm.stamp;
  }
}

void kelvra_dcm_add_pair(kelvra_dcm_segment& first, kelvra_dcm_segment& second) {
  vx_vector<kelvra_dcm_pair>& pairs = first.use->face->pairs;
  pairs.emplace_back();
  fill_pair(vx_count(pairs), first, second);
}
