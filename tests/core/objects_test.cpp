// Contexts, tags, meshes, maps and their files.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <span>
#include <sstream>

#include "core/allocator.h"
#include "support/mesh_check.h"
#include "util/handles.h"

namespace {

using testing::TempDir;

// Each test gets a fresh context. Meshes made by the helpers belong to it, so tests don't delete
// them; one that must outlive the context has to be detached first.
class CoreObjects : public testing::Test {
 protected:
  // Meshes number vertices and triangles from 1, so entry i of either vector becomes number i + 1,
  // and the triangles must name their corners by those numbers too.
  vornix_mesh* make_mesh(const std::vector<vec3>& points, const std::vector<std::array<int, 3>>& triangles) {
    vornix_mesh* mesh = vornix_mesh_new_in_memory(context.get());
    vornix_mesh_set_vertex_count(mesh, points.size());
    vornix_mesh_set_triangle_count(mesh, triangles.size());
    for (size_t i = 0; i < points.size(); ++i) vornix_mesh_set_vertex_coordinates(mesh, i + 1, points[i].data());
    for (size_t i = 0; i < triangles.size(); ++i) vornix_mesh_set_triangle_vertices(mesh, i + 1, triangles[i].data());
    return mesh;
  }
  vornix_mesh* make_tetrahedron() {
    // Each edge is run once in each direction, as 2 to 1 in the first triangle and 1 to 2 in the
    // second, which keeps all four facing outwards.
    return make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 3, 2}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}});
  }

  vx_owned<vornix_context> context{vornix_context_new()};
};

