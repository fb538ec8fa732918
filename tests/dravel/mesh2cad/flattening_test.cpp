// The unfolding of flat classes: the triangulation that checks it, the unfolding itself, its uv grid and its face.
#include "dravel/mesh2cad/discrete_faces.h"
#include "dravel/mesh2cad/flat_triangulation.h"
#include "dravel/mesh2cad/resilient.h"
#include "fixture.h"
#include "support/mesh_check.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"

#include <map>
#include <set>

namespace {

constexpr int corner(int k) { return dravel_d2d::kCornerCount + k; }

// The points, inserted in a frame round them, and the sides between consecutive ones as constraints.
dravel_d2d triangulate(const std::vector<vec2>& points, bool constrain) {
  box2 box;
  for (const vec2 p : points) box.add(p);
  dravel_d2d d2d;
  dravel_d2d_init_box(d2d, box);
  for (int i = 1; const vec2 p : points) {
    const vec3 xyz{p.x, p.y, 0};
    dravel_d2d_add_vertex(d2d, corner(i++), p, &xyz);
  }
  if (constrain) {
    for (int i = 1; i < vx_count(points); ++i) d2d.constraints.insert({corner(i), corner(i + 1)}, {true, false});
  }
  dravel_d2d_insert_vertices(d2d);
  dravel_d2d_restore_edges(d2d);
  return d2d;
}

int live_triangles_with(const dravel_d2d& d2d, int vertex) {
  int count = 0;
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    count += d2d.triangles[t].is_live() && d2d.triangles[t].corner_of(vertex) >= 0;
  }
  return count;
}

void expect_consistent(const dravel_d2d& d2d) {
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    const dravel_d2d_triangle& triangle = d2d.triangles[t];
    if (!triangle.is_live()) continue;
    const auto [a, b, c] = triangle.vertices;
    EXPECT_GT(dravel_d2d_signed_area(d2d, a, b, c), 0) << t;
    for (const int n : triangle.neighbours) {
      if (n != 0) {
        EXPECT_GE(d2d.triangles[n].side_facing(t), 0) << t;
      }
    }
  }
}

TEST(FlatTriangulation, RemovesAVertexOfDegreeThreeByOneCollapse) {
  dravel_d2d d2d = triangulate({{0, 0}, {4, 0}, {2, 3}, {2, 1}}, false);
  ASSERT_TRUE(d2d.rejected_vertices.empty());
  const int inner = corner(4);
  vx_int_array ball;
  dravel_mesh2cad_d2d_vertex_ball(d2d, inner, ball);
  ASSERT_EQ(ball.size(), 3u);
  const int triangles_before = live_triangles_with(d2d, corner(1)) + live_triangles_with(d2d, corner(2));
  ASSERT_TRUE(dravel_mesh2cad_d2d_remove_vertex(d2d, inner));
  EXPECT_EQ(live_triangles_with(d2d, inner), 0);
  EXPECT_EQ(d2d.vertex_count(), inner - 1);
  EXPECT_LT(live_triangles_with(d2d, corner(1)) + live_triangles_with(d2d, corner(2)), triangles_before);
  expect_consistent(d2d);
}

TEST(FlatTriangulation, RemovesAVertexNeverInsertedByMarkingIt) {
  dravel_d2d d2d = triangulate({{0, 0}, {4, 0}, {2, 3}}, false);
  const vec3 xyz{1, 1, 0};
  const int extra = d2d.vertex_count() + 1;
  dravel_d2d_add_vertex(d2d, extra, {1, 1}, &xyz);
  ASSERT_TRUE(dravel_mesh2cad_d2d_remove_vertex(d2d, extra));
  EXPECT_EQ(d2d.vertex_count(), extra - 1);
}

TEST(FlatTriangulation, TakesAConstraintOutWithItsMarks) {
  dravel_d2d d2d = triangulate({{0, 0}, {4, 0}, {2, 3}, {2, -3}}, false);
  const int entries = d2d.constraints.size();
  dravel_mesh2cad_d2d_remove_edge(d2d, {corner(1), corner(2)});
  EXPECT_EQ(d2d.constraints.size(), entries);

  d2d.constraints.insert({corner(3), corner(4)}, {true, false});
  dravel_d2d_restore_edges(d2d);
  ASSERT_TRUE(d2d.rejected_edges.empty());
  dravel_mesh2cad_d2d_remove_edge(d2d, {corner(4), corner(3)});
  EXPECT_EQ(d2d.constraints.size(), entries);
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    for (const auto mark : d2d.triangles[t].marks) EXPECT_EQ(mark, dravel_d2d_mark::free) << t;
  }
  dravel_d2d_restore_edges(d2d);
  EXPECT_TRUE(d2d.rejected_edges.empty());
  expect_consistent(d2d);
}

// ---- The unfolding ----

class FlatteningTest : public Mesh2cadTest {
 protected:
  // Imports the mesh and adds its faces to one flat class, breadth first from the first. Answers the outcomes.
  std::vector<int> unfold(const input_mesh& m) {
    EXPECT_EQ(import(m), VX_OK);
    cls.reset(dravel_mesh2cad_class_new_flat(11));
    std::vector<int> order{1}, outcomes;
    std::vector<bool> seen(structure().face_count() + 1);
    seen[1] = true;
    for (size_t i = 0; i < order.size(); ++i) {
      int outcome = 0;
      EXPECT_EQ(dravel_mesh2cad_flat_add_face(structure(), *cls, order[i], outcome), VX_OK);
      outcomes.push_back(outcome);
      for (int k = 1; k <= 3; ++k) {
        const int n = structure().face(order[i]).neighbour(k);
        if (n != 0 && !seen[n]) seen[n] = true, order.push_back(n);
      }
    }
    return outcomes;
  }

  const dravel_mesh2cad_tessellation& tess() const { return *cls->tessellation; }

  struct class_deleter {
    void operator()(dravel_mesh2cad_class* c) const { dravel_mesh2cad_class_delete(c); }
  };
  std::unique_ptr<dravel_mesh2cad_class, class_deleter> cls;
};

// A strip of triangles in space, folded along its middle.
input_mesh folded_strip(int squares) {
  input_mesh m;
  for (int i = 0; i <= squares; ++i) {
    const double x = i, z = i <= squares / 2 ? 0 : 0.5 * (i - squares / 2);
    m.add({x, 0, z});
    m.add({x, 1, z});
  }
  for (int i = 0; i < squares; ++i) {
    const int a = 2 * i + 1;
    m.triangles.push_back({{a, a + 2, a + 3}});
    m.triangles.push_back({{a, a + 3, a + 1}});
  }
  return m;
}

