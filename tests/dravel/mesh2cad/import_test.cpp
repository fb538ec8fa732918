#include "fixture.h"

namespace {

using face_flag = dravel_mesh2cad_face_flag;
using edge_flag = dravel_mesh2cad_edge_flag;

input_mesh one_triangle() {
  input_mesh m;
  m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({0, 1, 0});
  m.triangles.push_back({{1, 2, 3}});
  return m;
}

int count_edges(const dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_edge_flag flag) {
  return static_cast<int>(std::ranges::count_if(mesh.edges, [&](const auto& e) { return e.flags.any(flag); }));
}

}  // namespace

TEST_F(Mesh2cadTest, RefusesAnInvalidInputWithTheElementAtFault) {
  struct bad_input {
    const char* what;
    void (*spoil)(input_mesh&);
    int number;
    std::vector<int> data;
  };
  const bad_input cases[] = {
      {"undefined vertex", [](input_mesh& m) { m.triangles[0].vertices[2] = 4; }, -3002212, {}},
      {"repeated vertex", [](input_mesh& m) { m.triangles.push_back({{1, 3, 3}}); }, -3002222, {2}},
      {"no vertices", [](input_mesh& m) { m.vertices.clear(), m.triangles[0].vertices = {1, 2, 3}; }, -3002210, {}},
      {"undefined quadrilateral vertex", [](input_mesh& m) { m.quadrangles.push_back({{1, 2, 3, 9}}); }, -3002212, {}},
      {"degenerated quadrilateral", [](input_mesh& m) { m.quadrangles.push_back({{1, 2, 2, 3}}); }, -3002222, {1}},
      {"undefined edge vertex", [](input_mesh& m) { m.edges.push_back({{0, 1}}); }, -3002212, {}},
      {"coordinate not a number", [](input_mesh& m) { m.vertices[1].z = std::nan(""); }, -3002211, {2}},
      {"infinite coordinate", [](input_mesh& m) { m.vertices[2].x = -vx_infinity; }, -3002211, {3}},
      {"coordinate whose square overflows", [](input_mesh& m) { m.vertices[0].y = 1e160; }, -3002211, {1}},
      {"quadrilateral folded onto itself", [](input_mesh& m) { m.quadrangles.push_back({{2, 1, 3, 1}}); }, -3002222,
       {1}},
  };
  for (const bad_input& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    input_mesh m = one_triangle();
    c.spoil(m);
    EXPECT_EQ(import(m), VX_ERROR);
    EXPECT_FALSE(road->structure);
    const auto found = numbered(c.number);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].integers, c.data);
  }
}

TEST_F(Mesh2cadTest, RefusesAClosedSurfaceThatFacesBothWaysNamingTheFewerElements) {
  const auto reverse = [](input_mesh::element& e) { std::reverse(e.vertices.begin(), e.vertices.end()); };
  const struct {
    const char* what;
    input_mesh mesh;
    int named;  // 0 when the mesh is taken
    const char* text;
  } cases[] = {
      {"the first triangle reversed", [&] {
         input_mesh m = cube_of_triangles();
         reverse(m.triangles[0]);
         return m;
       }(), 1, "triangle 1 faces against its neighbours on a closed surface (elements facing that way: 1)"},
      {"all triangles but one reversed", [&] {
         input_mesh m = cube_of_triangles();
         for (size_t t = 0; t < m.triangles.size(); ++t) {
           if (t != 6) reverse(m.triangles[t]);
         }
         return m;
       }(), 7, "triangle 7 faces"},
      {"a side of two triangles and a reversed quadrilateral", [&] {
         input_mesh m = cube_of_triangles();
         m.quadrangles.push_back({{1, 2, 4, 3}});  // the side z = 0, reversed
         m.triangles.erase(m.triangles.begin(), m.triangles.begin() + 2);
         return m;
       }(), 1, "quadrilateral 1 faces"},
      {"all reversed", [&] {
         input_mesh m = cube_of_triangles();
         for (auto& t : m.triangles) reverse(t);
         return m;
       }(), 0, ""},
      {"open, one triangle reversed", [&] {
         input_mesh m = square_grid(2);
         reverse(m.triangles[3]);
         return m;
       }(), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    if (c.named == 0) {
      EXPECT_EQ(import(c.mesh), VX_OK);
      continue;
    }
    EXPECT_EQ(import(c.mesh), VX_ERROR);
    const auto found = numbered(-3002224);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].integers, std::vector{c.named});
    EXPECT_NE(found[0].text.find(c.text), std::string::npos) << found[0].text;
  }
}

