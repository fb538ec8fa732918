/*
 * Checks the text interface of the options from three sides: what a host reads back after setting
 * a value, which values are refused, and what accepted values become in the preprocessing engine
 * and in the parameters of a run. Tables of cases drive the tests, and a throwaway `api_host`
 * carries the session and collects its messages. The default and read-back checks are plain
 * functions so that the locale test can repeat them under a decimal comma. The last tests go
 * through `applied`, which turns the options into a process before its fields are compared.
 */
#include <clocale>
#include <cmath>

#include "api/host.h"
#include "api/options/option_table.h"
#include "api/run/run.h"
#include "api/session.h"
#include "process/process.h"

namespace {

void expect_defaults() {
  api_host host;
  // The comparison is on exact text, so the form matters as well as the number: `max_size` must
  // read "0.2r", not "2.000000e-01r". The final r marks a relative length. "refused" stands for a
  // name that cannot be read.
  const option_list defaults = {{"max_size", "0.2r"},
                                {"min_size", "1e-3r"},
                                {"chordal_error", "1r"},
                                {"global_physical_size", "1e-2r"},
                                {"tiny_edge_length", "1.000000e-08r"},
                                {"periodic_tolerance", "0.000000e+00r"},
                                {"volume_gradation", "-1.000000"},
                                {"element_generation", "triangle"},
                                {"tags", "respect"},
                                {"use_dravel", "1"},
                                {"debug_directory", "."},
                                {"sewing_tolerance", "5.000000e-04r"},
                                {"ridge_angle", "45.000000"},
                                {"discard_input_2d_topology", "1"},
                                // Unknown, write-only, an alias, and a name of the engine that the mesher also has.
                                {"colour", "refused"},
                                {"", "refused"},
                                {"resilient_mode", "refused"},
                                {"verb", "refused"},
                                {"valid", "refused"}};
  for (const auto& [name, value] : defaults) EXPECT_EQ(host.get(name), value) << name;
}

void expect_values_read_back() {
  // Where a row gives several options, their order is part of the case. Names of one option share
  // its value, so `eps_xyz_global` at 0.001r replaces the 0.5 of `eps_sewing`. A later value does
  // not win everywhere: `max_size` stays 50 after `size_max_relative`, and `element_generation`
  // stays local after triangle.
  const struct {
    option_list given;
    const char* name;
    const char* value;
  } cases[] = {
      {{{"max_size", "0.1r"}}, "max_size", "1.000000e-01r"},
      {{{"max_size", "0.1r"}, {"max_size", "50"}}, "max_size", "50.000000"},
      {{{"max_size", "50"}, {"size_max_relative", "0.5"}}, "max_size", "50.000000"},
      {{{"gradation", "1e300"}}, "gradation", "1.000000e+300"},
      {{{"sewing_tolerance", "0.5"}}, "sewing_tolerance", "0.500000"},
      {{{"tiny_edge_length", "0"}}, "tiny_edge_length", "0.000000"},
      {{{"eps_sewing", "0.5"}, {"eps_xyz_global", "0.001r"}}, "sewing_tolerance", "1.000000e-03r"},
      {{{"anisotropic", "1"}}, "min_size", "1e-5r"},
      {{{"force_max_size", "true"}}, "respect_max_size", "1"},
      {{{"correct_jacobian", "no"}}, "rectify_jacobian", "0"},
      {{{"physic_size", "local"}}, "physical_size_mode", "local"},
      {{{"element_generation", "full_quad"}}, "element_generation", "full_quad"},
      {{{"element_generation", "local"}, {"element_generation", "triangle"}}, "element_generation", "local"},
      {{{"respect_tags", "0"}}, "tags", "ignore"},
      {{{"tags", "clear"}, {"respect_tags", "1"}}, "tags", "refused"},
      {{{"debug_directory", " two words"}, {"debug_directory", ""}}, "debug_directory", "two"},
      {{{"debug", "yes"}}, "verbose", "10"},
      {{{"verb", "-1"}}, "verbose", "-1"},
  };
  // Each case gets its own host, so nothing carries over from the row before. The last option
  // given labels a failure, so `given` must not be empty.
  for (const auto& c : cases) EXPECT_EQ(api_host(c.given).get(c.name), c.value) << c.given.back().first;
}

TEST(Options, Defaults) { expect_defaults(); }
TEST(Options, ValuesReadBack) { expect_values_read_back(); }

TEST(Options, DoNotDependOnTheLocale) {
  // `setlocale` returns null for a locale that is not installed, so French is tried only when
  // German is missing. With either one, the C library's own conversions would print 0.5 as
  // "0,500000" and stop reading "0.5" at the point.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  expect_defaults();
  expect_values_read_back();
  // The locale belongs to the whole process, so later tests would inherit the comma. The checks
  // above use `EXPECT`, which does not return on failure, so this line is still reached after one.
  std::setlocale(LC_ALL, "C");
}

TEST(Options, BadValuesAreRefusedAndChangeNothing) {
  // `respect_max_size` is refused here although it can be read: `force_max_size` is the name that
  // sets it. The last two rows pass null as a value and as a name.
  const option_list refused = {{"colour", "red"},
                               {"Max_size", "1"},
                               {"max_size", "abc"},
                               {"min_size", ""},
                               {"min_size", "r"},
                               {"gradation", "nan"},
                               {"gradation_iterations", "1e30"},
                               {"optimisation", "maybe"},
                               {"metric", "round"},
                               {"tags", "keep"},
                               {"max_number_of_threads", "many"},
                               {"respect_max_size", "1"},
                               {"merge_edges", "2"},
                               {"fix_topology", "yes"},
                               {"eps_sliver_shape_factor", "0"},
                               {"eps_sliver_shape_factor", "-1e-3"},
                               {"max_size", nullptr},
                               {nullptr, "1"}};
  api_host host;
  for (const auto& [name, value] : refused) {
    // The value is read afresh for each row, because one host serves them all. For an unknown name
    // such as `colour` both reads give "refused", so there the status is the real check.
    const std::string before = host.get(name);
    EXPECT_EQ(host.set(name, value), VORNIX_ERROR) << name;
    EXPECT_EQ(host.get(name), before) << name;
  }
}

// The CAD repair keeps these values, and the mesher says what they take.
TEST(Options, ValuesOutsideTheirRangeAreRefusedWithWhatTheOptionTakes) {
  const struct {
    const char* name;
    std::vector<const char*> refused;
    const char* takes;
  } cases[] = {
      {"sewing_tolerance", {"-1", "0", "0r", "-0.0001r"}, "it takes a length above 0"},
      {"sewing_tolerance_discrete", {"-1", "0", "0r", "-0.0001r"}, "it takes a length above 0"},
      {"sliver_patches_tolerance", {"-1", "0", "0r", "-0.0001r"}, "it takes a length above 0"},
      {"eps_sewing", {"-1", "0"}, "it takes a number above 0"},
      {"hyperpatch_processing", {"1", "yes"}, "it takes one of no, false or 0"},
  };
  for (const auto& c : cases) {
    for (const char* value : c.refused) {
      // A new host for each value keeps the message count below down to the refusal of this one
      // call.
      api_host host;
      const std::string before = host.get(c.name);
      EXPECT_EQ(host.set(c.name, value), VORNIX_ERROR) << c.name << "=" << value;
      EXPECT_EQ(host.get(c.name), before) << c.name << "=" << value;
      const std::vector<inbox::entry> refusals = host.messages.numbered(-3001050);
      // This must be an `ASSERT`, since the lines below index the first refusal.
      ASSERT_EQ(refusals.size(), 1u) << c.name << "=" << value;
      // For the first row the text sought is: option sewing_tolerance cannot take the value "-1":
      // it takes a length above 0.
      const std::string quoted = std::string("option ") + c.name + " cannot take the value \"" + value + "\": ";
      EXPECT_NE(refusals[0].text.find(quoted + c.takes), std::string::npos) << refusals[0].text;
    }
  }
  // The counterpart of the refusals: positive lengths, relative or in model units, are accepted by
  // the same options.
  api_host host({{"sliver_patches_tolerance", "0.001r"}, {"eps_sewing", "0.5"}, {"hyperpatch_processing", "no"}});
  EXPECT_EQ(host.get("sliver_patches_tolerance"), "1.000000e-03r");
  EXPECT_EQ(host.get("sewing_tolerance"), "0.500000");
}

// The generic buffer fits every value whole: a directory too long for it is refused, and not cut into another one.
TEST(Options, TheLongestDirectoryFitsTheBuffer) {
  // 255 and 256 characters sit on either side of the limit, so a shift by one in either direction
  // fails the test.
  const std::string longest(255, 'd');
  api_host host(option_list{{"debug_directory", longest.c_str()}});
  EXPECT_EQ(host.get("debug_directory"), longest);
  EXPECT_EQ(host.set("debug_directory", std::string(256, 'e').c_str()), VORNIX_ERROR);
  EXPECT_EQ(host.get("debug_directory"), longest);
  const std::vector<inbox::entry> refusals = host.messages.numbered(-3001050);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].text.find("one word, which ends at the first blank, of at most 255 characters"),
            std::string::npos)
      << refusals[0].text;
}