TEST_F(FlatteningTest, UnfoldsADevelopableStripWithoutStretch) {
  const std::vector<int> outcomes = unfold(folded_strip(6));
  for (const int outcome : outcomes) EXPECT_EQ(outcome, 1);
  ASSERT_EQ(tess().triangle_count(), 12);
  EXPECT_EQ(tess().vertex_count(), 14);
  for (int t = 1; t <= tess().triangle_count(); ++t) {
    const dravel_mesh2cad_tess_triangle& triangle = tess().triangle(t);
    EXPECT_NEAR(triangle.distortion, t == 1 ? 0.1 : 0, 1e-12);
    for (int k = 0; k < 3; ++k) {
      const auto& a = tess().vertex(triangle.vertices[k]);
      const auto& b = tess().vertex(triangle.vertices[(k + 1) % 3]);
      EXPECT_NEAR(distance(a.uv, b.uv), distance(a.xyz, b.xyz), 1e-12);
    }
    const auto [a, b, c] = triangle.vertices;
    EXPECT_GT(cross(tess().vertex(b).uv - tess().vertex(a).uv, tess().vertex(c).uv - tess().vertex(a).uv), 0);
    EXPECT_EQ(structure().face(triangle.face).tessellation_triangle, t);
  }
}

TEST_F(FlatteningTest, OpensABandRoundACylinderAlongASeam) {
  input_mesh band = open_cylinder(12, 1);
  std::vector<int> outcomes = unfold(band);
  int added = 0;
  for (const int outcome : outcomes) added += outcome == 1;
  EXPECT_EQ(added, structure().face_count());
  // The band closes on itself in space but not in uv: some vertices have two copies.
  EXPECT_GT(tess().vertex_count(), structure().vertex_count());
}

TEST_F(FlatteningTest, GridsAndEvaluatesTheUnfolding) {
  unfold(folded_strip(4));
  dravel_mesh2cad_tessellation& t = *cls->tessellation;
  ASSERT_EQ(dravel_mesh2cad_flat_prepare(t), VX_OK);
  for (const dravel_mesh2cad_tess_vertex& v : t.vertices) {
    vec3 xyz;
    ASSERT_EQ(dravel_mesh2cad_flat_evaluate(v.uv.data(), xyz.data(), nullptr, nullptr, nullptr, nullptr, nullptr, &t),
              VX_OK);
    EXPECT_NEAR(distance(xyz, v.xyz), 0, 1e-12);
  }
  // A clone answers as its source does.
  void* copy = dravel_mesh2cad_tessellation_clone(&t);
  const vec2 inside = (1.0 / 3) * (t.vertex(1).uv + t.vertex(2).uv + t.vertex(3).uv);
  vec3 from_source, from_copy, su;
  dravel_mesh2cad_flat_evaluate(inside.data(), from_source.data(), su.data(), nullptr, nullptr, nullptr, nullptr, &t);
  dravel_mesh2cad_flat_evaluate(inside.data(), from_copy.data(), nullptr, nullptr, nullptr, nullptr, nullptr, copy);
  EXPECT_EQ(from_source, from_copy);
  EXPECT_NEAR(norm(su), 1, 1e-12);
  dravel_mesh2cad_tessellation_delete(copy);
}

// A first face that the triangulation cannot take as it unfolds is laid down again: a sliver, whose sides cannot all
// be recovered, as the equilateral triangle of its mean side; a face with a vertex too close to another for
// insertion, by moving that vertex and its nearer companion apart.
TEST_F(FlatteningTest, LaysDownAgainAFirstFaceThatTheTriangulationRefuses) {
  const double side = (1 + 0.6 + 0.4) / 3, step = 3e-7;
  struct first_face_case {
    const char* what;
    vec3 third;  // the first two are (0, 0, 0) and (1, 0, 0)
    std::array<vec2, 3> uv;
  };
  const first_face_case cases[] = {
      {"sliver", {0.4, 1e-13, 0}, {vec2{0, 0}, {side, 0}, {side / 2, side * std::sqrt(3.0) / 2}}},
      {"vertex near another", {1e-7, 1e-7, 0}, {vec2{-step, -step}, {1, 0}, {step, step}}},
  };
  for (const first_face_case& c : cases) {
    SCOPED_TRACE(c.what);
    input_mesh m;
    for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, c.third}) m.add(p);
    m.triangles = {{{1, 2, 3}}};
    ASSERT_EQ(import(m), VX_OK);
    cls.reset(dravel_mesh2cad_class_new_flat(11));
    int outcome = 0;
    ASSERT_EQ(dravel_mesh2cad_flat_add_face(structure(), *cls, 1, outcome), VX_OK);
    EXPECT_EQ(outcome, 1);
    ASSERT_EQ(tess().vertex_count(), 3);
    for (int v = 1; v <= 3; ++v) EXPECT_NEAR(distance(tess().vertex(v).uv, c.uv[v - 1]), 0, 1e-15) << v;
    ASSERT_TRUE(cls->triangulation);
    EXPECT_TRUE(cls->triangulation->rejected_vertices.empty());
    EXPECT_TRUE(cls->triangulation->rejected_edges.empty());
  }
}

TEST(UvGrid, ListsTrianglesNewestFirstAndFallsBackOnTheNearest) {
  dravel_mesh2cad_tessellation t;
  for (const vec2 p : {vec2{0, 0}, vec2{1, 0}, vec2{1, 1}, vec2{0, 1}}) t.vertices.push_back({p, {p.x, p.y, 0}});
  t.triangles.resize(2);
  t.triangle(1).vertices = {1, 2, 3};
  t.triangle(2).vertices = {1, 3, 4};
  ASSERT_EQ(dravel_mesh2cad_uv_grid_build(t), VX_OK);
  // 51 cells for each of at least 4 triangles, on a square.
  EXPECT_EQ(t.grid.nx, 14);
  EXPECT_EQ(t.grid.ny, 14);
  EXPECT_EQ(dravel_mesh2cad_uv_grid_locate(t, {0.5, 0.5}), 2);
  EXPECT_EQ(dravel_mesh2cad_uv_grid_locate(t, {0.9, 0.1}), 1);
  EXPECT_EQ(dravel_mesh2cad_uv_grid_locate(t, {1.2, 0.05}), 1);
  EXPECT_EQ(dravel_mesh2cad_uv_grid_locate(t, {-0.3, 0.9}), 2);
}

