// Builds CADs from analytic faces, and shows what a host tells the core library about its model.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "models/geometry.h"
#include "vornix/core.h"

namespace example {

// Ids are given automatically, from 1: ends at the same place share a point id, and curves that coincide and are run at
// a steady speed share an edge id. Faces, edges and wires are tagged with their ids. The handles returned can be edited
// with the core library. Failures throw.
//
// The builder owns the CAD and the data of its callbacks, so it must live as long as the CAD is evaluated.
class cad_builder {
 public:
  using loop = std::vector<point3>;

  explicit cad_builder(vornix_context* context);
  cad_builder(const cad_builder&) = delete;
  ~cad_builder();

  vornix_cad* cad() const { return cad_; }

  // What is added from now on shares no id with what was added before, as in a model that needs sewing.
  void disconnect();

  // ---- Bounded faces. Closed and round shapes face outwards; flat ones face z, or the side from which the outer loop
  // turns anticlockwise. ----

  vornix_cad_face* polygon(const loop& outer, const std::vector<loop>& holes = {});
  vornix_cad_face* disc(const frame& at, double radius);
  // Cuts a round hole in a polygon or a disc.
  vornix_cad_edge* round_hole(vornix_cad_face* plane, const frame& at, double radius);
  // Six faces, in the order bottom, top, then the sides anticlockwise from y = min.
  std::vector<vornix_cad_face*> box(point3 min, point3 max);
  // The side alone, from the frame upwards. A radius of 0 makes an apex.
  vornix_cad_face* cylinder(const frame& at, double radius, double height);
  vornix_cad_face* cone(const frame& at, double base_radius, double top_radius, double height);
  vornix_cad_face* sphere(const frame& at, double radius);
  vornix_cad_face* torus(const frame& at, double ring_radius, double tube_radius);
  // A rectangle of any surface, which becomes its parametric range. Sides that are seams or poles are recognised.
  vornix_cad_face* patch(surface geometry, point2 min, point2 max);

  // Makes a face point the other way.
  static vornix_cad_face* reversed(vornix_cad_face* face);

  // ---- Faces edge by edge. Each edge is declared to have the face on its left in uv. ----

  vornix_cad_face* face(surface geometry);
  // The uv of a plane are the x and y of its frame.
  vornix_cad_face* plane(const frame& at);
  vornix_cad_edge* edge(vornix_cad_face* face, curve2 geometry, double tmin, double tmax);
  vornix_cad_edge* line(vornix_cad_face* face, point2 from, point2 to);
  // A closed chain of lines.
  void lines(vornix_cad_face* face, const std::vector<point2>& corners);
  // Angles are in radians; the arc turns clockwise when they decrease.
  vornix_cad_edge* arc(vornix_cad_face* face, point2 centre, double radius, double from, double to);
  // A line that the mesh must follow inside the face, and a point that it must contain.
  vornix_cad_edge* internal_line(vornix_cad_face* face, point2 from, point2 to);
  vornix_cad_point* point(vornix_cad_face* face, point2 uv);

  // ---- Wires ----

  vornix_cad_wire* wire(curve3 geometry, double tmin, double tmax);
  vornix_cad_wire* line_wire(point3 from, point3 to);
  vornix_cad_wire* circle_wire(const frame& at, double radius);

 private:
  struct known_point {
    point3 position;
    int id;
  };
  struct known_curve {
    point3 quarter, three_quarters;
    int id;
  };
  struct curve_ids {
    int first_point, last_point, curve;
    bool is_pole;
  };

  int point_id(point3 position);
  curve_ids identify_curve(const std::function<point3(double)>& position, double tmin, double tmax);
  vornix_cad_edge* circle(vornix_cad_face* plane, const frame& at, double radius, bool is_hole);
  // Turns a profile, which gives the radius and the height for each v, about z.
  vornix_cad_face* revolve(const frame& at, curve2 profile, double vmin, double vmax, bool closed_profile = false);

  vornix_cad* cad_;
  int last_face_ = 0;
  int last_curve_ = 0;
  int last_point_ = 0;
  std::multimap<double, known_point> points_;               // by abscissa along a slanted axis
  std::multimap<std::pair<int, int>, known_curve> curves_;  // by ascending point ids
  std::map<const vornix_cad_face*, frame> planes_;

  // The user data of the callbacks: a deque never moves its items.
  std::deque<surface> surfaces_;
  std::deque<curve2> uv_curves_;
  std::deque<curve3> space_curves_;
};

}  // namespace example
