#pragma once

#include "mesh2d/settings.h"
#include "util/containers.h"

struct kelvra_mesh2d_edge_entry {
  int vertex_a = 0, vertex_b = 0;
  int tag = 0;  // CAD edge id
  mesh2d_edge_type type = mesh2d_edge_type::none;
  int index = 0;         // position of the CAD edge in the face, from 1; -1 on none
  bool present = false;  // the triangulation has this edge
};

// The constrained edges of a face, numbered from 1 in order of arrival and found by their ends in either order.
class kelvra_mesh2d_edge_hash {
 public:
  int count() const { return vx_count(entries_); }
  kelvra_mesh2d_edge_entry& operator[](int number) { return entries_[number - 1]; }
  const kelvra_mesh2d_edge_entry& operator[](int number) const { return entries_[number - 1]; }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The edge's number, or 0.
  int find(int a, int b) const { return numbers_.find({a, b}); }
  // The edge's number. An edge that is there already stays as it is.
  int find_or_add(const kelvra_mesh2d_edge_entry& entry) {
    const int number = numbers_.insert({entry.vertex_a, entry.vertex_b});
    if (number > count()) entries_.push_back(entry);
    return number;
  }

 private:
  vx_vector<kelvra_mesh2d_edge_entry> entries_;
  vx_edge_hash numbers_;
};