// A file that can't be opened gives an empty string, so a comparison fails instead of throwing.
std::string contents(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

TEST_F(CoreObjects, ContextDestroysOldestFirstAndLetsDestructorsDeleteYoungerObjects) {
  struct object {
    std::string* order;
    char name;
    // Still null for b and c, so their destructor would hand null to vornix_mesh_delete.
    vornix_mesh* mesh = nullptr;
  };
  std::string order;
  object a{&order, 'a'}, b{&order, 'b'}, c{&order, 'c'};
  for (object* o : {&a, &b, &c}) {
    vornix_context_attach_object(context.get(), o, [](void* p) {
      const object& self = *static_cast<object*>(p);
      *self.order += self.name;
      vornix_mesh_delete(self.mesh);
    });
  }
  // Made after a was attached, so the mesh is younger than a and still held by the context when
  // a's destructor deletes it.
  a.mesh = make_tetrahedron();
  const vx_owned<vornix_mesh> survivor(make_tetrahedron());
  // Without this, both the context and the owning handle would delete the mesh.
  EXPECT_EQ(vornix_context_detach_object(context.get(), survivor.get()), VORNIX_OK);
  EXPECT_EQ(vornix_context_delete_attached_object(context.get(), &b), VORNIX_OK);
  EXPECT_EQ(vornix_context_detach_object(context.get(), nullptr), VORNIX_OK);

  // Reset by hand because the destructors write to locals of this test, which are gone by the time
  // the fixture is destroyed.
  context.reset();
  EXPECT_EQ(order, "ac");
  EXPECT_EQ(measure(survivor.get()).triangles, 4);
}

TEST(Allocator, ZeroesKeepsTheOldBlockOnFailureAndFailsTheChosenCallOnce) {
  auto* block = static_cast<int*>(vornix_calloc(1000, sizeof(int)));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::ranges::count(std::span(block, 1000), 0), 1000);
  block[999] = 7;

  // Counting starts here: vornix_malloc(0) is call one and succeeds, the first vornix_realloc is
  // call two and fails, and the same request then succeeds.
  vx_allocator_fail_at(2);
  void* first = vornix_malloc(0);
  EXPECT_NE(first, nullptr);
  // The result is not assigned to block, which stays valid after a failed realloc and is still
  // needed.
  EXPECT_EQ(vornix_realloc(block, 1 << 20), nullptr);
  EXPECT_FALSE(vx_allocator_failure_pending());
  EXPECT_EQ(block[999], 7);
  block = static_cast<int*>(vornix_realloc(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[999], 7);

  vornix_free(block);
  vornix_free(first);
  vornix_free(nullptr);
}

TEST(TagSystem, EqualSetsGetOneNumberThatNoKnownTagHas) {
  const vx_owned<vornix_tag_system> system(vornix_tag_system_new(0));
  const auto composite = [&](std::vector<int> tags) {
    int tag = -1;
    EXPECT_EQ(vornix_tag_system_get_composite_tag(system.get(), tags.data(), tags.size(), &tag), VORNIX_OK);
    return tag;
  };
  // Takes the first composite number as a base tag, so the first real composite below must skip to
  // the next one.
  vornix_tag_system_add_base_tag(system.get(), VORNIX_FIRST_COMPOSITE_TAG);
  EXPECT_EQ(composite({}), 0);
  // Zeros and repeats drop out, and a single remaining tag stands for itself instead of getting a
  // composite number.
  EXPECT_EQ(composite({0, 7, 7}), 7);
  const int pair = composite({7, -2});
  EXPECT_EQ(pair, VORNIX_FIRST_COMPOSITE_TAG + 1);
  // A composite among the inputs is replaced by its base tags, so {-2, pair, 0} is again {-2, 7}.
  // In the same way {3, pair} below equals {7, 3, -2}.
  EXPECT_EQ(composite({-2, pair, 0}), pair);
  const int triple = composite({3, pair});
  EXPECT_EQ(composite({7, 3, -2}), triple);

  const vx_owned<vornix_tag_system> clone(vornix_tag_system_clone(system.get()));
  int bytes = 0, count = 0;
  // The size is in bytes. The comparison below also needs it to be exactly three ints, the length
  // of the longest definition, since the whole vector is compared.
  vornix_tag_system_get_buffer_size(clone.get(), &bytes);
  std::vector<int> definition(bytes / sizeof(int));
  vornix_tag_system_get_composite_tag_definition(clone.get(), triple, &count, definition.data());
  EXPECT_EQ(definition, (std::vector{-2, 3, 7}));
}

TEST_F(CoreObjects, ChangingACountKeepsWhatRemainsAndForgetsWhatWasCut) {
  vornix_mesh* mesh = make_tetrahedron();
  vornix_mesh_set_triangle_tag(mesh, 2, 20);
  vornix_mesh_set_triangle_tag(mesh, 4, 40);
  // The low byte of 256 is zero, so narrowing it to a byte would lose the status. It must read
  // back as 1.
  vornix_mesh_set_triangle_required_status(mesh, 2, 256);
  // Copied before the cut, so the copy must keep all four triangles with their tags and required
  // status.
  const vornix_mesh* copy = vornix_mesh_new_in_memory_copy(mesh);

  vornix_mesh_set_triangle_count(mesh, 2);
  EXPECT_EQ(vornix_mesh_set_triangle_tag(mesh, 3, 0), VORNIX_ERROR);
  EXPECT_EQ(vornix_mesh_get_triangle_tag(mesh, 0, nullptr), VORNIX_ERROR);
  // Growing again exposes triangles 3 to 5 as blank ones: number 4, at index 3, must not get back
  // its old corners or its tag 40.
  vornix_mesh_set_triangle_count(mesh, 5);
  const mesh_snapshot after = read_mesh(mesh);
  EXPECT_EQ(after.elements[1], (mesh_element{{1, 2, 4}, {}, 20}));
  EXPECT_EQ(after.elements[3], (mesh_element{{0, 0, 0}, {}, 0}));

  int required = 0;
  vornix_mesh_get_triangle_required_property(copy, 2, &required);
  EXPECT_EQ(required, 1);
  EXPECT_EQ(read_mesh(copy).elements[3].tag, 40);
}

TEST_F(CoreObjects, WritesMeshFilesAndReportsLostOnes) {
  vornix_mesh* mesh = make_mesh({{0.1, 0, 0}, {1, 0, -2.5}, {0, 1e22, 0}}, {{1, 2, 3}});
  const int edge[] = {1, 2}, middle = 3;
  vornix_mesh_set_triangle_tag(mesh, 1, -9);
  vornix_mesh_set_edge_count(mesh, 1);
  vornix_mesh_set_edge_vertices(mesh, 1, edge);
  // An edge refuses the extra vertices of a triangle; the edge kind on the next line is what turns
  // the section into EdgesP2.
  EXPECT_EQ(vornix_mesh_set_edge_extra_vertices(mesh, 1, VORNIX_EXTRA_VERTICES_TRIANGLE, &middle), VORNIX_ERROR);
  vornix_mesh_set_edge_extra_vertices(mesh, 1, VORNIX_EXTRA_VERTICES_EDGE, &middle);
  vornix_mesh_set_edge_ridge_property(mesh, 1, 1);
  vornix_mesh_set_vertex_required_property(mesh, 2, 1);

  const std::string path = TempDir() + "core_objects.mesh";
  ASSERT_EQ(vornix_mesh_write_mesh(mesh, path.c_str()), VORNIX_OK);
  // Vertex, edge and triangle lines end with the tag, 0 where none was set. The ridge and required
  // sections list numbers instead: edge 1 and vertex 2.
  EXPECT_EQ(contents(path),
            "MeshVersionFormatted 2\nDimension 3\n\nVertices\n3\n0.10000000000000001 0 0 0\n1 0 -2.5 0\n0 1e+22 0 0\n"
            "\nEdgesP2\n1\n1 2 3 0\n\nTriangles\n1\n1 2 3 -9\n\nRidges\n1\n1\n\nRequiredVertices\n1\n2\n\nEnd\n");

  // Far more than one buffer of text.
  vornix_mesh_set_vertex_count(mesh, 10003);
  ASSERT_EQ(vornix_mesh_write_mesh(mesh, path.c_str()), VORNIX_OK);
  // The text above has 26 lines with 3 vertices, and 10000 more vertices add one line each.
  EXPECT_EQ(std::ranges::count(contents(path), '\n'), 10026);
  // A reader would stop at "nan", or take it for a keyword.
  const double lost[] = {0, std::numeric_limits<double>::quiet_NaN(), 0};
  vornix_mesh_set_vertex_coordinates(mesh, 2, lost);
  EXPECT_EQ(vornix_mesh_write_mesh(mesh, path.c_str()), VORNIX_ERROR);
  std::remove(path.c_str());

  EXPECT_EQ(vornix_mesh_write_mesh(mesh, "/no/such/directory/a.mesh"), VORNIX_ERROR);
  // On Linux this device opens normally but refuses writes for lack of space. So short a text may
  // sit in a buffer until the flush or close, whose failure must be reported too.
  EXPECT_EQ(vornix_mesh_write_mesh(make_tetrahedron(), "/dev/full"), VORNIX_ERROR);
}

TEST_F(CoreObjects, MapInMemoryOutlivesItsMeshAndIsWrittenInTheOrderOfTheFile) {
  vornix_mesh* mesh = make_mesh({{0, 0, 0}}, {});
  vornix_sizemap* map = vornix_sizemap_new_in_memory(mesh, VORNIX_SIZEMAP_VERTEX_METRIC);
  // From here on the map has to rely on its own vertex count and values.
  vornix_mesh_delete(mesh);
  // Each value names its row and column. The setter takes the upper triangle row by row, while the
  // file wants 11 12 22 13 23 33, so the writer must swap 13 and 22.
  const double metric[] = {11, 12, 13, 22, 23, 33};
  EXPECT_EQ(vornix_sizemap_aniso_mesh_vertex_set_metric(map, 1, metric), VORNIX_OK);
  EXPECT_EQ(vornix_sizemap_aniso_mesh_vertex_set_metric(map, 2, metric), VORNIX_ERROR);
  EXPECT_EQ(vornix_sizemap_iso_mesh_vertex_get_size(map, 1, nullptr), VORNIX_ERROR);

  const std::string path = TempDir() + "core_objects.sol";
  ASSERT_EQ(vornix_sizemap_write_sol(map, path.c_str()), VORNIX_OK);
  EXPECT_EQ(contents(path), "MeshVersionFormatted 2\nDimension 3\n\nSolAtVertices\n1\n1 3\n11 12 22 13 23 33\n\nEnd\n");
  std::remove(path.c_str());
}

TEST_F(CoreObjects, CallbackMapsAreReadPerVertexAndReleaseTheirDataWithTheContext) {
  const vornix_size_fn size_of = [](int32_t vertex, double* size, void*) -> vornix_status {
    *size = 0.5 * vertex;
    return VORNIX_OK;
  };
  int released = 0;
  // The owner may be a context, a CAD or a mesh. All three end with the context, so its reset must
  // release each map's data once.
  for (void* owner : std::initializer_list<void*>{context.get(), vornix_cad_new(context.get()), make_tetrahedron()}) {
    // The map's kind tells the library which signature to call the function through, so the two
    // must match. The counter is the user data: size_of ignores it, the delete function increments
    // it.
    vornix_sizemap* map =
        vornix_sizemap_new(owner, VORNIX_SIZEMAP_VERTEX_SIZE, reinterpret_cast<vornix_sizemap_fn>(size_of), &released);
    vornix_sizemap_set_delete_function(map, [](void* count) { ++*static_cast<int*>(count); });
    double size = 0;
    EXPECT_EQ(vornix_sizemap_iso_mesh_vertex_get_size(map, 3, &size), VORNIX_OK);
    EXPECT_EQ(size, 1.5);
    EXPECT_EQ(vornix_sizemap_iso_mesh_vertex_set_size(map, 1, 1), VORNIX_ERROR);
  }
  context.reset();
  EXPECT_EQ(released, 3);
}

// Every other test leans on the checker, so it must see each kind of damage.
TEST_F(CoreObjects, MeshCheckerSeesDamage) {
  const mesh_snapshot sound = read_mesh(make_tetrahedron());
  EXPECT_TRUE(is_sound_solid(measure(sound), 2));
  // A third of the base area 1/2 times the height 1.
  EXPECT_DOUBLE_EQ(measure(sound).volume, 1.0 / 6);
  EXPECT_DOUBLE_EQ(measure(sound).triangle_quality.max, 1);

  // In order: a hole, a triangle given twice, one turned over, the apex moved below the base so
  // that the solid is inside out, and a point no triangle uses.
  void (*const damages[])(mesh_snapshot&) = {
      [](mesh_snapshot& m) { m.elements.pop_back(); },
      [](mesh_snapshot& m) { m.elements.push_back(m.elements[0]); },
      [](mesh_snapshot& m) { std::ranges::reverse(m.elements[0].corners); },
      [](mesh_snapshot& m) { m.points[3].z = -1; },
      [](mesh_snapshot& m) { m.points.emplace_back(); },
  };
  for (const auto damage : damages) {
    // A fresh copy each time, so that one kind of damage can't hide that another goes unnoticed.
    mesh_snapshot damaged = sound;
    damage(damaged);
    EXPECT_FALSE(is_sound_solid(measure(damaged), 2));
  }
}

}  // namespace
