#include "postprocess/intersections/prevention.h"

#include <gtest/gtest.h>

#include <bit>
#include <numbers>
#include <set>
#include <span>

#include "postprocess/brute_force.h"
#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/corrections/corrections.h"
#include "postprocess/intersections/corrections/insert_or_move.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/predicates.h"
#include "postprocess/intersections/quad_split.h"
#include "postprocess/intersections/remaining.h"
#include "postprocess/intersections/screening.h"
#include "postprocess/store/parallel.h"
#include "postprocess/store_fixture.h"
#include "support/crossings.h"
#include "support/mesher_run.h"
#include "support/processor_time.h"

namespace {

constexpr int kIntersectionsRemain = 3008100;

// ---- On stores built by hand.

// By the library's own test, which sees folds and wires too.
int count_contacts(kelvra_mpp& store) {
  kelvra_mpp_intersection_update_normals(store);
  int count = 0;
  for (int t = 1; t <= store.element_count(); ++t) {
    if (store.element(t).is_deleted()) continue;
    for (int item = -store.edge_count(); item <= store.element_count(); ++item) {
      if (item == 0 || (item < 0 && !kelvra_mpp_is_wire_edge(store, -item))) continue;
      count += kelvra_mpp_intersection_triangle_item(store, store.element(t), item, 0) != kelvra_mpp_contact::none;
    }
  }
  return count;
}

// As post-processing does it, the passes between left out: what remains is counted on the mesh that the loop leaves.
vx_status prevent_and_count(kelvra_mpp& store) {
  VX_TRY(kelvra_mpp_intersection_prevent(store));
  return kelvra_mpp_intersection_report_remaining(store);
}

std::vector<int> warned_counts(const store_fixture& fixture) {
  for (const store_message& message : fixture.messages) {
    if (message.number == kIntersectionsRemain) return message.integers;
  }
  return {};
}

test_patch tagged(test_patch patch, int tag) {
  patch.tag = tag;
  return patch;
}

// Stands across the middle of the unit square.
test_patch wall(bool quadrangles) {
  return tagged(grid_patch(
                    1, 1,
                    [](vec2 p) {
                      return vec3{0.45, 0.4 + 0.1 * p.x, p.y - 0.3};
                    },
                    quadrangles),
                2);
}

test_surface arch(double height) {
  return [height](vec2 p) { return vec3{p.x, p.y, height + p.x * (1 - p.x)}; };
}

// The first triangle of the store, before its last one (a sheet), whose pair with the sheet the corrections give up
// or keep otherwise than `given_up` says; 0 when every one answers so.
int first_answered_otherwise(kelvra_mpp& store, bool given_up) {
  kelvra_mpp_intersection_build_grid(store);
  kelvra_mpp_intersection_update_normals(store);
  const int sheet = store.element_count();
  for (int t = 1; t < sheet; ++t) {
    bool gave_up = false;
    EXPECT_EQ(kelvra_mpp_intersection_fix_pair_by_insertion(store, sheet, t, {}, gave_up), VX_OK) << t;
    if (gave_up != given_up) return t;
  }
  return 0;
}

TEST(Prevention, ACoarseArchIsLiftedOverWhatLiesUnderIt) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(2, 2, arch(0.01)));
  fixture.add_patch(tagged(grid_patch(3, 3, arch(0)), 2));
  kelvra_mpp& store = fixture.finish();
  ASSERT_GT(count_contacts(store), 0);
  ASSERT_EQ(kelvra_mpp_intersection_prevent(store), VX_OK);

  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(count_contacts(store), 0);
  EXPECT_TRUE(warned_counts(fixture).empty());
  for (const kelvra_mpp_vertex& vertex : store.vertices) {
    const double height = vertex.xyz.z - vertex.xyz.x * (1 - vertex.xyz.x);
    EXPECT_NEAR(std::abs(height - 0.005), 0.005, 1e-3);
  }
}

// A quarter of a cylinder of radius 1, as an angle and a height, and a sheet of one triangle near it whose radius
// falls with the angle. The sheet crosses the cylinder's surface where its radius is 1; a corner beyond the
// cylinder's last angle is opposite the cylinder's border, where the offset leaves the normal and tells no side.
TEST(Prevention, APairIsGivenUpWhereTheSurfacesThemselvesCrossAndOnlyThere) {
  const auto around = [](std::function<double(double)> radius) -> test_surface {
    return [radius](vec2 p) { return vec3{radius(p.x) * std::cos(p.x), radius(p.x) * std::sin(p.x), p.y}; };
  };
  struct sheet_case {
    const char* name;
    std::function<double(double)> radius;
    std::vector<vec2> corners;
    bool given_up;
  };
  const sheet_case cases[] = {
      {"a sheet through the cylinder",
       [](double u) { return 1 + 0.2 * (0.55 - u); },
       {{0.4, 0.3}, {0.7, 0.4}, {0.5, 0.6}},
       true},
      {"a sheet outside it that reaches past its last angle",
       [](double) { return 1.02; },
       {{0.5, 0.3}, {0.6, 0.4}, {2, 0.6}},
       false},
  };
  for (const auto& [name, radius, corners, given_up] : cases) {
    SCOPED_TRACE(name);
    store_fixture fixture;
    const double range[2] = {0, 1};
    vornix_cad_face_set_surface_parametric_range(
        fixture.add_patch(grid_patch(2, 2, around([](double) { return 1.0; }))), range, range);
    fixture.add_patch({.surface = around(radius), .uv = corners, .elements = {{1, 2, 3}}, .tag = 2});
    EXPECT_EQ(first_answered_otherwise(fixture.finish(), given_up), 0) << "the first cylinder triangle answered otherwise";
  }
}

// A sheet standing across the unit square, in the plane y = 0.5, whose side from a corner above the square to one below
// it crosses the square at x = 0.9; its other sides run on through points of their own and stay straight. Bowed into
// the sheet, that side's curve passes the square's plane only beyond the square's border, at x = 1.05: the side cuts
// across a notch of its own face, and the faces never meet. Straight, the face itself passes through the square.
TEST(Prevention, APairIsGivenUpOnlyWhereTheFacesMeetInsideBoth) {
  for (const auto& [bow, given_up] : {std::pair{0.75, false}, {0.0, true}}) {
    SCOPED_TRACE(bow);
    store_fixture fixture;
    fixture.add_patch(grid_patch(3, 3));
    fixture.add_patch({.surface = [](vec2 p) { return vec3{p.x, 0.5, p.y}; },
                       .uv = {{0.9, 0.1}, {0.9, -0.1}, {1.5, 0}, {1.2, -0.05}, {1.2, 0.05}},
                       .elements = {{1, 2, 4}, {1, 4, 5}, {5, 4, 3}},
                       .tag = 2,
                       .border_bow = bow});
    kelvra_mpp& store = fixture.finish();
    kelvra_mpp_intersection_build_grid(store);
    kelvra_mpp_intersection_update_normals(store);
    const int chord = store.element_count() - 2;
    int crossed = 0;
    for (int t = 1; t < chord; ++t) {
      const auto figure = [&](int e) { return kelvra_mpp_intersection_figure(store, store.element(e)); };
      if (!kelvra_mpp_intersection_triangle_pair(figure(chord), figure(t), 0)) continue;
      ++crossed;
      bool gave_up = false;
      ASSERT_EQ(kelvra_mpp_intersection_fix_pair_by_insertion(store, chord, t, {}, gave_up), VX_OK);
      EXPECT_EQ(gave_up, given_up) << "square triangle " << t;
    }
    EXPECT_GT(crossed, 0);
  }
}

// A sheet of one triangle below a square, whose lower side runs through the square's right border: there the borders
// cross, and no split of either parts them. The square's triangles on that border are given up, with those next to
// them along it; the others are not, for no corner of the sheet is on or above the square.
TEST(Prevention, APairIsGivenUpWhereTheBordersOfItsFacesCross) {
  for (const bool on_border : {true, false}) {
    SCOPED_TRACE(on_border ? "on the border" : "away from it");
    store_fixture fixture;
    fixture.add_patch(grid_patch(3, 3));
    fixture.add_patch({.surface =
                           [](vec2 p) {
                             return vec3{p.x, 0.5 + 0.2 * p.y, 0.1 * (p.x - 1) - 0.5 * p.y};
                           },
                       .uv = {{1.2, 0}, {0.8, 0}, {0.9, 1}},
                       .elements = {{1, 2, 3}},
                       .tag = 2});
    kelvra_mpp& store = fixture.finish();
    kelvra_mpp_intersection_build_grid(store);
    kelvra_mpp_intersection_update_normals(store);
    const int sheet = store.element_count();
    const auto corners_at_right = [&](int t) {
      return std::ranges::count_if(store.element(t).corners(), [&](int v) { return store.xyz(v).x == 1; });
    };
    int square = 1;
    while (square < sheet && (corners_at_right(square) == 2) != on_border) ++square;
    ASSERT_LT(square, sheet);
    bool gave_up = false;
    ASSERT_EQ(kelvra_mpp_intersection_fix_pair_by_insertion(store, sheet, square, {}, gave_up), VX_OK);
    EXPECT_EQ(gave_up, on_border);
  }
}

