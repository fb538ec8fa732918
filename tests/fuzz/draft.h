// A model whose faces and edges can still be dropped, repeated, bent and renumbered. Their sound geometry stays in a
// CAD of its own, which the draft's evaluators distort.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "dravel/mesh2cad/hybrid_cube.h"
#include "fuzz/mesh_draft.h"
#include "models/cad_builder.h"
#include "util/vec.h"

struct edge_draft {
  vornix_cad_edge* sound = nullptr;
  double tmin = 0, tmax = 0;
  int id = 0, first = 0, last = 0;
  int degenerated = 0;
  int orientation = VORNIX_ORIENTATION_FORWARD;
  int properties = 0;
  int end_marks = 0;              // two bits for required ends, then two for corners
  int uv_first = 0, uv_last = 0;  // 0 leaves them to the library
  vec2 start_gap, end_gap, bulge;
  bool backwards = false;
  bool has_curve3d = false, trusts_curve3d = false;
  bool untagged = false;  // otherwise tagged with its id
  int imposed_vertices = 0, imposed_properties = 0;
};

struct face_draft {
  vornix_cad_face* sound = nullptr;
  box2 uv_box;
  int id = 0;
  int tag = 0;  // 0 tags it with its id
  int orientation = VORNIX_ORIENTATION_FORWARD;
  int properties = 0;
  bool declares_range = true, declares_periods = true;
  vec3 shift;
  double wave = 0;  // the height of ripples
  std::vector<edge_draft> edges;
  std::vector<vornix_cad_point*> points;
};

// Its corners take the point ids first_point_id, first_point_id + 1 ...; with 0 they keep the unset ids.
struct polygon_draft {
  std::vector<vec3> corners;
  int first_point_id = 0;
};

struct wire_draft {
  vornix_cad_wire* sound = nullptr;
  int imposed_vertices = 0;
};

// Answers `special` for one key or region in three, and `usual` for the others.
struct size_map_draft {
  int type = 0;
  int key = 0;
  double usual = 0, special = 0;  // relative to the diagonal
  double diagonal = 0;
};

// A model is a CAD or, when the script builds one, an input mesh.
struct model_draft {
  explicit model_draft(vornix_context* context) : context(context), sound(context) {}

  vornix_context* context;
  example::cad_builder sound;
  std::deque<hybrid_cube_model> hybrids;  // their discrete tops are read off `sound`
  mesh_draft mesh;
  std::deque<face_draft> faces;
  std::vector<wire_draft> wires;
  std::vector<polygon_draft> polygonal_faces;
  std::vector<std::pair<int, int>> periodic_faces;
  std::vector<periodicity_draft> face_periodicities, edge_periodicities;
  std::deque<size_map_draft> size_maps;
  std::vector<std::pair<std::string, std::string>> options;
  vec3 stretch{1, 1, 1};
  vec2 uv_stretch{1, 1};
  bool has_vertices = false;
  bool computes_twice = false;
  // The input is known to be closed when it is one sound solid or shell and no command could have opened it; a mesh
  // must also still be closed in its numbers.
  int closed_solids = 0;
  bool may_be_open = false;
  bool is_closed() const {
    if (may_be_open) return false;
    return mesh.empty() ? closed_solids == 1 : mesh.closed_shells == 1 && mesh.is_closed();
  }

  // Drafts the faces that `sound` has gained.
  void adopt_new_faces();
  int adopted_faces = 0;
};

edge_draft draft_edge(vornix_cad_edge* sound);

// The CAD that a draft describes. Both must outlive its evaluation; the context owns the core objects.
class drafted_cad {
 public:
  drafted_cad(vornix_context* context, const model_draft& model);

  vornix_cad* cad = nullptr;
  vornix_dcad* dcad = nullptr;  // null unless a discretisation is imposed
  box3 box;

  struct face_data {
    const model_draft& model;
    const face_draft& face;
  };
  struct edge_data {
    face_data on;
    const edge_draft& edge;
  };

 private:
  void add_face(const face_data& data);
  void add_edge(vornix_cad_face* face, const edge_data& data);
  void add_wire(const wire_draft& wire);
  void add_polygonal_face(int id, const polygon_draft& polygon);
  vornix_dcad* discretisations();

  std::deque<face_data> faces_;
  std::deque<edge_data> edges_;
};
