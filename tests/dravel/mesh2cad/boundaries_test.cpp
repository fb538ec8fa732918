#include <random>

#include "fixture.h"
#include "dravel/mesh2cad/locators.h"
#include "util/cad_access.h"
#include "vornix/sizemap.h"

namespace {

using vertex_flag = dravel_mesh2cad_vertex_flag;

std::vector<std::vector<int>> chains_of(const dravel_mesh2cad_class& cls) {
  std::vector<std::vector<int>> chains;
  size_t at = 0;
  for (const int length : cls.chain_lengths) {
    chains.emplace_back(cls.chain_vertices.begin() + at, cls.chain_vertices.begin() + at + length);
    at += length;
  }
  return chains;
}

input_mesh two_triangle_square() {
  input_mesh m;
  m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({1, 1, 0}), m.add({0, 1, 0});
  m.triangles.push_back({{1, 2, 3}});
  m.triangles.push_back({{1, 3, 4}});
  return m;
}

vornix_status plane_point(const double* uv, double* xyz, double* su, double* sv, double* suu, double* suv,
                          double* svv, void* data) {
  const auto& plane = *static_cast<const dravel_mesh2cad_plane*>(data);
  if (xyz) (uv[0] * plane.axis_u + uv[1] * plane.axis_w + plane.offset * plane.normal).store(xyz);
  if (su) plane.axis_u.store(su);
  if (sv) plane.axis_w.store(sv);
  for (double* d : {suu, suv, svv}) {
    if (d) vec3{}.store(d);
  }
  return VORNIX_OK;
}

}  // namespace

TEST_F(Mesh2cadTest, CutsASquareBoundaryAtItsFourCorners) {
  ASSERT_EQ(classify(two_triangle_square()), VX_OK);
  const dravel_mesh2cad_class& cls = class_of(1);
  for (int v = 1; v <= 4; ++v) EXPECT_TRUE(is_corner(v)) << v;
  const auto chains = chains_of(cls);
  ASSERT_EQ(chains.size(), 4u);
  for (const auto& chain : chains) EXPECT_EQ(chain.size(), 2u);
  EXPECT_EQ(std::set<int>(cls.chain_curves.begin(), cls.chain_curves.end()).size(), 4u);
  EXPECT_EQ(cls.ridge_curves.size(), 4);  // the border is a ridge
  EXPECT_TRUE(cls.boundary_edges.empty());  // given up once cut into chains
}

TEST_F(Mesh2cadTest, ClosesABoundaryWithoutCornerOnItself) {
  // Turns of 30 degrees make no corner: the sweep starts the one chain where it meets the boundary.
  ASSERT_EQ(classify(polygon_fan(12)), VX_OK);
  const auto chains = chains_of(class_of(1));
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].size(), 13u);
  EXPECT_EQ(chains[0].front(), chains[0].back());
  int corners = 0;
  for (int v = 1; v <= 13; ++v) corners += is_corner(v);
  EXPECT_EQ(corners, 1);
}

TEST_F(Mesh2cadTest, SharesEachCurveBetweenTheTwoClassesOnIt) {
  ASSERT_EQ(classify(cube_of_triangles()), VX_OK);
  std::map<int, int> uses;
  for (const auto& face : structure().faces) {
    if (!face.owns_class()) continue;
    EXPECT_EQ(face.owner_class->chain_count(), 4);
    for (const int curve : face.owner_class->chain_curves) ++uses[curve];
  }
  EXPECT_EQ(uses.size(), 12u);
  for (const auto& [curve, count] : uses) EXPECT_EQ(count, 2) << curve;
  EXPECT_EQ(road->curve_counter, 12);
}

TEST_F(Mesh2cadTest, PutsACornerWhereTheBorderChangesTag) {
  // The straight border y = 0 changes tag at x = 0.5.
  input_mesh m = square_grid(4);
  for (int i = 0; i < 4; ++i) m.edges.push_back({{i + 1, i + 2}, i < 2 ? 1 : 2});
  ASSERT_EQ(classify(m), VX_OK);
  EXPECT_TRUE(is_corner(3));
  EXPECT_FALSE(is_corner(2));
  EXPECT_EQ(class_of(1).chain_count(), 5);
}