// A sheet of one triangle that stands on the plane of a square, its top corner on that plane just inside the square's
// right border or 0.03 beyond it. Inside, the faces touch and the pair is given up; beyond, the corner only meets the
// plane's extension and the pair is left to the corrections.
TEST(Prevention, ACornerOnTheOtherSurfaceTouchesItsFaceOnlyWithinTheContactDistance) {
  for (const auto& [top, given_up] : {std::pair{0.97, true}, {1.03, false}}) {
    SCOPED_TRACE(top);
    store_fixture fixture;
    fixture.add_patch(grid_patch(3, 3));
    fixture.add_patch({.surface = [](vec2 p) { return vec3{p.x, 0.5 + 0.1 * p.y, p.y}; },
                       .uv = {{top, 0}, {top - 0.2, -0.3}, {top + 0.1, -0.3}},
                       .elements = {{1, 2, 3}},
                       .tag = 2});
    EXPECT_EQ(first_answered_otherwise(fixture.finish(), given_up), 0) << "the first square triangle answered otherwise";
  }
}

// Coincident faces put vertices of one opposite vertices of the other, and the corrections of their many crossing pairs
// want the same few vertices where they already stand, thousands of times in a round. Asked again while nothing has
// changed, the same attempt comes to the same: the ball is not renewed in the grid once more.
TEST(Prevention, AVertexWantedWhereItStandsIsAnsweredOncePerChange) {
  for (const double bulge : {0.0, 0.25}) {
    SCOPED_TRACE(bulge);
    store_fixture fixture;
    fixture.add_patch(grid_patch(2, 2, [=](vec2 p) { return vec3{p.x, p.y, bulge * p.x * (1 - p.x)}; }));
    fixture.add_patch(tagged(grid_patch(1, 1, arch(0.1)), 2));
    kelvra_mpp& store = fixture.finish();
    kelvra_mpp_intersection_build_grid(store);
    const int centre = fixture.vertex_at({0.5, 0.5, bulge / 4}), source = fixture.vertex_at({0, 0, 0.1});
    ASSERT_NE(centre, 0);
    ASSERT_NE(source, 0);
    const int holder = *store.ball(centre).begin();
    const kelvra_mpp_wanted_point wanted = {.source = source,
                                            .element = holder,
                                            .point = {store.uv(store.vertex(centre).locations[0]), store.xyz(centre)},
                                            .holder = holder};
    const auto attempt = [&] {
      int vertex = -1;
      EXPECT_EQ(kelvra_mpp_intersection_insert_or_move(store, wanted, false, false, {.factor = 0.05}, vertex), VX_OK);
      return vertex;
    };

    // A flat ball refuses every move; a curved one takes the vertex where it is.
    const int first = attempt(), entries = store.element_grid->entry_count();
    EXPECT_EQ(first, bulge == 0 ? 0 : centre);
    EXPECT_EQ(attempt(), first);
    EXPECT_EQ(store.element_grid->entry_count(), entries);
    // A change anywhere has the attempt made anew.
    kelvra_mpp_intersection_update_element(store, store.element_count());
    const int changed = store.element_grid->entry_count();
    EXPECT_EQ(attempt(), first);
    EXPECT_EQ(store.element_grid->entry_count() > changed, first != 0);
    EXPECT_EQ(store.vertex_count(), 13);
  }
}

// What later decisions read of a store, bit for bit: coordinates, parameters, flags, stamps, normals and qualities, and
// the order in which a query meets the items of each cell of the element grid, which repeated entries do not change.
std::vector<uint64_t> decisive_state(const kelvra_mpp& store) {
  std::vector<uint64_t> state;
  const auto put = [&](auto... values) {
    (state.push_back(std::bit_cast<uint64_t>(static_cast<double>(values))), ...);
  };
  for (const kelvra_mpp_vertex& vertex : store.vertices) {
    put(vertex.xyz.x, vertex.xyz.y, vertex.xyz.z, vertex.size, vertex.flags.bits());
  }
  for (const kelvra_mpp_vertex_location& location : store.vertex_locations) put(location.param.x, location.param.y);
  for (const kelvra_mpp_element& element : store.elements) {
    put(element.stamp, element.flags.bits(), element.quality, element.normal.x, element.normal.y, element.normal.z);
  }
  const vx_grid3d& grid = *store.element_grid;
  const auto [nx, ny, nz] = grid.cell_counts();
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      for (int k = 0; k < nz; ++k) {
        std::vector<int> met;
        for (const int item : grid.items(vx_grid3d::coordinates{i, j, k})) {
          if (std::ranges::find(met, item) == met.end()) met.push_back(item);
        }
        put(-1);
        for (const int item : met) put(item);
      }
    }
  }
  return state;
}

// An answer given from memory must leave the store as the attempt itself would: the same stores, one of which forgets
// before each attempt, stay the same through repeated attempts, a point written with zeros of the other sign, and a
// compacted grid that regains as many entries as it had while the mesh around the vertex changed.
TEST(Prevention, AVertexWantedWhereItStandsIsAnsweredAsTheAttemptWould) {
  for (const double bulge : {0.0, 0.25}) {
    SCOPED_TRACE(bulge);
    struct run {
      store_fixture fixture;
      kelvra_mpp* store = nullptr;
      bool forgets = false;
    };
    std::array<run, 2> runs;
    runs[1].forgets = true;
    for (run& each : runs) {
      each.fixture.add_patch(grid_patch(2, 2, [=](vec2 p) {
        return vec3{p.x - 0.5, p.y - 0.5, bulge * p.x * (1 - p.x)};
      }));
      each.fixture.add_patch(tagged(grid_patch(1, 1, arch(0.1)), 2));
      each.store = &each.fixture.finish();
      kelvra_mpp_intersection_build_grid(*each.store);
    }
    const store_fixture& fixture = runs[0].fixture;
    const int centre = fixture.vertex_at({0, 0, bulge / 4}), source = fixture.vertex_at({0, 0, 0.1});
    const int side = fixture.vertex_at({0, -0.5, bulge / 4});
    ASSERT_NE(centre * source * side, 0);
    const kelvra_mpp& first_store = *runs[0].store;
    const int holder = *first_store.ball(centre).begin();
    const vec2 uv = first_store.uv(first_store.vertex(centre).locations[0]);
    const auto wanted_at = [&](vec3 xyz) {
      return kelvra_mpp_wanted_point{.source = source, .element = holder, .point = {uv, xyz}, .holder = holder};
    };
    const auto attempt = [&](const kelvra_mpp_wanted_point& wanted) {
      std::array<int, 2> vertices = {-1, -1};
      for (int r = 0; r < 2; ++r) {
        if (runs[r].forgets) runs[r].store->standing_answers.forget();
        EXPECT_EQ(
            kelvra_mpp_intersection_insert_or_move(*runs[r].store, wanted, false, false, {.factor = 0.05}, vertices[r]),
            VX_OK);
      }
      EXPECT_EQ(vertices[0], vertices[1]);
      EXPECT_EQ(decisive_state(*runs[0].store), decisive_state(*runs[1].store));
    };
    const auto in_both = [&](auto change) {
      for (run& each : runs) change(*each.store);
    };

    const kelvra_mpp_wanted_point at_centre = wanted_at(first_store.xyz(centre));
    for (int repeat = 0; repeat < 3; ++repeat) attempt(at_centre);
    attempt(wanted_at({-0.0, -0.0, first_store.xyz(centre).z}));
    attempt(at_centre);

    // Entered twice, the triangles leave room for a compaction below the count of the last attempt.
    in_both([](kelvra_mpp& store) {
      for (int t = 1; t <= store.element_count(); ++t) kelvra_mpp_intersection_update_element(store, t);
    });
    attempt(at_centre);
    const int entries = runs[0].store->element_grid->entry_count();
    in_both([&](kelvra_mpp& store) {
      store.vertex(side).xyz.z += 0.1;
      kelvra_mpp_intersection_update_vertex_ball(store, side);
      kelvra_mpp_intersection_compact_grid(store);
      ASSERT_LT(store.element_grid->entry_count(), entries);
      const box3 corner = box3::around(store.xyz(source));
      while (store.element_grid->entry_count() < entries) store.element_grid->insert_box(corner, 1);
    });
    attempt(at_centre);
  }
}

// Two triangles of one face across the side from (0, 0) to (2, 0): (0, 0), (2, 0), (1, 1) above it and (0, 0),
// `below`, (2, 0) under it, on a face that bulges by 0.01 over them so that a point of the face lies off their plane.
// Their other sides lie on the face's border, so no vertex may move and a wanted point is inserted. Answers the vertex
// that now stands at (1, height).
struct side_fixture {
  explicit side_fixture(vec2 below) {
    fixture.add_patch({.surface = bulge, .uv = {{0, 0}, {2, 0}, {1, 1}, below}, .elements = {{1, 2, 3}, {2, 1, 4}}});
    kelvra_mpp& store = fixture.finish();
    kelvra_mpp_intersection_build_grid(store);
    kelvra_mpp_intersection_update_normals(store);
  }
  static vec3 bulge(vec2 p) { return {p.x, p.y, 0.01 * (1 - (p.x - 1) * (p.x - 1))}; }

  int insert_at(double height) {
    const vec2 uv = {1, height};
    const kelvra_mpp_wanted_point wanted = {.source = 4, .element = 1, .point = {uv, bulge(uv)}, .holder = 1};
    int vertex = 0;
    EXPECT_EQ(kelvra_mpp_intersection_insert_or_move(fixture.store, wanted, true, false, {.factor = 0.05}, vertex),
              VX_OK);
    EXPECT_EQ(kelvra_mpp_validate(fixture.store), "");
    return vertex;
  }
  // Whether an element has both vertices as corners.
  bool joined(int a, int b) const {
    for (const int t : fixture.store.ball(a)) {
      if (std::ranges::count(fixture.store.element(t).v, b) > 0) return true;
    }
    return false;
  }

