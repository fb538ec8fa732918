#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/allocator.h"
#include "fuzz/script.h"
#include "support/process_limits.h"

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

// A script for each road, and how a run shows that it took the road: a text of its log, or else a mesh other than the
// one made without the road's commands.
struct road {
  const char* name;
  const char* model;
  const char* commands;
  const char* shows = nullptr;
};

constexpr road kRoads[] = {
    {"mesh", "", "model_mesh 4 1; tag_by_normal 0; mesh_sharp_edges 1; mesh_corner 0; mesh_quadratic 0; set verbose 3",
     "Mesh2CAD summary"},
    {"mesh-damaged", "", "mesh_cube; mesh_repeat 2; mesh_cut 3; mesh_flip 4; mesh_fin 1 0.1; mesh_require 5",
     "intersection(s) may be still present"},
    {"hybrid", "hybrid_box 2", "", "Creating CAD from hybrid CAD definition"},
    {"volume-gradation", "box 0 0 0 1 1 0.2; physical_map 3 0 0.02 0.12", "set volume_gradation 1.3"},
    {"volume-proximity", "drilled_box 0.5 0.5 0.8 0.2", "set use_volume_proximity yes; set volume_proximity_layers 2"},
    {"surface-proximity", "strips 0.05 0", "set use_surface_proximity yes; set surface_proximity_ratio 0.5"},
    {"patch-independent", "strips 0.1 0; group_faces 3 5", "set allow_patch_independent yes",
     "Detected 1 distinct hyperpatch(es)"},
    {"cad-periodicity", "box 0 0 0 1 1 1", "periodic 1 2 0 3; set verbose 3", "Number of periodic specifications : 1"},
    {"mesh-periodicity", "", "mesh_cube; tag_by_normal 0; mesh_periodic 1 2 0 1; set verbose 3",
     "Number of periodic specifications : 1"},
};

// Given FUZZ_SEED_DIRECTORY, the tests write each script they run there, one file each, as a seed of the fuzzer's
// corpus: the roads as "road-NAME", the mended faults below as "TABLE-N". .ci/run runs the fuzz target over them.
void write_seed(const std::string& name, const std::string& script) {
  const char* directory = std::getenv("FUZZ_SEED_DIRECTORY");
  if (!directory) return;
  std::string lines = script;
  std::ranges::replace(lines, ';', '\n');
  std::ofstream(std::filesystem::path(directory) / name) << lines << '\n';
}

void write_seed(const char* table, size_t index, const std::string& script) {
  write_seed(std::string(table) + '-' + std::to_string(index + 1), script);
}

TEST(FuzzScripts, ReachEveryRoad) {
  for (const road& road : kRoads) {
    const std::string script = std::string(road.model) + "; " + road.commands;
    const script_result result = run_script(script);
    EXPECT_GE(result.status, VORNIX_OK) << road.name << '\n' << result.log;
    EXPECT_GT(result.elements, 0) << road.name;
    EXPECT_EQ(result.defect, "") << road.name;
    if (road.shows) {
      EXPECT_NE(result.log.find(road.shows), std::string::npos) << road.name << '\n' << result.log;
    } else {
      EXPECT_NE(result.elements, run_script(road.model).elements) << road.name;
    }
    write_seed("road-" + std::string(road.name), script);
  }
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
    // The hybrid road gave the context its carried maps with deleters of another function type, which the context then
    // called through its own: undefined, and caught by the sanitizer of function types.
    "hybrid_box 0",
};

// Far above what any of these runs needs (under 100000), so that one that runs away fails instead of filling the
// machine's memory.
constexpr int64_t kAllocationBudget = 2'000'000;

TEST(FuzzScripts, MendedRunsGiveNoDefect) {
  for (size_t i = 0; i < std::size(kMendedRuns); ++i) {
    const char* script = kMendedRuns[i];
    write_seed("mended", i, script);
    vx_allocator_fail_at(kAllocationBudget);
    const script_result result = run_script(script);
    EXPECT_TRUE(vx_allocator_failure_pending()) << script;
    vx_allocator_fail_at(0);
    EXPECT_NE(result.status, VORNIX_NO_MEMORY) << script;
    EXPECT_EQ(result.defect, "") << script;
  }
}

// Runs that once took minutes or filled the machine's memory, with the cause. Each must end with a mesh, a reported gap
// or a clear error. Where the intersection corrections keep finding work they end on their budget, which is at least
// 15 seconds by default; a short one keeps these runs quick and shows that the budget holds.
struct bounded_run {
  const char* cause;
  const char* script;
  const char* refusal = nullptr;  // what the log says of a run refused at once
  vornix_status refused_with = VORNIX_NO_MEMORY;
};

