/*
 * Builds small stores with matching CAD from parametrised patches and wires, and measures the
 * meshes that tests make of them. Patches are joined by position: points that round to the same
 * key share a vertex, and border segments with the same ends and middle share an edge, through
 * maps that last as long as the fixture. finish() comes after the last patch or wire, because it
 * counts the faces at each edge before it attaches the CAD geometry and validates. survey() counts
 * from the elements alone, so it is a check independent of the store's own edges.
 */
#include "postprocess/store_fixture.h"

#include <gtest/gtest.h>

#include <set>

#include "postprocess/cad/association.h"
#include "util/cad_access.h"
#include "util/geometry.h"

namespace {

// A run of 3 points has 2 segments and so 8 * 2 + 1 = 17 support points, with each mesh point of a
// straight run among them when the points are evenly spaced.
constexpr int kSupportPointsPerSegment = 8;
constexpr double kSameCurve = 1e-9;  // between the middles of two curves that are one CAD edge seen from two faces

// Evaluates the test surface for the CAD face, with derivatives by central differences, so a test
// gives only the position. Null outputs are skipped. The steps reach h beyond the point asked for,
// so a surface must be defined slightly outside the unit square too.
vx_status evaluate(const double at[2], double* xyz, double* su, double* sv, double* suu, double* suv, double* svv,
                   void* data) {
  constexpr double h = 1e-4;
  const auto s = [&](int i, int j) { return (*static_cast<test_surface*>(data))({at[0] + i * h, at[1] + j * h}); };
  if (xyz) s(0, 0).store(xyz);
  if (su) ((s(1, 0) - s(-1, 0)) / (2 * h)).store(su);
  if (sv) ((s(0, 1) - s(0, -1)) / (2 * h)).store(sv);
  if (suu) ((s(1, 0) - 2 * s(0, 0) + s(-1, 0)) / (h * h)).store(suu);
  // The mixed derivative takes the four diagonal neighbours, which lie 2h apart in both
  // directions, hence the divisor 4 * h * h.
  if (suv) ((s(1, 1) - s(1, -1) - s(-1, 1) + s(-1, -1)) / (4 * h * h)).store(suv);
  if (svv) ((s(0, 1) - 2 * s(0, 0) + s(0, -1)) / (h * h)).store(svv);
  return VX_OK;
}

vx_status collect(vornix_message* message, void* data) {
  const int32_t* integers = nullptr;
  int32_t count = 0;
  vornix_message_get_integer_data(message, &integers, &count);
  // The integers are copied into the stored message, so tests can read them after the callback has
  // returned.
  static_cast<std::vector<store_message>*>(data)->push_back({vx_get(vornix_message_get_number, message),
                                                             vx_get(vornix_message_get_text, message),
                                                             {integers, integers + count}});
  return VX_OK;
}

void set_default_settings(kelvra_mpp_settings& settings) {
  using enum kelvra_mpp_option;
  settings.flags_a = {optimisation,
                      correct_surface_intersections,
                      tiny_edge_avoid_surface_intersections,
                      respect_required,
                      respect_geometry,
                      respect_tags,
                      create_tag_on_collision,
                      propagate_tag_on_collapse,
                      jacobian_split_quadrangle,
                      jacobian_respect_geometry,
                      rectify_jacobian};
  // Assigns the whole set, so any state flag set earlier is dropped.
  settings.flags_b = kelvra_mpp_state::scaled_jacobian;
  settings.tiny_edge_length = 1e-8;
  settings.tiny_edge_optimisation_length = 1e-6;
  settings.inverse_aspect_ratio = 1e-3;
  // Angles are in radians: pi / 6 is 30 degrees, and the next one is 72 degrees.
  settings.overconstrained_angle = std::acos(-1.0) / 6;
  settings.planarity_threshold = std::acos(-1.0) * 72 / 180;
  settings.scaled_jacobian_threshold = 1e-3;
  settings.progress_start = 95;
  settings.time_budget = 600;
}

// Rounds to steps of 1e-11, so that points computed on two faces match despite round-off: a cosine
// of 6e-17 and an exact 0 both give 0. Coordinates must stay below about 9e7 to fit a long long.
std::array<long long, 3> key_of(vec3 p) {
  return {std::llround(p.x * 1e11), std::llround(p.y * 1e11), std::llround(p.z * 1e11)};
}

// For each point of the border, the one that follows it.
std::map<int, int> border_successors(const test_patch& patch) {
  std::set<std::pair<int, int>> sides;
  for (const auto& corners : patch.elements) {
    const int count = corners[3] == 0 ? 3 : 4;
    // Patch corners count from 1, with a fourth corner of 0 for a triangle; from here on indices
    // into patch.uv count from 0.
    for (int k = 0; k < count; ++k) sides.emplace(corners[k] - 1, corners[(k + 1) % count] - 1);
  }
  std::map<int, int> next;
  for (const auto& [a, b] : sides) {
    // An inner side is walked once each way by its two elements, so a side without its reverse is
    // on the border. In a 1 by 1 grid the diagonal 0-3 cancels, leaving 0, 1, 3, 2 and back to 0.
    if (!sides.contains({b, a})) next[a] = b;
  }
  return next;
}

// Cuts the border where its direction in (u, v) changes; each run includes both of its end points.
// A 2 by 1 grid gives {0, 1, 2}, {2, 5}, {3, 0} and {5, 4, 3}. The border must be closed, or
// next.at() throws, and one without a turn yields no run.
std::vector<std::vector<int>> straight_border_runs(const test_patch& patch) {
  const std::map<int, int> next = border_successors(patch);
  std::set<int> turns;
  for (const auto& [a, b] : next) {
    const vec2 in = normalized(patch.uv[b] - patch.uv[a]), out = normalized(patch.uv[next.at(b)] - patch.uv[b]);
    if (distance(in, out) > 1e-9) turns.insert(b);
  }
  std::vector<std::vector<int>> runs;
  for (const int start : turns) {
    std::vector<int>& run = runs.emplace_back(std::vector{start, next.at(start)});
    while (!turns.contains(run.back())) run.push_back(next.at(run.back()));
  }
  return runs;
}

// Sides 0 and 1 are the low and high ends of x, 2 and 3 of y, 4 and 5 of z.
vec3 cube_point(int side, vec2 uv) {
  const int axis = side / 2;
  const bool high = side % 2 == 1;
  vec3 point;
  point[axis] = high;
  // Swapping u and v on the low sides makes every side face outwards. Side 1 has u along y and v
  // along z, a normal of +x; side 0 has them exchanged, a normal of -x.
  point[(axis + 1) % 3] = high ? uv.x : uv.y;
  point[(axis + 2) % 3] = high ? uv.y : uv.x;
  return point;
}

}  // namespace