  store_fixture fixture;
};

// A point 0.2 above the long side, in the upper triangle, goes inside it; the sliver that it leaves on the long side
// is swapped with the triangle below, so that the new vertex is joined to all four.
TEST(Prevention, AnInsertionInsideATriangleSwapsTheSliverItLeaves) {
  side_fixture sides({1, -1});
  const int vertex = sides.insert_at(0.2);
  ASSERT_EQ(vertex, 5);
  EXPECT_FALSE(sides.joined(1, 2));
  for (const int corner : {1, 2, 3, 4}) EXPECT_TRUE(sides.joined(vertex, corner)) << corner;
}

// The long side, of squared length 4, is not on a CAD edge: a point goes inside the upper triangle when its squared
// distance from that side is at least 0.0064 times 4, that is when it stands at least 0.16 above it, and splits the
// side otherwise. The triangle below reaches past (2, 0), so that no swap can join it to a point inside.
TEST(Prevention, APointNearAnInnerSideSplitsItAndOneFurtherGoesInside) {
  for (const auto& [height, inside] : {std::pair{0.17, true}, {0.15, false}}) {
    SCOPED_TRACE(height);
    side_fixture sides({3, -0.5});
    const int vertex = sides.insert_at(height);
    ASSERT_EQ(vertex, 5);
    EXPECT_EQ(sides.joined(1, 2), inside);
    EXPECT_EQ(sides.joined(vertex, 4), !inside);
  }
}

TEST(Prevention, PeriodicElementsAreReportedButNotChanged) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(2, 2, arch(0.01)));
  fixture.add_patch(tagged(grid_patch(3, 3, arch(0)), 2));
  for (int t = 1; t <= fixture.store.element_count(); ++t) fixture.store.element(t).periodic_id = t;
  kelvra_mpp& store = fixture.finish();
  const vx_vector<kelvra_mpp_vertex> vertices = store.vertices;
  const vx_vector<kelvra_mpp_element> elements = store.elements;
  ASSERT_EQ(prevent_and_count(store), VX_WARNING);

  EXPECT_TRUE(std::ranges::equal(store.vertices, vertices, {}, &kelvra_mpp_vertex::xyz, &kelvra_mpp_vertex::xyz));
  EXPECT_TRUE(std::ranges::equal(store.elements, elements, {}, &kelvra_mpp_element::v, &kelvra_mpp_element::v));
  EXPECT_FALSE(warned_counts(fixture).empty());
}

TEST(Prevention, AFoldBetweenTwoFacesIsOpened) {
  store_fixture fixture;
  fixture.add_patch({[](vec2 p) {
                       return vec3{p.x, p.y, p.y * (1 - p.y)};
                     },
                     {{0, 0}, {1, 0}, {0.5, 1}, {-1, 2}, {2, 2}},
                     {{1, 2, 3}, {1, 3, 4}, {2, 5, 3}, {3, 5, 4}}});
  fixture.add_patch({flat_surface, {{0, 0}, {1, 0}, {0.5, 0.4}}, {{2, 1, 3}}, 2});
  kelvra_mpp& store = fixture.finish();
  ASSERT_GT(count_contacts(store), 0);
  ASSERT_EQ(kelvra_mpp_intersection_prevent(store), VX_OK);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(count_contacts(store), 0);
}

TEST(Prevention, AWireThatTrulyPiercesAFaceIsReported) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(1, 1));
  fixture.add_wire({{0.7, 0.2, -1}, {0.7, 0.2, 1}});
  kelvra_mpp& store = fixture.finish();
  const int wire_edge = store.edge_count();
  ASSERT_EQ(prevent_and_count(store), VX_WARNING);
  EXPECT_EQ(store.intersecting_edges, vx_vector<int>{wire_edge});
  ASSERT_FALSE(store.intersecting_elements.empty());
  EXPECT_EQ(warned_counts(fixture), std::vector{vx_count(store.intersecting_elements) + 1});
}

// Neighbours that fold flat onto each other, or lie on the same three corners, cross for a volume mesher wherever they
// are: on one face, as a surface that turns back on itself leaves them, or on two. The count of what remains finds
// them on a mesh that the prevention vouched for as on any other, and leaves neighbours that only meet alone.
TEST(Prevention, NeighboursFoldedOntoEachOtherAreCounted) {
  // The left half of (u, v) lies over the right half: (u, v) and (-u, v) are one point.
  const test_surface folding = [](vec2 p) { return vec3{p.x * p.x, p.y, 0}; };
  const struct {
    const char* name;
    test_surface surface;
    vec2 right_apex;
    bool on_two_faces;
    int counted;
  } cases[] = {
      {"a fold on one face", folding, {0.6, 0.4}, false, 2},
      {"the same three corners on one face", folding, {1, 0.5}, false, 2},
      {"the same three corners on two faces", folding, {1, 0.5}, true, 2},
      {"neighbours that only share a side", flat_surface, {0.6, 0.4}, false, 0},
  };
  for (const auto& [name, surface, right_apex, on_two_faces, counted] : cases) {
    for (const bool vouched : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (vouched ? ", vouched for" : ""));
      store_fixture fixture;
      const test_patch left{.surface = surface, .uv = {{0, 0}, {0, 1}, {-1, 0.5}}, .elements = {{1, 2, 3}}};
      const test_patch right{.surface = surface, .uv = {{0, 1}, {0, 0}, right_apex}, .elements = {{1, 2, 3}}};
      if (on_two_faces) {
        fixture.add_patch(left);
        fixture.add_patch(tagged(right, 2));
      } else {
        fixture.add_patch({.surface = surface,
                           .uv = {{0, 0}, {0, 1}, {-1, 0.5}, right_apex},
                           .elements = {{1, 2, 3}, {2, 1, 4}}});
      }
      kelvra_mpp& store = fixture.finish();
      ASSERT_EQ(store.element_count(), 2);
      if (vouched) {
        // As the rounds leave a mesh in which they found nothing to correct.
        kelvra_mpp::vouched_mesh kept;
        for (int v = 1; v <= store.vertex_count(); ++v) kept.positions.push_back(store.xyz(v));
        for (int t = 1; t <= store.element_count(); ++t) {
          kept.corners.push_back(store.element(t).v);
          kept.tags.push_back(store.element(t).tag);
        }
        for (int e = 1; e <= store.edge_count(); ++e) {
          kept.edge_ends.push_back(store.edge(e).ends);
          kept.on_wire.push_back(kelvra_mpp_is_wire_edge(store, e));
        }
        store.prevention_vouches = std::move(kept);
      }
      EXPECT_EQ(kelvra_mpp_intersection_report_remaining(store), counted ? VX_WARNING : VX_OK);
      EXPECT_EQ(store.remaining_intersection_count, counted);
    }
  }
}

// Two sheets apart and a wire above them, which the prevention finds nothing to correct in, and a corner that a pass
// after it moves across a sheet: the count of what remains sees the crossings that the move makes, with the elements
// and the wire that did not move as well as with those that did.
TEST(Prevention, WhatMovesAfterALoopThatFoundNothingIsCountedAgainstAllThatDidNot) {
  const struct {
    const char* name;
    vec3 corner, moved_to;
  } cases[] = {
      {"a corner of the upper sheet through the lower", {0.35, 0.38, 0.4}, {0.36, 0.40, -0.3}},
      {"a corner of the lower sheet through the upper", {1.0 / 3, 1.0 / 3, 0}, {0.34, 0.31, 0.7}},
      {"the lower end of the wire through both sheets", {0.37, 0.41, 0.6}, {0.37, 0.41, -0.5}},
  };
  for (const auto& [name, corner, moved_to] : cases) {
    SCOPED_TRACE(name);
    store_fixture fixture;
    fixture.add_patch(grid_patch(3, 3));
    const test_surface above = [](vec2 p) { return vec3{0.05 + 0.9 * p.x, 0.08 + 0.9 * p.y, 0.4}; };
    fixture.add_patch(tagged(grid_patch(3, 3, above), 2));
    fixture.add_wire({{0.37, 0.41, 0.6}, {0.37, 0.41, 1.0}});
    kelvra_mpp& store = fixture.finish();
    ASSERT_EQ(kelvra_mpp_intersection_prevent(store), VX_OK);
    ASSERT_TRUE(store.prevention_vouches.has_value());

    int moved = 0;
    for (int v = 1; v <= store.vertex_count(); ++v) {
      if (norm(store.xyz(v) - corner) < 1e-9) moved = v;
    }
    ASSERT_NE(moved, 0);
    store.vertex(moved).xyz = moved_to;

    // By signed volumes, among the elements and wire edges that share no vertex.
    const auto figure = [&](int t) {
      const kelvra_mpp_element& element = store.element(t);
      return test_triangle{store.xyz(element.v[0]), store.xyz(element.v[1]), store.xyz(element.v[2])};
    };
    const auto share_a_corner = [&](int t, std::span<const int> corners) {
      return std::ranges::find_first_of(store.element(t).corners(), corners) != store.element(t).corners().end();
    };
    std::set<int> elements, edges;
    for (int s = 1; s <= store.element_count(); ++s) {
      ASSERT_TRUE(store.element(s).is_triangle());
      for (int t = s + 1; t <= store.element_count(); ++t) {
        if (share_a_corner(s, store.element(t).corners()) || !cross_each_other(figure(s), figure(t))) continue;
        elements.insert({s, t});
      }
      for (int e = 1; e <= store.edge_count(); ++e) {
        const std::array<int, 2> ends = store.edge(e).ends;
        if (!kelvra_mpp_is_wire_edge(store, e) || share_a_corner(s, ends)) continue;
        if (pierces(store.xyz(ends[0]), store.xyz(ends[1]), figure(s))) elements.insert(s), edges.insert(e);
      }
    }
    ASSERT_FALSE(elements.empty());

    ASSERT_EQ(kelvra_mpp_intersection_report_remaining(store), VX_WARNING);
    EXPECT_EQ(std::set<int>(store.intersecting_elements.begin(), store.intersecting_elements.end()), elements);
    EXPECT_EQ(std::set<int>(store.intersecting_edges.begin(), store.intersecting_edges.end()), edges);
    EXPECT_EQ(warned_counts(fixture), std::vector{static_cast<int>(elements.size() + edges.size())});
  }
}

