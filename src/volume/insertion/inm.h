// The point-insertion engine: inserts one existing kernel vertex at a time into the tetrahedral mesh by the cavity
// method (locate, build and verify the cavity, fill it with the tetrahedra that join the point to its boundary).
// One engine serves one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "volume/store/containers.h"

namespace ovrin::kernel {

class SingleKernel;

// Bits of InmPass::options.
enum InmOption : int {
  ExhaustiveLocate = 0x1,
  SkipDelaunayGrowth = 0x2,
  GrowByQuality = 0x4,
  ProtectAllVertices = 0x8,
  ProtectSurfaceVertices = 0x10,
  ProtectSurfaceEdges = 0x20,
  ProtectSurfaceTriangles = 0x40,
  ProtectUninsertedVertices = 0x80,
  ProtectUninsertedEdges = 0x100,
  ProtectUninsertedTriangles = 0x200,
  KeepSurfaceBalls = 0x3000,
  MaxEdgeLength = 0x4000,
  MinEdgeLength = 0x8000,
  NoSnap = 0x40000,
};

// A pass record, read only by the engine. max_removals and max_expansions of 0 allow none.
struct InmPass {
  double tolerance = 0.0;
  double relaxation = 0.0;
  double min_quality = 0.0;
  double quality_factor = 0.0;
  double grow_quality = 0.0;
  int min_cavity = 0;
  int max_cavity = 0;
  int sweep_limit = 0;
  int max_removals = 0;
  int max_expansions = 0;
  int max_boundary_faces = 0;
  int options = 0;
};

// Why the last insertion refused its point.
enum InmRefusal : int {
  kInmInserted = 0,
  kInmNotLocated = 1,
  kInmSwallowsVertex = 3,
  kInmDestroysEdge = 4,
  kInmEnclosesTriangle = 5,
  kInmLockedTetra = 6,
  kInmOtherDomain = 7,
  kInmTooManyBoundaryFaces = 16,
  kInmTooManyRemovals = 17,
  kInmDisconnected = 18,
  kInmMarkOverflow = 20,
};

// An edge of the cavity boundary and the two boundary faces on either side of it.
struct InmBoundaryEdge {
  int first = 0, second = 0;
  int third_a = 0, third_b = 0;  // the third vertex of face A and of face B
  int face_a = 0, face_b = 0;
  int local_a = 0, local_b = 0;  // position (2, 3 or 4) of that third vertex in the new tetrahedron
  int next = 0;                  // next record of the bucket
  uint8_t uses = 0;              // 1 or 2
};

struct InmBoundaryFace {
  int component = 0;
  int next_in_component = 0;
  int tetra = 0;  // written for this face by the fill
};

constexpr int kInmBucketCapacity = 3000000;
constexpr int kInmRecordGrowth = 10000;

class Inm {
 public:
  // capacity >= 1 sizes the lists and the first record tables; below that throws "INM invalid size".
  Inm(SingleKernel& kernel, int capacity);
  Inm(const Inm&) = delete;
  Inm& operator=(const Inm&) = delete;
  ~Inm();

  // Inserts `point`: 0 when the engine worked, whether or not the point went in (inserted says); -1 for a malformed
  // call or a missing table; -5 when memory ran out.
  int Insert(const InmPass& params, int* inserted);

  SingleKernel* kernel;
  ovrin_legacy_int_list* cavity = nullptr;
  ovrin_legacy_int_list* created = nullptr;
  ovrin_legacy_int_list* work = nullptr;
  int point = 0;
  int start_tet = 0;  // 0: the highest-numbered live tetrahedron
  double size2 = 0.0;
  int cavity_stamp = 0;
  int boundary_stamp = 0;
  int boundary_faces = 0;
  int reason = 0;

  // The boundary edge table. Bucket heads are allocated on first use: most engines never need all of them.
  int bucket_count = 0;
  std::vector<int> bucket_heads;
  std::vector<InmBoundaryEdge> edges;  // 1-based: slot 0 unused
  int edge_count = 0;
  std::vector<InmBoundaryFace> faces;  // 1-based by boundary-face number
  int face_count = 0;

  // Builds and verifies the cavity of the point; sets *inserted to 1 when an acceptable cavity was found.
  int BuildCavity(const InmPass& params, int* inserted);
  // Replaces the cavity by the tetrahedra joining the point to its boundary faces.
  int FillCavity(int* inserted);
};

}  // namespace ovrin::kernel
