// The libFuzzer target. Its inputs are scripts, which it mutates command by command with values from the tables below:
// they are what keeps runs short, so a timeout is worth a look. docs/architecture.md tells how to seed it for each
// road.
//
//   cmake --preset fuzz && cmake --build build-fuzz --target fuzz_cad
//   mkdir -p /tmp/fuzz/corpus && cd /tmp/fuzz
//   .../build-fuzz/tests/fuzz_cad corpus -fork=8 -rss_limit_mb=2048 -timeout=30 -ignore_crashes=1 -max_total_time=1800
//
// Given a file, it runs that script. Keep each mended fault as a line of regression_test.cpp.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/script.h"

namespace {

// Both limits apply where a mutation writes its script, not where a script runs, so a longer one
// given as a file is run whole.
constexpr size_t kMostCommands = 20;
constexpr int kMostShapes = 4;

// Choices are separated by spaces; one that is listed twice is twice as likely.
constexpr std::pair<char, const char*> kArgumentValues[] = {
    {'c', "0 0 0 0 0 0 1 1 1 0.5 0.5 -1 2 0.25 0.7 -0.3 1e-9 1e-5 0.001 0.999 1.00001 1.02"},
    {'l', "1 1 1 1 1 1 0.5 0.5 0.5 2 2 0.25 0.1 0.999 1.0001 0.01 1e-4 1e-8 0 -1"},
    {'g', "0 0 0 0 1e-12 1e-8 -1e-6 1e-5 1e-4 -1e-4 0.001 -0.001 0.01 -0.01 0.05 0.2 -0.2 0.5 1 -1"},
    {'f', "0 0 1 1 0.5 0.5 0.5 0.25 0.25 0.75 0.75 0.1 0.9 0.4 1e-9 1e-5 0.001 0.999 0.50001 -0.2 1.3"},
    {'i', "0 0 0 1 1 2 2 3 3 4 5 6 7 8 9 10 11 13 14 17 20 23 25 28"},
    {'n', "1 1 2 2 3 3 4 5 6 7 8 9 12 30 0 -1 99999"},
    {'b', "1 1 2 2 3 4 8 15 16 32 64 128 255"},
    {'y', "0 1"},
    {'s', "0.04 0.06 0.1 0.1 0.2 0.2 0.3 0.5 1 0 0 -1 1e30 nan inf"},
    {'m', "1 1 1e-6 1e-3 0.1 30 1e3 1e6 -1"},
    {'t', "1 2 3 5 6 7 9 10 11 12 15 15 18 20"},
    {'x', "nan inf -inf 1e300 -1e300 1e-300"},
    {'k', "0 1 1 2 3 3 4 5 6 7 8 9"},
};

// Both members are lists separated by spaces. A name and a value are drawn independently, so any
// value of a row can meet any name in it.
struct option_values {
  const char* names;
  const char* values;
};

// Rows are drawn with equal chance whatever they hold, so a name in a crowded row comes up seldom
// and one with two rows more often. Of the draws that hit the two rows of element_generation, 1/2
// * 1/3 = 1/6 choose local. Adding a row lowers the odds of the others.
constexpr option_values kOptionValues[] = {
    {"element_generation", "quad_dominant full_quad local"},
    {"element_generation", "quad_dominant full_quad"},
    {"element_order", "quadratic"},
    {"metric", "anisotropic"},
    {"use_dravel", "no"},
    {"geometric_size_mode", "global"},
    {"process_3d_topology", "yes"},
    {"use_volume_proximity use_surface_proximity allow_patch_independent", "yes"},
    {"volume_gradation", "1.05 1.3 1.3 2 1 0.9 -1 1e30 nan"},
    {"volume_proximity_layers surface_proximity_layers", "0 1 1 2 3 10 1000 -1"},
    {"volume_proximity_ratio surface_proximity_ratio", "0.1 0.5 1 1 2 10 0 -1 1e30 nan"},
    {"gradation", "1.05 1.3 1.3 2.5 1 0.5 -1 1e30 nan"},
    {"max_size global_physical_size size_on_ridges", "0.05r 0.08r 0.12r 0.4r 1r 10r 1e30 0 -1 nan inf"},
    {"min_size", "0.005r 0.1r 1r 1e30 0 -1 nan"},
    {"physical_size_mode", "global local"},
    {"chordal_error", "0.002r 0.02r 1e-9r 1e30 0 -1 nan"},
    {"tags required_entities", "respect ignore clear"},
    {"geometric_approximation_angle refined_ridges_angle quadrilateral_equiangle_skew "
     "overconstrained_surface_element_threshold_angle quadrilateral_near_boundary_equiangle_skew "
     "quadrilateral_planarity_threshold_value",
     "15 30 60 90 180 720 0 -5 nan"},
    {"sewing_tolerance tiny_edge_length tiny_edge_optimisation_length sliver_patches_tolerance",
     "1e-9r 1e-4r 0.002r 0.02r 0.1r 0.5r 3r 1e30 0 -1 nan"},
    {"anisotropic_ratio bad_surface_element_aspect_ratio destructuring_coefficient eps_sliver_shape_factor eps_topo "
     "eps_uv_local eps_xyz_local absolute_jacobian_threshold_value scaled_jacobian_threshold_value",
     "1e-6 0.01 0.5 0.9 1 2 10 1e30 0 -1 nan"},
    {"max_number_of_threads gradation_iterations size_computation size_computation_ratio tight_uv_mode valid "
     "process_topology fix_topology relax_precision propagate_tag_on_collapse",
     "0 1 2 3 -1"},
    {"verbose", "3 10 100"},
    {"cad_kernel", "quarn"},
    {"optimisation_level", "low"},
    {"remove_tiny_edges optimise_tiny_edges force_bad_surface_element_removal process_sliver_patches_recognition "
     "discard_input_topology split_overconstrained_surface_elements split_overconstrained_surface_edges",
     "yes"},
    {"updatable_meshing_mode use_updatable_for_intersection_prevention use_tessellation_on_missing_patch "
     "resilient_mode force_max_size include_length_in_gradation optimise_meshflow force_chordal_error "
     "tiny_edge_respect_geometry avoid_triangles_near_boundary structured_boundary_layers "
     "generate_rectangle_triangles preserve_manifoldness use_absolute_jacobian use_new_quadratic_nodes_computation",
     "yes"},
    {"correct_surface_intersections respect_geometry create_tag_on_collision tiny_edge_avoid_surface_intersections "
     "optimisation optimize_thin_strips rectify_jacobian jacobian_respect_geometry jacobian_split_quadrangle "
     "use_scaled_jacobian",
     "no"},
    {"process_2d_topology discard_input_2d_topology closed_geometry manifold_geometry merge_edges "
     "remove_duplicate_cad_faces remove_tiny_uv_edges discard_input_sliver_patches enhance_precision "
     "ignore_3d_curve_issue",
     "yes no"},
};

using strings = std::vector<std::string>;

// Empty parts are dropped, so doubled, leading and trailing separators add nothing. The parts are
// copies and may outlive the text.
strings split(std::string_view text, char separator) {
  strings parts;
  std::istringstream stream{std::string(text)};
  for (std::string part; std::getline(stream, part, separator);) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Takes the length from size, as the bytes need not end in a zero. Blank lines vanish in split().
strings commands_of(const uint8_t* data, size_t size) {
  return split({reinterpret_cast<const char*>(data), size}, '\n');
}

const script_command* find_in(std::span<const script_command> table, const std::string& command) {
  // Compares the whole first word, so mesh_grid 5 is looked up as mesh_grid. Without a space,
  // find() gives npos and substr() takes the entire line.
  const auto found = std::ranges::find(table, command.substr(0, command.find(' ')), &script_command::name);
  return found == table.end() ? nullptr : &*found;
}

// Writes as many whole commands as the limits allow.
size_t write_script(const strings& commands, uint8_t* data, size_t capacity) {
  size_t size = 0, written = 0;
  int shapes = 0;
  for (const std::string& command : commands) {
    // A fifth shape is passed over and the commands behind it are still written, while too many
    // commands or too little room end the script. Shapes passed over do not count as written.
    if (find_in(shape_commands(), command) && ++shapes > kMostShapes) continue;
    // The >= keeps a byte for the newline: with a capacity of 10, a first command of nine
    // characters fits and one of ten does not.
    if (++written > kMostCommands || size + command.size() >= capacity) break;
    size = std::ranges::copy(command, data + size).out - data;
    data[size++] = '\n';
  }
  return size;
}

// Changes a script as a list of commands, so that what it writes is again made of whole commands.
// Its randomness comes from one seeded generator, which lets a seed and a script reproduce the
// same result.
class mutator {
 public:
  explicit mutator(unsigned seed) : random_(seed) {}

  // The count must not be 0, since the remainder would be undefined; mutate() therefore deals with
  // an empty script before it chooses a command.
  size_t below(size_t count) { return random_() % count; }

  void mutate(strings& commands) {
    // With nothing to edit, the first command has to be a shape.
    if (commands.empty()) return commands.push_back(new_command(shape_commands()));
    const auto chosen = commands.begin() + below(commands.size());
    // Of twelve equal chances, one adds a shape before the chosen command, three an edit right
    // after it, two an option at the end, three change an argument and three erase the command.
    // Inserting and erasing invalidate the iterator, so a move uses it once and ends.
    const size_t move = below(12);
    if (move < 1) {
      commands.insert(chosen, new_command(shape_commands()));
    } else if (move < 4) {
      commands.insert(chosen + 1, new_command(edit_commands()));
    } else if (move < 6) {
      commands.push_back(new_option());
    } else if (move < 9) {
      change_argument(*chosen);
    } else {
      commands.erase(chosen);
    }
  }

 private:
  std::string one_of(const char* choices) {
    const strings words = split(choices, ' ');
    return words[below(words.size())];
  }

  std::string new_argument(char kind) {
    // The result of find() is used unchecked: a new letter in a command table needs its row in
    // kArgumentValues first.
    return one_of(std::ranges::find(kArgumentValues, kind, [](const auto& row) { return row.first; })->second);
  }

  std::string new_command(std::span<const script_command> table) {
    const script_command& command = table[below(table.size())];
    std::string text(command.name);
    // Draws one value for each letter, in order: mesh_move with iggg can become mesh_move 3 0 1e-4
    // 0.
    for (const char kind : command.arguments) text += ' ' + new_argument(kind);
    return text;
  }

  std::string new_option() {
    const option_values& option = kOptionValues[below(std::size(kOptionValues))];
    return "set " + one_of(option.names) + ' ' + one_of(option.values);
  }

  void change_argument(std::string& text) {
    const script_command* command = find_in(shape_commands(), text);
    if (!command) command = find_in(edit_commands(), text);
    // A line found in neither table, or one without arguments, offers no kind of value to draw
    // from, so an option takes its place.
    if (!command || command->arguments.empty()) {
      text = new_option();
      return;
    }
    strings words = split(text, ' ');
    // Gives the line a name and exactly one word for each argument, so that words[1 + i] exists:
    // mesh_move 3 is padded to mesh_move 3 0 0 0, and surplus words are cut.
    words.resize(1 + command->arguments.size(), "0");
    const size_t i = below(command->arguments.size());
    words[1 + i] = new_argument(command->arguments[i]);
    text.clear();
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  }

  std::mt19937 random_;
};

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t capacity, unsigned seed) {
  // The commands are copies, so write_script() may overwrite the buffer they were read from.
  strings commands = commands_of(data, size);
  mutator random(seed);
  for (size_t n = 1 + random.below(3); n > 0; --n) random.mutate(commands);
  return write_script(commands, data, capacity);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* first, size_t first_size, const uint8_t* second,
                                            size_t second_size, uint8_t* data, size_t capacity, unsigned seed) {
  strings commands = commands_of(first, first_size);
  mutator random(seed);
  // The first script stays whole, and commands of the second join its end in their old order, one
  // in three on average. Since write_script() stops after 20, a first script that fills this limit
  // leaves the second no place.
  for (const std::string& command : commands_of(second, second_size)) {
    if (random.below(3) == 0) commands.push_back(command);
  }
  return write_script(commands, data, capacity);
}

namespace {

// FUZZ_APPEND holds commands added to every script, which keep a run on one road; with FUZZ_LOG set, each run prints
// its status and messages.
struct run_settings {
  // getenv() gives null for a variable that is not set, and a std::string must not be built from
  // null.
  std::string appended = std::getenv("FUZZ_APPEND") ? std::getenv("FUZZ_APPEND") : "";
  bool prints_log = std::getenv("FUZZ_LOG") != nullptr;
};

const run_settings& settings() {
  // Read at the first call and kept, so later changes of the environment have no effect.
  static const run_settings read;
  return read;
}

}  // namespace

// A run that allocates more than it frees is run again to look for a leak, which doubles the time of every script
// given as a file. What the first run would build and keep for the later ones is built here instead.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)settings();
  (void)shape_commands();
  (void)edit_commands();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The newline keeps the appended commands apart from a last line that has no newline of its own.
  const script_result result =
      run_script(std::string(reinterpret_cast<const char*>(data), size) + '\n' + settings().appended);
  if (settings().prints_log)
    std::fprintf(stderr, "%sstatus %d, %d elements\n", result.log.c_str(), result.status, result.elements);
  // Only a defect fails the run; an error status without one is an accepted outcome.
  if (result.defect.empty()) return 0;
  std::fprintf(stderr, "%sBROKEN MESH, status %d: %s\n", result.log.c_str(), result.status, result.defect.c_str());
  // libFuzzer reports an abort as a crash and keeps the input. The message and the log are printed
  // before it, even without FUZZ_LOG.
  std::abort();
}
