#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "core/allocator.h"
#include "proximity/session.h"
#include "proximity/slab.h"
#include "proximity/thickness.h"

namespace {

// A session on a context of its own, which records the session's messages.
class session_host {
 public:
  session_host() {
    vornix_context_set_message_callback(context_.get(), record, &messages);
    session = vornix_proximity_session_new(context_.get());
  }

  int compute(const voxel_surface& surface, const std::vector<std::pair<const char*, const char*>>& options) {
    set(surface, options);
    return vornix_proximity_compute(session);
  }

  void set(const voxel_surface& surface, const std::vector<std::pair<const char*, const char*>>& options) {
    mesh_ = surface.mesh(context_.get());
    vornix_proximity_set_param(session, "accelerator", "o");
    for (const auto& [name, value] : options) EXPECT_EQ(vornix_proximity_set_param(session, name, value), 0) << name;
    EXPECT_EQ(vornix_proximity_set_mesh(session, mesh_.get()), 0);
  }

  double size(int vertex) {
    double value = -2;
    EXPECT_EQ(vornix_proximity_get_vertex_size(session, vertex, &value), 0) << vertex;
    return value;
  }

  bool heard(int number) const {
    return std::ranges::any_of(messages, [&](const auto& m) { return m.first == number; });
  }

  std::vector<std::pair<int, std::string>> messages;

 private:
  static vornix_status record(vornix_message* message, void* data) {
    int32_t number = 0;
    const char* text = "";
    const char* source = "";
    vornix_message_get_number(message, &number);
    vornix_message_get_text(message, &text);
    vornix_message_get_source(message, &source);
    EXPECT_STREQ(source, "VX-PROX3D");
    static_cast<decltype(messages)*>(data)->emplace_back(number, text);
    return VORNIX_OK;
  }

  vx_owned<vornix_context> context_{vornix_context_new()};
  vx_owned<vornix_mesh> mesh_;

