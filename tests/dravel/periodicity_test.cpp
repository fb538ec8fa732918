// Periodicities declared by transformation, from the declaration to the matching meshes of the two sides.
#include <map>
#include <numbers>
#include <numeric>
#include <random>
#include <set>

#include "dravel/fixture.h"
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"
#include "support/mesher_run.h"
#include "support/processor_time.h"
#include "util/cad_access.h"
#include "util/memory.h"

namespace {

using motion = std::function<vec3(vec3)>;
using example::point3;

// A test changes one of these settings by appending the same key again through `with`, so the
// later pair of a repeated key has to win. The local-mode tests depend on that: their list holds
// "physical_size_mode" twice, first "global" and then "local".
const mesher_options kSized{
    {"physical_size_mode", "global"}, {"global_physical_size", "0.25"}, {"valid", "1"}, {"verbose", "3"}};

// Takes the first list by value, so kSized stays as it is and calls can be nested. Repeated keys
// are kept side by side, in order, and not replaced here.
mesher_options with(mesher_options options, const mesher_options& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// ---- Transformations, as the host gives them ----

vornix_status shift_x(const double* in, double* out, void*) {
  // Each coordinate is read from the place it is written to, so input and output could even be the
  // same array. That does not hold for the quarter turn below.
  out[0] = in[0] + 1, out[1] = in[1], out[2] = in[2];
  return VORNIX_OK;
}

// Lifts by the distance between neighbouring plates of the stacked models, so a face at z = 0
// lands on its copy at z = 1, and that one on the copy at z = 2.
vornix_status shift_z(const double* in, double* out, void*) {
  out[0] = in[0], out[1] = in[1], out[2] = in[2] + 1;
  return VORNIX_OK;
}

// A quarter turn about z, then up by 2.
vornix_status turn_and_lift(const double* in, double* out, void*) {
  // The second assignment reads in[0] after out[0] is written, so the two arrays must not overlap.
  // The point (1, 2, 0) goes to (-2, 1, 2).
  out[0] = -in[1], out[1] = in[0], out[2] = in[2] + 2;
  return VORNIX_OK;
}

// A uniform stretch, which moves points apart and so is no rigid motion. The factor matters: the
// test of inverses further down shows that the fit still accepts 1.15 and refuses 1.2.
vornix_status scale(const double* in, double* out, void*) {
  for (int axis = 0; axis < 3; ++axis) out[axis] = 1.2 * in[axis];
  return VORNIX_OK;
}

// Used both to build the wedge and to declare its periodicity. The two must share this one value,
// or the turned cut would miss the second one.
constexpr double kSectorAngle = std::numbers::pi / 6;

// Turns counter-clockwise about z for a positive angle and leaves the height alone. With an angle
// of pi / 6 the point (1, 0, 0) goes to about (0.866, 0.5, 0).
vec3 rotated(vec3 p, double angle) {
  return {p.x * std::cos(angle) - p.y * std::sin(angle), p.x * std::sin(angle) + p.y * std::cos(angle), p.z};
}

// The whole image is computed before the first output is written, so the mixing of x and y cannot
// read a value that was just overwritten.
vornix_status turn_sector(const double* in, double* out, void*) {
  const vec3 image = rotated({in[0], in[1], in[2]}, kSectorAngle);
  out[0] = image.x, out[1] = image.y, out[2] = image.z;
  return VORNIX_OK;
}

// A declaration is expected to be accepted here even when its ids make no sense: the tests pass
// empty lists, repeated faces and an unknown face, and look for the refusal in the later compute.
// A null callback is allowed too. Since the assertion sits in a helper, its failure ends the
// helper but not the calling test.
void declare(mesher_run& run, bool faces, std::vector<int> from, std::vector<int> onto,
             vornix_transformation_fn callback) {
  // The two functions have one signature, so a single pointer serves for both kinds. The ids in
  // `from` and `onto` are face ids or edge ids accordingly.
  const auto add = faces ? vornix_cad_add_face_multiple_periodicity_with_transformation_function
                         : vornix_cad_add_edge_multiple_periodicity_with_transformation_function;
  ASSERT_EQ(add(run.model.cad(), from.data(), vx_count(from), onto.data(), vx_count(onto), callback, nullptr),
            VORNIX_OK);
}

// ---- What the meshes show ----

std::vector<vec3> vertices_on(const mesh_snapshot& mesh, int tag) {
  // Neighbouring elements share corners, and the set counts such a vertex once. Without it the
  // sizes compared in largest_mismatch would depend on how many elements meet at a vertex.
  std::set<int> numbers;
  for (const mesh_element& element : mesh.elements) {
    if (element.tag == tag) numbers.insert(element.corners.begin(), element.corners.end());
  }
  std::vector<vec3> points;
  for (const int number : numbers) points.push_back(mesh.vertex(number));
  return points;
}

// Selects by position instead of by tag. The edge tests need this, because what they compare is a
// line of vertices inside one face, and the plate test because its sides consist of many faces.
std::vector<vec3> vertices_where(const mesh_snapshot& mesh, const std::function<bool(vec3)>& keep) {
  std::vector<vec3> points;
  for (const vec3 p : mesh.points) {
    if (keep(p)) points.push_back(p);
  }
  return points;
}

// The largest distance from the image of a point of one set to the nearest point of the other; infinite when the sets
// differ in size or are empty.
double largest_mismatch(const std::vector<vec3>& sources, const std::vector<vec3>& images, const motion& move) {
  // Infinity fails whatever upper bound the caller sets, so a face without vertices or with one
  // vertex too many cannot pass as a perfect match.
  if (sources.empty() || sources.size() != images.size()) return vx_infinity;
  double largest = 0;
  // Looking from the sources to the images is enough. The move keeps distances, so two sources
  // that lie apart cannot both be close to one image, and with equal counts no image is left over.
  // The cost is the product of the two sizes, which small meshes can bear.
  for (const vec3 source : sources) {
    double nearest = vx_infinity;
    for (const vec3 image : images) nearest = std::min(nearest, distance(move(source), image));
    largest = std::max(largest, nearest);
  }
  return largest;
}

// Here `from` and `onto` are tags of mesh elements. The tests pass face numbers, so they rely on
// elements carrying the number of their face as tag.
double face_mismatch(const mesh_snapshot& mesh, int from, int onto, const motion& move) {
  return largest_mismatch(vertices_on(mesh, from), vertices_on(mesh, onto), move);
}

// False for an empty list, so a cut that is looked for on a face without vertices counts as
// missing.
bool has_vertex_near(const std::vector<vec3>& points, vec3 target) {
  return std::any_of(points.begin(), points.end(), [&](vec3 p) { return distance(p, target) < 1e-9; });
}

// The same map as shift_x, in the form that the checks take. The two have to change together, or
// the check would measure against another motion than the declared one.
const motion kShiftX = [](vec3 p) { return p + vec3{1, 0, 0}; };

// ---- Models ----

// The faces of the built-in box: 6 at x = 0 and 4 at x = 1.
constexpr int kLeft = 6, kRight = 4;

// The unit cube face by face, with the edge of x = 1 at z = 0 in two pieces that meet at y = 0.3. Faces: 1 bottom,
// 2 top, 3 at x = 0, 4 at x = 1, 5 at y = 0, 6 at y = 1.
void add_cube_with_split_edge(mesher_run& run) {
  // The corners of each polygon run counter-clockwise as seen from outside the cube, so the
  // normals look out of it. Here the order is (0,0,0), (0,1,0), (1,1,0), which gives a normal
  // along -z. The point at y = 0.3 splits the side at x = 1 in two.
  run.model.polygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0.3, 0}, {1, 0, 0}});
  run.model.polygon({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
  // The face at x = 0 gets four plain corners. Its bottom edge is in one piece, and that is the
  // difference from the face at x = 1 which the periodicity has to even out.
  run.model.polygon({{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}});
  // The point at y = 0.3 is repeated here so that this face and the bottom share the same two
  // pieces. Left out, the cube would have one long edge lying on two short ones.
  run.model.polygon({{1, 0, 0}, {1, 0.3, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}});
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
  run.model.polygon({{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}});
}

// A 30-degree wedge of a ring about z, from radius 1 to 2 and height 1. Faces: 1 inner, 2 outer, 3 bottom, 4 top,
// 5 the cut at angle 0 and 6 the cut at 30 degrees.
void add_sector(mesher_run& run) {
  // Makes the side of a cylinder, with u as the angle and v as the height. The inner function
  // outlives the call that makes it, so it captures the radius by value.
  const auto round = [](double radius) {
    return [radius](double u, double v) {
      const point3 radial{std::cos(u), std::sin(u), 0}, tangent{-std::sin(u), std::cos(u), 0};
      // After the position come the derivatives by u and by v, then the second ones by uu, uv and
      // vv. They have to agree with the position: turning by u moves along the tangent by the
      // radius and bends back towards the axis, while v is straight and adds nothing of second
      // order.
      return example::surface_point{
          radius * radial + point3{0, 0, v}, radius * tangent, {0, 0, 1}, -radius * radial, {0, 0, 0}, {0, 0, 0}};
    };
  };
  // Makes a flat ring in polar coordinates: u is the angle as before, but v is now the radius. At
  // v = 0 the derivative by u would vanish; the patches stay clear of that, as v runs from 1 to 2.
  const auto flat = [](double height) {
    return [height](double u, double v) {
      const point3 radial{std::cos(u), std::sin(u), 0}, tangent{-std::sin(u), std::cos(u), 0};
      // The mixed derivative is the tangent here and not zero, because the length of the
      // derivative by u grows with the radius v.
      return example::surface_point{
          v * radial + point3{0, 0, height}, v * tangent, radial, -v * radial, tangent, {0, 0, 0}};
    };
  };
  // Every face looks out of the block: the inner side, the top and the second cut are turned.
  example::cad_builder::reversed(run.model.patch(round(1), {0, 0}, {kSectorAngle, 1}));
  // The derivatives by u and v span a normal that points away from the axis. That is outward for
  // this side, while the inner side above, made by the same function, has to be reversed.
  run.model.patch(round(2), {0, 0}, {kSectorAngle, 1});
  // For the flat patches the normal points along -z, which suits the bottom as it is; the top
  // needs the reversal.
  run.model.patch(flat(0), {0, 1}, {kSectorAngle, 2});
  example::cad_builder::reversed(run.model.patch(flat(1), {0, 1}, {kSectorAngle, 2}));
  // Gives the corners of the cut at the given angle, by turning those of the cut at angle 0.
  const auto cut = [](double angle) {
    std::vector<point3> corners;
    for (const vec3 p : {vec3{1, 0, 0}, vec3{2, 0, 0}, vec3{2, 0, 1}, vec3{1, 0, 1}}) {
      // The corners are turned by the same function that the declared transformation calls, so the
      // corners of the second cut are the images of the first to the last digit of that
      // computation.
      const vec3 q = rotated(p, angle);
      corners.push_back({q.x, q.y, q.z});
    }
    return corners;
  };
  // The corner order gives a normal along -y at angle 0, which leaves the wedge. Turned by 30
  // degrees, the same order looks into the wedge, hence the reversal of the second cut.
  run.model.polygon(cut(0));
  example::cad_builder::reversed(run.model.polygon(cut(kSectorAngle)));
}

// ---- Declared by translation ----

TEST(Periodicity, CubeFacesMatchUnderTheShift) {
  // Without a callback the mesher has to find the transformation from the two faces themselves,
  // and the match is held to the same bound as with the shift given.
  for (const bool with_callback : {true, false}) {
    SCOPED_TRACE(with_callback);
    mesher_run run("box");
    declare(run, true, {kLeft}, {kRight}, with_callback ? shift_x : nullptr);
    ASSERT_EQ(run.compute(kSized), VORNIX_OK) << run.log();
    EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n")) << run.log();
    // Both faces are plain squares with matching corners, so there is nothing to cut, and a cut
    // here would mean that corners were not recognised as images of each other.
    EXPECT_TRUE(run.logged("periodicity.split_curve.count = 0\n"));
    EXPECT_FALSE(run.logged("periodicity_issue.count"));
    const double mismatch = face_mismatch(run.snapshot(), kLeft, kRight, kShiftX);
    std::printf("cube, %s callback: largest distance %g\n", with_callback ? "with" : "without", mismatch);
    // The bound is relative to the size of the model: the square root of 3 is the diagonal of the
    // unit cube.
    EXPECT_LT(mismatch, 1e-12 * std::sqrt(3.0));
    EXPECT_TRUE(is_sound_solid(run.report(), 2));
  }
}

// Edge merging leaves the two pieces of a periodic face as they are, so the result is the same with it. The pieces
// have tags of their own, which must not count for it to be tried.
TEST(Periodicity, AnUnmatchedCutIsMadeOnTheOtherSide) {
  for (const char* merge : {"no", "yes"}) {
    SCOPED_TRACE(merge);
    mesher_run run;
    add_cube_with_split_edge(run);
    declare(run, true, {3}, {4}, shift_x);
    ASSERT_EQ(run.compute(with(kSized, {{"merge_edges", merge}, {"tags", "ignore"}})), VORNIX_OK) << run.log();
    // One cut is all that is needed: the edge at x = 0, z = 0 is whole, and its image has one
    // extra point, at y = 0.3.
    EXPECT_TRUE(run.logged("periodicity.split_curve.count = 1\n")) << run.log();
    EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n"));
    const mesh_snapshot mesh = run.snapshot();
    // The count alone would not tell which side was cut, or where. The expected place is the extra
    // point (1, 0.3, 0) taken back by the shift.
    EXPECT_TRUE(has_vertex_near(vertices_on(mesh, 3), {0, 0.3, 0}));
    const double mismatch = face_mismatch(mesh, 3, 4, kShiftX);
    std::printf("split edge, merge_edges=%s: largest distance %g\n", merge, mismatch);
    EXPECT_LT(mismatch, 1e-12 * std::sqrt(3.0));
    EXPECT_TRUE(is_sound_solid(run.report(), 2));
  }
}

// The second declaration cuts its source where its image is cut, and with it the image of that source by the first.
TEST(Periodicity, ACutReachesTheCurvesLinkedBefore) {
  mesher_run run;
  for (const double z : {0.0, 1.0}) run.model.polygon({{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
  // Only the topmost plate has the extra point, at x = 0.3. Face 1 is not declared against it, so
  // the cut can reach face 1 only by way of face 2.
  run.model.polygon({{0, 0, 2}, {0.3, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}});
  // The order of the two declarations is the point of the test. Faces 1 and 2 are linked while
  // neither is cut; the second declaration then cuts face 2, and the existing link has to pass the
  // cut on.
  declare(run, true, {1}, {2}, shift_z);
  declare(run, true, {2}, {3}, shift_z);
  ASSERT_EQ(run.compute(kSized), VORNIX_OK) << run.log();
  // One cut for the source and one for its image by the first declaration.
  EXPECT_TRUE(run.logged("periodicity.split_curve.count = 2\n")) << run.log();
  EXPECT_TRUE(run.logged("periodic_specifications.count = 2\n"));
  const mesh_snapshot mesh = run.snapshot();
  const motion up = [](vec3 p) { return p + vec3{0, 0, 1}; };
  for (const int face : {1, 2, 3}) {
    // Face 1 lies at z = 0, face 2 at z = 1 and face 3 at z = 2, so the height to look at is the
    // face number less one.
    EXPECT_TRUE(has_vertex_near(vertices_on(mesh, face), {0.3, 0, face - 1.0})) << face;
  }
  EXPECT_LT(face_mismatch(mesh, 1, 2, up), 1e-12);
  EXPECT_LT(face_mismatch(mesh, 2, 3, up), 1e-12);
}

// A cut that reaches the declaration's own side through an earlier one makes its recovery start again.
TEST(Periodicity, ACutOfItsOwnSideRecoversTheDeclarationAgain) {
  mesher_run run;
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  // The fifth corner breaks the left edge of the upper plate at y = 0.3. The lower plate and the
  // right edge of this one are whole to begin with.
  run.model.polygon({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0.3, 1}});
  // Looks an edge up by its place k in a face, counted from 1. Edge k starts at corner k, so in
  // the lower plate 2 is the edge at x = 1 and 4 the edge at x = 0.
  const auto edge_id = [&](int face, int k) {
    return vx_get(vornix_cad_edge_get_id,
                  vx_get(vornix_cad_face_get_edge, vx_get(vornix_cad_get_face, run.model.cad(), face), k));
  };
  // Ties the left edge of the source to its right edge before the faces are declared. This link
  // lets a cut on the left turn up on the right of the same face, which the face declaration then
  // has to take into account.
  declare(run, false, {edge_id(1, 4)}, {edge_id(1, 2)}, shift_x);
  declare(run, true, {1}, {2}, shift_z);
  ASSERT_EQ(run.compute(with(kSized, {{"verbose", "10"}})), VORNIX_OK) << run.log();
  // The first pass cuts both edges of the source, the second the right edge of the image. Each level of the
  // recovery keeps the distance of its match.
  EXPECT_TRUE(run.logged("periodic_specifications.count = 3\n")) << run.log();
  // The cuts are at (0, 0.3, 0), (1, 0.3, 0) and (1, 0.3, 1). The break at (0, 0.3, 1) was in the
  // model and is not counted.
  EXPECT_TRUE(run.logged("periodicity.split_curve.count = 3\n")) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  // The vertices are looked for in the whole mesh, so the test holds for the three cuts and for
  // the given corner alike.
  for (const vec3 cut : {vec3{0, 0.3, 0}, vec3{1, 0.3, 0}, vec3{0, 0.3, 1}, vec3{1, 0.3, 1}}) {
    EXPECT_TRUE(has_vertex_near(mesh.points, cut)) << cut.x << " " << cut.z;
  }
  EXPECT_LT(face_mismatch(mesh, 1, 2, [](vec3 p) { return p + vec3{0, 0, 1}; }), 1e-12);
}

// An edge given as two on one side is matched by cutting the edge of the other.
TEST(Periodicity, AnEdgeInTwoPiecesCutsItsImage) {
  mesher_run run;
  // With five corners, edges 2 and 3 are the two pieces of the side at x = 1, and edge 5 is the
  // whole side at x = 0.
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 0.3, 0}, {1, 1, 0}, {0, 1, 0}});
  const vornix_cad_face* face = vx_get(vornix_cad_get_face, run.model.cad(), 1);
  const auto edge_id = [&](int k) { return vx_get(vornix_cad_edge_get_id, vx_get(vornix_cad_face_get_edge, face, k)); };
  // One edge stands against two. The sides of a declaration may differ in the number of their
  // edges, as long as together they cover the same line.
  declare(run, false, {edge_id(5)}, {edge_id(2), edge_id(3)}, shift_x);
  ASSERT_EQ(run.compute(kSized), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("periodicity.split_curve.count = 1\n")) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  // An edge has no face of its own to select by, so its vertices are those on the line x = 0. The
  // small tolerance leaves room for rounding where vertices are computed.
  const auto on_left = vertices_where(mesh, [](vec3 p) { return std::abs(p.x) < 1e-12; });
  const auto on_right = vertices_where(mesh, [](vec3 p) { return std::abs(p.x - 1) < 1e-12; });
  EXPECT_TRUE(has_vertex_near(on_left, {0, 0.3, 0}));
  EXPECT_LT(largest_mismatch(on_left, on_right, kShiftX), 1e-12);
}

