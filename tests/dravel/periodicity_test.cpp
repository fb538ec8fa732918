// Periodicities declared by transformation, from the declaration to the matching meshes of the two sides.
#include <chrono>
#include <map>
#include <numbers>
#include <set>

#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "util/memory.h"

namespace {

using motion = std::function<vec3(vec3)>;
using example::point3;

const mesher_options kSized{{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}, {"valid", "1"},
                            {"verbose", "3"}};

mesher_options with(mesher_options options, const mesher_options& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// ---- Transformations, as the host gives them ----

vornix_status shift_x(const double* in, double* out, void*) {
  out[0] = in[0] + 1, out[1] = in[1], out[2] = in[2];
  return VORNIX_OK;
}

vornix_status shift_z(const double* in, double* out, void*) {
  out[0] = in[0], out[1] = in[1], out[2] = in[2] + 1;
  return VORNIX_OK;
}

// A quarter turn about z, then up by 2.
vornix_status turn_and_lift(const double* in, double* out, void*) {
  out[0] = -in[1], out[1] = in[0], out[2] = in[2] + 2;
  return VORNIX_OK;
}

vornix_status scale(const double* in, double* out, void*) {
  for (int axis = 0; axis < 3; ++axis) out[axis] = 1.2 * in[axis];
  return VORNIX_OK;
}

constexpr double kSectorAngle = std::numbers::pi / 6;

vec3 rotated(vec3 p, double angle) {
  return {p.x * std::cos(angle) - p.y * std::sin(angle), p.x * std::sin(angle) + p.y * std::cos(angle), p.z};
}

vornix_status turn_sector(const double* in, double* out, void*) {
  const vec3 image = rotated({in[0], in[1], in[2]}, kSectorAngle);
  out[0] = image.x, out[1] = image.y, out[2] = image.z;
  return VORNIX_OK;
}

void declare(mesher_run& run, bool faces, std::vector<int> from, std::vector<int> onto,
             vornix_transformation_fn callback) {
  const auto add = faces ? vornix_cad_add_face_multiple_periodicity_with_transformation_function
                         : vornix_cad_add_edge_multiple_periodicity_with_transformation_function;
  ASSERT_EQ(add(run.model.cad(), from.data(), vx_count(from), onto.data(), vx_count(onto), callback, nullptr),
            VORNIX_OK);
}

// ---- What the meshes show ----

std::vector<vec3> vertices_on(const mesh_snapshot& mesh, int tag) {
  std::set<int> numbers;
  for (const mesh_element& element : mesh.elements) {
    if (element.tag == tag) numbers.insert(element.corners.begin(), element.corners.end());
  }
  std::vector<vec3> points;
  for (const int number : numbers) points.push_back(mesh.vertex(number));
  return points;
}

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
  if (sources.empty() || sources.size() != images.size()) return vx_infinity;
  double largest = 0;
  for (const vec3 source : sources) {
    double nearest = vx_infinity;
    for (const vec3 image : images) nearest = std::min(nearest, distance(move(source), image));
    largest = std::max(largest, nearest);
  }
  return largest;
}

double face_mismatch(const mesh_snapshot& mesh, int from, int onto, const motion& move) {
  return largest_mismatch(vertices_on(mesh, from), vertices_on(mesh, onto), move);
}

bool has_vertex_near(const std::vector<vec3>& points, vec3 target) {
  return std::any_of(points.begin(), points.end(), [&](vec3 p) { return distance(p, target) < 1e-9; });
}

const motion kShiftX = [](vec3 p) { return p + vec3{1, 0, 0}; };

// ---- Models ----

// The faces of the built-in box: 6 at x = 0 and 4 at x = 1.
constexpr int kLeft = 6, kRight = 4;

// The unit cube face by face, with the edge of x = 1 at z = 0 in two pieces that meet at y = 0.3. Faces: 1 bottom,
// 2 top, 3 at x = 0, 4 at x = 1, 5 at y = 0, 6 at y = 1.
void add_cube_with_split_edge(mesher_run& run) {
  run.model.polygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0.3, 0}, {1, 0, 0}});
  run.model.polygon({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
  run.model.polygon({{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}});
  run.model.polygon({{1, 0, 0}, {1, 0.3, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}});
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
  run.model.polygon({{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}});
}

// A 30-degree wedge of a ring about z, from radius 1 to 2 and height 1. Faces: 1 inner, 2 outer, 3 bottom, 4 top,
// 5 the cut at angle 0 and 6 the cut at 30 degrees.
void add_sector(mesher_run& run) {
  const auto round = [](double radius) {
    return [radius](double u, double v) {
      const point3 radial{std::cos(u), std::sin(u), 0}, tangent{-std::sin(u), std::cos(u), 0};
      return example::surface_point{radius * radial + point3{0, 0, v}, radius * tangent, {0, 0, 1}, -radius * radial,
                                    {0, 0, 0},                         {0, 0, 0}};
    };
  };
  const auto flat = [](double height) {
    return [height](double u, double v) {
      const point3 radial{std::cos(u), std::sin(u), 0}, tangent{-std::sin(u), std::cos(u), 0};
      return example::surface_point{v * radial + point3{0, 0, height}, v * tangent, radial, -v * radial, tangent,
                                    {0, 0, 0}};
    };
  };
  run.model.patch(round(1), {0, 0}, {kSectorAngle, 1});
  run.model.patch(round(2), {0, 0}, {kSectorAngle, 1});
  run.model.patch(flat(0), {0, 1}, {kSectorAngle, 2});
  run.model.patch(flat(1), {0, 1}, {kSectorAngle, 2});
  const auto cut = [](double angle) {
    std::vector<point3> corners;
    for (const vec3 p : {vec3{1, 0, 0}, vec3{2, 0, 0}, vec3{2, 0, 1}, vec3{1, 0, 1}}) {
      const vec3 q = rotated(p, angle);
      corners.push_back({q.x, q.y, q.z});
    }
    return corners;
  };
  run.model.polygon(cut(0));
  run.model.polygon(cut(kSectorAngle));
}

// ---- Declared by translation ----

TEST(Periodicity, CubeFacesMatchUnderTheShift) {
  for (const bool with_callback : {true, false}) {
    SCOPED_TRACE(with_callback);
    mesher_run run("box");
    declare(run, true, {kLeft}, {kRight}, with_callback ? shift_x : nullptr);
    ASSERT_EQ(run.compute(kSized), VORNIX_OK) << run.log();
    EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n")) << run.log();
    EXPECT_TRUE(run.logged("periodicity.split_curve.count = 0\n"));
    EXPECT_FALSE(run.logged("periodicity_issue.count"));
    const double mismatch = face_mismatch(run.snapshot(), kLeft, kRight, kShiftX);
    std::printf("cube, %s callback: largest distance %g\n", with_callback ? "with" : "without", mismatch);
    EXPECT_LT(mismatch, 1e-12 * std::sqrt(3.0));
    EXPECT_TRUE(is_sound_solid(run.report(), 2));
  }
}

TEST(Periodicity, AnUnmatchedCutIsMadeOnTheOtherSide) {
  mesher_run run;
  add_cube_with_split_edge(run);
  declare(run, true, {3}, {4}, shift_x);
  ASSERT_EQ(run.compute(with(kSized, {{"merge_edges", "no"}})), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("periodicity.split_curve.count = 1\n")) << run.log();
  EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n"));
  const mesh_snapshot mesh = run.snapshot();
  EXPECT_TRUE(has_vertex_near(vertices_on(mesh, 3), {0, 0.3, 0}));
  const double mismatch = face_mismatch(mesh, 3, 4, kShiftX);
  std::printf("split edge: largest distance %g\n", mismatch);
  EXPECT_LT(mismatch, 1e-12 * std::sqrt(3.0));
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
}

// The size that the host gives one side reaches the other, through the classes of the exported CAD.
TEST(Periodicity, EdgesMatchWithASizeOnOneSideOnly) {
  mesher_run run;
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  const auto edge_id = [&](int k) {
    return vx_get(vornix_cad_edge_get_id, vx_get(vornix_cad_face_get_edge, vx_get(vornix_cad_get_face, run.model.cad(), 1), k));
  };
  const int left = edge_id(4), right = edge_id(2);
  declare(run, false, {left}, {right}, shift_x);
  static int fine_edge;
  fine_edge = left;
  vornix_kelvra_set_sizemap_iso_cad_edge(
      run.session(),
      [](int32_t id, double, double* size, void*) -> vornix_status {
        *size = id == fine_edge ? 0.05 : 0;
        return VORNIX_OK;
      },
      nullptr);
  // Sizes from maps need the local mode.
  ASSERT_EQ(run.compute(with(kSized, {{"physical_size_mode", "local"}, {"max_size", "0.25"}})), VORNIX_OK) << run.log();
  const mesh_snapshot mesh = run.snapshot();
  const auto on_left = vertices_where(mesh, [](vec3 p) { return std::abs(p.x) < 1e-12; });
  const auto on_right = vertices_where(mesh, [](vec3 p) { return std::abs(p.x - 1) < 1e-12; });
  EXPECT_GE(on_left.size(), 19u);
  const double mismatch = largest_mismatch(on_left, on_right, kShiftX);
  std::printf("square edges: %zu vertices each side, largest distance %g\n", on_left.size(), mismatch);
  EXPECT_LT(mismatch, 1e-12);
}

// ---- Declarations that cannot be respected ----

TEST(Periodicity, AMapThatIsNoMotionIsDroppedAndReported) {
  struct scaled_case {
    bool faces;
    int code;
  };
  for (const auto& [faces, code] : {scaled_case{true, 3008005}, scaled_case{false, 3008006}}) {
    SCOPED_TRACE(code);
    for (const int valid : {1, 0}) {
      const auto build = [&](mesher_run& run) {
        if (faces) return;
        run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
      };
      mesher_run plain, scaled;
      if (faces) plain.model.box({0, 0, 0}, {1, 1, 1}), scaled.model.box({0, 0, 0}, {1, 1, 1});
      build(plain);
      build(scaled);
      const std::vector<int> from{faces ? kLeft : 4}, onto{faces ? kRight : 2};
      declare(scaled, faces, from, onto, scale);
      const mesher_options options = with(kSized, {{"valid", std::to_string(valid)}});
      ASSERT_EQ(plain.compute(options), VORNIX_OK) << plain.log();
      EXPECT_EQ(scaled.compute(options), valid ? VORNIX_WARNING : VORNIX_OK) << scaled.log();
      const auto messages = scaled.messages(code);
      ASSERT_EQ(messages.size(), 1u) << scaled.log();
      EXPECT_EQ(messages[0].integers, (std::vector{1, 1, from[0], 1, onto[0]}));
      EXPECT_EQ(scaled.logged("periodicity_issue.count = 1\n"), valid != 0);
      EXPECT_TRUE(scaled.snapshot() == plain.snapshot());
    }
  }
}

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
  const motion turn = [](vec3 p) { return rotated(p, kSectorAngle); };
  const mesher_options variants[] = {{}, {{"element_generation", "quad_dominant"}}, {{"element_order", "quadratic"}}};
  for (const mesher_options& variant : variants) {
    SCOPED_TRACE(variant.empty() ? "triangles" : variant[0].second);
    std::vector<mesh_snapshot> meshes;
    for (const int threads : {1, 4}) {
      mesher_run run;
      add_sector(run);
      declare(run, true, {5}, {6}, turn_sector);
      const mesher_options options = with(with(kSized, variant), {{"max_number_of_threads", std::to_string(threads)}});
      ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
      EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n")) << run.log();
      meshes.push_back(run.snapshot());
    }
    EXPECT_TRUE(meshes[0] == meshes[1]);
    const double mismatch = face_mismatch(meshes[0], 5, 6, turn);
    std::printf("sector, %s: %zu vertices, largest distance %g\n", variant.empty() ? "triangles" : variant[0].second.c_str(),
                vertices_on(meshes[0], 5).size(), mismatch);
    EXPECT_LT(mismatch, 1e-9);
  }
}

// Surfaces periodic in u are cut at corresponding seams.
TEST(Periodicity, CylindersDeclaredByTranslation) {
  mesher_run run;
  run.model.cylinder({}, 0.5, 1);
  run.model.cylinder({{3, 0, 0}}, 0.5, 1);
  constexpr vornix_transformation_fn shift_3 = [](const double* in, double* out, void*) -> vornix_status {
    out[0] = in[0] + 3, out[1] = in[1], out[2] = in[2];
    return VORNIX_OK;
  };
  declare(run, true, {1}, {2}, shift_3);
  ASSERT_EQ(run.compute(kSized), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("periodic_specifications.count = 1\n")) << run.log();
  // The images of points on a curved surface are projections.
  const double tolerance = 1e-5 * run.report().box.diagonal();
  EXPECT_LT(face_mismatch(run.snapshot(), 1, 2, [](vec3 p) { return p + vec3{3, 0, 0}; }), tolerance);
}

}  // namespace
