// Reads the CAD into lines of one segment each, and makes peers of those that must be cut alike.
#include "generate/lines/dcm.h"
#include "generate/lines/report.h"
#include "generate/lines/segments.h"
#include "util/cad_access.h"
#include "util/hash2.h"

namespace {

// Reads the faces, their uses of edges, and the wires of a CAD model into lines of one segment,
// then groups the uses of each CAD edge and links them as peers. kelvra_dcm_build does this once:
// handles first, then faces and wires with their supports, then the curves, which need all the
// faces read. kelvra_dcm_tie_periodic_edges comes after it, since it looks edges up in the curves
// and joins their peers. Curves and uses hold pointers into the arrays of faces and uses, so these
// must not be resized afterwards.
constexpr int kEntitiesPerPoll = 1 << 12;  // faces or curves set up

// Fills `lengths`, which starts at zero, with the cumulated lengths along the points.
template <vx_point V>
void cumulate_lengths(const double* points, std::span<double> lengths) {
  for (size_t i = 1; i < lengths.size(); ++i) {
    lengths[i] =
        lengths[i - 1] + distance(V::load(points + V::dimension * (i - 1)), V::load(points + V::dimension * i));
  }
}

// Fails for a support that is no polyline, or whose points are not finite.
vx_status measure(kelvra_dcm_support& support) {
  if (support.count < 2 || !support.parameters || !support.xyz_values) return VX_ERROR;
  // One array holds both measures: the arcs in space fill the first `count` entries and, where
  // there are uv values, the arcs in uv fill the next `count`.
  support.lengths.assign(static_cast<size_t>(support.uv_values ? 2 : 1) * support.count, 0.0);
  cumulate_lengths<vec3>(support.xyz_values, support.arcs());
  // A NaN or infinite coordinate carries through the running sum to its last entry, so testing the
  // total covers all the points.
  if (!std::isfinite(support.length())) return VX_ERROR;
  if (!support.uv_values) return VX_OK;
  cumulate_lengths<vec2>(support.uv_values, std::span(support.lengths).subspan(support.count));
  return std::isfinite(support.uv_arcs().back()) ? VX_OK : VX_ERROR;
}

// Makes `head` the whole line, between two new vertices. The global points are the entries of `cad_points`.
void start_line(kelvra_dcm& dcm, kelvra_dcm_segment& head, vx_int_set& cad_points) {
  // The support must have been measured already, since its length and arcs are read here.
  kelvra_dcm_line& line = head.line();
  const kelvra_dcm_support& support = line.support;
  line.head = &head;
  head.start = vx_count(dcm.vertices);
  head.end = head.start + 1;
  head.length = support.length();
  head.last_support = support.count - 1;
  for (const int end : {0, 1}) {
    const int i = end * head.last_support;
    kelvra_dcm_vertex& vertex = dcm.vertices.emplace_back();
    vertex.t = support.parameters[i];
    vertex.xyz = support.xyz(i);
    vertex.arc = support.arcs()[i];
    // The set is shared by the faces and wires of the whole build, so ends that name the same CAD
    // point get the same number, although each line has vertices of its own.
    vertex.global_point = cad_points.insert(line.cad_points[end]);
    if (head.use) {
      vertex.uv = support.uv(i);
      vertex.uv_arc = support.uv_arcs()[i];
    }
  }
}

vx_status read_use(const kelvra_dcm& dcm, kelvra_dcm_edge& use) {
  use.id = vx_get(vornix_cad_edge_get_id, use.handle);
  use.degenerate = vx_get(vornix_cad_edge_get_degenerated, use.handle) != 0;
  use.internal = vx_get(vornix_cad_edge_query_property, use.handle, VORNIX_EDGE_INTERNAL) != 0;
  const int coorientation = vx_get(vornix_cad_edge_get_coorientation, use.handle);
  // Anything but 1 or -1 becomes 0, which leaves the orientation open for kelvra_dcm_orient_edges
  // to settle.
  use.orientation = std::abs(coorientation) == 1 ? coorientation : 0;
  VX_TRY(vornix_cad_edge_get_uv_extremities(use.handle, &use.face_point_ids[0], &use.face_point_ids[1]));
  VX_TRY(vornix_cad_edge_get_extremities(use.handle, &use.cad_points[0], &use.cad_points[1]));
  if (dcm.settings.dcad) {
    vornix_dcad_edge_discretization* discretization = nullptr;
    VX_TRY(vornix_dcad_query_edge_discretization(dcm.settings.dcad, use.handle, &discretization));
    use.imposed = discretization != nullptr;
  }
  kelvra_dcm_support& support = use.support;
  VX_TRY(vornix_cad_edge_get_support_vertices(use.handle, &support.count, &support.parameters, &support.uv_values,
                                              &support.xyz_values));
  // An edge needs uv values, because start_line and the face's uv box read them for each use.
  return support.uv_values ? measure(support) : VX_ERROR;
}

// Numbers the face points, and gives the line ends that meet at one the uv of the last of them.
void join_line_ends(kelvra_dcm& dcm, kelvra_dcm_face& face) {
  vx_hash_map<int, vec2> face_points(2 * vx_count(face.uses));
  const auto for_each_end = [&](auto&& action) {
    for (const kelvra_dcm_edge& use : face.uses) {
      action(dcm.vertices[use.head->start], use.face_point_ids[0]);
      action(dcm.vertices[use.head->end], use.face_point_ids[1]);
    }
  };
  // Two rounds are needed, because the last uv given for an id is known only once all the ends
  // have been seen. Four edges around a square have 8 line ends but 4 face points. Each vertex
  // keeps its own uv beside the shared face_uv.
  for_each_end([&](kelvra_dcm_vertex& vertex, int id) { vertex.face_point = face_points.set(id, vertex.uv); });
  for_each_end([&](kelvra_dcm_vertex& vertex, int) { vertex.face_uv = face_points.value(vertex.face_point); });
  face.point_count = face.built_point_count = face_points.size();
}

// An element map takes precedence over the general setting: any answer other than quads only
// clears full_quad, even where the settings ask for it. Triangles stand if the callback leaves
// `kind` untouched, and a callback that fails stops the build.
vx_status read_element_kind(const kelvra_dcm_settings& settings, kelvra_dcm_face& face) {
  face.full_quad = settings.elements == kelvra_dcm_elements::full_quad;
  if (!settings.element_map) return VX_OK;
  const vornix_element_generation_fn answer = vx_get(vornix_element_generation_map_get_function, settings.element_map);
  int32_t kind = VORNIX_ELEMENTS_TRIANGLES;
  VX_TRY(answer(face.id, &kind, vx_get(vornix_element_generation_map_get_user_data, settings.element_map)));
  face.full_quad = kind == VORNIX_ELEMENTS_QUADS_ONLY;
  return VX_OK;
}

vx_status kelvra_dcm_face_build(kelvra_dcm& dcm, kelvra_dcm_face& face, vx_int_set& cad_points) {
  face.id = vx_get(vornix_cad_face_get_id, face.handle);
  face.uses.resize(vx_get(vornix_cad_face_get_edge_count, face.handle));
  // A face without edges is no error, but it is not marked usable here and adds nothing to the
  // boxes or the vertices.
  if (face.uses.empty()) return VX_OK;

  face.usable = true;
  for (int k = 0; k < vx_count(face.uses); ++k) {
    kelvra_dcm_edge& use = face.uses[k];
    use.face = &face;
    VX_TRY(vornix_cad_face_get_edge(face.handle, k + 1, &use.handle));
    VX_TRY(read_use(dcm, use));
    start_line(dcm, kelvra_dcm_new_segment(use), cad_points);
    // A degenerate edge may have no length in space, so it is exempt. For the others, a zero
    // length in space or in uv makes the face unusable, yet reading goes on and the use still
    // joins its curve.
    use.head->zero_length = !use.degenerate && (use.support.length() == 0 || use.support.uv_arcs().back() == 0);
    if (use.head->zero_length) face.usable = false;
    for (int i = 0; i < use.support.count; ++i) {
      face.uv_box.add(use.support.uv(i));
      face.box.add(use.support.xyz(i));
    }
  }
  dcm.box.add(face.box);
  // Needs the heads of all the uses, so it cannot move into the loop above.
  join_line_ends(dcm, face);
  return read_element_kind(dcm.settings, face);
}

// Follows the steps of an edge use without the face, the uv and the orientation. A zero length is
// therefore judged in space alone, and the points go straight into the model's box.
vx_status kelvra_dcm_wire_build(kelvra_dcm& dcm, kelvra_dcm_wire& wire, vx_int_set& cad_points) {
  wire.id = vx_get(vornix_cad_wire_get_id, wire.handle);
  VX_TRY(vornix_cad_wire_get_extremities(wire.handle, &wire.cad_points[0], &wire.cad_points[1]));
  if (dcm.settings.dcad) {
    vornix_dcad_wire_discretization* discretization = nullptr;
    VX_TRY(vornix_dcad_query_wire_discretization(dcm.settings.dcad, wire.handle, &discretization));
    wire.imposed = discretization != nullptr;
  }
  kelvra_dcm_support& support = wire.support;
  VX_TRY(vornix_cad_wire_get_support_vertices(wire.handle, &support.count, &support.parameters, &support.xyz_values));
  VX_TRY(measure(support));
  start_line(dcm, kelvra_dcm_new_segment(wire), cad_points);
  wire.head->zero_length = support.length() == 0;
  for (int i = 0; i < support.count; ++i) dcm.box.add(support.xyz(i));
  return VX_OK;
}

// Lists the uses of each CAD edge in the order of the CAD model's edge index, which is a table of the same shape.
void collect_curves(kelvra_dcm& dcm) {
  constexpr int kSubBuckets = 2;
  vx_hash2_int_pair index(kSubBuckets);
  size_t use_count = 0;
  for (int f = 0; f < vx_count(dcm.faces); ++f) {
    const vx_vector<kelvra_dcm_edge>& uses = dcm.faces[f].uses;
    for (int k = 0; k < vx_count(uses); ++k) index.insert(uses[k].id, {f, k});
    use_count += uses.size();
  }
  vx_vector<kelvra_dcm_edge*> uses;
  uses.reserve(use_count);
  vx_vector<int> ids, counts;
  for (const int id : index.firsts()) {
    const size_t before = uses.size();
    // The uses of one id form a single run in the flat array. Runs, ids and counts are filled in
    // the same order, which kelvra_dcm_curves::assign relies on to cut the array up again.
    for (const auto [f, k] : index.row(id)) uses.push_back(&dcm.faces[f].uses[k]);
    ids.push_back(id);
    counts.push_back(static_cast<int>(uses.size() - before));
  }
  dcm.curves.assign(std::move(uses), ids, counts);
}

bool leads(const kelvra_dcm_edge& use) {
  return use.imposed || vx_get(vornix_cad_edge_query_property, use.handle, VORNIX_EDGE_LEADING_USE) != 0;
}

// Puts a leading use at the front of the peer list and works on a copy, so the curve keeps its own
// order. With uses A, B, C where B leads, the list is B, A, C. If C leads too, it is swapped with
// B and the list is C, A, B: the last leader found comes first.
void link_peers(kelvra_dcm_curve curve) {
  vx_vector<kelvra_dcm_edge*> uses(curve.begin(), curve.end());
  for (kelvra_dcm_edge*& use : uses) {
    if (leads(*use)) std::swap(use, uses.front());
  }
  kelvra_dcm_peer_list peers;
  for (const kelvra_dcm_edge* use : uses) peers.append(*use->head);
}

// Settles the orientations that the CAD leaves open, by comparing where the supports start with the master's.
void kelvra_dcm_orient_edges(const kelvra_dcm_curve& uses) {
  kelvra_dcm_edge& master = *uses.front()->head->master->use;
  // One open orientation is enough for all of them to be worked out again, so that they are all
  // relative to the same master.
  if (std::ranges::any_of(uses, [](const kelvra_dcm_edge* use) { return use->orientation == 0; })) {
    // On a closed master the first and last points coincide and could not tell the directions
    // apart, so the points one step inside are compared instead.
    const int inset = master.closed() ? 1 : 0;
    const vec3 start = master.support.xyz(inset), end = master.support.xyz(master.support.count - 1 - inset);
    for (kelvra_dcm_edge* use : uses) {
      const vec3 point = use->support.xyz(inset);
      // With a master from x = 0 to x = 10, a use that starts at 0 has squared distances of 100 to
      // the end and 0 to the start, and gets 1. One that starts at 10 has 0 and 100, and gets -1.
      // The master is 1 by definition, and a tie gives -1.
      use->orientation = use == &master || distance2(point, end) > distance2(point, start) ? 1 : -1;
    }
  }
  for (kelvra_dcm_edge* use : uses) use->reference_side = use->orientation;
}

// Every line starts as one segment between two vertices of its own; only cuts add more. Where no line is cut, as on a
// surface whose faces are single triangles, the array then holds no more than its vertices.
void reserve_end_vertices(kelvra_dcm& dcm) {
  size_t lines = dcm.wires.size();
  for (const kelvra_dcm_face& face : dcm.faces) lines += vx_get(vornix_cad_face_get_edge_count, face.handle);
  dcm.vertices.reserve(2 * lines);
}

}  // namespace

