// Real CAD files meshed from end to end, and held against facts of their geometry.
#include <filesystem>

#include "cad_files/cad_file.h"
#include "support/mesher_run.h"

namespace {

const std::string kSamples = "/usr/share/opencascade/data/";

struct real_model {
  const char* name;
  const char* file;
  const char* size;
  double area;
  int euler_characteristic;
  mesher_options options;
};

const real_model kModels[] = {
    {"Step", "step/screw.step", "1", 1929.33, 2, {}},
    {"WithoutRepair", "occ/Pump_Nut.brep", "1.6", 7080.23, 0, {{"use_dravel", "no"}}},
    {"ManyFaces", "occ/Bottom.brep", "4", 81102.2, -8, {}},
    {"Graded", "occ/Piston.rle", "4", 32883.6, -2, {{"geometric_size_mode", "global"}, {"gradation", "1.3"}}},
    {"Quadrilaterals", "step/linkrods.step", "0.08", 32.1514, -2, {{"element_generation", "quad_dominant"}}},
    {"SecondOrder", "occ/bottle.brep", "2", 23266, 2, {{"element_order", "quadratic"}}},
    {"Sewn",
     "iges/hammer.iges",
     "400",
     3.97796e8,
     2,
     {{"process_3d_topology", "yes"}, {"discard_input_topology", "yes"}}},
};

class RealModels : public testing::TestWithParam<real_model> {};

TEST_P(RealModels, ComeOutClosedWithTheirArea) {
  const real_model& model = GetParam();
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  mesher_run run;
  const example::shared_cad cad = example::read_cad_file(run.context(), kSamples + model.file);
  run.set({{"physical_size_mode", "global"}, {"global_physical_size", model.size}});
  run.set(model.options);
  ASSERT_EQ(vornix_kelvra_set_cad(run.session(), cad.get()), VORNIX_OK);
  ASSERT_EQ(vornix_kelvra_compute_mesh(run.session()), VORNIX_OK) << run.log();

  const mesh_report mesh = run.report();
  EXPECT_EQ(mesh.free_sides, 0);
  EXPECT_EQ(mesh.nonmanifold_sides, 0);
  EXPECT_EQ(mesh.degenerate_elements, 0);
  EXPECT_EQ(mesh.euler_characteristic, model.euler_characteristic);
  EXPECT_NEAR(mesh.area, model.area, 0.015 * model.area);
  // Loose faces carry no common orientation.
  if (!std::string_view(model.file).ends_with(".iges")) {
    EXPECT_EQ(mesh.misoriented_sides, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, RealModels, testing::ValuesIn(kModels),
                         [](const auto& info) { return info.param.name; });

}  // namespace
