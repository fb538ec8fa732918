// Whole faces, from their boundary to optimised triangles.
#include <map>
#include <numbers>
#include <random>
#include <set>

#include "mesh2d/delaunay/in_circle.h"
#include "mesh2d/front/generation.h"
#include "mesh2d/import.h"
#include "mesh2d/operators.h"
#include "mesh2d/optimise/optimise.h"
#include "mesh2d/quads/quads.h"
#include "support/mesher_run.h"
#include "test_face.h"
#include "validator.h"

namespace {

using std::numbers::pi;
using std::numbers::sqrt2;
using std::numbers::sqrt3;

// Figures of a computed face.
struct survey {
  int triangles = 0;
  // Starts at infinity so that the first triangle replaces it whatever its area.
  double uv_area = 0, smallest_uv_area = vx_infinity;
  double mean_shape = 0;  // 1 when all are equilateral in space
  std::set<int> vertices;
  // Keyed by the smaller vertex number first, so an edge shared by two triangles is held once.
  std::map<std::pair<int, int>, vec3> edges;

  explicit survey(const test_face& face) {
    const kelvra_face_mesher_result& result = *face.session.result;
    for (const kelvra_mesh2d_element& element : face.elements()) {
      const int* v = element.vertices;
      const double area = mesh2d_area(result.vertex(v[0]).uv, result.vertex(v[1]).uv, result.vertex(v[2]).uv);
      ++triangles;
      uv_area += area;
      smallest_uv_area = std::min(smallest_uv_area, area);
      vec3 sides[3];
      for (int k = 0; k < 3; ++k) {
        const int a = v[k], b = v[mesh2d_next(k)];
        vertices.insert(a);
        // A shared edge is written by both of its triangles, so the sign of the stored vector
        // depends on which came last. Use its length or absolute components, not its direction.
        edges[std::minmax(a, b)] = sides[k] = result.vertex(b).xyz - result.vertex(a).xyz;
      }
      // The cross product is twice the area. Sides of 1 give 2√3 · (√3 / 2) / 3 = 1, a right
      // triangle with legs of 1 gives 2√3 / 4 = 0.87, and a flat triangle gives 0.
      mean_shape += 2 * sqrt3 * norm(cross(sides[0], sides[1])) / (norm2(sides[0]) + norm2(sides[1]) + norm2(sides[2]));
    }
    mean_shape /= triangles;
  }

