/*
 * Translates between option names with their texts and the fields and flags of dravel_options. A
 * constant table gives each option its names and a set of accessors, mostly generated by templates
 * from a member pointer or a flag. Setting, describing and reading back an option go through the
 * same lookup in that table and then call the accessor found there. Reading back is narrower than
 * setting, as it needs an entry marked readable and its main name. A last function, apart from the
 * table, builds the paths of debug files.
 */
#include "dravel/options.h"

#include <filesystem>
#include <system_error>
#include <type_traits>

#include "dravel/session.h"
#include "util/option_text.h"
#include "vornix/kelvra.h"

namespace {

using options = dravel_options;
using process = dravel_process_option;
using entity = dravel_entity_option;
using entity_flags = vx_flags<entity>;

// What a refusal tells the host that an option takes.
using syntax = vx_string (*)();

// Makes a separate function out of each description, so that fixed texts and composed ones such as
// length_syntax fit the same pointer type in the table.
template <const std::string_view& Words>
vx_string words() {
  return vx_string(Words);
}

// These descriptions are template arguments by reference, which requires static storage; they
// could not be local to a function.
constexpr std::string_view kWholeNumber = "a whole number";
constexpr std::string_view kNumber = "a number, written with a decimal point";
constexpr std::string_view kPositiveNumber = "a number above 0, written with a decimal point";
constexpr std::string_view kFoldAngle = "a number from 0 to 180, written with a decimal point";
constexpr std::string_view kLowestBit = "a whole number, of which only the lowest bit counts";
constexpr std::string_view kWord = "a word";
constexpr std::string_view kVerbosity = "a whole number from 0 to 10";
constexpr std::string_view kTreatment = "one of respect, ignore or clear";
constexpr std::string_view kDeformationLevel = "one of low, medium or high";

vx_string length_syntax() { return "a length, " + vx_string(vx_length_syntax); }

template <class Value>
constexpr syntax syntax_of() {
  // bool has to be tested first, because it is an integral type as well and would otherwise be
  // described as a whole number.
  if constexpr (std::is_same_v<Value, bool>) return words<vx_boolean_syntax>;
  if constexpr (std::is_integral_v<Value>) return words<kWholeNumber>;
  return words<kNumber>;
}

// How an option is set from a text, and turned back into one. An empty text is a value that has no name.
struct accessors {
  // Each table entry needs a setter, which is called without a null test.
  vx_status (*set)(options&, std::string_view) = nullptr;
  // May be null for a write_only option, whose getter is not reached. A readable option must have
  // one.
  vx_string (*get)(const options&) = nullptr;
  syntax takes = nullptr;  // null for an option that takes any text
};

template <auto Field>
using field_type = std::remove_cvref_t<decltype(std::declval<options&>().*Field)>;

// Kinds of option -----------------------------------------------------------------------------------------------------

template <auto Field>
constexpr accessors field = {[](options& o, std::string_view text) { return vx_read_option(text, o.*Field); },
                             [](const options& o) { return vx_option_text(o.*Field); }, syntax_of<field_type<Field>>()};

// A real that only some values make sense of.
template <auto Field, bool (*Accepts)(double)>
vx_status set_checked(options& o, std::string_view text) {
  // The text is read into a local, so a value that is unreadable or out of range leaves the option
  // as it was. A NaN fails the comparisons of both range tests below and would be refused as well.
  double value = 0;
  VX_TRY(vx_read_option(text, value));
  if (!Accepts(value)) return VX_ERROR;
  o.*Field = value;
  return VX_OK;
}

// A factor that bounds a test, which cannot run with another value.
constexpr bool is_positive(double value) { return value > 0; }
// The angle by which two faces fold, in degrees.
constexpr bool is_fold_angle(double value) { return value >= 0 && value <= 180; }

// Only the setter and the description differ from a plain field; the value is read back by the
// getter of field<Field>.
template <auto Field>
constexpr accessors positive_field = {set_checked<Field, is_positive>, field<Field>.get, words<kPositiveNumber>};

template <auto Field>
constexpr accessors fold_angle_field = {set_checked<Field, is_fold_angle>, field<Field>.get, words<kFoldAngle>};

// One text serves two fields, the absolute length and the factor of the model's size, and reading
// back needs both to tell which one counts.
template <auto Absolute, auto Relative>
constexpr accessors length = {
    [](options& o, std::string_view text) { return vx_read_length_option(text, o.*Absolute, o.*Relative); },
    [](const options& o) { return vx_length_option_text(o.*Absolute, o.*Relative); }, length_syntax};

// The three flag sets are told apart by the type of the flag, which lets set_flag and the rules
// below assign a flag without naming the set it lives in.
void assign(options& o, process flag, bool on) { o.process_options.assign(flag, on); }
void assign(options& o, entity flag, bool on) { o.entity_options.assign(flag, on); }
void assign(options& o, dravel_run_flag flag, bool on) { o.run_flags.assign(flag, on); }

// A flag is written as a boolean, or as an integer of which the lowest bit counts.
template <auto Flag, class Written>
vx_status set_flag(options& o, std::string_view text) {
  Written value{};
  VX_TRY(vx_read_option(text, value));
  // With Written as int, 2 clears the flag and 3 sets it, since just the lowest bit is looked at.
  // With bool the mask changes nothing.
  assign(o, Flag, value & 1);
  return VX_OK;
}

template <auto Flag>
vx_string flag_text(const options& o) {
  return vx_option_text(o.has(Flag));
}

// Written affects how the text is read and described. The getter gives a boolean text in both
// cases.
template <auto Flag, class Written = bool>
constexpr accessors flag = {set_flag<Flag, Written>, flag_text<Flag>,
                            std::is_same_v<Written, bool> ? words<vx_boolean_syntax> : words<kLowestBit>};

// "ignore" stands for neither flag, so it is the empty set, and the three words cover the states
// in which at most one of the two flags is set.
template <entity Respect, entity Clear>
constexpr vx_keyword<entity_flags> kTreatments[3] = {{"respect", Respect}, {"ignore", {}}, {"clear", Clear}};

template <entity Respect, entity Clear>
vx_status set_treatment(options& o, std::string_view text) {
  entity_flags chosen;
  VX_TRY(vx_read_keyword(text, kTreatments<Respect, Clear>, chosen));
  // Both flags are cleared before the chosen one is set, so respect and clear cannot be left on
  // together. An unknown word has returned by now, with the flags untouched.
  o.entity_options.clear(Respect, Clear);
  o.entity_options.set(chosen);
  return VX_OK;
}

template <entity Respect, entity Clear>
vx_string treatment_text(const options& o) {
  // The mask leaves the two flags of this treatment, so that unrelated entity options do not take
  // part in the match.
  return vx_keyword_text(kTreatments<Respect, Clear>, o.entity_options & entity_flags(Respect, Clear));
}

// Options with a rule of their own ------------------------------------------------------------------------------------

vx_status set_tags(options& o, std::string_view text) {
  VX_TRY(set_treatment<entity::respect_tags, entity::clear_tags>(o, text));
  // "respect" turns ignore_tags off and "ignore" turns it on, while "clear" leaves it alone. After
  // "ignore" and then "clear", both ignore_tags and clear_tags are set.
  if (!o.has(entity::clear_tags)) assign(o, entity::ignore_tags, !o.has(entity::respect_tags));
  return VX_OK;
}

vx_status set_verbose(options& o, std::string_view text) {
  // Maps the host's levels 0 to 10 to the engine's own scale: 1 and 2 both give 5, 4 gives 20 and
  // 10 gives 100.
  constexpr int kVerbosities[] = {0, 5, 5, 10, 20, 30, 40, 50, 70, 90, 100};
  constexpr int kLevelOfAnyWord = 3;
  int level = 0;
  // A text that does not read as a whole number counts as level 3, hence verbosity 10. A number
  // outside the table, such as -1 or 11, is refused.
  if (vx_read_option(text, level) != VX_OK) level = kLevelOfAnyWord;
  if (level < 0 || level >= vx_count(kVerbosities)) return VX_ERROR;
  // Both verbosities take the same value here, although their defaults differ.
  o.verbosity = o.step_verbosity = kVerbosities[level];
  return VX_OK;
}

vx_status set_debug(options& o, std::string_view text) {
  const vx_status status = set_flag<dravel_run_flag::debug, bool>(o, text);
  // The run flag and the debug field are separate switches; this option moves the field along with
  // the flag.
  o.debug = o.has(dravel_run_flag::debug);
  return status;
}

vx_status set_debug_directory(options& o, std::string_view text) {
  constexpr size_t kLongest = 256;
  // The directory is the first word of the text, so a path with a blank in it is cut there, and
  // anything past 256 characters is dropped. A text without a word is refused and keeps the former
  // directory.
  const std::string_view word = vx_first_word(text);
  if (word.empty()) return VX_ERROR;
  o.debug_directory = word.substr(0, kLongest);
  return VX_OK;
}

vx_status set_create_tag_on_collision(options& o, std::string_view text) {
  const vx_status status = set_flag<entity::create_tag_on_collision, bool>(o, text);
  // Propagation follows creation, so the order of calls matters: propagate_tag_on_collapse has to
  // be set after this option to differ from it.
  assign(o, entity::propagate_tag_on_collapse, o.has(entity::create_tag_on_collision));
  return status;
}

vx_status set_cad_kernel(options& o, std::string_view text) {
  // The comparison is exact. Another kernel name is accepted without effect, which is why the
  // table gives this option no description of what it takes.
  if (text == "quarn") o.cad_kernel = true;
  return VX_OK;
}

vx_status set_deformation_control_level(options& o, std::string_view text) {
  using enum dravel_deformation_control;
  constexpr vx_keyword<dravel_deformation_control> kLevels[] = {{"low", low}, {"medium", medium}, {"high", high}};
  return vx_read_keyword(text, kLevels, o.deformation_control_level);
}

// The table -----------------------------------------------------------------------------------------------------------

enum visibility { write_only, readable };

// Names are separated by blanks in one string. A readable option answers to the first of them,
// while setting takes the aliases too.
struct option {
  std::string_view names;  // the main name, which alone can be read, then its aliases
  accessors access;
  visibility visible = write_only;
};

// The first entry that lists a name wins, so a name should appear once. Several entries may write
// the same field in different ways: tiny_edge_length reads a length into the absolute and the
// relative field, eps_nano writes the absolute one alone and eps_nano_relative the factor alone. A
// new readable entry needs a getter.
constexpr option kOptions[] = {
    // Topology.
    {"process_topology", flag<process::process_topology, int>},
    {"process_2d_topology", flag<process::process_2d_topology>, readable},
    {"process_3d_topology", flag<process::process_3d_topology>, readable},
    {"fix_topology", flag<process::fix_topology, int>},
    {"discard_input_topology", flag<process::discard_input_topology>, readable},
    {"discard_input_2d_topology", flag<process::discard_input_2d_topology>, readable},
    {"closed_geometry", flag<process::closed_geometry>, readable},
    {"manifold_geometry", flag<process::manifold_geometry>, readable},
    {"eps_topo", field<&options::eps_topo>},
    {"eps_uv_local", field<&options::eps_uv_local>},
    {"eps_xyz_local", field<&options::eps_xyz_local>},

    // Sewing.
    {"sewing_tolerance eps_sewing_relative eps_xyz_global",
     length<&options::sewing_tolerance, &options::sewing_tolerance_relative>, readable},
    {"eps_sewing eps_xyz_global_absolute", field<&options::sewing_tolerance>},
    {"sewing_tolerance_discrete",
     length<&options::sewing_tolerance_discrete, &options::sewing_tolerance_discrete_relative>, readable},

    // Clean-up.
    {"merge_edges", flag<process::merge_edges>, readable},
    {"remove_duplicate_cad_faces", flag<process::remove_duplicate_cad_faces>, readable},
    {"remove_tiny_uv_edges", flag<process::remove_tiny_uv_edges>, readable},
    {"remove_tiny_edges remove_nano_edges", flag<process::remove_nano_edges>},
    {"tiny_edge_length", length<&options::tiny_edge_length, &options::tiny_edge_length_relative>},
    // The names that the mesher's clean-up shares, with the same meaning: a length, or a factor of the model's size.
    {"eps_nano eps_nano_xyz_global eps_nano_xyz_global_absolute", field<&options::tiny_edge_length>},
    {"eps_nano_relative eps_nano_xyz_global_relative", field<&options::tiny_edge_length_relative>},
    {"discard_input_sliver_patches", flag<process::discard_input_sliver_patches>, readable},
    {"process_sliver_patches_recognition", flag<process::process_sliver_patches_recognition>, readable},
    {"sliver_patches_tolerance",
     length<&options::sliver_patches_tolerance, &options::sliver_patches_tolerance_relative>, readable},
    {"eps_sliver_shape_factor", positive_field<&options::eps_sliver_shape_factor>, readable},

    // Tags and required entities.
    {"tags", {set_tags, treatment_text<entity::respect_tags, entity::clear_tags>, words<kTreatment>}, readable},
    {"required_entities",
     {set_treatment<entity::respect_required, entity::clear_required>,
      treatment_text<entity::respect_required, entity::clear_required>, words<kTreatment>},
     readable},
    {"create_tag_on_collision",
     {set_create_tag_on_collision, flag_text<entity::create_tag_on_collision>, words<vx_boolean_syntax>},
     readable},
    {"propagate_tag_on_collapse", flag<entity::propagate_tag_on_collapse, int>},

    // Periodicity.
    {"periodic_tolerance", length<&options::periodic_tolerance, &options::periodic_tolerance_relative>, readable},
    {"periodic_tolerance_relative", field<&options::periodic_tolerance_relative>},
    {"periodic_split_tolerance",
     length<&options::periodic_split_tolerance, &options::periodic_split_tolerance_relative>},
    {"periodic_split_tolerance_relative", field<&options::periodic_split_tolerance_relative>},

    // Geometry of the input.
    {"cad_kernel", {set_cad_kernel}},
    {"relax_precision", flag<entity::relax_precision, int>},
    {"enhance_precision", flag<entity::enhance_precision>},
    {"ignore_3d_curve_issue", flag<process::ignore_3d_curve_issue>},
    {"use_tessellation_on_missing_patch", field<&options::use_tessellation_on_missing_patch>},
    {"tessellation_chordal_error",
     length<&options::tessellation_chordal_error, &options::tessellation_chordal_error_relative>},

    // Input meshes.
    {"compute_ridges", field<&options::compute_ridges>, readable},
    {"ridge_angle", fold_angle_field<&options::ridge_angle>, readable},
    {"max_size", length<&options::max_size, &options::max_size_relative>},
    {"input_mesh_resolution_length", field<&options::input_mesh_resolution_length>},
    {"deformation_control_level", {set_deformation_control_level, nullptr, words<kDeformationLevel>}},
    {"use_legacy_curvature_approximation", flag<process::use_legacy_curvature_approximation, int>},

    // Output and run control.
    {"verbose", {set_verbose, nullptr, words<kVerbosity>}},
    {"valid", field<&options::valid>},
    {"debug", {set_debug, flag_text<dravel_run_flag::debug>, words<vx_boolean_syntax>}, readable},
    {"debug_directory", {set_debug_directory, nullptr, words<kWord>}},
    {"progress_max", field<&options::progress_max>},
    {"max_number_of_threads", field<&options::max_number_of_threads>, readable},
};

// Searches main names and aliases alike. The pointer refers to the constant table and stays valid
// for the whole run; null means that the name is unknown.
const option* find_option(std::string_view name) {
  for (const option& candidate : kOptions) {
    if (vx_lists_word(candidate.names, name)) return &candidate;
  }
  return nullptr;
}

}  // namespace

