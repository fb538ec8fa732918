#include <numbers>

#include "dravel/edit/curve_collapse.h"
#include "dravel/edit/curve_split.h"
#include "dravel/edit/face_removal.h"
#include "dravel/fixture.h"
#include "dravel/model/plane.h"
#include "dravel/model/polyline.h"
#include "dravel/model/proximity_grid.h"

namespace {

using std::numbers::pi;

class CurveEdits : public DravelTest {
 protected:
  dravel_curve* split_at(dravel_curve& whole, vec3 xyz, bool new_takes_start = false) {
    const dravel_position at = dravel_polyline_project(whole, xyz).position;
    return dravel_curve_split(whole, at.segment, 0, at.fraction, false, new_takes_start);
  }

  // A unit square whose last side stops short of the first corner, or with a negative gap crosses the first side just
  // beyond it.
  std::array<vornix_cad_edge*, 4> open_square(double gap, bool shares_vertex) {
    plane_ = builder.plane({});
    const example::point2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::array<vornix_cad_edge*, 4> sides{};
    for (int i = 0; i < 3; ++i) sides[i] = builder.line(plane_, corners[i], corners[i + 1]);
    sides[3] = builder.line(plane_, corners[3], {gap < 0 ? -gap / 2 : 0, gap});
    vornix_cad_edge_set_extremities(sides[3], 4, shares_vertex ? 1 : 99);
    return sides;
  }

