// What a script can do to a draft.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fuzz/draft.h"
#include "fuzz/script.h"
#include "util/memory.h"

namespace {

using args = const double*;
using example::frame;
using example::point2;
using example::point3;

// Two tables tie command names to functions that change a model_draft, each row with a string that
// holds one letter per argument. Shape functions build surfaces and solids through m.sound and
// keep the tally of closed solids, while edit functions alter the faces, edges, wires and options
// that the draft already holds or add new ones. For most edits of one face or edge, a wrapper
// turns the first argument into an index and hands on the rest. The two accessors at the end join
// these tables with the mesh commands and return them as spans.
constexpr double kTurn = 2 * std::numbers::pi;
// Above the ids that the builder gives.
constexpr int kFreshIds = 1000;

point3 point_at(args a) { return {a[0], a[1], a[2]}; }

// An origin and the index of an axis.
frame frame_at(args a) {
  // The origins in this table do not matter, because the caller's point replaces them below. The
  // last row tilts by a vector of length one, as 0.36 + 0.64 = 1.
  constexpr frame kAxes[] = {{}, {{}, {1, 0, 0}, {0, 1, 0}}, {{}, {0, 0, -1}}, {{}, {0, 0.6, 0.8}}};
  frame at = kAxes[index_in(std::size(kAxes), a[3])];
  at.origin = point_at(a);
  return at;
}

// Two fractions of the face's uv box.
point2 uv_at(const face_draft& face, args a) {
  // A fraction of 0.25 in a box from 2 to 6 gives 3. Fractions outside 0 to 1 give points outside
  // the box.
  const box2& box = face.uv_box;
  return {std::lerp(box.min.x, box.max.x, a[0]), std::lerp(box.min.y, box.max.y, a[1])};
}

// ---- Shapes ----

// Solids whose sizes lie this far apart are sound, if thin.
constexpr double kSoundRatio = 0.01;

bool are_sound_sizes(std::initializer_list<double> sizes) {
  // The list must not be empty. Sizes 1 and 0.02 pass, while 1 and 0.005 fail the ratio, and a
  // zero or negative size fails low > 0. An infinite size makes the sum infinite.
  const auto [low, high] = std::minmax(sizes);
  return std::isfinite(low + high) && low > 0 && low >= kSoundRatio * high;
}

// The assignment belongs to the last operand, so a call changes just one of the two members.
// Nothing here clears may_be_open, so one doubtful solid marks the whole draft.
void count_solid(model_draft& m, bool is_sound) { is_sound ? ++m.closed_solids : m.may_be_open = true; }

void add_box(model_draft& m, args a) {
  m.sound.box(point_at(a), point_at(a) + point_at(a + 3));
  // A negative size extends the box to the other side of its corner, so only the magnitude counts
  // for soundness.
  count_solid(m, are_sound_sizes({std::abs(a[3]), std::abs(a[4]), std::abs(a[5])}));
}

void add_rectangle(model_draft& m, args a) {
  m.sound.lines(m.sound.plane(frame_at(a)), {{0, 0}, {a[4], 0}, {a[4], a[5]}, {0, a[5]}});
}

template <int Corners>
void add_polygon(model_draft& m, args a) {
  std::vector<point2> corners;
  // The axis comes first, so corner i starts at a[2 * i + 1]. Three corners read up to a[6], which
  // is why the triangle's row has seven letters.
  for (int i = 0; i < Corners; ++i) corners.push_back({a[2 * i + 1], a[2 * i + 2]});
  // frame_at expects the axis index in fourth place, after an origin, so a[0] is moved there
  // behind three zeros.
  const double origin_and_axis[] = {0, 0, 0, a[0]};
  m.sound.lines(m.sound.plane(frame_at(origin_and_axis)), corners);
}

void add_capped_cone(model_draft& m, args a) {
  const frame at = frame_at(a);
  m.sound.cone(at, a[4], a[5], a[6]);
  // The two discs close opposite ends of the solid and must face away from each other, so only the
  // one at the base is reversed.
  m.sound.reversed(m.sound.disc(at, a[4]));
  if (a[5] != 0) m.sound.disc(at.lifted(a[6]), a[5]);
  // A top radius of zero is an apex, which needs no disc. It must also stay out of the size check,
  // where a zero would make every pointed cone count as unsound.
  count_solid(m, are_sound_sizes({a[4], a[6]}) && (a[5] == 0 || are_sound_sizes({a[4], a[5], a[6]})));
}

void add_drilled_box(model_draft& m, args a) {
  const auto faces = m.sound.box({}, {1, 1, a[3]});
  const frame hole{{a[0], a[1], 0}};
  // This relies on box returning the face at z = 0 first and the one at z = a[3] second. Both get
  // a hole of the same radius as the wall, so that the rims meet.
  m.sound.round_hole(faces[0], hole, a[2] / 2);
  m.sound.round_hole(faces[1], hole.lifted(a[3]), a[2] / 2);
  m.sound.reversed(m.sound.cylinder(hole, a[2] / 2, a[3]));
  const double radius = a[2] / 2;
  // Besides the height and the radius, the list holds the gaps between the hole and the four
  // sides. A centre at 0.5 with radius 0.2 leaves 0.3 on each side, while a centre at 0.1 gives a
  // gap of -0.1 and the solid is not counted as closed.
  count_solid(m, are_sound_sizes({a[3], radius, a[0] - radius, 1 - a[0] - radius, a[1] - radius, 1 - a[1] - radius}));
}

// The unit cube whose top is given as a mesh of one of a few kinds, beside five exact faces.
void add_hybrid_box(model_draft& m, args a) {
  // Triangles and quadrangles number their vertices from 1. In the last kind, two triangles cover
  // the half from x = 0.5 to 1 and the quadrangle covers the other half.
  const hybrid_top kTops[] = {
      {},
      {.vertices = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, .triangles = {}, .quadrangles = {{1, 2, 3, 4}}},
      // A fan about a centre that stands above the cube's top.
      {.vertices = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0.5, 0.5, 1.2}},
       .triangles = {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5}}},
      // Triangles beside a quadrangle, with a vertex in the middle of a side.
      {.vertices = {{0, 0, 1}, {0.5, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0.5, 1, 1}},
       .triangles = {{2, 3, 4}, {2, 4, 6}},
       .quadrangles = {{1, 2, 6, 5}}},
  };
  m.hybrids.emplace_back(m.context, m.sound, kTops[index_in(std::size(kTops), a[0])]);
  ++m.closed_solids;
}

