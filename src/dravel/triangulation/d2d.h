// A small constrained triangulator for parametric domains. It works in a square of fixed size that encloses the domain:
// every area and tolerance is in the units of that square.
//
// Give a record its box, add vertices and constraints, then insert, restore, mark and compact. Insertion and
// restoration are incremental: a later run takes up what was added since, and what the last one rejected.
#pragma once

#include <array>

#include "util/containers.h"
#include "util/flags.h"
#include "util/status.h"
#include "util/vec.h"
#include "vornix/cad.h"

enum class dravel_d2d_vertex_flag : uint32_t {
  in_use = 0x1,
  corner = 0x2,  // of the enclosing square
  inserted = 0x4,
  wanted = 0x8,  // stays set after the insertion
  removed = 0x10,
};

struct dravel_d2d_vertex {
  vec2 at;  // in the square
  vec3 xyz;
  int triangle = 0;  // a live one that has this vertex, once it is inserted
  vx_flags<dravel_d2d_vertex_flag> flags;
};

enum class dravel_d2d_mark : uint8_t { free = 0, boundary = 1, internal = 2 };

// Corners turn counter-clockwise. Side i lies opposite corner i, from the next corner to the previous one.
inline constexpr std::array dravel_d2d_sides{0, 1, 2};
constexpr int dravel_d2d_next(int i) { return i == 2 ? 0 : i + 1; }
constexpr int dravel_d2d_previous(int i) { return i == 0 ? 2 : i - 1; }

struct dravel_d2d_triangle {
  std::array<int, 3> vertices{};    // the first is 0 in a dead triangle
  std::array<int, 3> neighbours{};  // 0 is the outside of the square
  std::array<dravel_d2d_mark, 3> marks{};
  bool exterior = false;  // to the domain
  bool circle_known = false;
  int visit = 0;
  vec2 centre{};
  double radius2 = 0;

  bool is_live() const { return vertices[0] != 0; }
  vx_pair side(int i) const { return {vertices[dravel_d2d_next(i)], vertices[dravel_d2d_previous(i)]}; }
  // Both answer -1 when there is none.
  int corner_of(int vertex) const { return position(vertices, vertex); }
  int side_facing(int neighbour) const { return position(neighbours, neighbour); }
  void relink(int from, int to) { std::replace(neighbours.begin(), neighbours.end(), from, to); }

 private:
  static int position(const std::array<int, 3>& in, int x) {
    return in[0] == x ? 0 : in[1] == x ? 1 : in[2] == x ? 2 : -1;
  }
};

struct dravel_d2d_constraint {
  bool internal = false;  // does not separate the inside from the outside
  bool restored = false;
};

struct dravel_d2d_rejected_vertex {
  int vertex = 0, nearest = 0;
};

struct dravel_d2d_rejected_edge {
  vx_pair edge;
  vx_pair blocker;  // (c, 0) for a vertex on the edge, (c, d) for a constraint that crosses it, (0, 0) when unknown
};

// The vertices or the triangles of a triangulation. A watched change is made of stretches, each of which keeps, for
// every record that was there when it began, the value that the record had then, the first time it is reached for
// writing; the latest stretches can then be taken back, newest first. Reaching a record for writing counts as changing
// it; a record added during a stretch is simply dropped with it.
template <class T>
class dravel_d2d_records {
 public:
  dravel_d2d_records() = default;
  dravel_d2d_records(std::initializer_list<T> items) : items_(items) {}

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const T& operator[](size_t i) const { return items_[i]; }
  T& operator[](size_t i) {
    keep(i);
    return items_[i];
  }
  const T& back() const { return items_.back(); }
  T& back() { return (*this)[items_.size() - 1]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() {
    for (size_t i = 0; i < items_.size(); ++i) keep(i);
    return items_.begin();
  }
  auto end() { return items_.end(); }

  void push_back(const T& item) { items_.push_back(item); }
  void pop_back() {
    keep(items_.size() - 1);
    items_.pop_back();
  }
  void resize(size_t count) {
    for (size_t i = count; i < items_.size(); ++i) keep(i);
    items_.resize(count);
  }
  void reserve(size_t count) { items_.reserve(count); }

  void begin_stretch() {
    ++epoch_;
    stretches_.push_back({kept_.size(), items_.size()});
    if (epochs_.size() < items_.size()) epochs_.resize(std::max(items_.size(), 2 * epochs_.size()), 0);
  }
  int stretch_count() const { return vx_count(stretches_); }
  void forget() {
    stretches_.clear();
    kept_.clear();
  }
  void forget_oldest(int count) {
    if (count <= 0) return;
    const size_t kept_from = static_cast<size_t>(count) < stretches_.size() ? stretches_[count].kept_from : kept_.size();
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(kept_from));
    stretches_.erase(stretches_.begin(), stretches_.begin() + std::min<std::ptrdiff_t>(count, vx_count(stretches_)));
    for (stretch& each : stretches_) each.kept_from -= kept_from;
  }
  // Puts the records back as the last `count` stretches found them.
  void take_back(int count) {
    for (; count > 0 && !stretches_.empty(); --count) {
      const stretch last = stretches_.back();
      stretches_.pop_back();
      if (items_.size() < last.count) items_.resize(last.count);
      for (size_t i = kept_.size(); i-- > last.kept_from;) items_[kept_[i].index] = kept_[i].value;
      items_.resize(last.count);
      kept_.resize(last.kept_from);
    }
    // Records reached from now on are kept anew, for the stretch that is open again or the next one.
    ++epoch_;
  }

