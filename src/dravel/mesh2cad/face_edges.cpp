// The CAD edges of a face built from a class: one per boundary chain, and one per side of each seam of a flat class.
#include "dravel/mesh2cad/mesh2cad.h"

namespace {

using vertex_flag = dravel_mesh2cad_vertex_flag;
using edge_flag = dravel_mesh2cad_edge_flag;
using class_type = dravel_mesh2cad_class_type;

constexpr int kNullLengthCode = -5105;
// Starting capacity for the points of a chain, not a limit: a longer chain makes the vector grow.
constexpr int kChainPointRoom = 101;
constexpr int kSeamPointRoom = 11;
constexpr int kGraphSubBuckets = 3;
// Lower bound for the sizes asked of the seam graph and of the visited set, so a class with a
// handful of vertices still gets tables of some size.
constexpr int kSeamVisitRoom = 11;

// A point of an edge under construction.
struct edge_point {
  int vertex = 0;     // of the mesh
  int uv_vertex = 0;  // its id in the face's parameters: the tessellation vertex, or the mesh vertex on a plane
  vec2 uv;
  vec3 xyz;
  vornix_cad_edge* original = nullptr;  // in a nested run, the edge of the enclosing CAD under the point
  // Place of the point along `original`. It stays 0 outside a nested run and where the segment
  // lies on no original edge.
  double parameter = 0;
};

// The points of one CAD edge in walking order. The same object is refilled for one chain after
// another, so clear() has to reset the ridge mark together with the points. first(), last() and
// ends() need at least one point.
struct edge_points {
  vx_vector<edge_point> points;
  bool ridge = false;  // some segment is an input ridge

  void clear() { points.clear(), ridge = false; }
  int count() const { return vx_count(points); }
  const edge_point& first() const { return points.front(); }
  const edge_point& last() const { return points.back(); }
  vx_pair ends() const { return {first().vertex, last().vertex}; }

