// The operators on line segments, and what the stages ask about one.
#pragma once

#include "generate/lines/dcm.h"
#include "util/geometry.h"

// Appends a segment to the face or wire that owns the line, unlinked and without peers.
kelvra_dcm_segment& kelvra_dcm_new_segment(kelvra_dcm_edge& use);
kelvra_dcm_segment& kelvra_dcm_new_segment(kelvra_dcm_wire& wire);

// Gathers segments into a list of peers; the first becomes their master. Their former links are overwritten.
class kelvra_dcm_peer_list {
 public:
  void append(kelvra_dcm_segment& segment) {
    segment.master = last_ ? last_->master : &segment;
    segment.next_peer = nullptr;
    if (last_) last_->next_peer = &segment;
    last_ = &segment;
  }

 private:
  kelvra_dcm_segment* last_ = nullptr;
};

// Numbers the groups of peers anew, in the order of the faces and of their segments, and fills the edge list.
void kelvra_dcm_number_edges(kelvra_dcm& dcm);

// Cuts a segment, and all its peers at the same place, at the length `offset` from its start. It keeps the part before
// the cut and `rest` is the other. A segment of no length is not cut, and is its own rest. Only an evaluation of the
// surface can fail.
vx_status kelvra_dcm_split(kelvra_dcm& dcm, kelvra_dcm_segment& segment, double offset, kelvra_dcm_segment*& rest);

// Cuts at half length: the other half is then `segment.next`.
vx_status kelvra_dcm_halve(kelvra_dcm& dcm, kelvra_dcm_segment& segment);

// Removes the end vertex of a face's segment, which absorbs the next one; its peers do likewise. There must be a next.
void kelvra_dcm_remove_vertex(kelvra_dcm& dcm, kelvra_dcm_segment& segment);

// Makes a new pair of two segments, which leave the pairs they were in.
void kelvra_dcm_add_pair(kelvra_dcm_segment& first, kelvra_dcm_segment& second);

// Whether the host dictates the vertices of the segment's line, or of a peer's.
bool kelvra_dcm_is_protected(const kelvra_dcm_segment& segment);

// Whether one of the faces that share a face's segment is meshed with quadrilaterals only.
bool kelvra_dcm_bounds_full_quad_face(const kelvra_dcm_segment& segment);

// Asks for another look at every face that shares the segment.
void kelvra_dcm_mark_peer_faces(const kelvra_dcm_segment& segment);

// Starts a stage that corrects the faces: it looks at all of them in the first pass, then at those with new lines.
void kelvra_dcm_mark_faces_to_check(kelvra_dcm& dcm);

// A straight piece, in the parametric plane or in space.
template <vx_point V>
struct kelvra_dcm_chord {
  V from, to;

  V direction() const { return to - from; }
  double length2() const { return distance2(from, to); }
  vx_box<V> box() const { return vx_box<V>::around(from, to); }
  double distance2_to(V point) const { return vx_point_segment_dist2(point, from, to); }
};

using kelvra_dcm_chord2 = kelvra_dcm_chord<vec2>;
using kelvra_dcm_chord3 = kelvra_dcm_chord<vec3>;

inline kelvra_dcm_chord2 kelvra_dcm_uv_chord(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  return {dcm.vertices[segment.start].face_uv, dcm.vertices[segment.end].face_uv};
}

inline kelvra_dcm_chord2 kelvra_dcm_uv_chord(const kelvra_dcm& dcm, const kelvra_dcm_pair& pair) {
  return {dcm.vertices[pair.first->start].face_uv, dcm.vertices[pair.second->end].face_uv};
}

inline kelvra_dcm_chord3 kelvra_dcm_xyz_chord(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  return {dcm.vertices[segment.start].xyz, dcm.vertices[segment.end].xyz};
}

bool kelvra_dcm_chords_meet(const kelvra_dcm_chord2& a, const kelvra_dcm_chord2& b, double tolerance);

// The largest squared distance from the support points inside a face's segment to its chord.
double kelvra_dcm_segment_uv_sag(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment);
double kelvra_dcm_segment_xyz_sag(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment);

// The distance under which two points of a face's parametric plane are one.
inline double kelvra_dcm_uv_tolerance(const kelvra_dcm_face& face) { return face.uv_box.diagonal() * 1e-9; }