// An n x n grid of unit squares cut into two triangles each, its uv and xyz the same, every second derivative of
// length 1 along x.
dravel_mesh2cad_tessellation flat_grid(int n) {
  dravel_mesh2cad_tessellation t;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) t.vertices.push_back({{double(i), double(j)}, {double(i), double(j), 0}});
  }
  const auto at = [n](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      for (const std::array<int, 3> corners : {std::array{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                               std::array{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
        dravel_mesh2cad_tess_triangle& triangle = t.triangles.emplace_back();
        triangle.vertices = corners;
        triangle.derivatives.suu = triangle.derivatives.suv = triangle.derivatives.svv = {1, 0, 0};
      }
    }
  }
  return t;
}

TEST(FlatFace, BringsASecondDerivativeFarAboveItsTwoRingsDownToTheirMedian) {
  struct spike_case {
    double length;  // of d2/du2 on one triangle in the middle of the grid
    double limited;
  };
  for (const auto [length, limited] : {spike_case{4, 1}, {3.5, 1}, {3, 3}, {0.25, 0.25}}) {
    SCOPED_TRACE(length);
    dravel_mesh2cad_tessellation t = flat_grid(6);
    const int middle = 2 * (3 * 6 + 3) + 1;
    t.triangle(middle).derivatives.suu = {0, length, 0};
    // Two neighbouring spikes do not raise the median of the other.
    t.triangle(middle + 1).derivatives.svv = {0, 0, -length};
    ASSERT_EQ(dravel_mesh2cad_flat_limit_curvature(t), VX_OK);
    const dravel_mesh2cad_derivatives& d = t.triangle(middle).derivatives;
    EXPECT_DOUBLE_EQ(d.suu.y, limited);
    EXPECT_EQ(d.suu.x, 0);
    EXPECT_DOUBLE_EQ(t.triangle(middle + 1).derivatives.svv.z, -limited);
    EXPECT_EQ(d.suv, (vec3{1, 0, 0}));  // the other kinds keep theirs
  }

  // A spike amid flat triangles loses it all; a triangle with nothing within two rings keeps what it has.
  dravel_mesh2cad_tessellation flat = flat_grid(4);
  for (dravel_mesh2cad_tess_triangle& triangle : flat.triangles) triangle.derivatives.suu = {};
  flat.triangle(9).derivatives.suu = {2, 0, 0};
  ASSERT_EQ(dravel_mesh2cad_flat_limit_curvature(flat), VX_OK);
  EXPECT_EQ(flat.triangle(9).derivatives.suu, (vec3{}));
  dravel_mesh2cad_tessellation alone = flat_grid(1);
  alone.triangles.pop_back();
  alone.triangle(1).derivatives.suu = {9, 0, 0};
  ASSERT_EQ(dravel_mesh2cad_flat_limit_curvature(alone), VX_OK);
  EXPECT_EQ(alone.triangle(1).derivatives.suu, (vec3{9, 0, 0}));
}

// ---- Sub-mesh jobs ----

// Two cone bands, widening then narrowing at 45 degrees, that meet along a ridge at right angles.
input_mesh creased_cylinder() {
  input_mesh m = open_cylinder(32, 4);
  for (vec3& p : m.vertices) {
    const double radius = 1 + std::min(p.z, 1 - p.z);
    p.x *= radius;
    p.y *= radius;
  }
  return m;
}

TEST_F(Mesh2cadTest, GrowsNoPatchAcrossARidge) {
  ASSERT_EQ(classify(creased_cylinder()), VX_OK);
  EXPECT_TRUE(logged("   unclassified : 0 faces \n"));
  const auto band_of = [&](const dravel_mesh2cad_face& face) {
    double z = 0;
    for (const int v : face.vertices) z += structure().at(v).z;
    return z < 1.5 ? 1 : 2;
  };
  std::map<const dravel_mesh2cad_class*, int> bands;
  for (const dravel_mesh2cad_face& face : structure().faces) {
    ASSERT_TRUE(face.owner_class && face.owner_class->is(dravel_mesh2cad_class_type::flat));
    bands[face.owner_class] |= band_of(face);
  }
  for (const auto& [cls, band] : bands) EXPECT_NE(band, 3);
}

// A cap of the unit sphere as a fan of n triangles round its pole: no two of them are coplanar.
input_mesh spherical_fan(int n) {
  input_mesh m;
  const int pole = m.add({0, 0, 1});
  const double polar = 0.3;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    m.add({std::sin(polar) * std::cos(a), std::sin(polar) * std::sin(a), std::cos(polar)});
  }
  for (int k = 0; k < n; ++k) m.triangles.push_back({{pole, 2 + k, 2 + (k + 1) % n}});
  return m;
}

TEST_F(Mesh2cadTest, ClassifiesSmallJobsOnTheCallingThreadAsLargeOnesOnThePool) {
  for (const int faces : {11, 12}) {
    SCOPED_TRACE(faces);
    messages.clear();
    ASSERT_EQ(classify(spherical_fan(faces)), VX_OK);
    EXPECT_TRUE(logged("   flat         : 1 entities made of " + std::to_string(faces) + " faces \n"));
  }
}

// On a sphere every patch stops where a triangle would be stretched past the bound of the level; a looser bound
// keeps larger patches.
TEST_F(Mesh2cadTest, KeepsTheTrianglesOfEveryPatchWithinTheDistortionBound) {
  std::map<std::string, int> classes;
  for (const auto& [level, bound] : {std::pair{"high", 0.2}, {"medium", 2.5}}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(dravel_session_set_param(session, "deformation_control_level", level), VX_OK);
    ASSERT_EQ(classify(icosphere(3)), VX_OK);
    std::set<const dravel_mesh2cad_class*> seen;
    double worst = 0;
    for (const dravel_mesh2cad_face& face : structure().faces) {
      ASSERT_TRUE(face.owner_class);
      if (!seen.insert(face.owner_class).second) continue;
      ASSERT_TRUE(face.owner_class->is(dravel_mesh2cad_class_type::flat));
      for (const dravel_mesh2cad_tess_triangle& t : face.owner_class->tessellation->triangles) {
        worst = std::max(worst, t.distortion);
      }
    }
    EXPECT_LE(worst, bound);
    EXPECT_GT(worst, bound / 4);  // the bound, not the sphere, ends the patches
    classes[level] = vx_count(seen);
  }
  EXPECT_GT(classes["high"], classes["medium"]);
}

// The two triangles of a required quadrilateral make one class, owned by the lower one; its corners are corners.
TEST_F(Mesh2cadTest, GivesARequiredQuadrilateralOneClassOfItsTwoTriangles) {
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}) m.add(p);
  m.quadrangles = {{{1, 2, 5, 4}}, {{2, 3, 6, 5}, 0, true}};
  ASSERT_EQ(dravel_session_set_param(session, "required_entities", "respect"), VX_OK);
  ASSERT_EQ(classify(m), VX_OK);
  ASSERT_EQ(structure().face_count(), 4);
  dravel_mesh2cad_class& required = class_of(3);
  EXPECT_EQ(&class_of(4), &required);
  EXPECT_EQ(required.faces.size(), 2);
  EXPECT_TRUE(structure().face(3).owns_class());
  EXPECT_FALSE(structure().face(4).owns_class());
  for (const int v : {2, 3, 5, 6}) EXPECT_TRUE(is_corner(v)) << v;
  EXPECT_NE(&class_of(1), &required);
}

// ---- Cleaning ----

struct cleaned {
  vx_status status;
  dravel_resilient_outcome outcome;
};

cleaned clean(const input_mesh& m, vornix_context* context, const dravel_session& session,
              void (*complete)(vornix_mesh*) = nullptr) {
  vx_owned<vornix_mesh> mesh(m.make(context));
  if (complete) complete(mesh.get());
  cleaned result;
  result.status = dravel_resilient_clean_mesh(mesh.get(), context, session, result.outcome);
  return result;
}

int count_of(vornix_status (*getter)(const vornix_mesh*, int32_t*), const vornix_mesh* mesh) {
  int32_t count = 0;
  getter(mesh, &count);
  return count;
}