  // 1 for a region without holes, and one less for each hole.
  int euler_characteristic() const { return vx_count(vertices) - vx_count(edges) + triangles; }
  // The share of edges within a factor √2 of h: for h = 0.1, those longer than 0.071 and shorter
  // than 0.141.
  double share_of_edges_near(double h) const {
    const auto is_near = [&](const auto& edge) {
      return norm(edge.second) > h / sqrt2 && norm(edge.second) < h * sqrt2;
    };
    return 1.0 * std::ranges::count_if(edges, is_near) / edges.size();
  }
};

using options = std::vector<std::pair<const char*, const char*>>;

void set_options(test_face& face, const options& values) {
  // A failed ASSERT leaves only this helper; the calling test records the failure and runs on.
  for (const auto& [name, value] : values) ASSERT_EQ(kelvra_face_mesher_set_param(face.session, name, value), VX_OK);
}

// Computes the face, and checks that it keeps its boundary and tiles that area.
testing::AssertionResult tiles(test_face& face, double uv_area) {
  // Copied before the computation, so the result is held against the boundary as it was given.
  const kelvra_face_mesher_boundary boundary = face.session.boundary;
  if (const vx_status status = face.compute()) return testing::AssertionFailure() << "status " << status;
  const survey s(face);
  for (int k = 1; k <= boundary.vertex_count(); ++k) {
    const kelvra_face_mesher_result_vertex& vertex = face.session.result->vertex(k + kMesh2dCornerCount);
    // Points in space must come back bit for bit, while parameters may differ by rounding.
    if (vertex.xyz != boundary.vertices[k - 1].xyz || distance(vertex.uv, boundary.vertices[k - 1].uv) > 1e-12) {
      return testing::AssertionFailure() << "boundary vertex " << k << " moved";
    }
  }
  for (const kelvra_face_mesher_boundary_edge& edge : boundary.edges) {
    // The result numbers its vertices after the corners of the square, hence the shift. Sorting
    // the two ends makes the direction of the edge irrelevant.
    if (!s.edges.contains(std::minmax(edge.vertex_a + kMesh2dCornerCount, edge.vertex_b + kMesh2dCornerCount))) {
      return testing::AssertionFailure() << "edge " << edge.vertex_a << "-" << edge.vertex_b << " is missing";
    }
  }
  // Checked for each triangle, because in the total alone an inverted one could be made up for by
  // others that overlap.
  if (!(s.smallest_uv_area > 0)) return testing::AssertionFailure() << "a triangle has area " << s.smallest_uv_area;
  if (std::abs(s.uv_area - uv_area) > 1e-9) return testing::AssertionFailure() << "the area is " << s.uv_area;
  return testing::AssertionSuccess();
}

// Shared with the random faces further down, which pick one of these by seed.
const options kVariants[] = {
    {},
    {{"optimise", "0"}},
    {{"optimisation_level", "1"}},
    {{"meshflow", "1"}},
    {{"max_size", "0.13"}},
    {{"respect_chordal_error", "1"}, {"tight_uv_mode", "2"}},
};

TEST(Triangles, FillASquareWithAndWithoutAHole) {
  for (const options& variant : kVariants) {
    SCOPED_TRACE(&variant - kVariants);
    test_face square(0.1), frame(0.1);
    for (test_face* face : {&square, &frame}) {
      set_options(*face, variant);
      face->add_loop(rectangle({0, 0}, {1, 1}, 10, 10));
    }
    frame.add_loop(rectangle({0.3, 0.3}, {0.7, 0.7}, 4, 4));

    ASSERT_TRUE(tiles(square, 1));
    const survey s(square);
    // With n vertices inside a loop of 40 there are 2n + 40 - 2 triangles, whatever the
    // arrangement.
    EXPECT_EQ(s.triangles, 2 * (vx_count(s.vertices) - 40) + 38);
    EXPECT_GT(s.share_of_edges_near(0.1), 0.9);
    // A plane with an even parametrisation does not switch this on, not even in the variant that
    // sets tight_uv_mode.
    EXPECT_FALSE(square.session.tight_uvs);
    ASSERT_TRUE(tiles(frame, 0.84));
    // A ring has one hole, so vertices - edges + triangles is 0. A hole that was filled in would
    // give 1.
    EXPECT_EQ(survey(frame).euler_characteristic(), 0);
  }
}

TEST(Triangles, AreNearlyEquilateralAtTheWantedSize) {
  test_face face(0.01);
  face.add_loop(rectangle({0, 0}, {1, 1}, 100, 100));
  ASSERT_TRUE(tiles(face, 1));
  const survey s(face);
  EXPECT_GE(s.share_of_edges_near(0.01), 0.95);
  EXPECT_GE(s.mean_shape, 0.95);
}

TEST(Triangles, AreIsotropicInSpaceOnAShearedParametrisation) {
  test_face face(0.05);
  face.surface = [](vec2 uv) { return surface_point{{30 * uv.x + 0.5 * uv.y, uv.y, 0}, {30, 0, 0}, {0.5, 1, 0}}; };
  // The counts follow from lengths in space: 30 · 0.1 / 0.05 = 60 along u, and √(0.5² + 1²) / 0.05
  // = 22.4 along v, cut to 22.
  face.add_loop(rectangle({0, 0}, {0.1, 1}, 60, 22));
  ASSERT_TRUE(tiles(face, 0.1));
  const survey s(face);
  EXPECT_GE(s.share_of_edges_near(0.05), 0.95);
  EXPECT_GE(s.mean_shape, 0.95);
}

TEST(Triangles, StretchWithTheMetric) {
  test_face face;
  face.use_metric([](vec2) { return kelvra_metric{{1, 0, 0}, {0, 1, 0}, {0.2f, 0.02f, 0.2f}}; });
  set_options(face, {{"anisotropic_ratio", "inf"}});
  // 5 and 50 segments match the wanted 0.2 along x and 0.02 along y, so the boundary does not work
  // against the metric. The metric has to be in place by now, since each added vertex samples it.
  face.add_loop(rectangle({0, 0}, {1, 1}, 5, 50));
  ASSERT_TRUE(tiles(face, 1));
  vec2 total;
  // Absolute values, because the stored sides may point either way and would otherwise cancel.
  for (const auto& [ends, side] : survey(face).edges) total += {std::abs(side.x), std::abs(side.y)};
  EXPECT_GT(total.x, 4 * total.y);
}

TEST(Triangles, KeepInternalEdges) {
  test_face face(0.1);
  face.add_loop(rectangle({0, 0}, {1, 1}, 10, 10));
  // An open chain of three edges about 0.104 long, with both ends free inside the square. It takes
  // no area away, so the expected total stays 1.
  face.add_chain({{0.3, 0.4}, {0.4, 0.43}, {0.5, 0.46}, {0.6, 0.49}});
  ASSERT_TRUE(tiles(face, 1));
  EXPECT_GT(survey(face).share_of_edges_near(0.1), 0.9);
}

TEST(Triangles, FailOnASizeThatIsNotPositive) {
  for (const double bad : {-1.0, 0.0, std::nan("")}) {
    // From -1 the size is bad on the whole square; from 0.5 it is good on the left half, so the
    // failure may only show up part of the way.
    for (const double from_u : {-1.0, 0.5}) {
      test_face face;
      face.size = [=](vec2 uv) { return uv.x < from_u ? 0.1 : bad; };
      face.add_loop(rectangle({0, 0}, {1, 1}, 10, 10));
      EXPECT_EQ(face.compute(), VX_ERROR) << bad << " from " << from_u;
    }
  }
}

// The rectangle from the origin to `extent`, whose two sides along v are one seam.
void add_periodic_boundary(test_face& face, vec2 extent, int around, int along, mesh2d_edge_type end_type) {
  const polygon points = rectangle({0, 0}, extent, around, along);
  // Half of the outline is one end followed by one side of the seam; the second half repeats that
  // pattern in the opposite direction.
  const int count = vx_count(points), half = around + along;
  for (const vec2 point : points) face.add_vertex(point);
  for (int i = 0; i < count; ++i) {
    const bool on_seam = i % half >= around;
    face.add_edge(i + 1, (i + 1) % count + 1, on_seam ? mesh2d_edge_type::boundary : end_type,
                  on_seam ? 1 : 2 + i / half);
  }
  // Gives each vertex on the left side the tag of the one at the same height on the right, which
  // is how the two are known as images of one point. With 3 around and 8 along there are 22
  // vertices: vertex 1 takes tag 4, vertex 22 takes tag 5, and so on up to vertex 15, which takes
  // tag 12.
  for (int j = 0; j <= along; ++j) face.session.boundary.vertex((count - j) % count + 1).tag = around + j + 1;
  face.session.has_periodicity = true;
}

// u is the angle and v the height.
void make_tube(test_face& face, double circumference, double height, int around, int along) {
  // The derivative along u has length r, not 1, so parameters and space differ in scale unless the
  // radius is 1. The surface is set before the boundary, whose points are evaluated as they are
  // added.
  face.surface = [r = circumference / (2 * pi)](vec2 uv) {
    const double c = r * std::cos(uv.x), s = r * std::sin(uv.x);
    return surface_point{{c, s, uv.y}, {-s, c, 0}, {0, 0, 1}};
  };
  add_periodic_boundary(face, {2 * pi, height}, around, along, mesh2d_edge_type::boundary);
}

TEST(Triangles, BridgeTheSeamOfANarrowCylinderOnly) {
  constexpr int kAlong = 8;
  for (const double circumference : {2.5, 6.0}) {
    test_face face(1);
    make_tube(face, circumference, kAlong, std::ceil(circumference), kAlong);
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    kelvra_mesh2d& mesh = face.mesh();
    // Counted before generation, so that the differences below are due to the bridges alone.
    const int vertices = mesh.vertex_count(), edges = mesh.edge_hash.count();

    ASSERT_EQ(kelvra_mesh2d_generate(mesh), VX_OK);
    ASSERT_EQ(kelvra_mesh2d_optimise_triangles(mesh), VX_OK);
    EXPECT_TRUE(is_valid(mesh));
    // Each of the heights 1 to 7 has a vertex on both images of the seam that can be joined across
    // the width; the ends at 0 and 8 are boundary already.
    const int bridges = circumference < 3 ? kAlong - 1 : 0;
    // Two new vertices cut a bridge into three edges, so seven bridges add 14 vertices and 21
    // edges.
    EXPECT_EQ(mesh.boundary_vertex_count, vertices + 2 * bridges);
    EXPECT_EQ(mesh.edge_hash.count(), edges + 3 * bridges);
    EXPECT_TRUE(std::ranges::all_of(mesh.edge_hash, &kelvra_mesh2d_edge_entry::present));
  }
}

TEST(Triangles, SeamBridgesStopAtAHole) {
  // The bridge at height 4 would cross two sides of the first hole, and run through two corners of the second.
  const polygon holes[] = {rectangle({0.6, 3.8}, {1, 4.3}), {{0.6, 4}, {0.8, 3.8}, {1, 4}, {0.8, 4.2}}};
  for (const polygon& hole : holes) {
    test_face face(1);
    make_tube(face, 2.5, 8, 3, 8);
    face.add_loop(hole);
    // The unrolled tube covers 2π · 8 = 16π in the parameters, whatever its radius.
    EXPECT_TRUE(tiles(face, 16 * pi - polygon_area(hole)));
  }
}

// A mapped grid is taken in without the fronts, and its quadrilaterals are then optimised by flips that keep to the
// seam: the images of the seam's points must be known on that road too.
TEST(Triangles, KnowTheSeamImagesOfAMappedGrid) {
  constexpr int kAround = 4;
  for (const bool periodic : {true, false}) {
    SCOPED_TRACE(periodic);
    test_face face(1);
    make_tube(face, 6.0, 2, kAround, 2);
    // Overrides what make_tube has set. The paired tags stay, so the flag alone makes the
    // difference between the two rounds.
    face.session.has_periodicity = periodic;
    ASSERT_EQ(kelvra_face_mesher_set_param(face.session, "element_generation", "full_quad"), VX_OK);
    ASSERT_EQ(kelvra_face_mesher_build_mesh2d(face.session), VX_OK);
    vx_owned<vornix_mesh> mapped;
    ASSERT_EQ(kelvra_face_mesher_quadmap(face.session, mapped), VX_OK);
    ASSERT_TRUE(mapped);
    ASSERT_EQ(kelvra_face_mesher_mesh_boundary(face.session, true), VX_OK);
    ASSERT_EQ(kelvra_mesh2d_import_mesh(face.mesh(), mapped.get()), VX_OK);
    // The second vertex of the bottom ends the boundary edge from the seam's first image, at the origin; joined to
    // the second image, at the far corner of the bottom, it would have two edges on the same two points.
    const int next_to_seam = 2 + kMesh2dCornerCount, far_image = kAround + 1 + kMesh2dCornerCount;
    EXPECT_EQ(kelvra_mesh2d_lies_on_other_images(face.mesh(), next_to_seam, far_image), periodic);
    // Vertex 3 is in the middle of the bottom and has no second image, so the answer is no with or
    // without the seam.
    EXPECT_FALSE(kelvra_mesh2d_lies_on_other_images(face.mesh(), next_to_seam, 3 + kMesh2dCornerCount));
  }
}

TEST(Triangles, TagsBeyondSixteenBitsMakeNoSeam) {
  test_face face(1);
  face.add_loop(rectangle({0, 0}, {2, 2}, 2, 2));
  face.session.has_periodicity = true;
  // Vertices 4 and 8 are the midpoints of the right and left sides, at the same height. The tag
  // becomes 8 + 65536, which equals 8 in its low sixteen bits only, so a comparison cut to sixteen
  // bits would take the two for images of one point.
  face.session.boundary.vertex(4).tag = face.session.boundary.vertex(8).tag + 0x10000;
  ASSERT_EQ(face.mesh_boundary(), VX_OK);
  ASSERT_EQ(kelvra_mesh2d_generate(face.mesh()), VX_OK);
  // Only the 8 boundary edges; a bridge across the square would have added to them.
  EXPECT_EQ(face.mesh().edge_hash.count(), 8);
}

// Rows of equilateral triangles run round the tube, the worst direction for an edge. Turning those edges along the tube
// costs shape, but no vertex.
TEST(Triangles, TradeShapeForChordalErrorOnlyWhenAsked) {
  constexpr int kAround = 40;
  double mean_sag[2], mean_shape[2];
  for (const int asked : {0, 1}) {
    test_face face(2 * pi / kAround);
    make_tube(face, 2 * pi, 2, kAround, 13);
    face.session.respect_chordal_error = asked;
    ASSERT_TRUE(tiles(face, 4 * pi));
    const survey s(face);
    double total = 0;
    // The sag of a chord c on a unit circle is 1 - √(1 - c² / 4): about 0.0031 for an edge round
    // the tube, 1/40 of a turn long, and 0 for one along the axis. The height is left out because
    // the cylinder is straight that way.
    for (const auto& [ends, side] : s.edges) total += 1 - std::sqrt(1 - (side.x * side.x + side.y * side.y) / 4);
    mean_sag[asked] = total / s.edges.size();
    mean_shape[asked] = s.mean_shape;
  }
  EXPECT_GT(mean_shape[0], 0.95);
  EXPECT_GT(mean_shape[1], 0.6);
  EXPECT_LT(mean_sag[1], 0.7 * mean_sag[0]);
}

TEST(Triangles, CoverASphereUpToItsPoles) {
  for (const char* mode : {"0", "1", "2"}) {
    SCOPED_TRACE(mode);
    test_face face(pi / 20);
    face.surface = [](vec2 uv) {
      const vec3 radial{std::cos(uv.x), std::sin(uv.x), 0}, up{0, 0, 1};
      // At v = 0 and v = π the sine vanishes, and the derivative along u with it: each end of the
      // parameter rectangle is a single point in space, which is why its edges are added as
      // degenerate.
      const double s = std::sin(uv.y), c = std::cos(uv.y);
      return surface_point{s * radial - c * up, s * cross(up, radial), c * radial + s * up};
    };
    set_options(face, {{"tight_uv_mode", mode}});
    add_periodic_boundary(face, {2 * pi, pi}, 6, 20, mesh2d_edge_type::degenerate);
    // The area is that of the parameter rectangle, 2π by π, not that of the sphere.
    ASSERT_TRUE(tiles(face, 2 * pi * pi));
    EXPECT_GT(survey(face).share_of_edges_near(pi / 20), 0.9);
  }
}

TEST(Triangles, CoverAPlaneWhoseParametrisationAlmostStalls) {
  // The u at which x = u³ + 0.01 u, by Cardano's formula.
  const auto u_at = [](double x) {
    // The term under the root stays positive for every x, so there is one real solution and both
    // cube roots are real.
    const double root = std::sqrt(x * x / 4 + 1e-6 / 27);
    return std::cbrt(x / 2 + root) + std::cbrt(x / 2 - root);
  };
  for (const char* mode : {"0", "1", "2"}) {
    SCOPED_TRACE(mode);
    test_face face(0.1);
    face.surface = [](vec2 uv) {
      return surface_point{{std::pow(uv.x, 3) + 0.01 * uv.x, uv.y, 0}, {3 * uv.x * uv.x + 0.01, 0, 0}, {0, 1, 0}};
    };
    set_options(face, {{"tight_uv_mode", mode}, {"optimisation_level", "1"}});
    polygon boundary = rectangle({-1, 0}, {1, 1}, 20, 10);
    // The points are laid out 0.1 apart in space and then moved to the u that gives them. From x =
    // 0 to 0.1 u grows by 0.46, but from 0.9 to 1 by only 0.035.
    for (vec2& point : boundary) point.x = u_at(point.x);
    face.add_loop(boundary);
    ASSERT_TRUE(tiles(face, polygon_area(boundary)));
    // Expected in all three modes, unlike on the evenly parametrised square.
    EXPECT_TRUE(face.session.tight_uvs);
    EXPECT_GT(survey(face).share_of_edges_near(0.1), 0.95);
  }
}

// A polygon that is star-shaped from its centre, its sides cut to the size.
polygon random_star(std::mt19937& random, vec2 centre, double radius, const std::function<double(vec2)>& size) {
  const auto between = [&](double low, double high) { return low + (high - low) * random() / random.max(); };
  const int count = 6 + random() % 12;
  polygon corners, points;
  for (int i = 0; i < count; ++i) {
    // Each corner moves by less than one step of the turn, at most half of it, so the angles keep
    // rising and the outline cannot cross itself. With six corners or more, neighbours are at most
    // 90 degrees apart, which keeps the centre inside.
    const double angle = 2 * pi * (i + between(0, 0.5)) / count;
    corners.push_back(centre + radius * between(0.5, 1) * vec2{std::cos(angle), std::sin(angle)});
  }
  for (int i = 0; i < count; ++i) {
    const vec2 a = corners[i], b = corners[(i + 1) % count];
    // The size is taken at the middle of the side only, and rounding up gives at least one
    // segment.
    const int segments = std::ceil(distance(a, b) / size(midpoint(a, b)));
    for (int k = 0; k < segments; ++k) points.push_back(lerp(a, b, 1.0 * k / segments));
  }
  return points;
}

// Without optimisation the fronts start from the triangulation of the boundary made Delaunay in the metric: on the
// torus, whose parameters stretch space unevenly, the plain one leaves triangles of shape 0.44 that no insertion
// removes; the metric one leaves none below 0.49.
TEST(Triangles, WithoutOptimisationStartFromAMetricDelaunayBoundary) {
  mesher_run run("torus");
  ASSERT_EQ(run.compute({{"optimisation", "no"}}), VORNIX_OK) << run.log();
  const mesh_report report = run.report();
  EXPECT_TRUE(is_sound_solid(report, 0));
  // The limit lies between the two shapes named above, 0.44 and 0.49, so it tells one start from
  // the other.
  EXPECT_GT(report.triangle_quality.min, 0.47);
}

// Interior edges of the domain whose opposite vertex stands inside the other triangle's circle in the metric.
int count_metric_non_delaunay_edges(const kelvra_mesh2d& mesh) {
  int count = 0;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (!mesh.is_usable(t)) continue;
    for (int k = 0; k < 3; ++k) {
      const int n = mesh.triangles[t].neighbours[k];
      // Skipping lower numbers counts each edge once, from its lower-numbered triangle, and drops
      // anything below 1 before it is used as an index. Constrained edges are left out because the
      // boundary has to keep them whether they are Delaunay or not.
      if (n < t || !mesh.is_usable(n) || mesh.triangles[t].is_constrained(k)) continue;
      const kelvra_mesh2d_diamond d = kelvra_mesh2d_diamond_at(mesh, t, k);
      count += kelvra_mesh2d_in_metric_circle(mesh, d.a, d.b, d.c, mesh.uv(d.w), mesh.vertex_metrics[d.w]);
    }
  }
  return count;
}