// Each curve is a view into uses_, so uses_ is set before the views are cut and must not change
// while they are in use. Ids have to be distinct, to keep their numbers in step with curves_. Ids
// 7 and 9 with counts 2 and 1 give curve 7 the uses 0 and 1, and curve 9 the use 2.
void kelvra_dcm_curves::assign(vx_vector<kelvra_dcm_edge*> uses, std::span<const int> ids,
                               std::span<const int> counts) {
  ids_ = vx_int_hash(vx_count(ids));
  uses_ = std::move(uses);
  curves_.clear();
  curves_.reserve(ids.size());
  size_t start = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    ids_.insert(ids[i]);
    curves_.push_back(kelvra_dcm_curve(uses_).subspan(start, counts[i]));
    start += counts[i];
  }
}

vx_status kelvra_dcm_build(kelvra_dcm& dcm) {
  // A mesher can be built only once: the pass is raised at once, so a second call fails, even
  // after a first one that failed midway.
  if (dcm.pass != 0) return VX_ERROR;
  ++dcm.pass;
  // A reference, so that a CAD fetched from the dcad is also kept in the settings.
  vornix_cad*& cad = dcm.settings.cad;
  if (!cad) VX_TRY(vornix_dcad_get_cad(dcm.settings.dcad, &cad));
  dcm.faces.resize(vx_get(vornix_cad_get_face_count, cad));
  dcm.wires.resize(vx_get(vornix_cad_get_wire_count, cad));

  for (int i = 0; i < vx_count(dcm.faces); ++i) VX_TRY(vornix_cad_get_face(cad, i + 1, &dcm.faces[i].handle));
  for (int i = 0; i < vx_count(dcm.wires); ++i) VX_TRY(vornix_cad_get_wire(cad, i + 1, &dcm.wires[i].handle));
  // Counts edges through the face handles, so it follows the loop that fetches them, and it comes
  // before the first line adds its vertices.
  reserve_end_vertices(dcm);

  kelvra_dcm_poll_counter polls(kEntitiesPerPoll);
  vx_int_set cad_points;
  for (kelvra_dcm_face& face : dcm.faces) {
    VX_TRY(polls.step(dcm));
    VX_TRY(kelvra_dcm_face_build(dcm, face, cad_points));
  }
  for (kelvra_dcm_wire& wire : dcm.wires) VX_TRY(kelvra_dcm_wire_build(dcm, wire, cad_points));
  dcm.point_count = cad_points.size();

  collect_curves(dcm);
  VX_TRY(kelvra_dcm_poll(dcm));
  for (const auto& [id, curve] : dcm.curves) {
    VX_TRY(polls.step(dcm));
    // The peers must be linked first, because the orientation is settled against the master found
    // through them.
    link_peers(curve);
    kelvra_dcm_orient_edges(curve);
  }
  kelvra_dcm_number_edges(dcm);
  return VX_OK;
}

// Joins the peers of all the edges in the group into one list, so that they are cut alike. An
// unknown id fails before any list is joined, but the sides of the edges before it have already
// been set. A group of one edge keeps its peers together and is not marked periodic.
vx_status kelvra_dcm_tie_periodic_edges(kelvra_dcm& dcm, std::span<const kelvra_dcm_periodic_edge> group) {
  vx_vector<kelvra_dcm_segment*> heads;
  for (const kelvra_dcm_periodic_edge& edge : group) {
    const kelvra_dcm_curve* curve = dcm.curves.find(edge.id);
    if (!curve) return VX_ERROR;
    for (kelvra_dcm_segment& head : kelvra_dcm_peers(*curve->front()->head)) {
      // The two signs multiply: a use that runs against its master (-1), on an edge that runs
      // against the first of the group (-1), lies on side 1.
      head.use->reference_side = edge.orientation * head.use->orientation;
      head.use->periodic = group.size() > 1;
      heads.push_back(&head);
    }
  }
  kelvra_dcm_peer_list peers;
  // The heads are gathered before this loop, so that no peer list is walked while its members are
  // being appended to another.
  for (kelvra_dcm_segment* head : heads) peers.append(*head);
  return VX_OK;
}
