// The last look at a finished mesh. The passes before it mend what it looks for, so most defects are made by hand in a
// store, where the look meets them as it would meet what a pass left; the orientation of faces reaches it from a host.
#include <gtest/gtest.h>

#include <cmath>

#include "postprocess/passes/passes.h"
#include "postprocess/store/measures.h"
#include "postprocess/store_fixture.h"
#include "support/mesher_run.h"
#include "util/mesh_builder.h"

namespace {

constexpr int kCrowdedSides = 3008102;
constexpr int kMisorientedSides = 3008103;
constexpr int kWithoutArea = 3008104;
constexpr int kFoldedCut = 3008105;
constexpr int kFoldedKept = 3008106;

// The numbered messages, by number, with their data.
std::map<int, std::vector<int>> reports(const store_fixture& fixture) {
  std::map<int, std::vector<int>> found;
  for (const store_message& message : fixture.messages) {
    if (message.number != 0) found[message.number] = message.integers;
  }
  return found;
}

void scale(kelvra_mpp& store, double factor) {
  for (kelvra_mpp_vertex& vertex : store.vertices) vertex.xyz = vertex.xyz * factor;
  kelvra_mpp_compute_box(store);
}

TEST(LastLook, LeavesSoundMeshesAsTheyAreAndSaysNothing) {
  // Walls: three faces along one CAD edge hold its side.
  const auto wall = [](store_fixture& fixture) {
    for (const vec3 tip : {vec3{0, 1, 0}, vec3{0, 0, 1}, vec3{0, -1, -1}}) {
      fixture.add_patch({.surface =
                             [tip](vec2 uv) {
                               return vec3{uv.x, 0, 0} + uv.y * tip;
                             },
                         .uv = {{0, 0}, {1, 0}, {0, 1}},
                         .elements = {{1, 2, 3}}});
    }
  };
  const std::function<void(store_fixture&)> models[] = {
      [](store_fixture& fixture) { fixture.add_cube(3); },
      [](store_fixture& fixture) { fixture.add_cube(3, true); },
      // Quadrilaterals on a sphere turn by less than the bound.
      [](store_fixture& fixture) { fixture.add_sphere(4, true); },
      wall,
  };
  for (int m = 0; m < std::ssize(models); ++m) {
    SCOPED_TRACE(m);
    store_fixture fixture;
    models[m](fixture);
    kelvra_mpp& store = fixture.finish();
    const auto elements = store.elements.size();
    EXPECT_EQ(kelvra_mpp_check_result(store), VX_OK);
    EXPECT_EQ(fixture.messages.size(), 0u);
    EXPECT_EQ(store.elements.size(), elements);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
  }
}

// One triangle turned in the middle of a face: each of its three sides is run the same way by it and its neighbour.
TEST(LastLook, FindsSidesRunTheSameWayByTheirTwoElements) {
  store_fixture fixture;
  test_patch patch = grid_patch(3, 3);
  std::swap(patch.elements[8][1], patch.elements[8][2]);
  fixture.add_patch(patch);
  kelvra_mpp& store = fixture.finish();
  ASSERT_EQ(survey(store).misoriented_sides, 3);
  EXPECT_EQ(kelvra_mpp_check_result(store), VX_WARNING);
  // The first is triangle 4, below the turned triangle 9.
  EXPECT_EQ(reports(fixture), (std::map<int, std::vector<int>>{{kMisorientedSides, {3, 4, 3}}}));
}

// A strip of 60 x 4 cells turned once about its middle line: it has no orientation, nor can a mesh made from it.
vx_owned<vornix_mesh> turned_strip(vornix_context* context) {
  constexpr int kAround = 60, kAcross = 4;
  vx_mesh_builder strip;
  for (int i = 0; i < kAround; ++i) {
    const double t = 2 * std::acos(-1.0) * i / kAround;
    for (int j = 0; j <= kAcross; ++j) {
      const double s = 0.3 * (2.0 * j / kAcross - 1), r = 1 + s * std::cos(t / 2);
      strip.add_vertex(vec3{r * std::cos(t), r * std::sin(t), s * std::sin(t / 2)});
    }
  }
  // Across the cut, the line of the strip comes back the other way round.
  const auto at = [](int i, int j) { return i == kAround ? kAcross - j + 1 : i * (kAcross + 1) + j + 1; };
  for (int i = 0; i < kAround; ++i) {
    for (int j = 0; j < kAcross; ++j) {
      strip.add_triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), 1);
      strip.add_triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), 1);
    }
  }
  vx_owned<vornix_mesh> mesh(vornix_mesh_new_in_memory(context));
  EXPECT_EQ(strip.fill(mesh.get()), VX_OK);
  return mesh;
}

