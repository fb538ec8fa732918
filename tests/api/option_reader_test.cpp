// Every option of the mesher: its default, a value that it takes, and texts that it must refuse, in a locale whose
// decimal separator is a comma.
#include <clocale>
#include <set>
#include <string>

#include "api/host.h"
#include "api/options/option_table.h"
#include "api/session.h"

namespace {

enum class kind { boolean, integer, real, length, word };

struct option_case {
  const char* name;
  kind type;
  const char* initial;  // as read back on a new session; null when the option has no text of its own
  const char* good;
  const char* good_text;          // how `good` reads back
  const char* beyond = nullptr;   // a number of the right type out of the option's domain
  const char* read_as = nullptr;  // the option that shows the value, when it is another one
};

constexpr const char* kOverflow = "3000000000";  // beyond any 32-bit integer

// Defaults and domains as docs/options.md states them.
const option_case kCases[] = {
    // Output and run control.
    {"verbose", kind::integer, "0", "-2", "-2", "11"},
    {"valid", kind::integer, "0", "1", "1", "4"},
    {"max_number_of_threads", kind::integer, "4", "2", "2", "1025"},
    {"use_dravel", kind::boolean, "1", "no", "0"},
    {"updatable_meshing_mode", kind::boolean, "0", "yes", "1"},
    {"use_updatable_for_intersection_prevention", kind::boolean, "0", "yes", "1"},
    {"use_tessellation_on_missing_patch", kind::boolean, "0", "yes", "1"},
    {"allow_patch_independent", kind::boolean, "0", "yes", "1"},
    {"hyperpatch_processing", kind::boolean, "0", "no", "0", "yes"},
    {"use_deprecated_memory_management", kind::boolean, "0", "yes", "1"},
    {"resilient_mode", kind::boolean, "0", "yes", "1"},
    {"tight_uv_mode", kind::integer, "0", "2", "2", "4"},
    // Elements.
    {"element_generation", kind::word, "triangle", "quad_dominant", "quad_dominant"},
    {"element_order", kind::word, "linear", "quadratic", "quadratic"},
    {"metric", kind::word, "isotropic", "anisotropic", "anisotropic"},
    {"anisotropic", kind::integer, "0", "1", "1", "2"},
    {"anisotropic_ratio", kind::real, "0.000000", "4", "4.000000", "-1"},
    // Sizes.
    {"physical_size_mode", kind::word, "none", "global", "global"},
    {"geometric_size_mode", kind::word, "none", "local", "local"},
    {"global_physical_size", kind::length, "1e-2r", "0.05r", "5.000000e-02r", "-1"},
    {"physic_global_size", kind::real, "1e-2r", "2", "2.000000", "0", "global_physical_size"},
    {"physic_global_size_relative", kind::real, "1e-2r", "0.05", "5.000000e-02r", "-1", "global_physical_size"},
    {"min_size", kind::length, "1e-3r", "0.01", "0.010000", "0"},
    {"size_min", kind::real, "1e-3r", "0.01", "0.010000", "-1", "min_size"},
    {"size_min_relative", kind::real, "1e-3r", "0.002", "2.000000e-03r", "0", "min_size"},
    {"max_size", kind::length, "0.2r", "0.1r", "1.000000e-01r", "-1"},
    {"size_max", kind::real, "0.2r", "3", "3.000000", "-1", "max_size"},
    {"size_max_relative", kind::real, "0.2r", "0.3", "3.000000e-01r", "-1", "max_size"},
    {"force_max_size", kind::boolean, "0", "yes", "1", nullptr, "respect_max_size"},
    {"gradation", kind::real, "0.000000", "1.3", "1.300000", "-1"},
    {"volume_gradation", kind::real, "-1.000000", "1.5", "1.500000"},
    {"gradation_iterations", kind::real, "2", "3.9", "3", "-1"},
    {"volume_gradation_algorithm", kind::word, "delaunay", "octree", "octree"},
    {"include_length_in_gradation", kind::boolean, "0", "yes", "1"},
    {"size_computation", kind::integer, "0", "1", "1", "2"},
    {"size_computation_ratio", kind::integer, "1.000000", "2", "2.000000", "0"},
    {"size_on_ridges", kind::length, "0.000000e+00r", "0.05r", "5.000000e-02r", "-1r"},
    {"refined_ridges_angle", kind::real, "45.000000", "30", "30.000000", "181"},
    {"ridges_refinement_ovrin_scope", kind::boolean, "0", "yes", "1"},
    {"optimise_meshflow", kind::boolean, "0", "yes", "1"},
    {"destructuring_coefficient", kind::real, "0.000000", "0.5", "0.500000", "2"},
    // Geometric approximation.
    {"geometric_approximation_angle", kind::real, "8.000000", "20", "20.000000", "0"},
    {"geometric_approximation_angle_on_surface", kind::real, "8.000000", "20", "20.000000", "-5"},
    {"geometric_approximation_angle_on_curve", kind::real, "8.000000", "20", "20.000000", "1e6"},
    {"chordal_error", kind::length, "1r", "0.01", "0.010000", "0"},
    {"geometric_tolerance", kind::real, "1r", "0.5", "0.500000", "0", "chordal_error"},
    {"geometric_tolerance_relative", kind::real, "1r", "0.1", "1.000000e-01r", "-1", "chordal_error"},
    {"force_chordal_error", kind::boolean, "0", "yes", "1"},
    {"periodic_tolerance", kind::length, "0.000000e+00r", "1e-4r", "1.000000e-04r", "-2r"},
    {"periodic_tolerance_relative", kind::real, "0.000000e+00r", "1e-4", "1.000000e-04r", "0", "periodic_tolerance"},
    // Tolerances that the CAD repair keeps.
    {"sewing_tolerance", kind::length, nullptr, "0.001r", nullptr, "0r"},
    {"eps_sewing", kind::real, nullptr, "0.5", nullptr, "0"},
    {"sewing_tolerance_discrete", kind::length, nullptr, "0.5", nullptr, "-1"},
    {"sliver_patches_tolerance", kind::length, nullptr, "0.001r", nullptr, "-0.0001r"},
    // Proximity and intersections. A ratio of 0 or less stands for the default.
    {"use_volume_proximity", kind::boolean, "0", "yes", "1"},
    {"volume_proximity_layers", kind::integer, "1", "0", "0", "-1"},
    {"volume_proximity_ratio", kind::real, nullptr, "2", nullptr},
    {"volume_proximity_max_cost", kind::real, "1500.000000", "100", "100.000000", "-1"},
    {"volume_proximity_algorithm", kind::word, "octree", "tetra", "tetra"},
    {"use_surface_proximity", kind::boolean, "0", "yes", "1"},
    {"surface_proximity_layers", kind::integer, "1", "0", "0", "-1"},
    {"surface_proximity_ratio", kind::real, nullptr, "2", nullptr},
    {"correct_surface_intersections", kind::boolean, "1", "no", "0"},
    {"surface_intersections_processing_max_cost", kind::real, "15.000000", "5", "5.000000", "-1"},
    // Tags and required entities.
    {"tags", kind::word, "respect", "ignore", "ignore"},
    {"respect_tags", kind::integer, "respect", "0", "ignore", "2", "tags"},
    {"required_entities", kind::word, "respect", "clear", "clear"},
    {"respect_topology", kind::integer, "respect", "0", "ignore", "-1", "required_entities"},
    {"respect_geometry", kind::boolean, "1", "no", "0"},
    {"propagate_tag_on_collapse", kind::real, "1", "0", "0"},
    {"create_tag_on_collision", kind::boolean, "1", "no", "0"},
    // Clean-up.
    {"force_bad_surface_element_removal", kind::boolean, "0", "yes", "1"},
    {"bad_surface_element_aspect_ratio", kind::real, "1000.000000", "100", "100.000000", "0.5"},
    {"remove_tiny_edges", kind::boolean, "0", "yes", "1"},
    {"optimise_tiny_edges", kind::boolean, "0", "yes", "1"},
    {"tiny_edge_length", kind::length, "1.000000e-08r", "1e-6", "0.000001", "-1"},
    {"eps_nano", kind::real, "1.000000e-08r", "0.5", "0.500000", "-1", "tiny_edge_length"},
    {"eps_nano_relative", kind::real, "1.000000e-08r", "1e-7", "1.000000e-07r", "-1", "tiny_edge_length"},
    {"tiny_edge_optimisation_length", kind::length, "1.000000e-06r", "1e-5r", "1.000000e-05r", "-1r"},
    {"tiny_edge_respect_geometry", kind::boolean, "0", "yes", "1"},
    {"tiny_edge_avoid_surface_intersections", kind::boolean, "1", "no", "0"},
    // Quality.
    {"optimisation", kind::boolean, "1", "no", "0"},
    {"optimisation_level", kind::word, "standard", "low", "low"},
    {"split_overconstrained_surface_elements", kind::boolean, "0", "yes", "1"},
    {"split_overconstrained_surface_edges", kind::boolean, "0", "yes", "1"},
    {"overconstrained_surface_element_threshold_angle", kind::real, "30.000000", "20", "20.000000", "95"},
    {"quadrilateral_equiangle_skew", kind::real, "60.000000", "45", "45.000000", "95"},
    {"avoid_triangles_near_boundary", kind::boolean, "0", "yes", "1"},
    {"quadrilateral_near_boundary_equiangle_skew", kind::real, "85.000000", "80", "80.000000", "-1"},
    {"quadrilateral_planarity_threshold_value", kind::real, "72.000000", "90", "90.000000", "181"},
    {"structured_boundary_layers", kind::boolean, "0", "yes", "1"},
    {"generate_rectangle_triangles", kind::boolean, "0", "yes", "1"},
    {"preserve_manifoldness", kind::boolean, "0", "yes", "1"},
    {"optimize_thin_strips", kind::boolean, "1", "no", "0"},
    // Second order.
    {"rectify_jacobian", kind::boolean, "1", "no", "0"},
    {"jacobian_rectification_respect_geometry", kind::boolean, "1", "no", "0"},
    {"jacobian_rectification_split_quadrangle", kind::boolean, "1", "no", "0"},
    {"use_absolute_jacobian", kind::boolean, "0", "yes", "1"},
    {"use_scaled_jacobian", kind::boolean, "1", "no", "0"},
    {"absolute_jacobian_threshold_value", kind::real, "0.000000", "0.1", "0.100000"},
    {"scaled_jacobian_threshold_value", kind::real, "0.001000", "0.01", "0.010000", "2"},
    {"use_new_quadratic_nodes_computation", kind::boolean, "0", "yes", "1"},
    // Accepted, never read.
    {"called_from_selk", kind::boolean, "0", "yes", "1"},
    {"surface_gradation_prioritize_small_edges", kind::boolean, "0", "yes", "1"},
    {"max_geometric_approximation", kind::integer, "0.000000", "3", "3.000000"},
    {"force_max_geometric_approximation", kind::integer, "0", "1", "1"},
};

// Options whose rules take any text: the debug switch (any other word turns it off), the debug directory (a word)
// and the CAD kernel (the name of one).
const std::set<std::string> kTakeAnyText = {"debug", "debug_directory", "cad_kernel"};

// Texts that no option of that kind takes.
std::vector<std::string> bad_texts(const option_case& c) {
  std::vector<std::string> texts = {"", "0,5", "1e400", "nan", "inf", std::string(c.good) + "junk", "0x10"};
  switch (c.type) {
    case kind::boolean:
      texts.insert(texts.end(), {"2", "maybe", "-1"});
      break;
    case kind::word:
      texts.insert(texts.end(), {"1", "bogus"});
      break;
    case kind::integer:
      texts.insert(texts.end(), {"2.9", "3abc", "yes", kOverflow});
      break;
    case kind::real:
    case kind::length:
      texts.insert(texts.end(), {"yes", "1.5.2", "r"});
      break;
  }
  if (c.beyond) texts.push_back(c.beyond);
  return texts;
}

struct options_host : api_host {
  using api_host::api_host;