TEST_F(Mesh2cadTest, RefusesASubdomainSeededOnNoElement) {
  mesh.reset(one_triangle().make(context.get()));
  vornix_mesh_set_subdomain_count(mesh.get(), 1);
  vornix_mesh_set_subdomain_description(mesh.get(), 1, 3, 2000, 5, 1);
  road = dravel_mesh2cad_new(mesh.get(), session);
  EXPECT_EQ(dravel_mesh2cad_import_mesh(*road), VX_ERROR);
  EXPECT_EQ(numbered(-3002212).size(), 1u);
}

TEST_F(Mesh2cadTest, SplitsQuadrilateralsAlongTheirBetterDiagonal) {
  // A square ties: q1-q3 wins. A long rhombus is split along its short diagonal.
  input_mesh m;
  m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({1, 1, 0}), m.add({0, 1, 0});
  m.add({3, 0, 0}), m.add({4, -0.3, 0}), m.add({5, 0, 0}), m.add({4, 0.3, 0});
  m.quadrangles.push_back({{1, 2, 3, 4}, 7, true});
  m.quadrangles.push_back({{6, 7, 8, 5}, 8});
  ASSERT_EQ(import(m), VX_OK);
  const dravel_mesh2cad_mesh& s = structure();
  ASSERT_EQ(s.face_count(), 4);
  EXPECT_EQ(s.face(1).vertices, (std::array{2, 3, 4}));
  EXPECT_EQ(s.face(2).vertices, (std::array{4, 1, 2}));
  EXPECT_EQ(s.face(3).vertices, (std::array{6, 7, 8}));
  EXPECT_EQ(s.face(4).vertices, (std::array{8, 5, 6}));
  EXPECT_EQ(s.face_source_quadrilateral, (vx_int_array{1, 1, 2, 2}));
  EXPECT_EQ(s.quadrilateral_twins.get(1), 2);
  EXPECT_EQ(s.quadrilateral_twins.get(2), 1);
  EXPECT_EQ(s.required_face_count, 2u);
  EXPECT_TRUE(s.face(1).flags.any(face_flag::required) && !s.face(3).flags.any(face_flag::required));
  EXPECT_EQ(s.face(4).tag, 8);
}