TEST_F(Mesh2cadTest, GivesAFaceOneEdgePerChainWithItsMarks) {
  // A required input edge on the border keeps exactly its two vertices.
  input_mesh m = two_triangle_square();
  m.edges.push_back({{1, 2}, 5, true});
  ASSERT_EQ(classify(m), VX_OK);
  dravel_mesh2cad_class& cls = class_of(1);
  vx_owned<vornix_cad> cad(vornix_cad_new(context.get()));
  vx_owned<vornix_dcad> dcad(vornix_dcad_new(cad.get()));
  vornix_cad_face* face = vornix_cad_face_new(cad.get(), 1, plane_point, &cls.plane);
  ASSERT_EQ(dravel_mesh2cad_build_face_edges(*road, dcad.get(), face, cls), VX_OK);
  dravel_mesh2cad_finish_face(*road);

  ASSERT_EQ(vx_get(vornix_cad_face_get_edge_count, face), 4);
  int imposed = 0;
  for (int i = 1; i <= 4; ++i) {
    vornix_cad_edge* edge = nullptr;
    vornix_cad_face_get_edge(face, i, &edge);
    EXPECT_EQ(vx_get(vornix_cad_edge_get_id, edge), cls.chain_curves[i - 1]);
    EXPECT_EQ(vx_get(vornix_cad_edge_query_property, edge, VORNIX_EDGE_SMOOTH_CUT), 0);
    const auto ends = vx_get(vornix_cad_edge_get_extremities, edge);
    const bool required = (ends[0] == 1 && ends[1] == 2) || (ends[0] == 2 && ends[1] == 1);
    EXPECT_EQ(vx_get(vornix_cad_edge_query_property, edge, VORNIX_EDGE_REQUIRED), required);
    EXPECT_EQ(vx_get(vornix_cad_edge_query_property, edge, VORNIX_EDGE_NOT_FROM_INPUT), !required);
    EXPECT_EQ(vx_get(vornix_cad_edge_get_tag, edge), required ? 5 : 0);
    vornix_dcad_edge_discretization* discretization = nullptr;
    vornix_dcad_query_edge_discretization(dcad.get(), edge, &discretization);
    if (discretization) {
      ++imposed;
      EXPECT_EQ(vx_get(vornix_dcad_edge_discretization_get_vertex_count, discretization), 2);
    }
  }
  EXPECT_EQ(imposed, 1);
  for (int v = 1; v <= 4; ++v) EXPECT_FALSE(structure().vertex(v).flags.any(vertex_flag::in_face));
}

TEST_F(Mesh2cadTest, RefusesAnEdgeOfNullLength) {
  input_mesh m = two_triangle_square();
  m.vertices[1] = m.vertices[0];
  // A negative resolution keeps the cleaning from merging the two.
  session.input_mesh_resolution_length = -1;
  ASSERT_EQ(classify(m), VX_OK);
  int planes = 0;
  for (const auto& f : structure().faces) {
    if (!f.owns_class() || !f.owner_class->is(dravel_mesh2cad_class_type::plane)) continue;
    ++planes;
    vx_owned<vornix_cad> cad(vornix_cad_new(context.get()));
    vornix_cad_face* face = vornix_cad_face_new(cad.get(), 1, plane_point, &f.owner_class->plane);
    EXPECT_EQ(dravel_mesh2cad_build_face_edges(*road, nullptr, face, *f.owner_class), VX_ERROR);
    EXPECT_EQ(numbered(-3005105).size(), 1u);
  }
  EXPECT_EQ(planes, 1);  // the two ends of the edge are no slit, which would leave the square to the flattening
}

TEST_F(Mesh2cadTest, NumbersASeedWithoutPlaneAfterTheBuiltFaces) {
  input_mesh m;
  m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({2, 0, 0});
  m.triangles.push_back({{1, 2, 3}});
  ASSERT_EQ(classify(m), VX_OK);
  vx_owned<vornix_cad> cad;
  vx_owned<vornix_dcad> dcad;
  ASSERT_EQ(dravel_mesh2cad_build_cad(*road, cad, dcad), VX_OK);
  EXPECT_EQ(vx_get(vornix_cad_get_face_count, cad.get()), 0);
  EXPECT_EQ(class_of(1).face_number, 1u);
}