 private:
  struct kept_record {
    size_t index;
    T value;
  };
  struct stretch {
    size_t kept_from, count;
  };

  void keep(size_t i) {
    if (stretches_.empty() || i >= stretches_.back().count || epochs_[i] == epoch_) return;
    epochs_[i] = epoch_;
    kept_.push_back({i, items_[i]});
  }

  vx_vector<T> items_;
  uint64_t epoch_ = 0;
  vx_vector<uint64_t> epochs_;  // per record, the stretch in which it was last kept
  vx_vector<kept_record> kept_;
  vx_vector<stretch> stretches_;
};

// Where walks start: each cell remembers one inserted vertex, or 0. The cells are watched with the vertices and the
// triangles: a copy of them in every stretch would cost as much as the grid for every face laid down.
struct dravel_d2d_grid {
  int side = 0;  // cells in each direction
  vec2 origin, cell_size;
  dravel_d2d_records<int> cells;

  int coordinate(vec2 p, int axis) const {
    return std::clamp(vx_to_int((p[axis] - origin[axis]) / cell_size[axis]), 0, side - 1);
  }
  int cell(int column, int row) const { return cells[column * side + row]; }
  int& cell(int column, int row) { return cells[column * side + row]; }
  int& cell(vec2 p) { return cell(coordinate(p, 0), coordinate(p, 1)); }
};

// What a stretch of watched change cannot take back through the records, as the stretch found it.
struct dravel_d2d_watch_point {
  int inserted_limit = 0, restored_limit = 0, constraint_count = 0, visit = 0;
  bool adjacency_valid = false;
  int grid_side = 0;  // the grid's frame; its cells are records
  vec2 grid_origin, grid_cell_size;
  vx_vector<dravel_d2d_rejected_vertex> rejected_vertices;
  vx_vector<dravel_d2d_rejected_edge> rejected_edges;
};

// What an insertion run works in, kept from one run to the next to spare allocations. Between runs it means nothing.
struct dravel_d2d_insertion_scratch {
  vx_int_array cavity;
  vx_int_array slot;  // per triangle, its place in the cavity; read only for the triangles in it
  vx_int_map star;    // the first end of each side of the cavity -> the new triangle on that side
};

struct dravel_d2d {
  static constexpr int kCornerCount = 4;

  // Both are numbered from 1. Triangle 0 stands for the outside, which every walk counts as visited.
  dravel_d2d_records<dravel_d2d_vertex> vertices;
  dravel_d2d_records<dravel_d2d_triangle> triangles;
  vx_hash_map<vx_unordered_pair, dravel_d2d_constraint> constraints;
  int inserted_limit = 0, restored_limit = 0;  // nothing is left to do up to this vertex, and this constraint
  bool adjacency_valid = false;

  double scale = 1;
  vec2 offset;
  box2 box;  // of the domain, in the square
  dravel_d2d_grid grid;
  int visit = 0;

  // Gives the xyz of the vertices that are added without.
  vornix_surface_fn surface = nullptr;
  void* surface_data = nullptr;

  vx_vector<dravel_d2d_rejected_vertex> rejected_vertices;
  vx_vector<dravel_d2d_rejected_edge> rejected_edges;

  // A fresh per-triangle array in each run would cost as much as the triangulation for every vertex added alone.
  dravel_d2d_insertion_scratch insertion_scratch;
  vx_vector<dravel_d2d_watch_point> watch_points;  // one per watched stretch, the latest last

  int vertex_count() const { return vx_count(vertices) - 1; }
  int triangle_count() const { return vx_count(triangles) - 1; }
  vec2 at(int vertex) const { return vertices[vertex].at; }
  vec2 to_square(vec2 uv) const { return scale * uv + offset; }
  vec2 to_uv(vec2 p) const { return (p - offset) / scale; }