  // Flattened for the C calls that make the edge: the points (0, 1) and (2, 3) give 0, 1, 2, 3.
  vx_vector<double> uv() const {
    vx_vector<double> out;
    for (const edge_point& p : points) out.insert(out.end(), {p.uv.x, p.uv.y});
    return out;
  }
  vx_vector<double> xyz() const {
    vx_vector<double> out;
    for (const edge_point& p : points) out.insert(out.end(), {p.xyz.x, p.xyz.y, p.xyz.z});
    return out;
  }
  vx_int_array vertices() const {
    vx_int_array out;
    for (const edge_point& p : points) out.push_back(p.vertex);
    return out;
  }
};

bool is_nested(const dravel_mesh2cad& context) { return dravel_mesh2cad_is_nested(context); }

// The tessellation vertices of the first copy of a mesh edge, in the edge's direction a -> b.
vx_pair copy_of(const dravel_mesh2cad_class& cls, vx_pair edge) {
  const int row = cls.edge_map.find_row({edge.a, edge.b});
  // A pair of zeros stands for an edge the class does not have; collect_chain tests for it.
  if (row == 0) return {};
  const auto copies = cls.edge_map.row_at(row);
  if (copies.empty()) return {};
  const vx_unordered_pair copy = copies.front();
  // Copies follow the direction of the row's own key, so they are turned round when the key starts
  // at the other end. With key (7, 4) and copy (12, 15), asking for 4 -> 7 gives (15, 12).
  return cls.edge_map.first(row).a == edge.a ? vx_pair{copy.a, copy.b} : vx_pair{copy.b, copy.a};
}

// A count above one is what makes an edge a seam, here and in dravel_mesh2cad_build_seam_edges.
int copy_count(const dravel_mesh2cad_class& cls, vx_pair edge) { return cls.edge_map.row({edge.a, edge.b}).size(); }

// On a flat class the tessellation vertex decides the uv, so one mesh vertex can have different
// parameters on the two sides of a seam. On a plane the uv is computed from the position, and the
// mesh vertex serves as its own uv id.
edge_point point_at(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_class& cls, int vertex, int uv_vertex) {
  const vec3 xyz = mesh.at(vertex);
  if (cls.is(class_type::flat)) return {vertex, uv_vertex, cls.tessellation->vertex(uv_vertex).uv, xyz};
  return {vertex, vertex, cls.plane.uv(xyz), xyz};
}

// ---- Original edges of a nested run ----

struct original_tracker {
  // The original edge of the last segment that was located. A segment without one leaves it as it
  // was.
  vornix_cad_edge* current = nullptr;
};

// The points of segment (a, b), the first already put, take their place on the enclosing CAD's edges. Where that
// edge changes, or the parameter turns back, the first point is repeated so that each part lies on one edge.
vx_status follow_original(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls, edge_points& chain,
                          original_tracker& tracker, bool first_segment, edge_point b) {
  // This reference holds only until the push_back calls below, which may move the points. That is
  // why the point is copied into `repeated` before it is put again.
  edge_point& a = chain.points.back();
  vornix_cad_edge* edge = nullptr;
  double ta = 0, tb = 0;
  bool found = false;
  VX_TRY(dravel_mesh2cad_segment_original_edge(context, cls, {a.vertex, b.vertex}, edge, ta, tb, found));
  // With null and zero parameters the segment cannot pass as a continuation below: either the edge
  // differs from the tracked one, or nothing has been located yet and the product is zero.
  if (!found) edge = nullptr, ta = tb = 0;
  if (first_segment) {
    a.original = edge, a.parameter = ta;
    if (found) tracker.current = edge;
  } else {
    const double before = chain.count() >= 2 ? chain.points[chain.count() - 2].parameter : a.parameter;
    // Both steps must go the same way along the same edge. Parameters 0.2, 0.5, 0.9 give 0.4 * 0.3
    // > 0 and continue; 0.2, 0.5, 0.3 give -0.2 * 0.3 < 0, so the middle point is put twice and
    // the chain reads 0.2, 0.5, 0.5, 0.3.
    const bool continues = edge == tracker.current && (tb - a.parameter) * (a.parameter - before) > 0;
    if (!continues) {
      edge_point repeated = a;
      repeated.original = edge, repeated.parameter = ta;
      chain.points.push_back(repeated);
      if (found) tracker.current = edge;
    }
  }
  b.original = edge, b.parameter = tb;
  chain.points.push_back(b);
  return VX_OK;
}

// The start of the segment must already be the last point of the chain, because the nested branch
// reads it and may rewrite or repeat it. Outside a nested run each segment adds exactly one point.
vx_status put_segment_end(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls, edge_points& chain,
                          original_tracker& tracker, bool first_segment, const edge_point& b) {
  if (!is_nested(context)) {
    chain.points.push_back(b);
    return VX_OK;
  }
  return follow_original(context, cls, chain, tracker, first_segment, b);
}

// ---- The edge and its attributes ----

vx_status null_length(const dravel_mesh2cad& context, vx_pair ends) {
  // The verbosity decides only whether the message goes out; the build of the face fails either
  // way.
  if (context.session->verbosity >= 0) {
    const int32_t data[] = {ends.a, ends.b};
    dravel_report(*context.session, kNullLengthCode, data, {}, "Invalid input mesh : the edge %ld - %ld has a null length.\n",
                  ends.a, ends.b);
  }
  return VX_ERROR;
}

// The comparison is exact, and only two-point edges are tested: a longer chain may rightly end
// where it began, as a closed loop does.
bool has_null_length(const edge_points& chain) { return chain.count() == 2 && chain.first().xyz == chain.last().xyz; }

// The arrays must stay in step, one entry per point in each. In a nested run the points repeated
// by follow_original are therefore counted like the others, with their own original edge and
// parameter.
vornix_cad_edge* make_edge(const dravel_mesh2cad& context, vornix_cad_face* face, int curve, const edge_points& chain) {
  const vx_vector<double> uv = chain.uv(), xyz = chain.xyz();
  if (!is_nested(context)) return vornix_cad_edge_new_newton1(face, curve, chain.count(), uv.data(), xyz.data());
  vx_vector<vornix_cad_edge*> originals;
  vx_vector<double> parameters;
  for (const edge_point& p : chain.points) originals.push_back(p.original), parameters.push_back(p.parameter);
  return vornix_cad_edge_new_newton1_with_ea(face, curve, chain.count(), uv.data(), xyz.data(), originals.data(),
                                             parameters.data());
}

// A required single mesh edge keeps exactly its two vertices.
vx_status impose_single_segment(const dravel_mesh2cad& context, vornix_dcad* dcad, vornix_cad_edge* edge,
                                const edge_points& chain) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  vornix_dcad_edge_discretization* discretization = nullptr;
  VX_TRY(vornix_dcad_get_edge_discretization(dcad, edge, &discretization));
  VX_TRY(vornix_dcad_edge_discretization_set_vertex_count(discretization, 2));
  double t[2] = {0, 0};
  // The first vertex goes to the start of the parameter range and the last one to its end, so the
  // points must run in the direction of the curve. The discretization counts its vertices from 1,
  // hence i + 1.
  VX_TRY(vornix_cad_edge_get_range(edge, &t[0], &t[1]));
  const std::array<int, 2> ends{chain.first().vertex, chain.last().vertex};
  for (int i = 0; i < 2; ++i) {
    VX_TRY(vornix_dcad_edge_discretization_set_vertex_coordinates(discretization, i + 1, t[i], nullptr,
                                                                  mesh.at(ends[i]).data()));
    vornix_dcad_edge_discretization_set_vertex_tag(discretization, i + 1, mesh.vertex(ends[i]).tag);
  }
  vornix_dcad_edge_discretization_set_property(discretization, VORNIX_DISCRETIZATION_IMPOSED);
  // A hybrid run still gets the imposed discretization but not the required mark from here.
  if (!context.hybrid) vornix_cad_edge_set_property(edge, VORNIX_EDGE_REQUIRED);
  return VX_OK;
}