TEST_F(Mesh2cadTest, RestoresAFlatClassToItsSavedState) {
  ASSERT_EQ(import(square_grid(2)), VX_OK);
  vx_unique<dravel_mesh2cad_class> cls(dravel_mesh2cad_class_new_flat(8));
  dravel_mesh2cad_tessellation& tess = *cls->tessellation;
  const auto add_face = [&](int f) {
    tess.vertices.push_back({{double(f), 0}, {}, f});
    tess.triangles.push_back({.face = f});
    cls->faces.insert(f);
    cls->vertex_map.insert(f, tess.vertex_count());
    cls->trial.set(f, tess.triangle_count());
    structure().face(f).owner_class = cls.get();
    structure().face(f).tessellation_triangle = tess.triangle_count();
  };
  add_face(1);
  ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
  EXPECT_TRUE(cls->trial.empty());

  // Nothing added: the restore gives back what was saved.
  ASSERT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  EXPECT_EQ(tess.triangle_count(), 1);
  EXPECT_EQ(tess.vertex_count(), 1);

  ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
  add_face(2);
  add_face(3);
  ASSERT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  EXPECT_EQ(tess.triangle_count(), 1);
  EXPECT_EQ(tess.triangle(1).face, 1);
  EXPECT_EQ(tess.vertex_count(), 1);
  EXPECT_EQ(cls->faces.size(), 1);
  EXPECT_EQ(cls->vertex_map.row_count(), 1);
  for (const int f : {2, 3}) {
    EXPECT_EQ(structure().face(f).owner_class, nullptr);
    EXPECT_EQ(structure().face(f).tessellation_triangle, -1);
  }
  structure().face(1).owner_class = nullptr;
}

// The save watches the class triangulation: the restore takes back the vertices inserted since, and a class saved
// before it had a triangulation goes back to none.
TEST_F(Mesh2cadTest, RestoresTheTriangulationOfAFlatClass) {
  ASSERT_EQ(import(square_grid(2)), VX_OK);
  vx_unique<dravel_mesh2cad_class> cls(dravel_mesh2cad_class_new_flat(8));
  ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
  cls->triangulation = vx_unique<dravel_d2d>(vx_new<dravel_d2d>());
  dravel_d2d_init_box(*cls->triangulation, {{0, 0}, {4, 4}});
  ASSERT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  EXPECT_EQ(cls->triangulation, nullptr);

  cls->triangulation = vx_unique<dravel_d2d>(vx_new<dravel_d2d>());
  dravel_d2d& saved = *cls->triangulation;
  dravel_d2d_init_box(saved, {{0, 0}, {4, 4}});
  const auto add = [&](int number, vec2 at) {
    const vec3 xyz{at.x, at.y, 0};
    dravel_d2d_add_vertex(saved, dravel_d2d::kCornerCount + number, at, &xyz);
    dravel_d2d_insert_vertices(saved);
  };
  add(1, {1, 1});
  ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
  const int vertices = saved.vertex_count(), triangles = saved.triangle_count();
  add(2, {3, 1});
  add(3, {2, 3});
  ASSERT_GT(saved.triangle_count(), triangles);
  ASSERT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  ASSERT_EQ(cls->triangulation.get(), &saved);
  EXPECT_EQ(saved.vertex_count(), vertices);
  EXPECT_EQ(saved.triangle_count(), triangles);
  EXPECT_EQ(saved.inserted_limit, dravel_d2d::kCornerCount + 1);
  // Restored once, the save is spent.
  EXPECT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  EXPECT_EQ(cls->triangulation, nullptr);
}

// What a face laid down after a restore reads of the class triangulation, against a copy made at the save.
// `same_tags` when the visits were tagged alike.
void expect_same_triangulation(const dravel_d2d& d2d, const dravel_d2d& copy, bool same_tags) {
  ASSERT_EQ(d2d.vertex_count(), copy.vertex_count());
  ASSERT_EQ(d2d.triangle_count(), copy.triangle_count());
  for (int v = 1; v <= d2d.vertex_count(); ++v) {
    const dravel_d2d_vertex &a = d2d.vertices[v], &b = copy.vertices[v];
    EXPECT_TRUE(a.at == b.at && a.xyz == b.xyz && a.triangle == b.triangle && a.flags == b.flags) << "vertex " << v;
  }
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    const dravel_d2d_triangle &a = d2d.triangles[t], &b = copy.triangles[t];
    EXPECT_TRUE(a.vertices == b.vertices && a.neighbours == b.neighbours && a.marks == b.marks &&
                a.exterior == b.exterior && a.circle_known == b.circle_known && (!same_tags || a.visit == b.visit) &&
                a.centre == b.centre && a.radius2 == b.radius2)
        << "triangle " << t;
  }
  ASSERT_EQ(d2d.constraints.size(), copy.constraints.size());
  for (int c = 1; c <= d2d.constraints.size(); ++c) {
    const vx_unordered_pair a = d2d.constraints.key(c), b = copy.constraints.key(c);
    EXPECT_TRUE(a.a == b.a && a.b == b.b) << "constraint " << c;
    EXPECT_EQ(d2d.constraints.value(c).internal, copy.constraints.value(c).internal);
    EXPECT_EQ(d2d.constraints.value(c).restored, copy.constraints.value(c).restored);
  }
  EXPECT_EQ(d2d.inserted_limit, copy.inserted_limit);
  EXPECT_EQ(d2d.restored_limit, copy.restored_limit);
  EXPECT_EQ(d2d.adjacency_valid, copy.adjacency_valid);
  // A tag that went back could meet a triangle that the copy's walks marked with it.
  EXPECT_GE(d2d.visit, copy.visit);
  ASSERT_EQ(d2d.grid.side, copy.grid.side);
  EXPECT_TRUE(d2d.grid.origin == copy.grid.origin && d2d.grid.cell_size == copy.grid.cell_size);
  ASSERT_EQ(d2d.grid.cells.size(), copy.grid.cells.size());
  for (size_t i = 0; i < d2d.grid.cells.size(); ++i) EXPECT_EQ(d2d.grid.cells[i], copy.grid.cells[i]) << "cell " << i;
  ASSERT_EQ(d2d.rejected_vertices.size(), copy.rejected_vertices.size());
  ASSERT_EQ(d2d.rejected_edges.size(), copy.rejected_edges.size());
}

