// A face whose surface stops answering, from the first evaluation or later, is named to the host, whether the repair
// or the mesher meets it; docs/hosts.md says what happens then.
#include <limits>
#include <string>

#include "core/cad/entities.h"
#include "support/mesher_run.h"

namespace {

constexpr int kBadFace = 3;

// The host's surface of one face, which fails from its nth evaluation on: with a status, or with a point of NaN.
struct failing_surface {
  static vornix_status evaluate(const double uv[2], double* p, double* su, double* sv, double* suu, double* suv,
                                double* svv, void* data) {
    failing_surface& self = *static_cast<failing_surface*>(data);
    const vornix_status status = self.host.function(uv, p, su, sv, suu, suv, svv, self.host.data);
    if (++self.calls < self.first_failure) return status;
    if (!self.answers_nan) return VORNIX_ERROR;
    if (p) p[0] = p[1] = p[2] = std::numeric_limits<double>::quiet_NaN();
    return status;
  }

  core_callback<vornix_surface_fn> host;
  int first_failure;
  bool answers_nan = false;
  int calls = 0;
};

struct outcome {
  vornix_status status;
  std::string log;
  int calls;
};

outcome run_with_failure_at(int first_failure, const mesher_options& options, bool answers_nan = false) {
  mesher_run run;
  run.model.box({0, 0, 0}, {1, 1, 1});
  vornix_cad_face& face = *run.model.cad()->faces[kBadFace - 1];
  failing_surface surface{face.surface, first_failure, answers_nan};
  face.surface = {failing_surface::evaluate, &surface};
  const vornix_status status = run.compute(options);
  return {status, run.log(), surface.calls};
}

TEST(BadFace, IsNamedWhereverItFails) {
  const mesher_options repaired = {{"global_physical_size", "0.1"}};
  const mesher_options unrepaired = {{"global_physical_size", "0.1"}, {"use_dravel", "no"}};
  const outcome whole = run_with_failure_at(0x7fffffff, unrepaired);
  ASSERT_EQ(whole.status, VORNIX_OK);
  for (const mesher_options& options : {repaired, unrepaired}) {
    for (const int first_failure : {1, whole.calls / 2}) {
      for (const bool answers_nan : {false, true}) {
        SCOPED_TRACE(testing::Message() << "failing from call " << first_failure << " of " << whole.calls
                                        << (options.size() == 1 ? " with" : " without") << " the repair"
                                        << (answers_nan ? ", with NaN" : ""));
        const outcome run = run_with_failure_at(first_failure, options, answers_nan);
        // Failing from the start, the boundary of the face cannot be sampled and the run fails; failing later, while
        // the face is meshed, the face is left out and the others are meshed.
        EXPECT_EQ(run.status, first_failure == 1 ? VORNIX_ERROR : VORNIX_WARNING);
        EXPECT_NE(run.log.find("CAD face with id 3"), std::string::npos) << run.log;
      }
    }
  }
}

}  // namespace

namespace {

TEST(EmptyCad, IsReportedAsEmptyWithOrWithoutTheRepair) {
  for (const char* repaired : {"yes", "no"}) {
    mesher_run run;
    EXPECT_EQ(run.compute({{"use_dravel", repaired}}), VORNIX_ERROR);
    EXPECT_EQ(run.messages(-3002223).size(), 1u) << run.log();
  }
}

}  // namespace

namespace {

// The one face of a square, whose surface fails from its nth evaluation on; 0 never fails.
int mesh_failing_square(int first_failure, const char* repaired, mesher_run& run) {
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  vornix_cad_face& face = *run.model.cad()->faces[0];
  failing_surface surface{face.surface, first_failure == 0 ? 0x7fffffff : first_failure};
  face.surface = {failing_surface::evaluate, &surface};
  run.compute({{"use_dravel", repaired}, {"global_physical_size", "0.02"}});
  return surface.calls;
}

TEST(EmptyResult, IsAnErrorAndLeavesNoMesh) {
  // The face fails while it is meshed, which leaves no element at all.
  for (const char* repaired : {"yes", "no"}) {
    mesher_run whole, run;
    const int calls = mesh_failing_square(0, repaired, whole);
    mesh_failing_square(calls / 2, repaired, run);
    EXPECT_EQ(run.mesh(), nullptr);
    EXPECT_TRUE(run.logged("nothing of the CAD could be meshed")) << run.log();
    EXPECT_EQ(run.messages(-3001060).size(), 1u);
  }
}

}  // namespace