// The unit cube with its bottom facing inwards: where the CAD declares the faces oriented, a mesh that faces both ways
// is a defect; a strip turned once faces both ways wherever it is cut, as its input does.
TEST(LastLook, FindsSidesRunTheSameWayWhereTheInputIsOriented) {
  {
    mesher_run run;
    const auto at = [](int corner, double z) {
      return example::point3{corner % 3 == 0 ? 0.0 : 1.0, corner < 2 ? 0.0 : 1.0, z};
    };
    for (const double z : {0.0, 1.0}) run.model.polygon({at(0, z), at(1, z), at(2, z), at(3, z)});
    for (int i = 0; i < 4; ++i) run.model.polygon({at(i, 0), at((i + 1) % 4, 0), at((i + 1) % 4, 1), at(i, 1)});
    EXPECT_EQ(run.compute({{"use_dravel", "no"}, {"global_physical_size", "0.25"}}), VORNIX_WARNING) << run.log();
    // Each of the four sides of the bottom is cut in four, and each piece is run the same way by its two triangles.
    EXPECT_EQ(run.report().misoriented_sides, 16);
    const auto said = run.messages(kMisorientedSides);
    ASSERT_EQ(said.size(), 1u) << run.log();
    EXPECT_EQ(said[0].integers[0], 16);
  }
  {
    mesher_run run;
    const vx_owned<vornix_mesh> strip = turned_strip(run.context());
    ASSERT_EQ(run.set_mesh(strip.get()), VORNIX_OK);
    EXPECT_EQ(run.compute({{"global_physical_size", "0.05r"}}), VORNIX_OK) << run.log();
    EXPECT_GT(run.report().misoriented_sides, 0);
    EXPECT_TRUE(run.messages(kMisorientedSides).empty());
  }
}

// Three triangles of one face on one side, where no CAD edge lets more than two hold it.
TEST(LastLook, FindsSidesThatMoreElementsHoldThanTheirCadEdgeHasFaces) {
  store_fixture fixture;
  fixture.add_patch(
      {.uv = {{0, 0}, {1, 0}, {0.5, 1}, {0.5, -1}, {0.5, 2}}, .elements = {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}}});
  kelvra_mpp& store = fixture.finish();
  EXPECT_EQ(kelvra_mpp_check_result(store), VX_WARNING);
  EXPECT_EQ(reports(fixture), (std::map<int, std::vector<int>>{{kCrowdedSides, {1, 1, 3}}}));
}

// A triangle, or a quadrilateral, whose corners are collinear, filling the gap under the others, against one a
// millionth of the model high, at any scale of the model. The triangle a millionth high opens its widest corner all but
// to a straight angle: it is flat as a line too, unlike one a hundredth high.
TEST(LastLook, FindsElementsWithoutAreaAtAnyScale) {
  const auto triangle = [](double height) {
    return test_patch{.uv = {{0, 0}, {1, height}, {2, 0}, {1, 1}}, .elements = {{1, 2, 4}, {2, 3, 4}, {1, 3, 2}}};
  };
  const auto quadrangle = [](double height) {
    return test_patch{.uv = {{0, 0}, {1, height}, {2, height}, {3, 0}, {1.5, 1}},
                      .elements = {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {1, 4, 3, 2}}};
  };
  const struct {
    std::function<test_patch(double)> shape;
    std::vector<int> said;  // the count, the element and its corners
  } shapes[] = {{triangle, {1, 3, 3}}, {quadrangle, {1, 1, 4}}};
  for (const auto& [shape, said] : shapes) {
    for (const double height : {0.0, 1e-6, 1e-2}) {
      for (const double factor : {1e-20, 1.0, 1e30}) {
        SCOPED_TRACE(testing::Message() << said[2] << " corners, " << height << " high at " << factor);
        store_fixture fixture;
        fixture.add_patch(shape(height));
        kelvra_mpp& store = fixture.finish();
        scale(store, factor);
        if (height == 0 || (said[2] == 3 && height == 1e-6)) {
          EXPECT_EQ(kelvra_mpp_check_result(store), VX_WARNING);
          EXPECT_EQ(reports(fixture), (std::map<int, std::vector<int>>{{kWithoutArea, said}}));
        } else {
          EXPECT_EQ(kelvra_mpp_check_result(store), VX_OK);
          EXPECT_TRUE(fixture.messages.empty());
        }
      }
    }
  }
}

