// Boundary layers: on the working mesh right after they have grown, and in the finished mesh.
#include <random>

#include "mesh2d/quads/quads.h"
#include "test_face.h"
#include "validator.h"

namespace {

// The thickness is summed layer by layer, which also holds for a growth of 1, where the closed
// formula would divide by zero. Three layers from 0.002 with growth 2 give 0.002 + 0.004 + 0.008 =
// 0.014.
kelvra_boundary_layer layers_on(int edge, int count, double first_height, double growth) {
  double thickness = 0;
  for (int i = 0; i < count; ++i) thickness += first_height * std::pow(growth, i);
  return {
      .edge_id = edge, .layer_count = count, .first_height = first_height, .growth = growth, .thickness = thickness};
}

// A rectangle from the origin, whose bottom, right, top and left sides are CAD edges 1 to 4.
struct layered_face : test_face {
  // To be filled before grow(), which passes them to the session ahead of meshing.
  std::vector<kelvra_boundary_layer> specs;

  using test_face::test_face;

  // To be called before any other points are added, since its edges count the vertices from 1.
  void add_rectangle(vec2 extent, int u_segments, int v_segments) {
    const polygon points = rectangle({0, 0}, extent, u_segments, v_segments);
    for (const vec2 point : points) add_vertex(point);
    const int count = vx_count(points);
    for (int i = 0; i < count; ++i) {
      // The first term picks the half of the loop and the second the side within it. With 4 by 1
      // segments there are 10 edges: 0 to 3 get side 0, 4 gets side 1, 5 to 8 get side 2 and 9
      // gets side 3.
      const int side = 2 * (2 * i / count) + (i % (count / 2) >= u_segments);
      add_edge(i + 1, (i + 1) % count + 1, mesh2d_edge_type::boundary, side + 1);
    }
  }

  void add_line(const polygon& points, int edge, mesh2d_edge_type type, bool closed = false) {
    // Read before the points go in, so that it is the number of the first of them.
    const int first = session.boundary.vertex_count() + 1, count = vx_count(points);
    for (const vec2 point : points) add_vertex(point);
    // An open line has one edge fewer than it has points; a closed one also gets the edge that the
    // modulo leads back to its first point.
    for (int i = 0; i < count - !closed; ++i) add_edge(first + i, first + (i + 1) % count, type, edge);
  }

  // Grows the layers in the triangulation of the boundary, which must stay valid and keep its area.
  testing::AssertionResult grow(const char* elements = "quad_dominant") {
    session.layer_specs = specs;
    if (kelvra_face_mesher_set_param(session, "element_generation", elements) != VX_OK || mesh_boundary() != VX_OK) {
      return testing::AssertionFailure() << "no boundary";
    }
    const double area = region_area(mesh(), mesh2d_region::inside);
    // Set before the layers add vertices of their own, so that the count covers just what the
    // boundary brought.
    mesh().boundary_vertex_count = mesh().vertex_count();
    if (kelvra_mesh2d_boundary_layers(mesh(), false) != VX_OK) return testing::AssertionFailure() << "no layers";
    // A changed area is recorded as a failure of its own, while the returned result speaks only
    // for the validity of the mesh.
    EXPECT_NEAR(region_area(mesh(), mesh2d_region::inside), area, 1e-9);
    return is_valid(mesh());
  }

  // An origin can have several rays, as on an inner edge that grows both ways, or none. The mesh
  // must have layers: they stay null when no spec names an edge of the face.
  std::vector<kelvra_layer_ray> rays_at(vec2 uv) {
    std::vector<kelvra_layer_ray> rays;
    std::ranges::copy_if(mesh().layers->rays, std::back_inserter(rays),
                         [&](const auto& ray) { return distance(mesh().to_raw(mesh().uv(ray.origin)), uv) < 1e-9; });
    return rays;
  }

  // From the origin, in space.
  vec3 step(const kelvra_layer_ray& ray, int level) {
    return mesh().xyz(ray.vertex_at(level)) - mesh().xyz(ray.origin);
  }