 public:
  vx_prox_session* session = nullptr;  // the context's
};

voxel_surface slab_surface() {
  voxel_surface slab(voxel_surface::refined({0, 10}, 1), voxel_surface::refined({0, 10}, 1), {0, 1});
  slab.build([](vec3) { return true; });
  return slab;
}

// Walls 2 thick on either side of a slot 0.2 wide, all 4 deep and 4 long.
voxel_surface u_prism(double step) {
  voxel_surface prism(voxel_surface::refined({0, 2, 2.2, 4.2}, step), voxel_surface::refined({0, 2, 4}, step),
                      voxel_surface::refined({0, 4}, step));
  prism.build([](vec3 p) { return !(p.x > 2 && p.x < 2.2 && p.y > 2); });
  return prism;
}

bool inside_large_face(vec3 p) { return p.x > 0 && p.x < 10 && p.y > 0 && p.y < 10; }
bool mid_slot_wall(vec3 p) { return (p.x == 2 || p.x == 2.2) && p.y > 2.5 && p.y < 3.5 && p.z > 1 && p.z < 3; }

struct thickness_case {
  const char* label;
  std::vector<std::pair<const char*, const char*>> options;
  bool flipped;
  double expected;
};

TEST(ThicknessSession, FindsTheFacingWallAcrossTheSlab) {
  const thickness_case cases[] = {
      {"one layer", {}, false, 1},
      {"three layers grown by 1.2", {{"nb_layer", "3"}, {"gradation", "1.2"}}, false, 1 / 3.2},
      {"no layer, gradation 1.25", {{"nb_layers", "0"}, {"gradation", "1.25"}}, false, 1.25},
      {"half the triangles reversed", {}, true, 1},
  };
  for (const thickness_case& c : cases) {
    voxel_surface slab = slab_surface();
    if (c.flipped) slab.flip_half();
    session_host host;
    ASSERT_EQ(host.compute(slab, c.options), 0) << c.label;
    int checked = 0;
    for (size_t v = 0; v < slab.points.size(); ++v) {
      if (!inside_large_face(slab.points[v])) continue;
      EXPECT_NEAR(host.size(static_cast<int>(v) + 1), c.expected, 1e-12) << c.label << " at " << v + 1;
      ++checked;
    }
    EXPECT_EQ(checked, 2 * 81) << c.label;
  }
}

TEST(ThicknessSession, ReportsTheTrianglesTooFlatForTheirNormals) {
  // The 40 side faces of a slab 1e-5 thick split into 80 triangles 1 long and 1e-5 high.
  for (const auto& [thickness, expected] : {std::pair{1.0, ""}, std::pair{1e-5, " 80 bad normals\n"}}) {
    voxel_surface slab(voxel_surface::refined({0, 10}, 1), voxel_surface::refined({0, 10}, 1), {0, thickness});
    slab.build([](vec3) { return true; });
    session_host host;
    ASSERT_EQ(host.compute(slab, {}), 0) << thickness;
    std::vector<std::string> reports;
    for (const auto& [number, text] : host.messages) {
      if (text.find("bad normals") != std::string::npos) reports.push_back(text);
    }
    EXPECT_EQ(reports, *expected ? std::vector<std::string>{expected} : std::vector<std::string>{}) << thickness;
  }
}

TEST(ThicknessSession, CountsOnlyTheMaterialUnlessAskedOtherwise) {
  const voxel_surface prism = u_prism(0.5);
  for (const auto& [inside, expected] : {std::pair{"yes", 2.0}, std::pair{"", 0.2}}) {
    session_host host;
    ASSERT_EQ(host.compute(prism, {{"inside", inside}}), 0);
    int checked = 0;
    for (size_t v = 0; v < prism.points.size(); ++v) {
      if (!mid_slot_wall(prism.points[v])) continue;
      EXPECT_NEAR(host.size(static_cast<int>(v) + 1), expected, 1e-12) << "inside '" << inside << "' at " << v + 1;
      ++checked;
    }
    EXPECT_GT(checked, 0);
  }
}

// Walls beyond the useful size are not looked for: nearer ones give the same answers, the others more than it.
// The slab with one half of its top face cut loose, as from a model that was never sewn: that half has vertices of
// its own, which the rounding has lifted off the other half by `gap`.
voxel_surface unsewn_slab(double gap) {
  voxel_surface slab = slab_surface();
  std::map<int, int> copies;
  for (auto& triangle : slab.triangles) {
    const auto on_loose_half = [&](int v) { return slab.points[v - 1].z == 1 && slab.points[v - 1].x >= 5; };
    if (!std::ranges::all_of(triangle, on_loose_half)) continue;
    for (int& v : triangle) {
      const auto [copy, added] = copies.try_emplace(v, static_cast<int>(slab.points.size()) + 1);
      if (added) slab.points.push_back(slab.points[v - 1] + vec3{0, 0, gap});
      v = copy->second;
    }
  }
  return slab;
}

// Along the cut, each half's free edge lies on the other half, which no thickness separates from it. What it finds
// lies beyond the triangles that it touches, about a side of the mesh (1) away, and never at the rounding.
TEST(ThicknessSession, AFreeEdgeOnAnotherFaceTakesTheThicknessBeyondIt) {
  for (const double gap : {0.0, 1e-12, -1e-12}) {
    const voxel_surface slab = unsewn_slab(gap);
    session_host host;
    ASSERT_EQ(host.compute(slab, {}), 0);
    int cut = 0;
    for (size_t v = 0; v < slab.points.size(); ++v) {
      const vec3 p = slab.points[v];
      if (p.x != 5 || std::abs(p.z - 1) > 1e-9 || !inside_large_face(p)) continue;
      const double size = host.size(static_cast<int>(v) + 1);
      EXPECT_GT(size, 0.7) << "gap " << gap << " at " << v + 1;
      EXPECT_LE(size, 1 + 1e-9) << "gap " << gap << " at " << v + 1;
      ++cut;
    }
    EXPECT_EQ(cut, 2 * 9) << gap;
  }
}

TEST(ThicknessSession, LooksNoFartherThanAUsefulSize) {
  const voxel_surface prism = u_prism(0.5);
  for (const auto& [inside, expected] : {std::pair{"yes", 2.0}, std::pair{"", 0.2}}) {
    session_host host;
    host.session->data.largest_useful_size = 0.5;
    ASSERT_EQ(host.compute(prism, {{"inside", inside}, {"nb_layers", "2"}}), 0);
    for (size_t v = 0; v < prism.points.size(); ++v) {
      if (!mid_slot_wall(prism.points[v])) continue;
      const double size = host.size(static_cast<int>(v) + 1);
      if (expected / 2 < 0.5) {
        EXPECT_NEAR(size, expected / 2, 1e-12) << v + 1;
      } else {
        EXPECT_GT(size, 0.5) << v + 1;
      }
    }
  }
}

// A vertex's search walks the nodes around it, nearest first, and leaves out those whose triangles could not face it
// or be seen across the material: it costs about the same however far it may look and however fine the mesh. Thin
// walls finely meshed, with no bound on the distance, made each query walk all the triangles of its own face.
TEST(ThicknessSession, ASearchCostsAboutTheSameWhereverItLooks) {
  const struct {
    const char* label;
    voxel_surface surface;
    double expected;  // at the inner vertices of the large faces
  } cases[] = {
      {"slab 0.1 thick", {voxel_surface::refined({0, 3}, 0.05), voxel_surface::refined({0, 3}, 0.05), {0, 0.1}}, 0.1},
      {"slab 0.5 thick", {voxel_surface::refined({0, 3}, 0.05), voxel_surface::refined({0, 3}, 0.05), {0, 0.5}}, 0.5},
  };
  for (const auto& c : cases) {
    voxel_surface slab = c.surface;
    slab.build([](vec3) { return true; });
    session_host host;
    ASSERT_EQ(host.compute(slab, {}), 0) << c.label;
    const int vertices = static_cast<int>(slab.points.size());
    for (int v = 1; v <= vertices; ++v) {
      const vec3 p = slab.points[v - 1];
      if (p.x > 0 && p.x < 3 && p.y > 0 && p.y < 3 && (p.z == 0 || p.z == c.expected)) {
        EXPECT_NEAR(host.size(v), c.expected, 1e-12) << c.label << " at " << v;
      }
    }
    const double per_vertex = static_cast<double>(host.session->data.search_work) / vertices;
    EXPECT_LT(per_vertex, 1000) << c.label;
  }
}

// Two blocks that cross, as two parts of an assembly do: one surface of two components, which share no vertex.
// Moved `apart` along x, the upright block lies beside the other.
voxel_surface crossing_blocks(double step, double apart = 0) {
  voxel_surface across(voxel_surface::refined({0, 4}, step), voxel_surface::refined({0, 2}, step),
                       voxel_surface::refined({0.5, 1.5}, step));
  voxel_surface upright(voxel_surface::refined({1.5 + apart, 2.5 + apart}, step), voxel_surface::refined({0, 2}, step),
                        voxel_surface::refined({0, 2}, step));
  across.build([](vec3) { return true; });
  upright.build([](vec3) { return true; });
  const int offset = static_cast<int>(across.points.size());
  across.points.insert(across.points.end(), upright.points.begin(), upright.points.end());
  for (std::array<int32_t, 3> t : upright.triangles) {
    for (int32_t& v : t) v += offset;
    across.triangles.push_back(t);
  }
  return across;
}

// Where two parts cross, a node holds walls of both that lean several ways: its bounds as a whole let the query in
// though none of its walls faces the vertex across the material. The walls of one part leaning one way are bounded
// apart, and the query leaves such a node out: the crossing costs no more than the blocks side by side, where it
// cost twice as much.
TEST(ThicknessSession, TheCrossingOfTwoPartsCostsAboutWhatTheirWallsDo) {
  int64_t work[2] = {};
  for (const int crossing : {0, 1}) {
    const voxel_surface blocks = crossing_blocks(0.1, crossing ? 0 : 3);
    session_host host;
    ASSERT_EQ(host.compute(blocks, {}), 0);
    // The top of the lying block, away from the upright one and from its own sides, is 1 above its bottom.
    for (int v = 1; v <= static_cast<int>(blocks.points.size()); ++v) {
      const vec3 p = blocks.points[v - 1];
      if (p.z == 1.5 && p.x > 0.1 && p.x < 0.4 && p.y > 0.1 && p.y < 1.9) {
        EXPECT_NEAR(host.size(v), 1, 1e-12) << crossing << " at " << v;
      }
    }
    work[crossing] = host.session->data.search_work;
  }
  EXPECT_LT(2 * work[1], 3 * work[0]);
}

TEST(ThicknessSession, GivesTheSameAnswersOnAnyNumberOfThreads) {
  const voxel_surface prism = u_prism(0.2);
  ASSERT_GT(prism.points.size(), 2 * 1024u);  // a block of the search for each of several threads
  std::vector<double> answers[2];
  for (const int i : {0, 1}) {
    session_host host;
    host.session->data.threads = i == 0 ? 1 : 4;
    ASSERT_EQ(host.compute(prism, {{"inside", ""}}), 0);
    for (int v = 1; v <= static_cast<int>(prism.points.size()); ++v) answers[i].push_back(host.size(v));
  }
  EXPECT_TRUE(answers[0] == answers[1]);
}

// A host that answers "stop" from its nth poll on (0: never), and notes the work that the computation did before each.
struct stopping_host {
  static vornix_status poll(int32_t* stop, void* self) {
    stopping_host& host = *static_cast<stopping_host*>(self);
    const int64_t work = host.session->work;
    host.stretches.push_back(work - std::exchange(host.work_at_last_poll, work));
    *stop = host.stop_at != 0 && vx_count(host.stretches) >= host.stop_at;
    return VORNIX_OK;
  }