TEST_F(Mesh2cadTest, CleaningMergesOnlyFreeVerticesAtTheSamePlace) {
  // Two squares of two triangles; vertex 7 doubles vertex 2 and a third triangle joins them.
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1, 0, 0}, {1.5, -1, 0}}) {
    m.add(p);
  }
  m.triangles = {{{1, 2, 3}}, {{1, 3, 4}}, {{7, 5, 6}}, {{7, 6, 3}}, {{2, 8, 7}}};
  cleaned done = clean(m, context.get(), session);
  ASSERT_EQ(done.status, VX_OK);
  ASSERT_TRUE(done.outcome.mesh);
  EXPECT_EQ(count_of(vornix_mesh_get_vertex_count, done.outcome.mesh.get()), 7);
  EXPECT_EQ(count_of(vornix_mesh_get_triangle_count, done.outcome.mesh.get()), 4);
  EXPECT_EQ(done.outcome.old_vertices, (vx_int_array{1, 2, 3, 4, 5, 6, 8}));

  // Protected, the two stay apart.
  done = clean(m, context.get(), session, [](vornix_mesh* mesh) {
    vornix_mesh_set_vertex_required_status(mesh, 2, 1);
    vornix_mesh_set_vertex_corner_property(mesh, 7, 1);
  });
  EXPECT_EQ(done.status, VX_OK);
  EXPECT_FALSE(done.outcome.mesh);

  // Merely close vertices are left alone, and so is an element with a repeated vertex.
  m.vertices[6].x += 1e-9;
  m.triangles.push_back({{1, 1, 2}});
  done = clean(m, context.get(), session);
  EXPECT_EQ(done.status, VX_OK);
  EXPECT_FALSE(done.outcome.mesh);
}

TEST_F(Mesh2cadTest, CleaningTurnsAQuadrilateralThatLosesACornerIntoATriangle) {
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}}) m.add(p);
  m.quadrangles = {{{1, 2, 5, 3}}};
  m.triangles = {{{1, 3, 4}}};
  const auto declare = [](vornix_mesh* mesh) {
    vornix_mesh_set_subdomain_count(mesh, 1);
    vornix_mesh_set_subdomain_description(mesh, 1, 7, VORNIX_SEED_QUADRANGLE, 1, 1);
    const int32_t first = 1, second = 2;
    vornix_mesh_add_face_multiple_periodicity(mesh, &first, 1, &second, 1, nullptr, nullptr);
  };
  cleaned done = clean(m, context.get(), session, declare);
  ASSERT_EQ(done.status, VX_OK);
  ASSERT_TRUE(done.outcome.mesh);
  const vornix_mesh* mesh = done.outcome.mesh.get();
  EXPECT_EQ(count_of(vornix_mesh_get_quadrangle_count, mesh), 0);
  EXPECT_EQ(count_of(vornix_mesh_get_triangle_count, mesh), 2);
  int32_t tag = 0, kind = 0, seed = 0, side = 0;
  ASSERT_EQ(vornix_mesh_get_subdomain_description(mesh, 1, &tag, &kind, &seed, &side), VX_OK);
  EXPECT_EQ(kind, VORNIX_SEED_TRIANGLE);
  EXPECT_EQ(seed, 2);  // written after the input's own triangle
  EXPECT_EQ(count_of(vornix_mesh_get_face_multiple_periodicity_count, mesh), 1);
}

// A quadrilateral over the triangle (1, 2, 3) whose corner 4 doubles corner 2, at each of its four sides in turn: the
// double goes, and the triangle left is (1, 2, 3) turned the same way whichever side collapsed.
TEST_F(Mesh2cadTest, CleaningKeepsTheThreeCornersThatAQuadrilateralHasLeft) {
  const std::array<int, 4> quadrangles[] = {{4, 2, 3, 1}, {1, 4, 2, 3}, {3, 1, 4, 2}, {2, 3, 1, 4}};
  for (int collapsed = 0; collapsed < 4; ++collapsed) {
    SCOPED_TRACE(testing::Message() << "side " << collapsed);
    input_mesh m;
    for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}) m.add(p);
    const std::array<int, 4>& q = quadrangles[collapsed];
    m.quadrangles = {{{q.begin(), q.end()}}};
    const cleaned done = clean(m, context.get(), session);
    ASSERT_EQ(done.status, VX_OK);
    ASSERT_TRUE(done.outcome.mesh);
    const vornix_mesh* mesh = done.outcome.mesh.get();
    ASSERT_EQ(count_of(vornix_mesh_get_triangle_count, mesh), 1);
    EXPECT_EQ(count_of(vornix_mesh_get_quadrangle_count, mesh), 0);
    std::array<int32_t, 3> v{};
    ASSERT_EQ(vornix_mesh_get_triangle_vertices(mesh, 1, v.data()), VORNIX_OK);
    std::ranges::rotate(v, std::ranges::min_element(v));
    EXPECT_EQ(v, (std::array<int32_t, 3>{1, 2, 3}));
  }
}

// Two unit squares side by side and a triangle beyond, the second square starting at a double of a corner of the
// first: the second square becomes a triangle and the sheet keeps its area of 2.
TEST(Mesh2cadCleaning, AQuadrilateralThatLosesItsFirstCornerKeepsItsArea) {
  mesher_run run;
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1, 0, 0}}) m.add(p);
  m.quadrangles = {{{1, 2, 3, 4}}, {{7, 2, 6, 3}}};
  m.triangles = {{{7, 5, 6}}};
  const vx_owned<vornix_mesh> mesh(m.make(run.context()));
  ASSERT_EQ(run.set_mesh(mesh.get()), VORNIX_OK);
  ASSERT_EQ(run.compute({{"global_physical_size", "0.2"}}), VORNIX_OK) << run.log();
  const mesh_report report = run.report();
  EXPECT_TRUE(is_sound_surface(report, 1));
  EXPECT_NEAR(report.area, 2, 1e-9);
}

// The same quadrilateral of second order: the node of its collapsed side and its centre go, and the triangle keeps the
// nodes of its three remaining sides, in their order.
TEST_F(Mesh2cadTest, CleaningGivesTheTriangleOfASecondOrderQuadrilateralItsRemainingNodes) {
  input_mesh m;
  // Corners 1 to 5, 5 doubling 2; then the nodes of the sides 1-2, 2-5, 5-3, 3-1 and the centre; then those of 3-4
  // and 4-1.
  for (const vec3 p : {vec3{0, 0, 0},
                       {1, 0, 0},
                       {1, 1, 0},
                       {0, 1, 0},
                       {1, 0, 0},
                       {0.5, 0, 0},
                       {1, 0, 0},
                       {1, 0.5, 0},
                       {0.5, 0.5, 0},
                       {0.8, 0.3, 0},
                       {0.5, 1, 0},
                       {0, 0.5, 0}}) {
    m.add(p);
  }
  m.quadrangles = {{{1, 2, 5, 3}}};
  m.triangles = {{{1, 3, 4}}};
  const cleaned done = clean(m, context.get(), session, [](vornix_mesh* mesh) {
    const int32_t triangle[3] = {9, 11, 12}, quadrangle[5] = {6, 7, 8, 9, 10};
    vornix_mesh_set_triangle_extra_vertices(mesh, 1, VORNIX_EXTRA_VERTICES_TRIANGLE, triangle);
    vornix_mesh_set_quadrangle_extra_vertices(mesh, 1, VORNIX_EXTRA_VERTICES_QUADRANGLE, quadrangle);
  });
  ASSERT_EQ(done.status, VX_OK);
  ASSERT_TRUE(done.outcome.mesh);
  EXPECT_TRUE(done.outcome.quadratic);
  // Corner 2 merges into its double 5; nodes 7 and 10 go.
  EXPECT_EQ(done.outcome.old_vertices, (vx_int_array{1, 3, 4, 5, 6, 8, 9, 11, 12}));
  const vornix_mesh* mesh = done.outcome.mesh.get();
  ASSERT_EQ(count_of(vornix_mesh_get_triangle_count, mesh), 2);
  EXPECT_EQ(count_of(vornix_mesh_get_quadrangle_count, mesh), 0);
  // The quadrilateral (1, 5, 5, 3) keeps (1, 5, 3) and the nodes of 1-5, 5-3 and 3-1: old 6, 8 and 9.
  const std::array<int32_t, 3> corners[2] = {{1, 2, 3}, {1, 4, 2}}, nodes[2] = {{7, 8, 9}, {5, 6, 7}};
  for (int t = 1; t <= 2; ++t) {
    std::array<int32_t, 3> v{}, extra{};
    int32_t kind = 0;
    ASSERT_EQ(vornix_mesh_get_triangle_vertices(mesh, t, v.data()), VORNIX_OK);
    ASSERT_EQ(vornix_mesh_get_triangle_extra_vertices(mesh, t, &kind, extra.data()), VORNIX_OK);
    EXPECT_EQ(v, corners[t - 1]) << t;
    EXPECT_EQ(kind, VORNIX_EXTRA_VERTICES_TRIANGLE) << t;
    EXPECT_EQ(extra, nodes[t - 1]) << t;
  }
}