// Cut twice, the right edge makes two projections on its image, and the middle piece runs between them.
TEST(Periodicity, AnEdgeInThreePiecesCutsItsImageTwice) {
  mesher_run run;
  // Edges 2, 3 and 4 are the pieces of the side at x = 1, with ends at y = 0.3 and y = 0.6, and
  // edge 6 is the whole side at x = 0.
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 0.3, 0}, {1, 0.6, 0}, {1, 1, 0}, {0, 1, 0}});
  const vornix_cad_face* face = vx_get(vornix_cad_get_face, run.model.cad(), 1);
  const auto edge_id = [&](int k) { return vx_get(vornix_cad_edge_get_id, vx_get(vornix_cad_face_get_edge, face, k)); };
  // The ends of the middle piece both fall inside edge 6 and on no corner of it. Its image can be
  // found only once both projections exist.
  declare(run, false, {edge_id(6)}, {edge_id(2), edge_id(3), edge_id(4)}, shift_x);
  ASSERT_EQ(run.compute(kSized), VORNIX_OK) << run.log();
  // Two cuts on the left make three pieces there, so the one declaration can pair them piece by
  // piece.
  EXPECT_TRUE(run.logged("periodicity.split_curve.count = 2\n")) << run.log();
  EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n"));
  const mesh_snapshot mesh = run.snapshot();
  const auto on_left = vertices_where(mesh, [](vec3 p) { return std::abs(p.x) < 1e-12; });
  const auto on_right = vertices_where(mesh, [](vec3 p) { return std::abs(p.x - 1) < 1e-12; });
  EXPECT_TRUE(has_vertex_near(on_left, {0, 0.3, 0}));
  EXPECT_TRUE(has_vertex_near(on_left, {0, 0.6, 0}));
  EXPECT_LT(largest_mismatch(on_left, on_right, kShiftX), 1e-12);
}