// Three rectangles in a row, the middle one of any width.
void add_strips(model_draft& m, args a) {
  // With a[0] = 0.25 the widths are 1, 0.25 and 0.75, so the row still ends at 2. A negative a[0]
  // turns the middle strip over and makes the last one wider than 1.
  const double x[] = {0, 1, 1 + a[0], 2};
  // The slant a[1] moves all upper corners alike, so neighbours keep a common side.
  for (int i = 0; i < 3; ++i)
    m.sound.lines(m.sound.plane({}), {{x[i], 0}, {x[i + 1], 0}, {x[i + 1] + a[1], 1}, {x[i] + a[1], 1}});
}

// The functions get a bare pointer without a length, so a row's string must have a letter for each
// argument that its function reads.
constexpr script_command kShapes[] = {
    {"box", "ccclll", add_box, true},
    {"drilled_box", "ffll", add_drilled_box, true},
    {"rectangle", "cccill", add_rectangle},
    {"strips", "gg", add_strips},
    {"triangle", "icccccc", add_polygon<3>},
    {"pentagon", "icccccccccc", add_polygon<5>},
    {"disc", "cccil", [](model_draft& m, args a) { m.sound.disc(frame_at(a), a[4]); }},
    {"cylinder", "cccill", [](model_draft& m, args a) { m.sound.cylinder(frame_at(a), a[4], a[5]); }},
    {"cone", "cccill", [](model_draft& m, args a) { m.sound.cone(frame_at(a), a[4], 0, a[5]); }},
    {"capped_cone", "cccilll", add_capped_cone, true},
    {"sphere", "cccil",
     [](model_draft& m, args a) {
       m.sound.sphere(frame_at(a), a[4]);
       // A single size meets the ratio by itself, so this only asks for a positive, finite radius.
       count_solid(m, are_sound_sizes({a[4]}));
     },
     true},
    {"torus", "cccill",
     [](model_draft& m, args a) {
       m.sound.torus(frame_at(a), a[4], a[5] / 2);
       // The first size is the radius of the opening in the middle. Radius 1 and tube diameter 0.5
       // give 0.75 and 0.25, while a diameter of 2 closes the opening and fails the check.
       count_solid(m, are_sound_sizes({a[4] - a[5] / 2, a[5] / 2}));
     },
     true},
    {"hybrid_box", "i", add_hybrid_box, true},
};

