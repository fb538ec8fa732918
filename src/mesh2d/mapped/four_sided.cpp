// The grid of a loop whose opposite sides match: straight lines between facing vertices.
#include "mesh2d/mapped/quadmap.h"

bool kelvra_quadmap_four_sided(kelvra_quadmap& map) {
  const int rows = vx_count(map.sides[0]), columns = vx_count(map.sides[1]);
  const kelvra_quadmap::chain first_row(map.sides[3].rbegin(), map.sides[3].rend());
  const kelvra_quadmap::chain& last_row = map.sides[1];

  kelvra_quadmap::chain previous = first_row, row;
  for (int r = 1; r < rows; ++r) {
    // Starting from a copy of side 1 gives the row its length. On the last pass, where the
    // crossings are skipped, the copy leaves side 1's own vertices in place.
    row = last_row;
    row.front() = map.sides[0][r];
    // Side 2 runs back from the last row to the first: with 4 rows, row 1 starts at sides[0][1]
    // and ends at sides[2][2].
    row.back() = map.sides[2][rows - 1 - r];
    for (int c = 1; r < rows - 1 && c < columns - 1; ++c) {
      const std::optional<vec2> crossing = kelvra_quadmap_line_intersection(map.uv(row.front()), map.uv(row.back()),
                                                                            map.uv(last_row[c]), map.uv(first_row[c]));
      if (!crossing) return false;
      row[c] = map.add_vertex(*crossing);
    }
    for (int c = 1; c < columns; ++c) map.quads.push_back({previous[c - 1], row[c - 1], row[c], previous[c]});
    previous.swap(row);
  }
  return true;
}