// Only a cut whose two triangles face the quadrilateral's way keeps its orientation. A triangle without area faces no
// way: a quadrilateral with three corners on a line is cut along the diagonal that leaves none, and one without area
// is taken as its triangles would be; only one that crosses itself, every cut folding it onto itself, is refused.
TEST_F(Mesh2cadTest, CutsAQuadrilateralAlongADiagonalThatTurnsNoTriangleOver) {
  const struct {
    const char* what;
    std::array<vec3, 4> corners;
    std::array<int, 3> first_half;  // all 0 when the quadrilateral is refused
  } cases[] = {
      {"a dart, whose 1-3 lies outside it", {{{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {2, 3, 0}}}, {2, 3, 4}},
      {"a dart, whose 2-4 lies outside it", {{{2, 1, 0}, {4, 0, 0}, {2, 3, 0}, {0, 0, 0}}}, {1, 2, 3}},
      {"corners 1, 2 and 3 on a line", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}}, {2, 3, 4}},
      {"corners 2, 3 and 4 on a line", {{{1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, {1, 2, 3}},
      {"every corner on a line", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}}, {2, 3, 4}},
      {"a bow-tie", {{{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}}, {0, 0, 0}},
      {"a bow-tie with a corner off its plane", {{{0, 0, 0}, {1, 1, 0}, {1, 0, 0.05}, {0, 1, 0}}}, {0, 0, 0}},
      // Its halves along 1-3 lie 139 degrees apart, on the two sides of a tent's ridge; along 2-4 they cut across
      // the ridge, 97 degrees apart: the first has the better shapes.
      {"warped across a ridge of 41 degrees",
       {{{0, 0, 1}, {1, -0.056082701922720704, 0.85}, {1, 0, 1}, {1, 0.3738846794848047, 0}}},
       {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    input_mesh m;
    for (const vec3 corner : c.corners) m.add(corner);
    m.quadrangles.push_back({{1, 2, 3, 4}});
    const bool refused = c.first_half[0] == 0;
    ASSERT_EQ(import(m), refused ? VX_ERROR : VX_OK);
    EXPECT_EQ(numbered(-3002225).size(), refused ? 1u : 0u);
    if (!refused) {
      EXPECT_EQ(structure().face(1).vertices, c.first_half);
    }
  }
}

TEST_F(Mesh2cadTest, CutsAQuadrilateralWhereNoSideIsAndAlongAnInputEdge) {
  // The unit square 1 2 3 4 ties, and is cut along 2-4 unless the rest of the mesh says otherwise. Vertices 5 and 6
  // stand above and below its centre.
  const struct {
    const char* what;
    void (*add)(input_mesh&);
    std::array<int, 3> first_half;
  } cases[] = {
      {"alone", [](input_mesh&) {}, {2, 3, 4}},
      {"2-4 a side of a triangle", [](input_mesh& m) { m.triangles.push_back({{2, 4, 5}}); }, {1, 2, 3}},
      {"2-4 the cut of an earlier quadrilateral", [](input_mesh& m) { m.quadrangles.insert(m.quadrangles.begin(), {{5, 2, 6, 4}}); },
       {1, 2, 3}},
      {"1-3 an input edge", [](input_mesh& m) { m.edges.push_back({{3, 1}}); }, {1, 2, 3}},
      {"1-3 an input edge and a side of a triangle",
       [](input_mesh& m) { m.edges.push_back({{1, 3}}), m.triangles.push_back({{1, 3, 5}}); }, {2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    input_mesh m;
    m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({1, 1, 0}), m.add({0, 1, 0});
    m.add({0.5, 0.5, 0.8}), m.add({0.5, 0.5, -0.8});
    m.quadrangles.push_back({{1, 2, 3, 4}});
    c.add(m);
    ASSERT_EQ(import(m), VX_OK);
    const dravel_mesh2cad_mesh& s = structure();
    EXPECT_EQ(s.face(s.face_count() - 1).vertices, c.first_half);
  }
}

// The centre of a second-order quadrilateral is the node of its cut alone: its other diagonal, here a side of a
// triangle, keeps the triangle's node.
TEST_F(Mesh2cadTest, GivesTheCentreOfASecondOrderQuadrilateralToItsCutAlone) {
  input_mesh m;
  m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({1, 1, 0}), m.add({0, 1, 0}), m.add({0.5, 0.5, 0.8});
  for (int node = 6; node <= 13; ++node) m.add({0.1 * node, 0, 0});
  m.triangles.push_back({{2, 4, 5}});
  m.quadrangles.push_back({{1, 2, 3, 4}});
  mesh.reset(m.make(context.get()));
  const int32_t triangle_nodes[] = {6, 7, 8}, quadrilateral_nodes[] = {9, 10, 11, 12, 13};
  ASSERT_EQ(vornix_mesh_set_triangle_extra_vertices(mesh.get(), 1, VORNIX_EXTRA_VERTICES_TRIANGLE, triangle_nodes),
            VORNIX_OK);
  ASSERT_EQ(vornix_mesh_set_quadrangle_extra_vertices(mesh.get(), 1, VORNIX_EXTRA_VERTICES_QUADRANGLE,
                                                      quadrilateral_nodes),
            VORNIX_OK);
  session.input_mesh = mesh.get();
  road = dravel_mesh2cad_new(mesh.get(), session);
  ASSERT_EQ(dravel_mesh2cad_import_mesh(*road), VX_OK);
  const dravel_mesh2cad_mesh& s = structure();
  EXPECT_EQ(s.face(2).vertices, (std::array{1, 2, 3}));  // cut along 1-3, as 2-4 is a side of the triangle
  EXPECT_EQ(s.extra_vertex_map.get({2, 4}), 6);
  EXPECT_EQ(s.extra_vertex_map.get({1, 3}), 13);
}

TEST_F(Mesh2cadTest, LinksNeighboursInRingsAndFindsFreeEdges) {
  input_mesh m = cube_of_triangles();
  m.edges.push_back({{1, 8}, 1});  // across the cube: on no face
  m.edges.push_back({{1, 2}});  // a side of a face
  ASSERT_EQ(import(m), VX_OK);
  const dravel_mesh2cad_mesh& s = structure();
  for (const auto& f : s.faces) {
    for (int k = 1; k <= 3; ++k) {
      const int g = f.neighbour(k);
      ASSERT_NE(g, 0);
      EXPECT_EQ(s.face(g).edge(f.neighbour_edges[k - 1]).sorted(), f.edge(k).sorted());
    }
  }
  EXPECT_EQ(s.free_edge_count, 1u);
  EXPECT_EQ(s.free_edge_vertex_count, 2);
  EXPECT_TRUE(s.free_edge_graph.contains(8, 1) && s.free_edge_graph.contains(1, 8));

  // Three faces on one side: each sees the next, and none the one that sees it. The uses are listed by the parity
  // of face + local edge, so the ring runs 1, 3, 2.
  input_mesh fin;
  fin.add({0, 0, 0}), fin.add({0, 0, 1}), fin.add({1, 0, 0}), fin.add({0, 1, 0}), fin.add({-1, -1, 0});
  for (const int apex : {3, 4, 5}) fin.triangles.push_back({{1, 2, apex}});
  ASSERT_EQ(import(fin), VX_OK);
  const dravel_mesh2cad_mesh& t = structure();
  EXPECT_EQ(t.face(1).neighbour(3), 3);
  EXPECT_EQ(t.face(3).neighbour(3), 2);
  EXPECT_EQ(t.face(2).neighbour(3), 1);
  EXPECT_EQ(count_edges(t, edge_flag::ridge), 7);
}

// A free edge without a tag would be a wire of which the result keeps only the vertices: it joins no line, the run
// says how many it left out, and the box is the cube's, however far away it lies. A tagged one is kept, and counts.
TEST_F(Mesh2cadTest, LeavesOutFreeEdgesWithoutATag) {
  for (const int tag : {0, 7}) {
    SCOPED_TRACE(tag);
    messages.clear();
    input_mesh m = cube_of_triangles();
    const int a = m.add({1000, 0, 0}), b = m.add({1001, 0, 0});
    m.edges.push_back({{a, b}, tag});
    m.edges.push_back({{1, 8}, tag});  // across the cube
    ASSERT_EQ(import(m), VX_OK);
    const dravel_mesh2cad_mesh& s = structure();
    EXPECT_EQ(s.free_edge_count, tag == 0 ? 0u : 2u);
    EXPECT_EQ(s.edge(1).flags.any(edge_flag::left_out), tag == 0);
    const double diagonal = tag == 0 ? std::sqrt(3.0) : std::hypot(1001.0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(s.size, diagonal);
    EXPECT_DOUBLE_EQ(road->mesh_size, diagonal);
    const auto said = numbered(3008009);
    EXPECT_EQ(said.size(), tag == 0 ? 1u : 0u);
    for (const heard& m : said) EXPECT_EQ(m.integers, std::vector<int>{2});
  }
  // Of an input that was nothing else, nothing is left: it is empty.
  input_mesh lines;
  lines.add({0, 0, 0}), lines.add({1, 0, 0});
  lines.edges.push_back({{1, 2}});
  EXPECT_EQ(import(lines), VX_ERROR);
  EXPECT_TRUE(logged("Invalid input mesh : empty mesh"));
}

TEST_F(Mesh2cadTest, MarksRidgesAtFoldsBordersAndTagChanges) {
  // The cube folds by 90 degrees along its 12 sides, and nowhere else.
  ASSERT_EQ(import(cube_of_triangles()), VX_OK);
  EXPECT_EQ(count_edges(structure(), edge_flag::ridge), 12);
  EXPECT_TRUE(logged(" detected 12 ridges"));

  // Without folds, only the border and, with tags respected, the tag change are ridges.
  const auto left_right = [](vec3 p) { return p.x < 0.5 ? 1 : 2; };
  ASSERT_EQ(import(square_grid(4, left_right)), VX_OK);
  const dravel_mesh2cad_mesh& s = structure();
  EXPECT_EQ(count_edges(s, edge_flag::ridge), 16 + 4);
  for (const auto& e : s.edges) {
    const bool on_change = s.at(e.vertices.a).x == 0.5 && s.at(e.vertices.b).x == 0.5;
    if (on_change) {
      EXPECT_TRUE(e.flags.any(edge_flag::ridge));
    }
  }
  session.entity_options.clear(dravel_entity_option::respect_tags);
  ASSERT_EQ(import(square_grid(4, left_right)), VX_OK);
  EXPECT_EQ(count_edges(structure(), edge_flag::ridge), 16);
}

// A required input edge that bounds no face is a wire: a ridge, but not one to continue across the surface, on which
// one of its ends may not even lie.
TEST_F(Mesh2cadTest, KeepsRequiredWiresAsRidgesWithoutContinuingThem) {
  input_mesh m = square_grid(4);
  const int inside = 7;  // (0.25, 0.25, 0), which the grid line y = 0.25 runs through
  const int before = m.add({-0.25, 0.25, 0}), far = m.add({-0.5, 0.25, 0});
  m.edges.push_back({{before, inside}, 0, true});
  m.edges.push_back({{far, before}, 0, true});
  ASSERT_EQ(import(m), VX_OK);
  EXPECT_EQ(count_edges(structure(), edge_flag::ridge), 16 + 2);
  EXPECT_EQ(count_edges(structure(), edge_flag::particular_ridge), 0);
}

// An input edge drawn on the faces along a straight run of their sides stands for those sides, which classes end
// at; one that runs off the faces is a free edge.
TEST_F(Mesh2cadTest, LaysAnEdgeDrawnAlongSidesOfTheFacesOnThem) {
  // The grid's diagonals run from (i, j) to (i + 1, j + 1): vertex 1 is (0, 0), 6 (1/3, 1/3), 11 and 16 (1, 1).
  const struct {
    const char* what;
    vx_pair edge;
    std::vector<vx_pair> sides;  // that it lies on; none when it is free
  } cases[] = {
      {"the diagonal", {1, 16}, {{1, 6}, {6, 11}, {11, 16}}},
      {"the diagonal, backwards", {11, 1}, {{11, 6}, {6, 1}}},
      {"a border", {1, 4}, {{1, 2}, {2, 3}, {3, 4}}},
      {"beyond a corner", {1, 17}, {}},
  };
  // With tags respected, a side with a tag would count as a ridge again on its ends.
  session.entity_options.clear(dravel_entity_option::respect_tags);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    input_mesh m = square_grid(3);
    m.add({4.0 / 3, 4.0 / 3, 0});  // 17, beyond the corner (1, 1) on the diagonal, on no face
    m.edges.push_back({{c.edge.a, c.edge.b}, 5, true});
    ASSERT_EQ(classify(m), VX_OK);
    const dravel_mesh2cad_mesh& s = structure();
    const dravel_mesh2cad_edge& input = s.edge(1);
    EXPECT_EQ(s.free_edge_count, c.sides.empty() ? 1u : 0u);
    EXPECT_EQ(input.flags.any(edge_flag::on_faces), !c.sides.empty());
    for (const vx_pair side : c.sides) {
      const dravel_mesh2cad_edge& laid = s.edge(dravel_mesh2cad_mesh_find_edge(s, side));
      EXPECT_TRUE(laid.flags.all(edge_flag::ridge, edge_flag::required));
      EXPECT_EQ(laid.tag, 5);
      EXPECT_EQ(laid.input_number, 1);
    }
    // Each vertex counts the ridges that end at it once; only the input edge's ends are corners.
    if (c.sides.size() == 3 && c.edge.a == 1 && c.edge.b == 16) {
      EXPECT_EQ(s.vertex(6).ridge_count, 2);
      EXPECT_EQ(s.vertex(1).ridge_count, 3);
      EXPECT_FALSE(is_corner(6) || is_corner(11));
      EXPECT_NE(&class_of(1), &class_of(2));
    }
  }
}

// An input edge drawn on the faces across their triangles cuts them where it crosses their sides, and is then laid on
// the chain of sides that the cuts make. One that leaves the faces on its way, even after a stretch on them, or that
// crosses a required face, cuts nothing and is a free edge.
TEST_F(Mesh2cadTest, CutsTheFacesAlongAnEdgeDrawnAcrossThem) {
  // In an n x n grid, vertex (i, j) is at (i / n, j / n) and numbered j (n + 1) + i + 1.
  const auto ridge_across = [] {
    input_mesh m = square_grid(4);
    for (const int v : {3, 8, 13, 18}) m.edges.push_back({{v, v + 5}, 7, true});
    return m;
  };
  const auto trench = [] {
    input_mesh m = square_grid(4);
    for (vec3& p : m.vertices) p.z = p.x == 0.75 ? -0.01 : 0;
    return m;
  };
  const auto with_required = [](int triangle) {
    input_mesh m = square_grid(3);
    m.triangles[triangle - 1].required = true;
    return m;
  };
  const struct {
    const char* what;
    input_mesh mesh;
    vx_pair edge;
    int crossings;       // of sides; -1 when the edge stays free
    int on_the_way = 0;  // vertices of the grid that it runs through
    int across = 0;      // the vertex where it crosses the ridge x = 1/2, in the order of the new vertices
  } cases[] = {
      // From (0, 0) to (1, 2/3): across x = 1/3, y = 1/3 and x = 2/3.
      {"across several triangles", square_grid(3), {1, 12}, 3},
      {"the same, backwards", square_grid(3), {12, 1}, 3},
      // From (0, 0) to (1, 1/2), through (1/2, 1/4), across x = 1/4 and x = 3/4.
      {"through a vertex", square_grid(4), {1, 15}, 2, 1},
      // From (0, 0) to (1, 1/4): across x = 1/4, 1/3, 1/2, 2/3 and 3/4, at 1/2 a required edge.
      {"across a ridge", ridge_across(), {1, 10}, 5, 0, 3},
      // On the faces up to x = 1/2, then over the shallow trench between x = 1/2 and 1.
      {"over a shallow trench, off the faces", trench(), {1, 10}, -1},
      {"a chord of a cylinder", open_cylinder(8, 2), {1, 20}, -1},
      {"across a required face", with_required(9), {1, 12}, -1},
  };
  session.entity_options.clear(dravel_entity_option::respect_tags);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    input_mesh m = c.mesh;
    m.edges.insert(m.edges.begin(), {{c.edge.a, c.edge.b}, 5, true});
    ASSERT_EQ(classify(m), VX_OK);
    const dravel_mesh2cad_mesh& s = structure();
    const int vertices = vx_count(m.vertices), faces = vx_count(m.triangles) + 2 * vx_count(m.quadrangles);
    EXPECT_EQ(s.free_edge_count, c.crossings < 0 ? 1u : 0u);
    EXPECT_EQ(s.edge(1).flags.any(edge_flag::on_faces), c.crossings >= 0);
    EXPECT_EQ(s.vertex_count(), vertices + std::max(c.crossings, 0));
    EXPECT_EQ(s.face_count(), faces + 2 * std::max(c.crossings, 0));
    if (c.crossings < 0) continue;

    // The pieces tile the square, facing up, and see each other across every side they share.
    double area = 0;
    for (int f = 1; f <= s.face_count(); ++f) {
      const auto& [a, b, d] = s.face(f).vertices;
      const double up = cross(s.at(b) - s.at(a), s.at(d) - s.at(a)).z / 2;
      EXPECT_GT(up, 0) << "face " << f;
      area += up;
      for (int k = 1; k <= 3; ++k) {
        const int g = s.face(f).neighbour(k);
        if (g == 0) continue;
        EXPECT_EQ(s.face(g).edge(s.face(f).neighbour_edges[k - 1]).sorted(), s.face(f).edge(k).sorted());
        EXPECT_EQ(s.face(g).neighbour(s.face(f).neighbour_edges[k - 1]), f);
      }
    }
    EXPECT_NEAR(area, 1, 1e-12);

    // The edge lies on a path of sides from one end to the other, through each new vertex, which it alone ends at
    // unless it crosses the ridge there.
    std::map<int, int> ends_at;
    int laid = 0;
    const dravel_mesh2cad_edge_segment segment(s, c.edge);
    for (const dravel_mesh2cad_edge& e : s.edges) {
      if (e.input_number != 1 || e.flags.any(edge_flag::on_faces)) continue;
      ++laid;
      EXPECT_TRUE(e.flags.all(edge_flag::ridge, edge_flag::required));
      EXPECT_EQ(e.tag, 5);
      for (const int v : {e.vertices.a, e.vertices.b}) {
        ++ends_at[v];
        EXPECT_TRUE(segment.holds(s.at(v)));
      }
    }
    EXPECT_EQ(laid, c.crossings + c.on_the_way + 1);
    EXPECT_EQ(ends_at[c.edge.a], 1);
    EXPECT_EQ(ends_at[c.edge.b], 1);
    for (int v = vertices + 1; v <= s.vertex_count(); ++v) {
      const bool at_ridge = v == vertices + c.across;
      // What the host gives at the input's vertices it takes from the corners around it, weighted by where it lies.
      const dravel_mesh2cad_cut_vertex place = s.imported_vertices(v);
      vec3 at{0, 0, 0};
      double weight = 0;
      for (int i = 0; i < 3 && place.vertices[i] != 0; ++i) {
        EXPECT_LE(place.vertices[i], vertices);
        at = at + place.weights[i] * s.at(place.vertices[i]);
        weight += place.weights[i];
      }
      EXPECT_NEAR(weight, 1, 1e-15);
      EXPECT_LT(distance(at, s.at(v)), 1e-15);
      EXPECT_EQ(ends_at[v], 2);
      EXPECT_EQ(s.vertex(v).ridge_count, at_ridge ? 4 : 2);
      EXPECT_EQ(is_corner(v), at_ridge) << "vertex " << v;
    }
    if (c.across != 0) {
      // The ridge's side that the edge crossed is laid on its two pieces.
      const int ridge = dravel_mesh2cad_mesh_find_edge(s, {3, 8}), x = vertices + c.across;
      EXPECT_TRUE(s.edge(ridge).flags.any(edge_flag::on_faces));
      for (const vx_pair piece : {vx_pair{3, x}, vx_pair{x, 8}}) {
        EXPECT_EQ(s.edge(dravel_mesh2cad_mesh_find_edge(s, piece)).tag, 7);
      }
      EXPECT_NEAR(s.at(x).x, 0.5, 1e-15);
    }
  }
}

TEST_F(Mesh2cadTest, TakesAFoldOfExactlyTheRidgeAngleAsARidge) {
  // Two faces folded so that their normals make the angle, within the rounding of the constant.
  for (const auto& [angle, ridge] : {std::pair{44.0, false}, {45.0, true}, {46.0, true}}) {
    SCOPED_TRACE(angle);
    input_mesh m;
    const double a = angle * dravel_mesh2cad_pi / 180;
    m.add({0, 0, 0}), m.add({0, 1, 0}), m.add({1, 0, 0}), m.add({-std::cos(a), 0, std::sin(a)});
    m.triangles.push_back({{1, 3, 2}});
    m.triangles.push_back({{1, 2, 4}});
    ASSERT_EQ(import(m), VX_OK);
    const int shared = dravel_mesh2cad_mesh_find_edge(structure(), {1, 2});
    EXPECT_EQ(shared != 0 && structure().edge(shared).flags.any(edge_flag::ridge), ridge);
  }
}

TEST_F(Mesh2cadTest, ReportsACubeAsSixPlanes) {
  ASSERT_EQ(classify(cube_of_triangles()), VX_OK);
  EXPECT_TRUE(logged("   plane        : 6 entities made of 12 faces \n"));
  EXPECT_TRUE(logged("   flat         : 0 entities made of 0 faces \n"));
  EXPECT_TRUE(logged("   unclassified : 0 faces \n"));
  for (int v = 1; v <= 8; ++v) EXPECT_TRUE(is_corner(v)) << v;

  // Running it again gives the same.
  messages.clear();
  ASSERT_EQ(dravel_mesh2cad_create_classes(*road), VX_OK);
  EXPECT_TRUE(logged("   plane        : 6 entities made of 12 faces \n"));
}

TEST_F(Mesh2cadTest, FloodsAWholePlanarRegionIntoOneClass) {
  ASSERT_EQ(classify(square_grid(8)), VX_OK);
  EXPECT_TRUE(logged("   plane        : 1 entities made of 128 faces \n"));
  EXPECT_TRUE(logged("   single plane : 0 entities made of 0 faces \n"));
}

// A sliver too thin for a normal carries the walk of a plane on, over the faces that the plane takes: a strip of
// them across a planar region does not cut it in two.
TEST_F(Mesh2cadTest, FloodsAPlanarRegionAcrossAStripOfSlivers) {
  input_mesh m = square_grid(4);
  for (int j = 0; j <= 4; ++j) m.vertices[5 * j + 2].x = 0.25 + 1e-9;
  ASSERT_EQ(classify(m), VX_OK);
  EXPECT_TRUE(logged("   plane        : 1 entities made of 32 faces \n"));
}

TEST_F(Mesh2cadTest, LeavesAPlaneWhoseFaceStraysFromIt) {
  struct lift_case {
    double off;  // of the mesh size
    int plane_faces;
  };
  for (const auto [off, plane_faces] : {lift_case{0.5e-6, 32}, lift_case{2e-6, 0}, lift_case{2e-3, 0}}) {
    SCOPED_TRACE(off);
    input_mesh m = square_grid(4);
    m.vertices[6].z = off * std::sqrt(2.0);
    messages.clear();
    ASSERT_EQ(classify(m), VX_OK);
    int in_planes = 0;
    for (const auto& f : structure().faces) {
      in_planes += f.owner_class->is(dravel_mesh2cad_class_type::plane) && f.owner_class->faces.size() >= 2;
    }
    EXPECT_EQ(in_planes, plane_faces);
  }
}

TEST_F(Mesh2cadTest, FitsAFrameThatRecordsTheSeedsTurn) {
  for (const auto& [third, normal, orientation] :
       {std::tuple{3, vec3{0, 0, -1}, 1}, std::tuple{2, vec3{0, 0, 1}, -1}}) {
    input_mesh m;
    m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({0, 1, 0});
    m.triangles.push_back({{1, 5 - third, third}, 0, true});
    ASSERT_EQ(classify(m), VX_OK);
    const dravel_mesh2cad_class& cls = class_of(1);
    EXPECT_EQ(cls.plane.normal, normal);
    EXPECT_EQ(cls.plane.axis_u, (vec3{1, 0, 0}));
    EXPECT_EQ(cls.plane.axis_w, (vec3{0, 1, 0}));
    EXPECT_EQ(cls.orientation, orientation);
  }
}

TEST_F(Mesh2cadTest, KeepsAFaceWithoutPlaneOutOfEveryCount) {
  input_mesh m;
  m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({2, 0, 0});
  m.triangles.push_back({{1, 2, 3}});
  ASSERT_EQ(classify(m), VX_OK);
  EXPECT_TRUE(class_of(1).is(dravel_mesh2cad_class_type::unfit_seed));
  EXPECT_TRUE(logged(" Unable to classify face 1 (1 2 3)\n"));
  EXPECT_TRUE(logged("   unclassified : 0 faces \n"));
  EXPECT_TRUE(logged("   single plane : 0 entities made of 0 faces \n"));
}