test_patch grid_patch(int nu, int nv, test_surface surface, bool quadrangles) {
  test_patch patch = {.surface = std::move(surface)};
  for (int j = 0; j <= nv; ++j) {
    for (int i = 0; i <= nu; ++i) {
      patch.uv.push_back({static_cast<double>(i) / nu, static_cast<double>(j) / nv});
      if (i == nu || j == nv) continue;
      // Ids count from 1, so the size after the push is the id of this point. With nu = 2 the
      // first cell is a = 1, b = 2, c = 5, d = 4, some of them points that later turns of the loop
      // add.
      const int a = vx_count(patch.uv), b = a + 1, c = b + nu + 1, d = c - 1;
      if (quadrangles) {
        patch.elements.push_back({a, b, c, d});
      } else {
        patch.elements.insert(patch.elements.end(), {{a, b, c}, {a, c, d}});
      }
    }
  }
  return patch;
}

store_fixture::store_fixture() : context(vornix_context_new()), cad(vornix_cad_new(context.get())) {
  set_default_settings(store);
  store.context = context.get();
  store.message_cb = collect;
  // The store keeps a pointer to this fixture's own list, so the fixture must stay where it is
  // while the store is in use.
  store.message_data = &messages;
  store.tag_system.reset(vornix_tag_system_new(0));
}

int store_fixture::vertex_at(vec3 xyz) const {
  const auto found = vertices_.find(key_of(xyz));
  return found == vertices_.end() ? 0 : found->second;
}

int store_fixture::find_or_add_vertex(vec3 xyz) {
  // A new key starts at 0, which is no vertex id; the reference then writes the new id back into
  // the map.
  int& v = vertices_[key_of(xyz)];
  if (v == 0) {
    v = kelvra_mpp_add_vertex(store, xyz);
    store.vertex_size(v).iso() = 1;
  }
  return v;
}

