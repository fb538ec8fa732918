/*
 * Checks what dravel_export_cad writes from a repaired model, and the size maps that
 * dravel_remap_sizemap carries over to the exported CAD. The export tests describe a host CAD with
 * the builder, load it into the session's model, export it and read the result back through
 * 1-based indices. The result stays in `output`, which later exports of the same test reuse.
 * Options changed on the session between two exports take effect without loading again.
 */
#include "dravel/export/export.h"

#include <map>

#include "dravel/edit/face_removal.h"
#include "dravel/export/map_transfer.h"
#include "dravel/fixture.h"
#include "dravel/periodicity/periodicity.h"

namespace {

class Export : public DravelTest {
 protected:
  // The pointer is borrowed from `output`, so it is fetched anew after another export. A failed
  // export is recorded but does not stop the test.
  vornix_cad* export_cad(bool with_dcad = false) {
    EXPECT_EQ(dravel_export_cad(model(), with_dcad, output), VX_OK);
    return output.cad.get();
  }
  // The index is a position among the exported faces, not an id: once faces 2 and 3 are merged
  // away, index 2 gives the face with id 4.
  vornix_cad_face* new_face(int index) { return vx_get(vornix_cad_get_face, output.cad.get(), index); }
  vornix_cad_edge* new_edge(int index, int face = 1) { return vx_get(vornix_cad_face_get_edge, new_face(face), index); }

  vornix_cad_face* square() { return builder.polygon({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}); }

  // A cube whose first face has absorbed the second and the third.
  void load_merged_faces() {
    builder.box({0, 0, 0}, {1, 1, 1});
    load_connected();
    // The merge is staged by hand, with no repair run: face 1 lists the numbers it now stands for,
    // and those two faces are removed.
    face(1).merged_faces = {2, 3};
    for (const int number : {2, 3}) dravel_face_remove(face(number), dravel_removal_reason::optimized_out);
  }

  template <class Function, class... Args>
  vx_status ask_carried(int type, Function host, Args... args) {
    // Wraps the host's callback in a map on the host's CAD, carries it over, and calls the carried
    // function directly with its own user data. Both maps live until that call has returned. A
    // failure to carry the map comes back through the same status as the callback's own.
    const vx_owned<vornix_sizemap> host_map(
        vornix_sizemap_new(builder.cad(), type, reinterpret_cast<vornix_sizemap_fn>(host), nullptr));
    vx_owned<vornix_sizemap> map;
    VX_TRY(dravel_remap_sizemap(model(), host_map.get(), output.cad.get(), map));
    const auto function = reinterpret_cast<Function>(vx_get(vornix_sizemap_get_function, map.get()));
    return function(args..., vx_get(vornix_sizemap_get_user_data, map.get()));
  }