template <class First, class Second>
std::vector<std::vector<Second>> rows_of(const vx_hash2<First, Second>& hash) {
  std::vector<std::vector<Second>> rows;
  for (int row = 1; row <= hash.row_count(); ++row) {
    const vx_vector<Second> keys = hash.row_at(row).copy();
    rows.emplace_back(keys.begin(), keys.end());
  }
  return rows;
}

// The parts of a flat class that a save keeps, in the order in which later code walks them.
struct kept_class {
  std::vector<std::vector<int>> vertex_rows;
  std::vector<std::vector<std::pair<int, int>>> edge_rows;
  std::vector<int> vertex_keys, faces, tess_vertices;
  int vertex_entries, edge_entries;

  explicit kept_class(const dravel_mesh2cad_class& cls)
      : vertex_rows(rows_of(cls.vertex_map)),
        faces(cls.faces.begin(), cls.faces.end()),
        vertex_entries(cls.vertex_map.size()),
        edge_entries(cls.edge_map.size()) {
    for (const auto& row : rows_of(cls.edge_map)) {
      edge_rows.emplace_back();
      for (const vx_unordered_pair copy : row) edge_rows.back().emplace_back(copy.a, copy.b);
    }
    for (int row = 1; row <= cls.vertex_map.row_count(); ++row) vertex_keys.push_back(cls.vertex_map.first(row));
    for (const dravel_mesh2cad_tess_vertex& vertex : cls.tessellation->vertices) tess_vertices.push_back(vertex.mesh_vertex);
  }
  bool operator==(const kept_class&) const = default;
};

// A flat class grown breadth first over a curved mesh, face by face as a patch grows, is saved, grown on (some faces
// folding or overlapping and being refused), and restored, round after round: the triangulation and the class come
// back as copies made at the save hold them, and the same faces laid down again do what they did the first time.
TEST_F(Mesh2cadTest, RestoringAGrowingClassGivesBackWhatACopyWould) {
  for (const input_mesh& described : {icosphere(3), torus_grid(3, 1, 48, 16), open_cylinder(40, 30)}) {
    ASSERT_EQ(import(described), VX_OK);
    dravel_mesh2cad_mesh& m = structure();
    vx_unique<dravel_mesh2cad_class> cls(dravel_mesh2cad_class_new_flat(8));
    struct front {
      std::vector<int> order{1};
      size_t next = 0;
      std::vector<bool> seen;
    } grown{{1}, 0, std::vector<bool>(m.face_count() + 1)};
    grown.seen[1] = true;
    std::vector<int> outcomes;
    const auto grow = [&](int count) {
      for (; count > 0 && grown.next < grown.order.size(); --count) {
        const int f = grown.order[grown.next++];
        int outcome = 0;
        ASSERT_EQ(dravel_mesh2cad_flat_add_face(m, *cls, f, outcome), VX_OK);
        outcomes.push_back(outcome);
        if (outcome != 1) continue;
        m.face(f).owner_class = cls.get();
        for (int k = 1; k <= 3; ++k) {
          const int g = m.face(f).neighbour(k);
          if (g != 0 && !grown.seen[g]) grown.seen[g] = true, grown.order.push_back(g);
        }
      }
    };
    std::mt19937 random(7);
    int refused = 0;
    grow(1);
    ASSERT_TRUE(cls->triangulation);
    for (int round = 0; round < 40 && grown.next < grown.order.size(); ++round) {
      ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
      const dravel_d2d at_save = *cls->triangulation;
      const kept_class kept(*cls);
      const front front_at_save = grown;
      outcomes.clear();
      grow(1 + static_cast<int>(random() % 300));
      const dravel_d2d grown_once = *cls->triangulation;
      const std::vector<int> first_outcomes = outcomes;
      refused += static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), [](int o) { return o != 1; }));
      ASSERT_EQ(dravel_mesh2cad_class_restore(m, *cls), VX_OK);
      expect_same_triangulation(*cls->triangulation, at_save, true);
      EXPECT_TRUE(kept_class(*cls) == kept) << "round " << round;
      // Laid down again, the faces give the same outcomes and the same triangulation; the class goes on from there.
      grown = front_at_save;
      outcomes.clear();
      ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
      grow(vx_count(first_outcomes));
      EXPECT_EQ(outcomes, first_outcomes);
      dravel_d2d_stop_watching(*cls->triangulation);
      expect_same_triangulation(*cls->triangulation, grown_once, false);
    }
    EXPECT_GT(refused, 0);
    for (int f = 1; f <= m.face_count(); ++f) m.face(f).owner_class = nullptr;
  }
}