// The size that the host gives one side reaches the other, through the classes of the exported CAD.
TEST(Periodicity, EdgesMatchWithASizeOnOneSideOnly) {
  mesher_run run;
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  const auto edge_id = [&](int k) {
    return vx_get(vornix_cad_edge_get_id,
                  vx_get(vornix_cad_face_get_edge, vx_get(vornix_cad_get_face, run.model.cad(), 1), k));
  };
  // The edges at x = 0 and x = 1, in this order: the size is later given to the left one, and the
  // right one has to follow.
  const int left = edge_id(4), right = edge_id(2);
  declare(run, false, {left}, {right}, shift_x);
  // The callback below is passed as a plain function, so its lambda cannot capture. A static
  // variable can be read without a capture.
  static int fine_edge;
  // Assigned apart from the definition, because the initializer of a static variable would run
  // once and keep the first value if the test were repeated.
  fine_edge = left;
  vornix_kelvra_set_sizemap_iso_cad_edge(
      run.session(),
      [](int32_t id, double, double* size, void*) -> vornix_status {
        *size = id == fine_edge ? 0.05 : 0;
        // The other edges, the right one among them, are given 0 and so no size of their own. Fine
        // vertices on the right can therefore only come from the link.
        return VORNIX_OK;
      },
      nullptr);
  // Sizes from maps need the local mode.
  ASSERT_EQ(run.compute(with(kSized, {{"physical_size_mode", "local"}, {"max_size", "0.25"}})), VORNIX_OK) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  const auto on_left = vertices_where(mesh, [](vec3 p) { return std::abs(p.x) < 1e-12; });
  const auto on_right = vertices_where(mesh, [](vec3 p) { return std::abs(p.x - 1) < 1e-12; });
  // An edge of length 1 in steps of 0.05 has about 21 vertices, and the bound leaves a little
  // room. With the general size of 0.25 there would be about 5, so a size that is ignored fails
  // clearly.
  EXPECT_GE(on_left.size(), 19u);
  const double mismatch = largest_mismatch(on_left, on_right, kShiftX);
  std::printf("square edges: %zu vertices each side, largest distance %g\n", on_left.size(), mismatch);
  EXPECT_LT(mismatch, 1e-12);
}

// ---- Declarations that cannot be respected ----

TEST(Periodicity, AMapThatIsNoMotionIsDroppedAndReported) {
  // Faces and edges are refused under different message numbers; the case holds the kind together
  // with its number.
  struct scaled_case {
    bool faces;
    int code;
  };
  for (const auto& [faces, code] : {scaled_case{true, 3008005}, scaled_case{false, 3008006}}) {
    SCOPED_TRACE(code);
    // The message about the dropped declaration is expected for both values. What changes is the
    // status, a warning for 1 and success for 0, and the line that counts the issues.
    for (const int valid : {1, 0}) {
      // Adds the square for the edge case and nothing for the face case, whose box is made just
      // below. It is applied to both models, so they differ in the declaration alone.
      const auto build = [&](mesher_run& run) {
        if (faces) return;
        run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
      };
      mesher_run plain, scaled;
      if (faces) plain.model.box({0, 0, 0}, {1, 1, 1}), scaled.model.box({0, 0, 0}, {1, 1, 1});
      build(plain);
      build(scaled);
      // The ids name box faces in one case and edges of the single square in the other. In both,
      // the first lies at x = 0 and the second at x = 1.
      const std::vector<int> from{faces ? kLeft : 4}, onto{faces ? kRight : 2};
      declare(scaled, faces, from, onto, scale);
      const mesher_options options = with(kSized, {{"valid", std::to_string(valid)}});
      ASSERT_EQ(plain.compute(options), VORNIX_OK) << plain.log();
      EXPECT_EQ(scaled.compute(options), valid ? VORNIX_WARNING : VORNIX_OK) << scaled.log();
      const auto messages = scaled.messages(code);
      ASSERT_EQ(messages.size(), 1u) << scaled.log();
      // The integers are the number of the declaration, then the count and the ids of the first
      // side, then those of the second. For the box this reads 1, 1, 6, 1, 4.
      EXPECT_EQ(messages[0].integers, (std::vector{1, 1, from[0], 1, onto[0]}));
      EXPECT_EQ(scaled.logged("periodicity_issue.count = 1\n"), valid != 0);
      // A dropped declaration must leave no trace: the mesh has to equal the one made without it,
      // not merely be a good mesh.
      EXPECT_TRUE(scaled.snapshot() == plain.snapshot());
    }
  }
}

