// Small models of polylines for the line mesher, and the checks that every set of lines must pass.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generate/lines/dcm.h"
#include "util/handles.h"

using polyline = std::vector<vec2>;

// From one angle to another, in degrees.
polyline circular_arc(vec2 centre, double radius, double from, double to, int intervals = 360);

class LineMesher : public testing::Test {
 protected:
  LineMesher();

  // The plane z = 0 with uv = xy, or the plane y = 0 with uv = xz.
  vornix_cad_face* add_face(bool upright = false);
  // The CAD points at its ends are also its face points.
  vornix_cad_edge* add_edge(vornix_cad_face* face, int id, int first, int last, const polyline& points);
  // Its edges and points are numbered from `first_id`.
  vornix_cad_face* add_polygon(const polyline& corners, int first_id = 1);

  void build() { ASSERT_EQ(kelvra_dcm_build(dcm), VX_OK); }
  // Marks the lines of one id, or all, to be meshed at a constant size.
  void set_size(double size, int id = 0);
  void run();
  void mesh(double size);
  void clear_marks();

  kelvra_dcm_edge& use(int id, int which = 0) { return *(*dcm.curves.find(id))[which]; }
  int segment_count(int id) { return use(id).vertex_count - 1; }
  std::vector<vec3> points(const kelvra_dcm_line& line) const;
  // Pairs of chords of a face that cross at a point inside both.
  int crossing_count(int face = 0) const;
  bool sent(const std::string& text) const { return messages.find(text) != std::string::npos; }

  vx_owned<vornix_context> context{vornix_context_new()};
  vornix_cad* cad = vornix_cad_new(context.get());
  kelvra_dcm dcm;
  std::string messages;

 private:
  void expect_sound(const kelvra_dcm_line& line) const;
  void expect_conforming(const kelvra_dcm_segment& segment) const;
};