// ---- Edits of the face that the first argument picks ----

template <void (*Edit)(model_draft&, face_draft&, args)>
void on_face(model_draft& m, args a) {
  // Without faces the command does nothing. The edit sees its arguments from the second letter on,
  // and its face reference points into m.faces, so it ends as soon as that vector reallocates.
  if (!m.faces.empty()) Edit(m, m.faces[index_in(m.faces.size(), a[0])], a + 1);
}

void drop_face(model_draft& m, args a) {
  if (!m.faces.empty()) m.faces.erase(m.faces.begin() + index_in(m.faces.size(), a[0]));
}

void repeat_face(model_draft& m, face_draft& face, args a) {
  // Adding the copy may move all faces and leave the parameter face dangling, so only copy is used
  // from here on.
  face_draft& copy = m.faces.emplace_back(face);
  // The count already includes the copy, so a copy that becomes the fourth face gets 1004.
  copy.id = kFreshIds + vx_count(m.faces);
  // With a zero the copy keeps the edge ids and so shares its edges with the original. Otherwise
  // edges and ends all move by the same amount, so the copy's edges still join one another.
  if (a[0] == 0) return;
  for (edge_draft& edge : copy.edges) {
    for (int* id : {&edge.id, &edge.first, &edge.last}) *id += kFreshIds;
  }
}

void unsew_face(model_draft&, face_draft& face, args) {
  for (edge_draft& edge : face.edges) {
    // On face 3, id 7 becomes 7 + 100 * 23 = 2307, and on face 4 it becomes 2407, so the two faces
    // no longer share it. Within a face, equal ids stay equal and its loops stay joined.
    for (int* id : {&edge.id, &edge.first, &edge.last}) *id = *id % 100 + 100 * (face.id % kFreshIds + 20);
  }
}

void move_face(model_draft&, face_draft& face, args a) { face.shift = {a[0], a[1], a[2]}; }
void ripple_face(model_draft&, face_draft& face, args a) { face.wave = a[0]; }
void set_face_id(model_draft&, face_draft& face, args a) { face.id = whole(a[0]); }
void set_face_tag(model_draft&, face_draft& face, args a) { face.tag = whole(a[0]); }
void flip_face(model_draft&, face_draft& face, args) { face.orientation = -face.orientation; }
// Only the three lowest bits are kept, so 13 becomes 5.
void mark_face(model_draft&, face_draft& face, args a) { face.properties = whole(a[0]) & 7; }
void clear_edges(model_draft&, face_draft& face, args) { face.edges.clear(); }

void declare_domain(model_draft&, face_draft& face, args a) {
  face.declares_range = a[0] != 0;
  face.declares_periods = a[1] != 0;
}

void forget_orientations(model_draft&, face_draft& face, args) {
  for (edge_draft& edge : face.edges) edge.orientation = VORNIX_ORIENTATION_UNKNOWN;
}

void add_edge(face_draft& face, vornix_cad_edge* sound, bool internal) {
  face.edges.emplace_back(draft_edge(sound)).properties = internal ? VORNIX_EDGE_INTERNAL : 0;
}

void add_line(model_draft& m, face_draft& face, args a) {
  add_edge(face, m.sound.line(face.sound, uv_at(face, a), uv_at(face, a + 2)), a[4] != 0);
}

void add_circle(model_draft& m, face_draft& face, args a) {
  // The centre is given in fractions of the uv box, but a[2] / 4 is passed on without scaling by
  // the box.
  add_edge(face, m.sound.arc(face.sound, uv_at(face, a), a[2] / 4, kTurn, 0), a[3] != 0);
}