  dravel_exported output;
};

TEST_F(Export, UsesOfAnEdgeAgreeAndLeadBackToTheHost) {
  const auto faces = builder.box({0, 0, 0}, {1, 2, 3});
  load_connected();
  export_cad();
  std::map<int, std::vector<std::array<int, 2>>> uses;
  for (int f = 1; f <= 6; ++f) {
    for (int e = 1; e <= 4; ++e) {
      const vornix_cad_edge* edge = new_edge(e, f);
      auto ends = vx_get(vornix_cad_edge_get_extremities, edge);
      // A use that runs against its edge has its ends swapped, so that both uses of an edge can be
      // compared as equal pairs.
      if (vx_get(vornix_cad_edge_get_coorientation, edge) < 0) std::swap(ends[0], ends[1]);
      uses[vx_get(vornix_cad_edge_get_id, edge)].push_back(ends);
      // The remainder wraps from the fourth edge to the first, so the loop must close in the
      // parameter plane too.
      EXPECT_EQ(vx_get(vornix_cad_edge_get_uv_extremities, edge)[1],
                vx_get(vornix_cad_edge_get_uv_extremities, new_edge(e % 4 + 1, f))[0]);

      vornix_cad_edge* original = nullptr;
      double t = 0;
      // Asks at 0.3 of the exported range and expects 0.3 on the host's edge: if the range ends at
      // 2, the question is 0.6.
      vornix_cad_edge_get_original_geometry(edge, 0.3 * vx_get(vornix_cad_edge_get_range, edge)[1], &original, &t,
                                            nullptr, nullptr);
      ASSERT_EQ(original, vx_get(vornix_cad_face_get_edge, faces[f - 1], e));
      EXPECT_NEAR(t, 0.3, 1e-12);
      EXPECT_EQ(vx_get(vornix_cad_edge_get_tag, edge), vx_get(vornix_cad_edge_get_tag, original));
      EXPECT_EQ(vx_get(vornix_cad_edge_get_original_id, edge, 1), vx_get(vornix_cad_edge_get_id, original));
    }
  }
  EXPECT_EQ(uses.size(), 12u);
  // A box has 12 edges with two faces on each, so every id must have exactly two uses, with the
  // same ends.
  for (const auto& [id, ends] : uses) EXPECT_EQ(ends, decltype(ends)(2, ends[0])) << id;
}

TEST_F(Export, MergedFacesLeaveGapsAndCombineTheirTags) {
  using enum dravel_entity_option;
  load_merged_faces();
  const vornix_tag_system* system = vx_get(vornix_cad_get_tag_system, export_cad());
  EXPECT_EQ(vx_get(vornix_cad_face_get_id, new_face(2)), 4);
  int32_t count = 0;
  std::array<int32_t, 3> tags{};
  vornix_tag_system_get_composite_tag_definition(system, vx_get(vornix_cad_face_get_tag, new_face(1)), &count,
                                                 tags.data());
  EXPECT_EQ(tags, (std::array{1, 2, 3}));

  // Without these two options no composite is made: one of the three tags combined above, 2, is
  // left on the face.
  session.entity_options.clear(create_tag_on_collision, propagate_tag_on_collapse);
  export_cad();
  EXPECT_EQ(vx_get(vornix_cad_face_get_tag, new_face(1)), 2);
  session.entity_options.set(clear_tags);
  export_cad();
  EXPECT_EQ(vx_get(vornix_cad_face_get_tag, new_face(1)), 0);
  EXPECT_EQ(vx_get(vornix_cad_edge_get_tag, new_edge(1)), 0);
}

TEST_F(Export, WiresKeepTheirEndTagsWithoutAnyFace) {
  vornix_cad_wire_set_extremities_tag(builder.line_wire({0, 0, 0}, {1, 0, 0}), 7, 8);
  load_connected();
  const vornix_cad_wire* wire = vx_get(vornix_cad_get_wire, export_cad(), 1);
  EXPECT_EQ(vx_get(vornix_cad_wire_get_extremities_tag, wire), (std::array{7, 8}));
}

TEST_F(Export, ImposedVerticesAreMeasuredInUvLengthWithGhostsAtFreeEnds) {
  const vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, square(), 1);
  // The session must have the discretization before load_connected, which copies the pointer into
  // the model. The local variable owns it.
  const vx_owned<vornix_dcad> dcad(session.dcad = vornix_dcad_new(builder.cad()));
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(dcad.get(), edge, &imposed);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  // On a side of length 2 these become the exported parameters 2e-6, 0.6 and 1.6. The first lies
  // almost on the start, the last well short of the end.
  const double places[] = {1e-6, 0.3, 0.8};
  vornix_dcad_edge_discretization_set_vertex_count(imposed, 3);
  for (int k = 1; const double t : places) {
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, k, t, nullptr, vec3{2 * t, 0, 0}.data());
    vornix_dcad_edge_discretization_set_vertex_tag(imposed, k, 10 * k);
    ++k;
  }
  load_connected();
  export_cad(true);

  vornix_dcad_query_edge_discretization(output.dcad.get(), new_edge(1), &imposed);
  ASSERT_EQ(vx_get(vornix_dcad_edge_discretization_get_vertex_count, imposed), 3);
  for (int k = 1; k <= 3; ++k) {
    dravel_curve_point vertex;
    vornix_dcad_edge_discretization_get_vertex_coordinates(imposed, k, &vertex.t, nullptr, vertex.xyz.data());
    EXPECT_NEAR(vertex.t, 2 * places[k - 1], 1e-12);
    EXPECT_NEAR(vertex.xyz.x, 2 * places[k - 1], 1e-12);
    EXPECT_EQ(vx_get(vornix_dcad_edge_discretization_get_vertex_tag, imposed, k), 10 * k);
  }
  // The curve now starts at the first imposed vertex, so its start is not free. Nothing is imposed
  // at the far end, which is therefore free and takes the one ghost; the vertex count above stays
  // at 3.
  EXPECT_NEAR(vx_get(vornix_cad_edge_get_range, new_edge(1))[0], 2e-6, 1e-12);
  EXPECT_FALSE(vx_get(vornix_dcad_edge_discretization_query_property, imposed, VORNIX_DISCRETIZATION_FREE_START));
  EXPECT_TRUE(vx_get(vornix_dcad_edge_discretization_query_property, imposed, VORNIX_DISCRETIZATION_FREE_END));
  EXPECT_EQ(model().statistics.ghost_vertices, 1);
}