  vx_prox_session* session = nullptr;
  int stop_at = 0;
  int64_t work_at_last_poll = 0;
  std::vector<int64_t> stretches;  // of work before each poll
};

// The build of the octree and the searches ask the host in turn, on whichever thread, every period of work or so: a
// thread polls before its next query once its queries have done that much since its last poll. A stop fails the
// computation at once: no thread polls again.
TEST(ThicknessSession, AsksTheHostToStopWithinAPeriodOfWork) {
  const voxel_surface prism = u_prism(0.1);
  const struct { int threads, stop_at; } cases[] = {{1, 0}, {4, 0}, {1, 1}, {1, 4}, {4, 4}};
  for (const auto [threads, stop_at] : cases) {
    SCOPED_TRACE(testing::Message() << threads << " threads, stop at poll " << stop_at);
    session_host host;
    stopping_host asked{host.session, stop_at};
    host.session->interrupt = stopping_host::poll;
    host.session->interrupt_data = &asked;
    host.session->data.threads = threads;
    const int status = host.compute(prism, {});
    if (stop_at != 0) {
      EXPECT_EQ(status, -1);
      EXPECT_TRUE(host.session->interrupted);
      EXPECT_EQ(vx_count(asked.stretches), stop_at);
      continue;
    }
    ASSERT_EQ(status, 0);
    // A query of this prism visits some tens of thousands of nodes and links, well within a period, which it can
    // overrun once; each thread overruns on its own.
    constexpr int64_t kLongestStretch = 2 * vx_prox_work_per_poll;
    ASSERT_GT(vx_count(asked.stretches), 100);
    EXPECT_LE(std::ranges::max(asked.stretches), threads * kLongestStretch);
  }
}

// A search that cannot run leaves the caller's sizes alone rather than answer the box everywhere.
TEST(ThicknessSession, FailsOnAMeshItCannotRead) {
  voxel_surface broken({0, 1}, {0, 1}, {0, 1});
  broken.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  broken.triangles = {{1, 2, 4}};
  session_host host;
  EXPECT_EQ(host.compute(broken, {}), -1);
}

// Memory that runs out anywhere in the search is said to, with -5, which the run reports; a failure of the search
// itself, -1, would let the run go on with sizes blind to the thickness. On four threads, the last allocations are
// those of the search, some on the threads that it starts: the queues of their queries.
TEST(ThicknessSession, SaysSoWhenMemoryRunsOut) {
  const struct {
    double step;
    int threads;
    int64_t last;
  } cases[] = {{0.5, 1, 0}, {0.2, 4, 100}};
  for (const auto [step, threads, last] : cases) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const voxel_surface prism = u_prism(step);
    constexpr int64_t kFar = int64_t{1} << 40;
    session_host counted;
    counted.set(prism, {});
    counted.session->data.threads = threads;
    vx_allocator_fail_at(kFar);
    ASSERT_EQ(vornix_proximity_compute(counted.session), 0);
    const int64_t calls = kFar - vx_allocator_countdown();
    vx_allocator_fail_at(0);
    ASSERT_GT(calls, std::max<int64_t>(20, last));
    for (int64_t n = last == 0 ? 1 : calls - last; n <= calls; ++n) {
      session_host host;
      host.set(prism, {});
      host.session->data.threads = threads;
      vx_allocator_fail_at(n);
      const int status = vornix_proximity_compute(host.session);
      const bool failed = !vx_allocator_failure_pending();
      vx_allocator_fail_at(0);
      EXPECT_EQ(status, failed ? -5 : 0) << "allocation " << n << " of " << calls;
    }
  }
}

