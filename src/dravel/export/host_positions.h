// From a position on an exported entity to the same place on each of the host's entities that it stands for. Neither
// table refers to the model once it is filled, and both may be read from several threads.
#pragma once

#include "dravel/model/model.h"

// An exported face may have been rescaled, have its seam elsewhere, and stand for duplicates with other parameters.
class dravel_face_positions {
 public:
  void fill(const dravel_model& model);

  vec2 on_host(int id, int host_id, vec2 uv) const;

 private:
  struct surface {
    int host_id = 0;
    vx_owned<vornix_cad_face> repaired;
    vec2 scale;
    box2 uv_box;
    box2 host_range;
    vx_periodicity host_periodicity;

    vec2 to_host(vec2 uv) const;
    vec2 nearest_to(vec3 target) const;
  };

  vx_hash_map<int, vx_vector<surface>> surfaces_;  // by exported id: the face itself, then its duplicates
};

// An exported edge runs by uv length, over one or several of the host's edges on each of its faces. Positions on them
// are matched by their share of its length in space.
class dravel_curve_positions {
 public:
  void fill(const dravel_model& model);

  // An edge that does not reach so far answers with its nearer end.
  double on_host(int id, int host_id, double t) const;

 private:
  // Piecewise linear, and constant beyond its ends.
  struct graph {
    vx_vector<vec2> points;  // x never decreases

    double operator()(double x) const;
  };
  struct host_edge {
    int slot = 0;  // of the curve that `t_of_share` is read from
    bool reversed = false;
    graph t_of_share;
  };

  void add_use(const dravel_curve& curve, bool reversed);

  vx_hash_map<int, graph> share_of_t_;          // by exported id
  vx_hash_map<vx_pair, host_edge> host_edges_;  // by exported id and host's id
};
