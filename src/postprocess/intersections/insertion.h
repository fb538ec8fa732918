// New vertices at a given point of a face, inside an element.
//
// A refused insertion changes nothing. The new vertex is the store's last. The grids are the caller's business.
#pragma once

#include "postprocess/store.h"

struct kelvra_mpp_face_point {
  vec2 uv;
  vec3 xyz;
};

// Splits a triangle in three, or a quadrangle in four triangles; the element itself becomes the one on its side 0.
// False for a frozen element, one without a face, and a point that is not well inside in (u, v).
bool kelvra_mpp_intersection_insert_in_triangle(kelvra_mpp& store, int t, const kelvra_mpp_face_point& point);
bool kelvra_mpp_intersection_insert_in_face(kelvra_mpp& store, int quadrangle, const kelvra_mpp_face_point& point);

// Sends the element count, in this format, to a host that wants every detail.
void kelvra_mpp_intersection_trace_insertion(const kelvra_mpp& store, const char* format);