// Three sheets on one edge: its vertices have no thickness and answer the smallest side of the box.
TEST(ThicknessSession, AVertexOfANonManifoldEdgeAnswersTheSmallestSide) {
  voxel_surface sheets({0, 1}, {0, 1}, {0, 1});
  sheets.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 0.5}, {2, 2, 0}};
  sheets.triangles = {{1, 2, 3}, {1, 2, 4}, {2, 1, 5}, {3, 2, 6}};
  session_host host;
  ASSERT_EQ(host.compute(sheets, {}), 0);
  EXPECT_DOUBLE_EQ(host.size(1), 0.5);
  EXPECT_DOUBLE_EQ(host.size(2), 0.5);
}

TEST(ThicknessSession, TakesOptionsByTheirFirstLetter) {
  session_host host;
  vx_prox_session* s = host.session;
  EXPECT_EQ(vornix_proximity_set_param(s, "a", "o"), 0);
  EXPECT_EQ(s->data.mode, 'o');
  EXPECT_EQ(vornix_proximity_set_param(s, "anything", "T"), 0);
  EXPECT_EQ(s->data.mode, 'T');
  EXPECT_EQ(vornix_proximity_set_param(s, "nb_layer", "3"), 0);
  EXPECT_EQ(vornix_proximity_set_param(s, "nb_layers", "-1"), -1);
  EXPECT_EQ(s->data.nb_layers, 3);
  EXPECT_TRUE(host.heard(-99000436));

  EXPECT_EQ(vornix_proximity_set_param(s, "gradation", "5"), 0);
  EXPECT_EQ(s->data.gradation, 5);
  EXPECT_TRUE(host.heard(99000315));
  EXPECT_EQ(vornix_proximity_set_param(s, "gradation", "abc"), -1);
  EXPECT_NE(host.messages.back().second.find("(errno=22: "), std::string::npos);
  EXPECT_EQ(s->data.gradation, 5);

  EXPECT_EQ(vornix_proximity_set_param(s, "holes", "-1"), -1);
  EXPECT_EQ(vornix_proximity_set_param(s, "holes", "1"), 0);
  EXPECT_EQ(vornix_proximity_set_param(s, "inside", "0"), 0);
  EXPECT_EQ(s->data.inside, '0');
  EXPECT_EQ(vornix_proximity_set_param(s, "inside", ""), 0);
  EXPECT_EQ(s->data.inside, 0);
  EXPECT_EQ(vornix_proximity_set_param(s, "zoom", "1"), -1);
  EXPECT_TRUE(host.heard(-99000429));

  // Names and values of any length are cut to the message's capacity.
  const std::string long_value(10000, '7');
  EXPECT_EQ(vornix_proximity_set_param(s, "debug", "3"), 0);
  EXPECT_EQ(vornix_proximity_set_param(s, "verbose", long_value.c_str()), -1);
  EXPECT_LE(host.messages.back().second.size(), 4095u);
}

