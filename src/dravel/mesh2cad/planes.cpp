// Required faces, each a class of its own, and the ridge-bounded planar regions that become plane classes.
#include "dravel/mesh2cad/mesh2cad.h"

#include <numeric>

namespace {

using face_flag = dravel_mesh2cad_face_flag;
using vertex_flag = dravel_mesh2cad_vertex_flag;

constexpr double kPlaneTolerance = 1e-6;  // of the mesh size: how far a vertex may lie off its plane
constexpr double kFarFromPlane = 1000;    // tolerances: a vertex this far off cancels the region
constexpr double kSliverQuality = 1e6;    // a normal means nothing on a face this bad
constexpr double kWorstSeedQuality = 300;
constexpr double kAcceptedDefectQuality = 1000;  // a face this bad joins even when slightly off the plane
constexpr double kTurnedOverCosine = -0.98480775301;  // cos(170 degrees)
constexpr int kFewFaces = 1000;
constexpr int kFewFacesBuckets = 10;
constexpr int kStackRoom = 11;
// A seed costs the flood of its plane, mostly a face or two on curved parts.
constexpr int kSeedsPerPoll = 1 << 14;

int edge_counter_buckets(int faces) { return faces >= kFewFaces ? faces / 100 : kFewFacesBuckets; }

void enter_required_face(dravel_mesh2cad_mesh& mesh, int f, vx_edge_map& counter) {
  const dravel_mesh2cad_face& face = mesh.face(f);
  for (const int v : face.vertices) mesh.vertex(v).flags.set(vertex_flag::corner);
  for (int i = 0; i < 3; ++i) ++counter[{face.vertices[i], face.vertices[(i + 1) % 3]}];
}

bool is_open_seed(const dravel_mesh2cad_face& face) { return !face.owner_class && face.stamp <= 0; }

double quality_of(const dravel_mesh2cad_mesh& mesh, int f) {
  const auto& v = mesh.face(f).vertices;
  return dravel_mesh2cad_triangle_quality(mesh.at(v[0]), mesh.at(v[1]), mesh.at(v[2]));
}

bool is_sliver(double quality) { return !(quality < kSliverQuality); }

// The first neighbour of c that the walk from this seed has not met, across a side that is no ridge; 0 for none. The
// stamp's negative marks the faces that the plane refused beyond a sliver: they are met again only from other faces.
int next_neighbour(const dravel_mesh2cad_mesh& mesh, int c, int stamp) {
  const dravel_mesh2cad_face& face = mesh.face(c);
  const bool from_sliver = is_sliver(quality_of(mesh, c));
  for (int k = 1; k <= 3; ++k) {
    const int n = face.neighbour(k);
    if (n == 0 || face.ridge[k - 1] != 0) continue;
    const dravel_mesh2cad_face& other = mesh.face(n);
    if (!other.owner_class && other.stamp != stamp && !(from_sliver && other.stamp == -stamp)) return n;
  }
  return 0;
}

bool joins_the_plane(int verdict, double quality) {
  return verdict == 1 || (verdict == 0 && quality > kAcceptedDefectQuality);
}

// Grows the class over the whole ridge-bounded region of its seed. False when a face of the region leaves the plane.
bool flood_region(dravel_mesh2cad& context, int seed, int stamp, dravel_mesh2cad_class& cls) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  vx_int_array stack;
  stack.reserve(std::max(kStackRoom, mesh.face_count() / 100));
  mesh.face(seed).stamp = stamp;
  stack.push_back(seed);
  // A face leaves the stack only once all its neighbours are seen, so no branch of the region is missed.
  while (!stack.empty()) {
    const int n = next_neighbour(mesh, stack.back(), stamp);
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    mesh.face(n).stamp = stamp;
    const double quality = quality_of(mesh, n);
    const int verdict = dravel_mesh2cad_plane_accepts_face(context, n, quality, kTurnedOverCosine, cls);
    if (!joins_the_plane(verdict, quality)) {
      // A sliver too thin for a normal makes no ridge with its neighbours: along a ridge it would join the planes on
      // either side of it into one region that no plane fits. What the plane refuses beyond it stays a seed of its
      // own plane, and cancels this one only when met from another face.
      if (!is_sliver(quality_of(mesh, stack.back()))) return false;
      mesh.face(n).stamp = -stamp;
      continue;
    }
    cls.faces.insert(n);
    stack.push_back(n);
  }
  return true;
}

// Whether two vertices of the class lie on one place without an edge between them, as the two lips of a slit inside
// the region do. The plane's parameters, the coordinates along its axes, cannot tell them apart, and the face's boundary
// would touch itself in them: such a region is left to the flattening, which opens the slit. Two ends of an edge of
// null length are no slit: the plane keeps them, and its border says what it cannot cut.
bool lies_on_itself(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_class& cls) {
  vx_vector<int> vertices;
  vx_vector<vx_pair> joined;  // the sides of null length
  for (const int f : cls.faces) {
    const std::array<int, 3>& corners = mesh.face(f).vertices;
    vertices.insert(vertices.end(), corners.begin(), corners.end());
    for (int k = 0; k < 3; ++k) {
      const vx_pair side{corners[k], corners[(k + 1) % 3]};
      if (side.a != side.b && mesh.at(side.a) == mesh.at(side.b)) joined.push_back(side);
    }
  }
  const auto place = [&](int v) {
    const vec3 p = mesh.at(v);
    return std::tuple(p.x, p.y, p.z, v);
  };
  std::ranges::sort(vertices, {}, place);
  vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
  // The vertices that sides of null length join, as one set each.
  vx_vector<int> parent(vertices.size());
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  const auto index_of = [&](int v) {
    return int(std::ranges::lower_bound(vertices, place(v), {}, place) - vertices.begin());
  };
  for (const vx_pair side : joined) {
    const int a = root(index_of(side.a)), b = root(index_of(side.b));
    parent[std::max(a, b)] = std::min(a, b);
  }
  for (int first = 0; first < int(vertices.size());) {
    int next = first + 1;
    while (next < int(vertices.size()) && mesh.at(vertices[next]) == mesh.at(vertices[first])) {
      if (root(next) != root(first)) return true;
      ++next;
    }
    first = next;
  }
  return false;
}

