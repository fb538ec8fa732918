#include "dravel/cleanup/cleanup.h"

#include "dravel/cleanup/enhancement.h"
#include "dravel/fixture.h"
#include "dravel/model/plane.h"
#include "support/mesher_run.h"

namespace {

using example::point2;

class Cleanup : public DravelTest {
 protected:
  // A flat face whose edges, one for each side, have no tags.
  std::vector<vornix_cad_edge*> untagged_face(const std::vector<point2>& corners, const example::frame& at = {}) {
    vornix_cad_face* plane = builder.plane(at);
    std::vector<vornix_cad_edge*> edges;
    for (size_t i = 0; i < corners.size(); ++i) {
      edges.push_back(builder.line(plane, corners[i], corners[(i + 1) % corners.size()]));
      vornix_cad_edge_set_tag(edges.back(), 0);
    }
    return edges;
  }

  // Loads the model with face `bound` holding an imposed discretization on its first curve, removes the duplicate
  // faces, and expects two removed and the faces `kept` live.
  void expect_kept_beside_bound(int bound, const std::array<int, 2>& kept) {
    SCOPED_TRACE(bound);
    for (dravel_face& each : load_connected().live_faces()) dravel_face_analyse_plane(each);
    face(bound).curves[0]->required = std::make_shared<dravel_required_discretization>();
    dravel_remove_duplicate_faces(model());
    EXPECT_EQ(model().statistics.removed_duplicate_faces, 2);
    for (const int number : kept) EXPECT_TRUE(face(number).is_live()) << number;
  }

  // z = height (1 - r²) over the unit disc.
  vornix_cad_face* cap(double height) {
    vornix_cad_face* dome = builder.face([height](double u, double v) {
      return example::surface_point{{u, v, height * (1 - u * u - v * v)},
                                    {1, 0, -2 * height * u},
                                    {0, 1, -2 * height * v},
                                    {0, 0, -2 * height},
                                    {},
                                    {0, 0, -2 * height}};
    });
    builder.arc(dome, {0, 0}, 1, 0, 2 * std::numbers::pi);
    return dome;
  }

  void remove_duplicates() {
    for (dravel_face& each : load_connected().live_faces()) dravel_face_analyse_plane(each);
    dravel_remove_duplicate_faces(model());
    expect_consistent(model());
  }

  void replace_points(dravel_curve& line, const std::vector<vec2>& points) {
    line.points.clear();
    for (const vec2 p : points) line.points.push_back({p.x, p, {p.x, p.y, 0}});
    line.last = line.pieces[0].last = vx_count(points) - 1;
    dravel_curve_lengths(line);
  }

