// Second-order meshes in whole runs, judged by their own shape functions.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/curved_elements.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "util/containers.h"
#include "util/geometry.h"

namespace {

constexpr int kOffGeometry = 3008111, kInvalidQuadrangle = 3008424, kInvalidTriangle = 3008425;
constexpr double kPi = std::numbers::pi;

// By Gauss's three-point rule on the square, which is collapsed for a triangle.
double curved_area(const mesh_snapshot& mesh) {
  const double offset = std::sqrt(0.15);
  const std::pair<double, double> rule[] = {{0.5 - offset, 5.0 / 18}, {0.5, 8.0 / 18}, {0.5 + offset, 5.0 / 18}};
  double area = 0;
  for (const mesh_element& element : mesh.elements) {
    for (const auto& [s, s_weight] : rule) {
      const double height = element.corners.size() == 3 ? 1 - s : 1;
      for (const auto& [t, t_weight] : rule) {
        area += s_weight * t_weight * height * norm(normal_of(mesh, element, s, t * height));
      }
    }
  }
  return area;
}

// The least Jacobian of a triangle along the normal of its straight form, over the Jacobian of that form.
double least_jacobian(const mesh_snapshot& mesh, const mesh_element& triangle) {
  constexpr int kSteps = 24;
  const auto c = [&](int k) { return mesh.vertex(triangle.corners[k]); };
  const vec3 straight = cross(c(1) - c(0), c(2) - c(0));
  double least = vx_infinity;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; i + j <= kSteps; ++j) {
      const double jacobian = dot(normal_of(mesh, triangle, 1.0 * i / kSteps, 1.0 * j / kSteps), straight);
      least = std::min(least, jacobian / dot(straight, straight));
    }
  }
  return least;
}

// Each side has one node, shared with its edge; each quadrangle has one more; and there are no other vertices.
void expect_one_node_per_side(const mesh_snapshot& mesh, double largest_offset) {
  std::map<std::pair<int, int>, int> nodes;
  std::set<int> corners, extra;
  size_t centres = 0;
  for (const auto* entities : {&mesh.elements, &mesh.edges}) {
    for (const mesh_element& entity : *entities) {
      const size_t count = entity.corners.size(), sides = count == 2 ? 1 : count;
      ASSERT_EQ(entity.extra.size(), sides + (count == 4));
      centres += count == 4;
      corners.insert(entity.corners.begin(), entity.corners.end());
      extra.insert(entity.extra.begin(), entity.extra.end());
      for (size_t k = 0; k < sides; ++k) {
        const int a = entity.corners[k], b = entity.corners[(k + 1) % count], node = entity.extra[k];
        ASSERT_EQ(nodes.emplace(std::minmax(a, b), node).first->second, node);
        const double to_a = distance(mesh.vertex(node), mesh.vertex(a));
        ASSERT_NEAR(to_a / (to_a + distance(mesh.vertex(node), mesh.vertex(b))), 0.5, largest_offset);
      }
    }
  }
  EXPECT_EQ(extra.size(), nodes.size() + centres);
  EXPECT_EQ(corners.size() + extra.size(), mesh.points.size());
}

std::string described(const mesher_options& options) {
  std::string text;
  for (const auto& [name, value] : options) text += std::string(name) + "=" + value + " ";
  return text;
}

std::set<int> reported(const mesher_run& run, int number) {
  std::set<int> ids;
  for (const recorded_message& message : run.messages(number)) ids.insert(message.integers.at(0));
  return ids;
}

TEST(QuadraticRun, NodesLieOnSphereAndTorusAndTheAreaIsTenTimesCloser) {
  for (const bool is_sphere : {true, false}) {
    for (const mesher_options& options : {mesher_options{},
                                          {{"use_dravel", "no"}},
                                          {{"use_new_quadratic_nodes_computation", "yes"}},
                                          {{"element_generation", "quad_dominant"}}}) {
      SCOPED_TRACE(std::string(is_sphere ? "sphere " : "torus ") + (options.empty() ? "" : options[0].first));
      mesher_run run;
      is_sphere ? run.model.sphere({}, 1) : run.model.torus({}, 2, 1);
      run.set({{"element_order", "quadratic"}, {"global_physical_size", is_sphere ? "0.2" : "0.4"}});
      ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
      EXPECT_TRUE(is_sound_solid(run.report(), is_sphere ? 2 : 0));
      EXPECT_TRUE(run.messages(kInvalidTriangle).empty() && run.messages(kInvalidQuadrangle).empty()) << run.log();

      const mesh_snapshot mesh = run.snapshot();
      expect_one_node_per_side(mesh, 0.1);
      for (const vec3 p : mesh.points) {
        ASSERT_NEAR(is_sphere ? norm(p) : std::hypot(std::hypot(p.x, p.y) - 2, p.z), 1, 1e-9);
      }
      const double exact = is_sphere ? 4 * kPi : 8 * kPi * kPi;
      EXPECT_LT(std::abs(curved_area(mesh) - exact), std::abs(run.report().area - exact) / 10);
    }
  }
}