// Without optimisation the fronts set out from the triangulation of the boundary made Delaunay in the metric. The
// recovery of a jagged boundary leaves edges that are not; on a stretched metric the flips towards the best shapes in
// (u,v) would leave many more.
TEST(Triangles, TheFirstFrontsOfAnUnoptimisedFaceMeetATriangulationDelaunayInTheMetric) {
  test_face face;
  face.use_metric([](vec2) { return kelvra_metric{{1, 0, 0}, {0, 1, 0}, {0.2f, 0.02f, 0.2f}}; });
  set_options(face, {{"anisotropic_ratio", "inf"}, {"optimise", "0"}});
  polygon outline;
  for (int i = 0; i < 60; ++i) {
    // The reach jumps between 0.5 and 1.5 from one point to the next, which makes the outline
    // jagged while the angle keeps rising.
    const double angle = 2 * pi * i / 60, reach = 1 + 0.5 * std::sin(7.3 * i);
    outline.push_back({0.5 + 0.5 * reach * std::cos(angle), 0.5 + 0.3 * reach * std::sin(angle)});
  }
  face.add_loop(outline);
  // Observes the mesh from inside the generation, through the session's interrupt callback. It
  // never asks for a stop.
  struct watch {
    const test_face* face;
    int boundary_vertices = 0;
    // Staying at -1 would mean that no poll saw the mesh without interior vertices, and the final
    // check for 0 would then fail as well.
    int at_start = -1;  // at the last poll before the first interior vertex
    static vornix_status poll(int32_t* stop, void* data) {
      watch& self = *static_cast<watch*>(data);
      const kelvra_mesh2d& mesh = *self.face->session.mesh2d;
      // Each poll overwrites the last one until a vertex is added, so what remains is the state
      // the first fronts met.
      if (mesh.vertex_count() == self.boundary_vertices) self.at_start = count_metric_non_delaunay_edges(mesh);
      *stop = 0;
      return VORNIX_OK;
    }
  };
  watch seen{&face, kMesh2dCornerCount + 60};
  face.session.interrupt_fn = watch::poll;
  face.session.interrupt_data = &seen;
  ASSERT_EQ(face.mesh_boundary(), VX_OK);
  // The poll recognises the start by this count, so the boundary stage must not have added
  // vertices of its own.
  ASSERT_EQ(face.mesh().vertex_count(), seen.boundary_vertices);
  // Without this the zero at the end would prove nothing, since there might have been no edge to
  // flip.
  ASSERT_GT(count_metric_non_delaunay_edges(face.mesh()), 0) << "the recovery of the boundary left none to flip";
  ASSERT_EQ(kelvra_mesh2d_generate(face.mesh()), VX_OK);
  // `seen` is destroyed before `face`, so the session must not keep a callback that points to it.
  face.session.interrupt_fn = nullptr;
  EXPECT_EQ(seen.at_start, 0);
}