// The two ends are looked up as one pair, in either order. Testing the count first skips the
// lookup on a mesh without required faces.
bool lies_on_required_faces(const dravel_mesh2cad& context, vx_pair ends) {
  return context.structure->required_face_count > 0 && context.required_face_edges.find_unordered(ends) != 0;
}

// Decides whether the ends of edges are marked. When it is false, set_extremities puts nothing on
// the list from which dravel_mesh2cad_finish_face makes corners.
bool tracks_face_vertices(const dravel_mesh2cad_mesh& mesh) {
  return mesh.free_edge_vertex_count > 0 || mesh.corner_count > 0;
}

// Ends, uv ends and what the ends carry.
void set_extremities(dravel_mesh2cad& context, vornix_cad_edge* edge, const edge_points& chain) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  const vx_pair ends = chain.ends();
  vornix_cad_edge_set_extremities(edge, ends.a, ends.b);
  // Once marked, an end is refused by dravel_mesh2cad_wants_point, so the face does not get a
  // separate point on top of it.
  if (tracks_face_vertices(mesh)) {
    dravel_mesh2cad_mark_face_vertex(context, ends.a);
    dravel_mesh2cad_mark_face_vertex(context, ends.b);
  }
  // Two ends on the same mesh vertex can still have different uv ids, for instance on either side
  // of a seam.
  vornix_cad_edge_set_uv_extremities(edge, chain.first().uv_vertex, chain.last().uv_vertex);
  const dravel_mesh2cad_vertex &a = mesh.vertex(ends.a), &b = mesh.vertex(ends.b);
  vornix_cad_edge_set_extremities_tag(edge, a.tag, b.tag);
  vornix_cad_edge_set_extremities_required_property(edge, a.flags.any(vertex_flag::required),
                                                    b.flags.any(vertex_flag::required));
  vornix_cad_edge_set_extremities_corner_property(edge, a.flags.any(vertex_flag::input_corner),
                                                  b.flags.any(vertex_flag::input_corner));
}

struct segment_marks {
  bool required = false, input_ridge = false;
};

// What the mesh edge of the last segment says of the CAD edge.
segment_marks mark_from_last_segment(const dravel_mesh2cad& context, vornix_cad_edge* edge, vx_pair segment,
                                     bool set_tag) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  const int e = dravel_mesh2cad_mesh_find_edge(mesh, segment);
  if (e == 0) {
    vornix_cad_edge_set_property(edge, VORNIX_EDGE_NOT_FROM_INPUT);
    return {};
  }
  const dravel_mesh2cad_edge& record = mesh.edge(e);
  if (record.input_number == 0) vornix_cad_edge_set_property(edge, VORNIX_EDGE_NOT_FROM_INPUT);
  // A tag of zero is not passed on, and a negative one only in a hybrid run. For a chain this
  // value is provisional, as build_chain_edge may replace it.
  if (set_tag && (record.tag > 0 || (record.tag < 0 && context.hybrid))) vornix_cad_edge_set_tag(edge, record.tag);
  return {record.flags.any(edge_flag::required), record.flags.any(edge_flag::input_ridge)};
}