TEST(QuadraticRun, ShortSidesAtAPoleGetTheirNodesNearTheMiddle) {
  for (const char* new_computation : {"no", "yes"}) {
    mesher_run run;
    run.model.sphere({}, 1);
    run.set({{"element_order", "quadratic"}, {"correct_jacobian", "no"}, {"global_physical_size", "0.03"}});
    ASSERT_EQ(run.compute({{"use_new_quadratic_nodes_computation", new_computation}}), VORNIX_OK) << run.log();
    EXPECT_TRUE(run.messages(kInvalidTriangle).empty()) << run.log();
    expect_one_node_per_side(run.snapshot(), 0.1);
  }
}

TEST(QuadraticRun, WiresAreCurvedAndPolygonalFacesStraight) {
  mesher_run run;
  run.model.circle_wire({{0, 0, 2}}, 1);
  run.model.disc({{0, 0, 1}}, 1);
  const vec3 triangle[] = {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}};
  const vec3 quadrangle[] = {{4, 0, 0}, {5, 0, 0}, {5.2, 1, 0.1}, {4, 1, 0}};
  const int32_t ids[] = {11, 12, 13, 14, 15, 16, 17};
  vornix_cad* const cad = run.model.cad();
  vornix_cad_polygonal_face_set_points_ids(vornix_cad_polygonal_face_new(cad, 1, 3, triangle[0].data()), ids);
  vornix_cad_polygonal_face_set_points_ids(vornix_cad_polygonal_face_new(cad, 2, 4, quadrangle[0].data()), ids + 3);
  ASSERT_EQ(run.compute({{"element_order", "quadratic"}, {"use_dravel", "no"}, {"max_size", "0.5"}}), VORNIX_OK)
      << run.log();

  const mesh_snapshot mesh = run.snapshot();
  expect_one_node_per_side(mesh, 0.06);
  EXPECT_GT(run.report().wire_edges, 5);
  for (const vec3 p : mesh.points) {
    if (p.z > 1.5) {
      EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-9);
    }
  }
  for (const vec3 node : {vec3{2.5, 0, 0}, {2.5, 0.5, 0}, {5.1, 0.5, 0.05}, {4.55, 0.5, 0.025}}) {
    EXPECT_TRUE(std::ranges::any_of(mesh.points, [&](vec3 p) { return distance(p, node) < 1e-12; }));
  }
}

constexpr double kHole = 0.85;

// The arcs of the hole bulge through the elements that stand on them.
struct annulus_run : mesher_run {
  annulus_run() {
    set({{"element_order", "quadratic"},
         {"use_dravel", "no"},
         {"physical_size_mode", "global"},
         {"geometric_size_mode", "none"},
         {"global_physical_size", "0.9"},
         {"max_size", "0.9"}});
  }

  vornix_cad_face* add(double z) {
    vornix_cad_face* const face = model.disc({{0, 0, z}}, 1);
    model.round_hole(face, {{0, 0, z}, {0, 0, 1}, {0.8, 0.6, 0}}, kHole);
    return face;
  }

  // The verdict is cautious: it reports every inverted triangle, and may report one that nearly is.
  size_t checked_invalid_count() const {
    const mesh_snapshot mesh = snapshot();
    const std::set<int> invalid = reported(*this, kInvalidTriangle);
    for (int t = 1; t <= vx_count(mesh.elements); ++t) {
      const double least = least_jacobian(mesh, mesh.elements[t - 1]);
      EXPECT_TRUE(invalid.contains(t) ? least < 0.1 : least > 0) << "triangle " << t << ": " << least;
    }
    return invalid.size();
  }
};