void add_triangular_loop(model_draft& m, face_draft& face, args a) {
  // For i = 2 the end index wraps to 0, so the last line ends on exactly the numbers where the
  // first began.
  for (int i = 0; i < 3; ++i)
    add_edge(face, m.sound.line(face.sound, uv_at(face, a + 2 * i), uv_at(face, a + 2 * ((i + 1) % 3))), false);
}

void add_point(model_draft& m, face_draft& face, args a) {
  face.points.push_back(m.sound.point(face.sound, uv_at(face, a)));
}

void set_point_id(model_draft&, face_draft& face, args a) {
  // Only the face's latest point can be given an id.
  if (!face.points.empty()) vornix_cad_point_set_id(face.points.back(), whole(a[0]));
}

// ---- Edits of the edge that the first argument picks among those of all faces ----

using edge_list = std::vector<edge_draft>;

template <void (*Edit)(edge_list&, edge_draft&, args)>
void on_edge(model_draft& m, args a) {
  size_t count = 0;
  for (const face_draft& face : m.faces) count += face.edges.size();
  // Faces may exist without a single edge, and then there is nothing to index.
  if (count == 0) return;
  size_t index = index_in(count, a[0]);
  for (face_draft& face : m.faces) {
    // With two faces of four edges, index 5 skips the first face and picks edge 1 of the second.
    // The return is needed because the edit may grow or shrink the list that edge refers to.
    if (index < face.edges.size()) return Edit(face.edges, face.edges[index], a + 1);
    index -= face.edges.size();
  }
}

// The member is a template argument, so each use is a plain function that on_edge can take as its
// own template argument.
template <int edge_draft::*Field>
void set_field(edge_list&, edge_draft& edge, args a) {
  edge.*Field = whole(a[0]);
}

// The position comes from the address, so edge must be an element of edges and not a copy.
void drop_edge(edge_list& edges, edge_draft& edge, args) { edges.erase(edges.begin() + (&edge - edges.data())); }

void repeat_edge(edge_list& edges, edge_draft& edge, args a) {
  // This may reallocate the list and invalidate edge, so the next line goes through back().
  edges.push_back(edge);
  if (a[0] != 0) edges.back().id += kFreshIds;
}

void split_edge(edge_list& edges, edge_draft& edge, args a) {
  // The copy comes first to keep the old tmax and last for the second part. Adding it to the list
  // comes last, since that can invalidate edge.
  edge_draft rest = edge;
  edge.tmax = rest.tmin = std::lerp(edge.tmin, edge.tmax, a[0]);
  // Edge 7 gives 5014 for the new vertex and the second part, and 5015 for the first part.
  // Doubling leaves two ids per edge, so edge 8 gets 5016 and 5017. The result depends on the id
  // alone, so splitting the same edge in two faces yields matching ids.
  edge.last = rest.first = rest.id = 2 * edge.id + 5 * kFreshIds;
  edge.id = rest.id + 1;
  edges.push_back(rest);
}

void trim_edge(edge_list&, edge_draft& edge, args a) {
  // The span is taken before either end moves, so both fractions refer to the old length: 0.1 and
  // 0.2 turn 0 to 10 into 1 to 8. Negative fractions lengthen the edge.
  const double span = edge.tmax - edge.tmin;
  edge.tmin += a[0] * span;
  edge.tmax -= a[1] * span;
}

void bend_edge(edge_list&, edge_draft& edge, args a) { edge.bulge = {a[0], a[1]}; }

void move_ends(edge_list&, edge_draft& edge, args a) {
  edge.start_gap = {a[0], a[1]};
  edge.end_gap = {a[2], a[3]};
}

void reverse_edge(edge_list&, edge_draft& edge, args a) {
  edge.backwards = !edge.backwards;
  std::swap(edge.first, edge.last);
  // The direction and the end ids change together above. With a zero here, the orientation keeps
  // its former value despite that.
  if (a[0] != 0) edge.orientation = -edge.orientation;
}

