// How edges and wires are cut, seen from the host.
#include <numbers>

#include "support/mesher_run.h"
#include "util/geometry.h"

namespace {

// Runs round from the origin, so side 1 lies on y = 0, side 2 on x = 1, side 3 on y = 1 and side 4
// on x = 0. The tests below name sides by these numbers.
const example::cad_builder::loop kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

mesher_options with_size(const char* size, mesher_options more = {}) {
  // Goes in front, so that the options of a test come later and can override the size.
  more.insert(more.begin(), {{"physical_size_mode", "global"}, {"global_physical_size", size}});
  return more;
}

struct host : mesher_run {
  // `use_dravel` is set first, so a test can still turn it back on through its own options.
  explicit host(const mesher_options& options = {}) {
    set({{"use_dravel", "no"}});
    set(options);
  }

  // `auto*` deduces only from a pointer, hence the unary plus before the lambdas passed here; it
  // also keeps them free of captures. The cast hides the signature, so it must fit `type`. A
  // failed ASSERT leaves this helper only, and the test goes on.
  void add_size_map(int type, auto* function) {
    vornix_sizemap* map = vornix_sizemap_new(model.cad(), type, reinterpret_cast<vornix_sizemap_fn>(function), nullptr);
    ASSERT_EQ(vornix_kelvra_set_sizemap(session(), map), VORNIX_OK);
  }

  // Imposes vertices at these abscissae on the first edge of a unit square.
  void impose_bottom(vornix_cad_face* square, const std::vector<double>& positions) {
    vornix_cad_edge* bottom = nullptr;
    vornix_cad_face_get_edge(square, 1, &bottom);
    vornix_dcad_edge_discretization* imposed = nullptr;
    vornix_dcad_get_edge_discretization(dcad(), bottom, &imposed);
    // The positions include both ends, so five of them make four segments.
    vornix_dcad_edge_discretization_set_vertex_count(imposed, std::ssize(positions));
    vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
    for (int i = 0; i < std::ssize(positions); ++i) {
      // The bottom side runs from x = 0 to x = 1, so an abscissa is also the x coordinate. The two
      // must agree if the side is built differently.
      const vec3 xyz{positions[i], 0, 0};
      vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, i + 1, positions[i], nullptr, xyz.data());
    }
  }

  // The builder tags each edge and wire with its id.
  int segments(int curve) const {
    return static_cast<int>(std::ranges::count(snapshot().edges, curve, &mesh_element::tag));
  }

  // The default tolerance is for vertices that must be kept exactly where they were imposed; tests
  // on computed positions pass a wider one.
  bool has_vertex(vec3 xyz, double tolerance = 1e-12) const {
    return std::ranges::any_of(snapshot().points, [&](vec3 p) { return distance(p, xyz) < tolerance; });
  }
};

TEST(Boundaries, SquareSidesFollowThePhysicalSize) {
  const std::pair<mesher_options, int> cases[] = {
      {{}, 71},
      {with_size("0.24"), 4},
  };
  // A side of 1 at size 0.24 asks for 4.17 segments, which rounds to 4. The case without options
  // pins the size used when none is given.
  for (const auto& [options, segments] : cases) {
    for (const char* thin_strips : {"yes", "no"}) {
      host run(options);
      run.model.polygon(kUnitSquare);
      ASSERT_EQ(run.compute({{"optimize_thin_strips", thin_strips}}), VORNIX_OK) << run.log();
      for (int side = 1; side <= 4; ++side) EXPECT_EQ(run.segments(side), segments);
      // The second vertex up side 2 shows that the cuts are even: with 4 segments it is at y =
      // 0.5.
      EXPECT_TRUE(run.has_vertex({1, 2.0 / segments, 0}, 1e-6));
      // The number agrees with the Euler characteristic: 1 for a disc-like surface, 0 for the ring
      // further down and 2 for a closed box.
      EXPECT_TRUE(is_sound_surface(run.report(), 1));
      EXPECT_NEAR(run.report().area, 1, 1e-12);
    }
  }
}

