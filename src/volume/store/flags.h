// The bits of the store's flag bytes. Every flag byte is zeroed when its entity is created.
#pragma once

#include <cstdint>

namespace ovrin::store {

// Vertex: the kind in bits 0-2.
enum vertex_kind : uint8_t {
  kCubeCorner = 0,
  kArmour = 1,
  kArmourOrCentre = 2,  // second-level armour and the gravity centre
  kSurfaceVertex = 3,
  kVolumeElementVertex = 6,  // given by the import to the vertices of volume elements
};
constexpr uint8_t kVertexKindMask = 0x07;
constexpr uint8_t kVertexImported = 0x08;  // set by the import, cleared by insertion on refilled cavities
constexpr uint8_t kVertexNeverSet = 0x20;
constexpr uint8_t kVertexDeleted = 0x80;

// The flag byte with its kind made a surface vertex, every other bit kept.
constexpr uint8_t as_surface_vertex(uint8_t flags) {
  return static_cast<uint8_t>((flags & ~kVertexKindMask) | kSurfaceVertex);
}

// Edge.
constexpr uint8_t kEdgeImplicit = 0x04;
constexpr uint8_t kEdgeBoundsTriangle = 0x08;
constexpr uint8_t kEdgeDeleted = 0x20;

// Triangle.
constexpr uint8_t kTriangleImplicit = 0x02;
constexpr uint8_t kTriangleDeleted = 0x08;
constexpr uint8_t kTriangleImported = 0x10;

// Tetrahedron: a slot whose first vertex is 0 holds none. Bit 0 of its flags bars it from cavities.
constexpr uint8_t kTetraLocked = 0x01;

// Surface-complex element: the type in bits 0-2.
enum surface_complex_type : uint8_t { kComplexTriangle = 0, kComplexQuadrangle = 1, kComplexPolygon = 2 };
constexpr uint8_t kComplexTypeMask = 0x07;
constexpr uint8_t kComplexDeleted = 0x10;

// Domain modes.
enum domain_mode : int { kNoDomainMode = 0, kBrepMode = 1, kTetraMode = 2 };

// Local faces of a tetrahedron (1-based local vertex numbers), face k opposite vertex k. F is oriented outward for a
// tetrahedron of positive volume and finds a face's triangle; G is the inward table used for orientation.
constexpr int kFaceTableF[4][3] = {{2, 3, 4}, {1, 4, 3}, {1, 2, 4}, {1, 3, 2}};
constexpr int kFaceTableG[4][3] = {{2, 4, 3}, {1, 3, 4}, {1, 4, 2}, {1, 2, 3}};

}  // namespace ovrin::store
