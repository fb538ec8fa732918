#include <gtest/gtest.h>

#include "core/allocator.h"
#include "fuzz/script.h"

namespace {

TEST(FuzzScripts, DescribeModelsAndDamageThem) {
  const script_result box = run_script("box 0 0 0 1 1 1");
  const script_result open = run_script("box 0 0 0 1 1 1; drop_face 2");
  const script_result fine = run_script("box 0 0 0 1 1 1; physical_map 3 0 0.05 0.05");
  for (const script_result& result : {box, open, fine}) EXPECT_EQ(result.status, VORNIX_OK) << result.log;
  EXPECT_GT(open.elements, 0);
  EXPECT_LT(open.elements, box.elements);
  EXPECT_GT(fine.elements, 4 * box.elements);
}

// Runs that once handed out a mesh with a fault, ran out of memory or for minutes; each is the smallest script that
// showed it.
constexpr const char* kMendedRuns[] = {
    // Polygonal faces whose corners all have the unset point id.
    "cylinder 0 0 0 0 1 1; set use_dravel no; polygonal_face 0 0 1.02 0.25 1e-8",
    "capped_cone 1 0 0 11 2 0.5 1; set use_dravel no; polygonal_face 0.001 1 1 0.01 0.999",
    // A sliver polygon on the box's own points, whose width once sized the box's edges.
    "drilled_box 0.5 0.5 1 1; polygonal_face 0 0 1.02 0.25 1e-8 1 1",
    // Two edges that lie on each other: the repairs of crossing boundary lines refined them to tens of thousands of
    // points within one sweep, which the face mesher then failed to insert pass after pass.
    "disc 0 2 0 23 1; disc 1 0 0.5 7 0.01; line 0 0.1 0.1 1 1e-5 0; repeat_edge 17 1; drop_edge 17; drop_edge 0; "
    "set global_physical_size 0.05r; set optimisation_level low; set gradation 1.3; set element_generation full_quad",
    "disc 1 1.02 1.00001 5 0.5; disc 0.999 1e-9 2 0 1; repeat_edge 1 0; circle 1 0.50001 0 0.25 0; "
    "trim_edge 28 0 -1e-4; set global_physical_size 0.05r; set min_size 0.005r; set element_generation full_quad",
    "disc 0.7 0.5 0 4 1e-8; disc 1 1.02 0.5 3 0.999; trim_edge 9 -1e-6 0.05; ripple_face 1 -0.01; repeat_edge 3 1; "
    "set element_generation full_quad",
    // A sphere flattened to a disc, whose seams fold back at the rim: their points were stripped from the tip inwards
    // down to the poles, so that the model measured a thousandth of its size and every relative size with it.
    "sphere 1.00001 0 0 4 1; flatten 1e-8",
    "sphere 0 0 0 0 1; flatten 1e-6",
};

// Far above what any of these runs needs (under 100000), so that one that runs away fails instead of filling the
// machine's memory.
constexpr int64_t kAllocationBudget = 2'000'000;

TEST(FuzzScripts, MendedRunsGiveNoDefect) {
  for (const char* script : kMendedRuns) {
    vx_allocator_fail_at(kAllocationBudget);
    const script_result result = run_script(script);
    EXPECT_TRUE(vx_allocator_failure_pending()) << script;
    vx_allocator_fail_at(0);
    EXPECT_NE(result.status, VORNIX_NO_MEMORY) << script;
    EXPECT_EQ(result.defect, "") << script;
  }
}

// Scripts that the mesher once failed on, with what went wrong. Each must now mesh.
struct fuzz_finding {
  const char* fault;
  const char* script;
};

constexpr fuzz_finding kMendedFindings[] = {
    {"boundary layers across the model took a slot of their index per segment of a circle and per cell, 0.5 GB here",
     "rectangle 0 0 0 0 10 10; circle 0 0.5 0.5 1; physical_map 15 0 0.5 1e30; set metric anisotropic"},
};

TEST(FuzzScripts, MendedFindingsMesh) {
  for (const auto& [fault, script] : kMendedFindings) {
    const script_result result = run_script(script);
    EXPECT_EQ(result.status, VORNIX_OK) << fault << '\n' << result.log;
    EXPECT_GT(result.elements, 0) << fault;
    EXPECT_EQ(result.defect, "") << fault;
  }
}

}  // namespace