TEST(Boundaries, ForcedChordalErrorRoundsTheCountUp) {
  host run(with_size("0.24", {{"force_chordal_error", "yes"}}));
  run.model.polygon(kUnitSquare);
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  // The same 4.17 segments as in the test above, now rounded up to 5.
  for (int side = 1; side <= 4; ++side) EXPECT_EQ(run.segments(side), 5);
}

TEST(Boundaries, CircleFollowsTheAngleAndTheChordalError) {
  // A chord of a unit circle cut in n strays from it by 1 - cos(pi / n). For an error of 0.001
  // that gives n = 70.2, hence 70.
  const std::pair<mesher_options, int> cases[] = {{{}, 23}, {{{"chordal_error", "0.001"}}, 70}};
  for (const auto& [options, segments] : cases) {
    host run(options);
    run.model.disc({}, 1);
    ASSERT_EQ(run.compute({{"geometric_size_mode", "global"}}), VORNIX_OK) << run.log();
    // Only the rim of the disc has triangles on one side, so the free sides are the segments of
    // the circle.
    EXPECT_EQ(run.report().free_sides, segments);
  }
}

TEST(Boundaries, MetricIsMeasuredAlongEachSide) {
  host run(mesher_options{{"metric", "anisotropic"}, {"physical_size_mode", "local"}});
  run.model.polygon(kUnitSquare);
  run.add_size_map(
      VORNIX_SIZEMAP_FACE_METRIC, +[](int32_t, const double*, double* metric, void*) -> vornix_status {
        // A term is 1 / size², so 100 means 0.1 along x and 25 means 0.2 along y: 10 segments on
        // side 1 and 5 on side 2. Measured this way the square is 10 by 5, and an equilateral
        // triangle of side 1 covers 0.433 of its 50 units, which gives the 115 below.
        std::ranges::copy(std::array{100.0, 0.0, 0.0, 25.0, 0.0, 25.0}, metric);
        return VORNIX_OK;
      });
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_EQ(run.segments(1), 10);
  EXPECT_EQ(run.segments(2), 5);
  // Some 115 triangles that are equilateral in the metric fill the square.
  EXPECT_NEAR(run.report().triangles, 115, 25);
}