TEST(Options, ReachThePreprocessingEngineOnlyWhereTheyShould) {
  api_host host({{"verb", "4"},
                 {"chordal_error", "0.25"},
                 {"max_size", "0.1r"},
                 {"tags", "ignore"},
                 {"tags", "clear"},
                 {"fix_topology", "2"},
                 {"cad_kernel", "quarn"},
                 {"remove_tiny_edges", "yes"},
                 {"tiny_edge_length", "3"}});
  // A reference to the live engine, so the checks after the later calls see its current state.
  dravel_session& engine = *host.session->dravel;
  EXPECT_EQ(engine.verbosity, 20);
  EXPECT_EQ(engine.tessellation_chordal_error, 0.25);
  EXPECT_EQ(engine.max_size_relative, 0.1);
  EXPECT_TRUE(engine.cad_kernel);
  // The 3 given as `tiny_edge_length` stays with the mesher. Names such as `eps_nano` are the ones
  // that reach the engine's field too.
  EXPECT_EQ(engine.tiny_edge_length, 0);
  // Whole masks are compared, so a stray bit fails as surely as a missing one. The expected values
  // work out to 0xacc here and 0x32e below.
  EXPECT_EQ(engine.process_options.bits(), 0xadcu & ~0x10u);
  EXPECT_EQ(engine.entity_options.bits(), (0x329u & ~0x1u) | 0x2u | 0x4u);

  // A refused value must not reach the engine either: its verbosity keeps the 20 that came from
  // `verb` at 4.
  EXPECT_EQ(host.set("verbose", "11"), VORNIX_ERROR);
  EXPECT_EQ(engine.verbosity, 20);
  EXPECT_EQ(dravel_session_set_param(engine, "create_tag_on_collision", "no"), VX_OK);
  EXPECT_FALSE(engine.has(dravel_entity_option::propagate_tag_on_collapse));
}

