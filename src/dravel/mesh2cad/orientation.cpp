// The check that each closed surface of the input faces one way.
#include "dravel/mesh2cad/mesh2cad.h"

namespace {

constexpr int kMisorientedCode = -2224;
constexpr int kOneSidedCode = -2227;

// Turned against the first face of its part, or not; unknown until the walk reaches the face.
enum class facing : int8_t { unknown, kept, turned };

facing opposite(facing f) { return f == facing::kept ? facing::turned : facing::kept; }

// The face across local edge k when no other face shares that side, else 0.
int manifold_neighbour(const dravel_mesh2cad_mesh& mesh, int f, int k) {
  const dravel_mesh2cad_face& face = mesh.face(f);
  const int g = face.neighbour(k);
  if (g == 0 || g == f) return 0;
  return mesh.face(g).neighbour(face.neighbour_edges[k - 1]) == f ? g : 0;
}

// Two faces that run their common side the same way face opposite ways.
bool runs_alike(const dravel_mesh2cad_mesh& mesh, int f, int k) {
  const dravel_mesh2cad_face& face = mesh.face(f);
  return mesh.face(face.neighbour(k)).edge(face.neighbour_edges[k - 1]) == face.edge(k);
}

// The faces joined to a first one across sides of two faces, each marked with how it faces.
struct surface_part {
  vx_int_array faces;
  bool closed = true;
  bool faces_both_ways = false;
  bool one_sided = false;  // a loop of faces turns it over: no facing of its faces agrees across every side
};

void walk_part(const dravel_mesh2cad_mesh& mesh, int first, vx_vector<facing>& facings, surface_part& part) {
  part = {};
  facings[first - 1] = facing::kept;
  part.faces.push_back(first);
  for (int next = 0; next < vx_count(part.faces); ++next) {
    const int f = part.faces[next];
    for (int k = 1; k <= 3; ++k) {
      const int g = manifold_neighbour(mesh, f, k);
      if (g == 0) {
        part.closed = false;
        continue;
      }
      const bool alike = runs_alike(mesh, f, k);
      part.faces_both_ways = part.faces_both_ways || alike;
      const facing agreed = alike ? opposite(facings[f - 1]) : facings[f - 1];
      if (facings[g - 1] != facing::unknown) {
        part.one_sided = part.one_sided || facings[g - 1] != agreed;
        continue;
      }
      facings[g - 1] = agreed;
      part.faces.push_back(g);
    }
  }
}

int source_quadrilateral(const dravel_mesh2cad_mesh& mesh, int f) {
  return mesh.face_source_quadrilateral.empty() ? 0 : mesh.face_source_quadrilateral[f - 1];
}

// The two faces of a quadrilateral follow each other.
bool is_second_half(const dravel_mesh2cad_mesh& mesh, int f) {
  const int q = source_quadrilateral(mesh, f);
  return q != 0 && f > 1 && source_quadrilateral(mesh, f - 1) == q;
}

// Names the first element of those that face the way fewer of the part's elements do.
vx_status refuse(const dravel_mesh2cad_mesh& mesh, const surface_part& part, const vx_vector<facing>& facings) {
  int elements[3] = {}, first[3] = {};  // by facing; a quadrilateral counts once, by its first face
  for (const int f : part.faces) {
    const int side = static_cast<int>(facings[f - 1]);
    if (first[side] == 0 || f < first[side]) first[side] = f;
    if (!is_second_half(mesh, f)) ++elements[side];
  }
  // A surface with two sides faces both ways only where some elements are turned against the first.
  const int turned = elements[int(facing::turned)];
  const facing fewer = turned <= elements[int(facing::kept)] ? facing::turned : facing::kept;
  const int f = first[int(fewer)], q = source_quadrilateral(mesh, f);
  const int32_t data[] = {q != 0 ? q : f};
  if (mesh.session->verbosity >= 0) {
    dravel_report(*mesh.session, kMisorientedCode, data, {},
                  q != 0 ? "Invalid input mesh : quadrilateral %ld faces against its neighbours on a closed surface "
                           "(elements facing that way: %ld)\n"
                         : "Invalid input mesh : triangle %ld faces against its neighbours on a closed surface "
                           "(elements facing that way: %ld)\n",
                  data[0], elements[int(fewer)]);
  }
  return VX_ERROR;
}

// Turning elements over cannot give a surface a second side: the host has to cut it open or give another surface.
vx_status refuse_one_sided(const dravel_mesh2cad_mesh& mesh, const surface_part& part) {
  const int f = part.faces.front(), q = source_quadrilateral(mesh, f);
  const int32_t data[] = {q != 0 ? q : f};
  if (mesh.session->verbosity >= 0) {
    dravel_report(*mesh.session, kOneSidedCode, data, {},
                  q != 0 ? "Invalid input mesh : the closed surface of quadrilateral %ld has no two sides (as a Klein "
                           "bottle): its elements cannot all face one way, and no turning of them can mend it\n"
                         : "Invalid input mesh : the closed surface of triangle %ld has no two sides (as a Klein "
                           "bottle): its elements cannot all face one way, and no turning of them can mend it\n",
                  data[0]);
  }
  return VX_ERROR;
}

}  // namespace

vx_status dravel_mesh2cad_mesh_check_orientation(const dravel_mesh2cad_mesh& mesh, bool& open_part_faces_both_ways) {
  open_part_faces_both_ways = false;
  if (!mesh.has(dravel_mesh2cad_mesh_flag::neighbours_built)) return VX_ERROR;
  vx_vector<facing> facings(mesh.face_count(), facing::unknown);
  surface_part part;
  for (int f = 1; f <= mesh.face_count(); ++f) {
    if (facings[f - 1] != facing::unknown) continue;
    walk_part(mesh, f, facings, part);
    if (part.closed && part.one_sided) return refuse_one_sided(mesh, part);
    if (part.closed && part.faces_both_ways) return refuse(mesh, part, facings);
    open_part_faces_both_ways = open_part_faces_both_ways || part.faces_both_ways;
  }
  return VX_OK;
}