TEST(Boundaries, CubeFacesShareTheVerticesOfTheirEdges) {
  // Without a gradation the ridges are lined with thin triangles, which the standard optimisation would collapse.
  const std::pair<mesher_options, int> cases[] = {
      {{}, 4},
      {{{"size_on_ridges", "0.05"}, {"optimisation_level", "low"}}, 20},
      {{{"size_on_ridges", "0.05"}, {"gradation", "1.3"}}, 20},
      {{{"gradation", "1.3"}, {"gradation_iterations", "0"}}, 4},
  };
  // 0.25 cuts an edge of the unit cube in 4 and 0.05 in 20. A gradation alone, without iterations,
  // leaves the count at 4.
  for (const auto& [options, segments] : cases) {
    host run(with_size("0.25", options));
    run.model.box({0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    for (int edge = 1; edge <= 12; ++edge) EXPECT_EQ(run.segments(edge), segments);
    // The surface closes only if neighbouring faces use the same vertices along their common edge.
    EXPECT_TRUE(is_sound_solid(run.report(), 2));
  }
}

TEST(Boundaries, SmoothJointIsNoRidge) {
  host run(with_size("0.25", {{"size_on_ridges", "0.05"}}));
  run.model.polygon(kUnitSquare);
  // The second face rises by 0.2 over a length of 1, so the two meet at about 11 degrees.
  run.model.polygon({{1, 0, 0}, {2, 0, 0.2}, {2, 1, 0.2}, {1, 1, 0}});
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  // The bottom belongs to one face only and is refined like a ridge, to 1 / 0.05 = 20. The joint,
  // side 2, keeps the general size of 0.25.
  EXPECT_EQ(run.segments(1), 20);
  EXPECT_EQ(run.segments(2), 4);
}

TEST(Boundaries, RidgesAreTheEdgesWhoseFacesMeetAtTheAngleOrMore) {
  // A box of diagonal 3 with edges of 1 and 2, whose faces all meet at exactly 90 degrees. The sizes of the ridges
  // and of the rest, 0.15 and 0.5, tell refined edges from the others, whatever the rounding of their counts.
  constexpr double kBetweenSizes = 0.3;
  // The pair 90 and 90.01 shows that an edge exactly at the angle is refined. `0r` refines
  // nothing, and the scope option limits refinement to marked faces. `0.05r` is 0.05 of the
  // diagonal, the same 0.15.
  const struct {
    mesher_options options;
    bool marked;  // the faces ask for their ridges to be refined
    bool refined;
  } cases[] = {
      {{{"size_on_ridges", "0.15"}}, false, true},
      {{{"size_on_ridges", "0.05r"}}, false, true},
      {{{"size_on_ridges", "0.15"}, {"refined_ridges_angle", "90"}}, false, true},
      {{{"size_on_ridges", "0.15"}, {"refined_ridges_angle", "90.01"}}, false, false},
      {{{"size_on_ridges", "0r"}}, false, false},
      {{{"size_on_ridges", "0.15"}, {"ridges_refinement_ovrin_scope", "yes"}}, false, false},
      {{{"size_on_ridges", "0.15"}, {"ridges_refinement_ovrin_scope", "yes"}}, true, true},
  };
  for (const auto& c : cases) {
    host run(with_size("0.5", c.options));
    for (vornix_cad_face* face : run.model.box({0, 0, 0}, {1, 2, 2})) {
      if (c.marked) vornix_cad_face_set_property(face, VORNIX_FACE_REFINE_RIDGES);
    }
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    const mesh_snapshot mesh = run.snapshot();
    for (int edge = 1; edge <= 12; ++edge) {
      double length = 0;
      for (const mesh_element& segment : mesh.edges) {
        if (segment.tag == edge) length += distance(mesh.vertex(segment.corners[0]), mesh.vertex(segment.corners[1]));
      }
      // An edge of length 1 cut at 0.15 has about 7 segments with a mean of 0.14, and one cut at
      // 0.5 has 2 with a mean of 0.5, so 0.3 separates them clearly.
      const double mean = length / run.segments(edge);
      EXPECT_EQ(mean < kBetweenSizes, c.refined)
          << c.options.back().first << "=" << c.options.back().second << " edge " << edge << ": " << mean;
    }
    EXPECT_TRUE(is_sound_solid(run.report(), 2));
  }
}

TEST(Boundaries, LoneWireIsCutToSize) {
  host run(with_size("0.1"));
  run.model.line_wire({0, 0, 0}, {1, 0, 0});
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_EQ(run.report().wire_edges, 10);
  // The third of the even cuts.
  EXPECT_TRUE(run.has_vertex({0.3, 0, 0}, 1e-6));
}

TEST(Boundaries, PointCountsHoldAndAFailedAnswerLeavesAnEdgeFree) {
  host run(mesher_options{{"physical_size_mode", "local"}, {"max_size", "0.125"}});
  run.model.line_wire({0, 2, 0}, {1, 2, 0});
  run.model.polygon(kUnitSquare);
  run.add_size_map(
      VORNIX_SIZEMAP_CURVE_POINT_COUNT, +[](int32_t curve, int32_t* count, void*) -> vornix_status {
        *count = 4;
        return curve <= 2 ? VORNIX_OK : VORNIX_ERROR;
      });
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  // Four points, ends included, make three segments.
  EXPECT_EQ(run.segments(1), 3);
  EXPECT_EQ(run.segments(2), 3);
  // The callback wrote 4 here too but returned an error, so its count must be ignored: max_size
  // decides, with 1 / 0.125 = 8.
  EXPECT_EQ(run.segments(4), 8);
}

TEST(Boundaries, OddImposedEdgeRulesOutQuadrilateralsOnly) {
  constexpr int kFullQuadImpossible = 3005322;
  host run(with_size("0.125", {{"element_generation", "full_quad"}}));
  vornix_cad_face* left = run.model.polygon(kUnitSquare);
  run.model.polygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
  // Eight vertices make 7 segments. A face can be filled with quadrilaterals alone only if its
  // boundary has an even number of segments, and the other three sides at 8 each bring the total
  // to 31.
  run.impose_bottom(left, {0, 0.14, 0.28, 0.42, 0.56, 0.7, 0.85, 1});
  ASSERT_EQ(run.compute({{"gradation", "1.3"}}), VORNIX_OK) << run.log();
  ASSERT_EQ(run.messages(kFullQuadImpossible).size(), 1u) << run.log();
  // One message, which names face 1: the neighbour on the right has no odd side and must not be
  // reported.
  EXPECT_EQ(run.messages(kFullQuadImpossible)[0].integers, std::vector{1});
  EXPECT_EQ(run.segments(1), 7);
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
  EXPECT_NEAR(run.report().side_length.mean(), 0.125, 0.02);
  // Triangles are allowed in face 1 only; its neighbour must still be all quadrilaterals.
  const auto is_stray_triangle = [](const mesh_element& e) { return e.tag != 1 && e.corners.size() == 3; };
  EXPECT_TRUE(std::ranges::none_of(run.snapshot().elements, is_stray_triangle));
}

TEST(Boundaries, UnstructuredLayersThinTheSidesNextToTheirEdge) {
  host run({{"physical_size_mode", "local"}, {"metric", "anisotropic"}, {"structured_boundary_layers", "no"}});
  run.model.polygon(kUnitSquare);
  run.add_size_map(
      VORNIX_SIZEMAP_BOUNDARY_LAYERS,
      +[](int32_t id, int32_t* layers, double* along, double* first, double* growth, void*) -> vornix_status {
        *layers = id == 1 ? 4 : 0;
        *along = 0.1, *first = 0.02, *growth = 1.5;
        return VORNIX_OK;
      });
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  // The size along the layers, 0.1, cuts their edge in 10.
  EXPECT_EQ(run.segments(1), 10);
  // The first layer is 0.02 high, within the accepted range of 0.01 to 0.04 on side 2. The corner
  // at y = 0 lies outside it, so it cannot satisfy the check by itself.
  EXPECT_TRUE(run.has_vertex({1, 0.025, 0}, 0.015));
  // Far from the layers the side stays coarse: no vertex may lie between y = 0.81 and 0.99. The
  // corner at y = 1 is just out of reach.
  EXPECT_FALSE(run.has_vertex({1, 0.9, 0}, 0.09));
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
}

TEST(Boundaries, ImposedVerticesAreKept) {
  host run(with_size("0.1"));
  const std::vector positions{0.0, 0.13, 0.4, 0.77, 1.0};
  run.impose_bottom(run.model.polygon(kUnitSquare), positions);
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  // The size of 0.1 would give 10 segments, so 4 shows that nothing was added between the imposed
  // vertices.
  EXPECT_EQ(run.segments(1), 4);
  for (const double x : positions) EXPECT_TRUE(run.has_vertex({x, 0, 0})) << x;
}

TEST(Boundaries, ImposedVerticesOfAWireAreKept) {
  host run(with_size("0.1", {{"gradation", "1.2"}}));
  const vornix_cad_wire* wire = run.model.line_wire({0, 0, 0}, {1, 0, 0});
  const std::vector positions{0.0, 0.13, 0.77, 1.0};
  vornix_dcad_wire_discretization* imposed = nullptr;
  vornix_dcad_get_wire_discretization(run.dcad(), wire, &imposed);
  vornix_dcad_wire_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  vornix_dcad_wire_discretization_set_vertex_count(imposed, std::ssize(positions));
  // Vertices are numbered from one, hence the increment before use.
  for (int i = 0; const double x : positions) {
    vornix_dcad_wire_discretization_set_vertex_coordinates(imposed, ++i, x, vec3{x, 0, 0}.data());
  }
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  // Neither the size of 0.1 nor the gradation may split the three imposed segments, the longest of
  // which is 0.64.
  EXPECT_EQ(run.report().wire_edges, 3);
  for (const double x : positions) EXPECT_TRUE(run.has_vertex({x, 0, 0})) << x;
}

TEST(Boundaries, PolygonalFaceIsKeptAndItsSideIsOneSegment) {
  host run(with_size("0.25"));
  run.model.polygon(kUnitSquare);
  const double corners[] = {1, 0, 0, 0, 0, 0, 0.5, -1, 0};
  // Points 2 and 1 and side 1 are those of the square, so the triangle hangs from its bottom side;
  // 9, 11 and 12 are new ids. The corners above must be in the same order as the point ids.
  const int32_t points[] = {2, 1, 9}, sides[] = {1, 11, 12};
  vornix_cad_polygonal_face* triangle = vornix_cad_polygonal_face_new(run.model.cad(), 7, 3, corners);
  vornix_cad_polygonal_face_set_points_ids(triangle, points);
  vornix_cad_polygonal_face_set_edges_ids(triangle, sides);
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  // A side of the polygonal face may not be cut, so the square gives up its 4 segments there,
  // while side 3 keeps them.
  EXPECT_EQ(run.segments(1), 1);
  EXPECT_EQ(run.segments(3), 4);
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
  // The square covers 1 and the triangle, with base 1 and height 1, adds 0.5.
  EXPECT_NEAR(run.report().area, 1.5, 1e-12);
}

TEST(Boundaries, ThinStripGetsAVertexOppositeACut) {
  for (const bool optimised : {true, false}) {
    host run(with_size("0.1", {{"optimize_thin_strips", optimised ? "yes" : "no"}}));
    // The far side is cut at x = 0.33, which even cuts of 0.1 on the near side would miss, so a
    // vertex there can only come from the option.
    run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 0.001, 0}, {0.33, 0.001, 0}, {0, 0.001, 0}});
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    EXPECT_EQ(run.has_vertex({0.33, 0, 0}, 1e-6), optimised);
  }
}

