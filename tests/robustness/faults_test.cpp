// Whichever allocation or callback goes wrong, a run ends with a failure, a reported gap or a whole mesh, and the
// session can mesh again. The sanitizers watch for the rest.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "robustness/faulty_run.h"

namespace {

// The moments tried are spread evenly over a run. VORNIX_FAULT_TRIALS asks for more: a million tries them all.
int64_t trial_count(const fault& fault) {
  if (const char* wanted = std::getenv("VORNIX_FAULT_TRIALS")) return std::max(1, std::atoi(wanted));
  return fault.site == fault_site::allocation ? 10 : 2;
}

// VORNIX_FAULT_KINDS, a list of fault names separated by commas, narrows a long sweep to those kinds.
bool is_wanted(const fault& fault) {
  const char* wanted = std::getenv("VORNIX_FAULT_KINDS");
  if (!wanted) return true;
  for (std::string_view rest = wanted; !rest.empty();) {
    const size_t comma = std::min(rest.find(','), rest.size());
    if (rest.substr(0, comma) == fault.name) return true;
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  return false;
}

using Faults = testing::TestWithParam<scenario>;

TEST_P(Faults, AreSurvivedAndNeverHidden) {
  for (const fault& fault : faults()) {
    if (!is_wanted(fault)) continue;
    faulty_run reference(GetParam(), fault);
    ASSERT_EQ(reference.compute_without_fault(), VORNIX_OK) << reference.log();
    const mesh_report expected = reference.report();
    ASSERT_TRUE(is_sound_solid(expected, 2));

    const int64_t stride = 1 + reference.calls() / trial_count(fault);
    for (int64_t n = 1 + stride / 2; n <= reference.calls(); n += stride) {
      SCOPED_TRACE(testing::Message() << fault.name << " at call " << n);
      faulty_run run(GetParam(), fault);
      const vornix_status status = run.compute_with_fault_at(n);
      EXPECT_TRUE(run.is_honest(status, expected)) << "status " << status << "\n" << run.log();
      if (status == VORNIX_OK) continue;
      ASSERT_EQ(run.compute_without_fault(), VORNIX_OK) << run.log();
      EXPECT_TRUE(run.snapshot() == reference.snapshot());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Faults, testing::ValuesIn(scenarios()), testing::PrintToStringParamName());

// The uv curve of an edge that the host cannot evaluate inside its range, though it can at the ends.
struct blind_curve {
  core_callback<vornix_curve_fn> host;
  double from, to;

  static vornix_status evaluate(double t, double* uv, double* dt, double* dtt, void* data) {
    const auto& blind = *static_cast<const blind_curve*>(data);
    if (blind.from < t && t < blind.to) return VORNIX_ERROR;
    return blind.host.function(t, uv, dt, dtt, blind.host.data);
  }
};

// Were the repair to take such a curve for its chord, the faces around it would no longer meet, and the run would not
// say so.
TEST(CurveFaults, ACurveThatFailsBetweenItsEndsFailsTheRun) {
  const scenario& cone = scenarios()[0];
  for (int blinded = 0;; ++blinded) {
    SCOPED_TRACE(testing::Message() << "edge " << blinded);
    mesher_run run;
    cone.prepare(run);
    std::vector<vornix_cad_edge*> edges;
    for (const auto& face : run.model.cad()->faces) {
      for (const auto& edge : face->edges) edges.push_back(edge.get());
    }
    if (blinded == vx_count(edges)) break;
    vornix_cad_edge& edge = *edges[blinded];
    const double margin = 0.1 * (edge.tmax - edge.tmin);
    blind_curve blind{edge.curve, edge.tmin + margin, edge.tmax - margin};
    edge.curve = {blind_curve::evaluate, &blind};
    EXPECT_LT(run.compute(), 0) << run.log();
  }
}

// One failed evaluation in the curve march moves the cone's cut to u = 5.19, so that the host's seam at 2 pi lies
// inside the face and the pole side is one segment 297 degrees long in uv. A bridge across the cut that stopped at the
// seam's vertex left the forcing of the last fronts to join the pole at 2 pi to the base at the cut: triangles sound
// in uv that face inwards in space, in a run that reported success.
TEST(PoleFaults, AFullQuadConeWithItsCutMovedIsNotFolded) {
  const scenario& full_quad = *std::ranges::find(scenarios(), std::string_view("FullQuad"), &scenario::name);
  const fault& curve_fails = *std::ranges::find(faults(), std::string_view("CurveFails"), &fault::name);
  faulty_run reference(full_quad, curve_fails);
  ASSERT_EQ(reference.compute_without_fault(), VORNIX_OK) << reference.log();
  constexpr int64_t kCallThatMovesTheCut = 81;
  faulty_run run(full_quad, curve_fails);
  const vornix_status status = run.compute_with_fault_at(kCallThatMovesTheCut);
  EXPECT_TRUE(run.is_honest(status, reference.report())) << "status " << status << "\n" << run.log();
}

}  // namespace