void settle_plane_class(dravel_mesh2cad& context, int seed, vx_unique<dravel_mesh2cad_class> cls) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  const dravel_session& session = *context.session;
  const int k = cls->faces.size();
  dravel_info(session, 70, " Class : face count = %ld area = %e (/%e)\n", k, -1.0, -1.0);
  if (k < 2) {
    ++context.single_planes;
    return;
  }
  context.plane_faces += k;
  dravel_info(session, 30, " apc : %ld / %ld =  %lf %% || (%ld) \n", context.plane_faces, mesh.face_count(),
              100.0 * context.plane_faces / mesh.face_count(), context.single_planes);
  for (const int f : cls->faces) mesh.face(f).owner_class = cls.get();
  mesh.face(seed).flags.set(face_flag::class_owner);
  cls.release();
}

}  // namespace

int dravel_mesh2cad_next_stamp(dravel_mesh2cad_mesh& mesh, int& counter) {
  constexpr int kStampLimit = 10000000;
  if (++counter > kStampLimit) {
    for (dravel_mesh2cad_face& face : mesh.faces) face.stamp = 0;
    counter = 1;
  }
  return counter;
}

vx_status dravel_mesh2cad_classify_required_faces(dravel_mesh2cad& context) {
  if (!context.structure) return VX_ERROR;
  dravel_mesh2cad_mesh& mesh = *context.structure;
  vx_edge_map counter(3 * edge_counter_buckets(mesh.face_count()));
  for (int f = 1; f <= mesh.face_count(); ++f) {
    if (!mesh.face(f).flags.any(face_flag::required) || !is_open_seed(mesh.face(f))) continue;
    enter_required_face(mesh, f, counter);
    dravel_mesh2cad_class* cls = dravel_mesh2cad_class_new_plane(context, f);
    if (!cls) continue;
    mesh.face(f).stamp = dravel_mesh2cad_next_stamp(mesh, context.stamp_counter);
    mesh.face(f).owner_class = cls;
    const int* twin = mesh.quadrilateral_twins.find(f);
    if (twin) {
      mesh.face(*twin).owner_class = cls;
      cls->faces.insert(*twin);
      enter_required_face(mesh, *twin, counter);
    }
    if (!twin || *twin > f) mesh.face(f).flags.set(face_flag::class_owner);
  }
  context.required_face_edges = vx_pair_hash(std::max(counter.size() / 2, 1));
  for (const auto [edge, count] : counter) context.required_face_edges.insert_unordered({edge.a, edge.b});
  return VX_OK;
}

int dravel_mesh2cad_plane_accepts_face(const dravel_mesh2cad& context, int face, double quality, double cosine_bound,
                                       const dravel_mesh2cad_class& plane) {
  if (!context.structure || face < 1 || !(cosine_bound >= -1 && cosine_bound <= 1)) return 0;
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  const dravel_session& session = *context.session;
  const double tolerance = context.mesh_size * kPlaneTolerance;
  const dravel_mesh2cad_face& f = mesh.face(face);
  for (const int v : f.vertices) {
    const double d = std::abs(dot(plane.plane.normal, mesh.at(v)) - plane.plane.offset);
    if (d > kFarFromPlane * tolerance) return -1;
    if (d > tolerance) return 0;
  }
  if (is_sliver(quality)) return 1;
  const vec3 p0 = mesh.at(f.vertices[0]), p1 = mesh.at(f.vertices[1]), p2 = mesh.at(f.vertices[2]);
  const vec3 t = cross(p2 - p0, p1 - p0);
  if (!(norm(t) > 0)) {
    dravel_info(session, 10, "class_p : fip id %i t %i - no norm - q %e maxq %e \n", plane.id, face, quality,
                kSliverQuality);
    return 1;
  }
  const double c = std::clamp(dot(t / norm(t), plane.plane.normal), -1.0, 1.0);
  if (c >= cosine_bound) return 1;
  dravel_info(session, 10, "class_p : fip id %i t %i cang %e cmin %e \n", plane.id, face, c, cosine_bound);
  return 0;
}

vx_status dravel_mesh2cad_classify_planes(dravel_mesh2cad& context) {
  if (!context.structure) return VX_ERROR;
  dravel_mesh2cad_mesh& mesh = *context.structure;
  for (int f = 1; f <= mesh.face_count(); ++f) {
    if (f % kSeedsPerPoll == 0) VX_TRY(dravel_poll(*context.session));
    if (!is_open_seed(mesh.face(f)) || std::abs(quality_of(mesh, f)) > kWorstSeedQuality) continue;
    vx_unique<dravel_mesh2cad_class> cls(dravel_mesh2cad_class_new_plane(context, f));
    if (!cls) continue;
    const int stamp = dravel_mesh2cad_next_stamp(mesh, context.stamp_counter);
    if (flood_region(context, f, stamp, *cls) && !lies_on_itself(mesh, *cls)) {
      settle_plane_class(context, f, std::move(cls));
    }
  }
  return VX_OK;
}