// A straight wire along the diagonal of a square of two triangles, which it shares with them. Where the face bulges
// off that side, the side is split at its middle onto the face and the wire, which is straight, is left whole; where
// neither strays from its geometry, nothing changes.
TEST(Prevention, AWireAlongASideSplitsTheSideWhereTheFaceBulges) {
  for (const bool curved : {true, false}) {
    SCOPED_TRACE(curved);
    store_fixture fixture;
    fixture.add_patch(grid_patch(1, 1,
                                 curved ? test_surface([](vec2 p) {
                                   return vec3{p.x, p.y, 0.5 * p.x * (1 - p.y)};
                                 })
                                        : test_surface(flat_surface)));
    fixture.add_wire({{0, 0, 0}, {1, 1, 0}});
    kelvra_mpp& store = fixture.finish();
    const int edges = store.edge_count();
    ASSERT_EQ(kelvra_mpp_intersection_prevent(store), VX_OK);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    const store_survey after = survey(store);
    EXPECT_EQ(after.vertices, curved ? 5 : 4);
    EXPECT_EQ(after.triangles, curved ? 4 : 2);
    const auto on_the_bulge = [](const kelvra_mpp_vertex& v) { return distance(v.xyz, {0.5, 0.5, 0.125}) < 1e-9; };
    EXPECT_EQ(std::ranges::any_of(store.vertices, on_the_bulge), curved);
    EXPECT_EQ(store.edge_count(), edges);
    EXPECT_TRUE(store.intersecting_edges.empty());
  }
}

// A long thin triangle on a border whose curve bows into the face beyond the triangle's apex, and a wall across the
// border's segment that the face itself never reaches. Splitting the segment onto its curve would turn the triangle
// over: its long side is swapped first, and the split then lands in the new triangle; where the new triangle is still
// too flat for it, the new triangle's long side is split instead, and the border waits. The prevention's later rounds
// would swap that side anyway, so the operator is watched on its own, as the first round that splits calls it.
TEST(Prevention, ASplitThatWouldTurnATriangleOverWaitsForASwap) {
  struct unblock_case {
    const char* what;
    std::vector<vec2> uv;
    std::vector<std::array<int, 4>> elements;
    vec2 new_vertex;  // near which the new vertex lies, on the surface
    int triangles;
  };
  const unblock_case cases[] = {
      {"the swap makes room", {{0, 0}, {1, 0}, {1, 0.05}, {0.2, 0.6}}, {{1, 2, 3}, {1, 3, 4}}, {0.5, 0.1}, 5},
      // The swap gives (1, 2, 4), whose apex still lies below the curve's middle: its side 1-4 is halved.
      {"the swap is not enough",
       {{0, 0}, {1, 0}, {1, 0.05}, {0.9, 0.15}, {0.2, 0.8}},
       {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}},
       {0.45, 0.075},
       7},
  };
  for (const unblock_case& c : cases) {
    SCOPED_TRACE(c.what);
    store_fixture fixture;
    fixture.add_patch({.surface =
                           [](vec2 p) {
                             return vec3{p.x, p.y, 0.2 * p.x * (1 - p.x)};
                           },
                       .uv = c.uv,
                       .elements = c.elements,
                       .border_bow = 0.1});
    const test_surface tilted_wall = [](vec2 p) {
      return vec3{0.5 + 0.1414 * (p.x - 0.5), -0.05 + 0.07 * p.y, -0.1414 * (p.x - 0.5)};
    };
    fixture.add_patch(tagged(grid_patch(1, 1, tilted_wall), 2));
    kelvra_mpp& store = fixture.finish();
    kelvra_mpp_intersection_build_grid(store);
    kelvra_mpp_intersection_update_normals(store);
    const int thin = 1, wall = vx_count(c.elements) + 2;
    ASSERT_EQ(kelvra_mpp_intersection_triangle_triangle(store, store.element(thin), store.element(wall), 0),
              kelvra_mpp_contact::crossing);
    const kelvra_mpp_prevention_params first_split_round = {
        .round = 10, .threshold = 0.05, .weight = 1e-11, .tolerance = kelvra_mpp_intersection_tolerance(store)};
    ASSERT_EQ(kelvra_mpp_intersection_split_pair_edges(store, thin, wall, first_split_round), VX_OK);

    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_EQ(survey(store).triangles, c.triangles);
    const auto is_new = [&](const kelvra_mpp_vertex& v) {
      return distance(vec2{v.xyz.x, v.xyz.y}, c.new_vertex) < 2e-3 &&
             std::abs(v.xyz.z - 0.2 * v.xyz.x * (1 - v.xyz.x)) < 1e-9;
    };
    EXPECT_TRUE(std::ranges::any_of(store.vertices, is_new));
  }
}

TEST(Prevention, OnlyTheQuadranglesThatIntersectStaySplitAndRequiredOnesKeepTheirShape) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(3, 3, flat_surface, true));
  fixture.add_patch(wall(true));
  for (kelvra_mpp_element& element : fixture.store.elements) element.status = kelvra_mpp_status::required;
  kelvra_mpp& store = fixture.finish();
  const int vertex_count = store.vertex_count();
  ASSERT_EQ(prevent_and_count(store), VX_WARNING);

  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(store.vertex_count(), vertex_count);
  EXPECT_EQ(survey(store).quadrangles, 8);
  EXPECT_EQ(survey(store).triangles, 4);
  EXPECT_TRUE(store.has(kelvra_mpp_state::has_quadrangles));
  for (const kelvra_mpp_element& element : store.elements) EXPECT_EQ(element.status, kelvra_mpp_status::required);
  for (const int t : store.intersecting_elements) {
    EXPECT_TRUE(store.element(t).flags.any(kelvra_mpp_element_flag::touched_by_prevention));
  }
  EXPECT_EQ(warned_counts(fixture), std::vector{vx_count(store.intersecting_elements)});
}

// A quadrangle with three corners on a line, as where a corner of a face's mesh lies on a straight border, has a
// straight corner: only a cut through it gives two triangles. The line runs at angles where the rounding of the
// corners gives the flat half one normal or the other, and the straight corner is each of the four.
TEST(Prevention, AQuadrangleWithAStraightCornerIsCutThroughIt) {
  for (const double degrees : {0.0, 10.0, 33.75, 45.0, 146.25, 200.0}) {
    for (int straight = 0; straight < 4; ++straight) {
      SCOPED_TRACE(testing::Message() << degrees << " degrees, straight corner " << straight);
      const double angle = degrees * std::numbers::pi / 180;
      const vec2 along{std::cos(angle), std::sin(angle)}, across{-along.y, along.x};
      const vec2 start = vec2{0.7071067811865476, 0.7071067811865475} - 0.3 * along;
      // Counter-clockwise from the straight corner: the end of the line, the apex, the start of the line.
      std::array<vec2, 4> corners = {start + 0.4 * along, start + along, start + 0.5 * along + 0.3 * across, start};
      std::ranges::rotate(corners, corners.begin() + (4 - straight) % 4);
      store_fixture fixture;
      fixture.add_patch({.uv = {corners.begin(), corners.end()}, .elements = {{1, 2, 3, 4}}});
      kelvra_mpp& store = fixture.finish();
      const int corner = store.element(1).v[straight];
      vx_vector<kelvra_mpp_split_quad> quads;
      ASSERT_EQ(kelvra_mpp_intersection_split_quads(store, quads), VX_OK);

      ASSERT_EQ(survey(store).triangles, 2);
      for (const int t : {1, 2}) {
        EXPECT_TRUE(store.element(t).has_corner(corner)) << t;
        const vec3 a = store.corner_xyz(t, 0);
        EXPECT_GT(norm(cross(store.corner_xyz(t, 1) - a, store.corner_xyz(t, 2) - a)), 0.01) << t;
      }
    }
  }
}

// The host is asked between blocks of 16,384 quadrangles cut, and a stop ends the cutting.
TEST(Prevention, CuttingALargeMeshOfQuadranglesPollsTheHost) {
  int quadrangles = 0;
  const int polls = polls_of_a_pass(
      [&](store_fixture& fixture) -> kelvra_mpp& {
        fixture.add_patch(grid_patch(300, 300, flat_surface, true));
        quadrangles = survey(fixture.finish()).quadrangles;
        return fixture.store;
      },
      [&](kelvra_mpp& store) {
        vx_vector<kelvra_mpp_split_quad> quads;
        const vx_status status = kelvra_mpp_intersection_split_quads(store, quads);
        if (status == VX_OK) {
          EXPECT_EQ(survey(store).triangles, 2 * quadrangles);
        }
        return status;
      },
      2);
  EXPECT_GE(polls, quadrangles / 16'384);
}

TEST(Prevention, ACubeOfQuadranglesKeepsThem) {
  store_fixture fixture;
  fixture.add_cube(3, true);
  kelvra_mpp& store = fixture.finish();
  const vx_vector<kelvra_mpp_element> before = store.elements;
  ASSERT_EQ(kelvra_mpp_intersection_prevent(store), VX_OK);

  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(survey(store).triangles, 0);
  for (int t = 1; t <= vx_count(before); ++t) {
    const auto locations = kelvra_mpp_corner_locations(store, t).value();
    const int start = before[t - 1].corner_of(store.element(t).v[0]);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(store.element(t).v[k], before[t - 1].v[(start + k) % 4]);
      EXPECT_EQ(store.vertex_locations[locations[k]].vertex, store.element(t).v[k]);
    }
  }
}