TEST(ThicknessSession, RefusesQueriesOutsideItsComputation) {
  session_host host;
  double size = 0;
  EXPECT_EQ(vornix_proximity_get_vertex_size(host.session, 1, &size), -1);
  EXPECT_TRUE(host.heard(-99000456));
  EXPECT_EQ(vornix_proximity_compute(host.session), -1);

  const voxel_surface slab = slab_surface();
  ASSERT_EQ(host.compute(slab, {}), 0);
  const int count = static_cast<int>(slab.points.size());
  EXPECT_EQ(vornix_proximity_get_vertex_size(host.session, 0, &size), -1);
  EXPECT_EQ(vornix_proximity_get_vertex_size(host.session, count + 1, &size), -1);
  EXPECT_TRUE(host.heard(-99000462));
  const vx_owned<vornix_context> other(vornix_context_new());
  EXPECT_EQ(vornix_proximity_set_mesh(host.session, slab.mesh(other.get()).get()), -1);

  host.session->data.vertex_sizes[1] = vx_prox_no_size;
  EXPECT_DOUBLE_EQ(host.size(1), 1);  // the smallest side of the box, unscaled
}

TEST(ThicknessSession, WritesItsSizes) {
  const std::string directory = testing::TempDir();
  voxel_surface triangle({0, 1}, {0, 1}, {0, 1});
  triangle.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.triangles = {{1, 2, 3}};
  session_host host;
  ASSERT_EQ(host.compute(triangle, {}), 0);
  ASSERT_EQ(vornix_proximity_write_vertex_sizes(host.session, directory.c_str()), 0);
  std::ifstream file(directory + "/debug_new.bb");
  std::string header, line;
  std::getline(file, header);
  EXPECT_EQ(header, "3 1 3 2");
  int lines = 0;
  while (std::getline(file, line)) ++lines;
  EXPECT_EQ(lines, 3);
  std::remove((directory + "/debug_new.bb").c_str());
}

TEST(ThicknessSession, OtherModesComputeNothing) {
  const voxel_surface slab = slab_surface();
  for (const char* mode : {"T", "x"}) {
    session_host host;
    ASSERT_EQ(host.compute(slab, {{"accelerator", mode}}), -1) << mode;
    double size = 0;
    EXPECT_EQ(vornix_proximity_get_vertex_size(host.session, 1, &size), -1);
  }
}

}  // namespace