// Finds the slot for the edge between a and b, in either order. Two curves can join the same
// vertices, so the middle tells them apart. A new slot holds 0 until the caller stores an id
// through the reference, which a later call for the same pair may invalidate.
int& store_fixture::edge_through(int a, int b, vec3 middle) {
  std::vector<known_edge>& known = edges_[std::minmax(a, b)];
  for (known_edge& edge : known) {
    if (distance(edge.middle, middle) < kSameCurve) return edge.id;
  }
  return known.emplace_back(known_edge{0, middle}).id;
}

vornix_cad_face* store_fixture::add_patch(const test_patch& patch) {
  // The CAD face is given the address of this copy and evaluates through it later, so elements of
  // surfaces_ must not move as more are added.
  test_surface& surface = surfaces_.emplace_back(patch.surface);
  vornix_cad_face* const face = vornix_cad_face_new(cad, vx_count(surfaces_), evaluate, &surface);
  vornix_cad_face_set_tag(face, patch.tag);

  std::vector<placed_point> points;
  for (const vec2 uv : patch.uv) {
    const int v = find_or_add_vertex(surface(uv));
    // Locations belong to patch points and not to vertices: a vertex on a seam gets two on the
    // same face, one at each (u, v).
    points.push_back({uv, v, kelvra_mpp_vertex_add_face_location(store, v, face, uv)});
  }
  for (const std::vector<int>& run : straight_border_runs(patch)) {
    std::vector<placed_point> along;
    for (const int i : run) along.push_back(points[i]);
    add_cad_edge(face, patch, along);
  }
  for (const auto& corners : patch.elements) {
    const auto vertex = [&](int k) { return corners[k] == 0 ? 0 : points[corners[k] - 1].vertex; };
    const auto location = [&](int k) { return points[corners[k] - 1].location; };
    const int t = kelvra_mpp_add_element(store, {vertex(0), vertex(1), vertex(2), vertex(3)});
    store.element(t).tag = patch.tag;
    // Fans out from corner 0: a triangle gets one location, a quadrangle two, for the corners (0,
    // 1, 2) and (0, 2, 3).
    for (int k = 2; k < store.element(t).vertex_count; ++k) {
      kelvra_mpp_element_add_face_location(store, t, face, {location(0), location(k - 1), location(k)},
                                           patch.hyperpatch_id);
    }
  }
  return face;
}