void set_uv_ends(edge_list&, edge_draft& edge, args a) {
  edge.uv_first = whole(a[0]);
  edge.uv_last = whole(a[1]);
}

void impose_edge(edge_list&, edge_draft& edge, args a) {
  edge.imposed_vertices = whole(a[0]) % 100;
  edge.imposed_properties =
      (a[1] != 0 ? VORNIX_DISCRETIZATION_FREE_START : 0) | (a[2] != 0 ? VORNIX_DISCRETIZATION_FREE_END : 0);
}

// ---- Edits of the whole model ----

void add_curves3d(model_draft& m, args a) {
  // Only edges present at this moment are marked; those that a later command adds are not.
  for (face_draft& face : m.faces) {
    for (edge_draft& edge : face.edges) {
      edge.has_curve3d = true;
      edge.trusts_curve3d = a[0] != 0;
    }
  }
}

void unsew_all(model_draft& m, args a) {
  // The arguments are passed on only to fit the signature. The row for this command has no
  // letters, and unsew_face reads none.
  for (face_draft& face : m.faces) unsew_face(m, face, a);
}

void add_line_wire(model_draft& m, args a) { m.wires.push_back({m.sound.line_wire(point_at(a), point_at(a + 3))}); }
void add_circle_wire(model_draft& m, args a) { m.wires.push_back({m.sound.circle_wire(frame_at(a), a[4])}); }

void impose_wire(model_draft& m, args a) {
  // This applies to the wire added last, so a script has to add one first.
  if (!m.wires.empty()) m.wires.back().imposed_vertices = whole(a[0]) % 100;
}

void set_wire_ids(model_draft& m, args a) {
  if (m.wires.empty()) return;
  vornix_cad_wire_set_id(m.wires.back().sound, whole(a[0]));
  vornix_cad_wire_set_extremities(m.wires.back().sound, whole(a[1]), whole(a[2]));
}

void add_polygonal_face(model_draft& m, args a) {
  const vec3 corner{a[0], a[1], a[2]};
  polygon_draft& polygon = m.polygonal_faces.emplace_back();
  polygon.corners = {corner, corner + vec3{a[3], 0, 0}, corner + vec3{a[3], a[4], 0}};
  // Three corners make a right triangle, and the fourth completes the rectangle.
  if (a[5] != 0) polygon.corners.push_back(corner + vec3{0, a[4], 0});
  polygon.first_point_id = whole(a[6]);
}

// Puts the faces that the mask picks under one tag, with their edges untagged, so that they can be meshed as one.
void group_faces(model_draft& m, args a) {
  // The limit of 32 keeps the shift below within the bits of the mask. A mask of 5 picks faces 0
  // and 2.
  for (size_t i = 0; i < m.faces.size() && i < 32; ++i) {
    if ((whole(a[0]) >> i & 1) == 0) continue;
    m.faces[i].tag = whole(a[1]);
    for (edge_draft& edge : m.faces[i].edges) edge.untagged = true;
  }
}

void pair_faces(model_draft& m, args a) { m.periodic_faces.emplace_back(whole(a[0]), whole(a[1])); }
void add_size_map(model_draft& m, args a) { m.size_maps.push_back({whole(a[0]), whole(a[1]), a[2], a[3]}); }

// A map with the option that makes the mesher read it.
template <const char* Option>
void use_size_map(model_draft& m, args a) {
  add_size_map(m, a);
  m.options.emplace_back(Option, "local");
}

// These are named arrays because a string literal cannot be a template argument.
constexpr char kPhysicalMode[] = "physical_size_mode";
constexpr char kGeometricMode[] = "geometric_size_mode";