// The attributes shared by chain and seam edges; `seam` picks the few that differ.
vx_status finish_edge(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls, vornix_dcad* dcad,
                      vornix_cad_edge* edge, int curve, const edge_points& chain, bool seam) {
  if (!cls.ridge_curves.contains(curve)) vornix_cad_edge_set_property(edge, VORNIX_EDGE_SMOOTH_CUT);
  // This is a real mesh segment even in a nested run, because a repeated point is put before the
  // end of its segment, not after it.
  const vx_pair last_segment{chain.points[chain.count() - 2].vertex, chain.last().vertex};
  const segment_marks marks = mark_from_last_segment(context, edge, last_segment, !seam);
  // A seam is a ridge as soon as one of its segments is, while a chain goes by its last segment
  // alone. With a ridge segment followed by a plain one, the seam gets the property and the chain
  // does not.
  if (seam ? chain.ridge : marks.input_ridge) vornix_cad_edge_set_property(edge, VORNIX_EDGE_RIDGE);
  if (chain.count() == 2 && marks.required) VX_TRY(impose_single_segment(context, dcad, edge, chain));
  if (lies_on_required_faces(context, chain.ends())) vornix_cad_edge_set_property(edge, VORNIX_EDGE_REQUIRED);
  set_extremities(context, edge, chain);
  return VX_OK;
}

vx_status associate(dravel_mesh2cad& context, vornix_cad_edge* edge, const edge_points& chain, int curve) {
  if (!context.hybrid) return VX_OK;
  const vx_int_array vertices = chain.vertices();
  return dravel_mesh2cad_hybrid_associate_edge(context, edge, vertices, curve);
}

// ---- Boundary chains ----

vx_status collect_chain(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls, std::span<const int> vertices,
                        edge_points& chain) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  const bool flat = cls.is(class_type::flat);
  chain.clear();
  original_tracker tracker;
  // Writing i + 1 on the left keeps an empty list from wrapping below zero. Lists of zero or one
  // vertex leave the chain empty, and build_chain_edge then makes no edge.
  for (size_t i = 0; i + 1 < vertices.size(); ++i) {
    const vx_pair segment{vertices[i], vertices[i + 1]};
    const vx_pair uv_ends = flat ? copy_of(cls, segment) : segment;
    if (flat && uv_ends.a == 0) return VX_ERROR;
    // Only the first segment gives its start; the later ones add their end, so n vertices become n
    // points unless follow_original repeats some.
    if (i == 0) chain.points.push_back(point_at(mesh, cls, segment.a, uv_ends.a));
    VX_TRY(put_segment_end(context, cls, chain, tracker, i == 0, point_at(mesh, cls, segment.b, uv_ends.b)));
  }
  return VX_OK;
}

vx_status build_chain_edge(dravel_mesh2cad& context, vornix_dcad* dcad, vornix_cad_face* face,
                           const dravel_mesh2cad_class& cls, int chain_index, std::span<const int> vertices,
                           edge_points& chain) {
  const int curve = cls.chain_curves[chain_index];
  VX_TRY(collect_chain(context, cls, vertices, chain));
  if (chain.count() < 2) return VX_OK;
  if (vertices.size() == 2 && has_null_length(chain)) return null_length(context, chain.ends());
  vornix_cad_edge* edge = make_edge(context, face, curve, chain);
  if (!edge) return VX_NO_MEMORY;
  VX_TRY(finish_edge(context, cls, dcad, edge, curve, chain, false));
  const int tag = cls.chain_tags[chain_index];
  // Set after finish_edge, so a chain's own tag wins over the one read from its last mesh edge.
  if (tag != 0) vornix_cad_edge_set_tag(edge, tag);
  vornix_cad_edge_set_id(edge, curve);
  if (cls.chain_flags[chain_index] != 0) vornix_cad_edge_set_property(edge, VORNIX_EDGE_INTERNAL);
  return associate(context, edge, chain, curve);
}

// ---- Seams ----

struct seam_tracer {
  dravel_mesh2cad& context;
  dravel_mesh2cad_class& cls;
  vornix_dcad* dcad;
  vornix_cad_face* face;
  // Tessellation vertices joined by the copies of seam edges. Each side of a seam is a path of its
  // own here, although both lie over the same mesh vertices.
  vx_hash2_int_int graph{kGraphSubBuckets};
  // Copies already walked, as unordered pairs of tessellation vertices. Walking one side therefore
  // leaves the other side free.
  vx_pair_hash visited;
  edge_points chain;