TEST(Options, TheDumpHasAValueOnEveryLine) {
  api_host host(option_list{{"preserve_manifoldness", "yes"}});
  // Drops what the host heard while it was set up, so that the loop sees the dump alone.
  host.messages.entries.clear();
  kelvra_option_dump(*host.session);
  for (const inbox::entry& line : host.messages.entries) EXPECT_FALSE(line.text.ends_with(" : \n")) << line.text;
  // The loop above would also pass on an empty dump; these lines prove that values were written.
  for (const char* line : {"verbose : 0.000000\n", "min_size : 1e-3r\n", "unknown 1 : 1\n", "h_essf : 0.001000\n"}) {
    EXPECT_TRUE(host.messages.heard(line)) << line;
  }
}

// The settings of a run with these options.
struct applied : api_host {
  explicit applied(const option_list& options) : api_host(options) {
    // The session gets a new CAD with nothing added to it before the options are applied, so no
    // model has to be built or meshed to look at the parameters.
    session->active.cad = vornix_cad_new(context.get());
    status = kelvra_option_apply_to_process(*session, process);
  }
  kelvra_process process;
  vx_status status;
};

TEST(RunParameters, FollowFromTheOptions) {
  using params = kelvra_params;
  const struct {
    option_list given;
    // A pointer to member lets one loop check a different field in each row.
    double params::*field;
    double value;
  } cases[] = {
      {{{"metric", "anisotropic"}}, &params::min_size_relative, 1e-5},
      {{{"min_size", "0.3r"}}, &params::min_size, -1},
      {{{"max_size", "50"}}, &params::hard_max_size, 0},
      {{{"max_size", "50"}, {"force_max_size", "yes"}}, &params::max_size, 40},
      {{{"max_size", "50"}, {"force_max_size", "yes"}}, &params::hard_max_size, 50},
      {{{"force_max_size", "yes"}, {"max_size", "0.1r"}}, &params::max_size_relative, 0.08},
      {{{"anisotropic_ratio", "4"}}, &params::inverse_ratio, 0.25},
      {{{"anisotropic_ratio", "0.5"}}, &params::inverse_ratio, 0.5},
      {{{"anisotropic_ratio", "0"}}, &params::inverse_ratio, 0},
      {{{"gradation", "0.9"}}, &params::gradation, 0},
      {{{"volume_gradation", "1.5"}}, &params::log_gradation, std::log(20.0)},
      {{{"use_surface_proximity", "yes"}}, &params::gradation, 1.3},
      {{{"prox_ratio", "3"}, {"prox_ratio", "-2"}}, &params::volume_proximity_ratio, 1},
      {{{"geometric_approximation", "20"}}, &params::curve_angle, 20},
      {{{"quadrilateral_equiangle_skew", "90"}}, &params::equiangle_skew, 3.14159265359 / 2},
  };
  for (const auto& c : cases) {
    const applied run(c.given);
    EXPECT_EQ(run.status, VX_OK);
    // `EXPECT_DOUBLE_EQ` allows only 4 units in the last place, so the skew row has to use the
    // same shortened pi as the code; a more exact one would fail.
    EXPECT_DOUBLE_EQ(run.process.params.*c.field, c.value) << c.given.back().first;
  }
}

