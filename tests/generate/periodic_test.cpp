/*
 * Declares faces, edges and points of small CAD models as images of each other under a motion,
 * meshes them, and checks that the meshes correspond too. A test adds its faces first, then calls
 * relate, which finds the matching edges itself, declares them to the CAD and records the pair.
 * Only after compute can expect_images walk the recorded pairs and compare the meshes through the
 * periodic ids of their vertices. The tests of incomplete relations and of the chain of edges
 * declare theirs by hand and check the log or the spacing instead.
 */
#include "generate/sized_run.h"

namespace {

using motion = std::function<vec3(vec3)>;

motion translation(vec3 offset) {
  return [=](vec3 p) { return p + offset; };
}

// Two samples inside the edge tell its direction even where both ends are the same point, as on a
// circle. A single sample at the middle would fit both directions.
struct edge_use {
  int id;
  std::array<int, 2> points;
  vec3 quarter, three_quarters;
};

// Edge indices count from 1. The fractions are of the parameter range, not of the length, so two
// edges match only if their parametrisations run alike, forwards or backwards.
std::vector<edge_use> edges_of(vornix_cad_face* face) {
  std::vector<edge_use> uses;
  for (int i = 1; i <= vx_get(vornix_cad_face_get_edge_count, face); ++i) {
    vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, i);
    const auto [tmin, tmax] = vx_get(vornix_cad_edge_get_range, edge);
    // The edge's curve gives a position in the face's parameters, and the surface lifts it to
    // space, where the motion applies.
    const auto at = [&](double fraction) {
      vec2 uv;
      vec3 xyz;
      vornix_cad_edge_curve(edge, std::lerp(tmin, tmax, fraction), uv.data(), nullptr, nullptr);
      vx_surface_point(face, uv, xyz);
      return xyz;
    };
    uses.push_back(
        {vx_get(vornix_cad_edge_get_id, edge), vx_get(vornix_cad_edge_get_extremities, edge), at(0.25), at(0.75)});
  }
  return uses;
}

struct periodic_run : sized_run {
  periodic_run() : sized_run({{"physical_size_mode", "local"}, {"max_size", "0.2"}, {"gradation", "1.2"}}) {}

  // Relates two faces, their edges and their corners. Open edges are left to be oriented by their ends.
  void relate(vornix_cad_face* a, vornix_cad_face* b, const motion& move) {
    // The faces need their edges before this call, as the edges are read here and matched one by
    // one.
    const int id_a = vx_get(vornix_cad_face_get_id, a), id_b = vx_get(vornix_cad_face_get_id, b);
    vornix_cad_add_face_periodicity(model.cad(), id_a, id_b);
    for (const edge_use& e : edges_of(a)) {
      for (const edge_use& f : edges_of(b)) {
        const auto lands_on = [&](vec3 p, vec3 q) { return distance(move(p), q) < 1e-9; };
        // The samples match either in the same order or swapped. An edge that does neither is no
        // image and is skipped, so e and f may come in any order on their faces.
        const bool along = lands_on(e.quarter, f.quarter) && lands_on(e.three_quarters, f.three_quarters);
        if (!along && !(lands_on(e.quarter, f.three_quarters) && lands_on(e.three_quarters, f.quarter))) continue;
        const bool closed = e.points[0] == e.points[1];
        // The last argument is the sense: 1 along, -1 against, 0 to let the ends decide. A closed
        // edge has one point at both ends, which decides nothing, so its sense must be given.
        vornix_cad_add_edge_periodicity(model.cad(), id_a, e.id, id_b, f.id, !closed ? 0 : along ? 1 : -1);
        for (const int k : {0, 1}) {
          // If f runs against e, the start of e belongs to the end of f, hence 1 - k.
          vornix_cad_add_point_periodicity(model.cad(), e.id, e.points[k], f.id, f.points[along ? k : 1 - k]);
        }
      }
    }
    pairs.push_back({id_a, id_b, move});
  }

  // Each element of a face has an image with the same periodic ids at its corners, which lie where they should.
  void expect_images() const {
    const mesh_snapshot result = snapshot();
    const double tolerance = 1e-5 * measure(result).box.diagonal();
    for (const auto& [a, b, move] : pairs) {
      // An element is reduced to the set of its corners' periodic ids, so neither the order of the
      // corners nor the orientation matters. Corners that share an id collapse into one entry, on
      // both faces alike.
      std::map<int, std::vector<std::set<int>>> elements;
      // A multimap, since several vertices of one face can share an id: on a box that is periodic
      // in every direction all corners fall into one class.
      std::map<int, std::multimap<int, vec3>> vertices;
      for (const mesh_element& element : result.elements) {
        std::set<int>& ids = elements[element.tag].emplace_back();
        for (const int v : element.corners) {
          const int id = vx_get(vornix_mesh_get_vertex_periodic_id, mesh(), v);
          ids.insert(id);
          vertices[element.tag].emplace(id, result.vertex(v));
        }
      }
      // The two faces may list their elements in different orders, so both lists are sorted before
      // they are compared.
      std::ranges::sort(elements[a]);
      std::ranges::sort(elements[b]);
      ASSERT_FALSE(elements[a].empty());
      ASSERT_TRUE(elements[a] == elements[b]) << "faces " << a << " and " << b;
      for (const auto& [id, position] : vertices[a]) {
        const auto [first, last] = vertices[b].equal_range(id);
        const vec3 target = move(position);
        ASSERT_NE(id, 0);
        // One vertex with the same id at the target is enough, as the others with that id may be
        // images by another motion.
        ASSERT_TRUE(std::any_of(first, last, [&](auto& image) { return distance(image.second, target) <= tolerance; }));
      }
    }
  }

