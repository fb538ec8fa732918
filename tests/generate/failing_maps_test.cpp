// A host's size map that fails in a first run: which map and where is said once, and the run ends as the hosts' guide
// says, with the map's own status where the lines are sized and without the face where one is meshed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sized_run.h"
#include "vornix/kelvra.h"

namespace {

struct failing_map {
  int type;
  vornix_status answer;
  bool inside_only;  // fails only inside the square (0.3, 0.7)^2 of the first face, off every line
  vornix_status expected;
  const char* named;  // the text that names the map, or null
  bool no_metric = false;  // answers a tensor that is not positive definite where it fails, which is no failure of it

  bool fails_at(const double* p) const {
    return !inside_only || (p[0] > 0.3 && p[0] < 0.7 && p[1] > 0.3 && p[1] < 0.7);
  }
};

vornix_status answer_in_space(const double* xyz, double* out, void* data) {
  const failing_map& map = *static_cast<const failing_map*>(data);
  constexpr double kMetric[] = {100, 0, 0, 100, 0, 100};  // sizes of 0.1
  constexpr double kNotPositive[] = {-100, 0, 0, 100, 0, 100};
  if (map.type == VORNIX_SIZEMAP_SPACE_METRIC)
    std::copy_n(map.no_metric && map.fails_at(xyz) ? kNotPositive : kMetric, 6, out);
  else
    *out = 0.1;
  return map.fails_at(xyz) ? map.answer : VORNIX_OK;
}

// The faces' parameters may be alike: the second face never fails.
vornix_status answer_on_face(int32_t face, const double* uv, double* size, void* data) {
  *size = 0.1;
  const failing_map& map = *static_cast<const failing_map*>(data);
  return map.fails_at(uv) && (face == 1 || !map.inside_only) ? map.answer : VORNIX_OK;
}

size_t count(const std::string& log, std::string_view text) {
  size_t found = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
  return found;
}

TEST(FailingMaps, EndTheRunWithTheirStatusOrLoseTheFaceAndAreNamedOnce) {
  constexpr const char* kInSpace = "Error : the size map in space fails at (";
  constexpr const char* kOnFaces = "Error : the size map on faces fails on face ";
  const failing_map cases[] = {
      // Asked where the lines are sized: the run ends with the map's status, a warning being no success.
      {VORNIX_SIZEMAP_SPACE_SIZE, VORNIX_WARNING, false, VORNIX_ERROR, kInSpace},
      {VORNIX_SIZEMAP_SPACE_SIZE, VORNIX_ERROR, false, VORNIX_ERROR, kInSpace},
      {VORNIX_SIZEMAP_SPACE_SIZE, -7, false, -7, kInSpace},
      {VORNIX_SIZEMAP_SPACE_METRIC, VORNIX_WARNING, false, VORNIX_ERROR, kInSpace},
      {VORNIX_SIZEMAP_FACE_SIZE, VORNIX_WARNING, false, VORNIX_ERROR, kOnFaces},
      {VORNIX_SIZEMAP_FACE_SIZE, -7, false, -7, kOnFaces},
      // Exhausted memory is told as such, without the map.
      {VORNIX_SIZEMAP_SPACE_SIZE, VORNIX_NO_MEMORY, false, VORNIX_NO_MEMORY, nullptr},
      // Asked only inside a face: that face is not meshed, the other one is.
      {VORNIX_SIZEMAP_SPACE_SIZE, VORNIX_WARNING, true, VORNIX_WARNING, kInSpace},
      {VORNIX_SIZEMAP_SPACE_METRIC, VORNIX_ERROR, true, VORNIX_WARNING, kInSpace},
      {VORNIX_SIZEMAP_FACE_SIZE, VORNIX_WARNING, true, VORNIX_WARNING, kOnFaces},
      // A metric that is not positive definite is told as such: the map answered.
      {VORNIX_SIZEMAP_SPACE_METRIC, VORNIX_OK, false, VORNIX_ERROR, nullptr, true},
      {VORNIX_SIZEMAP_SPACE_METRIC, VORNIX_OK, true, VORNIX_WARNING, nullptr, true},
  };
  for (const failing_map& map : cases) {
    for (const char* repaired : {"no", "yes"}) {
      // Carried onto the repaired CAD, a map on faces leaves its failing answers out instead.
      if (map.type == VORNIX_SIZEMAP_FACE_SIZE && std::string_view(repaired) == "yes") continue;
      SCOPED_TRACE(testing::Message() << "type " << map.type << ", answer " << map.answer << ", inside only "
                                      << map.inside_only << ", repaired " << repaired);
      sized_run run({{"physical_size_mode", "local"}, {"max_size", "0.5"}, {"use_dravel", repaired}});
      if (map.type == VORNIX_SIZEMAP_SPACE_METRIC) run.set({{"metric", "anisotropic"}});
      run.model.polygon(kUnitSquare);
      run.model.polygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
      void* data = const_cast<failing_map*>(&map);
      if (map.type == VORNIX_SIZEMAP_FACE_SIZE) {
        ASSERT_EQ(vornix_kelvra_set_sizemap_iso_cad_face(run.session(), answer_on_face, data), VORNIX_OK);
      } else {
        run.add(
            vornix_sizemap_new(run.context(), map.type, reinterpret_cast<vornix_sizemap_fn>(answer_in_space), data));
      }
      EXPECT_EQ(run.compute(), map.expected) << run.log();
      const std::string log = run.log();
      EXPECT_EQ(count(log, "Error : the size map "), map.named ? 1u : 0u) << log;
      if (map.named) {
        EXPECT_EQ(count(log, map.named), 1u) << log;
      }
      // Each point of the face asks the map again; the host hears it once.
      EXPECT_EQ(count(log, "not positive definite"), map.no_metric ? 1u : 0u) << log;
      EXPECT_EQ(run.messages(3008001).size(), map.inside_only ? 1u : 0u) << log;
      if (map.inside_only) {
        EXPECT_NEAR(run.report().area, 1.0, 1e-9);
      }
    }
  }
}

}  // namespace