TEST(Prevention, AFullQuadMeshGetsBackTheQuadranglesThatNoLongerCross) {
  for (const bool full_quad : {false, true}) {
    store_fixture fixture;
    const auto dome = [](double top) {
      return [top](vec2 p) { return vec3{p.x, p.y, top - norm2(p - vec2{0.5, 0.5})}; };
    };
    test_patch upper = grid_patch(4, 4, dome(0.002), true);
    upper.uv[12] = {0.53, 0.52};
    fixture.add_patch(upper);
    fixture.add_patch(tagged(grid_patch(4, 4, dome(0), true), 2));
    fixture.store.flags_a.assign(kelvra_mpp_option::full_quad, full_quad);
    kelvra_mpp& store = fixture.finish();
    ASSERT_EQ(kelvra_mpp_intersection_prevent(store), VX_OK);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_TRUE(warned_counts(fixture).empty());
    EXPECT_EQ(survey(store).triangles == 0, full_quad);
  }
}

TEST(Prevention, PolygonalFacesAreReportedButNotCorrected) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(1, 1));
  fixture.add_wire({{0, 0.43, 0.2}, {1, 0.46, 0.25}});
  kelvra_mpp& store = fixture.store;
  std::array<int, 4> corners;
  for (int k = 0; k < 4; ++k) {
    corners[k] = kelvra_mpp_add_vertex(store, wall(true).surface({1.0 * (k == 1 || k == 2), 1.0 * (k >= 2)}));
    kelvra_mpp_vertex_add_location(store, {.vertex = corners[k], .kind = kelvra_mpp_vertex_location_kind::polygon});
  }
  const int polygon = kelvra_mpp_add_element(store, corners);
  kelvra_mpp_element_add_polygon_location(store, polygon);
  ASSERT_EQ(prevent_and_count(fixture.finish()), VX_WARNING);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_TRUE(vx_contains(store.intersecting_elements, polygon));
  EXPECT_EQ(store.intersecting_edges.size(), 1);
}

struct stopped_prevention {
  int polls = 0;
  bool warned = false;
  int intersection_count = 0;
};

enum class budget { left, none, spent_earlier };

// Two crossing sheets, of which one in quadrangles, whose prevention the host stops at its nth poll (0: never). Without
// budget the time limit is negative; a budget spent earlier is one that the prevention of an earlier post-processing
// of the run took whole.
stopped_prevention prevent_until(budget time, int stop_at_poll) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(3, 3, flat_surface, true));
  fixture.add_patch(wall(true));
  kelvra_mpp& store = fixture.finish();
  struct poll_count {
    int polls = 0, stop_at = 0;
  } counter = {.stop_at = stop_at_poll};
  store.interrupt_data = &counter;
  store.interrupt_cb = [](int32_t* stop, void* data) {
    poll_count& count = *static_cast<poll_count*>(data);
    // Once the host has asked to stop, it asks so at every poll.
    *stop = ++count.polls >= count.stop_at && count.stop_at > 0;
    return VX_OK;
  };
  if (time == budget::none) store.time_budget = -1;
  if (time == budget::spent_earlier) store.time_budget_spent = store.time_budget;
  EXPECT_EQ(kelvra_mpp_intersection_prevent(store), VX_OK);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(survey(store).quadrangles, 10);
  EXPECT_FALSE(store.element_grid);
  const int polls = counter.polls;
  const bool stopped = stop_at_poll > 0 && polls >= stop_at_poll;
  const vx_status counted = kelvra_mpp_intersection_report_remaining(store);
  const bool warned = !warned_counts(fixture).empty();
  EXPECT_EQ(counted, stopped ? VX_ERROR : warned ? VX_WARNING : VX_OK);
  return {polls, warned, store.intersection_count};
}

// A spent budget still has what remains counted and reported. The host that interrupts hears nothing more, even when
// it stops that count at its very last poll.
TEST(Prevention, AnInterruptOrTheTimeLimitEndsItAndRestoresTheQuadrangles) {
  const stopped_prevention interrupted = prevent_until(budget::left, 3);
  EXPECT_EQ(interrupted.polls, 3);
  EXPECT_FALSE(interrupted.warned);
  EXPECT_EQ(interrupted.intersection_count, 0);

  const stopped_prevention out_of_time = prevent_until(budget::none, 0), spent = prevent_until(budget::spent_earlier, 0);
  EXPECT_TRUE(out_of_time.warned);
  EXPECT_GT(out_of_time.intersection_count, 0);
  // A budget that an earlier prevention spent leaves no round to this one, but its count has a share of its own.
  EXPECT_LT(spent.polls, prevent_until(budget::left, 0).polls);
  EXPECT_TRUE(spent.warned);
  EXPECT_GE(spent.intersection_count, out_of_time.intersection_count);

  const stopped_prevention stopped_count = prevent_until(budget::none, out_of_time.polls);
  EXPECT_EQ(stopped_count.polls, out_of_time.polls);
  EXPECT_FALSE(stopped_count.warned);
  EXPECT_EQ(stopped_count.intersection_count, 0);
}

// Uncorrected, the count tests a large mesh whole, block by block, and the host may stop it between two blocks: then
// nothing is reported. Not stopped, it finds the wall through the sheet on any number of threads alike.
TEST(Prevention, AnUncorrectedCountOfALargeMeshPollsTheHost) {
  constexpr int kBlock = kelvra_mpp_parallel_detail::kBlockSize;
  struct stop_case {
    int threads, stop_at_poll;  // 0 never stops
  };
  std::vector<int> found;
  for (const auto [threads, stop_at_poll] : {stop_case{1, 0}, {4, 0}, {1, 2}, {4, 1}}) {
    SCOPED_TRACE(testing::Message() << threads << " threads, stop at poll " << stop_at_poll);
    store_fixture fixture;
    fixture.add_patch(grid_patch(130, 130));
    fixture.add_patch(wall(false));
    kelvra_mpp& store = fixture.finish();
    ASSERT_GE(store.element_count(), 4 * kBlock);
    store.flags_a.clear(kelvra_mpp_option::correct_surface_intersections);
    store.threads = threads;
    std::pair<int, int> polls = {0, stop_at_poll};
    store.interrupt_data = &polls;
    store.interrupt_cb = [](int32_t* stop, void* data) {
      auto& [count, stop_at] = *static_cast<std::pair<int, int>*>(data);
      *stop = ++count == stop_at;
      return VX_OK;
    };

    const vx_status counted = kelvra_mpp_intersection_report_remaining(store);
    if (stop_at_poll > 0) {
      EXPECT_EQ(counted, VX_ERROR);
      EXPECT_EQ(polls.first, stop_at_poll);
      EXPECT_TRUE(warned_counts(fixture).empty());
      EXPECT_EQ(store.remaining_intersection_count, 0);
      continue;
    }
    EXPECT_EQ(counted, VX_WARNING);
    if (threads == 1) {
      EXPECT_GT(polls.first, store.element_count() / kBlock);
    }
    const std::vector<int> listed(store.intersecting_elements.begin(), store.intersecting_elements.end());
    if (found.empty()) found = listed;
    EXPECT_EQ(listed, found);
    EXPECT_FALSE(found.empty());
  }
}

// The screening clears every triangle of a flat sheet, on one thread or on four. The host that stops it at its nth poll
// leaves the blocks that it did not reach to the rounds, uncleared.
TEST(Prevention, TheScreeningClearsAFlatSheetOnAnyThreadsAndNothingUntestedWhenInterrupted) {
  constexpr int kBlock = kelvra_mpp_parallel_detail::kBlockSize;  // ids taken between two polls
  struct stop_case {
    int threads, stop_at_poll;  // 0 never stops
  };
  for (const auto [threads, stop_at_poll] : {stop_case{1, 0}, {4, 0}, {1, 1}, {1, 2}, {4, 1}}) {
    SCOPED_TRACE(testing::Message() << threads << " threads, stop at poll " << stop_at_poll);
    store_fixture fixture;
    fixture.add_patch(grid_patch(130, 130));
    kelvra_mpp& store = fixture.finish();
    ASSERT_GE(store.element_count(), 4 * kBlock);  // a block for each thread
    store.threads = threads;
    kelvra_mpp_intersection_build_grid(store);
    std::pair<int, int> polls = {0, stop_at_poll};
    store.interrupt_data = &polls;
    store.interrupt_cb = [](int32_t* stop, void* data) {
      auto& [count, stop_at] = *static_cast<std::pair<int, int>*>(data);
      *stop = ++count == stop_at;
      return VX_OK;
    };

    const kelvra_mpp_screening screening(store, kelvra_mpp_intersection_tolerance(store));
    int cleared = 0;
    for (int t = 1; t <= store.element_count(); ++t) cleared += screening.cleared_candidates(t).has_value();
    if (stop_at_poll == 0) {
      EXPECT_EQ(cleared, store.element_count());
    } else if (threads == 1) {
      EXPECT_EQ(cleared, (stop_at_poll - 1) * kBlock);
    } else {
      // The other threads may each finish the block they hold.
      EXPECT_LE(cleared, (threads - 1) * kBlock);
    }
  }
}