  vornix_cad_face* plane_ = nullptr;
};

TEST_F(CurveEdits, TheInputTopologyClosesACube) {
  builder.box({0, 0, 0}, {1, 1, 1});
  EXPECT_EQ((load(), categories().free_curves), 24);
  expect_consistent(load_connected());
  EXPECT_EQ(categories().free_curves, 0);

  ASSERT_EQ(dravel_face_remove(face(2), dravel_removal_reason::optimized_out), VX_OK);
  dravel_adjust_import_topology(model());
  EXPECT_EQ(categories().free_curves, 4) << "the neighbours of a removed face keep their curves";
  expect_consistent(model());
}

TEST_F(CurveEdits, ASplitOnOneFaceIsCarriedToTheOther) {
  builder.box({0, 0, 0}, {1, 1, 1});
  for (const bool new_takes_start : {false, true}) {
    load();
    const vec3 cut = lerp(curve(0).at_end(0).xyz, curve(0).at_end(1).xyz, 0.3141);
    const dravel_curve* part = split_at(curve(0), cut, new_takes_start);
    ASSERT_TRUE(part);
    EXPECT_NEAR(part->xyz_length, new_takes_start ? 0.3141 : 0.6859, 1e-12);
    EXPECT_NEAR(part->abscissa_max - part->abscissa_min, part->xyz_length, 1e-12);

    for (dravel_face& each : model().live_faces()) dravel_face_merge_close_points(each);
    ASSERT_EQ(dravel_import_input_topology(model()), VX_OK);
    expect_consistent(model());
    EXPECT_EQ(model().global_curves.size(), 26);
    EXPECT_EQ(categories().free_curves, 0);
  }
}

TEST_F(CurveEdits, ACutAtAnEndIsRefused) {
  builder.disc({}, 1);
  load();
  EXPECT_FALSE(dravel_curve_split(curve(0), curve(0).first, 0, 0.0, false, false));
  EXPECT_FALSE(dravel_curve_split(curve(0), curve(0).last - 1, 0, 1.0, false, false));
}

TEST_F(CurveEdits, AnEdgeCollapsedOnOneFaceGoesOnTheOther) {
  builder.box({0, 0, 0}, {1, 1, 1});
  load_connected();
  dravel_curve_collapse(curve(0));
  dravel_adjust_import_topology(model());
  EXPECT_EQ(dravel_global_curve_of(curve(0)).live_count, 0);
  EXPECT_EQ(categories().collapsed_curves, 2);
}

TEST_F(CurveEdits, MergingTwoPointsKeepsALoopAndARequiredCurveBetweenThem) {
  vornix_cad_face* plane = builder.plane({});
  builder.arc(plane, {0, 0}, 1, 0, 1.5 * pi);
  builder.line(plane, {0, -1}, {1, 0});
  vornix_cad_edge_set_property(builder.arc(plane, {1, -1}, 1, pi, 0.5 * pi), VORNIX_EDGE_REQUIRED);
  load_connected();
  dravel_global_points_collapse(model(), curve(0).ends[0].global_point, curve(0).ends[1].global_point);
  EXPECT_TRUE(curve(0).is_live() && dravel_is_closed_in_space(curve(0)));
  EXPECT_FALSE(curve(1).is_live());
  EXPECT_TRUE(curve(2).is_live());
  expect_consistent(model());
}

TEST_F(CurveEdits, ATrimEndsExactlyOnTheSide) {
  builder.line(builder.plane({}), {0, 0}, {1, 0.5});
  load();
  const double bound = midpoint(curve(0).at_end(1).uv, curve(0).at_end(1, 1).uv).x;
  face().range = {{0, 0}, {bound, 1}};
  ASSERT_TRUE(dravel_curve_trim(curve(0), 1, {1, 0}, curve(0).ends[0].face_point, false));
  EXPECT_EQ(curve(0).at_end(1).uv.x, bound);
  EXPECT_NEAR(curve(0).abscissa_max, bound * std::sqrt(1.25), 1e-12);
  EXPECT_EQ(dravel_face_point_at(curve(0), 1).side_classes[dravel_umax], dravel_along);
  EXPECT_EQ(dravel_face_point_at(curve(0), 0).side_classes[dravel_umin], dravel_along);
}

TEST_F(CurveEdits, RemovingAPiecesLastPointShortensThatPiece) {
  dravel_curve line;
  line.points.resize(7);
  line.first = 1, line.last = 6;
  line.pieces.push_back({nullptr, 1, 3});
  line.pieces.push_back({nullptr, 4, 6});
  ASSERT_EQ(dravel_curve_remove_point(line, 3), VX_OK);
  EXPECT_EQ((std::array{line.pieces[0].first, line.pieces[0].last, line.pieces[1].first, line.pieces[1].last}),
            (std::array{0, 1, 2, 4}));
}

// A curve keeps at least its two ends: removing either of them is refused and changes nothing; of three, the middle
// one goes and the ends close up.
TEST_F(CurveEdits, ACurveKeepsItsTwoEnds) {
  const auto curve_of = [](int count) {
    dravel_curve line;
    line.points.resize(count + 1);
    for (int i = 1; i <= count; ++i) line.points[i].uv = {double(i), 0};
    line.first = 1, line.last = count;
    line.pieces.push_back({nullptr, 1, count});
    return line;
  };
  for (const int index : {1, 2}) {
    dravel_curve two = curve_of(2);
    EXPECT_EQ(dravel_curve_remove_point(two, index), VX_ERROR);
    EXPECT_EQ(two.point_count(), 2);
    EXPECT_EQ((std::array{two.first, two.last, two.pieces[0].first, two.pieces[0].last}), (std::array{1, 2, 1, 2}));
    EXPECT_EQ(two.points[index].uv, (vec2{double(index), 0}));
  }
  dravel_curve three = curve_of(3);
  ASSERT_EQ(dravel_curve_remove_point(three, 2), VX_OK);
  EXPECT_EQ((std::array{three.first, three.last, three.pieces[0].first, three.pieces[0].last}), (std::array{0, 1, 0, 1}));
  EXPECT_EQ(three.points[0].uv, (vec2{1, 0}));
  EXPECT_EQ(three.points[1].uv, (vec2{3, 0}));
}

struct gap_case {
  double gap;
  bool shares_vertex, discard_topology, closes;
};

class EndMerges : public CurveEdits, public testing::WithParamInterface<gap_case> {};

TEST_P(EndMerges, CloseAGapOnlyWithEnoughEvidence) {
  open_square(GetParam().gap, GetParam().shares_vertex);
  session.process_options.assign(dravel_process_option::discard_input_topology, GetParam().discard_topology);
  load();
  dravel_face_merge_mutual_nearest_ends(face());
  dravel_face_merge_close_points(face());
  EXPECT_EQ(dravel_face_domain_is_closed(face()), GetParam().closes);
  expect_consistent(model());
}

INSTANTIATE_TEST_SUITE_P(Gaps, EndMerges,
                         testing::Values(gap_case{1e-9, false, false, false}, gap_case{0.006, false, true, true},
                                         gap_case{0.009, false, true, false}, gap_case{0.009, true, false, true},
                                         gap_case{0.03, true, false, false}));

// Three free ends in a row, on lines from three corners of the unit square; gaps are shares of the uv diagonal. The
// middle end merges with whichever neighbour is the nearer, and only with that one, though the other has the middle
// end for its nearest too.
struct row_case {
  double first_gap, second_gap;
  bool first_pair_merged;
};

class MutualNearestEnds : public CurveEdits, public testing::WithParamInterface<row_case> {};

TEST_P(MutualNearestEnds, MergeAnEndOnlyWithTheEndNearestToIt) {
  const row_case& c = GetParam();
  const double diagonal = std::numbers::sqrt2;
  const example::point2 first = {0.5, 0.5}, middle = {first.u + c.first_gap * diagonal, 0.5},
                        last = {middle.u + c.second_gap * diagonal, 0.5};
  vornix_cad_face* plane = builder.plane({});
  builder.line(plane, {0, 0}, first);
  builder.line(plane, {1, 0}, middle);
  builder.line(plane, {1, 1}, last);
  session.process_options.set(dravel_process_option::discard_input_topology);
  load();
  ASSERT_DOUBLE_EQ(face().uv_diagonal, diagonal);
  dravel_face_merge_mutual_nearest_ends(face());
  const auto point_of = [&](int index) { return dravel_face_point_at(curve(index), 1).id; };
  EXPECT_EQ(point_of(0) == point_of(1), c.first_pair_merged);
  EXPECT_EQ(point_of(1) == point_of(2), !c.first_pair_merged);
  expect_consistent(model());
}

INSTANTIATE_TEST_SUITE_P(Rows, MutualNearestEnds,
                         testing::Values(row_case{0.003, 0.002, false}, row_case{0.002, 0.003, true}));

// The close merges alone, on the open square whose gap lies between the first corner and the last side's end: the
// driver's merge of mutual nearest ends closes every such gap before them, so the tiers are reached here directly.
// Gaps are shares of the face's uv diagonal; a negative one takes the last side across the first. The ends have different input vertices, which the session discards,
// or, where it reads the host's uv extremity ids, one input vertex.
struct close_case {
  const char* what;
  double gap;
  bool intruder;     // a fifth side ending beside the first corner, nearer to it than the last side's end
  bool keep_uv_ids;  // the session reads the host's input topology, uv extremity ids included
  std::array<int, 2> uv_ids;  // of the first corner and of the last side's end
  bool merged;
};

class CloseEndMerges : public CurveEdits, public testing::WithParamInterface<close_case> {};

TEST_P(CloseEndMerges, FollowTheTierAndTheIdsOfTheEnds) {
  const close_case& c = GetParam();
  const double gap = c.gap * std::numbers::sqrt2;
  const std::array<vornix_cad_edge*, 4> sides = open_square(gap, c.keep_uv_ids);
  vornix_cad_edge_set_uv_extremities(sides[0], c.uv_ids[0], 11);
  vornix_cad_edge_set_uv_extremities(sides[3], 14, c.uv_ids[1]);
  if (c.intruder) builder.line(plane_, {0.5, 0.5}, {0.6 * gap, 0.3 * gap});
  session.process_options.assign(dravel_process_option::discard_input_topology, !c.keep_uv_ids);
  session.process_options.assign(dravel_process_option::discard_input_2d_topology, !c.keep_uv_ids);
  load();
  dravel_face_merge_close_points(face());
  EXPECT_EQ(dravel_face_point_at(curve(0), 0).id == dravel_face_point_at(curve(3), 1).id, c.merged);
  expect_consistent(model());
}

INSTANTIATE_TEST_SUITE_P(
    Tiers, CloseEndMerges,
    testing::Values(close_case{"very close free ends", 5e-6, false, false, {0, 0}, true},
                    close_case{"free ends beyond very close whose sides do not cross", 5e-5, false, false, {0, 0}, false},
                    close_case{"very close free ends with an end nearer in space", 5e-6, true, false, {0, 0}, false},
                    close_case{"close ends whose first segments cross", -2e-4, false, false, {0, 0}, true},
                    close_case{"different uv ids, discarded", 5e-6, false, false, {7, 8}, true},
                    close_case{"different uv ids, read", 5e-6, false, true, {7, 8}, false},
                    close_case{"equal uv ids, read", 5e-6, false, true, {7, 7}, true}));

TEST_F(CurveEdits, AFaceOfManyCurvesClosesAfterItIsRescaled) {
  const auto plate = [](double u, double v) {
    return example::surface_point{{u, 100 * v, 0}, {1, 0, 0}, {0, 100, 0}, {}, {}, {}};
  };
  std::vector<example::point2> corners;
  for (int i = 0; i < 1200; ++i) corners.push_back({std::cos(pi * i / 600), std::sin(pi * i / 600)});
  builder.lines(builder.face(plate), corners);
  session.cad = builder.cad();
  ASSERT_EQ(dravel_preprocess(session), VX_OK);
  EXPECT_TRUE(face().flags.all(dravel_face_flag::rescaled, dravel_face_flag::domain_closed));
  EXPECT_EQ(model().statistics.suspect_face_definitions, 0);
}

TEST_F(CurveEdits, UvIdsJoinEndsExceptAcrossASeam) {
  vornix_cad_face* side = builder.cylinder({}, 1, 1);
  for (int i = 1; i <= 4; ++i) vornix_cad_edge_set_uv_extremities(vx_get(vornix_cad_face_get_edge, side, i), 0, 0);
  vornix_cad_edge_set_uv_extremities(builder.internal_line(side, {0.1, 0.5}, {6.2, 0.5}), 7, 7);
  vornix_cad_edge_set_uv_extremities(builder.internal_line(side, {0.1, 0.7}, {3, 0.7}), 8, 8);
  dravel_face_import_2d_topology(load().face(1));
  EXPECT_FALSE(dravel_is_closed_in_uv(curve(4)));
  EXPECT_TRUE(dravel_is_closed_in_uv(curve(5)));
}

TEST_F(CurveEdits, ATinyPiecePairedTheWrongWayRoundIsCollapsed) {
  builder.box({0, 0, 0}, {1, 1, 1});
  load_connected();
  const vx_int_array uses = dravel_global_curve_of(curve(0)).members;
  for (const bool crossed : {false, true}) {
    load();
    // Both uses of an edge are cut twice, a hair apart.
    const vec3 from = curve(0).at_end(0).xyz, to = curve(0).at_end(1).xyz;
    std::array<dravel_curve*, 2> tiny;
    for (int i = 0; const int slot : uses) {
      dravel_curve& use = *model().curve_of(slot);
      const double step = distance(use.at_end(0).xyz, from) < 0.5 ? 1e-6 : -1e-6;
      tiny[i] = split_at(use, lerp(from, to, 0.3 - step));
      split_at(*tiny[i++], lerp(from, to, 0.3 + step));
    }
    const bool same_way = distance(tiny[0]->at_end(0).xyz, tiny[1]->at_end(0).xyz) < 1e-9;
    for (const int end : dravel_ends) {
      dravel_global_points_merge(model(), tiny[0]->ends[end].global_point,
                                 tiny[1]->ends[same_way == crossed ? 1 - end : end].global_point);
    }
    model().natural_point_count = model().global_points.size();  // the cuts need no carrying over
    ASSERT_EQ(dravel_import_input_topology(model()), VX_OK);
    EXPECT_EQ(tiny[0]->is_live(), !crossed);
  }
}

// Of two points merged, the one that stands for a CAD vertex survives, in either order and whatever their sizes: the
// repairs find the vertices of the host's topology through it.
TEST_F(CurveEdits, AMergeKeepsThePointOfACadVertex) {
  builder.box({0, 0, 0}, {1, 1, 1});
  for (const bool vertex_first : {false, true}) {
    load();
    const vec3 from = curve(0).at_end(0).xyz, to = curve(0).at_end(1).xyz;
    const dravel_curve* piece = split_at(curve(0), lerp(from, to, 0.5));
    auto& points = model().global_points;
    const int cut = piece->ends[0].global_point, corner = curve(1).ends[1].global_point;
    ASSERT_FALSE(model().point_vertex_ids.contains(points.id(cut)));
    const int vertex = points.id(corner);
    ASSERT_TRUE(model().point_vertex_ids.contains(vertex));
    ASSERT_NE(points.id(cut), vertex);
    if (vertex_first) {
      dravel_global_points_merge(model(), corner, cut);
    } else {
      dravel_global_points_merge(model(), cut, corner);
    }
    EXPECT_EQ(points.id(cut), vertex) << vertex_first;
    EXPECT_EQ(points.id(corner), vertex) << vertex_first;
  }
}

// Curves with imposed discretisations are made one only when they come from one CAD edge, or from edges whose ids are
// not known; with discard_input_topology the ids of the input do not bind.
TEST_F(CurveEdits, DiscretisedCurvesOfTwoCadEdgesAreNotIdentified) {
  builder.box({0, 0, 0}, {1, 1, 1});
  struct identification {
    int edge_a, edge_b;
    bool discretised, discard_topology, identified;
  };
  constexpr identification kCases[] = {
      {7, 8, false, false, true}, {7, 8, true, false, false}, {7, 7, true, false, true},
      {7, 0, true, false, true},  {7, 8, true, true, true},
  };
  for (const identification& c : kCases) {
    session.process_options.assign(dravel_process_option::discard_input_topology, c.discard_topology);
    load();
    dravel_curve &a = curve(0, 1), &b = curve(0, 2);
    for (dravel_curve* each : {&a, &b}) each->flags.assign(dravel_curve_flag::required_discretization, c.discretised);
    model().edge_input_ids.set(a.key, c.edge_a);
    model().edge_input_ids.set(b.key, c.edge_b);
    EXPECT_EQ(dravel_curves_identify(a, b), c.identified)
        << c.edge_a << ' ' << c.edge_b << ' ' << c.discretised << ' ' << c.discard_topology;
  }
}

TEST_F(CurveEdits, AFaceIsRemovedEvenWhenItsTessellatorFails) {
  double tolerance = 0;
  const auto fail = [](double chordal_error, double, double, void*, vornix_mesh*, void* seen) -> vornix_status {
    *static_cast<double*>(seen) = chordal_error;
    return VORNIX_ERROR;
  };
  vornix_cad_face_set_tessellator(builder.box({0, 0, 0}, {2, 2, 1})[0], fail, &tolerance);
  ASSERT_EQ(dravel_session_set_param(session, "use_tessellation_on_missing_patch", "yes"), VX_OK);
  ASSERT_EQ(dravel_session_set_param(session, "tessellation_chordal_error", "0.01r"), VX_OK);
  EXPECT_EQ(dravel_face_remove(load().face(1), dravel_removal_reason::unrecoverable_definition), VX_ERROR);
  EXPECT_FALSE(face().is_live());
  EXPECT_NEAR(tolerance, 0.03, 1e-12);
  expect_consistent(model());
}

TEST_F(CurveEdits, AnEdgeMayBeImposedWithoutVertices) {
  const vornix_cad_edge* edge = builder.line(builder.plane({}), {0, 0}, {1, 0});
  const vx_owned<vornix_dcad> dcad(vornix_dcad_new(builder.cad()));
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(session.dcad = dcad.get(), edge, &imposed);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  load();
  ASSERT_TRUE(curve(0).required);
  EXPECT_TRUE(curve(0).required->abscissae.empty());
}

TEST_F(CurveEdits, OnlyAFlatFaceIsPlanar) {
  builder.disc({}, 1);
  builder.cylinder({}, 1, 1);
  builder.line(builder.plane({}), {0, 0}, {1, 0});
  for (dravel_face& each : load().live_faces()) ASSERT_EQ(dravel_face_analyse_plane(each), VX_OK);
  EXPECT_NEAR(face(1).plane.deviation, 0, 1e-14);
  EXPECT_GT(face(2).plane.deviation, 0.4);
  EXPECT_EQ(face(3).plane.deviation, dravel_face_plane::kUnknown);
}

// The deviation is the distance from the plane on either side: the plane's normal has no side of its own, so a
// boundary that leaves the plane opposite to it must count as much as one that leaves along it.
TEST_F(CurveEdits, ABoundaryOffThePlaneOnEitherSideMakesTheFaceNonPlanar) {
  const example::point2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  vornix_cad_face* plane = builder.plane({});
  for (int i = 0; i < 4; ++i) builder.line(plane, corners[i], corners[(i + 1) % 4]);
  for (const double lift : {0.1, -0.1}) {
    SCOPED_TRACE(lift);
    load();
    const std::span<dravel_curve_point> top = curve(2).live_points();
    top[top.size() / 2].xyz.z = lift;
    ASSERT_EQ(dravel_face_analyse_plane(face()), VX_OK);
    EXPECT_DOUBLE_EQ(face().plane.deviation, 0.1);
  }
}

// A bump over the unit square, flat along its border: only the samples inside see it, highest at the centre.
TEST_F(CurveEdits, TheSurfaceInsideAFlatBoundaryCountsToo) {
  builder.patch(
      [](double u, double v) {
        const double a = u * (1 - u), b = v * (1 - v);
        return example::surface_point{{u, v, a * b}, {1, 0, (1 - 2 * u) * b}, {0, 1, a * (1 - 2 * v)}, {}, {}, {}};
      },
      {0, 0}, {1, 1});
  load();
  ASSERT_EQ(dravel_face_analyse_plane(face()), VX_OK);
  EXPECT_DOUBLE_EQ(face().plane.deviation, 0.0625);
}

TEST_F(CurveEdits, AProximityGridOfCellsTooSmallToSquareStillListsEveryCurve) {
  std::vector<std::string> texts;
  session.on_message.function = [](vornix_message* message, void* data) -> vx_status {
    const char* text = "";
    vornix_message_get_text(message, &text);
    static_cast<std::vector<std::string>*>(data)->push_back(text);
    return VX_OK;
  };
  session.on_message.data = &texts;
  session.verbosity = 100;
  builder.box({0, 0, 0}, {1, 1, 1});
  dravel_model& loaded = load();
  // A box whose cells are 1e-171 wide, whose square is 0.
  loaded.box = {{0, 0, 0}, {1e-170, 1e-170, 1e-170}};
  loaded.size = 1e-170;
  texts.clear();
  dravel_proximity_grid_build(loaded);
  EXPECT_EQ(std::ranges::count(texts, "Warning : max pecision reached for dxyz2 \n"), 1);
  for (const dravel_face& each : loaded.live_faces()) {
    for (const dravel_curve& c : each.all_curves()) EXPECT_FALSE(c.cells.empty()) << each.number << " " << c.index;
  }
}

}  // namespace