constexpr const char* kShortBudget = "; set surface_intersections_processing_max_cost 0.1";
// Far above what any of them needs.
constexpr int64_t kBoundedRunAllocations = 30'000'000;

constexpr bounded_run kBoundedRuns[] = {
    // A gradation of nan and a minimal size of -1 are refused now, and the run meshes at the sizes it can hold. Both
    // faces are slivers by their shape and neither folds, so both stay as they were: the second is meshed, and the
    // first, with two CAD edges very close to each other, is reported.
    {"ridges refined to 0.05 on a model a million long asked for 1e8 segments, which filled 16 GB",
     "pentagon 14 1.02 0 0 1.00001 -0.3 0 1 1 1 1; set size_on_ridges 0.05; scale 0.1; "
     "set process_sliver_patches_recognition yes; edge_id 0 3; bend_edge 14 0.2 1e-4; set gradation nan; "
     "repeat_edge 5 1; set min_size -1; set physical_size_mode local; scale 1e6; "
     "pentagon 20 0 -1 0 0.5 1e-5 1 1e-9 0.7 0 0.5",
     "The CAD face with id 1 cannot be meshed", VORNIX_WARNING},
    {"a size of 1e-4 on a unit box asked for 6e8 elements, which filled the memory face by face",
     "box 0 0 0 1 1 1; set global_physical_size 1e-4; set min_size 1e-9", "The sizes ask for at least"},
    {"inserting corrections entered long triangles over and over, and one query walked ten million stale entries; "
     "and the corrections of the repeated strips moved the same few vertices to where they already stood, thousands of "
     "times a round, each time checking their fans and entering them in the grid again",
     "strips -1e-4 -1e-6; split_edge 20 0.001; strips -1e-4 0.01; set optimisation_level low; drop_face 9; "
     "strips -1e-4 -1e-6; set use_dravel no; ripple_face 3 0.2; split_edge 20 0.001; "
     "set use_updatable_for_intersection_prevention yes; pentagon 20 0 -1 0 0.5 1e-5 -0.3 1e-9 1.00001 0 0.5; "
     "edge_id 0 3; point_id 28 9"},
    {"the projection recounted crossings through every cell of triangles that cover much of the grid",
     "set use_scaled_jacobian no; move_ends 7 1 0 0.2 1e-8; scale 0.1; degenerated 3 1; "
     "set process_sliver_patches_recognition yes; set physical_size_mode local; torus 1 0 0.5 0 0.5 0.999; "
     "pentagon 14 1.02 0 0 0.5 -0.3 0 0.5 1 1 1.00001; unsew; pentagon 14 1.02 0 0 0.5 -0.3 0 0.5 1 1 1.00001; "
     "set size_on_ridges 0.05r; impose_edge 17 5 0 0; edge_id 0 4; cylinder 0.999 0.5 1e-9 23 0.01 2; flatten 1; "
     "compute_twice; set chordal_error 1e30; set element_order quadratic; line_wire 0.5 0 1.00001 1e-5 1.02 -0.3; "
     "bend_edge 28 0.2 0.01"},
    {"the same, on a flattened sphere among strips and a torus",
     "sphere 0.999 0.5 0.999 28 0; flatten 0.5; edge_id 0 4; split_edge 1 0.001; line 0 0.001 1e-9 0.75 0.001 1; "
     "drop_face 6; cylinder 0.999 1.00001 0.999 6 1 1e-8; strips -1e-4 -1e-6; set optimisation_level low; "
     "loop 13 0.5 1 1 0.5 0.25 0.5; edge_id 0 4; set cad_kernel quarn; edge_id 0 3; flip_face 6; "
     "torus 1 0 0.5 0 0.5 -1; curves3d 0; declare_domain 1 0 1"},
    // The torus has no tube, and so its surface no area. All its triangles lay on each other, the corrections split
    // its seams down to the support points of their curves within one round, and every later round found the same
    // half million crossings that no change could part, until the budget ended. Such a face is refused now.
    {"every correction asked the CAD whether its points lie inside a face of four thousand border points",
     "torus 1 0 0.5 0 0.5 0; pentagon 14 1.02 0 0 0.5 -0.3 0 0.5 1 1 1.00001; unsew; "
     "set element_generation full_quad; set optimize_thin_strips no; pentagon 14 1.02 0 0 0.5 -0.3 0 1 1 0 1; "
     "compute_twice; pentagon 14 1.02 0 0 0.5 -0.3 0 0.5 1 1 1.00001; unsew; "
     "set tiny_edge_avoid_surface_intersections no",
     "has no area", VORNIX_ERROR},
    {"the same, on a torus without a tube", "torus 1 2 0 0 0.5 0", "has no area", VORNIX_ERROR},
    // A rippled sphere of radius 0 has no area, and the samples that measure its box all fall on the nodes of the
    // ripples: the face measured nothing in space, so that every segment of its curves was too long there, and the
    // march halved each curve down to its depth limit. Such a face is now held to its uv conditions alone, and refused.
    {"the sliver-patch triangulation of a face with 130000 boundary points found nearly all of it in each insertion's "
     "cavity",
     "sphere 0 0.5 -1 10 0; ripple_face 6 -0.001; set process_sliver_patches_recognition yes", "has no area",
     VORNIX_ERROR},
    // Ripples of 1e-12 on a sphere drawn at a distance of 1 from the origin: the coordinates cannot hold its sizes.
    {"the same, with ripples of 1e-12",
     "sphere 0 0.5 -1 10 0; ripple_face 0 1e-12; set process_sliver_patches_recognition yes",
     "carry too few digits for the smallest size asked", VORNIX_ERROR},
    {"the same, with the surface's parameters stretched unevenly: the rounding of its derivatives summed to an area "
     "that a box of one point could not tell from a real one",
     "sphere 0 0.5 -1 10 0; ripple_face 6 -0.001; scale_uv 1.1 0.9; set process_sliver_patches_recognition yes",
     "has no area", VORNIX_ERROR},
    {"at enhanced precision the march put millions of points on the face, and the search for crossing boundary lines "
     "found most of them in a few cells",
     "sphere 0 0.5 -1 10 0; ripple_face 2 -1e-4; set enhance_precision yes", "has no area", VORNIX_ERROR},
    {"a hole wider than its box: the corrections inserted thousands of points, and each move of the projection then "
     "walked hundreds of thousands of grid entries",
     "drilled_box 1 0.5 2 0.1"},
    {"boundary layers on a model far smaller than the box that each size query searches: every query walked "
     "every cell of the index and its million slots, for over 300 seconds",
     "pentagon 14 1.02 0 0 1.00001 -0.3 0 1 1 1 1; set metric anisotropic; scale 0.1; "
     "triangle 17 0.999 2 0 0.001 0 0.5; physical_map 15 10 0.2 0.1; mark_ends 14 64; "
     "set process_sliver_patches_recognition yes; edge_id 0 3; "
     "bend_edge 14 0.2 1e-4; face_properties 10 1; set gradation nan; repeat_edge 5 1; physical_map 7 25 0.3 nan; "
     "set min_size -1; set use_dravel no; scale 1e-3; degenerated 3 1; ripple_face 7 1e-4; "
     "pentagon 20 0 -1 0 0.5 1e-5 1 1e-9 0.7 0 0.5; set size_on_ridges 0.05r"},
    {"the same, on a model whose queries' boxes take in most of the index: each walked tens of thousands of slots to "
     "find the same 542 segments",
     "rectangle 0 0 0 0 10 10; circle 0 0.5 0.5 1; physical_map 15 0 0.5 1e30; set metric anisotropic; scale 0.002"},
    // A repeated edge gives the sliver-patch triangulation of its face a vertex on each of the edge's points again.
    {"each vertex on a vertex, six times over, searched the whole triangulation of its face for a triangle that "
     "strictly holds it",
     "torus 0.5 2 0.999 1 0.5 1; first_id 3 7; vertices; set quadrilateral_planarity_threshold_value nan; "
     "size_map 20 3 0.3 0.5; pentagon 14 1.02 0 0 1.00001 -0.3 0 1 1 1 1; edge_id 0 3; forget_orientations 10; "
     "set ignore_3d_curve_issue no; set size_on_ridges 0.05r; edge_id 1 3; set gradation nan; repeat_edge 0 1; "
     "triangle 2 0 0 0.7 1 0.5 0.25; last_id 0 4; scale 0.1; set size_on_ridges 0.05r; scale 0.1; "
     "set process_sliver_patches_recognition yes; set gradation nan"},
    {"the same, on another model with a repeated edge",
     "rectangle 0 0 1 3 1e-4 2; cylinder -0.3 0.999 0.001 25 -1 -1; edge_properties 23 64; "
     "set process_sliver_patches_recognition yes; uv_ends 20 8 7; split_edge 10 0.999; size_map 6 3 0.2 0; "
     "bend_edge 14 -1e-4 1e-4; set required_entities clear; pentagon 14 1.02 0 0 0 -0.3 0 1 1 1 1; "
     "repeat_edge 5 1; unsew_face 0; pentagon 20 0 -1 0 0.5 1e-5 1 1e-9 0.7 0 0.5"},
    {"long thin triangles across the model: each checked move of the projection tested every item of the grid whose "
     "cells it met, thousands of them for each triangle of the ball, and read the corners of each, for 50 seconds",
     "drilled_box 0.5 1 1 0.2; pair_faces 8 0; pentagon 14 1.02 0 0 1.00001 1e-9 0 1 1 1 1; set gradation nan; "
     "repeat_edge 5 1; set min_size -1; set metric anisotropic; pentagon 14 1.02 0 0 1.00001 -0.3 0 1 1 1 1; "
     "edge_id 0 3; bend_edge 14 0.2 1e-4; set min_size -1; impose_edge 3 30 0 0; set physical_size_mode local; "
     "physical_map 11 3 0 1e30; scale 1e6; ripple_face 0 1e-4; repeat_edge 25 1; repeat_edge 5 1; set min_size -1; "
     "pentagon 20 0 -1 0 0.5 1e-5 1 1e-9 0.7 0 0.5"},
    {"the corrections spent their budget and the count of what they left its own, and then each checked move of the "
     "projection tested thousands of overlapping long triangles, with no bound, for minutes",
     "drilled_box 0.5 1 1 1.0001; set min_size -1; face_properties 6 1; box 1.00001 0.7 1e-5 1e-4 1 0.1; "
     "set absolute_jacobian_threshold_value 0.01; drilled_box 0.5 1 1 0.2; pair_faces 8 0; scale 0.1; "
     "repeat_edge 5 1; edge_id 0 3; set size_on_ridges 0.05r; move_face 20 1e-4 1e-12 -1e-6"},
    // About three hundred invalid quadratic triangles shared one vertex of a fan of some 450; each search for a node's
    // place walked round the whole fan, sampling every triangle again and testing every sample in full.
    {"the node searches of second order resampled the same triangles and judged every folded sample on all twenty "
     "Jacobian points",
     "set size_on_ridges 0.05r; disc -1 1 0 7 0.5; bend_edge 14 0.2 1e-4; repeat_edge 3 1; "
     "pentagon 20 0 -1 0 0.5 1e-5 1 1e-9 0.7 0 0.5; forget_orientations 28; set element_order quadratic; "
     "set create_tag_on_collision no; set gradation 2.5; set gradation 1.3; pair_faces 8 0; "
     "pentagon 14 1.02 0 0 1.00001 1e-9 0 1 1 1 1; bend_edge 14 0.2 1e-4; set gradation nan; set gradation 1; "
     "repeat_edge 0 1; uv_ends 17 1 2; torus 0.5 2 0.999 1 0.5 1; first_id 3 7; set gradation nan"},
};