// A triangle just above a sheet has every triangle of it for a candidate, and is clear of all. With fewer than 64,
// it is tested against each of them; with more, against those that come within the tolerance of its box, none here,
// and the few that share a leaf of the tree with it. Either way, it was cleared of every candidate, as the statistics
// of the first round count them.
TEST(Prevention, TheScreeningCountsEveryCandidateOfATriangleInACrowd) {
  for (const auto& [nu, nv] : {std::pair{3, 10}, {4, 8}, {3, 83}, {10, 25}}) {
    SCOPED_TRACE(testing::Message() << nu << " x " << nv << " cells");
    store_fixture fixture;
    fixture.add_patch({.surface =
                           [](vec2 p) {
                             return vec3{p.x, p.y, 0.001};
                           },
                       .uv = {{0, 0}, {1, 0}, {0, 1}},
                       .elements = {{1, 2, 3}},
                       .tag = 2});
    fixture.add_patch(grid_patch(nu, nv));
    kelvra_mpp& store = fixture.finish();
    kelvra_mpp_intersection_build_grid(store);
    ASSERT_EQ(store.element_grid->cell_counts()[2], 1);

    const kelvra_mpp_screening screening(store, kelvra_mpp_intersection_tolerance(store));
    EXPECT_EQ(screening.cleared_candidates(1), 2 * nu * nv);
  }
}

// A fine sheet in a corner of a large box fills a cell of the element grid, so that each of its triangles has
// thousands of candidates there. It is clear of itself, and the prevention costs a few tests a triangle at any
// fineness, while the statistics still count every pair of the cell. The triangles that a wall through it crosses are
// still found, and left to the rounds.
TEST(Prevention, AFineSheetInOneCellCostsAFewTestsATriangle) {
  const auto crowded_store = [&](store_fixture& fixture, int cells, bool with_wall) -> kelvra_mpp& {
    fixture.add_patch(grid_patch(cells, cells, [](vec2 p) { return vec3{0.01 * p.x, 0.01 * p.y, 0}; }));
    fixture.add_patch(tagged(grid_patch(1, 1, [](vec2 p) { return vec3{1 - 0.1 * p.x, 1, 1 - 0.1 * p.y}; }), 2));
    if (with_wall) {
      fixture.add_patch(
          tagged(grid_patch(1, 1, [](vec2 p) { return vec3{0.0051, 0.002 + 0.006 * p.x, 0.002 * p.y - 0.001}; }), 3));
    }
    return fixture.finish();
  };
  for (const int cells : {60, 120}) {
    SCOPED_TRACE(testing::Message() << cells << " x " << cells << " cells");
    store_fixture fixture;
    kelvra_mpp& store = crowded_store(fixture, cells, false);
    kelvra_mpp_intersection_build_grid(store);
    ASSERT_GT(store.element_grid->cell_size().x, 0.01);  // a cell is wider than the sheet
    vx_status status = VX_ERROR;
    // Testing every pair of the finer sheet costs some two minutes of processor time in a sanitized build.
    EXPECT_LT(processor_seconds_of([&] { status = kelvra_mpp_intersection_prevent(store); }), 30 * kBuildSlowdown);
    ASSERT_EQ(status, VX_OK);
    EXPECT_EQ(store.intersection_count, 0);
    // Each pair of the sheet, and the two triangles of the far square.
    const int64_t sheet = 2 * cells * cells;
    EXPECT_EQ(store.intersection_test_count, sheet * (sheet - 1) / 2 + 1);

    store_fixture again;
    kelvra_mpp& fresh = crowded_store(again, cells, false);
    kelvra_mpp_intersection_build_grid(fresh);
    const kelvra_mpp_screening screening(fresh, kelvra_mpp_intersection_tolerance(fresh));
    EXPECT_LT(screening.crowd_tests(), 30 * sheet);
  }

  store_fixture fixture;
  kelvra_mpp& store = crowded_store(fixture, 60, true);
  kelvra_mpp_intersection_build_grid(store);
  const kelvra_mpp_screening screening(store, kelvra_mpp_intersection_tolerance(store));
  const int wall = store.element_count() - 1;
  int crossed = 0, left_uncrossed = 0;
  for (int t = 1; t < wall - 2; ++t) {
    const bool crosses = kelvra_mpp_intersection_triangle_item(store, store.element(t), wall, 0) != kelvra_mpp_contact::none ||
                         kelvra_mpp_intersection_triangle_item(store, store.element(t), wall + 1, 0) != kelvra_mpp_contact::none;
    crossed += crosses;
    if (crosses) {
      EXPECT_FALSE(screening.cleared_candidates(t).has_value()) << t;
    } else {
      left_uncrossed += !screening.cleared_candidates(t).has_value();
    }
  }
  EXPECT_GT(crossed, 0);
  EXPECT_EQ(left_uncrossed, 0);
}

// Corrections in the first round enter what they change into the grid again, which is compacted when it has grown too
// much; the screening's answers must come out of a compaction as they went in, and a later change must still void
// those around it.
TEST(Prevention, TheScreeningKnowsWhatChangedAcrossACompactionOfTheGrid) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(20, 20));
  kelvra_mpp& store = fixture.finish();
  kelvra_mpp_intersection_build_grid(store);
  kelvra_mpp_screening screening(store, kelvra_mpp_intersection_tolerance(store));
  const auto answers = [&] {
    std::vector<std::optional<int>> all;
    for (int t = 1; t <= store.element_count(); ++t) all.push_back(screening.cleared_candidates(t));
    return all;
  };
  const auto count_cleared = [](const std::vector<std::optional<int>>& all) {
    return std::ranges::count_if(all, [](const std::optional<int>& answer) { return answer.has_value(); });
  };
  ASSERT_EQ(count_cleared(answers()), store.element_count());

  kelvra_mpp_intersection_update_element(store, 1);
  const std::vector<std::optional<int>> before = answers();
  ASSERT_LT(count_cleared(before), store.element_count());
  // Whether the compaction dropped entries.
  const auto compact = [&] {
    const int entries = store.element_grid->entry_count();
    screening.before_compaction();
    kelvra_mpp_intersection_compact_grid(store);
    screening.after_compaction();
    return store.element_grid->entry_count() < entries;
  };
  EXPECT_TRUE(compact());
  EXPECT_EQ(answers(), before);

  const int far = store.element_count();
  kelvra_mpp_intersection_update_element(store, far);
  const std::vector<std::optional<int>> after = answers();
  EXPECT_FALSE(after[far - 1].has_value());
  EXPECT_LT(count_cleared(after), count_cleared(before));
  for (int t = 1; t <= store.element_count(); ++t) {
    if (!before[t - 1]) {
      EXPECT_FALSE(after[t - 1].has_value()) << t;
    }
  }
  // And a second compaction within the round, which drops the older entries of the far triangle.
  EXPECT_TRUE(compact());
  EXPECT_EQ(answers(), after);
}

// ---- Whole runs.

const example::frame kTilted = {{}, example::normalized({1, 2, 3}), example::normalized({2, -1, 0})};

mesh_snapshot mesh_coarsely(mesher_run& run, bool corrected) {
  EXPECT_GE(run.compute({{"use_dravel", "no"},
                         {"valid", "1"},
                         {"global_physical_size", "0.5"},
                         {"correct_surface_intersections", corrected ? "yes" : "no"}}),
            VORNIX_OK)
      << run.log();
  return run.snapshot();
}

int statistic_of(const mesher_run& run, const std::string& key) {
  const std::string log = run.log();
  return std::stoi(log.substr(log.find(key + " = ") + key.size() + 3));
}

TEST(PreventionRun, ConcentricSpheresAreParted) {
  mesher_run plain, corrected;
  for (mesher_run* run : {&plain, &corrected}) {
    run->model.sphere({}, 1);
    run->model.sphere(kTilted, 0.98);
  }
  const mesh_snapshot before = mesh_coarsely(plain, false), after = mesh_coarsely(corrected, true);
  EXPECT_LT(8 * count_crossings(after), count_crossings(before));
  EXPECT_TRUE(is_sound_solid(measure(after), 4));
  EXPECT_GE(measure(after).area, measure(before).area);
  EXPECT_GT(statistic_of(corrected, "intersection_first.count"), 0);

  int32_t elements = 0, edges = 0;
  vornix_kelvra_get_intersecting_face_count(corrected.session(), &elements);
  vornix_kelvra_get_intersecting_edge_count(corrected.session(), &edges);
  const auto warnings = corrected.messages(kIntersectionsRemain);
  EXPECT_EQ(warnings.empty() ? 0 : warnings[0].integers.at(0), elements + edges);
  EXPECT_EQ(elements == 0, count_crossings(after) == 0);
}

// Without the corrections what crosses is counted all the same, so that the status vouches for the mesh either way.
TEST(PreventionRun, AnUncorrectedRunCountsWhatCrosses) {
  const struct {
    double inner_radius;
    bool crosses;
  } cases[] = {{0.98, true}, {0.6, false}};
  for (const auto& [inner_radius, crosses] : cases) {
    SCOPED_TRACE(inner_radius);
    mesher_run run;
    run.model.sphere({}, 1);
    run.model.sphere(kTilted, inner_radius);
    const int status = run.compute(
        {{"use_dravel", "no"}, {"global_physical_size", "0.5"}, {"correct_surface_intersections", "no"}});
    ASSERT_EQ(count_crossings(run.snapshot()) > 0, crosses) << run.log();
    EXPECT_EQ(status, crosses ? VORNIX_WARNING : VORNIX_OK) << run.log();

    int32_t elements = 0, edges = 0;
    vornix_kelvra_get_intersecting_face_count(run.session(), &elements);
    vornix_kelvra_get_intersecting_edge_count(run.session(), &edges);
    EXPECT_EQ(elements > 0, crosses);
    const auto warnings = run.messages(kIntersectionsRemain);
    ASSERT_EQ(warnings.size(), crosses ? 1 : 0);
    if (crosses) {
      EXPECT_EQ(warnings[0].integers.at(0), elements + edges);
    }
  }
}

