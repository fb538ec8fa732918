/*
 * Builds small models of flat faces and polyline edges, drives the line mesher on them and checks
 * what it leaves. Faces, edges and wires are added first; then the lines are built, set_size()
 * gives them samples and marks, and run() cuts them. After each successful run every line is
 * walked from end to end and compared with the other uses of its edge. The mesher's messages
 * gather in one string, which tests can search.
 */
#include "generate/lines/fixture.h"

#include <numbers>

#include "generate/lines/segments.h"
#include "util/cad_access.h"

namespace {

// Maps (u, v) to (u, v, 0), or to (u, 0, v) when upright, so faces of both kinds meet along the x
// axis. Outputs passed as null are skipped, and the second derivatives of a plane are zero.
template <bool Upright>
vornix_status plane(const double uv[2], double* xyz, double* su, double* sv, double* suu, double* suv, double* svv,
                    void*) {
  const vec3 u_axis{1, 0, 0}, v_axis = Upright ? vec3{0, 0, 1} : vec3{0, 1, 0};
  if (xyz) (uv[0] * u_axis + uv[1] * v_axis).store(xyz);
  if (su) u_axis.store(su);
  if (sv) v_axis.store(sv);
  for (double* second : {suu, suv, svv}) {
    if (second) vec3{}.store(second);
  }
  return VORNIX_OK;
}

vornix_status append_text(vornix_message* message, void* texts) {
  *static_cast<std::string*>(texts) += vx_get(vornix_message_get_text, message);
  return VORNIX_OK;
}

// An edge that two faces share is visited once for each use.
template <class Action>
void for_each_line(kelvra_dcm& dcm, Action action) {
  for (kelvra_dcm_face& face : dcm.faces) std::ranges::for_each(face.uses, action);
  std::ranges::for_each(dcm.wires, action);
}

// Tells whether the ends of b lie strictly on opposite sides of the line through a. An end on that
// line gives a product of 0, so chords that only share an end do not count.
bool separates(const kelvra_dcm_chord2& a, const kelvra_dcm_chord2& b) {
  return cross(a.direction(), b.from - a.from) * cross(a.direction(), b.to - a.from) < 0;
}

}  // namespace

// Angles are in degrees and may fall: from 390 to 30 runs once round clockwise. Both ends are
// included, which makes one point more than there are intervals.
polyline circular_arc(vec2 centre, double radius, double from, double to, int intervals) {
  polyline points;
  for (int i = 0; i <= intervals; ++i) {
    const double angle = (from + (to - from) * i / intervals) * std::numbers::pi / 180;
    points.push_back(centre + radius * vec2{std::cos(angle), std::sin(angle)});
  }
  return points;
}

LineMesher::LineMesher() {
  dcm.settings.context = context.get();
  dcm.settings.cad = cad;
  dcm.settings.message_callback = append_text;
  dcm.settings.message_data = &messages;
}

vornix_cad_face* LineMesher::add_face(bool upright) {
  return vornix_cad_face_new(cad, vx_get(vornix_cad_get_face_count, cad) + 1, upright ? plane<true> : plane<false>,
                             nullptr);
}

vornix_cad_edge* LineMesher::add_edge(vornix_cad_face* face, int id, int first, int last, const polyline& points) {
  std::vector<vec3> xyz(points.size());
  // The space points come from the face's own surface, so both forms of the edge agree. At least
  // one point is needed, since the first is read below.
  for (size_t i = 0; i < points.size(); ++i) vx_surface_point(face, points[i], xyz[i]);
  vornix_cad_edge* edge = vornix_cad_edge_new_newton1(face, id, vx_count(points), points[0].data(), xyz[0].data());
  vornix_cad_edge_set_extremities(edge, first, last);
  vornix_cad_edge_set_uv_extremities(edge, first, last);
  return edge;
}

vornix_cad_face* LineMesher::add_polygon(const polyline& corners, int first_id) {
  vornix_cad_face* face = add_face();
  for (int i = 0, count = vx_count(corners); i < count; ++i) {
    // The last edge returns to the first point: with four corners and first_id 1, edge 4 joins
    // points 4 and 1.
    const int next = (i + 1) % count;
    add_edge(face, first_id + i, first_id + i, first_id + next, {corners[i], corners[next]});
  }
  return face;
}