// A closed surface of six triangles whose side 1-2 is short: merging its ends would lay the two triangles on each
// side of it onto one another.
input_mesh bipyramid_with_a_short_side() {
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 0}, {0.01, 0, 0}, {0.5, 1, 0}, {0.25, 0.3, 1}, {0.25, 0.3, -1}}) m.add(p);
  m.triangles = {{{1, 2, 4}}, {{2, 3, 4}}, {{3, 1, 4}}, {{2, 1, 5}}, {{3, 2, 5}}, {{1, 3, 5}}};
  return m;
}

// A closed pyramid over a hexagon pinched to a waist 0.01 wide, whose two ends 2 and 5 make the short side. Merging
// them turns no triangle and lays none on another, but the side from the apex 1 to the merged vertex is then used by
// four triangles. Both ends lie on the rim of the base, a ridge that the merge would leave: the ridge angle is to be
// wider than the folds of the pyramid for the merge to be made.
input_mesh pinched_pyramid() {
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 1}, {-0.005, 0, 0}, {-1, 1, 0}, {1, 1, 0}, {0.005, 0, 0}, {1, -1, 0}, {-1, -1, 0}}) {
    m.add(p);
  }
  for (int k = 0; k < 6; ++k) m.triangles.push_back({{1, 2 + k, 2 + (k + 1) % 6}});
  m.triangles.insert(m.triangles.end(), {{{2, 4, 3}}, {{2, 5, 4}}, {{5, 7, 6}}, {{5, 2, 7}}});
  return m;
}

TEST_F(Mesh2cadTest, CleaningCountsTheDefectsItMakesOnAClosedManifoldInput) {
  struct defect_case {
    const char* what;
    input_mesh mesh;
    dravel_side_defects made;
  };
  input_mesh open = pinched_pyramid();
  open.triangles.pop_back();
  input_mesh sphere = icosphere(1);
  sphere.vertices[0] = 0.99 * sphere.vertices[12] + 0.01 * sphere.vertices[0];  // next to its neighbour 13
  const defect_case cases[] = {
      {"pinched", pinched_pyramid(), {0, 1}},
      {"open from the start", open, {}},
      {"still closed and manifold", sphere, {}},
  };
  session.input_mesh_resolution_length = 1e-3;
  session.ridge_angle = 179;
  for (const defect_case& c : cases) {
    SCOPED_TRACE(c.what);
    const cleaned done = clean(c.mesh, context.get(), session);
    ASSERT_EQ(done.status, VX_OK);
    ASSERT_TRUE(done.outcome.mesh);
    EXPECT_EQ(done.outcome.made_defects.free, c.made.free);
    EXPECT_EQ(done.outcome.made_defects.non_manifold, c.made.non_manifold);
  }
}

// A merge that would fold the surface is not made: the short side stays, and so does the mesh when it was the only
// one.
TEST_F(Mesh2cadTest, CleaningKeepsTheShortSidesWhoseMergeWouldFoldTheSurface) {
  // Vertex 3 is required: 4 can only go to 3, which lies across side 1-2 of triangle (1, 2, 4).
  input_mesh crossing;
  for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, {0.5, -0.01, 0}, {0.5, 0.01, 0}, {0.5, 1, 0}}) crossing.add(p);
  crossing.triangles = {{{1, 3, 4}}, {{4, 3, 2}}, {{1, 2, 4}}, {{1, 4, 5}}};
  const struct {
    const char* what;
    input_mesh mesh;
    int required;  // vertex, or 0
  } cases[] = {
      {"onto the triangles across the short side", bipyramid_with_a_short_side(), 0},
      {"turning a triangle over", crossing, 3},
  };
  session.input_mesh_resolution_length = 1e-3;
  // Neither is kept for a ridge: the bipyramid's equator, which the short side crosses, is one.
  session.ridge_angle = 179;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    static int required;
    required = c.required;
    const cleaned done = clean(c.mesh, context.get(), session, [](vornix_mesh* mesh) {
      if (required != 0) vornix_mesh_set_vertex_required_status(mesh, required, 1);
    });
    EXPECT_EQ(done.status, VX_OK);
    EXPECT_FALSE(done.outcome.mesh);
  }
}

// A triangle without area faces no way, and a merge that moves it turns nothing over. Vertex 2 lies on side 1-3 of
// such a triangle, and can only go to the required vertex 4, 0.0005 away.
TEST_F(Mesh2cadTest, CleaningMergesBesideATriangleWithoutArea) {
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0.0005, 0}, {1, 1, 0}}) m.add(p);
  m.triangles = {{{3, 2, 1}}, {{1, 2, 4}}, {{2, 3, 4}}, {{1, 4, 5}}, {{4, 3, 5}}};
  session.input_mesh_resolution_length = 1e-6;
  const cleaned done =
      clean(m, context.get(), session, [](vornix_mesh* mesh) { vornix_mesh_set_vertex_required_status(mesh, 4, 1); });
  ASSERT_EQ(done.status, VX_OK);
  ASSERT_TRUE(done.outcome.mesh);
  EXPECT_EQ(count_of(vornix_mesh_get_vertex_count, done.outcome.mesh.get()), 4);
  EXPECT_EQ(count_of(vornix_mesh_get_triangle_count, done.outcome.mesh.get()), 3);
}