// Each run takes some 60 MB, 700 under the address sanitizer. Should the library's bounds on memory break, a run would
// fill the machine's memory before the bound on allocations stopped it: within this room it fails the test instead.
// The sanitizers reserve more address space than any limit of it would leave, and are held to resident memory.
#if defined(VORNIX_TEST_SANITIZED)
constexpr double kMostResidentBytes = 4e9;
#else
constexpr double kAddressSpaceRoom = 2e9;
#endif

TEST(FuzzScripts, RunsEndInBoundedTimeAndMemory) {
#if defined(VORNIX_TEST_SANITIZED)
  const resident_memory_guard guard(kMostResidentBytes);
#else
  const lowered_limit address_space(RLIMIT_AS, static_cast<rlim_t>(address_space_in_use() + kAddressSpaceRoom));
  ASSERT_TRUE(address_space.lowered());
#endif
  for (size_t i = 0; i < std::size(kBoundedRuns); ++i) {
    const auto& [cause, script, refusal, refused_with] = kBoundedRuns[i];
    write_seed("bounded", i, std::string(script) + kShortBudget);
    vx_allocator_fail_at(kBoundedRunAllocations);
    const script_result result = run_script(std::string(script) + kShortBudget);
    EXPECT_TRUE(vx_allocator_failure_pending()) << cause;
    vx_allocator_fail_at(0);
    EXPECT_EQ(result.defect, "") << cause;
    if (refusal) {
      EXPECT_EQ(result.status, refused_with) << cause;
      EXPECT_NE(result.log.find(refusal), std::string::npos) << cause << '\n' << result.log;
    } else {
      EXPECT_GE(result.status, VORNIX_OK) << cause << '\n' << result.log;
    }
  }
}