TEST(RunParameters, MeshflowOverridesTheSizingOfQuadrilateralsOnly) {
  applied quads({{"optimise_meshflow", "yes"},
                 {"element_generation", "quad_dominant"},
                 {"global_physical_size", "3"},
                 {"physical_size_mode", "global"},
                 {"use_surface_proximity", "yes"},
                 {"destructuring_coefficient", "1"}});
  const kelvra_params& params = quads.process.params;
  // The global physical size of 3 survives only as the maximum size, since physical sizing itself
  // is switched off. Gradation is 2, not the 1.3 that `use_surface_proximity` gives by itself, and
  // the destructuring coefficient of 1 is reset to 0.
  EXPECT_TRUE(params.anisotropic && params.has_geometric_sizes() && !params.has_physical_sizes());
  EXPECT_EQ(params.max_size, 3);
  EXPECT_EQ(params.gradation, 2);
  EXPECT_EQ(quads.process.destructuring_coefficient, 0);

  // Without `element_generation` the default is triangle, so meshflow is dropped with a message
  // and the sizing stays isotropic.
  applied triangles(option_list{{"optimise_meshflow", "yes"}});
  EXPECT_TRUE(triangles.messages.heard("Ignoring meshflow optimisation"));
  EXPECT_FALSE(triangles.process.meshflow || triangles.process.params.anisotropic);
}

}  // namespace