// Makes one CAD curve for a straight run of the border and a mesh edge for each of its segments.
// When another patch already brought the first segment, the new curve takes over that CAD edge's
// id, which is how the two faces come to share an edge.
void store_fixture::add_cad_edge(vornix_cad_face* face, const test_patch& patch, const std::vector<placed_point>& run) {
  const int support_count = kSupportPointsPerSegment * (vx_count(run) - 1) + 1;
  const vec2 chord = run.back().uv - run.front().uv;
  const double bow = run.size() == 2 ? patch.border_bow : 0;
  const auto on_curve = [&](double s) {
    // The offset is largest at s = 0.5, where 4 * s * (1 - s) = 1 and the curve lies bow times the
    // chord length to the left of the chord. It is 0 at both ends, so the corners stay put.
    return run.front().uv + s * chord + 4 * bow * s * (1 - s) * vec2{-chord.y, chord.x};
  };
  std::vector<vec2> uv;
  std::vector<vec3> xyz;
  for (int i = 0; i < support_count; ++i) {
    uv.push_back(on_curve(i / (support_count - 1.0)));
    xyz.push_back(patch.surface(uv.back()));
  }
  const auto middle = [&](size_t i) {
    return patch.surface(bow != 0 ? on_curve(0.5) : midpoint(run[i - 1].uv, run[i].uv));
  };
  // May leave a slot with id 0 behind; the first turn of the loop below finds it again by the same
  // middle and fills it.
  const int known = edge_through(run[0].vertex, run[1].vertex, middle(1));
  const int id = known == 0 ? ++last_curve_id_ : vx_get(vornix_cad_edge_get_id, store.edge_location(known).cad_edge());
  vornix_cad_edge* const curve = vornix_cad_edge_new_newton1(face, id, support_count, uv[0].data(), xyz[0].data());
  vornix_cad_edge_set_curve3d(curve, nullptr, nullptr);
  vornix_cad_edge_set_tag(curve, patch.edge_tag);
  vornix_cad_edge_set_extremities(curve, run.front().vertex, run.back().vertex);

  // The curve is parametrised by its length in (u, v), and a bowed one has no points but its ends.
  double length = 0;
  for (int i = 1; i < support_count; ++i) length += distance(uv[i - 1], uv[i]);
  const auto locate = [&](const placed_point& point) {
    // On a bowed curve the straight distance to the far end is shorter than the curve, so that end
    // takes the summed length instead.
    const double t = bow != 0 && &point == &run.back() ? length : distance(run.front().uv, point.uv);
    return kelvra_mpp_vertex_add_edge_location(store, point.vertex, curve, t);
  };
  int from = locate(run.front());
  for (size_t i = 1; i < run.size(); ++i) {
    const int a = run[i - 1].vertex, b = run[i].vertex, to = locate(run[i]);
    int& e = edge_through(a, b, middle(i));
    if (e == 0) e = kelvra_mpp_add_edge(store, a, b);
    store.edge(e).tag = patch.edge_tag;
    store.edge(e).flags.assign(kelvra_mpp_edge_flag::single_segment, run.size() == 2);
    // A neighbouring face walks the shared border the other way, so the locations are exchanged
    // where needed to keep them in the order of the edge's ends.
    const bool forward = store.edge(e).ends[0] == a;
    kelvra_mpp_edge_add_edge_location(store, e, curve, forward ? from : to, forward ? to : from);
    // Neighbouring segments share the location of their common point, so each point is located
    // once for each curve.
    from = to;
  }
}

void store_fixture::add_cube(int n, bool quadrangles) {
  for (int side = 0; side < 6; ++side) {
    const auto surface = [side](vec2 uv) { return cube_point(side, uv); };
    test_patch patch = grid_patch(n, n, surface, quadrangles);
    patch.tag = side + 1;
    add_patch(patch);
  }
}

void store_fixture::add_sphere(int n, bool quadrangles) {
  for (int side = 0; side < 6; ++side) {
    // Pushes the cube's sides out from its centre onto a sphere of radius 1 round the origin.
    // Neighbouring sides agree along their borders, so the patches join as those of the cube do.
    const auto surface = [side](vec2 uv) { return normalized(cube_point(side, uv) - vec3::filled(0.5)); };
    test_patch patch = grid_patch(n, n, surface, quadrangles);
    patch.tag = side + 1;
    add_patch(patch);
  }
}

// Adds a chain of edges parametrised by length along the points, of which there must be at least
// one. Vertices are shared with patches at the same position, but the edges are not entered in
// edges_, so a patch border added later makes its own.
vornix_cad_wire* store_fixture::add_wire(const std::vector<vec3>& points, int tag) {
  vornix_cad_wire* const wire = vornix_cad_wire_new_newton1(cad, ++last_curve_id_, vx_count(points), points[0].data());
  vornix_cad_wire_set_tag(wire, tag);
  double t = 0;
  int from = kelvra_mpp_vertex_add_wire_location(store, find_or_add_vertex(points[0]), wire, t);
  for (size_t i = 1; i < points.size(); ++i) {
    t += distance(points[i - 1], points[i]);
    const int to = kelvra_mpp_vertex_add_wire_location(store, find_or_add_vertex(points[i]), wire, t);
    const int e = kelvra_mpp_add_edge(store, vertex_at(points[i - 1]), vertex_at(points[i]));
    store.edge(e).tag = tag;
    kelvra_mpp_edge_add_wire_location(store, e, wire, from, to);
    from = to;
  }
  return wire;
}

kelvra_mpp& store_fixture::finish() {
  for (kelvra_mpp_edge_location& location : store.edge_locations) {
    // An edge has one location for each face that meets there, or two from the same face on a
    // seam, so the count is right only once all patches are in.
    if (location.is_on_edge()) location.face_count = store.edge(location.edge).locations.size();
  }
  EXPECT_EQ(kelvra_mpp_attach_cad_geometry(store, false), VX_OK);
  kelvra_mpp_reset_stamps(store);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  return store;
}