// Scripts that the mesher once failed on, with what went wrong. Each must now mesh, with the status given.
struct fuzz_finding {
  const char* fault;
  const char* script;
  vornix_status status = VORNIX_OK;
};

constexpr fuzz_finding kMendedFindings[] = {
    {"the line of a required triangle's side was split for the full quadrilaterals beside it, while the triangle, a "
     "polygonal face, kept it whole: 9 free sides on a closed cube",
     "mesh_cube; mesh_require 3; set element_generation full_quad"},
    {"boundary layers across the model took a slot of their index per segment of a circle and per cell, 0.5 GB here",
     "rectangle 0 0 0 0 10 10; circle 0 0.5 0.5 1; physical_map 15 0 0.5 1e30; set metric anisotropic"},
    {"a required or ridge input edge that bounds no face, a wire, was continued across the surface like a ridge from "
     "its end on no face, which the graph of face sides does not hold, and the run ended with -1 and no word",
     "mesh_cube; mesh_vertex 2 2 2; mesh_vertex 3 2 2; mesh_edge 8 9; mesh_ridge 0; mesh_edge 8 0; "
     "mesh_require_edge 1"},
    {"a second-order node moved to mend an element of a periodic face whose neighbour there had no twin, the face "
     "having lost an element to another tag, failed the whole run with -1 and no word; the move is refused now, and "
     "the run ends with the warnings of the periodicity that could not be matched",
     "mesh_cube; tag_by_normal 0; set element_generation full_quad; mesh_tag 8 8; set element_order quadratic; "
     "mesh_periodic 1 2 0 1; set global_physical_size 0.05r",
     VORNIX_WARNING},
    {"a shape factor of 0 for the sliver detection was taken, and the detection, which cannot run with it, failed the "
     "run with -1 and no word; the value is refused where it is set, and the run keeps the default",
     "set eps_sliver_shape_factor 0; strips 1e-5 1e-4; set process_sliver_patches_recognition yes"},
};

