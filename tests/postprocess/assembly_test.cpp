/*
 * Assembles a small hand-made CAD model into a postprocessing store and checks the edges,
 * elements, tags, statuses and polls that come out. The fixture sets up two faces that run along
 * their common edge in opposite senses; a test alters that model, then assembles it through
 * build() or into a store of its own. Places in the model's vertex array start at 0 and numbers in
 * the store at 1, so model vertex 2 is store vertex 3. The last test runs the whole stage instead
 * and hands it the process that owns the model.
 */
#include "postprocess/assembly/assembly.h"

#include <gtest/gtest.h>

#include "postprocess/stage.h"
#include "postprocess/store_fixture.h"
#include "process/periodic_data.h"
#include "process/process.h"
#include "util/cad_access.h"
#include "vornix/tag_system.h"

namespace {

// A run as the generation loop leaves it: two faces in the plane, which share the CAD edge from vertex 1 to vertex 3.
// Their other sides play no part. The numbers are those of the store.
//
//        4
//      / | \   the upper face, tag 10
//    1 - 2 - 3
//      \ | /   the lower face, tag 20
//        5
class Assembly : public testing::Test {
 protected:
  Assembly() {
    model.cad = fixture.cad;
    model.dcad = vornix_dcad_new(fixture.cad);
    for (const vec3 p : {vec3{0, 0, 0}, vec3{1, 0, 0}, vec3{2, 0, 0}, vec3{1, 1, 0}, vec3{1, -1, 0}}) {
      const int index = model.vertices.add();
      model.vertices.xyz[index] = p;
    }
    // Sized before set_up_face runs, because the edges keep pointers to their faces and the curve
    // keeps pointers to the edges. Growing the faces afterwards could leave those pointers
    // dangling.
    model.faces.resize(2);
    model.curves.resize(1);
    set_up_face(0, {0, 1, 2, 3});
    set_up_face(1, {2, 1, 0, 4});
  }

  // The comma stores the point first and then yields VX_OK; the unnamed outputs are not written.
  static vx_status plane(const double uv[2], double* xyz, double*, double*, double*, double*, double*, void*) {
    return flat_surface(vec2::load(uv)).store(xyz), VX_OK;
  }

  // The first three vertices lie on the shared edge in the order in which this face runs along it,
  // and the fourth is the tip. The vertices are places in the model, from 0.
  void set_up_face(int index, const vx_vector<int>& vertices) {
    kelvra_face& face = model.faces[index];
    face.index = index;
    face.handle = vornix_cad_face_new(model.cad, face.id = index + 1, plane, nullptr);
    vornix_cad_face_set_tag(face.handle, 10 * face.id);
    face.vertex_map = vertices;
    face.mesh = vx_make<kelvra_face_local_mesh>();
    vx_vector<vec3> xyz;
    for (const int i : vertices) {
      xyz.push_back(model.vertices.xyz[i]);
      face.mesh->uv.push_back({xyz.back().x, xyz.back().y});
    }
    face.mesh->edge_vertex_count = 3;
    // Elements number the face's own vertices from 1. On the lower face, 1, 2, 4 leads through
    // vertex_map to model vertices 2, 1, 4, which are 3, 2, 5 in the store.
    set_elements(face, {{3, {1, 2, 4}}, {3, {2, 3, 4}}});

    kelvra_edge& side = face.edges.emplace_back();
    side.face = &face;
    side.handle = vornix_cad_edge_new_newton1(face.handle, side.id = 1, 3, face.mesh->uv[0].data(), xyz[0].data());
    // The upper face runs from vertex 1 to vertex 3, along the CAD edge, and the lower face runs
    // back.
    side.coorientation = index == 0 ? 1 : -1;
    for (int k = 0; k < 3; ++k) side.line.push_back({1.0 * k, face.mesh->uv[k], 1.0 * k, vertices[k]});
    vornix_cad_edge_set_tag(side.handle, 5);
    model.curves[0].uses.push_back(&side);
    // The second face's call overwrites this, so the curve's own edge is the lower face's side,
    // while uses holds both sides in face order.
    model.curves[0].edge = &side;
  }

  // The count must follow the list, so tests replace elements through here and not in the mesh
  // directly.
  static void set_elements(kelvra_face& face, const vx_vector<kelvra_local_element>& elements) {
    face.mesh->elements = elements;
    face.mesh->active_count = vx_count(elements);
  }