TEST_F(Export, APolygonSharesTheIdsOfTheFragmentItBorders) {
  vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, square(), 2);
  vornix_cad_edge_set_lsid(edge, 5);
  const auto [first, last] = vx_get(vornix_cad_edge_get_extremities, edge);
  // The triangle runs down the square's side x = 2, from (2, 2) to (2, 0), against the direction
  // of the edge. Hence `last` comes before `first` in its ids.
  const double corners[] = {2, 2, 0, 2, 0, 0, 3, 1, 0};
  vornix_cad_polygonal_face* polygon = vornix_cad_polygonal_face_new(builder.cad(), 9, 3, corners);
  vornix_cad_polygonal_face_set_points_ids(polygon, std::array{last, first, 90}.data());
  vornix_cad_polygonal_face_set_edges_ids(polygon, std::array{vx_get(vornix_cad_edge_get_id, edge), 91, 92}.data());
  load_connected();

  const vornix_cad_polygonal_face* copy = vx_get(vornix_cad_get_polygonal_face, export_cad(), 1);
  const int32_t* edges = vx_get(vornix_cad_polygonal_face_get_edges_ids, copy);
  const int32_t* points = vx_get(vornix_cad_polygonal_face_get_points_ids, copy);
  // The shared side takes the id of the exported edge. Ids 91 and 92 belong to no edge of the
  // square, and are renumbered after its four: 5 and 6.
  EXPECT_EQ((std::array{edges[0], edges[1], edges[2]}),
            (std::array{vx_get(vornix_cad_edge_get_id, new_edge(2)), 5, 6}));
  EXPECT_EQ((std::array{points[1], points[0]}), vx_get(vornix_cad_edge_get_extremities, new_edge(2)));
  EXPECT_EQ(points[2], model().global_points.size() + 1);

  // The id of the first corner now also names the third, which lies elsewhere. The model is not
  // loaded again: the export itself reads the host's polygon and refuses it.
  vornix_cad_polygonal_face_set_points_ids(polygon, std::array{last, first, last}.data());
  EXPECT_EQ(dravel_export_cad(model(), false, output), VX_ERROR);
}

TEST_F(Export, CarriedMapsCombineTheAnswersOfTheHostsEntities) {
  load_merged_faces();
  model().periodicity = vx_make<dravel_periodicity>();
  model().periodicity->face_classes = {{5, 6}};
  // An empty CAD serves as the target, since the answers come from the model and the host's map.
  output.cad.reset(vornix_cad_new(context.get()));

  // Face 2 has no answer, and face 3 the smallest but fails.
  const vornix_face_size_fn sizes = [](int32_t id, const double*, double* size, void*) {
    *size = std::array{0.5, -1.0, 0.1, 0.4, 0.7, 0.6}.at(id - 1);
    return id == 3 ? VX_ERROR : VX_OK;
  };
  // Face 1 answers for 1, 2 and 3, and only its own 0.5 counts. Face 2 alone gives 0, for no size.
  // Faces 5 and 6 form a periodic class and share the smaller of 0.7 and 0.6.
  for (const auto& [id, expected] : std::map<int, double>{{1, 0.5}, {2, 0}, {4, 0.4}, {5, 0.6}, {6, 0.6}}) {
    double size = -1;
    EXPECT_EQ(ask_carried(VORNIX_SIZEMAP_FACE_SIZE, sizes, id, nullptr, &size), VX_OK);
    EXPECT_EQ(size, expected) << id;
  }

  // The count is the id that the callback was asked for, which shows that the model's curve id was
  // turned back into the host's edge id.
  const vornix_curve_point_count_fn counts = [](int32_t id, int32_t* count, void*) { return *count = id, VX_OK; };
  int32_t count = 0;
  ask_carried(VORNIX_SIZEMAP_CURVE_POINT_COUNT, counts, dravel_global_curve_of(curve(2, 5)).id, &count);
  EXPECT_EQ(count, vx_get(vornix_cad_edge_get_id, curve(2, 5).cad_edge.get()));

  // The last coefficient tells which face answered. Unlike a size, a metric that fails passes on
  // its status, -9, but what is left in the array comes from face 2 and not from the failing face
  // 3.
  const vornix_face_metric_fn metrics = [](int32_t id, const double*, double* m, void*) {
    return m[5] = id, id == 3 ? -9 : VX_OK;
  };
  double metric[6];
  EXPECT_EQ(ask_carried(VORNIX_SIZEMAP_FACE_METRIC, metrics, 1, nullptr, metric), -9);
  EXPECT_EQ(metric[5], 2);
  // The callback succeeds for id 1, so this error comes from carrying a map of this type.
  EXPECT_EQ(ask_carried(VORNIX_SIZEMAP_SPACE_SIZE, sizes, 1, nullptr, metric), VX_ERROR);
}

}  // namespace
