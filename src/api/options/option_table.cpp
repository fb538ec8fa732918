#include "api/options/option_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "api/messages.h"
#include "api/session.h"
#include "dravel/session.h"
#include "util/format.h"
#include "util/option_text.h"
#include "vornix/kelvra.h"

namespace {

using options = kelvra_options;

// What the text of a value must be, beyond a number within the option's domain.
enum class syntax { other, boolean, integer, real, length };

template <class Value>
constexpr syntax syntax_of() {
  if constexpr (std::is_same_v<Value, bool>) return syntax::boolean;
  if constexpr (std::is_integral_v<Value>) return syntax::integer;
  if constexpr (std::is_floating_point_v<Value>) return syntax::real;
  return syntax::other;
}

constexpr double kHuge = std::numeric_limits<double>::max();

// The numbers that an option accepts. No option takes an infinity or NaN.
struct domain {
  double low = -kHuge;
  double high = kHuge;
  bool low_excluded = false;

  bool contains(double value) const { return (low_excluded ? value > low : value >= low) && value <= high; }
};

constexpr domain kAnyNumber;
constexpr domain kPositive = {0, kHuge, true};
constexpr domain kNonNegative = {0, kHuge};
constexpr domain kSwitch = {0, 1};
constexpr domain kWholeCount = {0, std::numeric_limits<int>::max()};
constexpr domain kCount = {1, std::numeric_limits<int>::max()};
constexpr domain kOpenAngle = {0, 180, true};  // an approximation angle of 0 would refine without end
constexpr domain kRightAngle = {0, 90};
constexpr domain kFlatAngle = {0, 180};

// How an option is set from a text, and turned back into one. An empty text is a value that has no name.
struct accessors {
  vx_status (*set)(options&, std::string_view) = nullptr;
  vx_string (*get)(const options&) = nullptr;
  syntax written = syntax::other;
  domain values;
  vx_string (*choices)() = nullptr;  // the words of a keyword, for the host who gave another one
  vx_string (*takes)() = nullptr;    // what an option that takes neither a number nor a word of a list takes
  // What the option did with a value that its setter took otherwise than given (VX_WARNING); by default, it took it
  // for no.
  vx_string (*taken_otherwise)(std::string_view name, std::string_view value) = nullptr;
};

// Kinds of option -----------------------------------------------------------------------------------------------------

// A boolean, an integer or a real, as the type of the field says.
template <auto Field>
vx_status set_field(options& o, std::string_view text) {
  return vx_read_option(text, o.*Field);
}

template <auto Field>
vx_string field_text(const options& o) {
  return vx_option_text(o.*Field);
}

template <auto Field>
using field_type = std::remove_cvref_t<decltype(std::declval<options&>().*Field)>;

template <auto Field, domain Values = kAnyNumber>
constexpr accessors field = {set_field<Field>, field_text<Field>, syntax_of<field_type<Field>>(), Values};

// A field that the host writes as another type than it is kept in.
template <auto Field, class Written>
vx_status set_converted(options& o, std::string_view text) {
  Written value{};
  VX_TRY(vx_read_option(text, value));
  if (std::abs(static_cast<double>(value)) > std::numeric_limits<int>::max()) return VX_ERROR;
  o.*Field = static_cast<field_type<Field>>(value);
  return VX_OK;
}

template <auto Field, class Written, domain Values = kAnyNumber>
constexpr accessors converted = {set_converted<Field, Written>, field_text<Field>, syntax_of<Written>(), Values};

// One member of a pair, leaving the other alone.
template <auto Field, auto Member, domain Values>
constexpr accessors member = {[](options& o, std::string_view text) { return vx_read_option(text, o.*Field.*Member); },
                              nullptr, syntax_of<std::remove_cvref_t<decltype(options().*Field.*Member)>>(), Values};

template <auto Field, domain Values = kPositive>
constexpr accessors absolute_half = member<Field, &kelvra_length::absolute, Values>;

template <auto Field, domain Values = kPositive>
constexpr accessors relative_half = member<Field, &kelvra_length::relative, Values>;

template <auto Field>
vx_status set_length(options& o, std::string_view text) {
  return vx_read_length_option(text, (o.*Field).absolute, (o.*Field).relative);
}

template <auto Field>
vx_string length_text(const options& o) {
  return vx_length_option_text((o.*Field).absolute, (o.*Field).relative);
}

template <auto Field, domain Values = kPositive>
constexpr accessors length = {set_length<Field>, length_text<Field>, syntax::length, Values};

// An option that the CAD repair keeps, and that the mesher only holds to its domain before passing it on.
template <syntax Written, domain Values>
constexpr accessors held_by_engine = {[](options&, std::string_view) { return VX_OK; }, nullptr, Written, Values};

// A length that was never given reads as the default of a run.
vx_string text_or_default(const kelvra_length& given, const char* run_default) {
  if (!given.is_absolute() && given.relative == 0) return run_default;
  return vx_length_option_text(given.absolute, given.relative);
}

template <const auto& Words>
vx_string words_text() {
  vx_string text;
  for (size_t k = 0; k < std::size(Words); ++k) {
    if (k > 0) text += k + 1 == std::size(Words) ? " or " : ", ";
    text += Words[k].word;
  }
  return text;
}

template <auto Field, const auto& Words>
constexpr accessors keyword = {[](options& o, std::string_view text) { return vx_read_keyword(text, Words, o.*Field); },
                               [](const options& o) { return vx_keyword_text(Words, o.*Field); }, syntax::other,
                               kAnyNumber, words_text<Words>};

// A proportion of the distance between walls. Any other number stands for the default.
template <auto Field>
constexpr accessors positive_ratio = {[](options& o, std::string_view text) {
                                        VX_TRY(vx_read_option(text, o.*Field));
                                        if (o.*Field <= 0) o.*Field = 1;
                                        return VX_OK;
                                      },
                                      nullptr, syntax::real};

// Keywords ------------------------------------------------------------------------------------------------------------

constexpr vx_keyword<kelvra_element_type> kElementTypes[] = {{"triangle", kelvra_element_type::triangles},
                                                             {"quad_dominant", kelvra_element_type::quad_dominant},
                                                             {"full_quad", kelvra_element_type::full_quad}};
constexpr vx_keyword<int> kElementOrders[] = {{"linear", 1}, {"quadratic", 2}};
constexpr vx_keyword<bool> kMetrics[] = {{"isotropic", false}, {"anisotropic", true}};
constexpr vx_keyword<kelvra_size_mode> kSizeModes[] = {
    {"none", kelvra_size_mode::none}, {"local", kelvra_size_mode::local}, {"global", kelvra_size_mode::global}};
constexpr vx_keyword<kelvra_volume_gradation_algorithm> kGradationAlgorithms[] = {
    {"delaunay", kelvra_volume_gradation_algorithm::delaunay}, {"octree", kelvra_volume_gradation_algorithm::octree}};
constexpr vx_keyword<kelvra_volume_proximity_algorithm> kProximityAlgorithms[] = {
    {"tetra", kelvra_volume_proximity_algorithm::tetra}, {"octree", kelvra_volume_proximity_algorithm::octree}};
constexpr vx_keyword<kelvra_treatment> kTreatments[] = {{"respect", {1, 0}}, {"ignore", {0, 0}}, {"clear", {0, 1}}};
constexpr vx_keyword<int> kOptimisationLevels[] = {{"low", 0}, {"standard", 1}};
constexpr vx_keyword<kelvra_element_type> kElementGenerations[] = {
    {"triangle", kelvra_element_type::triangles},
    {"quad_dominant", kelvra_element_type::quad_dominant},
    {"full_quad", kelvra_element_type::full_quad},
    {"local", kelvra_element_type::triangles}};

// Options with a rule of their own ------------------------------------------------------------------------------------

// Any other word turns debugging off, with a warning.
vx_status set_debug(options& o, std::string_view text) {
  const bool is_boolean = vx_read_option(text, o.debug) == VX_OK;
  if (!is_boolean) o.debug = false;
  if (o.debug) {
    o.valid = 1;
    o.verbose = kelvra_debug_verbosity;
  }
  return is_boolean ? VX_OK : VX_WARNING;
}

// Only the library turns it on, in the nested sessions of patch-independent meshing, which take their input from the
// session that made them; a host's session has none.
vx_status set_hyperpatch_processing(options& o, std::string_view text) {
  bool on = false;
  VX_TRY(vx_read_option(text, on));
  if (on) return VX_ERROR;
  o.hyperpatch_processing = false;
  return VX_OK;
}

vx_string hyperpatch_processing_choices() {
  return "no, false or 0: the library alone turns it on, in the sessions of its patch-independent meshing";
}

// A directory cut short would be another one: a word that does not fit the buffer of the reader is refused.
constexpr size_t kLongestDirectory = vx_option_buffer_size - 1;

vx_status set_debug_directory(options& o, std::string_view text) {
  const std::string_view word = vx_first_word(text);
  if (word.size() > kLongestDirectory) return VX_ERROR;
  if (!word.empty()) o.debug_directory = word;
  return VX_OK;
}

vx_string debug_directory_takes() {
  return vx_format("the path of a directory: one word, which ends at the first blank, of at most %ld characters",
                   static_cast<int>(kLongestDirectory));
}

// Once local, the element generation map chooses for every face. Another kind is not stored either: the kind of the
// whole run decides more than the faces' elements (the repairs after meshing keep quadrilaterals only for full_quad).
vx_status set_element_generation(options& o, std::string_view text) {
  kelvra_element_type kind = o.element_type;
  VX_TRY(vx_read_keyword(text, kElementGenerations, kind));
  if (o.local_element_types && text != "local") return VX_WARNING;
  o.element_type = kind;
  if (text == "local") o.local_element_types = true;
  return VX_OK;
}

vx_string element_generation_kept(std::string_view name, std::string_view value) {
  return vx_format(
      "Warning : option %s stays local, which cannot be undone: the element generation map still gives the elements "
      "of each face, and \"%s\" changes nothing.\n",
      name, value);
}

// Integrations name the kernel of their CAD; only one of them changes what the mesher does.
vx_status set_cad_kernel(options& o, std::string_view text) {
  if (text == "quarn") o.cad_kernel = true;
  return VX_OK;
}

vx_status set_max_size(options& o, std::string_view text) {
  // Aiming lower leaves room for the edges that come out longer than the size asked for.
  constexpr double kReduction = 0.8;
  const vx_status status = set_length<&options::max_size>(o, text);
  if (o.max_size.absolute != vx_length_not_given) {
    o.reduced_max_size = {kReduction * o.max_size.absolute, vx_length_not_given};
  } else if (o.max_size.relative != vx_length_not_given) {
    o.reduced_max_size = {vx_length_not_given, kReduction * o.max_size.relative};
  }
  return status;
}

vx_status set_approximation_angles(options& o, std::string_view text) {
  VX_TRY(vx_read_option(text, o.geometric_approximation_angle_on_surface));
  o.geometric_approximation_angle_on_curve = o.geometric_approximation_angle_on_surface;
  return VX_OK;
}

vx_string debug_directory_text(const options& o) { return o.debug_directory; }
vx_string updatable_mode_text(const options& o) { return vx_option_text(static_cast<int>(o.updatable_meshing_mode)); }
vx_string element_generation_text(const options& o) {
  return o.local_element_types ? "local" : vx_keyword_text(kElementTypes, o.element_type);
}
vx_string physical_size_text(const options& o) { return text_or_default(o.global_physical_size, "1e-2r"); }
vx_string max_size_text(const options& o) { return text_or_default(o.max_size, "0.2r"); }
vx_string min_size_text(const options& o) { return text_or_default(o.min_size, o.anisotropic ? "1e-5r" : "1e-3r"); }
vx_string chordal_error_text(const options& o) { return text_or_default(o.chordal_error, "1r"); }

// What the preprocessing engine hears of an option --------------------------------------------------------------------

// A value that the mesher has just stored.
struct assignment {
  kelvra_session& session;
  std::string_view name;
  std::string_view value;
};

// Each rule answers the status of the whole call.
using forwarding_rule = vx_status (*)(const assignment&);

vx_status forward_as(const assignment& a, std::string_view name) {
  return a.session.dravel ? dravel_session_set_param(*a.session.dravel, name, a.value) : VX_ERROR;
}

vx_status keep(const assignment&) { return VX_OK; }
vx_status engine_decides(const assignment& a) { return forward_as(a, a.name); }

vx_status inform_engine(const assignment& a) {
  forward_as(a, a.name);
  return VX_OK;
}

vx_status inform_tessellator(const assignment& a) {
  forward_as(a, "tessellation_chordal_error");
  return VX_OK;
}

// Negative verbosities switch on dumps of the mesher; the engine has none.
vx_status forward_verbosity(const assignment& a) {
  return a.session.options.verbose < 0 ? VX_OK : forward_as(a, "verbose");
}

// The table -----------------------------------------------------------------------------------------------------------

enum visibility { write_only, readable };

struct option {
  std::string_view names;  // the main name, which alone can be read, then its aliases
  accessors access;
  visibility visible = write_only;
  forwarding_rule forward = keep;
};

// A negative verbosity stays with the mesher, and -1 also dumps the meshes of post-processing; the engine has no
// level above 10.
constexpr domain kVerbosities = {-kHuge, 10};
constexpr domain kStatistics = {0, 3};     // the lowest bit switches them on
constexpr domain kThreads = {0, 1024};  // 0 and 1 both mesh on the calling thread
constexpr domain kTightUvModes = {0, 3};   // two bits
constexpr domain kDestructuring = {0, 1};  // a fraction of the size
constexpr domain kScaledJacobian = {-1, 1};
constexpr domain kAspectRatio = {1, kHuge};

constexpr option kOptions[] = {
    // Output and run control.
    {"verbose verb", field<&options::verbose, kVerbosities>, readable, forward_verbosity},
    {"valid", field<&options::valid, kStatistics>, write_only, engine_decides},
    {"debug", {set_debug, field_text<&options::debug>, syntax::boolean}, readable, engine_decides},
    {"debug_directory",
     {set_debug_directory, debug_directory_text, syntax::other, kAnyNumber, nullptr, debug_directory_takes},
     readable},
    {"max_number_of_threads", field<&options::max_number_of_threads, kThreads>, readable, engine_decides},
    {"use_dravel", field<&options::use_dravel>, readable},
    {"updatable_meshing_mode",
     {set_converted<&options::updatable_meshing_mode, bool>, updatable_mode_text, syntax::boolean},
     readable},
    {"use_updatable_for_intersection_prevention", field<&options::use_updatable_for_intersection_prevention>, readable},
    {"use_tessellation_on_missing_patch", field<&options::use_tessellation_on_missing_patch>, write_only,
     engine_decides},
    {"allow_patch_independent", field<&options::allow_patch_independent>, readable},
    {"hyperpatch_processing",
     {set_hyperpatch_processing, field_text<&options::hyperpatch_processing>, syntax::other, kAnyNumber,
      hyperpatch_processing_choices}},
    {"use_deprecated_memory_management", field<&options::use_deprecated_memory_management>},
    {"resilient_mode", field<&options::resilient_mode>},
    {"tight_uv_mode", field<&options::tight_uv_mode, kTightUvModes>},
    {"cad_kernel", {set_cad_kernel}, write_only, inform_engine},

    // Elements.
    {"element_generation",
     {set_element_generation, element_generation_text, syntax::other, kAnyNumber, words_text<kElementGenerations>,
      nullptr, element_generation_kept},
     readable},
    {"element_order", keyword<&options::element_order, kElementOrders>, readable},
    {"metric", keyword<&options::anisotropic, kMetrics>, readable},
    {"anisotropic", converted<&options::anisotropic, int, kSwitch>},
    {"anisotropic_ratio aspect_ratio", field<&options::anisotropic_ratio, kNonNegative>, readable},

    // Sizes.
    {"physical_size_mode physic_size", keyword<&options::physical_size_mode, kSizeModes>, readable},
    {"geometric_size_mode geometric_size", keyword<&options::geometric_size_mode, kSizeModes>, readable},
    {"global_physical_size",
     {set_length<&options::global_physical_size>, physical_size_text, syntax::length, kPositive},
     readable},
    {"physic_global_size", absolute_half<&options::global_physical_size>},
    {"physic_global_size_relative", relative_half<&options::global_physical_size>},
    {"min_size", {set_length<&options::min_size>, min_size_text, syntax::length, kPositive}, readable},
    {"size_min", absolute_half<&options::min_size>},
    {"size_min_relative", relative_half<&options::min_size>},
    {"max_size", {set_max_size, max_size_text, syntax::length, kPositive}, readable, engine_decides},
    {"size_max", absolute_half<&options::max_size>},
    {"size_max_relative", relative_half<&options::max_size>},
    {"force_max_size", field<&options::force_max_size>},
    {"respect_max_size", {nullptr, field_text<&options::force_max_size>}, readable},
    {"gradation", field<&options::gradation, kNonNegative>, readable},
    {"volume_gradation", field<&options::volume_gradation>, readable},
    {"gradation_iterations", converted<&options::gradation_iterations, double, kWholeCount>},
    {"volume_gradation_algorithm", keyword<&options::volume_gradation_algorithm, kGradationAlgorithms>},
    {"include_length_in_gradation", field<&options::include_length_in_gradation>},
    {"size_computation", field<&options::size_computation, kSwitch>},
    {"size_computation_ratio", converted<&options::size_computation_ratio, int, kCount>},
    {"size_on_ridges", length<&options::size_on_ridges, kNonNegative>},
    {"refined_ridges_angle", field<&options::refined_ridges_angle, kFlatAngle>},
    {"ridges_refinement_ovrin_scope", field<&options::ridges_refinement_ovrin_scope>},
    {"optimise_meshflow", field<&options::optimise_meshflow>, readable},
    {"destructuring_coefficient", field<&options::destructuring_coefficient, kDestructuring>},

    // Geometric approximation.
    {"geometric_approximation_angle geometric_approximation",
     {set_approximation_angles, field_text<&options::geometric_approximation_angle_on_surface>, syntax::real,
      kOpenAngle},
     readable},
    {"geometric_approximation_angle_on_surface", field<&options::geometric_approximation_angle_on_surface, kOpenAngle>},
    {"geometric_approximation_angle_on_curve", field<&options::geometric_approximation_angle_on_curve, kOpenAngle>},
    {"chordal_error",
     {set_length<&options::chordal_error>, chordal_error_text, syntax::length, kPositive},
     readable,
     inform_tessellator},
    {"geometric_tolerance", absolute_half<&options::chordal_error>},
    {"geometric_tolerance_relative", relative_half<&options::chordal_error>},
    {"force_chordal_error", field<&options::force_chordal_error>},
    {"periodic_tolerance", length<&options::periodic_tolerance>, readable, inform_engine},
    {"periodic_tolerance_relative", relative_half<&options::periodic_tolerance>, write_only, inform_engine},

    // Tolerances of the CAD repair.
    {"sewing_tolerance eps_sewing_relative eps_xyz_global", held_by_engine<syntax::length, kPositive>, write_only,
     engine_decides},
    {"eps_sewing eps_xyz_global_absolute", held_by_engine<syntax::real, kPositive>, write_only, engine_decides},
    {"sewing_tolerance_discrete", held_by_engine<syntax::length, kPositive>, write_only, engine_decides},
    {"sliver_patches_tolerance", held_by_engine<syntax::length, kPositive>, write_only, engine_decides},

    // Proximity and intersections.
    {"use_volume_proximity proximity", field<&options::use_volume_proximity>, readable},
    {"volume_proximity_layers prox_nb_layer", field<&options::volume_proximity_layers, kWholeCount>, readable},
    {"volume_proximity_ratio proximity_ratio prox_ratio", positive_ratio<&options::volume_proximity_ratio>},
    {"volume_proximity_max_cost", field<&options::volume_proximity_max_cost, kNonNegative>},
    {"volume_proximity_algorithm", keyword<&options::volume_proximity_algorithm, kProximityAlgorithms>},
    {"use_surface_proximity", field<&options::use_surface_proximity>, readable},
    {"surface_proximity_layers", field<&options::surface_proximity_layers, kWholeCount>, readable},
    {"surface_proximity_ratio", positive_ratio<&options::surface_proximity_ratio>},
    {"correct_surface_intersections correct_self_intersection", field<&options::correct_surface_intersections>,
     readable},
    {"surface_intersections_processing_max_cost intersection_processing_max_cost",
     field<&options::surface_intersections_processing_max_cost, kNonNegative>, readable},

    // Tags and required entities.
    {"tags", keyword<&options::tags, kTreatments>, readable, engine_decides},
    {"respect_tags", member<&options::tags, &kelvra_treatment::respected, kSwitch>},
    {"required_entities", keyword<&options::required_entities, kTreatments>, readable, engine_decides},
    {"respect_topology", member<&options::required_entities, &kelvra_treatment::respected, kSwitch>},
    {"respect_geometry", field<&options::respect_geometry>},
    {"propagate_tag_on_collapse", converted<&options::propagate_tag_on_collapse, double>},
    {"create_tag_on_collision", field<&options::create_tag_on_collision>, readable},

    // Clean-up. The engine has options of the same names, which these do not reach.
    {"force_bad_surface_element_removal remove_slivers", field<&options::remove_slivers>, readable},
    {"bad_surface_element_aspect_ratio eps_sliver", field<&options::bad_surface_element_aspect_ratio, kAspectRatio>,
     readable},
    {"remove_tiny_edges remove_nano_edges", field<&options::remove_tiny_edges>, readable},
    {"optimise_tiny_edges", field<&options::optimise_tiny_edges>, readable},
    {"tiny_edge_length", length<&options::tiny_edge_length, kNonNegative>, readable},
    // The engine's tolerance of tiny edges takes these names too, with the same meaning.
    {"eps_nano eps_nano_xyz_global", absolute_half<&options::tiny_edge_length, kNonNegative>, write_only,
     inform_engine},
    {"eps_nano_relative eps_nano_xyz_global_relative", relative_half<&options::tiny_edge_length, kNonNegative>,
     write_only, inform_engine},
    {"tiny_edge_optimisation_length", length<&options::tiny_edge_optimisation_length, kNonNegative>, readable},
    {"tiny_edge_respect_geometry", field<&options::tiny_edge_respect_geometry>, readable},
    {"tiny_edge_avoid_surface_intersections", field<&options::tiny_edge_avoid_surface_intersections>, readable},

    // Quality.
    {"optimisation optimization", field<&options::optimisation>, readable},
    {"optimisation_level", keyword<&options::optimisation_level, kOptimisationLevels>},
    {"split_overconstrained_surface_elements", field<&options::split_overconstrained_surface_elements>, readable},
    {"split_overconstrained_surface_edges", field<&options::split_overconstrained_surface_edges>, readable},
    {"overconstrained_surface_element_threshold_angle",
     field<&options::overconstrained_surface_element_threshold_angle, kRightAngle>, readable},
    {"quadrilateral_equiangle_skew", field<&options::quadrilateral_equiangle_skew, kRightAngle>, readable},
    {"avoid_triangles_near_boundary", field<&options::avoid_triangles_near_boundary>, readable},
    {"quadrilateral_near_boundary_equiangle_skew",
     field<&options::quadrilateral_near_boundary_equiangle_skew, kRightAngle>, readable},
    {"quadrilateral_planarity_threshold_value", field<&options::quadrilateral_planarity_threshold_value, kFlatAngle>,
     readable},
    {"structured_boundary_layers", field<&options::structured_boundary_layers>},
    {"generate_rectangle_triangles", field<&options::generate_rectangle_triangles>},
    {"preserve_manifoldness", field<&options::preserve_manifoldness>},
    {"optimize_thin_strips", field<&options::optimize_thin_strips>},

    // Second order.
    {"rectify_jacobian correct_jacobian", field<&options::correct_jacobian>, readable},
    {"jacobian_rectification_respect_geometry jacobian_respect_geometry", field<&options::jacobian_respect_geometry>,
     readable},
    {"jacobian_rectification_split_quadrangle jacobian_split_quadrangle", field<&options::jacobian_split_quadrangle>,
     readable},
    {"use_absolute_jacobian", field<&options::use_absolute_jacobian>, readable},
    {"use_scaled_jacobian", field<&options::use_scaled_jacobian>, readable},
    {"absolute_jacobian_threshold_value", field<&options::absolute_jacobian_threshold_value>, readable},
    {"scaled_jacobian_threshold_value", field<&options::scaled_jacobian_threshold_value, kScaledJacobian>, readable},
    {"use_new_quadratic_nodes_computation", field<&options::use_new_quadratic_nodes_computation>},

    // Accepted, never read.
    {"called_from_selk", field<&options::called_from_selk>},
    {"surface_gradation_prioritize_small_edges", field<&options::surface_gradation_prioritize_small_edges>},
    {"max_geometric_approximation", converted<&options::max_geometric_approximation, int>},
    {"force_max_geometric_approximation", field<&options::force_max_geometric_approximation>},
};

const option* find_option(std::string_view name) {
  for (const option& candidate : kOptions) {
    if (vx_lists_word(candidate.names, name)) return &candidate;
  }
  return nullptr;
}

// Refusals ------------------------------------------------------------------------------------------------------------

// A value is quoted in full up to this length, which no sensible one reaches.
constexpr size_t kLongestQuotedValue = 64;

// The number that the text gives, when it is one of the option's syntax.
std::optional<double> number_in(syntax written, std::string_view text) {
  int integer = 0;
  double real = 0, absolute = 0, relative = 0;
  switch (written) {
    case syntax::integer:
      return vx_read_option(text, integer) == VX_OK ? std::optional<double>(integer) : std::nullopt;
    case syntax::real:
      return vx_read_option(text, real) == VX_OK ? std::optional(real) : std::nullopt;
    case syntax::length:
      if (vx_read_length_option(text, absolute, relative) != VX_OK) return std::nullopt;
      return vx_is_relative_length(text) ? relative : absolute;
    default:
      return std::nullopt;
  }
}

// Booleans and keywords are judged by their setters.
bool is_accepted(const accessors& access, std::string_view text) {
  if (access.written == syntax::boolean || access.written == syntax::other) return true;
  const std::optional<double> number = number_in(access.written, text);
  return number && access.values.contains(*number);
}

// The largest whole number that an option holds is the bound of its type, which goes without saying.
vx_string range_text(const domain& values) {
  const bool has_low = values.low > -kHuge, has_high = values.high < std::numeric_limits<int>::max();
  if (has_low && has_high) {
    return vx_format(values.low_excluded ? " above %g and at most %g" : " from %g to %g", values.low, values.high);
  }
  if (has_low) return vx_format(values.low_excluded ? " above %g" : " of at least %g", values.low);
  return has_high ? vx_format(" of at most %g", values.high) : vx_string();
}

// What the option takes, as the end of a sentence.
vx_string expected_text(const accessors& access) {
  switch (access.written) {
    case syntax::boolean:
      return vx_string(vx_boolean_syntax);
    case syntax::integer:
      return "a whole number" + range_text(access.values);
    case syntax::real:
      return "a number" + range_text(access.values) + ", written with a decimal point";
    case syntax::length:
      return "a length" + range_text(access.values) + ", " + vx_string(vx_length_syntax);
    default:
      if (access.takes) return access.takes();
      return access.choices ? "one of " + access.choices() : vx_string("another value");
  }
}

std::string_view quoted(std::string_view value) { return value.substr(0, kLongestQuotedValue); }

vx_status refuse(kelvra_session& session, std::string_view name, std::string_view value, const vx_string& why) {
  const vx_string text = vx_format("Error : option %s cannot take the value \"%s\": %s.\n", name, quoted(value), why);
  kelvra_message_send(session, kelvra_message_code::refused_option, {}, {}, text.c_str());
  return VX_ERROR;
}

// For a value that the option takes otherwise than the host gave it.
void warn(kelvra_session& session, std::string_view name, std::string_view value, const accessors& access) {
  const vx_string text = access.taken_otherwise ? access.taken_otherwise(name, quoted(value))
                                                : vx_format("Warning : option %s takes %s; \"%s\" stands for no.\n",
                                                            name, expected_text(access), quoted(value));
  kelvra_message_send(session, kelvra_message_code::option_taken_otherwise, {}, {}, text.c_str());
}

// What an option that the mesher shares with the preprocessing engine takes: the engine may be the stricter.
vx_string engine_syntax(std::string_view name, const accessors& access) {
  const vx_string engine = dravel_session_option_syntax(name);
  return engine.empty() ? expected_text(access) : engine;
}

// The preprocessing engine is the judge of the names that the mesher does not know.
vx_status set_engine_option(kelvra_session& session, std::string_view name, std::string_view value) {
  if (!session.dravel) return refuse(session, name, value, "the CAD repair, which knows it, is no longer there");
  const vx_status status = engine_decides({session, name, value});
  if (status == VX_OK) return status;
  if (!dravel_session_knows_option(name)) {
    const vx_string text = vx_format("Error : there is no option %s.\n", quoted(name));
    kelvra_message_send(session, kelvra_message_code::refused_option, {}, {}, text.c_str());
    return status;
  }
  refuse(session, name, value, "it takes " + dravel_session_option_syntax(name));
  return status;
}

vx_status set_option(kelvra_session& session, std::string_view name, std::string_view value) {
  const option* found = find_option(name);
  if (found && !found->access.set && found->access.get && !dravel_session_knows_option(name)) {
    const vx_string text = vx_format("Error : option %s can only be read back, not set.\n", name);
    kelvra_message_send(session, kelvra_message_code::refused_option, {}, {}, text.c_str());
    return VX_ERROR;
  }
  if (!found || !found->access.set) return set_engine_option(session, name, value);
  const accessors& access = found->access;
  if (name == "use_dravel" && !session.dravel) return refuse(session, name, value, "the CAD repair is released");
  const vx_status stored = is_accepted(access, value) ? access.set(session.options, value) : VX_ERROR;
  if (stored == VX_ERROR) return refuse(session, name, value, "it takes " + expected_text(access));
  if (stored == VX_WARNING) warn(session, name, value, access);
  const vx_status status = found->forward({session, name, value});
  if (status == VX_ERROR) refuse(session, name, value, "it takes " + engine_syntax(name, access));
  return status;
}

bool is_readable(std::string_view name) {
  const option* found = find_option(name);
  return found && found->visible == readable && vx_first_word(found->names) == name;
}

}  // namespace

