// The components of an input mesh as cuts by particular ridges renumber them.
#include <set>
#include <vector>

#include "dravel/mesh2cad/patches.h"
#include "fixture.h"

namespace {

using component_flag = dravel_mesh2cad_component_flag;

// Each face's component, named by the order in which face order first meets it: equal for equal groupings.
std::vector<int> grouping(const dravel_mesh2cad_mesh& mesh) {
  std::vector<int> name(mesh.components.size() + 1, 0), grouped;
  int named = 0;
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    if (name[face.component] == 0) name[face.component] = ++named;
    grouped.push_back(name[face.component]);
  }
  return grouped;
}

std::vector<int> numbers_of(const dravel_mesh2cad_mesh& mesh) {
  std::vector<int> numbers;
  for (const dravel_mesh2cad_face& face : mesh.faces) numbers.push_back(face.component);
  return numbers;
}

size_t count_of(const std::vector<int>& groups) { return std::set<int>(groups.begin(), groups.end()).size(); }

// Per face, whether its component was renewed (its contacts, all 1 before the cut, counted anew) and its walls.
std::vector<int> renewed_and_walls(const dravel_mesh2cad_mesh& mesh) {
  std::vector<int> marks;
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    const dravel_mesh2cad_component& component = mesh.components[face.component - 1];
    marks.push_back(component.contacts == 0 && component.flags.any(component_flag::settled));
    marks.insert(marks.end(), face.particular_ridge.begin(), face.particular_ridge.end());
  }
  return marks;
}

struct road_to_cut {
  road_to_cut(vornix_mesh* input, dravel_session& session) : road(dravel_mesh2cad_new(input, session)) {
    EXPECT_EQ(dravel_mesh2cad_import_mesh(*road), VX_OK);
    dravel_mesh2cad_mesh_set_face_edge_flags(mesh());
    EXPECT_EQ(dravel_mesh2cad_mesh_build_components(mesh()), VX_OK);
  }
  dravel_mesh2cad_mesh& mesh() { return *road->structure; }

  void cut(vx_pair edge, int face) {
    for (dravel_mesh2cad_component& component : mesh().components) component.contacts = 1;
    bool changed = false;
    ASSERT_EQ(dravel_mesh2cad_mesh_insert_ridge(mesh(), edge, changed), VX_OK);
    ASSERT_EQ(dravel_mesh2cad_mesh_split_component(mesh(), face), VX_OK);
  }

  vx_unique<dravel_mesh2cad> road;
};

// The renumbering from the new walls groups the faces as flooding the components around the cut again does, and
// renews the same components, cut after cut: cuts that part a component or not, that wall sides of a component next
// to the cut's, and cuts of parts cut off before. It lists the faces to which it gave new numbers, and every other
// face keeps its own. A renumbering from a face away from the new ridge walls none of its sides, which wait for a cut
// that reaches their component.
TEST_F(Mesh2cadTest, RenumbersAroundACutAsAFloodOfTheComponentsAroundIt) {
  const input_mesh sphere = with_holes(icosphere(3), 24);
  mesh.reset(sphere.make(context.get()));
  session.input_mesh = mesh.get();
  for (const bool away : {false, true}) {
    road_to_cut indexed(mesh.get(), session), flooded(mesh.get(), session);
    ASSERT_TRUE(indexed.mesh().component_index);
    flooded.mesh().component_index = nullptr;
    ASSERT_EQ(grouping(indexed.mesh()), grouping(flooded.mesh()));

    const int faces = indexed.mesh().face_count();
    int parted = 0, waiting = 0;
    for (int i = 0; i < 160; ++i) {
      const int face = (i * 397) % faces + 1, k = i % 3 + 1;
      // Every other cut away from its ridge renumbers around the ridge of the cut before.
      const int at = away && i % 2 == 1 ? (i * 397 - 2 * 397 + faces) % faces + 1 : face;
      const vx_pair edge = indexed.mesh().face(face).edge(k);
      const size_t before = count_of(grouping(flooded.mesh()));
      const std::vector<int> numbers = numbers_of(indexed.mesh());
      const int components = vx_count(indexed.mesh().components);
      indexed.cut(edge, at);
      flooded.cut(edge, at);
      const std::vector<int> groups = grouping(flooded.mesh());
      ASSERT_EQ(grouping(indexed.mesh()), groups) << "cut " << i << (away ? " away" : "");
      ASSERT_EQ(renewed_and_walls(indexed.mesh()), renewed_and_walls(flooded.mesh()))
          << "cut " << i << (away ? " away" : "");
      std::vector<int> renumbered = numbers;
      for (const int f : indexed.mesh().component_index->renumbered) renumbered[f - 1] = 0;
      for (int f = 1; f <= faces; ++f) {
        const int component = indexed.mesh().face(f).component;
        ASSERT_EQ(renumbered[f - 1] == 0 ? component > components : component == numbers[f - 1], true)
            << "face " << f << ", cut " << i << (away ? " away" : "");
      }
      parted += count_of(groups) > before;
      waiting += !indexed.mesh().component_index->unwalled.empty();
    }
    // The table has cuts that part a component and cuts that do not, and away from the ridges, sides that wait.
    EXPECT_GT(parted, 10);
    EXPECT_LT(parted, 150);
    EXPECT_GT(waiting, away ? 10 : -1);
  }
}

// A mesh whose sides do not all join two faces that name each other is renumbered by flooding.
TEST_F(Mesh2cadTest, KeepsNoComponentIndexWhereASideHasThreeFaces) {
  input_mesh fin = icosphere(1);
  const int top = fin.add({0, 0, 3});
  const std::vector<int> side = fin.triangles[0].vertices;
  fin.triangles.push_back({{side[0], side[1], top}});
  ASSERT_EQ(import(fin), VX_OK);
  dravel_mesh2cad_mesh_set_face_edge_flags(structure());
  ASSERT_EQ(dravel_mesh2cad_mesh_build_components(structure()), VX_OK);
  EXPECT_FALSE(structure().component_index);
}

}  // namespace
