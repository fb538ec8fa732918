// A run without repair whose sizes come from lambdas.
#pragma once

#include <algorithm>
#include <array>
#include <deque>
#include <functional>

#include "support/mesher_run.h"
#include "util/cad_access.h"

inline const example::cad_builder::loop kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

class sized_run : public mesher_run {
 public:
  explicit sized_run(const mesher_options& options = {}) {
    set({{"use_dravel", "no"}});
    set(options);
  }

  // A size of 0 is no answer. In an anisotropic run the maps give the isotropic metric of the size.
  vornix_sizemap* space_map(std::function<double(vec3)> size, bool anisotropic = false) {
    return new_map<const double*>(
        anisotropic ? VORNIX_SIZEMAP_SPACE_METRIC : VORNIX_SIZEMAP_SPACE_SIZE, in_space_,
        [=](const double* xyz, double* out) { put(size(vec3::load(xyz)), anisotropic, out); });
  }
  vornix_sizemap* metric_map(std::function<vec3(vec3)> sizes_along_axes) {
    return new_map<const double*>(VORNIX_SIZEMAP_SPACE_METRIC, in_space_, [=](const double* xyz, double* out) {
      put_metric(sizes_along_axes(vec3::load(xyz)), out);
    });
  }
  // On the vertices of the current result. A number that it does not have fails the test.
  vornix_sizemap* vertex_map(std::function<double(vec3)> size, bool anisotropic = false) {
    return new_map<int32_t>(
        anisotropic ? VORNIX_SIZEMAP_VERTEX_METRIC : VORNIX_SIZEMAP_VERTEX_SIZE, on_vertices_,
        [=, mesh = snapshot()](int32_t v, double* out) { put(size(mesh.vertex(v)), anisotropic, out); });
  }

  void add(vornix_sizemap* map) { ASSERT_EQ(vornix_kelvra_set_sizemap(session(), map), VORNIX_OK); }

  vornix_status update(vornix_sizemap* map) {
    const vornix_status status = vornix_kelvra_update_sizemap(session(), map);
    return status != VORNIX_OK ? status : vornix_kelvra_update_mesh(session());
  }

  // The lengths of the segments of a straight curve, from the end nearer to the origin.
  std::vector<double> spacing(int curve) const {
    const mesh_snapshot mesh = snapshot();
    std::map<double, double> by_distance;
    for (const mesh_element& edge : mesh.edges) {
      const vec3 a = mesh.vertex(edge.corners[0]), b = mesh.vertex(edge.corners[1]);
      if (edge.tag == curve) by_distance[norm(midpoint(a, b))] = distance(a, b);
    }
    std::vector<double> lengths;
    for (const auto& entry : by_distance) lengths.push_back(entry.second);
    return lengths;
  }

 private:
  template <class Key>
  using answer = std::function<void(Key, double*)>;

  static void put_metric(vec3 h, double* out) {
    std::ranges::copy(std::array{1 / (h.x * h.x), 0.0, 0.0, 1 / (h.y * h.y), 0.0, 1 / (h.z * h.z)}, out);
  }
  static void put(double size, bool anisotropic, double* out) {
    if (!anisotropic) *out = size;
    if (anisotropic && size > 0) put_metric(vec3::filled(size), out);
  }

  template <class Key>
  vornix_sizemap* new_map(int type, std::deque<answer<Key>>& kept, answer<Key> function) {
    const auto call = +[](Key key, double* out, void* data) -> vornix_status {
      (*static_cast<answer<Key>*>(data))(key, out);
      return VORNIX_OK;
    };
    return vornix_sizemap_new(context(), type, reinterpret_cast<vornix_sizemap_fn>(call), &kept.emplace_back(function));
  }

  std::deque<answer<const double*>> in_space_;
  std::deque<answer<int32_t>> on_vertices_;
};

// A small size at one point, and no answer elsewhere.
inline std::function<double(vec3)> size_at_point(vec3 point, double size) {
  return [=](vec3 xyz) { return distance(xyz, point) < 1e-9 ? size : 0; };
}

// The elements with a tag, as sets of corner positions in any order.
inline std::set<std::set<std::array<double, 3>>> elements_of_face(const mesh_snapshot& mesh, int tag) {
  std::set<std::set<std::array<double, 3>>> elements;
  for (const mesh_element& element : mesh.elements) {
    std::set<std::array<double, 3>> corners;
    for (const int v : element.corners) corners.insert({mesh.vertex(v).x, mesh.vertex(v).y, mesh.vertex(v).z});
    if (element.tag == tag) elements.insert(corners);
  }
  return elements;
}