vx_vector<std::string_view> kelvra_option_names() {
  vx_vector<std::string_view> names;
  for (const option& each : kOptions) {
    if (each.access.set) names.push_back(vx_first_word(each.names));
  }
  return names;
}

vx_string kelvra_option_text(const kelvra_options& options, std::string_view name) {
  const option* found = find_option(name);
  return found && found->access.get ? found->access.get(options) : vx_string();
}

vornix_status vornix_kelvra_set_param(kelvra_session* session, const char* name, const char* value) {
  if (!session || !name || !value) return VX_ERROR;
  return vx_guard([&] { return set_option(*session, name, value); });
}

vornix_status vornix_kelvra_get_param(kelvra_session* session, const char* name, char* buffer) {
  if (!session || !buffer) return VX_ERROR;
  buffer[0] = '\0';
  if (!name) return VX_ERROR;
  if (!is_readable(name)) return vornix_dravel_get_param(session->dravel.get(), name, buffer);
  return vx_guard([&] {
    const vx_string text = kelvra_option_text(session->options, name);
    vx_copy_option_text(text, buffer);
    return text.empty() ? VX_ERROR : VX_OK;
  });
}

char* vornix_kelvra_calloc_generic_buffer(kelvra_session* session) {
  return session ? static_cast<char*>(vornix_calloc(vx_option_buffer_size, 1)) : nullptr;
}

void vornix_kelvra_free_generic_buffer(char* buffer) { vornix_free(buffer); }