  dravel_mesh2cad_mesh& mesh() const { return *context.structure; }
  const dravel_mesh2cad_tessellation& tess() const { return *cls.tessellation; }
  int mesh_vertex(int t) const { return tess().vertex(t).mesh_vertex; }
  bool is_corner(int t) const { return mesh().vertex(mesh_vertex(t)).flags.any(vertex_flag::corner); }

  edge_point point(int t) const {
    const dravel_mesh2cad_tess_vertex& v = tess().vertex(t);
    return {v.mesh_vertex, t, v.uv, v.xyz};
  }

  // Where a seam ends inside the face, both sides meet in one tessellation vertex, and its two
  // neighbours are copies of the same mesh vertex. Refusing the mesh vertex just left stops the
  // walk there instead of letting it turn back along the other side. Answers 0 when there is
  // nowhere to go.
  int next_step(int cur, int previous_vertex) const {
    for (const int nb : graph.row(cur)) {
      if (mesh_vertex(nb) != previous_vertex && visited.find_unordered({cur, nb}) == 0) return nb;
    }
    return 0;
  }

  // A number already on the mesh edge is reused, which is how the sides of a seam come to share a
  // curve. With the counter at 8, the first side takes 9 and trace writes 9 on its mesh edges; the
  // other side, starting over one of them, finds 9 and leaves the counter alone.
  int curve_of(vx_pair segment, bool first_step) {
    const int existing = dravel_mesh2cad_mesh_find_edge(mesh(), segment);
    if (first_step && existing != 0 && mesh().edge(existing).curve > 0) return mesh().edge(existing).curve;
    return ++context.curve_counter;
  }

  // One side of a seam from t0 to the next corner. Answers whether it took a step.
  vx_status trace(int t0, bool& stepped) {
    stepped = false;
    chain.clear();
    chain.points.push_back(point(t0));
    original_tracker tracker;
    int cur = t0, previous_vertex = 0, curve = 0;
    // The walk ends at a corner, at the tip of a seam or when the copies ahead are used up. Since
    // each step adds a pair to `visited`, a closed seam ends too.
    while (const int nb = next_step(cur, previous_vertex)) {
      const vx_pair segment{mesh_vertex(cur), mesh_vertex(nb)};
      const int e = dravel_mesh2cad_mesh_find_edge(mesh(), segment);
      if (!chain.ridge && e != 0 && mesh().edge(e).flags.any(edge_flag::input_ridge)) chain.ridge = true;
      visited.insert_unordered({cur, nb});
      if (!stepped) curve = curve_of(segment, true);
      // Written on each mesh edge along the way, not just the first, because the other side may be
      // started from the opposite end.
      mesh().edge(dravel_mesh2cad_mesh_find_or_add_edge(mesh(), segment)).curve = curve;
      VX_TRY(put_segment_end(context, cls, chain, tracker, !stepped, point(nb)));
      stepped = true;
      previous_vertex = mesh_vertex(cur);
      cur = nb;
      // Tested after the step, so a walk that starts at a corner is not stopped at once and the
      // corner it reaches belongs to the chain.
      if (is_corner(nb)) break;
    }
    if (chain.count() < 2) return VX_OK;
    if (chain.count() == 2 && has_null_length(chain)) return null_length(context, chain.ends());
    return build(curve);
  }

  vx_status build(int curve) {
    vornix_cad_edge* edge = make_edge(context, face, curve, chain);
    if (!edge) return VX_NO_MEMORY;
    VX_TRY(finish_edge(context, cls, dcad, edge, curve, chain, true));
    vornix_cad_edge_set_tag(edge, 0);
    return associate(context, edge, chain, curve);
  }

  // Several seams can leave one vertex, so trace is repeated from it until it takes no step.
  // Walked copies are skipped, which makes a second sweep over the same rows harmless.
  vx_status sweep(bool corners_only) {
    for (int row = 1; row <= graph.row_count(); ++row) {
      const int t0 = graph.first(row);
      if (corners_only && !is_corner(t0)) continue;
      for (bool stepped = true; stepped;) VX_TRY(trace(t0, stepped));
    }
    return VX_OK;
  }
};

}  // namespace

