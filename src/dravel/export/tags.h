// The tags of exported entities, each of which may stand for several tagged input entities.
#pragma once

#include "dravel/model/model.h"

class dravel_export_tags {
 public:
  // Collects the input tags of every exported id.
  vx_status gather(const dravel_model& model);

  // A composite of the entity's input tags, or one of them when the options want no composites.
  int of_face(int id) { return combined(faces_, id); }
  int of_edge(int id) { return combined(edges_, id); }
  int of_point(int id) { return combined(points_, id); }
  int of_wire(const dravel_wire& wire) const;

  // Hands the tag system, if there is one, over to the CAD.
  vx_status install(vornix_cad* cad);

 private:
  struct tag_sets {
    vx_hash2_int_int inputs{2};  // by exported id: even tags, then odd ones
    vx_int_map combined;
  };

  vx_status read_input(const vornix_cad* cad, bool declare_tags);
  void gather_face(const dravel_face& face);
  void gather_pieces(const dravel_curve& curve);
  void gather_ends(const dravel_model& model, const std::array<dravel_curve_end, 2>& ends);
  int combined(tag_sets& sets, int id);

  bool cleared_ = false, composite_ = false;
  vx_owned<vornix_tag_system> system_;
  vx_int_map vertex_tags_;  // by input vertex id: the first tag met
  tag_sets faces_, edges_, points_;
  vx_int_array scratch_;
};
