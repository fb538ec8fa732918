// Finds crossings by signed volumes alone, sharing nothing with the library's tests. For figures in general position.
#pragma once

#include <algorithm>
#include <array>

#include "support/mesh_check.h"

using test_triangle = std::array<vec3, 3>;

inline bool pierces(vec3 p, vec3 q, const test_triangle& triangle) {
  const auto volume = [](vec3 a, vec3 b, vec3 c, vec3 d) { return dot(cross(b - a, c - a), d - a); };
  const auto& [a, b, c] = triangle;
  const auto [least, most] = std::minmax({volume(p, q, a, b), volume(p, q, b, c), volume(p, q, c, a)});
  return volume(a, b, c, p) * volume(a, b, c, q) < 0 && (least > 0 || most < 0);
}

inline bool cross_each_other(const test_triangle& s, const test_triangle& t) {
  for (int k = 0; k < 3; ++k) {
    if (pierces(s[k], s[(k + 1) % 3], t) || pierces(t[k], t[(k + 1) % 3], s)) return true;
  }
  return false;
}

// Of triangles with each other and with edges, among those that share no vertex.
inline int count_crossings(const mesh_snapshot& mesh) {
  const auto figure = [&](const mesh_element& t) {
    return test_triangle{mesh.vertex(t.corners[0]), mesh.vertex(t.corners[1]), mesh.vertex(t.corners[2])};
  };
  const auto are_disjoint = [](const mesh_element& a, const mesh_element& b) {
    return std::ranges::find_first_of(a.corners, b.corners) == a.corners.end();
  };
  int count = 0;
  for (auto s = mesh.elements.begin(); s != mesh.elements.end(); ++s) {
    for (auto t = s + 1; t != mesh.elements.end(); ++t) {
      count += are_disjoint(*s, *t) && cross_each_other(figure(*s), figure(*t));
    }
    for (const mesh_element& e : mesh.edges) {
      count += are_disjoint(*s, e) && pierces(mesh.vertex(e.corners[0]), mesh.vertex(e.corners[1]), figure(*s));
    }
  }
  return count;
}