// Nor does it lay such a triangle on a neighbour, even where the merge leaves it without area: vertex 2 goes along
// the line of triangle (2, 4, 3) to the required vertex 1, 0.01 away, and the triangle then leaves its side 3-1 in no
// direction.
TEST_F(Mesh2cadTest, CleaningMergesAlongTheLineOfATriangleWithoutArea) {
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 0}, {0.01, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0.5, 1, 0}}) m.add(p);
  m.triangles = {{{1, 2, 5}}, {{2, 3, 5}}, {{2, 4, 3}}};
  session.input_mesh_resolution_length = 1e-3;
  const cleaned done =
      clean(m, context.get(), session, [](vornix_mesh* mesh) { vornix_mesh_set_vertex_required_status(mesh, 1, 1); });
  ASSERT_EQ(done.status, VX_OK);
  ASSERT_TRUE(done.outcome.mesh);
  EXPECT_EQ(done.outcome.old_vertices, (vx_int_array{1, 3, 4, 5}));
  EXPECT_EQ(count_of(vornix_mesh_get_triangle_count, done.outcome.mesh.get()), 2);
}

// Twice the signed area, seen from +z, of each triangle of a mesh in the plane z = 0.
std::vector<double> areas_seen_from_above(const vornix_mesh* mesh) {
  std::vector<double> areas;
  for (int t = 1; t <= count_of(vornix_mesh_get_triangle_count, mesh); ++t) {
    int32_t v[3];
    vornix_mesh_get_triangle_vertices(mesh, t, v);
    vec3 p[3];
    for (int k = 0; k < 3; ++k) vornix_mesh_get_vertex_coordinates(mesh, v[k], p[k].data());
    areas.push_back(cross(p[1] - p[0], p[2] - p[0]).z);
  }
  return areas;
}

// A T-junction patched with a triangle without area: vertex 3 lies on side 1-2 of triangle (1, 2, 3), which closes
// the crack between the two triangles above the side and the one below it. The side is swapped away, and the one
// below is cut in two at vertex 3, unless the side is a line of the input.
TEST_F(Mesh2cadTest, CleaningSwapsTheSideOfATriangleFlatInSpace) {
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, -1, 0}}) m.add(p);
  m.triangles = {{{1, 3, 4}}, {{3, 2, 4}}, {{1, 2, 3}}, {{2, 1, 5}}};
  {
    const cleaned done = clean(m, context.get(), session);
    ASSERT_EQ(done.status, VX_OK);
    ASSERT_TRUE(done.outcome.mesh);
    EXPECT_EQ(count_of(vornix_mesh_get_vertex_count, done.outcome.mesh.get()), 5);
    const std::vector<double> areas = areas_seen_from_above(done.outcome.mesh.get());
    EXPECT_EQ(areas, (std::vector<double>{1, 1, 1, 1}));
  }
  m.edges = {{{1, 2}}};
  const cleaned kept = clean(m, context.get(), session);
  ASSERT_EQ(kept.status, VX_OK);
  EXPECT_FALSE(kept.outcome.mesh);
}

// A T-junction with two vertices, 3 and 4, on side 1-2, patched with two triangles without area: (1, 2, 4) and
// (1, 4, 3), which lies on the first. The second can be swapped only after the first, and it is, whichever comes first
// in the input, and in whatever unit. The result is a disk of sound triangles, each facing up.
TEST_F(Mesh2cadTest, CleaningSwapsFlatTrianglesThatLieOnEachOther) {
  const input_mesh::element upper[] = {{{1, 3, 5}}, {{3, 4, 5}}, {{4, 2, 5}}}, below = {{2, 1, 6}};
  const input_mesh::element on_the_side = {{1, 2, 4}}, on_the_other = {{1, 4, 3}};
  const struct {
    const char* order;
    std::vector<input_mesh::element> patch;
  } cases[] = {{"the flat triangle on the side first", {on_the_side, on_the_other}},
               {"the flat triangle on the other first", {on_the_other, on_the_side}}};
  for (const auto& [order, patch] : cases) {
    for (const double unit : {1.0, std::ldexp(1.0, -27), std::ldexp(1.0, 60)}) {
      SCOPED_TRACE(testing::Message() << order << ", unit " << unit);
      input_mesh m;
      for (const vec3 p : {vec3{0, 0, 0}, {3, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1.5, 1, 0}, {1.5, -1, 0}}) m.add(p * unit);
      m.triangles.assign(std::begin(upper), std::end(upper));
      m.triangles.insert(m.triangles.end(), patch.begin(), patch.end());
      m.triangles.push_back(below);
      const cleaned done = clean(m, context.get(), session);
      ASSERT_EQ(done.status, VX_OK);
      ASSERT_TRUE(done.outcome.mesh);
      EXPECT_TRUE(is_sound_surface(measure(done.outcome.mesh.get()), 1));
      for (const double area : areas_seen_from_above(done.outcome.mesh.get())) EXPECT_GT(area, 0);
    }
  }
}

// Input meshes of a unit cube of quadrilaterals, outwards.
input_mesh cube_of_quadrangles() {
  input_mesh m;
  for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}) {
    m.add(p);
  }
  m.quadrangles = {{{1, 4, 3, 2}}, {{5, 6, 7, 8}}, {{1, 2, 6, 5}}, {{2, 3, 7, 6}}, {{3, 4, 8, 7}}, {{4, 1, 5, 8}}};
  return m;
}

std::vector<std::vector<int>> elements_of(const vornix_mesh* mesh, int corners) {
  const auto count = corners == 3 ? vornix_mesh_get_triangle_count : vornix_mesh_get_quadrangle_count;
  const auto get = corners == 3 ? vornix_mesh_get_triangle_vertices : vornix_mesh_get_quadrangle_vertices;
  std::vector<std::vector<int>> elements;
  for (int i = 1; i <= count_of(count, mesh); ++i) {
    std::vector<int> v(corners);
    get(mesh, i, v.data());
    elements.push_back(v);
  }
  return elements;
}

std::vector<std::vector<int>> elements_of(const input_mesh& m, int corners) {
  std::vector<std::vector<int>> elements;
  for (const auto& e : corners == 3 ? m.triangles : m.quadrangles) elements.push_back(e.vertices);
  return elements;
}