  // The value as the option shows it, readable by the host or not.
  std::string shown(const option_case& c) const {
    return std::string(kelvra_option_text(session->options, c.read_as ? c.read_as : c.name));
  }
  const inbox::entry* last_message() const { return messages.entries.empty() ? nullptr : &messages.entries.back(); }
};

void expect_refused(const option_case& c, const std::string& text) {
  options_host host;
  const std::string before = host.shown(c);
  EXPECT_EQ(host.set(c.name, text.c_str()), VORNIX_ERROR) << c.name << "=" << text;
  EXPECT_EQ(host.shown(c), before) << c.name << "=" << text;
  const inbox::entry* message = host.last_message();
  ASSERT_NE(message, nullptr) << c.name << "=" << text;
  EXPECT_EQ(message->number, -3001050);
  EXPECT_NE(message->text.find(std::string("option ") + c.name + " "), std::string::npos) << message->text;
  EXPECT_NE(message->text.find("\"" + text + "\""), std::string::npos) << message->text;
}

void expect_every_option_read_strictly() {
  for (const option_case& c : kCases) {
    options_host host;
    if (c.initial) {
      EXPECT_EQ(host.shown(c), c.initial) << c.name;
    }
    EXPECT_EQ(host.set(c.name, c.good), VORNIX_OK) << c.name << "=" << c.good;
    if (c.good_text) {
      EXPECT_EQ(host.shown(c), c.good_text) << c.name;
    }
    for (const std::string& text : bad_texts(c)) expect_refused(c, text);
  }
}

struct decimal_comma_locale {
  decimal_comma_locale() : found(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {}
  ~decimal_comma_locale() { std::setlocale(LC_ALL, "C"); }
  bool found;
};

TEST(OptionReader, ReadsEveryOptionWholeAndRefusesTheRestWithAMessage) {
  const decimal_comma_locale locale;
  if (!locale.found) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  expect_every_option_read_strictly();
}

TEST(OptionReader, TheCasesCoverEveryOption) {
  std::set<std::string> covered = kTakeAnyText;
  for (const option_case& c : kCases) covered.insert(c.name);
  for (const std::string_view name : kelvra_option_names()) EXPECT_TRUE(covered.contains(std::string(name))) << name;
}

TEST(OptionReader, AMinusOneIsAValueLikeAnyOther) {
  // The fields keep -1 for "not given"; a host's -1 must not come to mean the default.
  for (const char* name : {"max_size", "min_size", "global_physical_size", "chordal_error"}) {
    options_host host;
    EXPECT_EQ(host.set(name, "-1"), VORNIX_ERROR) << name;
    EXPECT_EQ(host.set(name, "-1r"), VORNIX_ERROR) << name;
  }
}

TEST(OptionReader, NumbersMayHaveBlanksAroundThem) {
  options_host host;
  EXPECT_EQ(host.set("max_size", " 0.5r "), VORNIX_OK);
  EXPECT_EQ(host.get("max_size"), "5.000000e-01r");
  EXPECT_EQ(host.set("gradation", "\t1.2\n"), VORNIX_OK);
  EXPECT_EQ(host.get("gradation"), "1.200000");
}

TEST(OptionReader, AnyOtherWordTurnsDebugOffWithAWarning) {
  options_host host(option_list{{"debug", "yes"}});
  EXPECT_EQ(host.set("debug", "maybe"), VORNIX_ERROR);  // the engine's answer
  EXPECT_EQ(host.get("debug"), "0");
  EXPECT_EQ(host.messages.numbered(3001050).size(), 1u);
  EXPECT_TRUE(host.messages.heard("option debug takes yes"));
}

// Local element types cannot be undone: another kind is taken, changes nothing, and the host hears so.
TEST(OptionReader, AnotherKindOfElementAfterLocalIsSaidToChangeNothing) {
  options_host host(option_list{{"element_generation", "local"}});
  EXPECT_EQ(host.set("element_generation", "local"), VORNIX_OK);
  EXPECT_TRUE(host.messages.numbered(3001050).empty());
  for (const char* kind : {"triangle", "quad_dominant", "full_quad"}) {
    host.messages.entries.clear();
    EXPECT_EQ(host.set("element_generation", kind), VORNIX_OK);
    EXPECT_EQ(host.get("element_generation"), "local");
    // The kind of the run stays that of local, which the repairs after meshing and meshflow read too.
    EXPECT_EQ(host.session->options.element_type, kelvra_element_type::triangles) << kind;
    const std::vector<inbox::entry> warnings = host.messages.numbered(3001050);
    ASSERT_EQ(warnings.size(), 1u) << kind;
    EXPECT_NE(warnings[0].text.find(std::string("stays local, which cannot be undone: the element generation map "
                                                "still gives the elements of each face, and \"") +
                                    kind + "\" changes nothing"),
              std::string::npos)
        << warnings[0].text;
  }
  options_host fresh;
  EXPECT_EQ(fresh.set("element_generation", "quad_dominant"), VORNIX_OK);
  EXPECT_TRUE(fresh.messages.numbered(3001050).empty());
}

TEST(OptionReader, NamesThatNoTableHoldsAreReported) {
  options_host host;
  EXPECT_EQ(host.set("colour", "red"), VORNIX_ERROR);
  EXPECT_TRUE(host.messages.heard("there is no option colour"));
  EXPECT_EQ(host.set("merge_edges", "2"), VORNIX_ERROR);
  EXPECT_TRUE(host.messages.heard("option merge_edges cannot take the value \"2\""));
  EXPECT_EQ(host.set("sewing_tolerance", "0,5"), VORNIX_ERROR);
}

}  // namespace