TEST(FuzzScripts, MendedFindingsMesh) {
  for (size_t i = 0; i < std::size(kMendedFindings); ++i) {
    const auto& [fault, script, status] = kMendedFindings[i];
    write_seed("finding", i, script);
    const script_result result = run_script(script);
    EXPECT_EQ(result.status, status) << fault << '\n' << result.log;
    EXPECT_GT(result.elements, 0) << fault;
    EXPECT_EQ(result.defect, "") << fault;
  }
}

// Scripts whose runs once failed without a message, or with the status of exhausted memory; each now says why.
struct explained_failure {
  const char* fault;
  const char* script;
  const char* reason;
};

constexpr explained_failure kExplainedFailures[] = {
    {"an input mesh with a vertex at 1e300, finite but beyond the square root of the largest number, gave lengths "
     "that are not finite to the flattening of its faces, and the run ended with -1 and no word",
     "mesh_sphere 1; mesh_spoil 5 0 1e300", "too large to measure distances with"},
    {"a map of face approximations with ratios, which the translation from a hybrid CAD does not take, ended the run "
     "with -5 and no word",
     "hybrid_box 3; size_map 20 1 1e30 0.3", "The size map of type 20 cannot be carried onto the preprocessed CAD"},
    {"without topology processing the CAD made from a hybrid CAD has no output to carry the maps onto, and the run "
     "ended "
     "with -5 and no word",
     "hybrid_box 1; set process_topology 0", "The element generation map cannot be carried onto the preprocessed CAD"},
    {"a polygonal face whose corners the repair of an input mesh merged cannot be written, and the run ended with -5 "
     "and no word",
     "mesh_vertex 1 1 0.001; mesh_grid 9; mesh_quadrangle 0 13 2 1; mesh_corner 0; mesh_require 1; set "
     "use_volume_proximity yes; set force_bad_surface_element_removal yes; set discard_input_2d_topology yes; "
     "mesh_sharp_edges 1; set process_3d_topology yes; mesh_tag 0 6; mesh_vertex 0 1 0; mesh_vertex 1 1 0.5; set "
     "verbose 3",
     "The polygonal face with id"},
};

TEST(FuzzScripts, FailuresSayWhy) {
  for (size_t i = 0; i < std::size(kExplainedFailures); ++i) {
    const auto& [fault, script, reason] = kExplainedFailures[i];
    write_seed("failure", i, script);
    const script_result result = run_script(script);
    EXPECT_EQ(result.status, VORNIX_ERROR) << fault;
    EXPECT_NE(result.log.find(reason), std::string::npos) << fault << '\n' << result.log;
    EXPECT_EQ(result.defect, "") << fault;
  }
}

}  // namespace
