/*
 * Tests the CAD layer without a session: how faces, edges and wires evaluate, share points and
 * hold on to each other, and how they are numbered, oriented and paired. The CoreCad fixture gives
 * each test a context and a builder, while small helpers collect edges, read integer properties
 * and make polylines. Several tests derive entities by copy, clone or affine map and trace them
 * back to their source. The last test leaves the fixture and repeats one build while failing a
 * different allocation each time.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <numbers>
#include <set>

#include "core/allocator.h"
#include "models/builtin_models.h"
#include "util/handles.h"
#include "util/vec.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Member order matters: model is built from context, and members are destroyed in reverse, so the
// builder goes before the context it uses.
class CoreCad : public testing::Test {
 protected:
  vx_owned<vornix_context> context{vornix_context_new()};
  example::cad_builder model{context.get()};
};

// Numbers start at 1 and the first status other than VORNIX_OK ends a loop, so no count is needed.
// Tests index the result and so depend on its order, face by face; a border shared by two faces
// appears once for each.
std::vector<vornix_cad_edge*> edges_of(const vornix_cad* cad) {
  std::vector<vornix_cad_edge*> edges;
  vornix_cad_face* face = nullptr;
  vornix_cad_edge* edge = nullptr;
  for (int f = 1; vornix_cad_get_face(cad, f, &face) == VORNIX_OK; ++f) {
    for (int e = 1; vornix_cad_face_get_edge(face, e, &edge) == VORNIX_OK; ++e) edges.push_back(edge);
  }
  return edges;
}

// type_identity_t keeps entity out of deduction, so Entity comes from the getter alone and a
// non-const pointer converts. The start value -99 exposes a getter that succeeds without writing.
template <class Entity>
int get(vornix_status (*getter)(const Entity*, int32_t*), const std::type_identity_t<Entity>* entity) {
  int value = -99;
  EXPECT_EQ(getter(entity, &value), VORNIX_OK);
  return value;
}

vec2 uv_at(const vornix_cad_edge* edge, double t, vec2* derivative = nullptr) {
  vec2 uv;
  EXPECT_EQ(vornix_cad_edge_curve(edge, t, uv.data(), derivative ? derivative->data() : nullptr, nullptr), VORNIX_OK);
  return uv;
}

// uv must hold at least one point, and sources and t, when given, one entry per point. z = 10 * x
// is chosen without regard to the face, so a check on it shows that the stored 3D points were
// used.
vornix_cad_edge* polyline(vornix_cad_face* face, const std::vector<vec2>& uv, vornix_cad_edge* const* sources = nullptr,
                          const double* t = nullptr) {
  std::vector<vec3> xyz;
  for (const vec2 p : uv) xyz.push_back({p.x, p.y, 10 * p.x});
  return vornix_cad_edge_new_newton1_with_ea(face, 1, uv.size(), uv[0].data(), xyz[0].data(), sources, t);
}

// The parameter is the length in uv with repeated points dropped, so the three distinct points
// fall at t = 0, 2 and 3. At the corner t = 2 the derivative is that of the segment that follows,
// (0, 1). Values beyond either end give the end point with the direction of its segment.
TEST_F(CoreCad, PolylinesSkipRepeatedPointsAndClamp) {
  const vornix_cad_edge* edge = polyline(model.plane({}), {{0, 0}, {0, 0}, {2, 0}, {2, 0}, {2, 1}, {2, 1}});
  const struct {
    double t;
    vec2 uv, derivative;
  } cases[] = {{-1, {0, 0}, {1, 0}}, {0, {0, 0}, {1, 0}}, {0.5, {0.5, 0}, {1, 0}},
               {2, {2, 0}, {0, 1}},  {3, {2, 1}, {0, 1}}, {9, {2, 1}, {0, 1}}};
  for (const auto& c : cases) {
    vec2 derivative;
    vec3 xyz;
    EXPECT_EQ(uv_at(edge, c.t, &derivative), c.uv) << c.t;
    EXPECT_EQ(derivative, c.derivative) << c.t;
    vornix_cad_edge_curve3d(edge, c.t, xyz.data());
    EXPECT_EQ(xyz.z, 10 * c.uv.x) << c.t;
  }
  // A polyline without length still evaluates, to its single point.
  EXPECT_EQ(uv_at(polyline(model.plane({}), {{1, 1}, {1, 1}}), 0), (vec2{1, 1}));
  EXPECT_EQ(polyline(nullptr, {{1, 1}}), nullptr);
}

TEST_F(CoreCad, NestedAffineEntitiesKeepTheGeometryAndLeadBackToTheHost) {
  vornix_cad_face* host = model.torus({}, 3, 1);
  vornix_cad_edge* host_edge = edges_of(model.cad())[1];
  vornix_dcad* dcad = vornix_dcad_new(model.cad());
  vornix_dcad_edge_discretization *imposed = nullptr, *found = nullptr;
  vornix_dcad_get_edge_discretization(dcad, host_edge, &imposed);

  // Each step drops the previous face before wrapping its edge. In all, uv becomes (4u + 3, 16v).
  const double scale[] = {2, -4}, shift[] = {1, 0};
  // Starts from clones, so that the resets below release references of this test and not those of
  // the model.
  vx_owned<vornix_cad_face> face(vornix_cad_face_clone(host));
  vx_owned<vornix_cad_edge> edge(vornix_cad_edge_clone(host_edge));
  for (int step = 0; step < 2; ++step) {
    // The argument is evaluated before reset releases the old face, and the edge must then be
    // wrapped onto the new one. Traced for (0.5, 1.25): the first step gives (2, -5), the second
    // (5, 20), which is the uv used below.
    face.reset(vornix_cad_face_new_pafftrans(face.get(), 1, scale, shift));
    edge.reset(vornix_cad_edge_new_afftrans(face.get(), edge.get(), 2, scale, shift));
  }
  face.reset(vornix_cad_face_new_copy(face.get()));

  const vec2 host_uv{0.5, 1.25}, uv{5, 20};
  vec3 expected[6], actual[6];
  const auto evaluate = [](const vornix_cad_face* f, vec2 at, vec3* s) {
    vornix_cad_face_surface(f, at.data(), s[0].data(), s[1].data(), s[2].data(), s[3].data(), s[4].data(), s[5].data());
  };
  evaluate(host, host_uv, expected);
  evaluate(face.get(), uv, actual);
  // By the chain rule each derivative shrinks by the scale of its variables, 4 for u and 16 for v,
  // so the second derivatives shrink by 16, 64 and 256. These are powers of two, which lets the
  // results be compared exactly.
  const double divisors[] = {1, 4, 16, 16, 64, 256};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(actual[k], expected[k] / divisors[k]) << k;

  vec2 v_range, periods, original_uv, derivative;
  vornix_cad_face_get_surface_parametric_range(face.get(), nullptr, v_range.data());
  vornix_cad_face_get_surface_periodicity(face.get(), nullptr, nullptr, &periods.x, &periods.y);
  // The two negative scales of v multiply to 16, so the range ascends again: 16 * 2 * kPi = 32 *
  // kPi.
  EXPECT_EQ(v_range, (vec2{0, 32 * kPi}));
  EXPECT_EQ(periods, (vec2{8 * kPi, 32 * kPi}));
  EXPECT_LT(distance(uv_at(edge.get(), 0.5, &derivative), {8 * kPi + 3, 16 * kPi}), 1e-12);
  EXPECT_EQ(derivative, (vec2{0, 32 * kPi}));

  vornix_cad_face* original = nullptr;
  vornix_cad_face_get_original_geometry(face.get(), uv.data(), &original, original_uv.data(), nullptr);
  EXPECT_EQ(original, host);
  EXPECT_EQ(original_uv, host_uv);

  // A discretization that merely exists is not reported. Once marked as imposed, the one on
  // host_edge is found even through the twice wrapped edge.
  vornix_dcad_query_edge_discretization(dcad, edge.get(), &found);
  EXPECT_EQ(found, nullptr);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  vornix_dcad_query_edge_discretization(dcad, edge.get(), &found);
  EXPECT_EQ(found, imposed);
}

TEST_F(CoreCad, PolylineSourcesGiveTheOriginalGeometry) {
  vornix_cad_face* face = model.plane({});
  vornix_cad_edge* a = model.arc(face, {}, 1, 1, 3);
  vornix_cad_edge* b = model.line(face, {0, 0}, {1, 0});
  const vx_owned<vornix_cad_edge> copy_of_b(vornix_cad_edge_new_copy(b));
  // Where both ends of a segment share a source, its parameter is interpolated: at 0.25, 3 + 0.25
  // * (1 - 3) = 2.5. Where they differ the nearer point decides, so 1.25 gives a at 1 and 1.75
  // gives b at 0.5. The copy leads back to b itself, and a point without a source gives null,
  // still with VORNIX_OK.
  vornix_cad_edge* const sources[] = {a, a, copy_of_b.get(), nullptr};
  const double parameters[] = {3, 1, 0.5, 0};
  const vornix_cad_edge* edge = polyline(face, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, sources, parameters);

  const struct {
    double t;
    vornix_cad_edge* original;
    double original_t, original_tmax;
  } cases[] = {{0.25, a, 2.5, 3}, {1.25, a, 1, 3}, {1.75, b, 0.5, 1}, {3, nullptr, 0, 0}};
  for (const auto& c : cases) {
    vornix_cad_edge* original = nullptr;
    double t = 0, tmax = 0;
    EXPECT_EQ(vornix_cad_edge_get_original_geometry(edge, c.t, &original, &t, nullptr, &tmax), VORNIX_OK);
    EXPECT_EQ(std::tie(original, t, tmax), std::tie(c.original, c.original_t, c.original_tmax)) << c.t;
  }
}

// Pointers into arrays held by the edge, not copies. Tests compare the addresses to see whether
// two edges share storage, so the edge must stay alive meanwhile.
struct support_points {
  int count = 0;
  const double *t = nullptr, *uv = nullptr, *xyz = nullptr;
};

support_points support_of(const vornix_cad_edge* edge) {
  support_points points;
  EXPECT_EQ(vornix_cad_edge_get_support_vertices(edge, &points.count, &points.t, &points.uv, &points.xyz), VORNIX_OK);
  return points;
}

// A repair that leaves an edge as it was writes it again from the same points, which are then held once; an image of
// an edge in other uv must have points of its own, or it would move its source's.
TEST_F(CoreCad, AnEdgeOfTheVeryPointsOfItsSourceSharesThem) {
  vornix_cad_face* face = model.plane({});
  const std::vector<vec2> uv = {{0, 0}, {1, 0}, {1, 2}};
  vornix_cad_edge* source = polyline(face, uv);
  vornix_cad_edge* const sources[] = {source, source, source};
  // These are the source's own parameters at its points: lengths 0, 1 and 1 + 2.
  const double parameters[] = {0, 1, 3};
  const support_points original = support_of(source);

  // Only the same bits are shared: points at the same lengths, or that differ in the sign of a zero only, are others.
  const struct {
    std::vector<vec2> uv;
    bool shared;
  } cases[] = {{uv, true},
               {{uv[0], uv[1], {1, std::nextafter(2.0, 3.0)}}, false},
               {{uv[0], uv[1], {1, -2}}, false},
               {{{-0.0, 0}, uv[1], uv[2]}, false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const vornix_cad_edge* edge = polyline(face, cases[i].uv, sources, parameters);
    const support_points points = support_of(edge);
    const bool shared = points.uv == original.uv && points.t == original.t && points.xyz == original.xyz;
    EXPECT_EQ(shared, cases[i].shared) << "case " << i;
  }

  const vx_owned<vornix_cad_edge> copy(vornix_cad_edge_new_copy(source));
  EXPECT_EQ(support_of(copy.get()).uv, original.uv);
  const double scale[] = {2, 2}, shift[] = {1, 0};
  const vx_owned<vornix_cad_edge> image(vornix_cad_edge_new_afftrans(face, source, 2, scale, shift));
  const support_points mapped = support_of(image.get());
  EXPECT_NE(mapped.uv, original.uv);
  // Entries 4 and 5 are the third point: (2 * 1 + 1, 2 * 2) = (3, 4). The source is read again to
  // show that the mapping did not write through shared points, and t is carried over unscaled.
  EXPECT_EQ((vec2{mapped.uv[4], mapped.uv[5]}), (vec2{3, 4}));
  EXPECT_EQ((vec2{original.uv[4], original.uv[5]}), (vec2{1, 2}));
  EXPECT_EQ(mapped.t[2], original.t[2]);
}

TEST_F(CoreCad, FaceDataLivesUntilTheLastReferenceAndIsClonedForCopies) {
  const vornix_surface_fn surface = [](const double*, double*, double*, double*, double*, double*, double*,
                                       void* uses) { return *static_cast<int*>(uses); };
  // Counts the live holders of face data: the clone function raises it and the delete function
  // lowers it. borrower is copied before a clone function exists, so it leaves the count at 1;
  // owner is copied afterwards and makes it 2.
  int uses = 1;
  vornix_cad* cad = vornix_cad_new(context.get());
  vornix_cad_face* face = vornix_cad_face_new(cad, 1, surface, &uses);
  vornix_cad_face_set_delete_function(face, [](void* data) { --*static_cast<int*>(data); });
  vx_owned<vornix_cad_face> borrower(vornix_cad_face_new_copy(face));
  vornix_cad_face_set_clone_function(face, [](void* data) -> void* { return &++*static_cast<int*>(data); });
  vx_owned<vornix_cad_face> owner(vornix_cad_face_new_copy(face));
  vx_owned<vornix_cad_edge> edge(vornix_cad_edge_clone(polyline(face, {{0, 0}, {1, 0}})));
  polyline(owner.get(), {{0, 0}, {1, 0}});  // a cycle that no model breaks

  // Neither the CAD nor borrower takes the data along, because edge still refers to the first
  // face. owner then frees its own clone in spite of the edge that points back to it, and the
  // first face's data goes with edge.
  vornix_cad_delete(cad);
  borrower.reset();
  EXPECT_EQ(uses, 2);
  owner.reset();
  EXPECT_EQ(uses, 1);
  edge.reset();
  EXPECT_EQ(uses, 0);
}

TEST_F(CoreCad, PreparationNumbersTheCornersOfSeamsAndPoles) {
  model.sphere({}, 1);
  model.disc({{5, 0, 0}}, 1);
  ASSERT_EQ(vornix_cad_prepare_for_meshing(model.cad()), VORNIX_OK);
  std::vector<std::pair<int, int>> ids;
  for (const vornix_cad_edge* edge : edges_of(model.cad())) {
    auto& [first, last] = ids.emplace_back();
    vornix_cad_edge_get_uv_extremities(edge, &first, &last);
  }
  // Corners are numbered in uv, face by face. The sphere's four edges run round a rectangle of
  // four corners, even though seams and poles coincide in space; the disc starts again at 1, and
  // its closed edge begins and ends there.
  EXPECT_EQ(ids, (decltype(ids){{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 1}}));
}

TEST_F(CoreCad, SamplingFollowsCurvesAndSparesLines) {
  const vornix_cad_wire* wires[] = {model.circle_wire({}, 2), model.line_wire({1e6, 0, 0}, {1e6, 1, 1})};
  int count = 0;
  const double* xyz = nullptr;
  vornix_cad_wire_get_support_vertices(wires[0], &count, nullptr, &xyz);
  // The midpoint of a chord shows the sampling error, since its ends lie on the circle. With n
  // equal segments the error is 2 * (1 - cos(kPi / n)), which needs n of at least 141 to stay
  // within 5e-4; the limit of 400 keeps the sampling from being far denser.
  for (int i = 1; i < count; ++i)
    EXPECT_NEAR(norm(midpoint(vec3::load(xyz + 3 * i), vec3::load(xyz + 3 * i - 3))), 2, 5e-4);
  EXPECT_LT(count, 400);
  // Far from the origin coordinates are rounded more coarsely, and a straight line must not be
  // refined on that account.
  vornix_cad_wire_get_support_vertices(wires[1], &count, nullptr, nullptr);
  EXPECT_LT(count, 30);

  const vornix_curve_fn not_finite = [](double, double* point, double*, double*, void*) -> vornix_status {
    point[0] = vx_infinity;
    return VORNIX_OK;
  };
  EXPECT_EQ(vornix_cad_wire_new(model.cad(), 9, 0, 1, not_finite, nullptr), nullptr);
}

// On an oriented solid, the two faces of an edge run along it in opposite directions.
TEST_F(CoreCad, DerivedCoorientationsMatchEveryBuiltinSolid) {
  // Runs on each solid as built and again after preparation, as the derived values must hold in
  // both states.
  for (const bool sampled : {false, true}) {
    for (const example::builtin_model& solid : example::builtin_models()) {
      example::cad_builder builder(context.get());
      solid.build(builder);
      if (sampled) vornix_cad_prepare_for_meshing(builder.cad());
      std::map<int, std::multiset<int>> directions;
      for (const vornix_cad_edge* edge : edges_of(builder.cad())) {
        vornix_cad_face* face = nullptr;
        vornix_cad_edge_get_face(edge, &face);
        // A degenerated edge is a single point in space, so it has no direction to pair with a
        // neighbour's.
        if (get(vornix_cad_edge_get_degenerated, edge)) continue;
        // Only the product is fixed: coorientation 1 on faces of orientation 1 and -1 passes as
        // well as 1 and -1 on two faces of orientation 1. The multiset also exposes an edge used
        // once or more than twice.
        directions[get(vornix_cad_edge_get_id, edge)].insert(get(vornix_cad_edge_get_coorientation, edge) *
                                                             get(vornix_cad_face_get_orientation, face));
      }
      for (const auto& [id, uses] : directions) EXPECT_EQ(uses, (std::multiset{-1, 1})) << solid.name << " " << id;
    }
  }
}

TEST_F(CoreCad, AnExplicitCoorientationBecomesTheReference) {
  const vornix_cad_edge* first = model.line(model.plane({}), {0, 0}, {1, 0});
  vornix_cad_edge* second = model.line(model.plane({}), {1, 0}, {0, 0});
  EXPECT_EQ(get(vornix_cad_edge_get_coorientation, first), 1);
  // The lines run opposite ways, so making second the reference turns first from 1 to -1. The
  // value read earlier is then out of date, and a coorientation should not be kept across such a
  // call.
  vornix_cad_edge_set_coorientation(second, 1);
  EXPECT_EQ(get(vornix_cad_edge_get_coorientation, first), -1);
}

// Readers test orientations for +1 and -1 and search supports by t: anything else would mislead them silently.
TEST_F(CoreCad, EdgeSettersRefuseWhatNoReaderExpects) {
  vornix_cad_edge* edge = model.line(model.plane({}), {0, 0}, {1, 0});
  // 1 comes last, so it is the value that must survive the refusals below.
  for (const int value : {-1, 0, 1}) EXPECT_EQ(vornix_cad_edge_set_orientation(edge, value), VORNIX_OK) << value;
  for (const int value : {2, -2}) {
    EXPECT_EQ(vornix_cad_edge_set_orientation(edge, value), VORNIX_ERROR) << value;
    EXPECT_EQ(vornix_cad_edge_set_coorientation(edge, value), VORNIX_ERROR) << value;
  }
  EXPECT_EQ(get(vornix_cad_edge_get_orientation, edge), 1);

  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // uv takes two numbers per point and xyz three. No points at all is accepted, a single one is
  // not, and t has to ascend. NaN compares false with everything, so it is tried at either end of
  // t.
  const struct support {
    int count;
    std::vector<double> t, uv, xyz;
    vornix_status status;
  } cases[] = {
      {2, {0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1, 0, 0}, VORNIX_OK},
      {0, {}, {}, {}, VORNIX_OK},
      {1, {0}, {0, 0}, {0, 0, 0}, VORNIX_ERROR},
      {2, {1, 0}, {0, 0, 1, 0}, {0, 0, 0, 1, 0, 0}, VORNIX_ERROR},
      {2, {0, nan}, {0, 0, 1, 0}, {0, 0, 0, 1, 0, 0}, VORNIX_ERROR},
      {2, {nan, 1}, {0, 0, 1, 0}, {0, 0, 0, 1, 0, 0}, VORNIX_ERROR},
      {2, {0, 1}, {0, 0, vx_infinity, 0}, {0, 0, 0, 1, 0, 0}, VORNIX_ERROR},
      {2, {0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1, 0, nan}, VORNIX_ERROR},
  };
  for (const support& c : cases) {
    EXPECT_EQ(vornix_cad_edge_set_support_vertices(edge, c.count, c.t.data(), c.uv.data(), c.xyz.data()), c.status)
        << &c - cases;
  }
  // The refusals kept the last support that was accepted: none.
  int count = -1;
  vornix_cad_edge_get_support_vertices(edge, &count, nullptr, nullptr, nullptr);
  // The case with count 0 came second and replaced the two points of the first.
  EXPECT_EQ(count, 0);
}

TEST_F(CoreCad, InsideTestBridgesGapsAndIgnoresInternalEdges) {
  vornix_cad_face* face = model.plane({});
  // The outline starts at (4, 2.1) and stops at (4, 1.9), leaving a gap of 0.2 in the right side.
  // Giving both ends vertex 1 declares it closed.
  vornix_cad_edge_set_uv_extremities(polyline(face, {{4, 2.1}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 1.9}}), 1, 1);
  // Runs from 2 * kPi down to 0, against the outline, and so cuts a hole: (2, 2) is outside the
  // face.
  model.arc(face, {2, 2}, 0.5, 2 * kPi, 0);
  model.internal_line(face, {3, 1}, {3, 3});
  vornix_cad_prepare_for_meshing(model.cad());
  // The row v = 2 meets the hole, the internal line and the gap, yet (1, 2) must be inside and
  // (-1, 2) outside. A point on the border counts as inside even at tolerance 0, and (1, 4.1),
  // which is 0.1 beyond it, needs the 0.2.
  const struct {
    vec2 uv;
    double tolerance;
    int outside;
  } cases[] = {{{1, 2}, 0, 0},  {{2, 2}, 0, 1},   {{-1, 2}, 0, 1},   {{1, 4}, 0, 0},
               {{-1, 4}, 0, 1}, {{1, 4.1}, 0, 1}, {{1, 4.1}, 0.2, 0}};
  for (const auto& c : cases) {
    int outside = -1;
    vornix_cad_face_check_uv(face, c.uv.data(), c.tolerance, &outside);
    EXPECT_EQ(outside, c.outside) << c.uv.x << " " << c.uv.y;
  }
}

TEST_F(CoreCad, PeriodicPairsAreSeenFromBothSidesAndBuffersFitDeclarations) {
  vornix_cad* cad = model.cad();
  vornix_cad_add_edge_periodicity(cad, 1, 10, 2, 20, -1);
  std::array<int, 4> link{};
  EXPECT_EQ(vornix_cad_get_edge_id_periodicity(cad, 20, 1, &link[0], &link[1], &link[2], &link[3]), VORNIX_OK);
  // Asked from edge 20, the pair is turned round: its own face 2 comes first, then face 1 and edge
  // 10, with the same orientation -1.
  EXPECT_EQ(link, (std::array{2, 1, 10, -1}));
  EXPECT_EQ(vornix_cad_get_edge_id_periodicity(cad, 30, 1, nullptr, nullptr, nullptr, nullptr), VORNIX_ERROR);

  const std::vector<int> ids(5000, 7);
  vornix_cad_add_edge_multiple_periodicity_with_transformation_function(cad, ids.data(), 1, ids.data(), ids.size(),
                                                                        nullptr, nullptr);
  int count = 0;
  // Allocated after the declaration with 5000 ids, because the buffer is sized to what has been
  // declared. A buffer obtained earlier might not hold a longer list added since.
  int32_t* buffer = vornix_cad_calloc_generic_buffer(cad);
  vornix_cad_get_edge_multiple_periodicity(cad, 1, nullptr, nullptr, buffer, &count, nullptr, nullptr);
  EXPECT_EQ(std::vector(buffer, buffer + count), ids);
  vornix_cad_free_generic_buffer(buffer);
}

// The sanitizers add that nothing leaks on the way.
TEST(CoreMemory, EveryFailedAllocationIsReported) {
  // Builds everything afresh on a context of its own, so that each run makes the same allocations.
  // A failure shows up either as an exception from the builder or as a status, and both become
  // false. edges_of is reached only after a successful preparation, which is what lets it be
  // indexed.
  const auto build = [] {
    const vx_owned<vornix_context> context(vornix_context_new());
    try {
      example::cad_builder builder(context.get());
      builder.line_wire({}, {1, 0, 0});
      builder.point(builder.cone({}, 1, 0, 1), {1, 0.5});
      vornix_dcad* dcad = vornix_dcad_new(builder.cad());
      return vornix_cad_prepare_for_meshing(builder.cad()) == VORNIX_OK &&
             vornix_dcad_get_edge_discretization(dcad, edges_of(builder.cad())[0], nullptr) == VORNIX_OK;
    } catch (const std::runtime_error&) {
      return false;
    }
  };
  // Fails the first allocation, then the second, and so on. With three allocations, runs 1 to 3
  // must return false; in run 4 the failure is still pending, the build must succeed and the loop
  // ends.
  for (int n = 1;; ++n) {
    vx_allocator_fail_at(n);
    const bool succeeded = build();
    const bool untouched = vx_allocator_failure_pending();
    // Read the pending flag before this call, which disarms the allocator for whatever follows.
    vx_allocator_fail_at(0);
    ASSERT_EQ(succeeded, untouched) << n;
    if (untouched) break;
  }
}

}  // namespace
