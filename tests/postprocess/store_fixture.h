// Builds post-processing stores by hand, on a real CAD:
//
//   store_fixture fixture;
//   fixture.add_patch({.uv = {{0, 0}, {2, -1}, {4, 0}, {2, 1}}, .elements = {{1, 2, 3}, {1, 3, 4}}});
//   kelvra_mpp& store = fixture.finish();
//   ...
//   EXPECT_EQ(kelvra_mpp_validate(store), "");
#pragma once

#include <array>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "postprocess/store.h"

using test_surface = std::function<vec3(vec2)>;

inline vec3 flat_surface(vec2 uv) { return {uv.x, uv.y, 0}; }

// The mesh of one CAD face. Each run of its border that is straight in (u, v) becomes a CAD edge.
struct test_patch {
  test_surface surface = flat_surface;  // its derivatives are taken by differences
  std::vector<vec2> uv = {};
  std::vector<std::array<int, 4>> elements = {};  // positions in `uv`, from 1; no fourth for a triangle
  int tag = 1;
  int edge_tag = 1;
  int hyperpatch_id = 0;
  // The curve of each border run of one segment bows to its left, into the patch, by this share of its length at its
  // middle: the segment then runs beyond the face's true border.
  double border_bow = 0;
};

// The unit square of (u, v) in nu x nv cells, counter-clockwise. Point (i, j) has the number j * (nu + 1) + i + 1.
test_patch grid_patch(int nu, int nv, test_surface surface = flat_surface, bool quadrangles = false);

struct store_message {
  int number;
  std::string text;
  std::vector<int> integers;
};

class store_fixture {
 public:
  // The store starts with the settings that the default options give.
  store_fixture();
  store_fixture(const store_fixture&) = delete;

  // A point that coincides in space with an earlier one is that vertex, which joins patches and closes seams; the
  // others get the next ids, in order. Elements get the next ids too. Border runs of two patches are one CAD edge when
  // their curves coincide; two that join the same vertices along different curves are two.
  vornix_cad_face* add_patch(const test_patch& patch);
  // Six patches of n x n cells, tagged 1 to 6 and turned outwards: the unit cube, or its image on the unit sphere.
  void add_cube(int n, bool quadrangles = false);
  void add_sphere(int n, bool quadrangles = false);
  // A polyline wire, with an edge on each segment.
  vornix_cad_wire* add_wire(const std::vector<vec3>& points, int tag = 1);

  // Attaches the store to its CAD, which builds its relations, and resets the stamps. Change settings, statuses and
  // periodic ids before this.
  kelvra_mpp& finish();

  // The vertex at a point, or 0.
  int vertex_at(vec3 xyz) const;

  vx_owned<vornix_context> context;
  vornix_cad* cad;
  kelvra_mpp store;
  std::vector<store_message> messages;

 private:
  struct placed_point {
    vec2 uv;
    int vertex;
    int location;
  };

  // Two CAD edges may join the same two vertices: the middle of their curves tells them apart.
  struct known_edge {
    int id;
    vec3 middle;
  };

  int find_or_add_vertex(vec3 xyz);
  // The edge a-b whose curve passes through `middle`, 0 until it is added.
  int& edge_through(int a, int b, vec3 middle);
  void add_cad_edge(vornix_cad_face* face, const test_patch& patch, const std::vector<placed_point>& run);

  std::list<test_surface> surfaces_;
  std::map<std::array<long long, 3>, int> vertices_;
  std::map<std::pair<int, int>, std::vector<known_edge>> edges_;
  int last_curve_id_ = 0;
};

// A host that counts the polls of a store and asks it to stop at poll `stop_at`, never when that is 0.
struct poll_counter {
  int polls = 0;
  int stop_at = 0;

  // Makes this the store's interrupt callback; the counter must outlive the store's use of it.
  void listen_to(kelvra_mpp& store);
};

// Runs a pass twice, each time over a store that `make` builds afresh: with a host that asks to stop at poll
// `stop_at` (from 1), where the pass must end with VX_ERROR at that very poll, and then to its end with a host that
// only counts the polls, whose number it returns.
int polls_of_a_pass(const std::function<kelvra_mpp&(store_fixture&)>& make,
                    const std::function<vx_status(kelvra_mpp&)>& pass, int stop_at);

// The live part of a store, counted without the help of its relations.
struct store_survey {
  int vertices = 0;  // that are corners of elements
  int triangles = 0;
  int quadrangles = 0;
  int free_sides = 0;
  int non_manifold_sides = 0;
  int misoriented_sides = 0;  // run the same way by both their elements
  int euler_characteristic = 0;
  double area = 0;

  bool is_closed() const { return free_sides == 0 && non_manifold_sides == 0 && misoriented_sides == 0; }
};

store_survey survey(const kelvra_mpp& store);

// Makes the store a second-order one, with its nodes at the middles of the straight sides and of the quadrangles.
void add_straight_nodes(kelvra_mpp& store);
