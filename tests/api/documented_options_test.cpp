// Every option of docs/options.md, at the bounds that the docs give it and just beyond them, run through the public
// interface on built-in models. A value that the docs allow meshes soundly; one that they do not is refused where it
// is set, with a message that says what the option takes. The docs are read by the test, so that an option added
// there without a row here fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/mesher_run.h"
#include "support/processor_time.h"

namespace {

// What the docs promise for a value.
enum class verdict {
  sound,     // meshed, with status 0 or 1, closed, and of the model's area and volume
  refused,   // refused where it is set, with -3001050 saying what the option takes
  either,    // a value that the docs leave open: sound, or refused as above
  fails,     // the run fails with -3001060, which says why, and leaves no mesh
  too_fine,  // the run ends before meshing with VORNIX_NO_MEMORY and the count of elements it would need
};

struct trial {
  std::string value;
  verdict expected;
};

// What an option asks for beyond a sound mesh of the model, as a set of bits.
enum effect : unsigned {
  no_effect = 0,
  refines = 0x1,        // more elements than the run without it
  opens = 0x2,          // faces that are not joined
  on_input_mesh = 0x4,  // acts on a surface mesh given as the input: the model's mesh is meshed again
};

struct row {
  const char* option;
  // The words of docs/options.md that state which values the option takes; empty where the trials are booleans or
  // words that its line names.
  const char* documented;
  std::vector<trial> trials;
  mesher_options beside = {};  // the options that it acts with
  unsigned effects = no_effect;