// Going from face 1 to face 3 by way of face 2 is a plain lift by 2, but the third declaration
// adds a quarter turn. One pair of faces would then have two different transformations, so the run
// ends with an error instead of dropping a declaration with a warning.
TEST(Periodicity, ACyclicDeclarationIsRefused) {
  mesher_run run;
  for (const double z : {0.0, 1.0, 2.0}) run.model.polygon({{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
  declare(run, true, {1}, {2}, shift_z);
  declare(run, true, {2}, {3}, shift_z);
  declare(run, true, {1}, {3}, turn_and_lift);
  EXPECT_EQ(run.compute(with(kSized, {{"verbose", "4"}})), VORNIX_ERROR);
  EXPECT_TRUE(run.logged("cyclic face periodicity : not allowed\n")) << run.log();
}

// ---- Declared by rotation ----

TEST(Periodicity, TheCutsOfASectorMatchUnderTheRotation) {
  // The checks turn points with the function that the callback uses, so a mismatch comes from the
  // mesh and not from two ways of computing the angle.
  const motion turn = [](vec3 p) { return rotated(p, kSectorAngle); };
  // The empty variant stands for the default elements. It has no entry to take a name from, which
  // is why the trace and the printed line ask for `empty()` first.
  const mesher_options variants[] = {{}, {{"element_generation", "quad_dominant"}}, {{"element_order", "quadratic"}}};
  for (const mesher_options& variant : variants) {
    SCOPED_TRACE(variant.empty() ? "triangles" : variant[0].second);
    std::vector<mesh_snapshot> meshes;
    // The same model is meshed with one thread and with four. The order in which threads finish
    // must not influence the result.
    for (const int threads : {1, 4}) {
      mesher_run run;
      add_sector(run);
      declare(run, true, {5}, {6}, turn_sector);
      // The inner call adds the variant and the outer one the number of threads; both leave kSized
      // as it was.
      const mesher_options options = with(with(kSized, variant), {{"max_number_of_threads", std::to_string(threads)}});
      ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
      EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n")) << run.log();
      meshes.push_back(run.snapshot());
    }
    // The two meshes have to be equal, so it is enough to measure the match on the first.
    EXPECT_TRUE(meshes[0] == meshes[1]);
    const double mismatch = face_mismatch(meshes[0], 5, 6, turn);
    std::printf("sector, %s: %zu vertices, largest distance %g\n",
                variant.empty() ? "triangles" : variant[0].second.c_str(), vertices_on(meshes[0], 5).size(), mismatch);
    EXPECT_LT(mismatch, 1e-9);
  }
}

// Surfaces periodic in u whose edges do not close them are cut, the image at the image of the cut of its source.
TEST(Periodicity, TubesWithoutSeamsAreCutAtCorrespondingPlaces) {
  constexpr double kTurn = 2 * std::numbers::pi;
  // A tube of radius 1 whose axis stands at x = `centre`, with the angle u and the height v. The
  // position is followed by its derivatives in the same order as for the sector; the last two are
  // zero.
  const auto tube = [](double centre) {
    return [centre](double u, double v) {
      const double c = std::cos(u), s = std::sin(u);
      return example::surface_point{{centre + c, s, v}, {-s, c, 0}, {0, 0, 1}, {-c, -s, 0}, {}, {}};
    };
  };
  mesher_run run;
  // The second tube starts its edges at the angle 2 instead of 0. Corners therefore do not lie on
  // the images of corners, and a cut made at the start of each tube would break the
  // correspondence.
  for (const auto& [centre, start] : {std::pair{0.0, 0.0}, std::pair{3.0, 2.0}}) {
    vornix_cad_face* band = run.model.face(tube(centre));
    // The surface repeats in u after a full turn and does not repeat in v.
    vornix_cad_face_set_surface_periodicity(band, 1, 0, kTurn, 0);
    // Two lines bound the band: the lower rim runs forward in u, the upper one backward. Nothing
    // joins them at the starting angle, so in the plane of u and v the outline is left open.
    run.model.line(band, {start, 0}, {start + kTurn, 0});
    run.model.line(band, {start + kTurn, 1}, {start, 1});
  }
  constexpr vornix_transformation_fn shift_3 = [](const double* in, double* out, void*) -> vornix_status {
    out[0] = in[0] + 3, out[1] = in[1], out[2] = in[2];
    return VORNIX_OK;
  };
  declare(run, true, {1}, {2}, shift_3);
  ASSERT_EQ(run.compute(kSized), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n")) << run.log();
  // The images of points on a curved surface are projections; undeclared, the cuts would be two radians apart.
  const double tolerance = 2e-5 * run.report().box.diagonal();
  // Both tubes are compared with the plain shift by 3, whatever angle their edges start at.
  const double mismatch = face_mismatch(run.snapshot(), 1, 2, [](vec3 p) { return p + vec3{3, 0, 0}; });
  std::printf("tubes: largest distance %g\n", mismatch);
  EXPECT_LT(mismatch, tolerance);
}

}  // namespace

namespace {

// A plate of squares and its copy one above: one declaration of all the faces, or one for each pair.
void add_plates(mesher_run& run, int columns, int rows) {
  // The lower plate is completed before the upper one is begun. With n squares to a plate, face k
  // therefore has its copy in face n + k, and both ways of declaring below build on this
  // numbering.
  for (const double z : {0.0, 1.0}) {
    for (int i = 0; i < columns; ++i) {
      for (int j = 0; j < rows; ++j) {
        const double x = i, y = j;
        run.model.polygon({{x, y, z}, {x + 1, y, z}, {x + 1, y + 1, z}, {x, y + 1, z}});
      }
    }
  }
}

TEST(Periodicity, AHundredPeriodicFacesTakeLittleTime) {
  constexpr int kColumns = 10, kRows = 5, kFaces = kColumns * kRows;
  for (const bool one_declaration : {true, false}) {
    SCOPED_TRACE(one_declaration);
    mesher_run run;
    add_plates(run, kColumns, kRows);
    if (one_declaration) {
      std::vector<int> low(kFaces), high(kFaces);
      // Face ids count from 1, while k counts from 0. With 50 faces to a plate, face 1 is paired
      // with face 51 and face 50 with face 100.
      for (int k = 0; k < kFaces; ++k) low[k] = k + 1, high[k] = kFaces + k + 1;
      declare(run, true, low, high, shift_z);
    } else {
      for (int k = 1; k <= kFaces; ++k) declare(run, true, {k}, {kFaces + k}, shift_z);
    }
    // Starts as an error, so success can only come from the run inside the timed function.
    vornix_status status = VORNIX_ERROR;
    const double seconds =
        processor_seconds_of([&] { status = run.compute(with(kSized, {{"global_physical_size", "0.5"}})); });
    ASSERT_EQ(status, VORNIX_OK) << run.log();
    std::printf("%d periodic faces in %s: %.3f processor seconds\n", 2 * kFaces,
                one_declaration ? "one declaration" : "50 declarations", seconds);
    // The pairs are the same in both rounds, but the count follows the declarations and not the
    // pairs of faces.
    EXPECT_TRUE(
        run.logged(one_declaration ? "periodic_specifications.count = 1\n" : "periodic_specifications.count = 50\n"));
    const mesh_snapshot mesh = run.snapshot();
    // The heights are compared exactly. A vertex that strayed from its plane would be missing from
    // its list, and the unequal counts would give an infinite mismatch.
    const auto low = vertices_where(mesh, [](vec3 p) { return p.z == 0; });
    const auto high = vertices_where(mesh, [](vec3 p) { return p.z == 1; });
    EXPECT_LT(largest_mismatch(low, high, [](vec3 p) { return p + vec3{0, 0, 1}; }), 1e-12);
  }
}

}  // namespace

// ---- The parts on their own ----

namespace {

// The least that the internal functions need: a session and an empty model, without CAD and
// without a run. The members are ordered by dependence, since the session is made from the context
// and must be destroyed before it.
struct bare_model {
  vx_owned<vornix_context> context{vornix_context_new()};
  dravel_session session{context.get()};
  dravel_model model;
  std::vector<recorded_message> said;

  bare_model() {
    // The session keeps the address of this object, and the model that of the session. A copied or
    // moved bare_model would still point to the old one, so it has to stay where it was made.
    session.on_message = {record, this};
    model.session = &session;
    model.periodicity = vx_make<dravel_periodicity>();
    // No options are read here, so the tolerance and the verbosity are set by hand before the
    // first call.
    session.periodic_tolerance = 1e-5;
    session.verbosity = 20;
  }

  // Compares whole texts, so the line break at the end belongs to what is looked for. A part of a
  // message does not match.
  bool logged(std::string_view text) const {
    return std::any_of(said.begin(), said.end(), [&](const recorded_message& m) { return m.text == text; });
  }

  // Static, to serve as a plain callback; the object arrives through the pointer given with it. A
  // null text is kept as an empty string, because a string cannot be built from a null pointer.
  static vornix_status record(vornix_message* message, void* data) {
    const char* text = nullptr;
    vornix_message_get_text(message, &text);
    static_cast<bare_model*>(data)->said.push_back({.text = text ? text : ""});
    return VORNIX_OK;
  }
};

// Fills in a transformation that subtracts the centre, applies the matrix and then adds the
// translation. The centre is left at the origin unless it is given.
dravel_transformation own(const vx_matrix3& matrix, vec3 translation, vec3 centre = {}) {
  dravel_transformation t;
  t.matrix = matrix;
  t.translation = translation;
  t.centre = centre;
  return t;
}

constexpr vx_matrix3 kIdentity{vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}};
// The entries are 0, 1 and -1, so turning a point by this matrix adds no rounding of its own.
constexpr vx_matrix3 kQuarterTurn{vec3{0, -1, 0}, vec3{1, 0, 0}, vec3{0, 0, 1}};

// Returns a value, and a fatal assertion may stand only in a function that returns nothing. A
// failure is therefore recorded and the test goes on.
vec3 apply(const dravel_transformation_ref& t, vec3 p) {
  vec3 image;
  EXPECT_EQ(t.apply(p, image), VX_OK);
  return image;
}

TEST(PeriodicityParts, InversesCompositionsAndComparisons) {
  bare_model bare;
  const vec3 samples[] = {{0, 0, 0}, {0.3, -2, 5}, {10, 1, -1}};
  // The fit takes the rigid part: a scale that it accepts is not undone.
  struct inverse_case {
    dravel_transformation forward;
    // `fits` tells whether the fit succeeds, `undoes` whether its result also brings points back.
    // The two part for the scale of 1.15, which is accepted as a near motion but whose inverse
    // does not shrink.
    bool fits, undoes;
  };
  const inverse_case cases[] = {
      {own(kIdentity, {5, -1, 2}), true, true},
      {own(kQuarterTurn, {1, 2, 3}), true, true},
      {own({vec3{1.15, 0, 0}, vec3{0, 1.15, 0}, vec3{0, 0, 1.15}}, {}), true, false},
      {own({vec3{1.2, 0, 0}, vec3{0, 1.2, 0}, vec3{0, 0, 1.2}}, {}), false, false},
  };
  for (const auto& [forward, fits, undoes] : cases) {
    dravel_transformation copy = forward, inverse;
    EXPECT_EQ(dravel_transformation_fit_inverse(bare.model, dravel_ref_to(copy), inverse) == VX_OK, fits);
    // Leaves out the refused scale, which has no inverse to look at, as well as the accepted one.
    if (!undoes) continue;
    for (const vec3 p : samples) EXPECT_LT(distance(inverse(copy(p)), p), 1e-14);
  }
  dravel_transformation translation = own(kIdentity, {5, -1, 2}), inverse;
  ASSERT_EQ(dravel_transformation_fit_inverse(bare.model, dravel_ref_to(translation), inverse), VX_OK);
  // Fixes how the inverse of a translation is stored: the old translation becomes the centre and
  // nothing is added afterwards. The point (5, -1, 2) less the centre is the origin, from which it
  // came.
  EXPECT_EQ(inverse.centre, (vec3{5, -1, 2}));
  EXPECT_EQ(inverse.translation, vec3{});

  dravel_transformation u = own(kIdentity, {1, 0, 0}), v = own(kIdentity, {0, 2, 0}), uv;
  ASSERT_EQ(dravel_transformation_compose(dravel_ref_to(u), dravel_ref_to(v), uv), VX_OK);
  // The origin goes to (1, 0, 0) by the first and on to (1, 2, 0) by the second. Whole numbers
  // make the exact comparison possible.
  EXPECT_EQ(uv(vec3{}), (vec3{1, 2, 0}));
  EXPECT_EQ(uv.matrix, kIdentity);

  dravel_transformation turn = own(kQuarterTurn, {}), identity;
  dravel_transformation_set_identity(identity);
  // Moving by (1, 0, 0) and by (0, 2, 0) counts as no difference: the comparison looks at the
  // matrices and leaves the translations aside. A turn against the identity does differ.
  EXPECT_EQ(dravel_transformations_differ(dravel_ref_to(u), dravel_ref_to(v), 1e-5), 0);
  EXPECT_EQ(dravel_transformations_differ(dravel_ref_to(turn), dravel_ref_to(identity), 1e-5), 1);
  // Without a transformation as its data the function has to report an error and not read through
  // the null pointer. The output is a temporary that is thrown away.
  EXPECT_EQ(dravel_transformation_apply(samples[1].data(), vec3{}.data(), nullptr), VX_ERROR);
}

// An item just across the face of a large cell is nearer than any that its edges would let the search see.
TEST(PeriodicityParts, TheGridSearchSeesAcrossTheFacesOfCells) {
  // A side of 100 in two cells gives cells of 50, large against the distances below. The expected
  // counts are asserted because the whole arrangement rests on them.
  vx_grid3d grid(box3{{0, 0, 0}, {100, 100, 100}}, 8);
  ASSERT_EQ(grid.cell_counts(), (vx_grid3d::coordinates{2, 2, 2}));
  // Item 1 shares the cell of the query point, item 2 lies beyond the face at x = 50. Static, so
  // that the distance function can read the items without a capture.
  static const vec3 items[] = {{45, 25, 5}, {55, 25, 25}};
  // Items are numbered from 1, so the array is read at the number less one, here and in the
  // distance function.
  for (int id = 1; id <= 2; ++id) grid.link_item(grid.cell_of(items[id - 1]), id);
  const dravel_grid_distance_fn to_item = [](vec3 p, int item, double& d, const void*) {
    d = distance(p, items[item - 1]);
    return VX_OK;
  };
  dravel_grid_nearest nearest;
  // From (45, 25, 25), item 1 is 20 away and item 2 is 10 away. The face at x = 50 is at 5, but
  // the nearest edges of the cell are at about 25.5, so a search that measured to the edges would
  // stop at item 1. The limit of -1 stands for none.
  ASSERT_EQ(dravel_grid3d_nearest(grid, {45, 25, 25}, -1, to_item, nullptr, nearest), VX_OK);
  EXPECT_TRUE(nearest.found);
  EXPECT_EQ(nearest.item, 2);
  EXPECT_EQ(nearest.distance, 10);

  // With a limit of 3 both items are too far. The result is reused on purpose: item and distance
  // must be set anew, to -1 and to the limit, and not keep the 2 and 10 of the search before.
  ASSERT_EQ(dravel_grid3d_nearest(grid, {45, 25, 25}, 3, to_item, nullptr, nearest), VX_OK);
  EXPECT_FALSE(nearest.found);
  EXPECT_EQ(nearest.item, -1);
  EXPECT_EQ(nearest.distance, 3);
}

TEST(PeriodicityParts, TheLastPairOfTwoSets) {
  const auto set = [](std::initializer_list<int> keys) {
    vx_int_set s;
    for (const int k : keys) s.insert(k);
    return s;
  };
  const auto map = [](std::initializer_list<vx_pair> pairs) {
    vx_int_map m;
    for (const vx_pair p : pairs) m.set(p.a, p.b);
    return m;
  };
  // The result is 1 when exactly one element is left unpaired in both sets, 0 when more are left,
  // and an error when the two maps disagree.
  struct pairing_case {
    vx_int_map one_to_two, two_to_one;
    int expected;
  };
  // The first case leaves 3 and 6. The second leaves 2 and 3 against 5 and 6, so no pair is
  // forced. In the third, 1 leads to 4 but nothing leads back.
  const pairing_case cases[] = {{map({{1, 4}, {2, 5}}), map({{4, 1}, {5, 2}}), 1},
                                {map({{1, 4}}), map({{4, 1}}), 0},
                                {map({{1, 4}}), map({}), VX_ERROR}};
  for (const auto& [one_to_two, two_to_one, expected] : cases) {
    int a = 0, b = 0;
    EXPECT_EQ(dravel_periodicity_last_pair(set({1, 2, 3}), set({4, 5, 6}), one_to_two, two_to_one, a, b), expected);
    // Only a result of 1 promises a pair, so a and b are looked at in that case alone.
    if (expected == 1) {
      EXPECT_EQ((vx_pair{a, b}), (vx_pair{3, 6}));
    }
  }
}

TEST(PeriodicityParts, FaceClassesComposeAndRefuseCycles) {
  bare_model bare;
  dravel_transformation up = own(kIdentity, {0, 0, 1}), twice_up = own(kIdentity, {0, 0, 2}),
                        turned = own(kQuarterTurn, {0, 0, 2});
  // The first two links imply that face 3 is face 1 lifted by 2. Stating this again is harmless,
  // as the third call shows, whereas the fourth asks for a turn between the same faces and is
  // refused.
  EXPECT_EQ(dravel_periodicity_link_faces(bare.model, 1, 2, dravel_ref_to(up)), VX_OK);
  EXPECT_EQ(dravel_periodicity_link_faces(bare.model, 2, 3, dravel_ref_to(up)), VX_OK);
  EXPECT_EQ(dravel_periodicity_link_faces(bare.model, 1, 3, dravel_ref_to(twice_up)), VX_OK);
  EXPECT_EQ(dravel_periodicity_link_faces(bare.model, 1, 3, dravel_ref_to(turned)), VX_ERROR);

  // Two classes joined by a link: the far ends are carried through the three transformations.
  dravel_periodicity& periodicity = *bare.model.periodicity;
  dravel_transformation right = own(kIdentity, {1, 0, 0});
  // Neither 7 nor 8 is known yet, so the link opens a second class with the number 2.
  EXPECT_EQ(dravel_periodicity_link_faces(bare.model, 7, 8, dravel_ref_to(right)), VX_OK);
  EXPECT_EQ(periodicity.face_class_of.get(7), 2);
  // The link joins the classes through faces 3 and 7. The members of class 2 move to class 1, and
  // row 2 stays behind empty, so the class numbers already given do not shift.
  EXPECT_EQ(dravel_periodicity_link_faces(bare.model, 3, 7, dravel_ref_to(right)), VX_OK);
  for (const int face : {1, 2, 3, 7, 8}) EXPECT_EQ(periodicity.face_class_of.get(face), 1) << face;
  EXPECT_EQ(periodicity.face_class_members.row(1).size(), 5);
  EXPECT_TRUE(periodicity.face_class_members.row(2).empty());
  // From 1 to 3 is up by 2, from 3 to 7 right by 1 and from 7 to 8 right by 1, together (2, 0, 2).
  // No call named the pair 1 and 8; the merge has to store it, and the way back as well.
  const dravel_transformation_ref* far = periodicity.face_transformation(1, 8);
  ASSERT_TRUE(far);
  EXPECT_LT(distance(apply(*far, {0.5, 0.5, 0}), vec3{2.5, 0.5, 2}), 1e-14);
  EXPECT_LT(distance(apply(*periodicity.face_transformation(8, 1), {2.5, 0.5, 2}), vec3{0.5, 0.5, 0}), 1e-14);
}

TEST(PeriodicityParts, EdgeClassesKeepOrientationsThroughMerges) {
  bare_model bare;
  dravel_periodicity& periodicity = *bare.model.periodicity;
  dravel_transformation right = own(kIdentity, {1, 0, 0}), turned = own(kQuarterTurn, {});
  // A sign of 1 says that the second curve runs as the first does under the transformation, -1
  // that it runs against it.
  const auto link = [&](int a, int b, dravel_transformation& t, int sign) {
    return dravel_periodicity_link_edges(bare.model, {a, 0}, {b, 0}, dravel_ref_to(t), sign, false);
  };
  // 2 runs as 1 does, 4 against 3; then 3 against 2 joins the two classes.
  ASSERT_EQ(link(1, 2, right, 1), VX_OK);
  ASSERT_EQ(link(3, 4, right, -1), VX_OK);
  EXPECT_EQ(periodicity.entity_class_of.get({3, 0}), 2);
  ASSERT_EQ(link(2, 3, right, -1), VX_OK);
  // Signs are relative to curve 1. Curve 3 runs against 2 and so has -1; curve 4 runs against 3,
  // and the two reversals cancel to 1.
  const std::map<int, int> signs{{1, 1}, {2, 1}, {3, -1}, {4, 1}};
  for (const auto& [curve, sign] : signs) {
    EXPECT_EQ(periodicity.entity_class_of.get({curve, 0}), 1) << curve;
    EXPECT_EQ(periodicity.curve_class_of.get(curve), 1) << curve;
    EXPECT_TRUE(periodicity.edge_class_members.contains(1, {curve, 0, sign})) << curve;
  }
  EXPECT_TRUE(periodicity.edge_class_members.row(2).empty());
  // The list of classes for a curve must name the class that is left after the merge, and the
  // emptied one no longer.
  EXPECT_EQ(periodicity.curve_classes.row(4).copy(), vx_vector<int>{1});
  // The three links from 1 to 4 each shift by 1 along x, so the origin goes to (3, 0, 0), and the
  // opposite link leads to (-3, 0, 0).
  const dravel_transformation_ref* far = periodicity.edge_links.find(1, 4);
  ASSERT_TRUE(far);
  EXPECT_EQ(apply(*far, {}), (vec3{3, 0, 0}));
  EXPECT_EQ(apply(*periodicity.edge_links.find(4, 1), {}), (vec3{-3, 0, 0}));

  // A link that the class contradicts is refused while reading, and only warned of during the recovery.
  const int stored = periodicity.edge_links.transformations.size();
  EXPECT_EQ(link(1, 4, turned, 1), VX_ERROR);
  EXPECT_TRUE(bare.logged("cyclic edge periodicity : not allowed\n"));
  // The flag decides between refusing and warning. During the recovery the link is passed over and
  // the call succeeds.
  periodicity.recovering = true;
  EXPECT_EQ(link(1, 4, turned, 1), VX_OK);
  EXPECT_TRUE(bare.logged("warning, may have a cyclic periodicity\n"));
  EXPECT_EQ(periodicity.edge_links.transformations.size(), stored);
}

class PeriodicityEntries : public DravelTest {
 protected:
  // Spans x0 to x1 and a depth of 1 at the given height. Its four sides are separate lines, so two
  // rectangles side by side each bring their own copy of the common edge.
  vornix_cad_face* rectangle(double x0, double x1, double z) {
    vornix_cad_face* plane = builder.plane({{0, 0, z}});
    builder.lines(plane, {{x0, 0}, {x1, 0}, {x1, 1}, {x0, 1}});
    return plane;
  }
};

// Side 1 is two unit squares that share an edge, the first with an internal line; side 2 is their image above.
TEST_F(PeriodicityEntries, EachCurveOfASideIsOneEntryWithItsEnds) {
  vornix_cad_face* with_line = rectangle(0, 1, 0);
  builder.internal_line(with_line, {0.2, 0.5}, {0.8, 0.5});
  std::vector<int> from, onto;
  // The faces are made in the order of their numbers: the one with the line, its neighbour, then
  // the image. The numbering of the entries checked below follows from it.
  for (vornix_cad_face* face : {with_line, rectangle(1, 2, 0)}) from.push_back(vx_get(vornix_cad_face_get_id, face));
  onto.push_back(vx_get(vornix_cad_face_get_id, rectangle(0, 2, 1)));
  ASSERT_EQ(vornix_cad_add_face_multiple_periodicity_with_transformation_function(
                builder.cad(), from.data(), vx_count(from), onto.data(), vx_count(onto), nullptr, nullptr),
            VORNIX_OK);
  // The connected form is needed: the two copies of the common edge have to be one shared edge
  // before the sides are listed.
  dravel_model& loaded = load_connected();
  ASSERT_EQ(dravel_periodicity_set_up(loaded), VX_OK);
  ASSERT_TRUE(loaded.periodicity->face_groups[0].valid);

  dravel_recovery work{.model = &loaded, .group = &loaded.periodicity->face_groups[0], .is_face = true};
  bool removed = true;
  // The first call numbers its entries from 1. The second is told how many there are already, so
  // that the numbers run on over both sides.
  ASSERT_EQ(dravel_periodicity_edges_bis_from_faces(work, 0, 0, removed), VX_OK);
  ASSERT_EQ(dravel_periodicity_edges_bis_from_faces(work, 1, vx_count(work.entries[0]), removed), VX_OK);
  EXPECT_FALSE(removed);
  // Two squares have eight sides, but the common one is listed once, which leaves seven; the
  // internal line makes eight. The image is a single rectangle with four.
  ASSERT_EQ(work.entries[0].size(), 8u);
  ASSERT_EQ(work.entries[1].size(), 4u);
  std::map<int, int> kinds;
  for (int side : {0, 1}) {
    for (const dravel_entry& entry : work.entries[side]) {
      ++kinds[entry.kind];
      // The shared edge remembers both its faces, while a border edge and the internal line belong
      // to one.
      const int expected_faces = entry.kind == dravel_entry_shared ? 2 : 1;
      EXPECT_EQ(entry.faces.size(), expected_faces);
    }
  }
  // Six border edges lie around the two squares and four around the image.
  EXPECT_EQ(kinds, (std::map<int, int>{{dravel_entry_border, 10}, {dravel_entry_internal, 1}, {dravel_entry_shared, 1}}));
  EXPECT_EQ(work.entries[0].front().number, 1);
  EXPECT_EQ(work.entries[1].front().number, 9);
  EXPECT_EQ(work.entries[1].back().number, 12);

  // The corners of each side are shared by its curves: six and the ends of the line below, four above.
  ASSERT_EQ(dravel_periodicity_add_extremity_trial_points(work, 0), VX_OK);
  ASSERT_EQ(vx_count(work.trials), 8);
  ASSERT_EQ(dravel_periodicity_add_extremity_trial_points(work, 1), VX_OK);
  ASSERT_EQ(vx_count(work.trials), 12);
  // Points 1 to 8 come from the first side and are marked 1, points 9 to 12 from the second and
  // are marked -1.
  for (const dravel_trial_point& point : work.trials) EXPECT_EQ(point.side, point.number <= 8 ? 1 : -1);
  for (int side : {0, 1}) {
    for (const dravel_entry& entry : work.entries[side]) {
      ASSERT_EQ(entry.points.size(), 2u);
      for (const int end : dravel_ends) {
        // An entry holds the numbers of its end points, not their positions. Start and end have to
        // keep the order of the curve, since later steps tell its direction by them.
        EXPECT_EQ(work.trial(entry.points[end]).xyz, entry.curve->at_end(end).xyz);
      }
    }
  }
}

// The repair steps leave the faces of a declaration alone, whatever the sign of their ids.
TEST(PeriodicityParts, EveryDeclaredFaceIsKnownAsPeriodic) {
  for (const int sign : {1, -1}) {
    SCOPED_TRACE(sign);
    vx_owned<vornix_context> context{vornix_context_new()};
    example::cad_builder builder{context.get()};
    dravel_session session{context.get()};
    std::vector<vornix_cad_face*> faces;
    for (const double z : {0, 1, 2}) {
      faces.push_back(builder.plane({{0, 0, z}}));
      builder.lines(faces.back(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
      // The count is taken after the face was added, so the ids are 1, 2, 3 or -1, -2, -3.
      vornix_cad_face_set_id(faces.back(), sign * vx_count(faces));
    }
    // The third face is left undeclared on purpose: it shows that the answer is not simply yes for
    // all faces.
    const int from = sign, onto = 2 * sign;
    ASSERT_EQ(vornix_cad_add_face_multiple_periodicity_with_transformation_function(builder.cad(), &from, 1, &onto, 1,
                                                                                    nullptr, nullptr),
              VORNIX_OK);
    dravel_model& loaded = load_model(session, context.get(), builder.cad());
    ASSERT_EQ(dravel_periodicity_set_up(loaded), VX_OK);
    // The loaded faces are counted by place from 1, whatever id the host gave, so the same three
    // numbers serve for both signs.
    EXPECT_TRUE(dravel_face_has_input_periodicity(loaded.face(1)));
    EXPECT_TRUE(dravel_face_has_input_periodicity(loaded.face(2)));
    EXPECT_FALSE(dravel_face_has_input_periodicity(loaded.face(3)));
  }
}

// Points inside a curve go in order of segment and fraction, before an equal one, and always between the ends.
TEST(PeriodicityParts, TrialPointsAreListedAlongTheirCurve) {
  struct place {
    int segment;
    double t;
  };
  // Places 1 and 2 are the start and the end of the curve; 3 to 6 are inside it, given out of
  // order, and 3 and 5 coincide.
  const place places[] = {{0, 0}, {5, 1}, {2, 0.5}, {1, 0.2}, {2, 0.5}, {2, 0.7}};
  vx_vector<dravel_trial_point> trials;
  for (const place& at : places) {
    dravel_trial_point& point = trials.emplace_back();
    point.number = vx_count(trials);
    point.segment = at.segment;
    point.t = at.t;
  }
  dravel_entry entry;
  ASSERT_EQ(dravel_edges_bis_insert_trial_point(trials, entry, 1, 0, 0, 1), VX_OK);
  // The end is inserted with segment 0 and fraction 0. Its place last in the list comes from the
  // final argument: 1 marks the start, 2 the end and 0 a point between.
  ASSERT_EQ(dravel_edges_bis_insert_trial_point(trials, entry, 2, 0, 0, 2), VX_OK);
  for (int number = 3; number <= 6; ++number) {
    const place& at = places[number - 1];
    ASSERT_EQ(dravel_edges_bis_insert_trial_point(trials, entry, number, at.segment, at.t, 0), VX_OK);
  }
  // By segment and fraction point 4 comes first, then 3 and 5 at the same place, then 6. Point 5
  // was inserted after 3 and therefore stands before it.
  EXPECT_EQ(entry.points, (vx_int_array{1, 4, 5, 3, 6, 2}));
}

// ---- The covering combinations ----

struct combination_case {
  bare_model bare;
  dravel_recovery work;

  // Extremities with their images; side 1 holds the first `side1`.
  combination_case(const std::vector<std::vector<int>>& images, int side1) {
    // The model belongs to this very object, so a case must not be copied or moved once it is
    // made.
    work.model = &bare.model;
    for (const auto& list : images) {
      dravel_trial_point& point = work.trials.emplace_back();
      point.number = vx_count(work.trials);
      // Each list holds the candidate images of one extremity, as numbers that count from 1.
      // Position j in the lists is extremity j + 1.
      point.image_count = vx_count(list);
      for (int k = 0; k < point.image_count; ++k) point.images[k] = list[k];
    }
    work.extremities = vx_count(images);
    work.side1_extremities = side1;
    // choice[j] is the index of the image now chosen for extremity j, and 0 is its first. A value
    // of fixed above 0 would bar that choice from changing; all start free.
    work.choice.assign(work.extremities, 0);
    work.fixed.assign(work.extremities, 0);
    work.active.assign(work.trials.size(), 0);
  }

  // The combinations as the driver asks for them.
  std::vector<std::vector<int>> walk(int limit) {
    std::vector<std::vector<int>> found;
    // Preparation finds the partners that the walk relies on. When it does not succeed there is
    // nothing to walk and the list stays empty.
    if (dravel_periodicity_prepare_combinations(work) != VX_OK) return found;
    for (int next = dravel_periodicity_next_combination(work, dravel_combination_mode::test); next == 0;) {
      found.emplace_back(work.choice.begin(), work.choice.end());
      if (vx_count(found) == limit) break;
      // After the second combination the free choices go back to the first images, and the walk
      // goes on from there. A combination met before can therefore be found again.
      if (found.size() == 2) {
        for (int j = 0; j < work.extremities; ++j) {
          if (work.fixed[j] <= 0) work.choice[j] = 0;
        }
      }
      // After the first combination the pairs are moved to their second images in one step; from
      // then on the walk advances one choice at a time.
      next = dravel_periodicity_next_combination(
          work, found.size() == 1 ? dravel_combination_mode::pairs_second : dravel_combination_mode::advance);
    }
    return found;
  }
};

// The enumeration as it reads, one combination after the other, for comparison.
struct literal_odometer {
  // Works directly on the caller's data. The partners have to be prepared before the first call,
  // and the chosen combination is read from `choice` afterwards.
  dravel_recovery& work;

  // A number that counts from 1, so it is reduced by one wherever it serves as an index.
  int image(int j) const { return work.trials[j].images[work.choice[j]]; }
  const int* partner(int j) const { return work.partners.find(j); }

  enum outcome { covering, conflict, incoherent };

  // Tells whether the present choices cover: no image taken twice, and extremities that choose
  // each other agreeing on it.
  outcome test() {
    const int n = work.extremities;
    std::fill(work.active.begin(), work.active.end(), 0);
    for (int j = 0; j < n; ++j) {
      // An extremity of the second side that the first side has already reached needs no image of
      // its own and is passed over. Those of the first side are examined even when they are
      // marked.
      if (j >= work.side1_extremities && work.active[j]) continue;
      // The image is already in use. The marks are left half set, which does no harm because each
      // test clears them first.
      if (work.active[image(j) - 1]) return conflict;
      work.active[image(j) - 1] = 1;
      work.active[j] = 1;
    }
    for (int j = 0; j < n; ++j) {
      // When an image is itself an extremity, it must choose j in return. Images with numbers
      // above n have no choice of their own and are not asked.
      if (image(j) <= n && work.trials[image(j) - 1].images[work.choice[image(j) - 1]] != j + 1) return incoherent;
    }
    return covering;
  }

  // Counts like an odometer with the last extremity turning fastest, and returns true when there
  // is no next combination. Two free extremities with two images each and no partners go 00, 01,
  // 10, 11 and then end.
  bool advance() {
    for (int j = work.extremities - 1; j >= 0; --j) {
      // A fixed choice is stepped over and the carry goes on to the one before it. When the first
      // is fixed too, nothing is left to turn.
      if (work.fixed[j] > 0) {
        if (j == 0) return true;
        continue;
      }
      if (work.choice[j] + 1 < work.trials[j].image_count) {
        // The later one of a pair does not turn freely but follows its partner. While the partner
        // is at its first image, this one goes back to its own first and passes the carry on.
        if (partner(j) && *partner(j) < j) {
          if (work.choice[*partner(j)] == 0) {
            work.choice[j] = 0;
            continue;
          }
          work.choice[j] = 1;
          return false;
        }
        // The earlier one of a pair takes the later one along to its second image, since a pair
        // with one of them moved would not agree.
        ++work.choice[j];
        if (partner(j) && *partner(j) > j) work.choice[*partner(j)] = 1;
        return false;
      }
      if (j == 0) return true;
      // The images of this extremity are used up: it starts again at its first, and the one before
      // it is turned.
      work.choice[j] = 0;
    }
    return true;
  }

  // Returns 0 with a covering combination in `choice`, or 1 when the walk has come to its end.
  int next(dravel_combination_mode mode) {
    // Moves every free pair to its second images together. The loop looks at the earlier one of a
    // pair only, so each pair is handled once.
    if (mode == dravel_combination_mode::pairs_second) {
      for (int j = work.extremities - 1; j >= 0; --j) {
        if (work.fixed[j] <= 0 && partner(j) && *partner(j) > j) work.choice[j] = work.choice[*partner(j)] = 1;
      }
    }
    // In the other two modes the present choices are tested before anything is turned.
    if (mode == dravel_combination_mode::advance && advance()) return 1;
    for (;;) {
      const outcome result = test();
      if (result == covering) return 0;
      // The jump to the second images led to a clash, so the walk falls back to the first images.
      // The advance that follows turns one choice before the next test.
      if (result == conflict && mode == dravel_combination_mode::pairs_second) {
        for (int j = 0; j < work.extremities; ++j) {
          if (work.fixed[j] <= 0) work.choice[j] = 0;
        }
      }
      mode = dravel_combination_mode::advance;
      if (advance()) return 1;
    }
  }
};

// Compares the walk of the program with the plain enumeration above, on random small cases. The
// order matters as well as the set, because the walk stops at a limit.
TEST(PeriodicityParts, SkippingFailingCombinationsKeepsTheirOrder) {
  // The seed is fixed and the numbers are reduced with a remainder. The sequence of this generator
  // is laid down by the standard, so a failing round can be run again anywhere.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    const int side1 = 2 + static_cast<int>(random() % 5), side2 = 2 + static_cast<int>(random() % 5);
    const int n = side1 + side2;
    std::vector<std::vector<int>> images(n);
    // Extremities mostly face the one of the same rank across, so that many choose each other.
    for (int j = 0; j < n; ++j) {
      // `across` is the offset of the opposite side: it is side1 for the first side and 0 for the
      // second.
      const int rank = j < side1 ? j : j - side1, across = j < side1 ? side1 : 0, count = j < side1 ? side2 : side1;
      // In two of three draws the extremity of the same rank is taken, if the other side has one;
      // otherwise a random one. With sides of 3 and 4, the first extremity usually gets number 4.
      const int other = random() % 3 != 0 && rank < count ? across + rank : across + static_cast<int>(random() % count);
      images[j].push_back(other + 1);
      // Half of the extremities get a second candidate, which may be equal to the first.
      if (random() % 2) images[j].push_back(across + static_cast<int>(random() % count) + 1);
    }
    // The same images are loaded twice, because both walks change the choices in place.
    combination_case skipping(images, side1), reference(images, side1);
    const auto found = skipping.walk(50);
    std::vector<std::vector<int>> expected;
    literal_odometer odometer{reference.work};
    if (dravel_periodicity_prepare_combinations(reference.work) == VX_OK) {
      for (int next = odometer.next(dravel_combination_mode::test); next == 0;) {
        expected.emplace_back(reference.work.choice.begin(), reference.work.choice.end());
        if (expected.size() == 50) break;
        // The same restart as in `walk`. The two loops have to stay in step, or the lists would
        // differ for a reason that lies in the test.
        if (expected.size() == 2) {
          for (int j = 0; j < n; ++j) {
            if (reference.work.fixed[j] <= 0) reference.work.choice[j] = 0;
          }
        }
        next = odometer.next(expected.size() == 1 ? dravel_combination_mode::pairs_second
                                                  : dravel_combination_mode::advance);
      }
    }
    ASSERT_EQ(found, expected) << "round " << round;
  }
}

// Sixty extremities, paired, whose second images clash but for the first pair: 2^30 combinations, two of which cover.
// The walk starts again from the first choices after the second combination, so it meets the second one twice.
TEST(PeriodicityParts, AFewCoveringCombinationsAmongVeryManyAreFoundAtOnce) {
  constexpr int kPairs = 30;
  std::vector<std::vector<int>> images(2 * kPairs);
  for (int k = 0; k < kPairs; ++k) {
    // All second images on one side are the same extremity, and likewise on the other. Number 31
    // is free for the first pair alone, where both candidates name it; a second pair that moved
    // there would clash.
    images[k] = {kPairs + k + 1, kPairs + 1};
    images[kPairs + k] = {k + 1, 1};
  }
  combination_case many(images, kPairs);
  std::vector<std::vector<int>> found;
  const double seconds = processor_seconds_of([&] { found = many.walk(50); });
  std::printf("2^%d combinations walked in %.4f processor seconds\n", kPairs, seconds);
  EXPECT_EQ(found.size(), 3u);
  EXPECT_LT(seconds, kBuildSlowdown);
}

TEST(PeriodicityParts, TheBestAssignmentIsTheFirstOfLeastCost) {
  std::mt19937 random(3);
  // Whole costs tie often; these sum differently in different orders, so that a bound summed in another order than
  // the costs could cut the assignment that wins.
  const std::vector<double> whole{0, 1, 2, 3}, rounded{0.1, 0.2, 0.3, 0.7, 1.1, 0.6, 1e-17, 3.3};
  // Even rounds use whole costs, where ties are common, and odd rounds use the fractions that
  // round differently.
  for (int round = 0; round < 600; ++round) {
    const std::vector<double>& values = round % 2 == 0 ? whole : rounded;
    // There are as many columns as rows or one more, so each row can have its own column and one
    // column may stay free.
    const int rows = 1 + static_cast<int>(random() % 5), columns = rows + static_cast<int>(random() % 2);
    vx_vector<double> costs(rows * columns);
    for (double& cost : costs) cost = values[random() % values.size()];
    std::vector<int> order(columns), best;
    std::iota(order.begin(), order.end(), 0);
    double least = vx_infinity;
    // Every one-to-one assignment in the order of the search: rows in order, columns ascending.
    std::function<void(int, double, std::vector<int>&, std::vector<char>&)> each =
        [&](int row, double sum, std::vector<int>& chosen, std::vector<char>& taken) {
          if (row == rows) {
            // The comparison is strict, so among assignments of equal cost the first one met is
            // kept. The expected columns depend on that.
            if (sum < least) least = sum, best = chosen;
            return;
          }
          for (int c = 0; c < columns; ++c) {
            if (taken[c]) continue;
            taken[c] = 1;
            chosen.push_back(c);
            // The sum grows row by row from the first. The total is then rounded in the same way
            // as in the tested function, which allows an exact comparison.
            each(row + 1, sum + costs[row * columns + c], chosen, taken);
            // The column is given back before the next one is tried, so the lists are unchanged
            // when the call returns.
            chosen.pop_back();
            taken[c] = 0;
          }
        };
    std::vector<int> chosen;
    std::vector<char> taken(columns, 0);
    each(0, 0, chosen, taken);
    vx_vector<int> column_of_row;
    EXPECT_EQ(dravel_periodicity_best_assignment(rows, columns, costs, column_of_row), least);
    EXPECT_EQ(std::vector<int>(column_of_row.begin(), column_of_row.end()), best) << round;
  }
  // Summed row after row, 0.1 + 1e-17 + 0.1 + 1e-17 is 0.2 and beats 1e-17 + 1e-17 + 0.2 + 1e-17, which rounds
  // above it; a bound summed from the last row up reaches 0.2 on the way to the winner and would cut it.
  const vx_vector<double> near_tie{0.7, 0.3, 1e-17, 0.1, 3.3, 1.1, 1e-17, 0.1, 1.1, 1e-17,
                                   0.2, 1.1, 0.1,   0.3, 1.1, 0.1, 0.1,   1.1, 0.6, 1e-17};
  vx_vector<int> near_tie_columns;
  EXPECT_EQ(dravel_periodicity_best_assignment(4, 5, near_tie, near_tie_columns), 0.2);
  // Columns count from 0 in rows of five: the winner takes 0.1 from column 3, 1e-17 from column 1,
  // 0.1 from column 2 and 1e-17 from column 4.
  EXPECT_EQ(std::vector<int>(near_tie_columns.begin(), near_tie_columns.end()), (std::vector{3, 1, 2, 4}));
  // Twelve pieces on each side would be 12! assignments.
  vx_vector<double> equal(144, 1.0);
  vx_vector<int> column_of_row;
  double cost = 0;
  const double seconds =
      processor_seconds_of([&] { cost = dravel_periodicity_best_assignment(12, 12, equal, column_of_row); });
  // With all costs equal no assignment is better than another, and twelve rows at 1 each add up to
  // 12.
  EXPECT_EQ(cost, 12);
  EXPECT_LT(seconds, kBuildSlowdown);
}

// ---- Declarations as the host makes them ----

TEST(Periodicity, ARejectedDeclarationIsReportedWithTheIdsGiven) {
  mesher_run run("box");
  // One face is given twice on the same side. The next three have a face on both sides, a side
  // without faces, and a face that the box does not have.
  declare(run, true, {kLeft, kLeft}, {kRight}, shift_x);
  declare(run, true, {kLeft}, {kLeft}, shift_x);
  declare(run, true, {}, {kRight}, shift_x);
  declare(run, true, {99}, {kRight}, shift_x);
  // None of the four declarations is respected, but the mesh is still made: the result is a
  // warning and not an error.
  EXPECT_EQ(run.compute(with(kSized, {{"verbose", "4"}})), VORNIX_WARNING) << run.log();
  EXPECT_TRUE(run.logged("periodicity_issue.count = 4\n"));
  EXPECT_TRUE(run.logged("Same face 6 appears several times in the same group of periodicity\n"));
  EXPECT_TRUE(run.logged("intersection not allowed : face 6 belongs to two groups of periodic face\n"));
  const auto messages = run.messages(3008005);
  ASSERT_EQ(messages.size(), 4u);
  // The ids are repeated as they were given, duplicates included: declaration 1, two faces 6 and
  // 6, one face 4.
  EXPECT_EQ(messages[0].integers, (std::vector{1, 2, kLeft, kLeft, 1, kRight}));
  EXPECT_EQ(messages[1].integers, (std::vector{2, 1, kLeft, 1, kLeft}));
  // The empty side is written as a count of 0 with no id after it, so a reader has to go by the
  // counts.
  EXPECT_EQ(messages[2].integers, (std::vector{3, 0, 1, kRight}));
  EXPECT_EQ(messages[3].integers, (std::vector{4, 1, 99, 1, kRight}));
}

TEST(Periodicity, ARepeatedDeclarationGivesItsPlaceUp) {
  mesher_run run("box");
  declare(run, true, {kLeft}, {kRight}, shift_x);
  // The same pair the other way round and without a callback. It says nothing new, so it is not
  // counted among the declarations.
  declare(run, true, {kRight}, {kLeft}, nullptr);
  declare(run, true, {1}, {2}, shift_z);
  ASSERT_EQ(run.compute(kSized), VORNIX_OK) << run.log();
  // Two remain of three: the pair in x and the pair in z. The later one must still be respected
  // although the one before it was given up.
  EXPECT_TRUE(run.logged("periodic_specifications.count = 2\n")) << run.log();
  EXPECT_LT(face_mismatch(run.snapshot(), kLeft, kRight, kShiftX), 1e-12);
  EXPECT_LT(face_mismatch(run.snapshot(), 1, 2, [](vec3 p) { return p + vec3{0, 0, 1}; }), 1e-12);
}

// A face size asked of one side reaches its image.
TEST(Periodicity, AFaceSizeOnOneSideReachesTheOther) {
  mesher_run run("box");
  declare(run, true, {kLeft}, {kRight}, shift_x);
  vornix_kelvra_set_sizemap_iso_cad_face(
      run.session(),
      [](int32_t id, const double*, double* size, void*) -> vornix_status {
        *size = id == kLeft ? 0.1 : 0;
        // Faces other than the left one get 0, so a fine right face can only come from the
        // periodicity. kLeft is a constant and needs no capture.
        return VORNIX_OK;
      },
      nullptr);
  ASSERT_EQ(run.compute(with(kSized, {{"physical_size_mode", "local"}, {"max_size", "0.25"}})), VORNIX_OK) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  // A unit face in steps of 0.1 has more than a hundred vertices or so, and in steps of 0.25 about
  // 25. The bound of 80 tells the two apart.
  EXPECT_GT(vertices_on(mesh, kRight).size(), 80u);
  EXPECT_LT(face_mismatch(mesh, kLeft, kRight, kShiftX), 1e-12);
}

}  // namespace

namespace {

class PeriodicProjection : public DravelTest {};

// The image of a point on a surface closed in both directions is found from the nearest of a grid of samples,
// wherever it lies, across the seams too.
TEST_F(PeriodicProjection, FindsTheNearestPointOfATorus) {
  constexpr double kRing = 2, kTube = 0.5;
  builder.torus({}, kRing, kTube);
  // The face belongs to the loaded model, so the reference holds as long as the fixture keeps that
  // model.
  const dravel_face& torus = load().face(1);
  struct target_case {
    double u, v, off;  // off the surface along its outward normal
  };
  // The projection stops within this share of the smaller period.
  const double tolerance = 2 * std::numbers::pi * 1e-4;
  // The targets are spread over both angles. The last lies just short of a full turn in u and just
  // past the start in v, so its nearest sample may be on the other side of a seam.
  for (const auto [u, v, off] :
       {target_case{0.3, 0.2, 0}, {3.0, 2.5, 1e-5}, {5.9, 4.0, -1e-5}, {4.4, 3.1, 0}, {6.27, 0.02, 0}}) {
    SCOPED_TRACE(testing::Message() << u << " " << v);
    // `round` points from the axis to the centre of the tube at the angle u. `outward` leaves that
    // centre at the angle v and has length 1, so a multiple of it is a distance from the surface.
    const vec3 round{std::cos(u), std::sin(u), 0}, outward = std::cos(v) * round + vec3{0, 0, std::sin(v)};
    const vec3 on_surface = kRing * round + kTube * outward;
    vx_projection found;
    ASSERT_EQ(dravel_face_project_xyz_to_uv(torus, on_surface + off * outward, found), VX_OK);
    EXPECT_LT(distance(found.xyz, on_surface), tolerance) << found.uv.x << " " << found.uv.y;
    // The projection stores the square of the distance, hence the root. The sign of `off` is lost
    // in it, so points inside and outside give the same value.
    EXPECT_NEAR(std::sqrt(found.distance2), std::abs(off), tolerance);
  }
}

}  // namespace

namespace {

class CurveEnds : public DravelTest {};

// A place on a curve is near an end when it is near it both in space and along the curve.
TEST_F(CurveEnds, APlaceIsNearAnEndOnlyAlongTheCurveToo) {
  builder.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  dravel_model& loaded = load();
  session.periodic_split_tolerance = 0.01;
  // Any curve of the loaded model will do: its points are replaced for each case and the square
  // serves to have a curve at all.
  dravel_curve& c = curve(0);
  struct place_case {
    const char* what;
    std::vector<vec3> polyline;
    int segment;
    // The place is given by the segment, counted from 0, and the fraction of the way along it.
    double t;
    bool far;
  };
  // The outer segments are 0.001 long, well under the tolerance of 0.01, so even their middles are
  // near an end.
  const std::vector<vec3> short_ends{{0, 0, 0}, {0.001, 0, 0}, {0.5, 0, 0}, {0.999, 0, 0}, {1, 0, 0}};
  // Out and back: its third point lies beside its first.
  const std::vector<vec3> hairpin{{0, 0, 0}, {0.5, 0, 0}, {0.5, 0.005, 0}, {-0.5, 0.005, 0}};
  const place_case cases[] = {
      {"in the middle", short_ends, 2, 0.5, true},
      {"on a short first segment", short_ends, 0, 0.5, false},
      {"on a short last segment", short_ends, 3, 0.5, false},
      {"beside the start, far along the curve", hairpin, 2, 0.5, true},
      {"beside the start, on the way out", hairpin, 0, 0.004, false},
  };
  for (const place_case& pc : cases) {
    SCOPED_TRACE(pc.what);
    // The points are exchanged in place. `first` and `last` bound the part of the list that the
    // curve uses, with `last` included, so they have to be set again when the number of points
    // changes.
    c.points.clear();
    for (const vec3 p : pc.polyline) c.points.push_back({0, {p.x, p.y}, p});
    c.first = 0;
    c.last = vx_count(c.points) - 1;
    EXPECT_EQ(dravel_curve_point_far_from_ends(loaded, c, pc.t, pc.segment), pc.far);
  }
}

}  // namespace