  double shortest_side() const { return report().side_length.min; }

  struct face_pair {
    int a, b;
    motion move;
  };
  std::vector<face_pair> pairs;
};

// The image starts at another corner, and lists its points in another order.
void add_translated_squares(periodic_run& run) {
  // The third corner of the low square lies under the first of the high one, so matching by index
  // would pair the wrong corners and edges. The inner points are left for the mesher to match,
  // since relate handles only edges and their ends.
  vornix_cad_face* low = run.model.plane({});
  vornix_cad_face* high = run.model.plane({{0, 0, 1}});
  run.model.lines(low, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  run.model.lines(high, {{1, 1}, {0, 1}, {0, 0}, {1, 0}});
  for (const double u : {0.3, 0.7}) run.model.point(low, {u, 0.6});
  for (const double u : {0.7, 0.3}) run.model.point(high, {u, 0.6});
  run.relate(low, high, translation({0, 0, 1}));
}

// The small size is asked only on the high square, at z = 1. The first segment on curve 1 can be
// near 0.01, instead of the 0.2 of max_size, only if the size crosses to the low square.
TEST(Periodic, TranslatedSquaresAreGradedFromACornerOfTheImage) {
  for (const bool anisotropic : {false, true}) {
    periodic_run run;
    add_translated_squares(run);
    run.add(run.space_map(size_at_point({0, 0, 1}, 0.01), anisotropic));
    ASSERT_EQ(run.compute({{"metric", anisotropic ? "anisotropic" : "isotropic"}}), VORNIX_OK) << run.log();
    EXPECT_TRUE(is_sound_surface(run.report(), 2));
    EXPECT_LT(run.spacing(1).front(), 0.013);
    run.expect_images();
  }
}

TEST(Periodic, RotatedCurvedFaces) {
  // A surface of revolution about z with radius 1 + 0.3 v², given with its first and second
  // derivatives. Shifting u by 2 is therefore a rotation by 2 radians, the motion passed to relate
  // below.
  const auto band = [](double u, double v) {
    const example::point3 radial{std::cos(u), std::sin(u), 0}, tangent{-std::sin(u), std::cos(u), 0}, up{0, 0, 1};
    const double r = 1 + 0.3 * v * v;
    return example::surface_point{r * radial + v * up, r * tangent,       0.6 * v * radial + up,
                                  -r * radial,         0.6 * v * tangent, 0.6 * radial};
  };
  periodic_run run;
  vornix_cad_face* first = run.model.patch(band, {0, 0}, {1.2, 1});
  run.relate(first, run.model.patch(band, {2, 0}, {3.2, 1}), [](vec3 p) {
    return vec3{p.x * std::cos(2) - p.y * std::sin(2), p.x * std::sin(2) + p.y * std::cos(2), p.z};
  });
  run.add(run.space_map(size_at_point({1, 0, 0}, 0.01)));
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_surface(run.report(), 2));
  EXPECT_LT(run.shortest_side(), 0.013);
  run.expect_images();
}

// The circles are closed, so relate must give their sense. Each open cylinder has Euler
// characteristic 0, and so have the two together.
TEST(Periodic, CylindersWithSeams) {
  periodic_run run;
  vornix_cad_face* first = run.model.cylinder({}, 0.5, 1);
  run.relate(first, run.model.cylinder({{3, 0, 0}}, 0.5, 1), translation({3, 0, 0}));
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_surface(run.report(), 0));
  run.expect_images();
}

// Opposite faces mirror each other in their parameters, and four edges make a class.
TEST(Periodic, ABoxPeriodicInEveryDirectionStillFacesOutwards) {
  periodic_run run;
  const std::vector<vornix_cad_face*> faces = run.model.box({0, 0, 0}, {1, 1, 1});
  run.relate(faces[0], faces[1], translation({0, 0, 1}));
  run.relate(faces[2], faces[4], translation({0, 1, 0}));
  run.relate(faces[5], faces[3], translation({1, 0, 0}));
  // The small sizes surround a point on the edge x = 1, z = 1, whose class holds all four edges
  // parallel to y.
  run.add(run.space_map([](vec3 p) { return distance(p, {1, 0.3, 1}) < 0.15 ? 0.03 : 0; }));
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  run.expect_images();
}

