// Scripts: a small, usually damaged CAD or input mesh and the options to mesh it with, as text.
//
//   box 0 0 0 1 1 1; bend_edge 3 0.01 0 0; drop_face 5; set process_3d_topology yes
//   mesh_cube; mesh_quadratic 0; tag_by_normal 0; mesh_periodic 1 2 0 1; mesh_flip 3
//
// Commands end at a semicolon or a newline; commands.cpp and mesh_commands.cpp list them. Missing numbers are 0, and an
// index counts round the entities made so far, so a script stays one when any command is removed.
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "vornix/base.h"

struct model_draft;

// The whole number that an argument stands for: 0 for one too large to be an id or a count, or not a number.
inline int whole(double value) { return std::abs(value) < 1e9 ? static_cast<int>(value) : 0; }
// An index among `count` entities, counted round.
inline size_t index_in(size_t count, double value) { return std::abs(whole(value)) % count; }

struct script_command {
  std::string_view name;
  // A letter for each argument: coordinate, length, gap, fraction, index, number (an id or a count), bit mask, yes or
  // no, size relative to the model, magnification, type of size map, a value that is not finite (x), transformation
  // (k).
  std::string_view arguments;
  void (*run)(model_draft& model, const double* arguments);
  // Whether a closed model stays closed. A shape that makes a closed solid counts it in the model itself.
  bool keeps_closed = false;
};

// Those that make faces or meshes, and all the others but `set OPTION VALUE`.
std::span<const script_command> shape_commands();
std::span<const script_command> edit_commands();
// Their parts that build the input mesh.
std::span<const script_command> mesh_shape_commands();
std::span<const script_command> mesh_edit_commands();

struct script_result {
  vornix_status status = VORNIX_OK;
  int elements = 0;
  std::string defect;  // what is structurally wrong with a mesh that was handed out; empty when nothing is
  std::string log;
  int reasons = 0;  // the error messages
};

// Builds the model, meshes it, checks the result and asks where its entities lie.
script_result run_script(std::string_view script);