vx_status dravel_mesh2cad_build_face_edges(dravel_mesh2cad& context, vornix_dcad* dcad, vornix_cad_face* face,
                                           dravel_mesh2cad_class& cls) {
  if (!context.structure) return VX_ERROR;
  const bool flat = cls.is(class_type::flat);
  edge_points chain;
  chain.points.reserve(2 * kChainPointRoom);
  size_t offset = 0;
  for (int i = 0; i < cls.chain_count(); ++i) {
    const size_t length = static_cast<size_t>(cls.chain_lengths[i]);
    const std::span<const int> vertices(cls.chain_vertices.data() + offset, length);
    // Advanced before the seam test, because a skipped chain still takes up its vertices. Lengths
    // 3 and 2 put the second chain at offset 3 whether or not the first is built here.
    offset += length;
    // A chain along a seam is built by the seam builder, once per side.
    if (flat && length >= 2 && copy_count(cls, {vertices[0], vertices[1]}) > 1) continue;
    VX_TRY(build_chain_edge(context, dcad, face, cls, i, vertices, chain));
  }
  return dravel_mesh2cad_build_seam_edges(context, cls, dcad, face);
}

vx_status dravel_mesh2cad_build_seam_edges(dravel_mesh2cad& context, dravel_mesh2cad_class& cls, vornix_dcad* dcad,
                                           vornix_cad_face* face) {
  if (!context.structure) return VX_ERROR;
  if (!cls.is(class_type::flat) || !cls.tessellation) return VX_OK;
  seam_tracer tracer{context, cls, dcad, face};
  const int rows = std::max(kSeamVisitRoom, cls.tessellation->vertex_count());
  tracer.graph = vx_hash2_int_int(kGraphSubBuckets, rows, kGraphSubBuckets * rows);
  for (int row = 1; row <= cls.edge_map.row_count(); ++row) {
    const auto copies = cls.edge_map.row_at(row);
    // Edges with a single copy are no seams; the boundary ones among them come through the chains.
    if (copies.size() < 2) continue;
    for (const vx_unordered_pair copy : copies) {
      // Entered both ways, since a side may be walked from either end.
      tracer.graph.insert(copy.a, copy.b);
      tracer.graph.insert(copy.b, copy.a);
    }
  }
  tracer.visited.reserve(std::max(kSeamVisitRoom, tracer.graph.row_count()));
  tracer.chain.points.reserve(std::max(kSeamPointRoom, tracer.graph.row_count()));
  // Corners go first: a seam begun at a vertex in its middle would be cut there into two edges.
  // The second sweep takes what no corner reaches, such as a closed seam without corners.
  VX_TRY(tracer.sweep(true));
  return tracer.sweep(false);
}

// The list lets dravel_mesh2cad_finish_face undo the mark without going through the whole mesh. A
// vertex may be put on it more than once.
void dravel_mesh2cad_mark_face_vertex(dravel_mesh2cad& context, int vertex) {
  context.structure->vertex(vertex).flags.set(vertex_flag::in_face);
  context.face_builder_list.push_back(vertex);
}

// A corner that is already in the face, as the end of an edge or through an earlier point, is not
// wanted again.
bool dravel_mesh2cad_wants_point(const dravel_mesh2cad& context, int vertex) {
  const auto flags = context.structure->vertex(vertex).flags;
  return flags.any(vertex_flag::corner) && flags.none(vertex_flag::in_face);
}

// Clears the corner flag for the time of this face only; the mark set here makes
// dravel_mesh2cad_finish_face put it back.
void dravel_mesh2cad_take_point(dravel_mesh2cad& context, int vertex) {
  context.structure->vertex(vertex).flags.clear(vertex_flag::corner);
  dravel_mesh2cad_mark_face_vertex(context, vertex);
}

void dravel_mesh2cad_finish_face(dravel_mesh2cad& context) {
  for (const int v : context.face_builder_list) {
    auto& flags = context.structure->vertex(v).flags;
    // A vertex listed twice has lost its mark at the first pass and is skipped at the second.
    if (!flags.any(vertex_flag::in_face)) continue;
    // Marked vertices become corners even if they were none before, so the seams of faces built
    // later stop at them.
    flags.set(vertex_flag::corner);
    flags.clear(vertex_flag::in_face);
  }
  context.face_builder_list.clear();
}