TEST(PreventionRun, AWireJustInsideASphereNoLongerCrossesIt) {
  for (const bool corrected : {false, true}) {
    mesher_run run;
    run.model.sphere({}, 1);
    run.model.circle_wire(kTilted, 0.98);
    const mesh_snapshot mesh = mesh_coarsely(run, corrected);
    EXPECT_TRUE(is_sound_solid(measure(mesh), 2));
    EXPECT_EQ(count_crossings(mesh) == 0, corrected);
  }
}

TEST(PreventionRun, TrueContactsAreReportedAndNotRefined) {
  const std::pair<const char*, void (*)(example::cad_builder&)> cases[] = {
      {"two faces on one surface",
       [](auto& model) {
         model.cylinder({}, 1, 2);
         model.cylinder({{0, 0, 0.63}, {0, 0, 1}, example::normalized({3, 1, 0})}, 1, 0.9);
       }},
      {"faces that are not sewn",
       [](auto& model) {
         model.cylinder({}, 1, 1);
         model.disconnect();
         model.cone({{0, 0, 1}}, 1, 0.6, 1);
       }},
  };
  for (const auto& [name, build] : cases) {
    for (const char* elements : {"triangle", "full_quad"}) {
      SCOPED_TRACE(std::string(name) + ", " + elements);
      mesher_run run;
      build(run.model);
      run.set({{"element_generation", elements}});
      const mesh_snapshot mesh = mesh_coarsely(run, true);
      EXPECT_EQ(run.messages(kIntersectionsRemain).size(), 1);
      // Refinement would multiply the triangles in contact.
      EXPECT_LE(statistic_of(run, "intersection.count"), 1.1 * statistic_of(run, "intersection_first.count"));
      EXPECT_EQ(measure(mesh).triangles == 0, elements == std::string("full_quad"));
    }
  }
}

// A cone whose rim lies on a cylinder, a little below its rim: the faces touch without being joined. The host is told
// what would join them, given the options of the run.
TEST(PreventionRun, FacesThatTouchWithoutBeingJoinedAreToldWhatWouldJoinThem) {
  const std::pair<mesher_options, const char*> cases[] = {
      {{}, "the CAD repair sews them with process_3d_topology=yes\n"},
      {{{"process_3d_topology", "yes"}}, "they lie further apart than sewing_tolerance, within which the CAD repair"},
      {{{"use_dravel", "no"}}, "only the CAD repair sews them, with process_3d_topology=yes, and use_dravel=no"},
  };
  for (const auto& [options, remedy] : cases) {
    SCOPED_TRACE(remedy);
    mesher_run run;
    run.model.cylinder({}, 1, 1);
    run.model.disconnect();
    run.model.cone({{0, 0, 0.99}}, 1, 0.6, 1);
    run.set({{"global_physical_size", "0.2"}});
    ASSERT_GE(run.compute(options), VORNIX_OK) << run.log();
    EXPECT_TRUE(run.logged("touch borders of faces that no other face shares")) << run.log();
    EXPECT_TRUE(run.logged(std::string("meet without being joined, ") + remedy)) << run.log();
  }
}

void closed_cylinder(example::cad_builder& model, const example::frame& base, double radius, double height) {
  model.cylinder(base, radius, height);
  model.reversed(model.disc(base, radius));
  model.disc(base.lifted(height), radius);
}

// Solids that rest on each other or pass through each other, as the parts of an assembly often do: they cross by a
// hair that no mesh can resolve, meet along borders that each meshes its own way, or occupy the same space. No
// refinement parts them, and refining there only grinds the triangles into slivers; the crossing is reported and left
// as it was.
TEST(PreventionRun, SolidsThatRestOnOrPassThroughEachOtherAreLeftAsTheyWere) {
  // Within a ten-millionth of the model's size, which is 28 long.
  constexpr double kSink = 1.2e-6;
  const std::pair<const char*, void (*)(example::cad_builder&)> cases[] = {
      {"a knob sunk into a door",
       [](auto& model) {
         model.box({0, 0, 0}, {20, 20, 1});
         model.disconnect();
         closed_cylinder(model, {{10, 10, 1 - kSink}}, 1.4, 2);
       }},
      {"a post through a slab",
       [](auto& model) {
         model.box({0, 0, 0}, {4, 4, 1});
         model.disconnect();
         closed_cylinder(model, {{1.7, 2.2, -1}}, 1.1, 3);
       }},
      // Their borders cross where the post's foot leaves the slab's top.
      {"a post that overhangs a slab",
       [](auto& model) {
         model.box({0, 0, 0}, {4, 4, 1});
         model.disconnect();
         closed_cylinder(model, {{3.6, 2.2, 1}}, 1.1, 2);
       }},
      {"a post that overhangs a round slab",
       [](auto& model) {
         closed_cylinder(model, {}, 2, 1);
         model.disconnect();
         closed_cylinder(model, {{1.7, 0.3, 1}}, 1.1, 2);
       }},
  };
  for (const auto& [name, build] : cases) {
    SCOPED_TRACE(name);
    mesher_run plain, corrected;
    build(plain.model);
    build(corrected.model);
    const mesh_report before = measure(mesh_coarsely(plain, false)), after = measure(mesh_coarsely(corrected, true));
    EXPECT_EQ(after.triangles, before.triangles);
    EXPECT_EQ(after.triangle_quality.min, before.triangle_quality.min);
    EXPECT_GT(statistic_of(corrected, "intersection_first.count"), 0);
    EXPECT_EQ(corrected.messages(kIntersectionsRemain).size(), 1);
  }
}

constexpr const char* kCountCutShort = "the count of the remaining intersections ran out of time";

TEST(PreventionRun, ATinyTimeLimitEndsTheLoopButWhatRemainsIsReported) {
  mesher_run run;
  run.model.sphere({}, 1);
  run.model.sphere(kTilted, 0.98);
  run.set({{"surface_intersections_processing_max_cost", "1e-12"}});
  const mesh_snapshot mesh = mesh_coarsely(run, true);
  EXPECT_TRUE(is_sound_solid(measure(mesh), 4));
  ASSERT_GT(count_crossings(mesh), 0);

  int32_t elements = 0, edges = 0;
  vornix_kelvra_get_intersecting_face_count(run.session(), &elements);
  vornix_kelvra_get_intersecting_edge_count(run.session(), &edges);
  EXPECT_GT(elements, 0);
  EXPECT_EQ(statistic_of(run, "intersection.count"), elements);
  const auto warnings = run.messages(kIntersectionsRemain);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0].integers.at(0), elements + edges);
  EXPECT_EQ(run.log().find(kCountCutShort), std::string::npos);
}

// Each triangle and edge that the queries name is one of the result that still crosses another.
TEST(PreventionRun, TheQueriesNameTheTrianglesAndEdgesThatStillCross) {
  mesher_run spheres, pierced;
  spheres.model.sphere({}, 1);
  spheres.model.sphere(kTilted, 0.98);
  spheres.set({{"surface_intersections_processing_max_cost", "1e-12"}});
  pierced.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  pierced.model.line_wire({0.3, 0.4, -1}, {0.3, 0.4, 1.2});
  // Of quadrangles, only the pierced one stays split, so that its triangles are not the store's first elements.
  pierced.set({{"element_generation", "quad_dominant"}});
  for (mesher_run* run : {&spheres, &pierced}) {
    const mesh_snapshot mesh = mesh_coarsely(*run, true);
    const auto figure = [&](int t) {
      const mesh_element& e = mesh.elements.at(t - 1);
      return test_triangle{mesh.vertex(e.corners[0]), mesh.vertex(e.corners[1]), mesh.vertex(e.corners[2])};
    };
    const auto pierces_triangle = [&](const mesh_element& e, int t) {
      return pierces(mesh.vertex(e.corners[0]), mesh.vertex(e.corners[1]), figure(t));
    };
    // The result lists its triangles first.
    const int triangle_count = measure(mesh).triangles;
    const auto is_crossed = [&](int t) {
      for (int other = 1; other <= triangle_count; ++other) {
        if (cross_each_other(figure(t), figure(other))) return true;
      }
      return std::ranges::any_of(mesh.edges, [&](const mesh_element& e) { return pierces_triangle(e, t); });
    };
    const auto pierces_a_triangle = [&](const mesh_element& e) {
      for (int t = 1; t <= triangle_count; ++t) {
        if (pierces_triangle(e, t)) return true;
      }
      return false;
    };
    int32_t triangles = 0, edges = 0, number = 0;
    ASSERT_EQ(vornix_kelvra_get_intersecting_face_count(run->session(), &triangles), VORNIX_OK);
    ASSERT_EQ(vornix_kelvra_get_intersecting_edge_count(run->session(), &edges), VORNIX_OK);
    EXPECT_GT(run == &spheres ? triangles : edges, 0);
    for (int i = 1; i <= triangles; ++i) {
      ASSERT_EQ(vornix_kelvra_get_intersecting_face(run->session(), i, &number), VORNIX_OK);
      ASSERT_GE(number, 1);
      ASSERT_LE(number, triangle_count);
      EXPECT_TRUE(is_crossed(number)) << number;
    }
    for (int i = 1; i <= edges; ++i) {
      ASSERT_EQ(vornix_kelvra_get_intersecting_edge(run->session(), i, &number), VORNIX_OK);
      ASSERT_GE(number, 1);
      ASSERT_LE(number, static_cast<int>(mesh.edges.size()));
      EXPECT_TRUE(pierces_a_triangle(mesh.edges[number - 1])) << number;
    }
    for (const int beyond : {0, triangles + 1}) {
      EXPECT_EQ(vornix_kelvra_get_intersecting_face(run->session(), beyond, &number), VORNIX_ERROR);
    }
    EXPECT_EQ(vornix_kelvra_get_intersecting_edge(run->session(), edges + 1, &number), VORNIX_ERROR);
  }
}