// An id of 0 takes every line. The two samples describe a uniform size: length 1 and size 0.25 end
// in an integral of 4. The lines must have been built already, since their support gives the
// length.
void LineMesher::set_size(double size, int id) {
  for_each_line(dcm, [&](kelvra_dcm_line& line) {
    if (id != 0 && line.id != id) return;
    line.to_mesh = true;
    line.samples = {{0, 0}, {line.support.length(), line.support.length() / size}};
  });
}

void LineMesher::clear_marks() {
  for_each_line(dcm, [](kelvra_dcm_line& line) { line.to_mesh = false; });
}

void LineMesher::run() {
  ASSERT_EQ(kelvra_dcm_run(dcm), VX_OK);
  for_each_line(dcm, [&](const kelvra_dcm_line& line) { expect_sound(line); });
  // Of all uses of a curve exactly one is chosen.
  for (const auto& [id, curve] : dcm.curves) EXPECT_EQ(std::ranges::count_if(curve, &kelvra_dcm_edge::chosen), 1);
}

void LineMesher::mesh(double size) {
  build();
  set_size(size);
  run();
}

std::vector<vec3> LineMesher::points(const kelvra_dcm_line& line) const {
  std::vector<vec3> found{dcm.vertices[line.head->start].xyz};
  for (const kelvra_dcm_segment& segment : kelvra_dcm_chain(line)) found.push_back(dcm.vertices[segment.end].xyz);
  return found;
}

int LineMesher::crossing_count(int face) const {
  int count = 0;
  for (const auto& a : dcm.faces[face].segments) {
    for (const auto& b : dcm.faces[face].segments) {
      // Removed segments stay in the list and are passed over. Comparing slots counts each pair
      // once and no segment with itself.
      if (a->removed || b->removed || a->slot >= b->slot) continue;
      const kelvra_dcm_chord2 p = kelvra_dcm_uv_chord(dcm, *a), q = kelvra_dcm_uv_chord(dcm, *b);
      // Both tests are needed: one alone also holds when only the extended line of one chord cuts
      // the other.
      count += separates(p, q) && separates(q, p);
    }
  }
  return count;
}

void LineMesher::expect_sound(const kelvra_dcm_line& line) const {
  SCOPED_TRACE("line " + std::to_string(line.id));
  const kelvra_dcm_segment* previous = nullptr;
  for (const kelvra_dcm_segment& segment : kelvra_dcm_chain(line)) {
    const double from = dcm.vertices[segment.start].arc, to = dcm.vertices[segment.end].arc;
    EXPECT_FALSE(segment.removed);
    EXPECT_EQ(segment.previous, previous);
    EXPECT_TRUE(previous ? previous->end == segment.start : from == 0);
    EXPECT_NEAR(segment.length, to - from, 1e-12);
    // The support points named by the segment must enclose it, up to rounding.
    EXPECT_LE(line.support.arcs()[segment.first_support], from + 1e-12);
    EXPECT_GE(line.support.arcs()[segment.last_support], to - 1e-12);
    // A segment belongs to its face if it has a use, otherwise to its wire, and its slot is its
    // index there.
    EXPECT_EQ((segment.use ? segment.use->face->segments : segment.wire->segments)[segment.slot].get(), &segment);
    if (segment.use) expect_conforming(segment);
    previous = &segment;
  }
  EXPECT_NEAR(dcm.vertices[previous->end].arc, line.support.length(), 1e-12);
  EXPECT_EQ(vx_count(points(line)), line.vertex_count);
}

void LineMesher::expect_conforming(const kelvra_dcm_segment& segment) const {
  int uses = 0;
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) {
    EXPECT_FALSE(peer.removed);
    EXPECT_NEAR(peer.length, segment.length, 1e-12);
    // Peers with another id, such as those of a periodic edge, lie elsewhere in space; only their
    // lengths can be compared.
    if (peer.use->id != segment.use->id) continue;
    ++uses;
    const bool opposite = peer.use->orientation != segment.use->orientation;
    // A use that runs the other way starts where this one ends, so its end is the twin of this
    // start.
    const kelvra_dcm_vertex &own = dcm.vertices[segment.start], &twin = dcm.vertices[opposite ? peer.end : peer.start];
    EXPECT_EQ(own.global_point, twin.global_point);
    // Looser than the other tolerances, because two uses may follow slightly different polylines.
    EXPECT_LT(distance(own.xyz, twin.xyz), 1e-3);
  }
  EXPECT_EQ(uses, vx_count(*dcm.curves.find(segment.use->id)));
  EXPECT_EQ(dcm.edge_list[segment.edge_number - 1]->master, segment.master);
}