TEST(Triangles, KeepRandomFacesValid) {
  for (int seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    test_face face;
    // The focus lies within half a unit of the origin along each axis, and the size grows with the
    // distance from it: 0.005 to 0.05 at the focus, plus 0.05 to 0.4 per unit.
    const vec2 focus{random() % 100 / 100.0 - 0.5, random() % 100 / 100.0 - 0.5};
    const double finest = 0.005 * (1 + random() % 10), growth = 0.05 * (1 + random() % 8);
    face.size = [=](vec2 uv) { return finest + growth * distance(uv, focus); };
    // Six variants over 300 seeds give each of them 50 faces.
    set_options(face, kVariants[seed % std::size(kVariants)]);

    const polygon outline = random_star(random, {0, 0}, 1, face.size);
    face.add_loop(outline);
    double area = polygon_area(outline);
    for (const double side : {-1, 1}) {
      if (random() % 3 == 0) continue;
      // The holes reach 0.17 + 0.16 = 0.33 from the origin at most, while the outline stays at
      // least 0.5 · cos 45° = 0.35 away, so they cannot touch it. Between the two holes 0.02 is
      // left.
      const polygon hole = random_star(random, {0.17 * side, 0}, 0.16, face.size);
      face.add_loop(hole);
      area -= polygon_area(hole);
    }

    // The stages are run one by one instead of through compute, so that a mesh broken by
    // generation is not put down to optimisation.
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    ASSERT_EQ(kelvra_mesh2d_generate(face.mesh()), VX_OK);
    ASSERT_TRUE(is_valid(face.mesh()));
    ASSERT_EQ(kelvra_mesh2d_optimise_triangles(face.mesh()), VX_OK);
    ASSERT_TRUE(is_valid(face.mesh()));
    ASSERT_NEAR(region_area(face.mesh(), mesh2d_region::inside), area, 1e-9);
  }
}

}  // namespace
