// The grid of a loop with a long and a short side. Rows run parallel to those two: first as wide as the long side, then
// two vertices narrower each time, then as wide as the short one.
#include "mesh2d/mapped/quadmap.h"

namespace {

using chain = kelvra_quadmap::chain;

chain reversed(const chain& vertices) { return {vertices.rbegin(), vertices.rend()}; }

// The positions of a side's inner vertices, as fractions of its length.
vx_vector<double> spacing_of(const kelvra_quadmap& map, const chain& side) {
  vx_vector<double> fractions;
  double length = 0;
  for (size_t k = 1; k < side.size(); ++k)
    fractions.push_back(length += distance(map.uv(side[k - 1]), map.uv(side[k])));
  fractions.pop_back();
  for (double& fraction : fractions) fraction /= length;
  return fractions;
}

vx_vector<double> even_spacing(int width) {
  vx_vector<double> fractions;
  for (int k = 1; k < width - 1; ++k) fractions.push_back(1.0 * k / (width - 1));
  return fractions;
}

chain kelvra_quadmap_row_points(kelvra_quadmap& map, int left, int right, const vx_vector<double>& spacing) {
  chain row{left};
  for (const double fraction : spacing) row.push_back(map.add_vertex(lerp(map.uv(left), map.uv(right), fraction)));
  row.push_back(right);
  return row;
}

// Two or three vertices halfway between the middle of a row and the next row, whose ends are given.
chain kelvra_quadmap_transition_points(kelvra_quadmap& map, const chain& wide, int left, int right) {
  const vec2 left_step = map.uv(left) - map.uv(wide.front()), right_step = map.uv(right) - map.uv(wide.back());
  const vec2 lift = (norm2(left_step) < norm2(right_step) ? left_step : right_step) / 2;
  const auto above = [&](size_t k, double fraction) {
    return map.add_vertex(lerp(map.uv(wide[k]), map.uv(wide[k + 1]), fraction) + lift);
  };
  const size_t middle = (wide.size() - 1) / 2;
  if (wide.size() % 2 == 0) return {above(middle, 0.25), above(middle, 0.75)};
  return {above(middle - 1, 0.5), above(middle, 0), above(middle, 0.5)};
}

// The wide row faces the narrow one with a detour through the centre points, and the detour is closed in its turn.
void kelvra_quadmap_transition_quads(kelvra_quadmap& map, const chain& wide, const chain& centre, const chain& narrow) {
  const size_t first = (narrow.size() - centre.size()) / 2;
  chain detour(narrow.begin(), narrow.begin() + first + 1);
  detour.insert(detour.end(), centre.begin(), centre.end());
  detour.insert(detour.end(), narrow.begin() + first + centre.size() - 1, narrow.end());
  map.add_band(wide, detour);
  map.add_band(centre, std::span(narrow).subspan(first, centre.size()));
}

}  // namespace

bool kelvra_quadmap_structured(kelvra_quadmap& map, bool quad_dominant) {
  const int base = map.sides[3].size() < map.sides[1].size() ? 1 : 3;
  const chain &long_side = map.sides[base], &right = map.sides[(base + 1) % 4];
  const chain short_side = reversed(map.sides[(base + 2) % 4]), left = reversed(map.sides[(base + 3) % 4]);

  const int excess = vx_count(long_side) - vx_count(short_side), rows = vx_count(left), transitions = excess / 2;
  // A mesh that may have triangles is only mapped when there is room for a plain band besides.
  if (excess % 2 != 0 || rows < transitions + (quad_dominant ? 3 : 1)) return false;
  const int last_wide_row = (rows - transitions) / 2, first_narrow_row = last_wide_row + transitions;

  const vx_vector<double> long_spacing = spacing_of(map, long_side), short_spacing = spacing_of(map, short_side);
  const auto row_at = [&](int r) {
    if (r == rows - 1) return short_side;
    if (r <= last_wide_row) return kelvra_quadmap_row_points(map, left[r], right[r], long_spacing);
    if (r >= first_narrow_row) return kelvra_quadmap_row_points(map, left[r], right[r], short_spacing);
    return kelvra_quadmap_row_points(map, left[r], right[r],
                                     even_spacing(vx_count(long_side) - 2 * (r - last_wide_row)));
  };

  chain previous = long_side;
  for (int r = 1; r < rows; ++r) {
    const bool narrows = r > last_wide_row && r <= first_narrow_row;
    const chain centre = narrows ? kelvra_quadmap_transition_points(map, previous, left[r], right[r]) : chain();
    chain row = row_at(r);
    narrows ? kelvra_quadmap_transition_quads(map, previous, centre, row) : map.add_band(previous, row);
    previous = std::move(row);
  }
  return true;
}