TEST_F(Mesh2cadTest, InterpolatesTheHostsVertexSizesOnAFace) {
  ASSERT_EQ(classify(square_grid(2)), VX_OK);
  session.max_size = -0.3;
  vornix_sizemap* sizes = vornix_sizemap_new_in_memory(mesh.get(), VORNIX_SIZEMAP_VERTEX_SIZE);
  // The size is x, so the side x = 0 has none and takes the largest size.
  for (int v = 1; v <= structure().vertex_count(); ++v) {
    vornix_sizemap_iso_mesh_vertex_set_size(sizes, v, structure().at(v).x);
  }
  const dravel_mesh2cad_class& cls = class_of(1);
  dravel_face_locators locators;
  ASSERT_EQ(dravel_face_locator_new_plane(*road, cls, sizes, locators.slots.emplace_back()), VX_OK);
  const auto size_at = [&](vec3 p) {
    double size = -1;
    const vec2 uv = cls.plane.uv(p);
    EXPECT_EQ(dravel_mesh2cad_iso_size_at_uv(1, uv.data(), &size, &locators), VX_OK);
    return size;
  };
  EXPECT_DOUBLE_EQ(size_at({1, 1, 0}), 1);
  EXPECT_DOUBLE_EQ(size_at({0, 0.5, 0}), 0.3);
  EXPECT_NEAR(size_at({0.75, 0.5, 0}), 0.75, 1e-12);
  double size = 0;
  const double uv[2] = {0, 0};
  EXPECT_EQ(dravel_mesh2cad_iso_size_at_uv(2, uv, &size, &locators), VX_ERROR);
}

// Faces cut along input edges drawn across them keep the sizes that the host gives at the input's vertices: a vertex
// that a cut made takes them as they lie between the corners around it.
TEST_F(Mesh2cadTest, InterpolatesTheHostsVertexSizesAcrossTheCuts) {
  input_mesh m = square_grid(2);
  // From (0, 0) to (1, 1/2), across the side x = 1/2 at y = 1/4; then from (0, 1) to (1, 0), across the cut's side
  // from there to (1, 1/2) at (2/3, 1/3), inside an input triangle.
  m.edges.push_back({{1, 6}});
  m.edges.push_back({{7, 3}});
  ASSERT_EQ(classify(m), VX_OK);
  ASSERT_GT(structure().vertex_count(), vx_count(m.vertices));
  vornix_sizemap* sizes = vornix_sizemap_new_in_memory(mesh.get(), VORNIX_SIZEMAP_VERTEX_SIZE);
  for (int v = 1; v <= vx_count(m.vertices); ++v) {
    vornix_sizemap_iso_mesh_vertex_set_size(sizes, v, 0.1 + m.vertices[v - 1].y);
  }
  const dravel_mesh2cad_class& cls = class_of(1);
  dravel_face_locators locators;
  ASSERT_EQ(dravel_face_locator_new_plane(*road, cls, sizes, locators.slots.emplace_back()), VX_OK);
  for (const vec3 p : {vec3{0.5, 0.25, 0}, vec3{2.0 / 3, 1.0 / 3, 0}, vec3{0.6, 0.3, 0}, vec3{0.3, 0.1, 0}}) {
    SCOPED_TRACE(p.x);
    double size = -1;
    const vec2 uv = cls.plane.uv(p);
    EXPECT_EQ(dravel_mesh2cad_iso_size_at_uv(1, uv.data(), &size, &locators), VX_OK);
    EXPECT_NEAR(size, 0.1 + p.y, 1e-12);
  }
}