TEST(Boundaries, ChordsOfANarrowAnnulusDoNotCross) {
  host run(with_size("0.5", {{"optimize_thin_strips", "no"}}));
  const double turn = std::numbers::pi / 6;
  // The gap is 0.02 wide. Cut at 0.5 alone, the outer circle would have 13 chords that stray 1 -
  // cos(pi / 13) = 0.029 inwards, past the inner circle. The turn of 30 degrees keeps the vertices
  // of the two circles from lining up.
  run.model.round_hole(run.model.disc({}, 1), {.x = {std::cos(turn), std::sin(turn), 0}}, 0.98);
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_surface(run.report(), 0));

  const mesh_snapshot mesh = run.snapshot();
  const auto end = [&](const mesh_element& edge, int k) {
    return vec2{mesh.vertex(edge.corners[k]).x, mesh.vertex(edge.corners[k]).y};
  };
  for (const mesh_element& a : mesh.edges) {
    for (const mesh_element& b : mesh.edges) {
      // Segments of the same circle share end points, so only pairs from different curves are
      // compared.
      EXPECT_FALSE(a.tag != b.tag && vx_segment2d_intersect(end(a, 0), end(a, 1), end(b, 0), end(b, 1), 0));
    }
  }
}

TEST(Boundaries, BadInputFailsWithAMessage) {
  const std::pair<const char*, void (*)(host&)> cases[] = {
      {"no entities", [](host&) {}},
      {"face without edges", [](host& run) { run.model.polygon(kUnitSquare), run.model.plane({}); }},
      {"curve of NaN",
       [](host& run) {
         vornix_cad_face* face = run.model.plane({});
         const auto curve = [](double t) {
           // The ends of the curve are finite and only t between 0.3 and 0.45 gives NaN, so the
           // fault shows only once the inside of the curve is evaluated.
           return example::curve_point<example::point2>{{t, t > 0.3 && t < 0.45 ? NAN : 0}, {1, 0}, {}};
         };
         run.model.edge(face, curve, 0, 1);
         run.model.line(face, {1, 0}, {0, 1});
         run.model.line(face, {0, 1}, {0, 0});
       }},
  };
  // One bad face fails the whole run, even beside a good square. A failure must leave both a
  // message and no mesh.
  for (const auto& [name, build] : cases) {
    host run;
    build(run);
    EXPECT_EQ(run.compute(), VORNIX_ERROR) << name;
    EXPECT_NE(run.log(), "") << name;
    EXPECT_EQ(run.mesh(), nullptr) << name;
  }
}

}  // namespace