// An element that no place on the geometry makes valid has its nodes pulled off it, even when the host would keep them
// on it, since its straight-sided form is valid: only nodes that this mends leave the geometry, and each is reported.
TEST(QuadraticRun, InvalidElementsOfAThinAnnulusAreReportedOrStraightened) {
  annulus_run plain, relocated, straightened;
  for (annulus_run* run : {&plain, &relocated, &straightened}) run->add(0);
  ASSERT_EQ(plain.compute({{"correct_jacobian", "no"}}), VORNIX_WARNING) << plain.log();
  ASSERT_EQ(relocated.compute(), VORNIX_WARNING) << relocated.log();
  ASSERT_EQ(straightened.compute({{"jacobian_respect_geometry", "no"}}), VORNIX_WARNING) << straightened.log();
  EXPECT_GT(plain.checked_invalid_count(), 0u);
  EXPECT_EQ(relocated.checked_invalid_count(), 0u);
  EXPECT_EQ(straightened.checked_invalid_count(), 0u);

  for (annulus_run* run : {&relocated, &straightened}) {
    const mesh_snapshot mesh = run->snapshot();
    const std::set<int> off_geometry = reported(*run, kOffGeometry);
    EXPECT_FALSE(off_geometry.empty());
    for (int v = 1; v <= vx_count(mesh.points); ++v) {
      const double radius = norm(mesh.vertex(v));
      if (!off_geometry.contains(v)) {
        EXPECT_TRUE(radius > kHole - 1e-9 && radius < 1 + 1e-9) << v;
      }
    }
  }
  EXPECT_LE(reported(relocated, kOffGeometry).size(), reported(straightened, kOffGeometry).size());
}

// A threshold below zero asks for nothing stricter than a positive Jacobian: a folded element is still invalid, mended
// like any other, and reported when it stays so.
TEST(QuadraticRun, AFoldedElementIsInvalidWhateverTheThreshold) {
  const struct {
    mesher_options options;
    bool some_stay_invalid;
  } cases[] = {
      {{{"correct_jacobian", "no"}, {"scaled_jacobian_threshold_value", "-1"}}, true},
      {{{"correct_jacobian", "no"}, {"use_scaled_jacobian", "no"}, {"absolute_jacobian_threshold_value", "-1"}}, true},
      {{{"scaled_jacobian_threshold_value", "-0.5"}}, false},
  };
  for (const auto& [options, some_stay_invalid] : cases) {
    SCOPED_TRACE(described(options));
    annulus_run run;
    run.add(0);
    ASSERT_EQ(run.compute(options), VORNIX_WARNING) << run.log();
    EXPECT_EQ(run.checked_invalid_count() > 0, some_stay_invalid);
  }
}

// The mending may spoil an element on the way to mending its neighbour, but leaves none worse than it found it, which
// the run without it shows: a valid element stays valid, and one that folds nowhere does not fold. No element of the
// cylinder reaches a scaled Jacobian of 1, nor an absolute one of 0.5 at this size: all are reported, none can be
// mended, and every one is left as it was.
TEST(QuadraticRun, TheMendingLeavesNoElementWorseThanItFoundIt) {
  const struct {
    const char* model;
    const char* size;
    mesher_options options;
    bool reaches_none;
  } cases[] = {
      {"cone", "0.2r", {{"scaled_jacobian_threshold_value", "0.6"}}, false},
      {"cylinder", "0.03r", {{"scaled_jacobian_threshold_value", "1"}}, true},
      {"cylinder", "0.03r", {{"use_scaled_jacobian", "no"}, {"absolute_jacobian_threshold_value", "0.5"}}, true},
  };
  for (const auto& [model, size, options, reaches_none] : cases) {
    SCOPED_TRACE(model + (" " + described(options)));
    const auto run = [&](const char* correct) {
      auto run = std::make_unique<mesher_run>(model);
      run->set({{"element_order", "quadratic"}, {"global_physical_size", size}, {"correct_jacobian", correct}});
      EXPECT_EQ(run->compute(options), VORNIX_WARNING) << run->log();
      return run;
    };
    const auto found = run("no"), mended = run("yes");
    const mesh_snapshot before = found->snapshot(), after = mended->snapshot();
    ASSERT_EQ(after.elements, before.elements);
    const std::set<int> invalid_before = reported(*found, kInvalidTriangle);
    const std::set<int> invalid_after = reported(*mended, kInvalidTriangle);
    if (reaches_none) {
      EXPECT_EQ(invalid_after.size(), after.elements.size());
    }
    int turned_invalid = 0, folded = 0, lowered = 0;
    for (int t = 1; t <= vx_count(after.elements); ++t) {
      const double was = least_jacobian(before, before.elements[t - 1]);
      const double is = least_jacobian(after, after.elements[t - 1]);
      turned_invalid += invalid_after.contains(t) && !invalid_before.contains(t);
      folded += was > 0 && !(is > 0);
      lowered += is < was;
    }
    EXPECT_EQ(turned_invalid, 0);
    EXPECT_EQ(folded, 0);
    if (reaches_none) {
      EXPECT_EQ(lowered, 0);
    }
  }
}