  // Fills the fixture's single store, so a test that assembles more than once makes further stores
  // itself.
  kelvra_mpp& build() {
    EXPECT_EQ(kelvra_mpp_build_from_patches(model, fixture.store), VX_OK);
    return fixture.finish();
  }

  kelvra_edge& side(int face) { return model.faces[face].edges[0]; }

  store_fixture fixture;
  vx_unique<kelvra_process> process = vx_make<kelvra_process>();
  // Refers into the process, so it has to be declared after it and must not be used once the stage
  // has released the process.
  kelvra_cad_model& model = process->model;
};

TEST_F(Assembly, OpposedUsesOfACadEdgeShareItsEdges) {
  vornix_cad_edge_set_extremities_tag(side(0).handle, 31, 33);
  // The two values are for the start and the end: vertex 1 stays free and vertex 3 becomes
  // required.
  vornix_cad_edge_set_extremities_required_property(side(0).handle, 0, 1);
  vornix_cad_edge_set_property(side(0).handle, VORNIX_EDGE_RIDGE | VORNIX_EDGE_REQUIRED);
  const kelvra_mpp& store = build();

  ASSERT_EQ(store.edge_count(), 2);
  for (const kelvra_mpp_edge& edge : store.edges) {
    ASSERT_EQ(edge.locations.size(), 2);
    EXPECT_EQ(edge.tag, 5);
    EXPECT_EQ(edge.status, kelvra_mpp_status::feature);
    EXPECT_TRUE(edge.flags.any(kelvra_mpp_edge_flag::ridge));
    const auto start = [&](int use) { return store.uv(store.edge_locations[edge.locations[use]].loc0).x; };
    EXPECT_EQ(start(0) + start(1), 2);
  }
  EXPECT_EQ(store.vertex(1).tag, 31);
  EXPECT_EQ(store.vertex(1).status, kelvra_mpp_status::free);
  EXPECT_EQ(store.vertex(3).status, kelvra_mpp_status::required);
  EXPECT_EQ(survey(store).misoriented_sides, 0);
  // Each face has a base of 2 and a height of 1, hence an area of 1. A face with the wrong
  // orientation would also show in the count of misoriented sides above.
  EXPECT_EQ(survey(store).area, 2);
}

TEST_F(Assembly, ASegmentWithoutLengthDoesNotShiftTheLocations) {
  // The upper side now runs through model vertices 0, 0, 1, 2 and the lower through 2, 1, 0, 0.
  // Each has three segments but only two with a length, and the empty one comes first on one side
  // and last on the other.
  side(0).line.insert(side(0).line.begin(), side(0).line.front());
  side(1).line.push_back(side(1).line.back());
  const kelvra_mpp& store = build();
  ASSERT_EQ(store.edge_count(), 2);
  for (const kelvra_mpp_edge& edge : store.edges) EXPECT_EQ(edge.locations.size(), 2);
}

// Each face gets a grid of 230 by 230 squares in two triangles each beside its own elements: fewer than 65,536
// vertices each, more together. No more than 65,536 vertices are copied or described, nor 32,768 elements assembled,
// between two polls, whichever faces they are on, and a stop ends the build.
TEST_F(Assembly, PollsTheHostAsItGoesThroughLargeFaces) {
  constexpr int kCells = 230;
  for (kelvra_face& face : model.faces) {
    // Local numbers start at 1 and the face already has four vertices, so the grid begins at 5.
    const int first_local = vx_count(face.vertex_map) + 1;
    // The grids start at x = 3 and x = 234. The first ends at 233, so they share no point with
    // each other or with the small faces.
    const double x0 = 3.0 + face.index * (kCells + 1.0);
    for (int j = 0; j <= kCells; ++j) {
      for (int i = 0; i <= kCells; ++i) {
        const int index = model.vertices.add();
        model.vertices.xyz[index] = {x0 + i, 1.0 * j, 0};
        face.vertex_map.push_back(index);
        face.mesh->uv.push_back({x0 + i, 1.0 * j});
      }
    }
    vx_vector<kelvra_local_element> elements = face.mesh->elements;
    const auto local = [&](int i, int j) { return first_local + j * (kCells + 1) + i; };
    for (int j = 0; j < kCells; ++j) {
      for (int i = 0; i < kCells; ++i) {
        elements.push_back({3, {local(i, j), local(i + 1, j), local(i + 1, j + 1)}});
        elements.push_back({3, {local(i, j), local(i + 1, j + 1), local(i, j + 1)}});
      }
    }
    set_elements(face, elements);
  }

  // With 0 the build runs to its end; with 4 the host asks it to stop at the fourth poll. The same
  // model serves both runs, each with a new store.
  for (const int stop_at : {0, 4}) {
    SCOPED_TRACE(testing::Message() << "stop at poll " << stop_at);
    kelvra_mpp store;
    poll_counter count = {.stop_at = stop_at};
    count.listen_to(store);
    const vx_status status = kelvra_mpp_build_from_patches(model, store);
    if (stop_at != 0) {
      EXPECT_EQ(status, VX_ERROR);
      // Equality shows that the host is not polled again once it has asked to stop.
      EXPECT_EQ(count.polls, stop_at);
      continue;
    }
    ASSERT_EQ(status, VX_OK);
    constexpr int kStagePolls = 5;
    // The store has 5 + 2 * 53,361 = 106,727 vertices and 4 + 4 * 52,900 = 211,604 elements. The
    // integer divisions give 1 and 6, so at least 5 + 2 + 6 = 13 polls are due.
    EXPECT_GE(count.polls, kStagePolls + 2 * (store.vertex_count() / 65'536) + store.element_count() / 32'768);
  }
}

TEST_F(Assembly, AMissingFaceLeavesNoElementAndNoLocation) {
  model.faces[0].flags.set(kelvra_face_flag::missing);
  const kelvra_mpp& store = build();
  EXPECT_EQ(store.element_count(), 2);
  // With the upper face gone, the edge takes its direction from the lower side, whose first
  // segment runs from vertex 3 to vertex 2.
  EXPECT_EQ(store.edge(1).ends, (std::array{3, 2}));
  EXPECT_EQ(store.edge(1).locations.size(), 1);

  model.faces[1].flags.set(kelvra_face_flag::missing);
  // The second face has no mesh at all now, so the build must see the flag before it reaches for
  // the mesh.
  model.faces[1].mesh.reset();
  kelvra_mpp bare;
  ASSERT_EQ(kelvra_mpp_build_from_patches(model, bare), VX_OK);
  EXPECT_EQ(bare.edge_count() + bare.element_count(), 0);
}

TEST_F(Assembly, ReversesFacesAndReducesCollapsedElements) {
  // The first and the last quadrangle have one repeated corner and become the triangles 1, 2, 4
  // and 4, 2, 3. The second has only two different corners, and the triangle repeats one, so both
  // are dropped. With the lower face's quadrangle, three elements remain.
  set_elements(model.faces[0], {{4, {1, 2, 2, 4}}, {4, {3, 3, 3, 4}}, {3, {4, 1, 4}}, {4, {4, 2, 3, 4}}});
  model.faces[1].orientation = -1;
  // The corners are store vertices 3, 2, 1, 5; the reversed face reads them backwards, as 5, 1, 2,
  // 3.
  set_elements(model.faces[1], {{4, {1, 2, 3, 4}, kelvra_element_status::fixed}});
  const kelvra_mpp& store = build();

  ASSERT_EQ(store.element_count(), 3);
  EXPECT_EQ(store.element(1).v, (std::array{1, 2, 4, 0}));
  EXPECT_EQ(store.element(2).v, (std::array{4, 2, 3, 0}));
  EXPECT_EQ(store.element(3).v, (std::array{5, 1, 2, 3}));
  EXPECT_EQ(store.element(3).tag, 20);
  EXPECT_EQ(store.element(3).status, kelvra_mpp_status::structured);
  EXPECT_EQ(store.vertex(5).status, kelvra_mpp_status::structured);
  EXPECT_TRUE(store.has(kelvra_mpp_state::has_quadrangles));
}

// The lower face's vertex 2 is also its fifth, at another (u, v), as at a pole. A quadrangle with two corners there
// keeps the first of the two, by the first rule that applies, with the place in (u, v) of each corner it keeps.
TEST_F(Assembly, AQuadrangleWithTwoCornersAtOneVertexKeepsTheFirstOfThem) {
  kelvra_face& face = model.faces[0];
  // Local vertices 2 and 5 now both lead to store vertex 2, one at (1, 0) and the other at (1,
  // 0.5).
  face.vertex_map.push_back(1);
  face.mesh->uv.push_back({1, 0.5});
  const struct {
    std::array<int, 4> quadrangle;
    std::array<int, 3> kept;  // of the face's vertices
  } cases[] = {
      {{2, 5, 3, 4}, {2, 3, 4}},  // the first two coincide
      {{1, 2, 5, 4}, {1, 2, 4}},  // the second and the third
      {{1, 3, 2, 5}, {1, 3, 2}},  // the last two
  };
  vx_vector<kelvra_local_element> elements;
  for (const auto& c : cases) elements.push_back({4, {c.quadrangle[0], c.quadrangle[1], c.quadrangle[2], c.quadrangle[3]}});
  set_elements(face, elements);
  const kelvra_mpp& store = build();
  for (int t = 1; t <= 3; ++t) {
    SCOPED_TRACE(t);
    const std::array<int, 3> kept = cases[t - 1].kept;
    const kelvra_mpp_element& element = store.element(t);
    ASSERT_TRUE(element.is_triangle());
    const kelvra_mpp_element_location& location = store.element_location(t);
    for (int k = 0; k < 3; ++k) {
      // Turns a local number from 1 into a store number: kept 3 reads vertex_map[2], which is 2,
      // and so gives 3.
      EXPECT_EQ(element.v[k], face.vertex_map[kept[k] - 1] + 1) << k;
      // The vertex number cannot tell local 2 from local 5, but the place can: in the first case
      // the first corner must be at (1, 0), not at (1, 0.5).
      EXPECT_EQ(store.uv(location.corner_locations[k]), face.mesh->uv[kept[k] - 1]) << k;
    }
  }
}

// The two faces are images of each other: the k-th element made on the second has the id of the k-th of the first,
// the element left out for its repeated corner not counted.
TEST_F(Assembly, ElementsOfPeriodicFacesShareTheIdsOfTheirCounterparts) {
  model.periodic = vx_make<kelvra_periodic_data>();
  for (const int id : {1, 2}) model.periodic->face_class[id] = 1;
  // The first triangle repeats a corner and is dropped. If it were counted, the two that follow
  // would get the ids 2 and 3 instead of 1 and 2.
  set_elements(model.faces[1], {{3, {1, 1, 2}}, {3, {1, 2, 4}}, {3, {2, 3, 4}}});
  const kelvra_mpp& store = build();
  ASSERT_EQ(store.element_count(), 4);
  // Elements 1 and 2 are on the first face, 3 and 4 on the second, so the ids run 1, 2, 1, 2.
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(store.element(t).periodic_id, (t - 1) % 2 + 1) << t;
  EXPECT_EQ(store.max_element_periodic_id, 2);
}

// Composite tags are numbered from a fixed value upwards, past the tags that the system knows: the system that the
// store makes knows the tags of its edges and of their ends, so that no composite takes one of their numbers.
TEST_F(Assembly, TheTagSystemKnowsTheTagsOfTheEdgesAndOfTheirEnds) {
  // The number that the first composite would otherwise get, so a clash shows at once if the
  // system does not know the tag.
  constexpr int32_t kTaken = VORNIX_FIRST_COMPOSITE_TAG;
  const struct {
    const char* what;
    void (*give)(vornix_cad_edge*, int32_t);
  } cases[] = {
      {"an edge's", [](vornix_cad_edge* edge, int32_t tag) { vornix_cad_edge_set_tag(edge, tag); }},
      {"an end's", [](vornix_cad_edge* edge, int32_t tag) { vornix_cad_edge_set_extremities_tag(edge, 0, tag); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.give(side(0).handle, kTaken);
    kelvra_mpp store;
    ASSERT_EQ(kelvra_mpp_build_from_patches(model, store), VX_OK);
    ASSERT_TRUE(store.tag_system);
    const int32_t two[] = {1, 2};
    int32_t composite = 0;
    ASSERT_EQ(vornix_tag_system_get_composite_tag(store.tag_system.get(), two, 2, &composite), VX_OK);
    EXPECT_GT(composite, kTaken);
    // Takes kTaken off the edge again, so that the second case cannot pass on the tag given by the
    // first.
    c.give(side(0).handle, 5);
  }
}

TEST_F(Assembly, AFreeStartIsAGhostAndShiftsTheImposedTags) {
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(model.dcad, side(1).handle, &imposed);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  // The lower side runs from vertex 3 to vertex 1. Its start is left free, so the two imposed
  // vertices are the points after it: the first is store vertex 2 with tag 101, the second is
  // vertex 1 with tag 102.
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_FREE_START);
  vornix_dcad_edge_discretization_set_vertex_count(imposed, 2);
  for (const int i : {1, 2}) vornix_dcad_edge_discretization_set_vertex_tag(imposed, i, 100 + i);
  side(1).flags.set(kelvra_edge_flag::dcad);
  const kelvra_mpp& store = build();

  EXPECT_TRUE(store.vertex(3).flags.any(kelvra_mpp_vertex_flag::ghost));
  EXPECT_EQ(store.vertex(3).status, kelvra_mpp_status::free);
  EXPECT_EQ(store.vertex(2).tag, 101);
  EXPECT_EQ(store.vertex(1).tag, 102);
  EXPECT_EQ(store.vertex(1).status, kelvra_mpp_status::required);
  for (const kelvra_mpp_edge& edge : store.edges) EXPECT_EQ(edge.status, kelvra_mpp_status::required);
}

TEST_F(Assembly, TakesInWiresAndPolygonalFaces) {
  // The first point is the upper face's tip and the last is vertex 1, so only the middle one is
  // new to the model. The wire uses the first two and the polygon all three.
  const vec3 xyz[] = {{1, 1, 0}, {1, 1, 1}, {0, 0, 0}};
  const int tip = model.vertices.add();
  model.vertices.xyz[tip] = xyz[1];
  kelvra_wire& wire = model.wires.emplace_back();
  model.curves.emplace_back().wire = &wire;
  wire.handle = vornix_cad_wire_new_newton1(model.cad, 2, 2, xyz[0].data());
  wire.line = {{0, {}, 0, 3}, {1, {}, 1, tip}};
  wire.flags.set(kelvra_wire_flag::point_count);
  kelvra_polygonal_face& polygon = model.polygonal_faces.emplace_back();
  polygon.handle = vornix_cad_polygonal_face_new(model.cad, 3, polygon.side_count = 3, xyz[0].data());
  polygon.vertices = {3, tip, 0};
  vornix_cad_polygonal_face_set_tag(polygon.handle, 30);
  const kelvra_mpp& store = build();

  // The shared side gives edges 1 and 2, so the wire's is the third. It joins model vertex 3 to
  // the new one at place 5, which are 4 and 6 in the store.
  EXPECT_EQ(store.edge(3).ends, (std::array{4, 6}));
  EXPECT_TRUE(store.edge_location(3).is_on_wire());
  EXPECT_EQ(store.vertex(6).status, kelvra_mpp_status::fixed);
  // The four triangles of the two faces come first. The polygon follows as the fifth element and
  // belongs to no CAD face, hence the null face info below.
  EXPECT_EQ(store.element(5).tag, 30);
  EXPECT_EQ(store.element(5).status, kelvra_mpp_status::required);
  EXPECT_EQ(store.face_info(5), nullptr);
}

TEST_F(Assembly, TheStageHandsOverTheMeshAndItsNumbering) {
  kelvra_mpp_stage_input input;
  input.settings = fixture.store;
  input.settings.flags_b.set(kelvra_mpp_state::statistics);
  // Both are set on purpose: as long as the result is to be updatable, the process is kept despite
  // the request to release it.
  input.updatable = input.release_process = true;
  kelvra_mpp_stage_result result;
  ASSERT_EQ(kelvra_mpp_postprocess(input, process, result), VX_OK);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->params.output_vertex_ids, (vx_vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(vx_get(vornix_mesh_get_triangle_count, result.mesh.get()), 4);
  EXPECT_NE(vx_get(vornix_mesh_get_tag_system, result.mesh.get()), nullptr);
  EXPECT_EQ(
      std::ranges::count(fixture.messages, "VALID.Kelvra.mpp.operation.edge_swaped.count = 0\n", &store_message::text),
      1);

  // Now nothing needs the process any longer and the stage empties the pointer it was given, so
  // the fixture's model may not be touched after this call.
  input.updatable = false;
  ASSERT_EQ(kelvra_mpp_postprocess(input, process, result), VX_OK);
  EXPECT_FALSE(process);
}

}  // namespace