  // Counts triangles and not elements, so a quadrilateral adds 2 to the paired count. Partner 0
  // means that the triangle stands alone.
  int layer_triangles(bool paired) {
    int count = 0;
    for (int t = 1; t <= mesh().triangle_count(); ++t) {
      count +=
          mesh().is_usable(t) && mesh().triangles[t].lock == mesh2d_lock::layer && (mesh().partner(t) != 0) == paired;
    }
    return count;
  }
};

#define EXPECT_AT(point, ...) EXPECT_LT(distance(point, vec3{__VA_ARGS__}), 1e-9)

// Space is stretched by 4 along v, so a first height of 0.002 is only 0.0005 in the parameters;
// layers measured there would come out four times too thick.
TEST(Layers, HeightsFollowTheProgressionInSpace) {
  layered_face face(0.1);
  face.surface = [](vec2 uv) { return surface_point{{uv.x, 0, 4 * uv.y}, {1, 0, 0}, {0, 0, 4}}; };
  face.add_rectangle({1, 0.25}, 10, 10);
  face.specs = {layers_on(1, 3, 0.002, 2)};
  ASSERT_TRUE(face.grow());

  const kelvra_layer_ray ray = face.rays_at({0.5, 0}).at(0);
  EXPECT_AT(face.step(ray, 1), 0, 0, 0.002);
  EXPECT_AT(face.step(ray, 2), 0, 0, 0.006);
  EXPECT_AT(face.step(ray, 3), 0, 0, 0.014);
  // The corner ray leans into the face at 45 degrees and is longer by sqrt(2), so that its top
  // keeps the full height of 0.014 above the bottom side.
  EXPECT_AT(face.step(face.rays_at({0, 0}).at(0), 3), 0.014, 0, 0.014);
  // Ten bottom edges with three layers give 30 quadrilaterals of two triangles, and the two ends
  // add one single triangle per layer.
  EXPECT_EQ(face.layer_triangles(true), 2 * 10 * 3);
  EXPECT_EQ(face.layer_triangles(false), 2 * 3);
}

TEST(Layers, StretchedAndShearedParametersDoNotThinThem) {
  layered_face face(0.1);
  face.surface = [](vec2 uv) { return surface_point{{uv.x + uv.y, 3 * uv.y, 0}, {1, 0, 0}, {1, 3, 0}}; };
  face.add_rectangle({2, 1}, 10, 10);
  const vec3 centre{1.5, 1.5, 0};
  polygon hole;
  for (int i = 0; i < 60; ++i) {
    // The hole is a circle in space, taken back to the parameters by inverting the surface: v = y
    // / 3 and u = x - y / 3.
    const vec3 p = centre + 0.25 * vec3{std::cos(vx_radians(6 * i)), std::sin(vx_radians(6 * i)), 0};
    hole.push_back({p.x - p.y / 3, p.y / 3});
  }
  face.add_line(hole, 5, mesh2d_edge_type::boundary, true);
  face.specs = {layers_on(5, 3, 0.002, 2)};
  ASSERT_TRUE(face.grow());
  ASSERT_EQ(face.mesh().layers->rays.size(), hole.size());
  for (const kelvra_layer_ray& ray : face.mesh().layers->rays) {
    // Radius 0.25 plus the thickness 0.014. The hole is a polygon that turns by 6 degrees at a
    // vertex, so a ray there is longer by 1 / cos(3 degrees), about 0.00002, which the tolerance
    // has to cover.
    EXPECT_NEAR(distance(face.mesh().xyz(ray.top()), centre), 0.264, 1e-4);
  }
}

TEST(Layers, TheLargerCountTakesTheCornerAndTrianglesStayUnpaired) {
  layered_face face(0.1);
  face.add_rectangle({1, 1}, 10, 10);
  face.specs = {layers_on(1, 3, 0.002, 1), layers_on(2, 300, 0.0001, 1)};
  ASSERT_TRUE(face.grow("triangle"));
  // The bottom side asks for 3 layers and the right one for 300, and they meet here. The ray takes
  // the 300 layers and their thickness of 300 * 0.0001 = 0.03 from both sides.
  const kelvra_layer_ray corner = face.rays_at({1, 0}).at(0);
  EXPECT_EQ(corner.layer_count, 300);
  EXPECT_AT(face.step(corner, 300), -0.03, 0.03, 0);
  EXPECT_EQ(face.layer_triangles(true), 0);
}

TEST(Layers, FacingLayersStopShortOfEachOtherAndKeepTheirRatio) {
  layered_face face(0.1);
  face.add_rectangle({1, 0.1}, 10, 1);
  // The tops would meet exactly, in the tenth pass.
  face.specs = {layers_on(1, 2, 0.025, 3), layers_on(3, 2, 0.025, 3)};
  ASSERT_TRUE(face.grow());
  const kelvra_layer_ray ray = face.rays_at({0.5, 0}).at(0);
  EXPECT_TRUE(ray.frozen);
  // Each side asks for 0.025 + 0.075 = 0.1, the whole height of the face, and gets about half of
  // it.
  EXPECT_NEAR(face.step(ray, 2).y, 0.05, 0.0051);
  // 0.025 / 0.1 as specified: the ray is shortened as a whole, not by cutting its upper layer.
  EXPECT_NEAR(face.step(ray, 1).y / face.step(ray, 2).y, 0.25, 1e-9);
}

TEST(Layers, RaysWithoutRoomOrAtAPoleAreDropped) {
  layered_face crowded(0.1);
  crowded.add_rectangle({1, 1}, 4, 4);
  // The layers are far thicker than the face is wide. Growing must still succeed, with nothing
  // grown.
  crowded.specs = {layers_on(1, 3, 100, 1)};
  ASSERT_TRUE(crowded.grow());
  EXPECT_EQ(crowded.layer_triangles(true) + crowded.layer_triangles(false), 0);

  layered_face pole(0.1);
  pole.add_rectangle({1, 1}, 4, 1);
  // With one segment along v, the last edge is the entire left side, so this turns CAD edge 4 into
  // a pole. The ray of the bottom side that starts there is dropped, its neighbour at 0.25 stays,
  // and the spec for edge 4 gets no rays.
  pole.session.boundary.edges.back().type = mesh2d_edge_type::degenerate;
  pole.specs = {layers_on(1, 3, 0.01, 1), layers_on(4, 3, 0.01, 1)};
  ASSERT_TRUE(pole.grow());
  EXPECT_TRUE(pole.rays_at({0, 0}).at(0).dropped);
  EXPECT_TRUE(pole.rays_at({0, 1}).empty());
  EXPECT_FALSE(pole.rays_at({0.25, 0}).at(0).dropped);

  layered_face elsewhere;
  elsewhere.add_rectangle({1, 1}, 1, 1);
  elsewhere.specs = {layers_on(9, 3, 0.01, 1)};
  ASSERT_TRUE(elsewhere.grow());
  EXPECT_FALSE(elsewhere.mesh().layers);
}

TEST(Layers, InnerEdgesGrowBothWaysAndFanOutAtTheirEnds) {
  layered_face face(0.1);
  face.add_rectangle({1, 1}, 10, 10);
  // Two of the four free ends face each other.
  face.add_line({{0.2, 0.5}, {0.3, 0.5}, {0.4, 0.5}}, 5, mesh2d_edge_type::internal);
  face.add_line({{0.5, 0.5}, {0.6, 0.5}, {0.7, 0.5}}, 6, mesh2d_edge_type::internal);
  face.specs = {layers_on(5, 2, 0.01, 1), layers_on(6, 2, 0.01, 1)};
  ASSERT_TRUE(face.grow());
  for (const double u : {0.2, 0.3, 0.4, 0.5}) {
    const std::vector<kelvra_layer_ray> rays = face.rays_at({u, 0.5});
    ASSERT_EQ(rays.size(), 2u);
    EXPECT_NEAR(std::abs(face.step(rays[0], 2).y), 0.02, 1e-9);
    // The two rays of a point are exact opposites, at the free ends too.
    EXPECT_AT(face.step(rays[0], 2) + face.step(rays[1], 2), 0, 0, 0);
  }
  // Four edges, two sides, two layers and two triangles to a quadrilateral. The fans below add one
  // single triangle per layer on both sides of the four free ends.
  EXPECT_EQ(face.layer_triangles(true), 2 * 4 * 2 * 2);
  EXPECT_EQ(face.layer_triangles(false), 4 * 2 * 2);
}

// A square with a jagged hole and a jagged inner line, with layers thin or far too thick on most edges.
void make_random_face(layered_face& face, unsigned seed) {
  std::mt19937 random(seed);
  const auto between = [&](double low, double high) { return low + (high - low) * random() / random.max(); };
  face.add_rectangle({1, 1}, 10, 10);
  polygon hole, line;
  for (int i = 0; i < 12; ++i) {
    // The hole reaches down to 0.6 - 0.25 = 0.35 at most and the line up to 0.25, so the two never
    // touch, whatever the seed.
    hole.push_back(vec2{0.5, 0.6} +
                   between(0.12, 0.25) * vec2{std::cos(vx_radians(30 * i)), std::sin(vx_radians(30 * i))});
  }
  for (int i = 2; i < 7; ++i) line.push_back({0.1 * i, between(0.15, 0.25)});
  face.add_line(hole, 5, mesh2d_edge_type::boundary, true);
  face.add_line(line, 6, mesh2d_edge_type::internal);
  for (int edge = 1; edge <= 6; ++edge) {
    const int count = random() % 5;
    // From about 0.0003 up to 1, the width of the square, so that layers without room are common.
    const double first_height = std::pow(10, between(-3.5, 0));
    if (count > 0) face.specs.push_back(layers_on(edge, count, first_height, between(1, 2)));
  }
}

TEST(Layers, RandomFacesStayValidToTheEnd) {
  for (unsigned seed = 0; seed < 60; ++seed) {
    for (const char* elements : {"triangle", "quad_dominant"}) {
      SCOPED_TRACE(testing::Message() << elements << ", seed " << seed);
      layered_face face(0.1);
      make_random_face(face, seed);
      ASSERT_TRUE(face.grow(elements));
      // Taken from the grown mesh before compute() runs, as the reference for the finished
      // elements.
      const double area = region_area(face.mesh(), mesh2d_region::inside);

      ASSERT_EQ(face.compute(), VX_OK);
      double covered = 0;
      for (const kelvra_mesh2d_element& element : face.elements()) {
        polygon corners;
        for (int k = 0; k < element.node_count; ++k)
          corners.push_back(face.session.result->vertex(element.vertices[k]).uv);
        // Corners in reverse order would give a negative area. With positive areas only, a sum
        // that matches the face leaves no room for an overlap, unless a gap of the same size hides
        // it.
        ASSERT_GT(polygon_area(corners), 0);
        covered += polygon_area(corners);
      }
      ASSERT_NEAR(covered, area, 1e-9);
    }
  }
}

}  // namespace
