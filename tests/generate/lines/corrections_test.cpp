#include <random>

#include "generate/lines/crossings/crossings.h"
#include "generate/lines/fixture.h"
#include "generate/lines/stages.h"

namespace {

bool has_point(const std::vector<vec3>& points, vec3 wanted) {
  return std::ranges::any_of(points, [&](vec3 point) { return distance(point, wanted) < 1e-9; });
}

TEST_F(LineMesher, ThinStripGetsOppositeVertices) {
  const struct {
    double width;
    bool optimize;
    int imposed_points;
    bool gains_vertex;
  } cases[] = {{0.001, true, 0, true}, {0.001, false, 0, false}, {0.001, true, 11, false}, {0.02, true, 0, false}};
  for (const auto& c : cases) {
    dcm = {dcm.settings};
    dcm.settings.cad = cad = vornix_cad_new(context.get());
    dcm.settings.optimize_thin_strips = c.optimize;
    add_polygon({{0, 0}, {1, 0}, {1, c.width}, {0.33, c.width}, {0, c.width}});
    build();
    set_size(0.1);
    use(1).imposed_point_count = c.imposed_points;
    run();
    EXPECT_EQ(has_point(points(use(1)), {0.33, 0, 0}), c.gains_vertex) << &c - cases;
  }
}

// Every ray crosses the whole square, and the lines that it meets across it are too far to be split. Looking at them
// all would cost each vertex more the finer the lines are cut.
TEST_F(LineMesher, ThinStripSearchTestsOnlyNearLines) {
  const auto tests_per_vertex = [&](double size) {
    dcm = {dcm.settings};
    dcm.settings.cad = cad = vornix_cad_new(context.get());
    dcm.settings.optimize_thin_strips = true;
    add_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    mesh(size);
    return static_cast<double>(dcm.faces[0].thin_strip_test_count) / dcm.point_count;
  };
  const double coarse = tests_per_vertex(1.0 / 256), fine = tests_per_vertex(1.0 / 4096);
  EXPECT_EQ(dcm.faces[0].thin_strip_split_count, 0);
  EXPECT_LT(fine, 2 * coarse) << coarse;
}

TEST_F(LineMesher, ChordsDoNotCutOffPointsOfTheFace) {
  vornix_cad_face* face = add_face();
  add_edge(face, 1, 1, 2, circular_arc({0, 0}, 1, 0, 90));
  add_edge(face, 2, 2, 3, {{0, 1}, {0, 0}});
  add_edge(face, 3, 3, 1, {{0, 0}, {1, 0}});
  vornix_cad_point_new(face, 4, vec2{0.1, 0.1}.data());
  mesh(10);
  EXPECT_EQ(segment_count(1), 1);

  const vec2 near_arc = circular_arc({0, 0}, 0.99, 10, 10)[0];
  vornix_cad_edge_set_property(add_edge(face, 4, 3, 5, {{0, 0}, near_arc}), VORNIX_EDGE_INTERNAL);
  dcm = {dcm.settings};
  mesh(10);
  for (const kelvra_dcm_segment& segment : kelvra_dcm_chain(use(1))) {
    const kelvra_dcm_chord2 chord = kelvra_dcm_uv_chord(dcm, segment);
    EXPECT_GT(cross(chord.direction(), near_arc - chord.from), 0);
  }
  EXPECT_EQ(segment_count(4), 1);
}

// An internal line that meets no other can lie wholly between an arc and its chord, where no chord crosses it; the
// face's boundary would then leave it outside. Quadrilaterals are made on the chords of pairs, which cut off more.
TEST_F(LineMesher, ChordsDoNotCutOffALineThatEndsInTheFace) {
  // Beyond the chord from 45 to 90 degrees that the sizes give the arc, a segment or a pair.
  const polyline inside_arc = circular_arc({0, 0}, 0.96, 55, 80, 1);
  for (const auto elements : {kelvra_dcm_elements::mixed, kelvra_dcm_elements::full_quad}) {
    SCOPED_TRACE(static_cast<int>(elements));
    dcm = {dcm.settings};
    dcm.settings.cad = cad = vornix_cad_new(context.get());
    dcm.settings.elements = elements;
    vornix_cad_face* face = add_face();
    add_edge(face, 1, 1, 2, circular_arc({0, 0}, 1, 0, 90));
    add_edge(face, 2, 2, 3, {{0, 1}, {0, 0}});
    add_edge(face, 3, 3, 1, {{0, 0}, {1, 0}});
    vornix_cad_edge_set_property(add_edge(face, 4, 4, 5, inside_arc), VORNIX_EDGE_INTERNAL);
    mesh(10);

    const auto keeps_inside = [&](const kelvra_dcm_chord2& chord) {
      return std::ranges::all_of(inside_arc, [&](vec2 end) { return cross(chord.direction(), end - chord.from) > 0; });
    };
    for (const kelvra_dcm_segment& segment : kelvra_dcm_chain(use(1))) {
      EXPECT_TRUE(keeps_inside(kelvra_dcm_uv_chord(dcm, segment)));
    }
    for (const kelvra_dcm_pair& pair : dcm.faces[0].pairs) {
      EXPECT_TRUE(pair.first->use != &use(1) || keeps_inside(kelvra_dcm_uv_chord(dcm, pair)));
    }
    EXPECT_GT(dcm.faces[0].split_count, 0);
  }
}

TEST_F(LineMesher, ShortEdgeOfACycleLosesItsMiddleVertex) {
  vornix_cad_face* face = add_face();
  add_edge(face, 1, 1, 2, {{0, 0}, {1, 0}});
  add_edge(face, 2, 2, 1, {{1, 0}, {0.5, 4}, {0, 0}});
  dcm.settings.verbosity = 40;
  mesh(2);
  EXPECT_EQ(segment_count(1), 1);
  EXPECT_EQ(segment_count(2), 4);
  EXPECT_TRUE(sent("Removing a vertex for cycle\n"));
}

// Its merge would leave it the same chord as an edge held to a single segment. On two faces, no face sees both.
TEST_F(LineMesher, ShortEdgeOfACycleKeepsItsMiddleVertexBesideASingleSegment) {
  add_edge(add_face(), 1, 1, 2, {{0, 0}, {1, 0}});
  add_edge(add_face(true), 2, 2, 1, {{1, 0}, {0.5, 0.3}, {0, 0}});
  build();
  set_size(2);
  use(1).imposed_point_count = 2;
  run();
  EXPECT_EQ(segment_count(1), 1);
  EXPECT_EQ(segment_count(2), 2);
}

TEST_F(LineMesher, NarrowAnnulusIsRefinedUntilNoChordsCross) {
  vornix_cad_face* ring = add_face();
  add_edge(ring, 1, 1, 1, circular_arc({0, 0}, 1, 0, 360));
  add_edge(ring, 2, 2, 2, circular_arc({0, 0}, 0.98, 390, 30));
  add_edge(add_face(), 2, 2, 2, circular_arc({0, 0}, 0.98, 30, 390));
  dcm.settings.valid = true;

  for (const auto elements : {kelvra_dcm_elements::mixed, kelvra_dcm_elements::full_quad}) {
    dcm = {dcm.settings};
    dcm.settings.elements = elements;
    mesh(0.5);
    EXPECT_EQ(crossing_count(), 0);
    EXPECT_GT(dcm.faces[0].split_count, 0);
    EXPECT_LT(segment_count(1) + segment_count(2), 100);
    if (elements == kelvra_dcm_elements::full_quad) {
      EXPECT_EQ(2 * vx_count(dcm.faces[0].pairs), segment_count(1) + segment_count(2));
      for (const auto& [first, second] : dcm.faces[0].pairs) EXPECT_EQ(first->next, second);
    }
  }
  EXPECT_TRUE(sent("VALID.dcm.1.max_split.face.number = 1\n"));
  EXPECT_FALSE(sent("face_with_remaining_intersection"));
}

TEST_F(LineMesher, LinesThatLieOnEachOtherStopAtThePointLimit) {
  // Two edges of one face along the same circle: refining them leaves halves that still lie on each other.
  for (const auto elements : {kelvra_dcm_elements::mixed, kelvra_dcm_elements::full_quad}) {
    dcm = {dcm.settings};
    dcm.settings.cad = cad = vornix_cad_new(context.get());
    vornix_cad_face* face = add_face();
    for (const int id : {1, 2}) add_edge(face, id, 1, 1, circular_arc({0, 0}, 1, 0, 360));
    dcm.settings.valid = true;
    dcm.settings.elements = elements;
    messages.clear();
    mesh(0.5);
    // Some 26 points before the repairs; tens of thousands when they run down to straightness.
    EXPECT_LT(segment_count(1) + segment_count(2), 100);
    EXPECT_TRUE(sent("face_with_remaining_intersection"));
  }
}

TEST_F(LineMesher, StraightSegmentsThatCrossAreMerged) {
  // The spike of edge 3 pierces edge 1.
  vornix_cad_face* face = add_face();
  add_edge(face, 1, 1, 2, {{0, 0}, {1, 0}});
  add_edge(face, 2, 2, 3, {{1, 0}, {1, 0.1}});
  add_edge(face, 3, 3, 4, {{1, 0.1}, {0.5, -0.01}, {0, 0.1}});
  add_edge(face, 4, 4, 1, {{0, 0.1}, {0, 0}});
  vornix_cad_face* neighbour = add_face();
  add_edge(neighbour, 3, 4, 3, {{0, 0.1}, {0.5, -0.01}, {1, 0.1}});
  add_edge(neighbour, 5, 3, 4, {{1, 0.1}, {0.5, 1}, {0, 0.1}});
  mesh(0.17);
  EXPECT_EQ(crossing_count(), 0);
  EXPECT_GT(dcm.faces[0].decimation_count, 0);
}

// The chords of the two arcs cross at the origin. Arcs that stay apart are split; arcs that cross each other half way
// along, as the borders of solids that pass through each other do, keep chords that meet however often they are
// split, and are left as they are.
TEST_F(LineMesher, ChordsOfDifferentFacesThatMeetInSpaceAreSplitUnlessTheirCurvesMeet) {
  for (const double bulge : {-0.5, 0.5}) {
    for (const bool correct : {false, true}) {
      SCOPED_TRACE(testing::Message() << "bulge " << bulge << (correct ? ", corrected" : ""));
      dcm = {dcm.settings};
      dcm.settings.cad = cad = vornix_cad_new(context.get());
      add_edge(add_face(), 1, 1, 2, {{0, -1}, {0.5, 0}, {0, 1}});
      add_edge(add_face(true), 2, 3, 4, {{0, -1}, {bulge, 0}, {0, 1}});
      dcm.settings.correct_surface_intersections = correct;
      mesh(10);
      for (const int id : {1, 2}) EXPECT_EQ(segment_count(id), correct && bulge < 0 ? 2 : 1);
    }
  }
}

// A bent edge from (0, -1) to (0, 3) through (1, 0) of its plane, and a V from (0, -1) to (0, 1) through (b, 0) of
// another, each plane upright to the other: their chords meet where the planes do. Halved, the bent edge keeps a chord
// from its start that crosses that line at b, where the halves of the V end: it is halved again, after which chords
// meet no more. The curves meet nowhere, so in the end no chord of one meets one of the other, whichever edge the
// stage takes first.
TEST_F(LineMesher, ChordsOfDifferentFacesAreSplitUntilTheyMeetNoMore) {
  const polyline bent = {{0, -1}, {1, 0}, {0, 3}};
  // The point half way along the bent edge, on its second side, and where the chord to it from the start crosses.
  const double along = (std::sqrt(10.0) - std::sqrt(2.0)) / 2;
  const vec2 half_way = bent[1] + along / std::sqrt(10.0) * (bent[2] - bent[1]);
  const double b = half_way.x / (half_way.y + 1);
  for (const bool bent_first : {true, false}) {
    SCOPED_TRACE(bent_first ? "the bent edge first" : "the V first");
    dcm = {dcm.settings};
    dcm.settings.cad = cad = vornix_cad_new(context.get());
    // The first edge lies on the plane z = 0, the second on y = 0.
    const auto add_bent = [&](bool upright) { add_edge(add_face(upright), 1, 1, 2, bent); };
    const auto add_v = [&](bool upright) { add_edge(add_face(upright), 2, 3, 4, {{0, -1}, {b, 0}, {0, 1}}); };
    if (bent_first) {
      add_bent(false), add_v(true);
    } else {
      add_v(false), add_bent(true);
    }
    dcm.settings.correct_surface_intersections = true;
    mesh(10);
    EXPECT_EQ(segment_count(1), 3);
    EXPECT_EQ(segment_count(2), 2);
    for (const kelvra_dcm_segment& first : kelvra_dcm_chain(use(1))) {
      for (const kelvra_dcm_segment& second : kelvra_dcm_chain(use(2))) {
        EXPECT_FALSE(
            kelvra_dcm_segments_cross_3d(kelvra_dcm_xyz_chord(dcm, first), kelvra_dcm_xyz_chord(dcm, second)));
      }
    }
  }
}

TEST_F(LineMesher, LinesThatShareAnEndAreToldApart) {
  using enum kelvra_dcm_crossing_kind;
  // Each is compared with the straight edge from point 1 at the origin to point 2 at (1, 0).
  const struct {
    int last_point;
    polyline curve;
    kelvra_dcm_crossing_kind kind;
  } cases[] = {
      {2, {{0, 0}, {0.5, 1}, {1, 0}}, duplicate},
      {3, {{0, 0}, {2, 0}}, none},
      {3, {{0, 0}, {1, 1}, {2, 0}}, overlapping},
      {3, {{0, 0}, {1.5, 0.3}, {2, -0.3}, {3, 0.1}}, curve_crosses},
      {3, {{0, 0}, {1.5, 0.3}, {2, 0.2}, {3, 0.1}}, none},
      // A curve through a single inner point that ends on the other side: its chord and the straight edge run round
      // the face the other way from the curves, whichever end of the curve meets the edge.
      {3, {{0, 0}, {1.5, 0.3}, {2, -0.1}}, curve_crosses},
      {3, {{2, -0.1}, {1.5, 0.3}, {0, 0}}, curve_crosses},
      {3, {{0, 0}, {1.5, 0.3}, {2, 0.1}}, none},
  };
  for (const auto& c : cases) {
    dcm = {dcm.settings};
    dcm.settings.cad = cad = vornix_cad_new(context.get());
    vornix_cad_face* face = add_face();
    add_edge(face, 1, 1, 2, {{0, 0}, {1, 0}});
    if (c.curve.front() == vec2{0, 0}) {
      add_edge(face, 2, 1, c.last_point, c.curve);
    } else {
      add_edge(face, 2, c.last_point, 1, c.curve);
    }
    build();
    EXPECT_EQ(kelvra_dcm_segment_cross_test(dcm, *use(1).head, *use(2).head, 1).kind, c.kind) << &c - cases;
  }
}

TEST_F(LineMesher, ACurvedLineWhoseChordsFoldBackIsRefined) {
  // Cut at (2, 0), its two chords lie on the x axis.
  vornix_cad_face* face = add_face();
  add_edge(face, 1, 1, 2, {{0, 0}, {1, -0.75}, {2, 0}, {1.3, 1}, {0.6, 0}});
  add_edge(face, 2, 2, 1, {{0.6, 0}, {0.3, 0.4}, {0, 0}});
  build();
  kelvra_dcm_segment* rest = nullptr;
  ASSERT_EQ(kelvra_dcm_split(dcm, *use(1).head, 2.5, rest), VX_OK);
  EXPECT_EQ(kelvra_dcm_segment_cross_test(dcm, *use(1).head, *rest, 1).kind, kelvra_dcm_crossing_kind::folded);
  EXPECT_EQ(kelvra_dcm_segment_cross_test(dcm, *rest, *use(1).head, 1).kind, kelvra_dcm_crossing_kind::folded);
  ASSERT_EQ(kelvra_dcm_intersections(dcm), VX_OK);
  EXPECT_EQ(segment_count(1), 4);
  EXPECT_EQ(crossing_count(), 0);
}

TEST_F(LineMesher, FaceMesherAcceptsOnlyChordsThatItCanRecover) {
  vornix_cad_face* face = add_face();
  add_edge(face, 1, 1, 2, {{0, 0}, {1, 0}});
  add_edge(face, 2, 3, 4, {{0.5, 1e-4}, {0.5, 1}});
  add_edge(face, 3, 2, 5, {{1, 0}, {0, 0.01}});
  add_edge(face, 4, 6, 7, {{0.5, -1}, {0.6, 1}});
  build();
  for (const int id : {2, 3, 4}) {
    kelvra_dcm_segment *a = use(1).head, *b = use(id).head;
    bool accepted = false;
    EXPECT_EQ(kelvra_dcm_check_with_face_mesher(dcm, {a, a}, {b, b}, accepted), VX_OK);
    EXPECT_EQ(accepted, id != 4) << id;
  }
}

TEST(LineCrossings, ChordsInSpace) {
  const struct {
    kelvra_dcm_chord3 other;
    bool meets;
  } cases[] = {
      {{{0.5, -1, -1}, {0.5, 1, 1}}, true}, {{{0.5, -1, -0.99}, {0.5, 1, 1.01}}, false},
      {{{0.5, 0, 0}, {2, 0, 0}}, true},     {{{1.1, 0, 0}, {2, 0, 0}}, false},
      {{{0.2, 0, 0}, {0.3, 0, 0}}, true},   {{{0.9, 1, 0}, {1.5, -1, 0}}, false},
  };
  const vec3 shift{100, -200, 300};
  // In any unit.
  for (const int exponent : {-27, 0, 27}) {
    const double length = std::ldexp(1.0, exponent);
    const kelvra_dcm_chord3 unit{length * shift, length * (shift + vec3{1, 0, 0})};
    for (const auto& c : cases) {
      EXPECT_EQ(kelvra_dcm_segments_cross_3d(unit, {length * (c.other.from + shift), length * (c.other.to + shift)}),
                c.meets)
          << &c - cases << " in units of " << length;
    }
  }
}

TEST_F(LineMesher, LinesStaySoundOverPassesOnTangledBoundaries) {
  std::mt19937 random(7);
  const auto draw = [&] { return random() / double{std::mt19937::max()}; };
  for (int model = 0; model < 30 && !HasFailure(); ++model) {
    SCOPED_TRACE(model);
    dcm = {dcm.settings};
    dcm.settings.cad = cad = vornix_cad_new(context.get());
    dcm.settings.optimize_thin_strips = dcm.settings.correct_surface_intersections = model % 2 == 0;
    dcm.settings.elements = model % 5 == 0 ? kelvra_dcm_elements::full_quad : kelvra_dcm_elements::mixed;
    vornix_cad_face* crowded = add_face();
    for (int id = 1; id <= 5; ++id) {
      polyline circle = circular_arc({draw(), draw()}, 0.2 + draw(), 0, 360, 12 + 10 * id);
      add_edge(crowded, id, id, id, circle);
      std::ranges::reverse(circle);
      add_edge(add_face(), id, id, id, circle);
    }
    mesh(0.1 + draw());
    for (int id = 1; id <= 3; ++id) {
      clear_marks();
      set_size(0.1 + draw(), id);
      kelvra_dcm_remesh(dcm);
      run();
    }
  }
}

}  // namespace
