// Required discretizations on reference lines: chains of input vertices that the result must reproduce, each on the
// CAD edges whose tag is the chain's reference. The chain's points are shared out among those edges, each point going
// to the edge it lies nearest, and each edge learns which of its ends the discretization leaves free.
#include <algorithm>

#include "dravel/mesh2cad/hybrid.h"
#include "dravel/mesh2cad/mesh2cad.h"
#include "util/cad_access.h"

namespace {

constexpr double kClosureTolerance = 1e-9;  // of the first side's squared length, or absolute for two points
constexpr double kOnSegment = 0.001;        // of the segment's squared length
constexpr double kAtStart = 1e-5;
constexpr double kAtEnd = 0.99999;

struct chain {
  int reference = 0;
  int count = 0;
  const int32_t* vertices = nullptr;
  const double* xyz = nullptr;
  bool closed = false;

  vec3 point(int i) const { return vec3::load(xyz + 3 * i); }
};

struct support {
  vx_vector<double> t;
  vx_vector<vec2> uv;
  vx_vector<vec3> xyz;

  int segments() const { return vx_count(xyz) - 1; }
};

struct candidate_point {
  double t = 0;
  vec2 uv;
  vec3 xyz;
  int vertex = 0;
  int index = -1;  // in the chain; -1 for an added closing point
};

struct edge_candidate {
  vornix_cad_edge* edge = nullptr;
  support line;
  vx_vector<candidate_point> points, kept;
  bool start_free = false, end_free = false;
  int start_id = -1, end_id = -1;
  double best_start = vx_infinity, best_end = vx_infinity;
};

// Per chain point: its distance to each candidate edge, and whether it is the best match of that edge's start or end.
struct point_record {
  vx_vector<double> distance;
  vx_vector<uint8_t> end_match;
  int best_edge = -1;
  int nearest_segment = -1;  // on the edge being read
  int first_nearest = -1;    // on the edge where it is kept, read for a closing point
  bool excluded = false;
};

vx_status read_support(const dravel_mesh2cad& context, vornix_cad_edge* edge, support& line) {
  int32_t count = 0;
  const double *t = nullptr, *uv = nullptr, *xyz = nullptr;
  const vx_status status = vornix_cad_edge_get_support_vertices(edge, &count, &t, &uv, &xyz);
  line = {};
  if (status == VX_OK && count >= 2 && t && uv && xyz) {
    for (int i = 0; i < count; ++i) {
      line.t.push_back(t[i]);
      line.uv.push_back(vec2::load(uv + 2 * i));
      line.xyz.push_back(vec3::load(xyz + 3 * i));
    }
  }
  if (status == VX_OK && count > 2) return VX_OK;
  // The ends of an edge built from a hybrid CAD's definitions carry the host's point ids, not vertex numbers.
  if (context.hybrid && !context.hybrid->reference_line_tags.empty()) return line.segments() >= 1 ? VX_OK : VX_ERROR;
  // Two points, or none: the ends of the edge, at its mesh vertices.
  const auto [first, last] = vx_get(vornix_cad_edge_get_extremities, edge);
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  const auto is_vertex = [&](int v) { return v >= 1 && v <= mesh.vertex_count(); };
  if (!is_vertex(first) || !is_vertex(last)) return line.segments() >= 1 ? VX_OK : VX_ERROR;
  if (line.segments() < 1) {
    line.t = {0, 1};
    line.uv = {vec2{}, vec2{}};
  }
  line.xyz = {mesh.at(first), mesh.at(last)};
  return VX_OK;
}

struct projection {
  double lambda, distance2;
};

projection project(vec3 p, vec3 a, vec3 b) {
  const double w = dot(p - a, b - a), length2 = distance2(a, b);
  if (w <= 0) return {0, distance2(a, p)};
  if (length2 <= w || length2 <= 0) return {1, distance2(b, p)};
  const double lambda = w / length2;
  return {lambda, distance2(a + lambda * (b - a), p)};
}

int nearest_segment(const support& line, vec3 p) {
  int nearest = -1;
  double least = vx_infinity;
  for (int s = 0; s < line.segments(); ++s) {
    const double d = project(p, line.xyz[s], line.xyz[s + 1]).distance2;
    if (d <= kOnSegment * distance2(line.xyz[s], line.xyz[s + 1]) && d < least) nearest = s, least = d;
  }
  return nearest;
}

candidate_point point_on(const support& line, int s, double lambda, vec3 xyz, int vertex, int index) {
  return {std::lerp(line.t[s], line.t[s + 1], lambda), lerp(line.uv[s], line.uv[s + 1], lambda), xyz, vertex, index};
}

struct discretizer {
  dravel_mesh2cad& context;
  const vornix_cad* cad;
  vornix_dcad* dcad;
  vx_int_map handled{5};   // CAD edge ids
  vx_int_map reached{10};  // CAD point ids that a discretization ends on
};

vx_status read_candidate(discretizer& d, const chain& c, vornix_cad_edge* edge, vx_vector<point_record>& points,
                         vx_vector<edge_candidate>& edges) {
  edge_candidate candidate;
  candidate.edge = edge;
  VX_TRY(read_support(d.context, edge, candidate.line));
  if (c.closed) {
    points[c.count - 1].excluded = true;
    const auto [first, last] = vx_get(vornix_cad_edge_get_extremities, edge);
    candidate.start_id = first;
    candidate.end_id = last;
    dravel_trace(*d.context.session, "closd req dis filtr \n");
  }
  const int k = vx_count(edges);
  const support& line = candidate.line;
  for (point_record& p : points) {
    p.distance.push_back(vx_infinity);
    p.end_match.push_back(0);
  }
  for (int i = 0; i < c.count; ++i) {
    points[i].nearest_segment = points[i].excluded ? -1 : nearest_segment(line, c.point(i));
  }
  for (int s = 0; s < line.segments(); ++s) {
    for (int i = 0; i < c.count; ++i) {
      point_record& p = points[i];
      if (p.nearest_segment != s) continue;
      const projection at = project(c.point(i), line.xyz[s], line.xyz[s + 1]);
      if (s == 0 && at.lambda < kAtStart) {
        if (at.distance2 < candidate.best_start) candidate.best_start = at.distance2, p.end_match[k] = 1;
      } else if (s == line.segments() - 1 && at.lambda > kAtEnd) {
        if (at.distance2 < candidate.best_end) candidate.best_end = at.distance2, p.end_match[k] = 1;
      } else {
        p.end_match[k] = 0;
      }
      p.distance[k] = at.distance2;
      if (p.first_nearest < 0) p.first_nearest = s;
      candidate.points.push_back(point_on(line, s, at.lambda, c.point(i), c.vertices[i], i));
    }
  }
  std::stable_sort(candidate.points.begin(), candidate.points.end(),
                   [](const candidate_point& a, const candidate_point& b) { return a.t < b.t; });
  edges.push_back(std::move(candidate));
  return VX_OK;
}

// An edge that carried a hybrid CAD's imposed discretization gets the host's tag back.
void restore_host_tag(const dravel_mesh2cad& context, vornix_cad_edge* edge, int reference) {
  if (!context.hybrid) return;
  if (const int* tag = context.hybrid->reference_line_tags.find(reference)) vornix_cad_edge_set_tag(edge, *tag);
}

vx_status collect_edges(discretizer& d, const chain& c, vx_vector<point_record>& points,
                        vx_vector<edge_candidate>& edges) {
  const int faces = vx_get(vornix_cad_get_face_count, d.cad);
  for (int f = 1; f <= faces; ++f) {
    vornix_cad_face* face = nullptr;
    VX_TRY(vornix_cad_get_face(d.cad, f, &face));
    const int count = vx_get(vornix_cad_face_get_edge_count, face);
    for (int e = 1; e <= count; ++e) {
      vornix_cad_edge* edge = nullptr;
      VX_TRY(vornix_cad_face_get_edge(face, e, &edge));
      int32_t tag = 0, id = 0;
      VX_TRY(vornix_cad_edge_get_tag(edge, &tag));
      VX_TRY(vornix_cad_edge_get_id(edge, &id));
      if (tag != c.reference || d.handled.contains(id)) continue;
      d.handled.set(id, 1);
      VX_TRY(read_candidate(d, c, edge, points, edges));
      restore_host_tag(d.context, edge, c.reference);
    }
  }
  return VX_OK;
}

void choose_best_edges(vx_vector<point_record>& points) {
  for (point_record& p : points) {
    if (p.excluded || p.distance.empty()) continue;
    p.best_edge = static_cast<int>(std::min_element(p.distance.begin(), p.distance.end()) - p.distance.begin());
  }
}

// The points of an edge: those that lie best on it, and those that end it and the edge they lie best on.
void keep_points(const vx_vector<point_record>& points, int k, edge_candidate& edge) {
  for (const candidate_point& cp : edge.points) {
    const point_record& p = points[cp.index];
    const bool shared_end = p.best_edge >= 0 && p.end_match[k] != 0 && p.end_match[p.best_edge] != 0;
    if (p.best_edge == k || shared_end) edge.kept.push_back(cp);
  }
}

// A closed chain on one closed edge repeats its first point at the far end.
vx_status close_chain(const chain& c, const vx_vector<point_record>& points, int k, edge_candidate& edge) {
  if (edge.start_id != edge.end_id || edge.kept.empty()) return VX_ERROR;
  const candidate_point* base = &edge.kept.front();
  if (points[base->index].end_match[k] == 0) {
    base = &edge.kept.back();
    if (points[base->index].end_match[k] == 0) return VX_ERROR;
  }
  const int j = base->index;
  const support& line = edge.line;
  const int s = points[j].first_nearest == 0 ? line.segments() - 1 : 0;
  const projection at = project(c.point(j), line.xyz[s], line.xyz[s + 1]);
  const candidate_point closing = point_on(line, s, at.lambda, base->xyz, c.vertices[j], -1);
  edge.kept.push_back(closing);
  return VX_OK;
}

vx_status write_discretization(discretizer& d, edge_candidate& edge) {
  vornix_dcad_edge_discretization* discretization = nullptr;
  VX_TRY(vornix_dcad_get_edge_discretization(d.dcad, edge.edge, &discretization));
  VX_TRY(vornix_dcad_edge_discretization_set_vertex_count(discretization, vx_count(edge.kept)));
  for (int i = 0; const candidate_point& p : edge.kept) {
    ++i;
    VX_TRY(vornix_dcad_edge_discretization_set_vertex_coordinates(discretization, i, p.t, p.uv.data(), p.xyz.data()));
    VX_TRY(vornix_dcad_edge_discretization_set_vertex_tag(discretization, i, p.vertex));
  }
  return VX_OK;
}

void find_free_ends(discretizer& d, edge_candidate& edge) {
  if (edge.kept.empty()) {
    edge.start_free = edge.end_free = true;
    return;
  }
  const support& line = edge.line;
  const int last = line.segments();
  const auto [first_id, last_id] = vx_get(vornix_cad_edge_get_extremities, edge.edge);
  const bool start = distance2(line.xyz[0], edge.kept.front().xyz) <= kOnSegment * distance2(line.xyz[1], line.xyz[0]);
  const bool end =
      distance2(line.xyz[last], edge.kept.back().xyz) <= kOnSegment * distance2(line.xyz[last], line.xyz[last - 1]);
  edge.start_free = !start;
  edge.end_free = !end;
  // Once one end is reached the edge knows both its points: a free end on a point that another edge reaches is no
  // free end.
  if (start || end) edge.start_id = first_id, edge.end_id = last_id;
  if (start) d.reached.set(first_id, 1);
  if (end) d.reached.set(last_id, 1);
}

vx_status set_properties(discretizer& d, const edge_candidate& edge) {
  vornix_dcad_edge_discretization* discretization = nullptr;
  VX_TRY(vornix_dcad_get_edge_discretization(d.dcad, edge.edge, &discretization));
  if (edge.start_free && !d.reached.contains(edge.start_id)) {
    VX_TRY(vornix_dcad_edge_discretization_set_property(discretization, VORNIX_DISCRETIZATION_FREE_START));
  }
  if (edge.end_free && !d.reached.contains(edge.end_id)) {
    VX_TRY(vornix_dcad_edge_discretization_set_property(discretization, VORNIX_DISCRETIZATION_FREE_END));
  }
  return vornix_dcad_edge_discretization_set_property(discretization, VORNIX_DISCRETIZATION_IMPOSED);
}

vx_status check_closure(const dravel_session& session, chain& c) {
  if (c.count < 2) return VX_OK;
  if (!c.vertices || !c.xyz) return VX_ERROR;
  const double tolerance = c.count == 2 ? kClosureTolerance : kClosureTolerance * distance2(c.point(1), c.point(0));
  if (tolerance == 0) return VX_ERROR;
  c.closed = c.vertices[0] == c.vertices[c.count - 1] && distance2(c.point(c.count - 1), c.point(0)) < tolerance;
  if (c.closed) dravel_trace(session, "closd req dis % i \n", c.reference);
  return VX_OK;
}

vx_status discretize_chain(discretizer& d, chain& c) {
  VX_TRY(check_closure(*d.context.session, c));
  vx_vector<point_record> points(std::max(c.count, 0));
  vx_vector<edge_candidate> edges;
  VX_TRY(collect_edges(d, c, points, edges));
  choose_best_edges(points);
  for (int k = 0; k < vx_count(edges); ++k) {
    edge_candidate& edge = edges[k];
    keep_points(points, k, edge);
    if (c.closed && edges.size() == 1) VX_TRY(close_chain(c, points, k, edge));
    VX_TRY(write_discretization(d, edge));
    find_free_ends(d, edge);
  }
  for (const edge_candidate& edge : edges) VX_TRY(set_properties(d, edge));
  return VX_OK;
}

vx_status import_chains(discretizer& d) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_required_discretization_on_reference_line_count(d.context.mesh, &count));
  for (int i = 1; i <= count; ++i) {
    chain c;
    VX_TRY(vornix_mesh_get_required_discretization_on_reference_line(d.context.mesh, i, &c.reference, &c.count,
                                                                     &c.vertices, &c.xyz));
    VX_TRY(discretize_chain(d, c));
  }
  return VX_OK;
}

}  // namespace

vx_status dravel_mesh2cad_import_required_discretizations(dravel_mesh2cad& context, vornix_cad* cad,
                                                          vornix_dcad* dcad) {
  if (!context.structure || !context.session || !context.mesh || !cad || !dcad) return VX_ERROR;
  discretizer d{context, cad, dcad};
  return vx_guard([&] { return import_chains(d); });
}