// An unknown name and a refused value give the same VX_ERROR. A caller that must tell them apart
// asks dravel_session_knows_option.
vx_status dravel_session_set_param(dravel_session& session, std::string_view name, std::string_view value) {
  const option* found = find_option(name);
  return found ? found->access.set(session, value) : VX_ERROR;
}

bool dravel_session_knows_option(std::string_view name) { return find_option(name) != nullptr; }

// An empty text means either an unknown option or one that takes any text, as cad_kernel does.
vx_string dravel_session_option_syntax(std::string_view name) {
  const option* found = find_option(name);
  return found && found->access.takes ? found->access.takes() : vx_string();
}

vx_string dravel_session_option_text(const dravel_session& session, std::string_view name) {
  const option* found = find_option(name);
  // The readable test comes before the getter is used, because write_only entries may have none.
  // An alias is turned down too: sewing_tolerance gives its text, eps_sewing_relative gives an
  // empty one.
  if (!found || found->visible != readable || vx_first_word(found->names) != name) return {};
  return found->access.get(session);
}

vornix_status vornix_dravel_get_param(dravel_session* session, const char* name, char* buffer) {
  // The pointers are tested before anything else, as the conversion of a null name to a
  // string_view would be undefined.
  if (!session || !name || !buffer) return VX_ERROR;
  return vx_guard([&] {
    const vx_string text = dravel_session_option_text(*session, name);
    vx_copy_option_text(text, buffer);
    // The buffer is filled even when there is no text, and the status then tells that the option
    // is unknown, not readable or without a name for its value.
    return text.empty() ? VX_ERROR : VX_OK;
  });
}

vx_string dravel_debug_path(const dravel_options& options, const vx_string& name) {
  // Only the name's own folder is made: a debug directory that is missing stays so, and its dumps fail to be
  // written, which is no error of the run.
  const std::filesystem::path directory(options.debug_directory.c_str());
  // Passing an error code selects the filesystem overloads that report failure through it instead
  // of throwing, so a folder that cannot be made does not stop the run here.
  std::error_code ignored;
  // For "t/a.mesh" the folder is "t". A plain "a.mesh" has an empty parent path, and the disk is
  // then not looked at.
  if (const auto folder = std::filesystem::path(name.c_str()).parent_path();
      !folder.empty() && std::filesystem::is_directory(directory, ignored)) {
    std::filesystem::create_directories(directory / folder, ignored);
  }
  return options.debug_directory + "/" + name;
}
