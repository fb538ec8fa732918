// Lazy evaluation of a face's surface at one point: what the size callbacks see of the face mesher.
#pragma once

#include <cstdint>

#include "util/flags.h"
#include "util/status.h"
#include "util/vec.h"
#include "vornix/cad.h"

enum class mesh2d_eval_flag : uint32_t {
  point = 0x1,
  first_derivatives = 0x2,
  second_derivatives = 0x4,
  imposed_metric = 0x10,  // set by a size callback whose metric follows a boundary edge
};

struct kelvra_mesh2d_surface_eval {
  vec2 uv;  // raw parameters
  vec3 point;
  vec3 su, sv;
  vec3 suu, suv, svv;
  vx_flags<mesh2d_eval_flag> flags;  // what is known at `uv`
  int location_hint = 0;             // the size callback's own: its background triangle at `uv`

  box2 box;  // of the face's boundary, raw parameters
  vornix_surface_fn surface_fn = nullptr;
  void* surface_data = nullptr;
  double du2 = 0, dv2 = 0;  // usual |su|² and |sv|² on the face; 0 disables the regularity test

  vec2 extent() const { return box.extent(); }

  void move_to(const vec2& raw_uv) {
    uv = raw_uv;
    flags = {};
    location_hint = 0;
  }
};

// The surface point, evaluated at most once. Like the functions below, passes the surface's status on.
vx_status kelvra_mesh2d_surface_eval_point(kelvra_mesh2d_surface_eval& eval, vec3& xyz);

// The first derivatives, searched for at most once.
vx_status kelvra_mesh2d_surface_eval_derivatives(kelvra_mesh2d_surface_eval& eval, vec3& su, vec3& sv);

// Fills the point and the derivatives. Where these are degenerate or irregular (at a pole, say), the derivatives are
// borrowed from a point nearby; `ok` is false when they are degenerate there too. Leaves `flags` to the caller.
vx_status kelvra_mesh2d_surface_eval_search(kelvra_mesh2d_surface_eval& eval, bool with_second, bool& ok);