// An element listed again with its corners the other way round: the copy that faces against the elements around it
// goes, wherever it is listed, and the mesh faces one way again.
TEST_F(Mesh2cadTest, CleaningDropsTheCopyOfAnElementThatFacesAgainstItsNeighbours) {
  const auto reversed = [](input_mesh::element e) {
    std::ranges::reverse(e.vertices);
    return e;
  };
  const input_mesh sphere = icosphere(1), cube = cube_of_quadrangles();
  input_mesh copy_last = sphere, copy_first = sphere, patch_of_two = sphere, quadrangles = cube;
  copy_last.triangles.push_back(reversed(sphere.triangles[0]));
  copy_first.triangles.insert(copy_first.triangles.begin(), reversed(sphere.triangles[0]));
  // Triangles 1 and 2 share a side: each copy has one neighbour that agrees with it, its fellow copy.
  patch_of_two.triangles.push_back(reversed(sphere.triangles[0]));
  patch_of_two.triangles.push_back(reversed(sphere.triangles[1]));
  quadrangles.quadrangles.push_back(reversed(cube.quadrangles[2]));
  quadrangles.quadrangles.push_back(reversed(cube.quadrangles[3]));
  const struct {
    const char* what;
    input_mesh mesh;
    const input_mesh& original;
    int corners;
  } cases[] = {
      {"copy listed last", copy_last, sphere, 3},
      {"copy listed first", copy_first, sphere, 3},
      {"copies of two neighbours", patch_of_two, sphere, 3},
      {"quadrilaterals", quadrangles, cube, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cleaned done = clean(c.mesh, context.get(), session);
    ASSERT_EQ(done.status, VX_OK);
    ASSERT_TRUE(done.outcome.mesh);
    auto kept = elements_of(done.outcome.mesh.get(), c.corners), expected = elements_of(c.original, c.corners);
    std::ranges::sort(kept);
    std::ranges::sort(expected);
    EXPECT_EQ(kept, expected);
  }
}

// Copies that face alike are no fold, and are left as they are; of a lone element listed both ways, nothing tells
// which copy to keep.
TEST_F(Mesh2cadTest, CleaningLeavesCopiesThatFaceAlikeAndRefusesThoseThatNothingDecides) {
  input_mesh alike = icosphere(1);
  alike.triangles.push_back(alike.triangles[0]);
  input_mesh lone;
  for (const vec3 p : {vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) lone.add(p);
  lone.triangles = {{{1, 2, 3}}, {{1, 3, 2}}};
  const cleaned left = clean(alike, context.get(), session);
  EXPECT_EQ(left.status, VX_OK);
  EXPECT_FALSE(left.outcome.mesh);
  EXPECT_EQ(clean(lone, context.get(), session).status, VX_ERROR);
}

// Unit cubes, each a closed shell of 2 x 2 quadrilaterals a face that faces outwards and lists every face of its own,
// walls shared with the others included: each wall is listed twice, once each way. The quadrilaterals are listed in
// a stride through the shells, so that the copy listed first of each element of a wall comes from either shell.
input_mesh cubes_listing_their_walls(const std::vector<std::array<int, 3>>& cells) {
  constexpr int n = 2;
  input_mesh m;
  std::map<std::array<int, 3>, int> numbers;
  const auto vertex = [&](std::array<int, 3> at) {
    const auto [found, added] = numbers.try_emplace(at, 0);
    if (added) found->second = m.add(vec3{double(at[0]), double(at[1]), double(at[2])} / n);
    return found->second;
  };
  for (const auto& c : cells) {
    for (int axis = 0; axis < 3; ++axis) {
      for (const int side : {0, 1}) {
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j) {
            const auto at = [&](int a, int b) {
              std::array<int, 3> p{c[0] * n, c[1] * n, c[2] * n};
              p[axis] += side * n, p[(axis + 1) % 3] += a, p[(axis + 2) % 3] += b;
              return vertex(p);
            };
            std::vector<int> q = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            if (side == 0) std::swap(q[1], q[3]);
            m.quadrangles.push_back({q});
          }
        }
      }
    }
  }
  constexpr size_t kStride = 7;  // prime to the count, 24 a cube
  std::vector<input_mesh::element> strided(m.quadrangles.size());
  for (size_t i = 0; i < strided.size(); ++i) strided[i] = m.quadrangles[i * kStride % strided.size()];
  m.quadrangles = std::move(strided);
  return m;
}

// Sides of the elements run the same way by two of them, and elements listed more than once.
std::pair<int, int> misoriented_and_repeated(const std::vector<std::vector<int>>& elements) {
  std::map<std::pair<int, int>, std::vector<bool>> ways;  // of each side from its smaller end
  std::set<std::vector<int>> seen;
  int repeated = 0;
  for (const std::vector<int>& e : elements) {
    std::vector<int> corners = e;
    std::ranges::sort(corners);
    repeated += !seen.insert(corners).second;
    for (size_t k = 0; k < e.size(); ++k) {
      const int a = e[k], b = e[(k + 1) % e.size()];
      ways[std::minmax(a, b)].push_back(a < b);
    }
  }
  int misoriented = 0;
  for (const auto& [side, runs] : ways) misoriented += runs.size() == 2 && runs[0] == runs[1];
  return {misoriented, repeated};
}