  bool visited(int triangle) const { return triangles[triangle].visit == visit; }
  void mark_visited(int triangle) { triangles[triangle].visit = visit; }
};

// ---- The record (d2d.cpp) ----

// Sets the frame, and makes the enclosing square of two triangles.
void dravel_d2d_init_box(dravel_d2d& d2d, const box2& uv_box);

// Makes room for the vertices up to `count`, and sizes the grid for them.
void dravel_d2d_reserve_vertices(dravel_d2d& d2d, int count);

// Stores a vertex, to be inserted by the next run. Only the evaluation of a missing `xyz` can fail.
vx_status dravel_d2d_add_vertex(dravel_d2d& d2d, int number, vec2 uv, const vec3* xyz);

// Keeps a grid that has about the right size.
void dravel_d2d_grid_build(dravel_d2d& d2d);

void dravel_d2d_refresh_vertex_triangles(dravel_d2d& d2d);

// Finds the neighbours from the vertices, unless they are valid.
void dravel_d2d_build_adjacency(dravel_d2d& d2d);

// Starts a search: no triangle is visited, not even the outside.
void dravel_d2d_next_visit_tag(dravel_d2d& d2d);

// The same, with the outside visited.
inline void dravel_d2d_start_walk(dravel_d2d& d2d) {
  dravel_d2d_next_visit_tag(d2d);
  d2d.mark_visited(0);
}

// Positive when counter-clockwise; 0 for a triangle too flat for its sign to be trusted.
double dravel_d2d_signed_area(vec2 p, vec2 a, vec2 b);

inline double dravel_d2d_signed_area(const dravel_d2d& d2d, int a, int b, int c) {
  return dravel_d2d_signed_area(d2d.at(a), d2d.at(b), d2d.at(c));
}

// Sets `exterior` on every triangle: it changes across each boundary constraint.
void dravel_d2d_mark_domain(dravel_d2d& d2d);

// Drops the dead triangles.
void dravel_d2d_compact(dravel_d2d& d2d);

// Watching lets a change be taken back, for a copy of what it touches: a trial that failed leaves flips and collapses
// behind, which a caller that would rather not have made it can undo, and so can the trials that came before it. Each
// call to watch begins a stretch. A stretch may insert and restore, and add and remove constraints, as long as the
// constraints that were there when it began stay as they were: those added since are the last ones, and go with it.
void dravel_d2d_watch(dravel_d2d& d2d);
int dravel_d2d_watched_stretches(const dravel_d2d& d2d);
// The oldest stretches can no longer be taken back; stopping forgets them all.
void dravel_d2d_forget_oldest_stretches(dravel_d2d& d2d, int count);
void dravel_d2d_stop_watching(dravel_d2d& d2d);
// Takes back the last `count` stretches. False, changing nothing, when fewer are watched or fewer constraints are
// left than the oldest of them found.
bool dravel_d2d_take_back(dravel_d2d& d2d, int count = 1);

// ---- Point location (location.cpp) ----

// Fills `hits` with the triangle that holds a point of the square, or the two on whose common side it lies, or else the
// one that it is least outside of.
void dravel_d2d_find_triangles(dravel_d2d& d2d, vec2 p, vx_int_array& hits);

// The same for a vertex to be inserted, but empty at once when the walk meets a vertex on the point, which no cavity
// takes.
void dravel_d2d_find_holders(dravel_d2d& d2d, vec2 p, vx_int_array& hits);

// Whether a point in uv lies in the marked domain.
bool dravel_d2d_locate(dravel_d2d& d2d, vec2 uv);

// ---- Insertion (insertion.cpp) ----

// Inserts the waiting vertices, and lists those that it cannot.
void dravel_d2d_insert_vertices(dravel_d2d& d2d);

// ---- Constraints (constraints.cpp) ----

// Flips a free side, unless that makes a triangle smaller than both `min_area` and the present two.
bool dravel_d2d_swap(dravel_d2d& d2d, int triangle, int side, double min_area);

// Makes the constraints sides of triangles by flips, and lists those that it cannot.
void dravel_d2d_restore_edges(dravel_d2d& d2d);

// ---- Debugging (diagnostics.cpp) ----

vx_status dravel_d2d_write_debug_mesh(const dravel_d2d& d2d, const vx_string& uv_path, const vx_string& xyz_path);

// Fails on neighbours that disagree. Flat and inverted triangles are counted on standard output.
vx_status dravel_d2d_check(const dravel_d2d& d2d);