// The count after a spent budget has a budget of its own, which two fine spheres exhaust, though their meshes no longer
// cross: the loop's figure is then short, and the mesh handed over, counted whole, is said to be free of crossings.
TEST(PreventionRun, ACountThatRunsOutOfTimeLeavesTheResultCountedWhole) {
  mesher_run run;
  run.model.sphere({}, 1);
  run.model.sphere(kTilted, 0.98);
  run.set({{"surface_intersections_processing_max_cost", "1e-12"}});
  ASSERT_GE(run.compute({{"use_dravel", "no"}, {"global_physical_size", "0.05"}}), VORNIX_OK) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  EXPECT_TRUE(is_sound_solid(measure(mesh), 4));
  ASSERT_EQ(intersecting_pairs(mesh), 0) << "TetGen is missing or failed (scripts/install-dependencies)";
  EXPECT_TRUE(run.messages(kIntersectionsRemain).empty());
  EXPECT_EQ(run.log().find(kCountCutShort), std::string::npos) << run.log();
}

// Sketches drawn on a solid: the wire runs along a CAD edge, lies inside a face or leaves one. Wire vertices are
// never the face's, so they touch it everywhere; none of that is a crossing, and the correction changes nothing.
TEST(PreventionRun, AWireDrawnOnAFaceIsNoCrossing) {
  const std::pair<const char*, void (*)(example::cad_builder&)> wires[] = {
      {"a circle on the rim", [](auto& model) { model.circle_wire(example::frame().lifted(2), 1); }},
      {"a line across the top",
       [](auto& model) {
         model.line_wire({-0.6, -0.1, 2}, {0.5, 0.4, 2});
       }},
      {"a line that leaves the top",
       [](auto& model) {
         model.line_wire({0.1, 0.2, 2}, {0.4, 0.3, 3.5});
       }},
      {"a line that dives into the solid",
       [](auto& model) {
         model.line_wire({0.1, 0.2, 2}, {0.3, -0.2, 0.5});
       }},
  };
  for (const auto& [name, draw] : wires) {
    SCOPED_TRACE(name);
    mesher_run plain("cylinder"), corrected("cylinder");
    draw(plain.model);
    draw(corrected.model);
    const mesh_report before = measure(mesh_coarsely(plain, false)), after = measure(mesh_coarsely(corrected, true));
    EXPECT_TRUE(is_sound_solid(after, 2));
    EXPECT_EQ(after.triangles, before.triangles);
    EXPECT_NEAR(after.triangle_quality.mean(), before.triangle_quality.mean(), 0.01 * before.triangle_quality.mean());
    EXPECT_TRUE(corrected.messages(kIntersectionsRemain).empty());
    EXPECT_EQ(statistic_of(corrected, "intersection_first.count"), 0);
  }
}

mesh_snapshot mesh_at_size(mesher_run& run, const char* size, bool corrected) {
  EXPECT_GE(run.compute({{"physical_size_mode", "global"},
                         {"global_physical_size", size},
                         {"correct_surface_intersections", corrected ? "yes" : "no"}}),
            VORNIX_OK)
      << run.log();
  return run.snapshot();
}

// Half a round pipe about the line parallel to y through (x, z) = (9.95, 0.1), from the top through +x to the bottom,
// between y = 1 and y = 3; it faces away from the line.
example::surface half_pipe(double radius) {
  return [radius](double u, double v) {
    const double s = std::sin(u), c = std::cos(u);
    return example::surface_point{.p = {9.95 + radius * s, v, 0.1 + radius * c},
                                  .du = {radius * c, 0, -radius * s},
                                  .dv = {0, 1, 0},
                                  .duu = {-radius * s, 0, -radius * c}};
  };
}

// A plate 10 x 4 x 0.2 and, round its end, a clip 0.1 thick that does not touch it: a C whose inner bend, of radius
// 0.15, comes within 0.038 of the plate's corners. A coarse chord of the bend cuts through the plate, and its
// triangles have corners above and below the plate's top; but the bend's surface passes that plane only beyond the
// plate's end, so the faces never cross.
void plate_and_clip(example::cad_builder& model) {
  model.box({0, 0, 0}, {10, 4, 0.2});
  model.disconnect();
  constexpr double kPi = std::numbers::pi;
  model.patch(half_pipe(0.25), {0, 1}, {kPi, 3});
  model.reversed(model.patch(half_pipe(0.15), {0, 1}, {kPi, 3}));
  const auto leg = [&](double z, bool upwards) {
    const example::cad_builder::loop sheet = {{8, 1, z}, {9.95, 1, z}, {9.95, 3, z}, {8, 3, z}};
    model.polygon(upwards ? sheet : example::cad_builder::loop{sheet[0], sheet[3], sheet[2], sheet[1]});
  };
  leg(0.35, true), leg(0.25, false), leg(-0.05, true), leg(-0.15, false);
  for (const double z : {0.25, -0.15}) model.polygon({{8, 1, z}, {8, 1, z + 0.1}, {8, 3, z + 0.1}, {8, 3, z}});
  // Its ends, whose uv are x and z.
  for (const double y : {1.0, 3.0}) {
    vornix_cad_face* end = model.plane({{0, y, 0}, {0, -1, 0}, {1, 0, 0}});
    model.line(end, {8, -0.15}, {9.95, -0.15});
    model.arc(end, {9.95, 0.1}, 0.25, -kPi / 2, kPi / 2);
    model.line(end, {9.95, 0.35}, {8, 0.35});
    model.line(end, {8, 0.35}, {8, 0.25});
    model.line(end, {8, 0.25}, {9.95, 0.25});
    model.arc(end, {9.95, 0.1}, 0.15, kPi / 2, -kPi / 2);
    model.line(end, {9.95, -0.05}, {8, -0.05});
    model.line(end, {8, -0.05}, {8, -0.15});
    if (y == 3) model.reversed(end);
  }
}

// Crossings that the meshing made are mended, where no face crosses another: the corrections leave fewer than no
// correction does.
TEST(PreventionRun, AClipRoundAPlateIsPartedWhereItsBendCutsThroughIt) {
  for (const char* size : {"0.3", "0.4", "0.45", "0.6"}) {
    SCOPED_TRACE(size);
    mesher_run plain, corrected;
    plate_and_clip(plain.model);
    plate_and_clip(corrected.model);
    const int before = count_crossings(mesh_at_size(plain, size, false));
    const mesh_snapshot after = mesh_at_size(corrected, size, true);
    EXPECT_GT(before, 0);
    EXPECT_LE(count_crossings(after), before);
    EXPECT_TRUE(is_sound_solid(measure(after), 4));
  }
}

// A rod of radius 0.97, from z = -1 to 7, in a tube of bore 1 from z = 0 to 6. The corrections give the rod vertices
// on the plane of the tube's ends, 0.03 inside the bore, off those faces: the faces touch nowhere, and every crossing
// that the coarse chords make is mended, without a warning.
TEST(PreventionRun, ARodInATubeIsPartedWithoutAWarning) {
  for (const char* size : {"0.61", "0.88", "0.97"}) {
    SCOPED_TRACE(size);
    mesher_run run;
    closed_cylinder(run.model, {{0, 0, -1}}, 0.97, 8);
    run.model.disconnect();
    run.model.cylinder({}, 1.5, 6);
    run.model.reversed(run.model.cylinder({}, 1, 6));
    for (const double z : {0.0, 6.0}) {
      vornix_cad_face* end = run.model.disc({{0, 0, z}}, 1.5);
      run.model.round_hole(end, {{0, 0, z}}, 1);
      if (z == 0) run.model.reversed(end);
    }
    const mesh_snapshot mesh = mesh_at_size(run, size, true);
    EXPECT_EQ(count_crossings(mesh), 0);
    EXPECT_TRUE(run.messages(kIntersectionsRemain).empty()) << run.log();
    EXPECT_TRUE(is_sound_solid(measure(mesh), 2));
  }
}

TEST(PreventionRun, SolidsThatPassThroughEachOtherStayWhole) {
  for (const bool round : {false, true}) {
    mesher_run run;
    run.model.box({0, 0, 0}, {1, 1, 1});
    if (round) {
      run.model.sphere({{0.13, 0.21, 0.34}}, 0.8);
    } else {
      run.model.box({0.31, 0.42, 0.57}, {1.3, 1.4, 1.6});
    }
    const mesh_snapshot mesh = mesh_coarsely(run, true);
    EXPECT_TRUE(is_sound_solid(measure(mesh), 4));
    EXPECT_EQ(run.messages(kIntersectionsRemain).size(), 1);
  }
}

}  // namespace
