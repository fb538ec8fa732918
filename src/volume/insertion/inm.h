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

// What the point-location operations need: only the kernel.
struct InmLocator {
  SingleKernel* kernel = nullptr;
};

// Outcome of Inm::Find.
enum InmFindStatus : int { kFindNothing = -1, kFindCapped = 0, kFindFinished = 1 };

class Inm {
 public:
  static InmLocator& Bind(InmLocator& handle, SingleKernel& kernel) {
    handle.kernel = &kernel;
    return handle;
  }

  // The tetrahedron containing the point, by walking from `start` (0: the highest-numbered live one). Plain mode
  // leaves the result empty when the walk ends outside every tetrahedron; exhaustive mode searches on and answers
  // the best tetrahedron it scored.
  static int Locate(InmLocator& handle, const double* point, int start, bool exhaustive,
                    ovrin_legacy_int_list* result);
  // Every tetrahedron that contains the point or that the point touches within the numerical resolution.
  static int Find(InmLocator& handle, const double* point, int start, ovrin_legacy_int_list* stack,
                  ovrin_legacy_int_list* result, int* status);
  // A cheap walk: the last tetrahedron reached.
  static int Walk(InmLocator& handle, const double* point, int start, int* tet);
  static int NearestVertex(InmLocator& handle, const double* point, int start, bool exhaustive, double* dist2,
                           int* vertex);
  static int CollectVertexBall(SingleKernel& kernel, int vertex, int tet, int mark, ovrin_legacy_int_list* list,
                               int* count);
  static int CollectEdgeShell(SingleKernel& kernel, const int* edge, int tet, int mark, ovrin_legacy_int_list* list,
                              int* count);
  static double SegmentDistance2(const double* p, const double* a, const double* b, double* t, double* q);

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

  // The mark values reserved by the current cavity build: vertex marks above vertex_base count the cavity
  // tetrahedra around a vertex; tetrahedron marks run from stamp to stamp + 7.
  int vertex_base = 0;
  int vertex_limit = 0;
  int stamp = 0;
  int pass_options = 0;  // options of the current pass
  int first_domain = 0;  // in TETRA mode, the domain of the first initial tetrahedron
  int removed = 0;       // tetrahedra the repair took out

  // The boundary edge table. Bucket heads are allocated on first use: most engines never need all of them.
  int bucket_count = 0;
  std::vector<int> bucket_heads;
  std::vector<InmBoundaryEdge> edges;  // 1-based: slot 0 unused
  int edge_count = 0;
  std::vector<InmBoundaryFace> faces;  // 1-based by boundary-face number
  int face_count = 0;

  // Builds and verifies the cavity of the point; sets *inserted to 1 when an acceptable cavity was found.
  int BuildCavity(const InmPass& params, int* inserted);
  // Whether a tetrahedron may join the current cavity; on refusal `verdict` says what it would destroy: 0 a
  // protected vertex, 1 a protected edge, 2 a protected triangle.
  bool CanJoinCavity(int tetra, int* verdict);
  void MarkCavityTet(int tetra, int mark);

 private:
  bool shell_in_cavity(int tetra, int a, int b, int first) const;
  int reserve_vertex_marks();
  int reserve_tetra_marks();
  int locate(const InmPass& params);
  bool passes_usual_checks(int tetra);
  bool reaches_vertex_limit(int tetra) const;
  int take_initial_tetrahedra();
  int pre_pass(double tolerance);
  int grow();
  int repair(const InmPass& params, double tolerance);
  void clean_up_cavity();
  int check_connectivity();
  int stamp_boundary(int& faces, int& vertices);
  int build_boundary_edges(bool& valid);
  int add_boundary_edge(int a, int b, int third, int local, int face, bool& valid);
  bool boundary_is_connected() const;
  double face_volume(int tetra, int f) const;
  // Replaces the cavity by the tetrahedra joining the point to its boundary faces.
  int FillCavity(int* inserted);
};

}  // namespace ovrin::kernel
