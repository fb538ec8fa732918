// Preprocessing merges edges and changes parameters; size maps and location queries still speak of the host's.
#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "util/memory.h"

namespace {

using example::point2;

// A flat face whose edges have no tags, so that they may be merged. Each runs from t = 0 to 1.
std::vector<vornix_cad_edge*> untagged_face(mesher_run& run, const std::vector<point2>& corners) {
  vornix_cad_face* plane = run.model.plane({});
  std::vector<vornix_cad_edge*> edges;
  for (size_t i = 0; i < corners.size(); ++i) {
    // Edge i starts at corner i, and the modulo closes the loop: of five corners, the last edge
    // runs from corner 4 to corner 0.
    edges.push_back(run.model.line(plane, corners[i], corners[(i + 1) % corners.size()]));
    vornix_cad_edge_set_tag(edges.back(), 0);
  }
  return edges;
}

// The two share the x axis from 0 to 3, in two edges that they run in opposite directions.
const std::vector<point2> kUpper{{0, 0}, {1, 0}, {3, 0}, {3, 1}, {0, 1}};
// The middle corner (1, 0) is the junction that merging can remove. Each outline encloses an area
// of 3.
const std::vector<point2> kLower{{3, 0}, {1, 0}, {0, 0}, {0, -1}, {3, -1}};

// Goes by the edge's curve to a uv on its face, then by the face's surface to space, so t must be
// a parameter of this very use of the edge.
vec3 point_on(const vornix_cad_edge* edge, double t) {
  vec2 uv;
  vec3 xyz;
  EXPECT_EQ(vornix_cad_edge_curve(edge, t, uv.data(), nullptr, nullptr), VX_OK);
  EXPECT_EQ(vx_surface_point(vx_get(vornix_cad_edge_get_face, edge), uv, xyz), VX_OK);
  return xyz;
}

// The mean position of the sides shorter than `length`.
vec3 centre_of_refinement(const mesher_run& run, double length) {
  const mesh_snapshot mesh = run.snapshot();
  vec3 sum;
  int count = 0;
  // One side per element is sample enough for a mean. At least one must be shorter than the limit,
  // as the sum is divided by their count.
  for (const mesh_element& element : mesh.elements) {
    const vec3 a = mesh.vertex(element.corners[0]), b = mesh.vertex(element.corners[1]);
    if (distance(a, b) < length) sum += midpoint(a, b), ++count;
  }
  return sum / count;
}

// The bounds lie well to both sides of the 0.02 that the maps below ask for, so that neither cuts
// the wish off.
const mesher_options kLocalSizes{
    {"physical_size_mode", "local"}, {"max_size", "0.3"}, {"min_size", "0.001"}, {"gradation", "1.5"}};

TEST(HostGeometry, CurveSizesAreAskedAtTheHostsParameter) {
  for (const bool sewn : {false, true}) {
    SCOPED_TRACE(sewn);
    mesher_run run;
    const auto upper = untagged_face(run, kUpper);
    if (sewn) run.model.disconnect();
    const auto lower = untagged_face(run, kLower);
    // Both ask for the place x = 2.5: a shared id has the parameter of its last use.
    struct wish {
      int id;
      // Edge upper[1] runs from x = 1 to 3, so 1 + 2 * 0.75 = 2.5; lower[0] runs from 3 to 1, so 3
      // - 2 * 0.25 = 2.5.
      double t;
    } wanted = sewn ? wish{vx_get(vornix_cad_edge_get_id, upper[1]), 0.75}
                    : wish{vx_get(vornix_cad_edge_get_id, lower[0]), 0.25};
    // Without a capture it converts to a plain function pointer; the wish travels through data and
    // must live until the run is over.
    const auto size_of = [](int32_t id, double t, double* size, void* data) -> vornix_status {
      const wish& at = *static_cast<wish*>(data);
      // Even where two edges were merged into one, the parameter must be in the range of the
      // host's own edge.
      EXPECT_TRUE(t >= 0 && t <= 1) << t;
      *size = id == at.id && std::abs(t - at.t) < 0.2 ? 0.02 : 0;
      return VORNIX_OK;
    };
    vornix_kelvra_set_sizemap_iso_cad_edge(run.session(), size_of, &wanted);
    run.set({{"process_3d_topology", sewn ? "1" : "0"}});
    ASSERT_EQ(run.compute(kLocalSizes), VORNIX_OK) << run.log();
    // One disc: the faces are joined along the axis. Left apart, they would give 2.
    EXPECT_TRUE(is_sound_surface(run.report(), 1));
    // The window of 0.2 in t is 0.4 in x to both sides of 2.5, so the mean falls on its middle. A
    // parameter read in the wrong direction would refine around x = 1.5 and fail.
    EXPECT_LT(distance(centre_of_refinement(run, 0.03), {2.5, 0, 0}), 0.15);
  }
}

TEST(HostGeometry, FaceSizesAreAskedAtTheHostsUv) {
  // The plate is rescaled; its duplicate, which stays in its place, has its parameters exchanged.
  for (const bool duplicated : {false, true}) {
    SCOPED_TRACE(duplicated);
    mesher_run run;
    // A flat plate of 4 by 1 whose v runs to 100, so that u and v have very different scales: a
    // step of 1 in v is only 0.01 in space.
    run.model.patch(
        [](double u, double v) {
          return example::surface_point{{4 * u, v / 100, 0}, {4, 0, 0}, {0, 0.01, 0}, {}, {}, {}};
        },
        {0, 0}, {1, 100});
    if (duplicated) run.model.polygon({{4, 0, 0}, {4, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    // The wish is 0.02 at uv (0.75, 40), which is the point (3, 0.4), and grows by 0.3 per unit of
    // distance in space.
    const auto size_of = [](int32_t id, const double* uv, double* size, void*) -> vornix_status {
      *size = id == 1 ? 0.02 + 0.3 * std::hypot(4 * (uv[0] - 0.75), (uv[1] - 40) / 100) : 0;
      return VORNIX_OK;
    };
    vornix_kelvra_set_sizemap_iso_cad_face(run.session(), size_of, nullptr);
    ASSERT_EQ(run.compute(kLocalSizes), VORNIX_OK) << run.log();
    // The area of one plate: the duplicate must not be counted as well.
    EXPECT_NEAR(run.report().area, 4, 1e-9);
    // Sizes under 0.06 are asked within about 0.13 of the point, clear of the border, so the short
    // sides lie evenly around it.
    EXPECT_LT(distance(centre_of_refinement(run, 0.06), {3, 0.4, 0}), 0.1);
  }
}

void expect_vertex_locations(const mesher_run& run, const std::map<int, std::vector<vornix_cad_edge*>>& uses,
                             const vornix_cad_wire* wire) {
  const mesh_snapshot mesh = run.snapshot();
  for (int vertex = 1; vertex <= vx_count(mesh.points); ++vertex) {
    const vec3 position = mesh.vertex(vertex);
    int32_t count = 0, uid = 0, status = 0;
    double t = 0;
    vornix_kelvra_get_vertex_location_on_edge_count(run.session(), vertex, &count);
    // A vertex on the x axis is on the border of both faces and needs a location for each.
    EXPECT_TRUE(position.y != 0 || count >= 2);
    for (int i = 1; i <= count; ++i) {
      ASSERT_EQ(vornix_kelvra_get_vertex_location_on_edge(run.session(), vertex, i, &uid, &t, &status), VX_OK);
      EXPECT_TRUE(t >= 0 && t <= 1) << t;
      // Both uses of a shared edge have the same uid but run in opposite directions, so t is tried
      // on each and one must lead back to the vertex.
      EXPECT_TRUE(
          std::ranges::any_of(uses.at(uid), [&](auto* use) { return distance(point_on(use, t), position) < 1e-9; }));
    }
    // The faces lie in z = 0; what remains are the vertices of the wire.
    if (position.z == 0) continue;
    vec3 xyz;
    ASSERT_EQ(vornix_kelvra_get_vertex_location_on_wire(run.session(), vertex, 1, &uid, &t, &status), VX_OK);
    vornix_cad_wire_curve(wire, t, xyz.data(), nullptr, nullptr);
    EXPECT_EQ(uid, vx_get(vornix_cad_wire_get_uid, wire));
    EXPECT_LT(distance(xyz, position), 1e-9);
  }
}

void expect_edge_locations(const mesher_run& run) {
  const mesh_snapshot mesh = run.snapshot();
  for (int edge = 1; edge <= vx_count(mesh.edges); ++edge) {
    const vec3 a = mesh.vertex(mesh.edges[edge - 1].corners[0]), b = mesh.vertex(mesh.edges[edge - 1].corners[1]);
    int32_t count = 0, uid = 0, hyperpatch = 0, found = 0;
    vornix_kelvra_get_edge_location_on_edge_count(run.session(), edge, &count);
    // Edges that start off z = 0 belong to the wire and need no location on a CAD edge.
    EXPECT_TRUE(a.z != 0 || count >= 1);
    for (int i = 1; i <= count; ++i) {
      vornix_cad_edge *host = nullptr, *meshed = nullptr;
      double t1 = 0, t2 = 0;
      ASSERT_EQ(vornix_kelvra_get_edge_location_on_edge_extended(run.session(), edge, i, &uid, &host, &meshed,
                                                                 &hyperpatch, &found, &t1, &t2),
                VX_OK);
      ASSERT_TRUE(found);
      // The parameters are those of the host's edge, not of the merged one that was meshed.
      const vec3 p = point_on(host, t1), q = point_on(host, t2);
      for (const vec3 end : {p, q}) {
        // Where a mesh edge crosses the junction, the host's edge covers only a part of it, which
        // ends at (1, 0, 0).
        EXPECT_LT(std::min({distance(end, a), distance(end, b), distance(end, {1, 0, 0})}), 1e-9);
      }
      // Of a mesh edge cut by the junction, the longer part must be reported. Seven equal pieces
      // of the axis give one from 0.857 to 1.286: its part beyond 1 is 0.286 long and passes the
      // bound of 0.214, the other, of 0.143, does not.
      EXPECT_GT(distance(p, q), 0.499 * distance(a, b));
      EXPECT_LT(distance(p, q), 1.001 * distance(a, b));
    }
  }
}

TEST(HostGeometry, LocationsHoldAcrossMergedEdges) {
  // The first size puts a vertex on the junction, the second an edge across it.
  for (const char* size : {"0.25", "0.43"}) {
    SCOPED_TRACE(size);
    mesher_run run;
    std::map<int, std::vector<vornix_cad_edge*>> uses;
    for (const auto& corners : {kUpper, kLower}) {
      for (vornix_cad_edge* edge : untagged_face(run, corners))
        uses[vx_get(vornix_cad_edge_get_uid, edge)].push_back(edge);
    }
    // Replaces the 0 that untagged_face set: edges that share one tag are expected to merge as
    // well.
    for (const auto& [uid, edges] : uses) {
      for (vornix_cad_edge* edge : edges) vornix_cad_edge_set_tag(edge, 7);
    }
    const vornix_cad_wire* wire = run.model.circle_wire({{0, 5, 1}}, 1);
    ASSERT_EQ(
        run.compute(
            {{"physical_size_mode", "global"}, {"global_physical_size", size}, {"max_size", "1"}, {"verbose", "4"}}),
        VORNIX_OK);
    // Only the junction at (1, 0) lies on a straight run between two edges; the other corners
    // turn. The verbosity of 4 is there for this line of the log.
    EXPECT_TRUE(run.logged("number of merge : 1\n"));
    expect_vertex_locations(run, uses, wire);
    expect_edge_locations(run);
  }
}

TEST(HostGeometry, EdgesMergeWhoseFirstUseWasOnARemovedDuplicate) {
  for (const bool upper_first : {true, false}) {
    // Five turns start the duplicate at each of the five corners, so the shared edges come at
    // every place in its order.
    for (int turn = 0; turn < 5; ++turn) {
      mesher_run run;
      std::vector<point2> doubled = upper_first ? kUpper : kLower;
      untagged_face(run, doubled);
      std::rotate(doubled.begin(), doubled.begin() + turn, doubled.end());
      untagged_face(run, doubled);
      untagged_face(run, upper_first ? kLower : kUpper);
      ASSERT_EQ(run.compute({{"global_physical_size", "0.4"}}), VORNIX_OK) << run.log();
      EXPECT_TRUE(is_sound_surface(run.report(), 1)) << turn;
      // Two outlines of area 3; the doubled one counts once.
      EXPECT_NEAR(run.report().area, 6, 1e-9);
      EXPECT_FALSE(run.logged("Correcting coorientation")) << turn;
    }
  }
}

TEST(HostGeometry, TheCornerOfAPolygonalFaceIsNotMergedAway) {
  mesher_run run;
  const auto edges = untagged_face(run, kUpper);
  // A triangle that touches the upper face only at the junction (1, 0).
  const double corners[] = {1, 0, 0, 0, -1, 0, 2, -1, 0};
  vornix_cad_polygonal_face* polygon = vornix_cad_polygonal_face_new(run.model.cad(), 9, 3, corners);
  // Its first corner takes the id of the end of edge 0, which ties it to the junction; 90 and 91
  // are points of its own.
  vornix_cad_polygonal_face_set_points_ids(
      polygon, std::array{vx_get(vornix_cad_edge_get_extremities, edges[0])[1], 90, 91}.data());
  vornix_cad_polygonal_face_set_edges_ids(polygon, std::array{90, 91, 92}.data());
  // At this size an even division of the merged axis would put no vertex at x = 1, so the corner
  // has to hold it there.
  ASSERT_EQ(run.compute({{"global_physical_size", "0.43"}}), VORNIX_OK) << run.log();
  // The upper face's 3 and the triangle's 1.
  EXPECT_NEAR(run.report().area, 4, 1e-9);
}

// A CAD that holds nothing but a polygonal face is meshed: into that face, with or without the repair.
TEST(HostGeometry, APolygonalFaceAloneIsTheMesh) {
  for (const char* repair : {"yes", "no"}) {
    SCOPED_TRACE(repair);
    mesher_run run;
    const double corners[] = {1, 0, 0, 0, -1, 0, 2, -1, 0};
    vornix_cad_polygonal_face* polygon = vornix_cad_polygonal_face_new(run.model.cad(), 9, 3, corners);
    vornix_cad_polygonal_face_set_points_ids(polygon, std::array{90, 91, 92}.data());
    vornix_cad_polygonal_face_set_edges_ids(polygon, std::array{90, 91, 92}.data());
    ASSERT_EQ(run.compute({{"use_dravel", repair}, {"global_physical_size", "0.1"}}), VORNIX_OK) << run.log();
    // The size of 0.1 is far below the triangle's sides, yet the face is taken as it is and not
    // divided.
    EXPECT_EQ(run.report().triangles, 1);
    EXPECT_NEAR(run.report().area, 1, 1e-12);
  }
}

}  // namespace