// Closed shells that each list the walls they share, so that each wall comes once each way: every wall is kept once,
// and faces one way throughout, also where three walls or more meet along a line. No way binds one wall to the next
// there, as three or four walls would turn each other round the line.
TEST_F(Mesh2cadTest, CleaningKeepsOnceTheWallsThatShellsEachListTheirWay) {
  const struct {
    const char* what;
    std::vector<std::array<int, 3>> cells;
    int walls;
  } cases[] = {
      {"two cubes", {{0, 0, 0}, {1, 0, 0}}, 1},
      {"three in a row", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 2},
      {"an L", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 2},
      {"2 x 2", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 4},
      {"2 x 2 x 2", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const input_mesh cubes = cubes_listing_their_walls(c.cells);
    const cleaned done = clean(cubes, context.get(), session);
    ASSERT_EQ(done.status, VX_OK);
    ASSERT_TRUE(done.outcome.mesh);
    const auto kept = elements_of(done.outcome.mesh.get(), 4);
    EXPECT_EQ(vx_count(kept), vx_count(cubes.quadrangles) - 4 * c.walls);
    EXPECT_EQ(misoriented_and_repeated(kept), std::make_pair(0, 0));
  }
}

// Of a surface listed twice, once each way, nothing tells which copy to keep: neither an open one, whose copies have
// nothing beside them at its rim, nor a closed one, whose copies lie between no shells.
TEST_F(Mesh2cadTest, CleaningRefusesASurfaceListedTwiceEachWay) {
  const auto listed_twice = [](input_mesh m) {
    for (input_mesh::element e : std::vector(m.quadrangles)) {
      std::ranges::reverse(e.vertices);
      m.quadrangles.push_back(e);
    }
    return m;
  };
  input_mesh open = cubes_listing_their_walls({{0, 0, 0}});
  open.quadrangles.resize(4);  // the face x = 0
  for (const input_mesh& m : {listed_twice(open), listed_twice(cubes_listing_their_walls({{0, 0, 0}}))}) {
    EXPECT_EQ(clean(m, context.get(), session).status, VX_ERROR);
  }
}

// Vertex 5 lies on vertex 1, so that triangle (1, 2, 5) would be merged away; the import refuses what is left.
TEST_F(Mesh2cadTest, CleaningLeavesDanglingNumbersAndRepeatedVerticesToTheImport) {
  const struct {
    const char* what;
    input_mesh::element defect;
  } cases[] = {
      {"a dangling number", {{1, 5, 9}}},
      {"a triangle on two vertices", {{2, 3, 3}}},
      {"an edge on one vertex", {{4, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    input_mesh m = square_grid(1);
    m.vertices.push_back(m.vertices[0]);
    m.triangles.push_back({{1, 2, 5}});
    (c.defect.vertices.size() == 2 ? m.edges : m.triangles).push_back(c.defect);
    const cleaned done = clean(m, context.get(), session);
    EXPECT_EQ(done.status, VX_OK);
    EXPECT_FALSE(done.outcome.mesh);
  }
}

// ---- Required discretizations ----

TEST_F(Mesh2cadTest, ImposesAChainOnTheEdgesOfItsReference) {
  struct chain_case {
    const char* what;
    int reference;
    std::vector<int> vertices;  // of the border y = 0 of a 4 x 4 grid: vertex v lies at x = (v - 1) / 4
    vx_status status;
    int imposed;  // CAD edges that get a discretization
  };
  const chain_case cases[] = {
      {"along the tagged border", 7, {1, 2, 4, 5}, VX_OK, 1},
      {"on a reference no edge carries", 8, {1, 2, 4, 5}, VX_OK, 0},
      {"whose first two points coincide", 7, {2, 2, 5}, VX_ERROR, 0},
  };
  for (const chain_case& c : cases) {
    SCOPED_TRACE(c.what);
    input_mesh m = square_grid(4);
    for (int i = 1; i <= 4; ++i) m.edges.push_back({{i, i + 1}, 7});
    ASSERT_EQ(classify(m), VX_OK);
    std::vector<double> xyz;
    for (const int v : c.vertices) xyz.insert(xyz.end(), {(v - 1) / 4.0, 0, 0});
    vornix_mesh_set_required_discretization_on_reference_line(mesh.get(), c.reference, vx_count(c.vertices),
                                                              c.vertices.data(), xyz.data());
    vx_owned<vornix_cad> cad;
    vx_owned<vornix_dcad> dcad;
    ASSERT_EQ(dravel_mesh2cad_build_cad(*road, cad, dcad), VX_OK);
    EXPECT_EQ(dravel_mesh2cad_import_required_discretizations(*road, cad.get(), dcad.get()), c.status);
    int imposed = 0;
    vornix_cad_face* face = nullptr;
    vornix_cad_get_face(cad.get(), 1, &face);
    for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
      vornix_cad_edge* edge = nullptr;
      vornix_cad_face_get_edge(face, e, &edge);
      vornix_dcad_edge_discretization* discretization = nullptr;
      vornix_dcad_query_edge_discretization(dcad.get(), edge, &discretization);
      if (!discretization || vx_get(vornix_cad_edge_get_tag, edge) != 7) continue;
      ++imposed;
      EXPECT_EQ(vx_get(vornix_dcad_edge_discretization_get_vertex_count, discretization), vx_count(c.vertices));
      // The chain reaches both ends of the border: neither end is free.
      EXPECT_EQ(
          vx_get(vornix_dcad_edge_discretization_query_property, discretization, VORNIX_DISCRETIZATION_FREE_START), 0);
    }
    EXPECT_EQ(imposed, c.imposed);
  }
}

// A closed chain round the rim of a disc, whose border is one closed CAD edge: its first point closes it again.
TEST_F(Mesh2cadTest, ClosesAClosedChainOnAClosedEdge) {
  input_mesh m = polygon_fan(12);
  for (int k = 0; k < 12; ++k) m.edges.push_back({{2 + k, 2 + (k + 1) % 12}, 7});
  ASSERT_EQ(classify(m), VX_OK);
  const std::vector<int> chain{2, 4, 6, 9, 11, 2};
  std::vector<double> xyz;
  for (const int v : chain) xyz.insert(xyz.end(), {m.vertices[v - 1].x, m.vertices[v - 1].y, m.vertices[v - 1].z});
  vornix_mesh_set_required_discretization_on_reference_line(mesh.get(), 7, vx_count(chain), chain.data(), xyz.data());
  vx_owned<vornix_cad> cad;
  vx_owned<vornix_dcad> dcad;
  ASSERT_EQ(dravel_mesh2cad_build_cad(*road, cad, dcad), VX_OK);
  ASSERT_EQ(dravel_mesh2cad_import_required_discretizations(*road, cad.get(), dcad.get()), VX_OK);
  vornix_cad_face* face = nullptr;
  vornix_cad_get_face(cad.get(), 1, &face);
  ASSERT_EQ(vx_get(vornix_cad_face_get_edge_count, face), 1);
  vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, 1);
  const auto [first, last] = vx_get(vornix_cad_edge_get_extremities, edge);
  EXPECT_EQ(first, last);
  vornix_dcad_edge_discretization* discretization = nullptr;
  vornix_dcad_query_edge_discretization(dcad.get(), edge, &discretization);
  ASSERT_TRUE(discretization);
  const int count = vx_get(vornix_dcad_edge_discretization_get_vertex_count, discretization);
  ASSERT_EQ(count, vx_count(chain));
  std::vector<vec3> points;
  std::vector<double> along;
  std::set<int> tags;
  for (int i = 1; i <= count; ++i) {
    double t = 0, uv[2] = {};
    vec3 p;
    vornix_dcad_edge_discretization_get_vertex_coordinates(discretization, i, &t, uv, p.data());
    points.push_back(p);
    along.push_back(t);
    int32_t vertex = 0;
    vornix_dcad_edge_discretization_get_vertex_tag(discretization, i, &vertex);
    ASSERT_GE(vertex, 1);
    EXPECT_LT(distance(p, m.vertices[vertex - 1]), 1e-9) << i;
    tags.insert(vertex);
  }
  // Every point of the chain once, in the order of the edge, and the first again at its far end.
  EXPECT_EQ(tags, std::set<int>(chain.begin(), chain.end()));
  EXPECT_EQ(points.front(), points.back());
  EXPECT_TRUE(std::ranges::is_sorted(along));
  EXPECT_GT(along.back(), along[count - 2]);
}

// ---- Free lines ----

TEST_F(Mesh2cadTest, ChainsFreeEdgesBetweenLineEnds) {
  struct line_case {
    double turn;  // degrees between the two edges at the middle vertex
    int lines;
  };
  for (const auto [angle, lines] : {line_case{60, 2}, {30, 1}, {120, 1}}) {
    SCOPED_TRACE(angle);
    input_mesh m;
    const double a = angle * std::numbers::pi / 180;
    m.add({1, 0, 0});
    m.add({0, 0, 0});
    m.add({std::cos(a), std::sin(a), 0});
    m.edges = {{{1, 2}, 1}, {{2, 3}, 1}};
    ASSERT_EQ(classify(m), VX_OK);
    EXPECT_EQ(vx_count(road->free_lines), lines);
  }

  // A right angle ends a line: a closed square is four. A closed hexagon has no end, and is one line from its lowest
  // vertex back to it.
  for (const int sides : {4, 6}) {
    input_mesh loop_mesh;
    for (int k = 0; k < sides; ++k) {
      const double a = 2 * std::numbers::pi * k / sides;
      loop_mesh.add(sides == 4 ? vec3{double(k == 1 || k == 2), double(k >= 2), 0} : vec3{std::cos(a), std::sin(a), 0});
      loop_mesh.edges.push_back({{k + 1, (k + 1) % sides + 1}, 1});
    }
    ASSERT_EQ(classify(loop_mesh), VX_OK);
    ASSERT_EQ(road->free_lines.size(), sides == 4 ? 4u : 1u);
    if (sides == 4) continue;
    const dravel_mesh2cad_line& loop = road->free_lines[0];
    EXPECT_EQ(loop.count(), 7);
    EXPECT_EQ(loop.vertices.front(), 1);
    EXPECT_EQ(loop.vertices.back(), 1);
  }
}

}  // namespace