// Thin rings whose wide elements their arcs fold, on planes that count their evaluations: the search for the nodes'
// places evaluates them over and over. The host notes how many evaluations each of its polls follows.
struct counted_rings_run : mesher_run {
  static constexpr int kRings = 20;

  counted_rings_run() {
    for (int ring = 0; ring < kRings; ++ring) {
      vornix_cad_face* const face = model.face([this, z = 1.0 * ring](double u, double v) {
        ++evaluations;
        return example::surface_point{{u, v, z}, {1, 0, 0}, {0, 1, 0}};
      });
      model.arc(face, {0, 0}, 1, 0, 2 * kPi);
      model.arc(face, {0, 0}, kHole, 2 * kPi, 0);
    }
    set({{"element_order", "quadratic"},
         {"use_dravel", "no"},
         {"physical_size_mode", "global"},
         {"geometric_size_mode", "none"},
         {"global_physical_size", "0.9"},
         {"max_size", "0.9"},
         {"max_number_of_threads", "1"}});
    vornix_kelvra_set_interrupt_callback(session(), poll, this);
  }

  static vornix_status poll(int32_t* stop, void* self) {
    counted_rings_run& run = *static_cast<counted_rings_run*>(self);
    run.stretches.insert(run.evaluations - std::exchange(run.evaluations_at_last_poll, run.evaluations));
    *stop = 0;
    return VORNIX_OK;
  }

  long evaluations = 0, evaluations_at_last_poll = 0;
  std::multiset<long> stretches;  // of evaluations between two polls
};

// The mending is most of the evaluations of this run, and polls the host as it goes: a stop that comes during it is
// heard after a small share of its work. The stretches that the run without it has too are not the mending's.
TEST(QuadraticRun, TheMendingPollsTheHostAsItGoes) {
  counted_rings_run plain, mended;
  ASSERT_EQ(plain.compute({{"correct_jacobian", "no"}}), VORNIX_WARNING) << plain.log();
  ASSERT_GE(mended.compute(), VORNIX_OK) << mended.log();
  const long mending = mended.evaluations - plain.evaluations;
  ASSERT_GT(mending, plain.evaluations);

  std::multiset<long> own = mended.stretches;
  for (const long stretch : plain.stretches) {
    if (const auto same = own.find(stretch); same != own.end()) own.erase(same);
  }
  ASSERT_FALSE(own.empty());
  EXPECT_LT(*own.rbegin(), mending / 5);
}

TEST(QuadraticRun, TwinNodesStayImagesOfEachOtherThroughTheCorrections) {
  for (const char* respect_geometry : {"yes", "no"}) {
    annulus_run run;
    vornix_cad_face *const low = run.add(0), *const high = run.add(1);
    vornix_cad_add_face_periodicity(run.model.cad(), 1, 2);
    for (const int i : {1, 2}) {
      const vornix_cad_edge *a = vx_get(vornix_cad_face_get_edge, low, i),
                            *b = vx_get(vornix_cad_face_get_edge, high, i);
      const int id_a = vx_get(vornix_cad_edge_get_id, a), id_b = vx_get(vornix_cad_edge_get_id, b);
      vornix_cad_add_edge_periodicity(run.model.cad(), 1, id_a, 2, id_b, 1);
      vornix_cad_add_point_periodicity(run.model.cad(), id_a, vx_get(vornix_cad_edge_get_extremities, a)[0], id_b,
                                       vx_get(vornix_cad_edge_get_extremities, b)[0]);
    }
    ASSERT_EQ(run.compute({{"jacobian_respect_geometry", respect_geometry}}), VORNIX_OK) << run.log();

    const mesh_snapshot mesh = run.snapshot();
    const std::set<int> off_geometry = reported(run, kOffGeometry);
    std::map<int, std::vector<int>> classes;
    for (int v = 1; v <= vx_count(mesh.points); ++v) {
      classes[vx_get(vornix_mesh_get_vertex_periodic_id, run.mesh(), v)].push_back(v);
    }
    for (const auto& [id, twins] : classes) {
      ASSERT_EQ(twins.size(), 2u) << id;
      const vec3 offset = mesh.vertex(twins[1]) - mesh.vertex(twins[0]);
      EXPECT_LT(std::hypot(offset.x, offset.y), 1e-9);
      EXPECT_EQ(off_geometry.contains(twins[0]), off_geometry.contains(twins[1]));
    }
  }
}

}  // namespace
