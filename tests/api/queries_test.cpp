/*
 * Checks the queries of a meshing session against the model and mesh they describe. Most tests
 * build a model in a meshing_host, run compute, ask where a mesh vertex, edge or element lies,
 * then evaluate the returned parameters back to a 3D point that must match the mesh position.
 * on_face, on_edge and count carry those round trips. expect_no_result covers the opposite state,
 * when there is no current result, and runs both before a first compute and after a size map
 * update. Numbers start at 1, so 0 and one past the end serve as bad input.
 */
#include <algorithm>

#include "api/meshing_host.h"

namespace {

// Compared with distances on a cube of side 1, so a located point may differ from its vertex by
// rounding only.
constexpr double kTolerance = 1e-9;

// Passes null for the five derivative outputs, as only the position is wanted. The EXPECT does not
// stop the test, so after a failed evaluation the caller's distance check works on an unset point.
vec3 on_face(const vornix_cad_face* face, const double* uv) {
  vec3 xyz;
  EXPECT_EQ(vornix_cad_face_surface(face, uv, xyz.data(), nullptr, nullptr, nullptr, nullptr, nullptr), VORNIX_OK);
  return xyz;
}

// Goes through two maps: the curve turns t into uv on the face that owns the edge, and that face's
// surface turns uv into a point. The uv means nothing on the neighbour across the same border.
vec3 on_edge(const vornix_cad_edge* edge, double t) {
  double uv[2];
  vornix_cad_face* face = nullptr;
  EXPECT_EQ(vornix_cad_edge_curve(edge, t, uv, nullptr, nullptr), VORNIX_OK);
  vornix_cad_edge_get_face(edge, &face);
  return on_face(face, uv);
}

// Expects VORNIX_OK, so a query that should be refused has to be called directly instead.
int count(meshing_host& host, vornix_status (*query)(vornix_kelvra_session*, int32_t, int32_t*), int entity) {
  // Starts at -1 so that a query that succeeds without writing its output is not mistaken for a
  // count of zero.
  int32_t answer = -1;
  EXPECT_EQ(query(host.session(), entity, &answer), VORNIX_OK);
  return answer;
}

TEST(Queries, VertexLocationsEvaluateToTheirVertex) {
  meshing_host host;
  const std::vector<vornix_cad_face*> faces = host.cube();
  // The wire runs from x = 3 to x = 4, clear of the cube, so no mesh vertex belongs to both.
  host.model.line_wire({3, 0, 0}, {4, 0, 0});
  vornix_cad_wire* wire = nullptr;
  vornix_cad_get_wire(host.model.cad(), 1, &wire);
  ASSERT_EQ(host.compute(), VORNIX_OK);

  int corners = 0, on_wire = 0;
  for (int v = 1; v <= host.vertex_count(); ++v) {
    const vec3 xyz = host.position(v);
    int32_t uid, status;
    double uv[2], t;
    // Wire vertices have to leave the loop early: with y = z = 0 they would pass the plane test
    // below twice, though they lie on no face.
    if (count(host, vornix_kelvra_get_vertex_location_on_wire_count, v) > 0) {
      vec3 evaluated;
      ASSERT_EQ(vornix_kelvra_get_vertex_location_on_wire(host.session(), v, 1, &uid, &t, &status), VORNIX_OK);
      vornix_cad_wire_curve(wire, t, evaluated.data(), nullptr, nullptr);
      EXPECT_LT(distance(evaluated, xyz), kTolerance);
      ++on_wire;
      continue;
    }

    int planes = 0;
    // Counts the cube planes through the vertex, as a coordinate of 0 or 1 is exactly 0.5 from the
    // centre. For (0, 1, 0.25) the differences are 0, 0 and -0.25, so planes is 2 and the vertex
    // lies inside a cube edge. One plane means the interior of a face, three a corner.
    for (int k = 0; k < 3; ++k) planes += std::abs(std::abs(xyz[k] - 0.5) - 0.5) < kTolerance;
    ASSERT_EQ(count(host, vornix_kelvra_get_vertex_location_on_face_count, v), planes);
    EXPECT_EQ(count(host, vornix_kelvra_get_vertex_location_on_edge_count, v) > 0, planes > 1);
    EXPECT_EQ(count(host, vornix_kelvra_get_vertex_location_on_discrete_face_count, v), 0);
    for (int i = 1; i <= planes; ++i) {
      ASSERT_EQ(vornix_kelvra_get_vertex_location_on_face(host.session(), v, i, &uid, uv, &status), VORNIX_OK);
      // uids follow the order of creation from 1, while faces is indexed from 0. A vertex on a
      // border is checked once for each adjoining face, with that face's own uv.
      EXPECT_LT(distance(on_face(faces.at(uid - 1), uv), xyz), kTolerance);
    }
    // Both neighbours of the valid range 1 to planes must be refused, not clamped to it.
    for (const int i : {0, planes + 1}) {
      EXPECT_EQ(vornix_kelvra_get_vertex_location_on_face(host.session(), v, i, &uid, uv, &status), VORNIX_ERROR);
    }
    corners += planes == 3;
  }
  EXPECT_EQ(corners, 8);
  // The wire has length 1 and is cut at size 0.25 into four segments, hence five vertices.
  EXPECT_EQ(on_wire, 5);

  int32_t none = 0;
  // The two bad numbers differ: one past the last vertex is answered with 0 and VORNIX_OK, whereas
  // number 0 is an error. The status of a count therefore does not reveal the end of the mesh.
  EXPECT_EQ(count(host, vornix_kelvra_get_vertex_location_on_face_count, host.vertex_count() + 1), 0);
  EXPECT_EQ(vornix_kelvra_get_vertex_location_on_face_count(host.session(), 0, &none), VORNIX_ERROR);
}

// Repeats the checks with use_dravel off and on: in both cases the uid must name a vertex of the
// host's own CAD, whose stored coordinates are those of the mesh vertex.
TEST(Queries, CornersAloneLieOnTheHostsVertices) {
  for (const char* repair : {"no", "yes"}) {
    SCOPED_TRACE(repair);
    meshing_host host;
    host.set({{"use_dravel", repair}});
    host.cube();
    ASSERT_EQ(host.compute(), VORNIX_OK);

    int located = 0;
    for (int v = 1; v <= host.vertex_count(); ++v) {
      const int n = count(host, vornix_kelvra_get_vertex_location_on_vertex_count, v);
      int32_t uid, status;
      for (int i = 1; i <= n; ++i) {
        ASSERT_EQ(vornix_kelvra_get_vertex_location_on_vertex(host.session(), v, i, &uid, &status), VORNIX_OK);
        const vornix_cad_vertex* corner = vx_get(vornix_cad_get_vertex, host.model.cad(), uid);
        vec3 xyz;
        ASSERT_EQ(vornix_cad_vertex_get_coordinates(corner, xyz.data()), VORNIX_OK);
        EXPECT_LT(distance(host.position(v), xyz), kTolerance);
        EXPECT_EQ(status, VORNIX_KELVRA_LOCATION_EXACT);
      }
      // Away from the corners n is 0, so this asks for location 1 and must still be refused.
      EXPECT_EQ(vornix_kelvra_get_vertex_location_on_vertex(host.session(), v, n + 1, &uid, &status), VORNIX_ERROR);
      // Adds mesh vertices that have a location, not the locations, so a corner reported more than
      // once counts once.
      located += n > 0;
    }
    EXPECT_EQ(located, 8);
  }
}

TEST(Queries, EdgeAndElementLocationsEvaluateToTheirCorners) {
  for (const char* elements : {"triangle", "quad_dominant"}) {
    meshing_host host;
    host.set({{"element_generation", elements}});
    const std::vector<vornix_cad_face*> faces = host.cube();
    ASSERT_EQ(host.compute(), VORNIX_OK);
    int32_t v[4], found, uid, hyperpatch;
    double uv[4][2];
    // ASSERT_EQ returns from the lambda alone: it keeps an unset uid from indexing faces, but the
    // calling loop goes on. The lambda reads v, uv, found and uid by reference, so each loop has
    // to fill them first, with uv[k] belonging to v[k].
    const auto expect_corners = [&](int n) {
      ASSERT_EQ(found, 1);
      for (int k = 0; k < n; ++k)
        EXPECT_LT(distance(on_face(faces.at(uid - 1), uv[k]), host.position(v[k])), kTolerance);
    };

    for (int t = 1; t <= host.triangle_count(); ++t) {
      vornix_mesh_get_triangle_vertices(host.mesh(), t, v);
      ASSERT_EQ(vornix_kelvra_get_triangle_location_on_face(host.session(), t, &found, &uid, uv[0], uv[1], uv[2]),
                VORNIX_OK);
      expect_corners(3);
    }
    for (int q = 1; q <= vx_get(vornix_mesh_get_quadrangle_count, host.mesh()); ++q) {
      vornix_mesh_get_quadrangle_vertices(host.mesh(), q, v);
      ASSERT_EQ(
          vornix_kelvra_get_quadrilateral_location_on_face(host.session(), q, &found, &uid, uv[0], uv[1], uv[2], uv[3]),
          VORNIX_OK);
      expect_corners(4);
    }
    for (int e = 1; e <= vx_get(vornix_mesh_get_edge_count, host.mesh()); ++e) {
      vornix_mesh_get_edge_vertices(host.mesh(), e, v);
      // Each mesh edge lies on a border of the cube, where two faces meet, so it has one location
      // for each of them.
      ASSERT_EQ(count(host, vornix_kelvra_get_edge_location_on_edge_count, e), 2);
      for (int i = 1; i <= 2; ++i) {
        vornix_cad_edge *original, *meshed;
        double t1, t2;
        ASSERT_EQ(vornix_kelvra_get_edge_location_on_edge_extended(host.session(), e, i, &uid, &original, &meshed,
                                                                   &hyperpatch, &found, &t1, &t2),
                  VORNIX_OK);
        // t1 belongs to the first vertex of the mesh edge and t2 to the second, whichever way the
        // CAD edge itself runs.
        EXPECT_LT(distance(on_edge(original, t1), host.position(v[0])), kTolerance);
        EXPECT_LT(distance(on_edge(original, t2), host.position(v[1])), kTolerance);
      }
    }
    EXPECT_EQ(vornix_kelvra_get_triangle_location_on_face(host.session(), 0, &found, &uid, uv[0], uv[1], uv[2]),
              VORNIX_ERROR);
    // The cube's 12 edges are each cut into 4 at size 0.25, which gives 48 mesh edges, so 49 is
    // the first number past them. Unlike the vertex counts, this count refuses it.
    EXPECT_EQ(vornix_kelvra_get_edge_location_on_edge_count(host.session(), 49, &found), VORNIX_ERROR);
  }
}

TEST(Queries, DiscreteEntitiesNeedTheLocatorsOfPreprocessing) {
  meshing_host host;
  vornix_cad_face_set_from_tesselation(host.model.polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 1);
  ASSERT_EQ(host.compute(), VORNIX_OK);
  int32_t uid, a, b;
  // A face set from a tesselation is reported under the discrete faces and not under the faces.
  // The count answers even though the location itself is refused, so a nonzero count does not
  // promise that the matching query succeeds.
  EXPECT_EQ(count(host, vornix_kelvra_get_vertex_location_on_face_count, 1), 0);
  EXPECT_EQ(count(host, vornix_kelvra_get_vertex_location_on_discrete_face_count, 1), 1);
  EXPECT_EQ(vornix_kelvra_get_vertex_location_on_discrete_face(host.session(), 1, 1, &uid, &a, &b), VORNIX_ERROR);
}

// Locations answer for the host's CAD alone: a run from a surface mesh refuses every one, and still gives its sizes.
TEST(Queries, ARunFromASurfaceMeshHasNoVertexLocations) {
  // Declared before host, so it is destroyed after it and its mesh stays available for as long as
  // host may need it.
  meshing_host source;
  source.cube();
  ASSERT_EQ(source.compute(), VORNIX_OK);
  meshing_host host;
  host.set({{"use_dravel", "yes"}});
  ASSERT_EQ(host.set_mesh(source.mesh()), VORNIX_OK);
  ASSERT_EQ(host.compute(), VORNIX_OK) << host.log();

  using count_query = vornix_status (*)(vornix_kelvra_session*, int32_t, int32_t*);
  const count_query counts[] = {
      vornix_kelvra_get_vertex_location_on_vertex_count,        vornix_kelvra_get_vertex_location_on_edge_count,
      vornix_kelvra_get_vertex_location_on_discrete_edge_count, vornix_kelvra_get_vertex_location_on_wire_count,
      vornix_kelvra_get_vertex_location_on_discrete_wire_count, vornix_kelvra_get_vertex_location_on_face_count,
      vornix_kelvra_get_vertex_location_on_discrete_face_count};
  int32_t n, uid, a, b, status;
  double t, uv[2];
  // Both numbers are within the mesh, so a refusal here is due to the kind of input and not to the
  // number.
  for (const int v : {1, host.vertex_count()}) {
    for (const count_query query : counts) EXPECT_EQ(query(host.session(), v, &n), VORNIX_ERROR) << v;
    EXPECT_EQ(vornix_kelvra_get_vertex_location_on_vertex(host.session(), v, 1, &uid, &status), VORNIX_ERROR);
    EXPECT_EQ(vornix_kelvra_get_vertex_location_on_edge(host.session(), v, 1, &uid, &t, &status), VORNIX_ERROR);
    EXPECT_EQ(vornix_kelvra_get_vertex_location_on_wire(host.session(), v, 1, &uid, &t, &status), VORNIX_ERROR);
    EXPECT_EQ(vornix_kelvra_get_vertex_location_on_face(host.session(), v, 1, &uid, uv, &status), VORNIX_ERROR);
    EXPECT_EQ(vornix_kelvra_get_vertex_location_on_discrete_edge(host.session(), v, 1, &uid, &a, &b), VORNIX_ERROR);
    EXPECT_EQ(vornix_kelvra_get_vertex_location_on_discrete_wire(host.session(), v, 1, &uid, &a, &b), VORNIX_ERROR);
    EXPECT_EQ(vornix_kelvra_get_vertex_location_on_discrete_face(host.session(), v, 1, &uid, &a, &b), VORNIX_ERROR);

    double size = 0;
    EXPECT_EQ(vornix_kelvra_get_vertex_size_iso(host.session(), v, &size), VORNIX_OK);
    EXPECT_NEAR(size, 0.25, 1e-6);
  }
}

// As the header says: before any run, and after an update of the size map until the mesh is updated, the counts and
// sizes at vertices and the plain triangle location take every number for one beyond the last result, and answer
// empty with VORNIX_OK; every other query refuses.
void expect_no_result(meshing_host& host, const char* when) {
  using count_query = vornix_status (*)(vornix_kelvra_session*, int32_t, int32_t*);
  const count_query empty_counts[] = {
      vornix_kelvra_get_vertex_location_on_vertex_count,        vornix_kelvra_get_vertex_location_on_edge_count,
      vornix_kelvra_get_vertex_location_on_discrete_edge_count, vornix_kelvra_get_vertex_location_on_wire_count,
      vornix_kelvra_get_vertex_location_on_discrete_wire_count, vornix_kelvra_get_vertex_location_on_face_count,
      vornix_kelvra_get_vertex_location_on_discrete_face_count};
  vornix_kelvra_session* session = host.session();
  for (const count_query query : empty_counts) {
    // A count is never negative, so the zero expected below must have been written by the query.
    // size, metric and found start at -1 for the same reason.
    int32_t n = -1;
    EXPECT_EQ(query(session, 1, &n), VORNIX_OK) << when;
    EXPECT_EQ(n, 0) << when;
  }
  double size = -1, metric[6] = {-1, -1, -1, -1, -1, -1}, uv[4][2];
  EXPECT_EQ(vornix_kelvra_get_vertex_size_iso(session, 1, &size), VORNIX_OK) << when;
  EXPECT_EQ(size, 0) << when;
  EXPECT_EQ(vornix_kelvra_get_vertex_size_aniso(session, 1, metric), VORNIX_OK) << when;
  EXPECT_EQ(std::ranges::count(metric, 0.0), 6) << when;
  int32_t found = -1, uid = 0, status = 0, hyperpatch = 0, n = 0, a = 0, b = 0;
  EXPECT_EQ(vornix_kelvra_get_triangle_location_on_face(session, 1, &found, &uid, uv[0], uv[1], uv[2]), VORNIX_OK);
  EXPECT_EQ(found, 0) << when;

  vornix_mesh* mesh = nullptr;
  vornix_sizemap* map = nullptr;
  vornix_cad_face* face = nullptr;
  vornix_cad_edge *original = nullptr, *meshed = nullptr;
  double t = 0, t2 = 0;
  // The braces make the calls run from top to bottom, all before the loop reads a status. A
  // failure names the zero-based place in this list, so query 0 is vornix_kelvra_get_mesh and an
  // entry added in the middle shifts the later ones. Outputs such as n and uid are shared scratch.
  const vornix_status refused[] = {
      vornix_kelvra_get_mesh(session, &mesh),
      vornix_kelvra_regain_mesh(session, nullptr),
      vornix_kelvra_get_sizemap(session, &map),
      vornix_kelvra_get_intersecting_face_count(session, &n),
      vornix_kelvra_get_intersecting_edge_count(session, &n),
      vornix_kelvra_get_intersecting_face(session, 1, &n),
      vornix_kelvra_get_intersecting_edge(session, 1, &n),
      vornix_kelvra_get_vertex_location_on_vertex(session, 1, 1, &uid, &status),
      vornix_kelvra_get_vertex_location_on_edge(session, 1, 1, &uid, &t, &status),
      vornix_kelvra_get_vertex_location_on_wire(session, 1, 1, &uid, &t, &status),
      vornix_kelvra_get_vertex_location_on_face(session, 1, 1, &uid, uv[0], &status),
      vornix_kelvra_get_vertex_location_on_discrete_edge(session, 1, 1, &uid, &a, &b),
      vornix_kelvra_get_vertex_location_on_discrete_wire(session, 1, 1, &uid, &a, &b),
      vornix_kelvra_get_vertex_location_on_discrete_face(session, 1, 1, &uid, &a, &b),
      vornix_kelvra_get_edge_location_on_edge_count(session, 1, &n),
      vornix_kelvra_get_edge_location_on_edge_extended(session, 1, 1, &uid, &original, &meshed, &hyperpatch, &found, &t,
                                                       &t2),
      vornix_kelvra_get_quadrilateral_location_on_face(session, 1, &found, &uid, uv[0], uv[1], uv[2], uv[3]),
      vornix_kelvra_get_triangle_location_on_face_extended(session, 1, &uid, &face, &hyperpatch, &found, uv[0], uv[1],
                                                           uv[2]),
      vornix_kelvra_get_quadrilateral_location_on_face_extended(session, 1, &uid, &face, &hyperpatch, &found, uv[0],
                                                                uv[1], uv[2], uv[3]),
  };
  for (size_t q = 0; q < std::size(refused); ++q) EXPECT_EQ(refused[q], VORNIX_ERROR) << when << ": query " << q;
  // A refused vornix_kelvra_get_mesh must leave the caller's pointer as it was.
  EXPECT_EQ(mesh, nullptr) << when;
}

// Takes one session through three states: no run yet, a current result, and a result made stale by
// the size map update.
TEST(Queries, WithoutAResultOnlyTheCountsSizesAndTriangleLocationAnswerEmpty) {
  meshing_host host;
  host.cube();
  host.set({{"updatable_meshing_mode", "yes"}});
  expect_no_result(host, "before any run");
  ASSERT_EQ(host.compute(), VORNIX_OK) << host.log();
  int32_t count = -1;
  vornix_sizemap* result_sizes = nullptr;
  // Real answers in between show that the second empty state comes from the update, not from a
  // session that never had a result.
  EXPECT_EQ(vornix_kelvra_get_intersecting_face_count(host.session(), &count), VORNIX_OK);
  EXPECT_EQ(vornix_kelvra_get_sizemap(host.session(), &result_sizes), VORNIX_OK);
  EXPECT_EQ(vornix_kelvra_get_vertex_location_on_face_count(host.session(), 1, &count), VORNIX_OK);
  EXPECT_GT(count, 0);

  // The unary plus turns the captureless lambda into a plain function pointer, which
  // reinterpret_cast needs as its source.
  const auto half = +[](const double*, double* size, void*) -> vornix_status {
    *size = 0.125;
    return VORNIX_OK;
  };
  vornix_sizemap* finer =
      vornix_sizemap_new(host.context(), VORNIX_SIZEMAP_SPACE_SIZE, reinterpret_cast<vornix_sizemap_fn>(half), nullptr);
  ASSERT_EQ(vornix_kelvra_update_sizemap(host.session(), finer), VORNIX_OK) << host.log();
  expect_no_result(host, "after an update of the size map");
  // Deleted only after the last query, so the map stays alive while the updated session is still
  // being asked.
  vornix_sizemap_delete(finer);
}

TEST(Queries, AnIsotropicRunAnswersItsSizeInEveryForm) {
  meshing_host host;
  host.cube();
  ASSERT_EQ(host.compute(), VORNIX_OK);
  vornix_sizemap* map = nullptr;
  ASSERT_EQ(vornix_kelvra_get_sizemap(host.session(), &map), VORNIX_OK);
  // A repeated request must succeed as well; the loop uses the pointer from this second call.
  ASSERT_EQ(vornix_kelvra_get_sizemap(host.session(), &map), VORNIX_OK);
  for (int v = 1; v <= host.vertex_count(); ++v) {
    double size = 0, mapped = 0;
    std::array<double, 6> metric;
    vornix_kelvra_get_vertex_size_iso(host.session(), v, &size);
    vornix_sizemap_iso_mesh_vertex_get_size(map, v, &mapped);
    vornix_kelvra_get_vertex_size_aniso(host.session(), v, metric.data());
    EXPECT_NEAR(size, 0.25, 1e-6);
    EXPECT_EQ(mapped, size);
    // A metric holds the inverse square of the size: 1 / (0.25 * 0.25) = 16. An error of 1e-6 in
    // the size grows to about 1.3e-4 here, hence the wider tolerance.
    EXPECT_NEAR(metric[2], 16, 1e-3);
  }
}

TEST(Queries, TheMetricQueryAndTheSizeMapKeepTheirOwnOrders) {
  meshing_host host;
  host.set({{"metric", "anisotropic"}, {"physical_size_mode", "local"}});
  host.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  const vornix_face_metric_fn stretched = [](int32_t, const double*, double* metric, void*) -> vornix_status {
    // The six values are the upper triangle of a symmetric matrix, row by row: xx = 100 asks for
    // size 0.1 along x, and yy = zz = 25 for size 0.2 across it.
    std::ranges::copy(std::array{100.0, 0.0, 0.0, 25.0, 0.0, 25.0}, metric);
    return VORNIX_OK;
  };
  vornix_kelvra_set_sizemap(host.session(),
                            vornix_sizemap_new(host.context(), VORNIX_SIZEMAP_FACE_METRIC,
                                               reinterpret_cast<vornix_sizemap_fn>(stretched), nullptr));
  ASSERT_EQ(host.compute(), VORNIX_OK);

  vornix_sizemap* map = nullptr;
  ASSERT_EQ(vornix_kelvra_get_sizemap(host.session(), &map), VORNIX_OK);
  // Numbers start at 1, so the count is also the number of the last vertex, the only one sampled.
  const int inside = host.vertex_count();
  double queried[6], mapped[6];
  vornix_kelvra_get_vertex_size_aniso(host.session(), inside, queried);
  vornix_sizemap_aniso_mesh_vertex_get_metric(map, inside, mapped);
  EXPECT_NEAR(queried[0], 100, 1);
  EXPECT_NEAR(queried[2], 25, 1);
  // The layouts differ at places 2 and 3: the query gives yy at 2, while the size map keeps the
  // callback's order, with xz at 2 and yy at 3. Code that copies one into the other has to swap
  // them.
  EXPECT_EQ(mapped[3], queried[2]);
  EXPECT_EQ(mapped[2], queried[3]);
}

}  // namespace