  int live_curves(int face_number = 1) { return face(face_number).live_curves().count(); }
};

// ---- Merging edges ----

// Unset tolerances follow the model's size; the split of periodic faces follows the tiny-edge length as settled.
TEST(Tolerances, UnsetOnesFollowTheModelSizeAndThePeriodicSplitTheTinyEdges) {
  constexpr double kSize = 2;
  const struct {
    const char* name;
    void (*given)(dravel_options&);
    double tiny_edge, periodic_split;
  } cases[] = {
      {"defaults", [](dravel_options&) {}, kSize * 1e-5, 10 * kSize * 1e-5},
      {"no relative values",
       [](dravel_options& o) {
         for (double* relative : {&o.tiny_edge_length_relative, &o.sewing_tolerance_relative,
                                  &o.sewing_tolerance_discrete_relative, &o.periodic_tolerance_relative,
                                  &o.sliver_patches_tolerance_relative}) {
           *relative = 0;
         }
       },
       kSize * 1e-5, 10 * kSize * 1e-5},
      {"relative tiny edges", [](dravel_options& o) { o.tiny_edge_length_relative = 1e-3; }, 2e-3, 2e-2},
      {"absolute tiny edges", [](dravel_options& o) { o.tiny_edge_length = 0.05; }, 0.05, 0.5},
      {"relative split", [](dravel_options& o) { o.periodic_split_tolerance_relative = 1e-2; }, 2e-5, 2e-2},
      {"absolute split", [](dravel_options& o) { o.periodic_split_tolerance = 0.3; }, 2e-5, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dravel_options o;
    c.given(o);
    dravel_settle_tolerances(o, kSize);
    EXPECT_DOUBLE_EQ(o.tiny_edge_length, c.tiny_edge);
    EXPECT_DOUBLE_EQ(o.periodic_split_tolerance, c.periodic_split);
    EXPECT_DOUBLE_EQ(o.sewing_tolerance, kSize * 0.0005);
    EXPECT_DOUBLE_EQ(o.sewing_tolerance_discrete, kSize * 0.002);
    EXPECT_DOUBLE_EQ(o.periodic_tolerance, kSize * 1e-5);
    EXPECT_DOUBLE_EQ(o.sliver_patches_tolerance, kSize * 0.0005);
  }
}

TEST_F(Cleanup, MergesAChainOfEdgesOnBothItsFaces) {
  const auto upper = untagged_face({{0, 0}, {1, 0}, {2, 0.05}, {3, 0.05}, {3, 1}, {0, 1}});
  untagged_face({{3, 0.05}, {2, 0.05}, {1, 0}, {0, 0}, {0, -1}, {3, -1}});
  vornix_cad_edge_set_extremities_corner_property(upper[0], 1, 0);
  vornix_cad_edge_set_extremities_required_property(upper[2], 0, 1);
  dravel_optimize_cad_edges(load_connected());

  expect_consistent(model());
  EXPECT_EQ(live_curves(1), 4);
  EXPECT_EQ(live_curves(2), 4);
  const dravel_curve& merged = curve(0);
  EXPECT_EQ(dravel_global_curve_of(merged).live_count, 2);
  EXPECT_NEAR(merged.xyz_length, 2 + std::hypot(1, 0.05), 1e-9);
  const int origin = merged.at_end(0).uv.x == 0 ? 0 : 1;
  EXPECT_EQ(merged.ends[origin].flags, dravel_end_flag::corner);
  EXPECT_EQ(merged.ends[1 - origin].flags, dravel_end_flag::required);

  // Each point is still found on its piece's edge, at its parameter.
  ASSERT_EQ(merged.pieces.size(), 3u);
  int next = 0;
  for (const dravel_curve_piece& piece : merged.pieces) {
    EXPECT_EQ(piece.first, next);
    for (; next <= piece.last; ++next) {
      vec2 uv;
      vornix_cad_edge_curve(piece.edge.get(), merged.points[next].t, uv.data(), nullptr, nullptr);
      EXPECT_LT(distance(uv, merged.points[next].uv), 1e-12);
    }
  }
  EXPECT_EQ(next, merged.point_count());
}

TEST_F(Cleanup, KeepsTheVerticesThatSomethingNeeds) {
  // Each face lies in a plane of its own, and has one side in two edges.
  double height = 0;
  const auto split_side = [&](double kink) {
    return untagged_face({{0, 0}, {1, 0}, {2, kink}, {2, 1}, {0, 1}}, {{0, 0, ++height}});
  };
  split_side(std::tan(vx_radians(15)));
  const auto tagged = split_side(0);
  vornix_cad_edge_set_tag(tagged[0], 7);
  vornix_cad_edge_set_tag(tagged[1], 8);
  vornix_cad_edge_set_extremities_tag(split_side(0)[1], 9, 0);
  vornix_cad_edge_set_property(split_side(0)[0], VORNIX_EDGE_REQUIRED);
  split_side(0);
  builder.line_wire({1, 0, height}, {1, -1, height});
  // Required on the second face only: the first must not be merged alone.
  split_side(0);
  const auto neighbour = untagged_face({{2, 0}, {1, 0}, {0, 0}, {0, -1}, {2, -1}}, {{0, 0, height}});
  vornix_cad_edge_set_extremities_required_property(neighbour[0], 0, 1);

  dravel_optimize_cad_edges(load_connected());
  for (const dravel_face& each : model().all_faces()) EXPECT_EQ(live_curves(each.number), 5) << each.number;
}

TEST_F(Cleanup, ARemovedPointAtAMergedVertexHarmsNoLaterPass) {
  const auto edges = untagged_face({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}});
  builder.point(vx_get(vornix_cad_edge_get_face, edges[0]), {1, 0});
  load_connected();
  const dravel_curve& point = curve(5);
  dravel_curve_remove(curve(5));
  dravel_optimize_cad_edges(model());
  ASSERT_EQ(dravel_global_point_at(point, 0).id, 0);

  dravel_report_uv_topology_to_xyz(model());
  dravel_optimize_cad_edges(model());
  expect_consistent(model());
  EXPECT_EQ(live_curves(), 4);
  for (const dravel_curve& each : face().live_curves()) EXPECT_FALSE(dravel_ends_at(each, 0));
}

// ---- Duplicate faces ----

TEST_F(Cleanup, OneOfThreeEqualCapsStaysAndKnowsTheOthers) {
  for (const double height : {0.5, -0.5, 0.5, 0.5}) cap(height);
  remove_duplicates();
  EXPECT_EQ(model().statistics.removed_duplicate_faces, 2);
  EXPECT_TRUE(face(2).is_live() && face(2).merged_faces.empty());
  for (const dravel_face& kept : model().live_faces()) EXPECT_EQ(kept.merged_faces.size(), kept.number == 2 ? 0u : 2u);
}

// A wall of two squares that two shells share, each square given once by either shell, facing opposite ways. Where
// one face of a pair must stay, it sets the way of the whole wall, whichever pair is met first.
TEST_F(Cleanup, AFaceThatMustStaySetsTheWayOfTheWallItShares) {
  const example::point3 left[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const example::point3 right[] = {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
  const auto square = [&](const example::point3 (&corners)[4], bool up) {
    example::cad_builder::loop outer(std::begin(corners), std::end(corners));
    if (!up) std::reverse(outer.begin(), outer.end());
    builder.polygon(outer);
  };
  square(left, false), square(left, true), square(right, true), square(right, false);
  // The bound face, then the faces that look its way.
  expect_kept_beside_bound(1, {1, 4});
  expect_kept_beside_bound(2, {2, 3});
}

// A floor and a wall that meet at a right angle, each given by two shells facing opposite ways: the floor's way says
// nothing of the wall's, but the kept wall runs the edge it shares with the kept floor the other way, as one shell does.
TEST_F(Cleanup, AWallAtARightAngleKeepsTheFaceOfTheFloorsShell) {
  const example::cad_builder::loop floor_up = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                   wall_back = {{1, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}};
  const auto reversed = [](example::cad_builder::loop loop) {
    std::reverse(loop.begin(), loop.end());
    return loop;
  };
  for (const auto& loop : {floor_up, reversed(floor_up), wall_back, reversed(wall_back)}) builder.polygon(loop);
  // The bound floor, then it and the wall of its shell.
  expect_kept_beside_bound(1, {1, 3});
  expect_kept_beside_bound(2, {2, 4});
}

// Walls that meet along a vertical line, each of two unit squares one above the other and each given by the two shells
// beside it, facing opposite ways: three walls round one line, four round another. Round a line no way binds one wall
// to the next, as three walls or four would turn each other round it. Each wall still faces one way throughout, both
// its squares alike.
TEST_F(Cleanup, WallsThatMeetAlongALineEachFaceOneWay) {
  using loop = example::cad_builder::loop;
  const auto reversed = [](loop l) {
    std::reverse(l.begin(), l.end());
    return l;
  };
  struct wall {
    int lower;  // the face of its lower square that faces one way; the next faces the other, and the upper square's
                // two follow
  };
  std::vector<wall> walls;
  for (const int count : {3, 4}) {
    const double centre = 10 * (count - 3);
    for (int w = 0; w < count; ++w) {
      const double a = 2 * std::numbers::pi * w / count, x = centre + std::cos(a), y = std::sin(a);
      walls.push_back({4 * int(walls.size()) + 1});
      for (const double z : {0.0, 1.0}) {
        const loop square = {{centre, 0, z}, {x, y, z}, {x, y, z + 1}, {centre, 0, z + 1}};
        builder.polygon(square), builder.polygon(reversed(square));
      }
    }
  }
  remove_duplicates();
  EXPECT_EQ(model().statistics.removed_duplicate_faces, 2 * int(walls.size()));
  for (const wall& w : walls) {
    SCOPED_TRACE(w.lower);
    EXPECT_NE(face(w.lower).is_live(), face(w.lower + 1).is_live());
    EXPECT_NE(face(w.lower + 2).is_live(), face(w.lower + 3).is_live());
    EXPECT_EQ(face(w.lower).is_live(), face(w.lower + 2).is_live());
  }
}

// A square given twice, with discretizations imposed on some of its edges through either copy. A copy stays when it
// imposes one that the other copy does not, since each use of an edge carries its own; the copies of a wall that a
// required edge crosses impose the same, and one of them goes, or the mesh would lie on itself.
TEST_F(Cleanup, OfTwoDuplicatesTheOneImposingMoreStays) {
  struct imposition {
    std::vector<int> first, second;  // the sides of the square on which each copy imposes a discretization
    std::vector<int> live;           // the copies that stay
  };
  const imposition cases[] = {
      {{0}, {}, {1}},
      {{}, {2}, {2}},
      {{0}, {0}, {2}},
      {{0, 2}, {0, 2}, {2}},
      {{0, 1}, {0}, {1}},
      {{3}, {1, 3}, {2}},
      {{0}, {1}, {1, 2}},
  };
  const example::cad_builder::loop square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  builder.polygon(square), builder.polygon(square);
  for (const imposition& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.first) + " / " + testing::PrintToString(c.second));
    for (dravel_face& each : load_connected().live_faces()) dravel_face_analyse_plane(each);
    const auto impose = [&](int number, int side) {
      const int edge = model().global_curves.id(face(1).curves[side]->global_curve);
      for (auto& curve : face(number).curves) {
        if (model().global_curves.id(curve->global_curve) == edge) {
          curve->required = std::make_shared<dravel_required_discretization>();
        }
      }
    };
    for (const int side : c.first) impose(1, side);
    for (const int side : c.second) impose(2, side);
    dravel_remove_duplicate_faces(model());
    for (const int number : {1, 2}) EXPECT_EQ(face(number).is_live(), vx_contains(c.live, number)) << number;
  }
}

TEST_F(Cleanup, APlaneFaceWithAHoleIsNoDuplicateOfTheWholeOne) {
  builder.round_hole(builder.disc({}, 1), {}, 0.5);
  builder.disc({}, 1);
  remove_duplicates();
  EXPECT_EQ(model().live_faces().count(), 2);
}

TEST_F(Cleanup, FacesStayWhenNoProjectionSucceeds) {
  // Once armed, this surface is evaluated at a point only once: it can be sampled, but projections start at samples.
  bool armed = false;
  std::set<std::pair<double, double>> seen;
  cap(0.5);
  vornix_cad_face* flaky = builder.face([&](double u, double v) {
    if (armed && !seen.insert({u, v}).second) throw std::runtime_error("refused");
    return example::surface_point{{u, v, 0}, {1, 0, 0}, {0, 1, 0}, {}, {}, {}};
  });
  builder.arc(flaky, {0, 0}, 1, 0, 2 * std::numbers::pi);
  load_connected();
  face(2).box = face(1).box;
  armed = true;
  dravel_remove_duplicate_faces(model());
  EXPECT_TRUE(model().compared_face_pairs.contains({1, 2}));
  EXPECT_EQ(model().live_faces().count(), 2);
}

// ---- Small edges and faces ----

TEST_F(Cleanup, NanoEdgeCollapsesOnAllItsFacesAtOnce) {
  untagged_face({{0, 0}, {0.001, 0}, {1, 1}, {-1, 1}});
  untagged_face({{0.001, 0}, {0, 0}, {-1, -1}, {1, -1}});
  load_connected();
  EXPECT_EQ(dravel_face_collapse_nano_edges(face(1)), 0);
  session.tiny_edge_length = 0.002;
  EXPECT_EQ(dravel_face_collapse_nano_edges(face(1)), 1);
  EXPECT_EQ(dravel_face_collapse_nano_edges(face(2)), 0);
  EXPECT_EQ(live_curves(2), 3);
  EXPECT_TRUE(dravel_face_domain_is_closed(face(2)));
  expect_consistent(model());
}

// The whole preprocessing collapses nano edges only when asked to, and says how many it collapsed.
TEST_F(Cleanup, ThePreprocessingCollapsesNanoEdgesOnlyWhenAsked) {
  for (const char* asked : {"no", "yes"}) {
    SCOPED_TRACE(asked);
    dravel_session run(context.get());
    std::vector<std::string> said;
    run.on_message = {
        [](vornix_message* message, void* texts) -> vornix_status {
          static_cast<std::vector<std::string>*>(texts)->push_back(vx_get(vornix_message_get_text, message));
          return VORNIX_OK;
        },
        &said};
    example::cad_builder model(context.get());
    for (const std::vector<point2>& corners : {std::vector<point2>{{0, 0}, {0.001, 0}, {1, 1}, {-1, 1}},
                                               std::vector<point2>{{0.001, 0}, {0, 0}, {-1, -1}, {1, -1}}}) {
      vornix_cad_face* plane = model.plane({});
      for (size_t i = 0; i < corners.size(); ++i) model.line(plane, corners[i], corners[(i + 1) % corners.size()]);
    }
    run.cad = model.cad();
    for (const auto& [name, value] :
         {std::pair{"remove_nano_edges", asked}, {"tiny_edge_length", "0.002"}, {"verbose", "5"}}) {
      ASSERT_EQ(dravel_session_set_param(run, name, value), VX_OK) << name;
    }
    ASSERT_EQ(dravel_preprocess(run), VX_OK);
    const bool collapsed = std::string_view(asked) == "yes";
    for (const int f : {1, 2}) EXPECT_EQ(run.model->face(f).live_curves().count(), collapsed ? 3 : 4) << f;
    EXPECT_EQ(vx_contains(said, std::string("  number of nano edges collapsed : 1\n")), collapsed);
    expect_consistent(*run.model);
  }
}

TEST_F(Cleanup, NanoFaceGoesAndItsNeighboursMeet) {
  const auto bulge = [](double t) {
    return example::curve_point<point2>{{t, 0.004 * t * (1 - t)}, {1, 0.004 - 0.008 * t}, {0, -0.008}};
  };
  vornix_cad_face* lens = builder.plane({});
  builder.line(lens, {0, 0}, {1, 0});
  builder.edge(lens, bulge, 0, 1);
  untagged_face({{1, 0}, {0, 0}, {0.5, -1}});
  vornix_cad_face* above = builder.plane({});
  builder.edge(above, bulge, 0, 1);
  builder.line(above, {1, 0}, {0.5, 1});
  builder.line(above, {0.5, 1}, {0, 0});
  load_connected();

  for (const double length : {0.0005, 0.002}) {
    EXPECT_TRUE(face(1).is_live());
    session.tiny_edge_length = length;
    dravel_collapse_nano_faces(model());
    dravel_remove_null_faces(model());
  }
  EXPECT_EQ(model().live_faces().count(), 2);
  EXPECT_TRUE(model().global_curves.same(curve(0, 2).global_curve, curve(0, 3).global_curve));
  expect_consistent(model());
}

// Of the faces bounded by the two sides of one edge, the one whose sides lie on each other goes; the half disc whose
// sides are a diameter and an arc stays, as a closed surface cut open along one edge does.
TEST_F(Cleanup, RemovesTheFacesThatEncloseNothing) {
  builder.disc({}, 1);
  builder.line(builder.plane({{0, 0, 1}}), {0, 0}, {1, 0});
  untagged_face({{0, 0}, {1, 0}}, {{0, 0, 2}});
  vornix_cad_face* half_disc = builder.plane({{0, 0, 3}});
  builder.line(half_disc, {0, 0}, {1, 0});
  builder.arc(half_disc, {0.5, 0}, 0.5, 0, std::numbers::pi);
  load_connected();
  dravel_global_curves_merge(model(), curve(0, 3).global_curve, curve(1, 3).global_curve);
  dravel_global_curves_merge(model(), curve(0, 4).global_curve, curve(1, 4).global_curve);
  dravel_remove_null_faces(model());
  EXPECT_TRUE(face(1).is_live());
  EXPECT_FALSE(face(3).is_live());
  EXPECT_TRUE(face(4).is_live());
  EXPECT_EQ(model().live_faces().count(), 2);
}

TEST_F(Cleanup, RequiredCurvesAreNullOnlyWhenTenTimesShorter) {
  vornix_cad_edge_set_property(untagged_face({{0, 0}, {1, 0}, {1, 1}, {0, 1}})[0], VORNIX_EDGE_REQUIRED);
  load_connected();
  curve(0).uv_length = curve(2).uv_length = 5e-9 * face().uv_diagonal;
  dravel_face_collapse_null_edges(face());
  EXPECT_TRUE(curve(0).is_live());
  EXPECT_FALSE(curve(2).is_live());
  EXPECT_TRUE(dravel_face_domain_is_closed(face()));
}

TEST_F(Cleanup, ClosedCurveFilterSparesTrueLoops) {
  untagged_face({{0, 0}, {0.1, 0}, {1, 1}, {-1, 1}});
  builder.disc({{0, 0, 1}}, 1);
  load_connected();
  dravel_merge_end_points(curve(0));
  dravel_filter_closed_curves(model());
  EXPECT_TRUE(curve(0).is_live());

  session.process_options.set(dravel_process_option::process_3d_topology);
  dravel_filter_closed_curves(model());
  EXPECT_EQ(live_curves(1), 3);
  EXPECT_EQ(live_curves(2), 1);
}

TEST_F(Cleanup, DegeneratedCurveKeepsEndsThatTheHostTellsApart) {
  untagged_face({{0, 0}, {1, 0}, {1, 1}});
  load_connected();
  curve(0).flags.set(dravel_curve_flag::on_degenerated_side);
  dravel_face_mark_degenerated_edges(face());
  EXPECT_FALSE(curve(0).is_degenerated());

  session.process_options.set(dravel_process_option::discard_input_topology);
  dravel_face_mark_degenerated_edges(face());
  EXPECT_TRUE(curve(0).is_degenerated() && dravel_is_closed_in_space(curve(0)));
  EXPECT_FALSE(curve(1).is_degenerated());
}

// ---- Polylines ----

TEST_F(Cleanup, SmoothingDropsNotchesAndRepeatedEnds) {
  untagged_face({{0, 0}, {1, 0}, {1, 1}});
  load();
  const auto notch = [](double size) {
    return std::vector<vec2>{{0, 0}, {0.5 - size, 0}, {0.5, size}, {0.5 + size, 0}, {1, 0}};
  };
  const struct {
    const char* name;
    std::vector<vec2> points;
    int kept;
  } cases[] = {
      {"tiny notch", notch(1e-4), 4},
      {"wide notch", notch(1e-2), 5},
      {"tight turn", {{0.4999, -1}, {0.4999, 0}, {0.5, 1e-4}, {0.5001, 0}, {0.5001, -1}}, 5},
      {"repeated ends", {{0, 0}, {0, 0}, {0.5, 0}, {1, 0}, {1, 0}}, 3},
      {"one null segment", {{0, 0}, {0, 0}}, 2},
  };
  for (const auto& [name, points, kept] : cases) {
    replace_points(curve(0), points);
    dravel_curve_smooth_support(curve(0));
    EXPECT_EQ(curve(0).point_count(), kept) << name;
  }

  replace_points(curve(0), notch(1e-4));
  curve(0).pieces[0].last = 2;
  dravel_curve_smooth_support(curve(0));
  EXPECT_EQ(curve(0).point_count(), 5) << "tip between two edges";
}

TEST_F(Cleanup, PuttingPointsBackOnTheirEdgeRemovesACrossing) {
  const auto edges = untagged_face({{0, 0}, {1, 0}, {1, 0.01}, {0, 0.01}});
  const auto bottom = [](double t, double* xyz, void*) -> vornix_status { return vec3{t, 0, 0}.store(xyz), VORNIX_OK; };
  vornix_cad_edge_set_curve3d(edges[0], bottom, nullptr);
  load_connected();
  replace_points(curve(0), {{0, 0}, {0.3, 0}, {0.5, 0.02}, {0.7, 0}, {1, 0}});
  replace_points(curve(2), {{1, 0.01}, {0.9, 0.01}, {0.1, 0.01}, {0, 0.01}});

  dravel_face_process_uv_xyz_geometry(face());
  EXPECT_EQ(model().statistics.removed_self_intersections, 1);
  EXPECT_NEAR(curve(0).points[2].uv.y, 0, 1e-8);
}

TEST_F(Cleanup, EnhancedDiscretizationFollowsTheEdgeMoreClosely) {
  builder.disc({}, 1);
  load();
  std::vector<dravel_curve_point> octagon;
  for (int i = 0; i <= 8; ++i) octagon.push_back(curve(0).points[i * curve(0).last / 8]);
  curve(0).points.assign(octagon.begin(), octagon.end());
  curve(0).last = 8;
  curve(0).flags.set(dravel_curve_flag::finely_marched);
  dravel_curve_enhance_discretization(curve(0));
  EXPECT_NEAR(curve(0).xyz_length, 2 * std::numbers::pi, 1e-4);
  EXPECT_EQ(curve(0).pieces[0].last, curve(0).last);
}

// ---- Whole runs ----

TEST(CleanupRun, CubeWithAFaceGivenTwice) {
  mesher_run run;
  run.model.box({0, 0, 0}, {1, 1, 1});
  run.model.polygon({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
  ASSERT_EQ(run.compute({{"max_size", "0.1"}, {"valid", "1"}}), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  EXPECT_NEAR(run.report().area, 6, 1e-9);
  EXPECT_TRUE(run.logged("removed_face_duplicate.count = 1"));
}

TEST(CleanupRun, CollinearEdgesBecomeOneUnlessForbidden) {
  constexpr vec3 kJoint{0.437, 0, 0};
  for (const bool merge : {true, false}) {
    mesher_run run;
    vornix_cad_face* plate = run.model.plane({});
    const point2 corners[] = {{0, 0}, {kJoint.x, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 5; ++i) vornix_cad_edge_set_tag(run.model.line(plate, corners[i], corners[(i + 1) % 5]), 0);
    ASSERT_EQ(run.compute({{"max_size", "0.1"}, {"merge_edges", merge ? "yes" : "no"}}), VORNIX_OK) << run.log();
    EXPECT_NEAR(run.report().area, 1, 1e-9);
    EXPECT_EQ(std::ranges::none_of(run.snapshot().points, [&](vec3 p) { return distance(p, kJoint) < 1e-9; }), merge);
  }
}

TEST(CleanupRun, OnlyThePointInsideTheFaceIsMeshed) {
  mesher_run run;
  vornix_cad_face* plate = run.model.plane({});
  run.model.lines(plate, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  run.model.point(plate, {0.31, 0.62});
  run.model.point(plate, {1.5, 0.5});
  ASSERT_EQ(run.compute({{"max_size", "0.1"}}), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
  EXPECT_TRUE(vx_contains(run.snapshot().points, vec3{0.31, 0.62, 0}));
  EXPECT_NEAR(run.report().box.max.x, 1, 1e-12);
}

TEST(CleanupRun, HoleAcrossTheBoundaryIsReportedOnce) {
  mesher_run run;
  vornix_cad_face* plate = run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  run.model.round_hole(plate, {{0.9, 0.5, 0}}, 0.2);
  run.compute({{"max_size", "0.1"}});
  EXPECT_EQ(run.messages(3005341).size(), 1u) << run.log();
  ASSERT_EQ(run.messages(3005342).size(), 1u) << run.log();
  EXPECT_EQ(run.messages(3005342)[0].integers, (std::vector{1, 2, 5}));
}

}  // namespace