TEST(Periodic, AnUpdateOfTheImageReachesItsMaster) {
  periodic_run run;
  add_translated_squares(run);
  ASSERT_EQ(run.compute({{"updatable_meshing_mode", "yes"}, {"max_size", "0.1"}}), VORNIX_OK) << run.log();
  // The map is asked at the vertices of the current result, so it can only be made after compute.
  // Its ball of radius 0.15 stays inside the high square, away from the edges. The short sides
  // could be there alone, so expect_images is what shows that the low square follows.
  ASSERT_EQ(run.update(run.vertex_map([](vec3 p) { return distance(p, {0.5, 0.4, 1}) < 0.15 ? 0.02 : 0; })), VORNIX_OK);
  EXPECT_LT(run.shortest_side(), 0.025);
  run.expect_images();
}

TEST(Periodic, AnImageThatIsNoneIsMissing) {
  periodic_run run;
  vornix_cad_face* flat = run.model.polygon(kUnitSquare);
  // The bump vanishes on the border and rises to 1/16 at the centre. All edges thus match the
  // translated square, and only the interior has no image.
  const auto bump = [](double u, double v) {
    return example::surface_point{
        {u, v, 1 + u * (1 - u) * v * (1 - v)}, {1, 0, (1 - 2 * u) * v * (1 - v)}, {0, 1, u * (1 - u) * (1 - 2 * v)}};
  };
  run.relate(flat, run.model.patch(bump, {0, 0}, {1, 1}), translation({0, 0, 1}));
  EXPECT_EQ(run.compute(), VORNIX_WARNING);
  EXPECT_TRUE(run.logged("broyden did not converged"));
  EXPECT_EQ(run.report().element_tags, std::set{1});
}

// The two squares have edges 1 to 4 and 5 to 8, so 9 names nothing. The last case relates two open
// edges with sense 0 but declares none of their points.
TEST(Periodic, IncompleteRelationsAreReported) {
  const struct {
    std::function<void(vornix_cad*)> declare;
    vornix_status status;
    const char* text;
  } cases[] = {
      {[](vornix_cad* cad) { vornix_cad_add_face_periodicity(cad, 1, 2); }, VORNIX_WARNING, "periodicity error"},
      {[](vornix_cad* cad) { vornix_cad_add_face_periodicity(cad, 1, 9); }, VORNIX_ERROR, "names the face 9"},
      {[](vornix_cad* cad) { vornix_cad_add_edge_periodicity(cad, 1, 1, 2, 9, 1); }, VORNIX_ERROR, "names the edge 9"},
      {[](vornix_cad* cad) { vornix_cad_add_edge_periodicity(cad, 1, 1, 2, 5, 0); }, VORNIX_ERROR, "misses some"},
  };
  for (const auto& [declare, status, text] : cases) {
    periodic_run run;
    run.model.polygon(kUnitSquare);
    run.model.polygon({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
    declare(run.model.cad());
    EXPECT_EQ(run.compute(), status) << text;
    EXPECT_TRUE(run.logged(text)) << run.log();
  }
}

// The first two pairs open two classes, which the third joins. Each edge runs against the next.
TEST(Periodic, AChainOfEdgesIsOneClass) {
  periodic_run run;
  run.model.polygon(kUnitSquare);
  for (const auto& [a, b] : {std::pair{1, 3}, {2, 4}, {3, 4}})
    vornix_cad_add_edge_periodicity(run.model.cad(), 1, a, 1, b, -1);
  run.add(run.space_map([](vec3 p) { return p.y == 0 && p.x > 0.2 && p.x < 0.4 ? 0.02 : 0; }));
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  std::vector<double> bottom = run.spacing(1);
  // Segments of 0.2 would number only 5. The stretch of 0.2 at size 0.02 takes about 10, and the
  // gradation adds more on either side.
  EXPECT_GT(bottom.size(), 15u);
  // The sides 3 and 4 run towards the origin.
  for (const int side : {3, 2, 4}) {
    const std::vector<double> lengths = run.spacing(side);
    ASSERT_EQ(lengths.size(), bottom.size());
    for (size_t k = 0; k < lengths.size(); ++k) EXPECT_NEAR(lengths[k], bottom[k], 1e-6) << side;
    // A point at x = 0.3 on the bottom goes to (0.3, 1) on side 3, then to (0, 0.7) on side 4 and
    // (1, 0.7) on side 2. Seen from the origin, sides 2 and 4 thus have the lengths reversed, so
    // side 3 must be compared first.
    if (side == 3) std::ranges::reverse(bottom);
  }
}

}  // namespace