// The unit square with its corner (1, 1) raised: along the diagonal through that corner its halves turn by
// acos(1 / (h^2 + 1)), along the other by acos(1 / sqrt(2 h^2 + 1)), the flatter.
TEST(LastLook, CutsAQuadrilateralFoldedPastTheBoundIntoItsTwoTriangles) {
  struct fold_case {
    double height;
    bool second_order;
    int cut, kept;
    bool merged = false;  // a collapse merged another face into it
  };
  const fold_case cases[] = {
      {2, false, 0, 0},        // 70.5 degrees along the flatter diagonal
      {3, false, 1, 0},        // 76.7
      {3, true, 0, 1},         // a cut would leave the second-order nodes of its sides without a diagonal
      {3, false, 1, 0, true},  // both halves still lie on both faces, and so on no single one
  };
  for (const fold_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << (c.second_order ? ", second order" : "")
                                    << (c.merged ? ", merged" : ""));
    store_fixture fixture;
    const double h = c.height;
    fixture.add_patch({.surface =
                           [h](vec2 uv) {
                             return vec3{uv.x, uv.y, h * uv.x * uv.y};
                           },
                       .uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                       .elements = {{1, 2, 3, 4}}});
    kelvra_mpp& store = fixture.finish();
    if (c.second_order) add_straight_nodes(store);
    if (c.merged) {
      const kelvra_mpp_element_location own = store.element_location(1);
      kelvra_mpp_element_add_face_location(store, 1, own.face_info->face, own.corner_locations);
    }
    EXPECT_EQ(kelvra_mpp_check_result(store), c.kept ? VX_WARNING : VX_OK);
    const store_survey after = survey(store);
    EXPECT_EQ(after.quadrangles, 1 - c.cut);
    EXPECT_EQ(after.triangles, 2 * c.cut);
    EXPECT_EQ(reports(fixture).count(kFoldedCut), static_cast<size_t>(c.cut));
    EXPECT_EQ(reports(fixture).count(kFoldedKept), static_cast<size_t>(c.kept));
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    if (c.cut == 0) continue;
    // Along the diagonal from (1, 0) to (0, 1), so that neither triangle holds the raised corner and its opposite.
    for (const kelvra_mpp_element& element : store.elements) {
      EXPECT_EQ(element.has_merged_locations(), c.merged);
      EXPECT_FALSE(element.has_corner(1) && element.has_corner(3));
      EXPECT_GT(norm(cross(store.xyz(element.v[1]) - store.xyz(element.v[0]),
                           store.xyz(element.v[2]) - store.xyz(element.v[0]))),
                0.5);
    }
    EXPECT_EQ(reports(fixture)[kFoldedCut], (std::vector{1, 1, 3}));
    EXPECT_EQ(survey(store).misoriented_sides, 0);
  }
}

// Corners crossed over in a plane: along either diagonal the halves lie on each other, and no cut mends that.
TEST(LastLook, KeepsAndReportsAQuadrilateralWhoseHalvesLieOnEachOther) {
  store_fixture fixture;
  fixture.add_patch({.uv = {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, .elements = {{1, 2, 3, 4}}});
  kelvra_mpp& store = fixture.finish();
  EXPECT_EQ(kelvra_mpp_check_result(store), VX_WARNING);
  EXPECT_EQ(reports(fixture), (std::map<int, std::vector<int>>{{kFoldedKept, {1, 1, 4}}}));
  EXPECT_EQ(survey(store).quadrangles, 1);
}

}  // namespace