  bool has(effect e) const { return (effects & e) != 0; }
};

// Values -------------------------------------------------------------------------------------------------------------

std::vector<trial> boolean() { return {{"yes", verdict::sound}, {"no", verdict::sound}, {"maybe", verdict::refused}}; }

std::vector<trial> each(std::initializer_list<const char*> values, verdict expected) {
  std::vector<trial> trials;
  for (const char* value : values) trials.push_back({value, expected});
  return trials;
}

// Typical values that the docs allow.
std::vector<trial> taken(std::initializer_list<const char*> values) { return each(values, verdict::sound); }

// Values that the docs do not state.
std::vector<trial> open(std::initializer_list<const char*> values) { return each(values, verdict::either); }

// The words of a keyword, and another.
std::vector<trial> words(std::initializer_list<const char*> taken) {
  std::vector<trial> trials = each(taken, verdict::sound);
  trials.push_back({"other", verdict::refused});
  return trials;
}

// Bounds are written as the docs give them; "just beyond" is one unit for a whole number and a thousandth otherwise.
std::vector<trial> between(const char* low, const char* below, const char* high, const char* above) {
  return {{low, verdict::sound}, {below, verdict::refused}, {high, verdict::sound}, {above, verdict::refused}};
}

std::vector<trial> at_least(const char* low, const char* below) {
  return {{low, verdict::sound}, {below, verdict::refused}};
}

// A size: above 0, in model units or as a factor of the diagonal.
std::vector<trial> size(const char* typical) {
  return {{typical, verdict::sound},
          {"0", verdict::refused},
          {"0r", verdict::refused},
          {"-1", verdict::refused},
          {"-1e-4r", verdict::refused}};
}

// A length of 0 or more.
std::vector<trial> length_from_zero(const char* typical) {
  return {{typical, verdict::sound}, {"0", verdict::sound}, {"0r", verdict::sound}, {"-1e-4r", verdict::refused}};
}

std::vector<trial> operator+(std::vector<trial> first, const std::vector<trial>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A whole number of which the lowest bit counts, and a word.
std::vector<trial> lowest_bit() { return taken({"1", "0", "2", "-1"}) + open({"yes"}); }

// A directory that the run may write into; the test makes it.
constexpr const char* kScratch = "@scratch";

const mesher_options kGeometric = {{"physical_size_mode", "global"}, {"geometric_size_mode", "global"}};
const mesher_options kQuads = {{"element_generation", "quad_dominant"}};
const mesher_options kQuadratic = {{"element_order", "quadratic"}};

// The table --------------------------------------------------------------------------------------------------------

const std::vector<row>& table() {
  static const std::vector<row> rows = {
      // Elements.
      {"element_generation", "",
       words({"triangle", "quad_dominant", "full_quad"}) + std::vector<trial>{{"local", verdict::fails}}},
      {"element_order", "", words({"linear", "quadratic"})},
      {"metric", "", words({"isotropic", "anisotropic"})},
      {"anisotropic_ratio",
       "At least 0.",
       at_least("0", "-0.001") + taken({"4"}),
       {{"metric", "anisotropic"}, {"physical_size_mode", "global"}}},
      {"generate_rectangle_triangles", "", boolean()},
      {"structured_boundary_layers", "", boolean()},

      // Sizes.
      // Without a size map, the local mode takes max_size everywhere: here the size of the other runs.
      {"physical_size_mode", "", words({"none", "global", "local"}), {{"max_size", "0.05r"}}},
      {"global_physical_size",
       "every size, including `-1`, must be above 0",
       size("0.04r") + std::vector<trial>{{"1e-4r", verdict::too_fine}},
       {{"min_size", "1e-5r"}},
       refines},
      {"geometric_size_mode", "", words({"none", "global", "local"})},
      {"geometric_approximation_angle",
       "Above 0, at most 180.",
       {{"0", verdict::refused}, {"-0.001", verdict::refused}, {"180", verdict::sound}, {"180.001", verdict::refused}},
       kGeometric},
      {"chordal_error", "every size, including `-1`, must be above 0", size("0.001r"), kGeometric, refines},
      {"force_chordal_error", "", boolean(), {{"chordal_error", "0.001r"}, kGeometric[0], kGeometric[1]}, refines},
      {"min_size", "every size, including `-1`, must be above 0", size("0.02r")},
      {"max_size",
       "every size, including `-1`, must be above 0",
       size("0.03r") + std::vector<trial>{{"1e-4r", verdict::too_fine}},
       {{"min_size", "1e-5r"}},
       refines},
      {"force_max_size", "", boolean()},
      {"gradation", "At least 0.", at_least("0", "-0.001") + taken({"1.3"})},
      {"gradation_iterations",
       "a number of at least 0 whose fraction is dropped",
       at_least("0", "-1") + taken({"2.5"}),
       {{"gradation", "1.3"}}},
      {"include_length_in_gradation", "", boolean(), {{"gradation", "1.3"}}},
      {"size_computation", "With 1", {{"0", verdict::sound}, {"1", verdict::sound}, {"2", verdict::either}}},
      {"size_computation_ratio", "a whole number of at least 1", at_least("1", "0"), {{"size_computation", "1"}}},
      {"destructuring_coefficient", "(0 to 1)", between("0", "-0.001", "1", "1.001")},
      {"volume_gradation", "Below 1 for none.", open({"-1", "0"}) + taken({"1.5"}), {}, refines},
      {"size_on_ridges", "A length (0 for none)", length_from_zero("0.05r") + taken({"0.05"}), {}, refines},
      {"refined_ridges_angle",
       "(0 to 180)",
       between("0", "-0.001", "180", "180.001"),
       {{"size_on_ridges", "0.05"}},
       refines},
      {"ridges_refinement_ovrin_scope", "", boolean(), {{"size_on_ridges", "0.05"}}, refines},
      {"use_surface_proximity", "", boolean(), {}, refines},
      {"surface_proximity_layers", "(0 or more;", at_least("0", "-1"), {{"use_surface_proximity", "yes"}}, refines},
      {"surface_proximity_ratio",
       "take a number of 0 or less for their default",
       {{"0", verdict::sound}, {"-1", verdict::sound}, {"0.5", verdict::sound}},
       {{"use_surface_proximity", "yes"}},
       refines},
      {"use_volume_proximity", "", boolean(), {}, refines},
      {"volume_proximity_layers", "(0 or more;", at_least("0", "-1"), {{"use_volume_proximity", "yes"}}, refines},
      {"volume_proximity_ratio",
       "take a number of 0 or less for their default",
       {{"0", verdict::sound}, {"-1", verdict::sound}, {"0.5", verdict::sound}},
       {{"use_volume_proximity", "yes"}},
       refines},
      {"volume_proximity_algorithm", "", words({"octree", "tetra"}), {{"use_volume_proximity", "yes"}}, refines},
      {"optimise_meshflow", "", boolean(), kQuads, refines},

      // Quality.
      {"optimisation", "", boolean()},
      {"optimisation_level", "", words({"low", "standard"})},
      {"correct_surface_intersections", "", boolean()},
      {"surface_intersections_processing_max_cost", "", open({"0", "-1", "15"})},
      {"use_updatable_for_intersection_prevention", "", boolean()},
      {"preserve_manifoldness", "", boolean()},
      {"force_bad_surface_element_removal", "", boolean()},
      {"bad_surface_element_aspect_ratio", "at least 1", at_least("1", "0.999")},
      {"bad_surface_element_aspect_ratio",
       "at least 1",
       at_least("1", "0.999"),
       {{"force_bad_surface_element_removal", "yes"}}},
      {"remove_tiny_edges", "", boolean()},
      {"tiny_edge_length", "0 or more", length_from_zero("1e-8r")},
      {"tiny_edge_length", "0 or more", length_from_zero("1e-8r"), {{"remove_tiny_edges", "yes"}}},
      {"optimise_tiny_edges", "", boolean()},
      {"tiny_edge_optimisation_length", "", length_from_zero("1e-6r"), {{"optimise_tiny_edges", "yes"}}},
      {"tiny_edge_respect_geometry", "", boolean(), {{"remove_tiny_edges", "yes"}}},
      {"tiny_edge_avoid_surface_intersections", "", boolean(), {{"remove_tiny_edges", "yes"}}},
      {"respect_geometry", "", boolean()},
      {"split_overconstrained_surface_elements", "", boolean()},
      {"split_overconstrained_surface_edges", "", boolean()},
      {"overconstrained_surface_element_threshold_angle",
       "From 0 to 90.",
       between("0", "-0.001", "90", "90.001"),
       {{"split_overconstrained_surface_elements", "yes"}}},
      {"optimize_thin_strips", "", boolean()},
      {"quadrilateral_equiangle_skew", "From 0 to 90", between("0", "-0.001", "90", "90.001"), kQuads},
      {"avoid_triangles_near_boundary", "", boolean(), kQuads},
      {"quadrilateral_near_boundary_equiangle_skew",
       "",
       open({"0", "90", "-1"}),
       {kQuads[0], {"avoid_triangles_near_boundary", "yes"}}},
      {"quadrilateral_planarity_threshold_value", "From 0 to 180", between("0", "-0.001", "180", "180.001"), kQuads},
      {"tight_uv_mode", "From 0 to 3.", between("0", "-1", "3", "4")},
      {"resilient_mode", "", boolean()},

      // Input meshes.
      {"ridge_angle", "From 0 to 180", between("0", "-0.001", "180", "180.001"), {}, on_input_mesh},
      {"compute_ridges", "", boolean(), {}, on_input_mesh},
      {"deformation_control_level", "", words({"low", "medium", "high"}), {}, on_input_mesh},
      {"input_mesh_resolution_length", "negative merges none", open({"0", "-1", "1e-8"}), {}, on_input_mesh},

      // Second order.
      {"rectify_jacobian", "", boolean(), kQuadratic},
      {"use_scaled_jacobian", "", boolean(), kQuadratic},
      {"scaled_jacobian_threshold_value", "from -1 to 1", between("-1", "-1.001", "1", "1.001"), kQuadratic},
      {"absolute_jacobian_threshold_value", "", open({"0", "-1", "1"}), {kQuadratic[0], {"use_scaled_jacobian", "no"}}},
      {"use_absolute_jacobian", "", boolean(), kQuadratic},
      {"jacobian_rectification_respect_geometry", "", boolean(), kQuadratic},
      {"jacobian_rectification_split_quadrangle", "", boolean(), {kQuadratic[0], kQuads[0]}},
      {"use_new_quadratic_nodes_computation", "", boolean(), kQuadratic},

      // Tags and required entities.
      {"tags", "", words({"respect", "ignore", "clear"})},
      {"required_entities", "", words({"respect", "ignore", "clear"})},
      {"create_tag_on_collision", "", boolean()},
      {"allow_patch_independent", "", boolean()},

      // CAD repair.
      {"use_dravel", "", boolean()},
      {"process_3d_topology", "", boolean()},
      {"sewing_tolerance",
       "every size, including `-1`, must be above 0",
       size("0.0005r"),
       {{"process_3d_topology", "yes"}}},
      {"sewing_tolerance_discrete",
       "every size, including `-1`, must be above 0",
       size("0.002r"),
       {{"process_3d_topology", "yes"}}},
      {"process_2d_topology", "", {{"yes", verdict::sound}, {"no", verdict::fails}, {"maybe", verdict::refused}}},
      {"discard_input_2d_topology", "", boolean()},
      {"process_topology", "the lowest bit counts", lowest_bit()},
      {"fix_topology", "the lowest bit counts", lowest_bit(), {{"process_3d_topology", "yes"}}},
      {"ignore_3d_curve_issue", "", boolean()},
      {"discard_input_topology", "", boolean(), {}, opens},
      {"closed_geometry", "", boolean(), {{"process_3d_topology", "yes"}}},
      {"manifold_geometry", "", boolean(), {{"process_3d_topology", "yes"}}},
      {"merge_edges", "", boolean()},
      {"remove_duplicate_cad_faces", "", boolean()},
      {"remove_tiny_uv_edges", "", boolean()},
      {"process_sliver_patches_recognition", "", boolean()},
      {"sliver_patches_tolerance",
       "every size, including `-1`, must be above 0",
       size("0.0005r"),
       {{"process_sliver_patches_recognition", "yes"}}},
      {"eps_sliver_shape_factor",
       "above 0.",
       {{"0.001", verdict::sound}, {"0", verdict::refused}, {"-0.001", verdict::refused}},
       {{"process_sliver_patches_recognition", "yes"}}},
      {"periodic_tolerance", "every size, including `-1`, must be above 0", size("1e-5r")},
      {"use_tessellation_on_missing_patch", "", boolean()},

      // Runs and output.
      {"max_number_of_threads", "From 0 to 1024", between("0", "-1", "1024", "1025")},
      {"updatable_meshing_mode", "", boolean()},
      {"use_deprecated_memory_management", "", boolean()},
      {"verbose", "At most 10;", {{"10", verdict::sound}, {"11", verdict::refused}, {"-1", verdict::sound}}},
      {"valid", "0 to 3:", between("0", "-1", "3", "4")},
      {"debug", "", boolean()},
      {"debug_directory",
       "which must exist",
       {{kScratch, verdict::sound}, {"/no/such/directory", verdict::fails}},
       {{"debug", "yes"}}},
      {"respect_max_size", "Read back as", {{"yes", verdict::refused}}},

      // Other accepted names, whose values the docs do not give.
      {"use_legacy_curvature_approximation", "", open({"0", "1"})},
      {"periodic_split_tolerance", "", open({"1e-5r", "0", "-1"})},
      {"volume_gradation_algorithm", "", open({"delaunay", "octree", "other"}), {{"volume_gradation", "1.5"}}, refines},
      {"cad_kernel", "", open({"quarn", "other"})},
      {"eps_topo", "", open({"0.001", "0", "-1"})},
      {"hyperpatch_processing",
       "takes only a no",
       {{"no", verdict::sound}, {"0", verdict::sound}, {"yes", verdict::refused}, {"1", verdict::refused}}},
      {"progress_max", "", open({"0", "100", "-1"})},
      {"tessellation_chordal_error", "", open({"1r", "0", "-1"})},
      {"called_from_selk", "", open({"0", "1"})},
      {"discard_input_sliver_patches", "", open({"0", "1"})},
      {"enhance_precision", "", open({"0", "1"})},
      {"relax_precision", "", open({"0", "1"})},
      {"eps_uv_local", "", open({"0", "-1"})},
      {"eps_xyz_local", "", open({"0", "-1"})},
      {"max_geometric_approximation", "", open({"0", "1"})},
      {"force_max_geometric_approximation", "", open({"0", "1"})},
      {"propagate_tag_on_collapse", "", open({"0", "1"})},
      {"surface_gradation_prioritize_small_edges", "", open({"0", "1"})},
      {"volume_proximity_max_cost", "", open({"0", "-1"}), {{"use_volume_proximity", "yes"}}, refines},
      {"eps_nano", "0 or more", taken({"1e-6", "0"}) + each({"-1"}, verdict::refused)},
      {"eps_nano_xyz_global", "0 or more", taken({"1e-6", "0"}) + each({"-1"}, verdict::refused)},
      {"eps_nano_relative", "0 or more", taken({"1e-6", "0"}) + each({"-1"}, verdict::refused)},
      {"eps_nano_xyz_global_relative", "0 or more", taken({"1e-6", "0"}) + each({"-1"}, verdict::refused)},
      {"eps_nano_xyz_global_absolute", "", open({"1e-6", "-1"})},
  };
  return rows;
}

// Faults of the library that are known and not mended yet: the option, the value and what goes wrong. A case listed
// here is still run, and fails the test once it passes, so that it leaves this list when it is mended.
struct known_fault {
  const char* option;
  const char* value;
  const char* fault;
};

const std::vector<known_fault> kKnownOpen = {};

const known_fault* known_open(const std::string& option, const std::string& value) {
  for (const known_fault& fault : kKnownOpen) {
    if (option == fault.option && value == fault.value) return &fault;
  }
  return nullptr;
}

// The docs ------------------------------------------------------------------------------------------------------------

struct documented_line {
  std::string text;
  std::set<std::string> names;
};

struct options_page {
  std::string rules;  // the text above the first section, which holds for every option
  std::vector<documented_line> lines;
};

// The lines of docs/options.md that name options, with the names each one gives them: the first column of a table's
// line and its bold names, and the names of the lists of other accepted names, whose items run over several lines.
// The names in backticks in a text, or only those also in bold. A name is lower case, digits and underscores.
void collect_names(std::string_view text, bool bold_only, std::set<std::string>& names) {
  constexpr std::string_view kNameCharacters = "abcdefghijklmnopqrstuvwxyz0123456789_";
  for (size_t at = text.find('`'); at != std::string_view::npos; at = text.find('`', at + 1)) {
    const size_t end = text.find('`', at + 1);
    if (end == std::string_view::npos) return;
    const std::string_view name = text.substr(at + 1, end - at - 1);
    const bool bold = at >= 2 && text.substr(at - 2, 2) == "**" && text.substr(end + 1, 2) == "**";
    if (!name.empty() && name.find_first_not_of(kNameCharacters) == std::string_view::npos && (bold || !bold_only)) {
      names.insert(std::string(name));
    }
    at = end;
  }
}

options_page read_options_page() {
  std::ifstream docs(DOCS_DIRECTORY "/options.md");
  EXPECT_TRUE(docs) << DOCS_DIRECTORY "/options.md";
  options_page page;
  std::string section;
  for (std::string line; std::getline(docs, line);) {
    if (line.starts_with("## ")) section = line.substr(3);
    if (section.empty()) page.rules += line + " ";
    const bool option_line = line.starts_with("| ") && !line.starts_with("| Option") && !line.starts_with("| Variable");
    if (option_line) {
      documented_line entry{line, {}};
      collect_names(std::string_view(line).substr(0, line.find(" |", 1)), false, entry.names);
      collect_names(line, true, entry.names);
      page.lines.push_back(entry);
    } else if (section == "Other accepted names" && line.starts_with("- ")) {
      page.lines.push_back({line, {}});
      collect_names(std::string_view(line).substr(line.find(':')), false, page.lines.back().names);
    } else if (section == "Other accepted names" && line.starts_with("  ") && !page.lines.empty()) {
      page.lines.back().text += line.substr(1);
      collect_names(line, false, page.lines.back().names);
    }
  }
  return page;
}

// Each documented option has a row, and each row stands for one. The words in which a row finds its bounds are on the
// option's line, or among the rules for every option; the words that it takes are on its line.
TEST(DocumentedOptions, TheTableFollowsTheDocs) {
  const options_page page = read_options_page();
  std::set<std::string> in_table;
  for (const row& r : table()) in_table.insert(r.option);
  std::set<std::string> documented;
  for (const documented_line& line : page.lines) documented.insert(line.names.begin(), line.names.end());
  for (const std::string& option : documented) EXPECT_TRUE(in_table.contains(option)) << option << " has no row";
  for (const std::string& option : in_table)
    EXPECT_TRUE(documented.contains(option)) << option << " is not in the docs";
  EXPECT_GT(documented.size(), 100u);

  for (const row& r : table()) {
    const auto line = std::ranges::find_if(page.lines, [&](const auto& l) { return l.names.contains(r.option); });
    if (line == page.lines.end()) continue;
    const bool stated =
        line->text.find(r.documented) != std::string::npos || page.rules.find(r.documented) != std::string::npos;
    EXPECT_TRUE(stated) << r.option << ": the docs no longer say \"" << r.documented << "\"";
    for (const trial& t : r.trials) {
      const bool is_word = std::isalpha(static_cast<unsigned char>(t.value[0])) && t.expected == verdict::sound;
      if (is_word && t.value != "yes" && t.value != "no") {
        EXPECT_NE(line->text.find("`" + t.value + "`"), std::string::npos) << r.option << ": " << t.value;
      }
    }
  }
}

// The page says that the names in bold, and those alone, can be read back.
TEST(DocumentedOptions, TheBoldNamesAreThoseThatReadBack) {
  std::ifstream docs(DOCS_DIRECTORY "/options.md");
  std::stringstream text;
  text << docs.rdbuf();
  std::set<std::string> bold;
  collect_names(text.str(), true, bold);
  std::set<std::string> documented;
  for (const documented_line& line : read_options_page().lines) documented.insert(line.names.begin(), line.names.end());
  documented.insert(bold.begin(), bold.end());

  mesher_run run;
  char* buffer = vornix_kelvra_calloc_generic_buffer(run.session());
  for (const std::string& name : documented) {
    const bool read = vornix_kelvra_get_param(run.session(), name.c_str(), buffer) == VORNIX_OK;
    EXPECT_EQ(read, bold.contains(name)) << name
                                         << (read ? " reads back as " + std::string(buffer) : " cannot be read");
  }
  vornix_kelvra_free_generic_buffer(buffer);
}

// Runs ----------------------------------------------------------------------------------------------------------------

// Flat faces meeting at right angles, holes through a thin plate, and a periodic curved face.
constexpr const char* kModels[] = {"box", "plate", "cylinder"};
const mesher_options kCoarse = {{"global_physical_size", "0.05r"}};

// Runs are timed in processor seconds of the whole process, which other processes on a loaded machine do not stretch
// as they stretch a wall clock; an instrumented build does.
// Far above what these coarse models take (0.3 s at the most); a run beyond it has lost its bound.
constexpr double kLongestRun = 5 * kBuildSlowdown;
// A count of elements that refuses a run does so before anything is meshed, in a few hundredths of a second.
constexpr double kLongestRefusal = 1 * kBuildSlowdown;
// Where no option asks for a finer mesh, more elements than this many times those of the run without it is a fault.
constexpr int kMostElementsRatio = 4;
// Of area and volume, against those of the model. The runs without the options under trial come within 1.5 %.
constexpr double kTolerance = 0.03;

// A folder for what a run writes, emptied at the end.
struct scratch_folder {
  scratch_folder() { std::filesystem::create_directories(path); }
  ~scratch_folder() { std::filesystem::remove_all(path); }

  const std::string path =
      (std::filesystem::temp_directory_path() / ("vornix-options-" + std::to_string(getpid()))).string();
};

struct outcome {
  bool refused = false;
  std::string refusal;  // the text of -3001050
  vornix_status status = VORNIX_OK;
  mesh_report report;
  std::string log;
  bool said_why_it_failed = false;  // with -3001060
  bool left_a_mesh = false;
  double seconds = 0;
};

// One session: the options, then the value under trial, then a run unless the value was refused.
class option_run {
 public:
  option_run(const char* model, const row& r, const std::string& scratch)
      : source_(r.has(on_input_mesh) ? std::make_unique<mesher_run>(model) : nullptr), run_(model), scratch_(scratch) {
    if (source_) {
      EXPECT_EQ(source_->compute(kCoarse), VORNIX_OK) << source_->log();
      EXPECT_EQ(run_.set_mesh(source_->mesh()), VORNIX_OK);
    }
    run_.set(kCoarse);
    run_.set({{"debug_directory", scratch}});
    run_.set(r.beside);
    vornix_kelvra_set_interrupt_callback(run_.session(), stop_when_late, this);
  }

  outcome trial(const char* option, const std::string& value) {
    outcome result;
    const std::string given = value == kScratch ? scratch_ : value;
    if (vornix_kelvra_set_param(run_.session(), option, given.c_str()) != VORNIX_OK) {
      result.refused = true;
      for (const recorded_message& m : run_.messages(-3001050)) result.refusal += m.text;
      return result;
    }
    return compute();
  }

  outcome compute() {
    outcome result;
    start_ = processor_seconds();
    result.status = run_.compute();
    result.seconds = seconds_since_start();
    if (result.status == VORNIX_OK || result.status == VORNIX_WARNING) result.report = run_.report();
    result.log = run_.log();
    result.said_why_it_failed = !run_.messages(-3001060).empty();
    result.left_a_mesh = run_.mesh() != nullptr;
    return result;
  }

 private:
  // Of every thread of the process, which is safe to read from the workers that poll the interrupt.
  double seconds_since_start() const { return processor_seconds() - start_; }

  static vornix_status stop_when_late(int32_t* stop, void* run) {
    *stop = static_cast<const option_run*>(run)->seconds_since_start() > kLongestRun;
    return VORNIX_OK;
  }

  std::unique_ptr<mesher_run> source_;  // of the input mesh, which must outlive the run
  mesher_run run_;
  std::string scratch_;
  double start_ = processor_seconds();
};

// What a row's run without the option under trial gives on a model.
const outcome& reference(const char* model, const row& r, const std::string& scratch) {
  static std::map<std::string, outcome> references;
  std::string key = std::string(model) + (r.has(on_input_mesh) ? " remeshed" : "");
  for (const auto& [name, value] : r.beside) key += std::string(" ") + name + "=" + value;
  const auto found = references.find(key);
  if (found != references.end()) return found->second;
  return references[key] = option_run(model, r, scratch).compute();
}

testing::AssertionResult holds(const outcome& got, verdict expected, const row& r, const std::string& value,
                               const outcome& base, const example::builtin_model& model) {
  const std::string option = r.option;
  if (got.refused) {
    const bool names_them =
        got.refusal.find(option) != std::string::npos && got.refusal.find("\"" + value + "\"") != std::string::npos;
    const bool says_why = (names_them && got.refusal.find("it takes ") != std::string::npos) ||
                          got.refusal.find("option " + option + " can only be read back") != std::string::npos;
    if (expected != verdict::refused && expected != verdict::either) {
      return testing::AssertionFailure() << "refused: " << got.refusal;
    }
    if (!says_why) return testing::AssertionFailure() << "refused without saying what it takes: " << got.refusal;
    return testing::AssertionSuccess();
  }
  switch (expected) {
    case verdict::refused:
      return testing::AssertionFailure() << "taken, with status " << got.status;
    case verdict::fails:
      if (got.status != VORNIX_ERROR || !got.said_why_it_failed || got.left_a_mesh) {
        return testing::AssertionFailure()
               << "status " << got.status << " where the run should fail and say why: " << got.log;
      }
      return testing::AssertionSuccess();
    case verdict::too_fine:
      if (got.status != VORNIX_NO_MEMORY || got.seconds > kLongestRefusal ||
          got.log.find("elements") == std::string::npos) {
        return testing::AssertionFailure() << "status " << got.status << " after " << got.seconds
                                           << " s where the count of elements should end the run at once";
      }
      return testing::AssertionSuccess();
    default:
      break;
  }
  if (got.status != VORNIX_OK && got.status != VORNIX_WARNING) {
    return testing::AssertionFailure() << "status " << got.status << " after " << got.seconds << " s: " << got.log;
  }
  const mesh_report& mesh = got.report;
  const auto shape = r.has(opens) ? is_sound_surface(mesh, mesh.euler_characteristic)
                                  : is_sound_solid(mesh, model.euler_characteristic);
  if (!shape) return shape;
  const auto off = [](double value, double exact) { return std::abs(value / exact - 1); };
  if (off(mesh.area, model.area) > kTolerance || (!r.has(opens) && off(mesh.volume, model.volume) > kTolerance)) {
    return testing::AssertionFailure() << "area " << mesh.area << " and volume " << mesh.volume << " where the model's "
                                       << "are " << model.area << " and " << model.volume;
  }
  const int elements = mesh.triangles + mesh.quadrangles;
  const int reference_elements = base.report.triangles + base.report.quadrangles;
  if (!r.has(refines) && elements > kMostElementsRatio * reference_elements) {
    return testing::AssertionFailure() << elements << " elements where the run without it has " << reference_elements;
  }
  return testing::AssertionSuccess();
}

class EveryDocumentedOption : public testing::TestWithParam<size_t> {};

TEST_P(EveryDocumentedOption, MeshesSoundlyOrIsRefusedSayingWhatItTakes) {
  const scratch_folder scratch;
  const row& r = table()[GetParam()];
  for (const trial& t : r.trials) {
    const known_fault* fault = known_open(r.option, t.value);
    std::string failures;
    // A refusal comes where the value is set, whatever the model.
    const size_t model_count = t.expected == verdict::refused ? 1 : std::size(kModels);
    for (const char* name : std::span(kModels).first(model_count)) {
      const example::builtin_model& model = *example::find_builtin_model(name);
      const outcome& base = reference(name, r, scratch.path);
      ASSERT_TRUE(holds(base, verdict::sound, r, "", base, model)) << name << " without " << r.option;
      const outcome got = option_run(name, r, scratch.path).trial(r.option, t.value);
      if (const testing::AssertionResult held = holds(got, t.expected, r, t.value, base, model); !held) {
        failures += std::string("\n  ") + name + ": " + held.message();
      }
    }
    const std::string trial_name = std::string(r.option) + "=" + t.value;
    if (fault) {
      EXPECT_FALSE(failures.empty()) << trial_name << " now behaves: take it out of kKnownOpen (" << fault->fault
                                     << ")";
      if (!failures.empty()) std::cout << "[ known open ] " << trial_name << ": " << fault->fault << failures << "\n";
    } else {
      EXPECT_TRUE(failures.empty()) << trial_name << failures;
    }
  }
}

std::string row_name(const testing::TestParamInfo<size_t>& info) {
  const row& r = table()[info.param];
  std::string name = r.option;
  for (const auto& [option, value] : r.beside) name += std::string("_with_") + option;
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '_'; });
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, EveryDocumentedOption, testing::Range<size_t>(0, table().size()), row_name);

}  // namespace