// The strings include the index that on_face and on_edge take off, so bend_edge has three letters
// while its function reads two.
constexpr script_command kEdits[] = {
    {"drop_face", "i", drop_face},
    {"repeat_face", "iy", on_face<repeat_face>},
    {"unsew_face", "i", on_face<unsew_face>},
    {"move_face", "iggg", on_face<move_face>},
    {"ripple_face", "ig", on_face<ripple_face>},
    {"flip_face", "i", on_face<flip_face>},
    {"face_id", "in", on_face<set_face_id>},
    {"face_tag", "in", on_face<set_face_tag>, true},
    {"group_faces", "bn", group_faces, true},
    {"face_properties", "ib", on_face<mark_face>},
    {"declare_domain", "iyy", on_face<declare_domain>, true},
    {"clear_edges", "i", on_face<clear_edges>},
    {"forget_orientations", "i", on_face<forget_orientations>, true},
    {"line", "iffffy", on_face<add_line>},
    {"circle", "iffly", on_face<add_circle>},
    {"loop", "iffffff", on_face<add_triangular_loop>},
    {"point", "iff", on_face<add_point>, true},
    {"point_id", "in", on_face<set_point_id>},

    {"drop_edge", "i", on_edge<drop_edge>},
    {"repeat_edge", "iy", on_edge<repeat_edge>},
    {"split_edge", "if", on_edge<split_edge>},
    {"trim_edge", "igg", on_edge<trim_edge>},
    {"bend_edge", "igg", on_edge<bend_edge>},
    {"move_ends", "igggg", on_edge<move_ends>},
    {"reverse_edge", "iy", on_edge<reverse_edge>},
    {"edge_id", "in", on_edge<set_field<&edge_draft::id>>},
    {"first_id", "in", on_edge<set_field<&edge_draft::first>>},
    {"last_id", "in", on_edge<set_field<&edge_draft::last>>},
    {"uv_ends", "inn", on_edge<set_uv_ends>},
    {"edge_properties", "ib", on_edge<set_field<&edge_draft::properties>>},
    {"mark_ends", "ib", on_edge<set_field<&edge_draft::end_marks>>},
    {"degenerated", "iy", on_edge<set_field<&edge_draft::degenerated>>},
    {"impose_edge", "inyy", on_edge<impose_edge>},

    {"line_wire", "cccccc", add_line_wire},
    {"circle_wire", "cccil", add_circle_wire},
    {"impose_wire", "n", impose_wire},
    {"wire_ids", "nnn", set_wire_ids},
    {"polygonal_face", "cccllyn", add_polygonal_face},
    {"pair_faces", "nn", pair_faces, true},
    {"periodic", "nnyk", [](model_draft& m, args a) { m.face_periodicities.push_back(periodicity_at(a)); }, true},
    {"periodic_edges", "nnyk", [](model_draft& m, args a) { m.edge_periodicities.push_back(periodicity_at(a)); }, true},
    {"curves3d", "y", add_curves3d, true},
    {"unsew", "", unsew_all},
    {"vertices", "", [](model_draft& m, args) { m.has_vertices = true; }, true},
    {"scale", "m",
     [](model_draft& m, args a) {
       // This replaces all three factors, so scales do not multiply and an earlier flatten is
       // lost. Scale 10 then flatten 0.5 leaves z at 5, but the reverse order leaves it at 10.
       m.stretch = {a[0], a[0], a[0]};
     },
     true},
    {"flatten", "l", [](model_draft& m, args a) { m.stretch.z = m.stretch.x * a[0]; }},
    {"scale_uv", "mm",
     [](model_draft& m, args a) {
       m.uv_stretch = {a[0], a[1]};
     }},
    {"physical_map", "tiss", use_size_map<kPhysicalMode>, true},
    {"geometric_map", "tiss", use_size_map<kGeometricMode>, true},
    {"size_map", "tiss", add_size_map, true},
    {"compute_twice", "", [](model_draft& m, args) { m.computes_twice = true; }, true},
};

}  // namespace

template <size_t Count>
std::vector<script_command> joined(const script_command (&cad)[Count], std::span<const script_command> mesh) {
  std::vector<script_command> all(std::begin(cad), std::end(cad));
  all.insert(all.end(), mesh.begin(), mesh.end());
  return all;
}

std::span<const script_command> shape_commands() {
  // Built at the first call and kept until the program ends, so the returned span stays valid.
  static const std::vector<script_command> all = joined(kShapes, mesh_shape_commands());
  return all;
}

std::span<const script_command> edit_commands() {
  static const std::vector<script_command> all = joined(kEdits, mesh_edit_commands());
  return all;
}