// The store keeps the address of this counter, so the counter must outlive each pass that polls
// it. Polls are compared after counting, so a stop_at of 0 lets the pass run to its end.
void poll_counter::listen_to(kelvra_mpp& store) {
  store.interrupt_data = this;
  store.interrupt_cb = [](int32_t* stop, void* data) {
    poll_counter& counter = *static_cast<poll_counter*>(data);
    *stop = ++counter.polls == counter.stop_at;
    return VX_OK;
  };
}

// Checks that a pass stops with an error at exactly the poll asked for, then runs it undisturbed
// and returns how often it polled. Each run has its own fixture, since an interrupted pass may
// leave the store half changed. A stop_at of 0 does only the second run.
int polls_of_a_pass(const std::function<kelvra_mpp&(store_fixture&)>& make,
                    const std::function<vx_status(kelvra_mpp&)>& pass, int stop_at) {
  for (const int stop : {stop_at, 0}) {
    store_fixture fixture;
    kelvra_mpp& store = make(fixture);
    poll_counter count = {.stop_at = stop};
    count.listen_to(store);
    const vx_status status = pass(store);
    if (stop == 0) {
      EXPECT_EQ(status, VX_OK);
      return count.polls;
    }
    EXPECT_EQ(status, VX_ERROR) << "stopped at poll " << stop;
    EXPECT_EQ(count.polls, stop);
  }
  return 0;
}

store_survey survey(const kelvra_mpp& store) {
  store_survey result;
  std::set<int> corners;
  std::map<std::pair<int, int>, std::array<int, 2>> uses;  // downwards, upwards
  for (const kelvra_mpp_element& element : store.elements) {
    if (element.is_deleted()) continue;
    ++(element.is_triangle() ? result.triangles : result.quadrangles);
    for (int k = 0; k < element.vertex_count; ++k) {
      const int a = element.v[k], b = element.v[element.next(k)];
      corners.insert(a);
      // The index is 1 when the side is walked from the lower id to the higher; a new entry starts
      // with both counts at 0.
      ++uses[std::minmax(a, b)][a < b];
      if (k >= 2)
        result.area += vx_triangle_area_3d(store.xyz(element.v[0]), store.xyz(element.v[k - 1]), store.xyz(a));
    }
  }
  for (const auto& [side, count] : uses) {
    const int total = count[0] + count[1];
    result.free_sides += total == 1;
    result.non_manifold_sides += total > 2;
    // Two elements that agree in orientation walk their common side in opposite directions, so
    // counts of 2 and 0 mean that one is flipped.
    result.misoriented_sides += total == 2 && count[0] != 1;
  }
  result.vertices = vx_count(corners);
  // Vertices minus sides plus elements: a cube of 12 triangles has 8 - 18 + 12 = 2, where the 18
  // sides are 12 cube edges and 6 diagonals.
  result.euler_characteristic = result.vertices - vx_count(uses) + result.triangles + result.quadrangles;
  return result;
}

// Turns the mesh into a second-order one whose nodes sit at the straight middles and not on the
// CAD surface.
void add_straight_nodes(kelvra_mpp& store) {
  const auto add_node = [&](vec3 xyz) {
    const int node = kelvra_mpp_add_vertex(store, xyz);
    store.vertex(node).flags.set(kelvra_mpp_vertex_flag::second_order_node);
    return node;
  };
  std::map<std::pair<int, int>, int> nodes;
  for (kelvra_mpp_element& element : store.elements) {
    if (element.is_deleted()) continue;
    for (int k = 0; k < element.vertex_count; ++k) {
      const int a = element.v[k], b = element.v[element.next(k)];
      // Keyed by the side's two ends in sorted order, so both neighbours get the same node.
      int& node = nodes[std::minmax(a, b)];
      if (node == 0) node = add_node(midpoint(store.xyz(a), store.xyz(b)));
      element.mid[k] = node;
    }
    if (element.is_quadrangle())
      element.centre = add_node(midpoint(store.xyz(element.mid[0]), store.xyz(element.mid[2])));
    element.flags.set(kelvra_mpp_element_flag::has_second_order_nodes);
  }
  store.element_order = 2;
  store.flags_b.set(kelvra_mpp_state::has_second_order_nodes);
}
