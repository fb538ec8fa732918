// A developer's look at one kernel between workflow steps: its mesh store written to a mesh file.
#pragma once

namespace ovrin::kernel {

class SingleKernel;

// How edges, triangles and tetrahedra are tagged in the dump.
enum class DebugTag : int {
  TopologyId = 1,
  TagNumber = 2,
  Mark = 3,
  FlagByte = 4,
  Attribute = 5,
  Side = 6,
  Imported = 7,
  ImportFlag = 8,
  ToKeep = 9,
};

void ExportDebugMesh(SingleKernel& kernel, const char* name, bool unnormalise, bool with_surface, int surface_mode,
                     bool with_tetrahedra, bool keep_flag_a, int tetrahedron_mode);

// The dump that most steps write, named by the DebugPrefix and the suffix, when debugging is on.
void DumpStep(SingleKernel& kernel, const char* suffix);

}  // namespace ovrin::kernel
