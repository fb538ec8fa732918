// A core-library surface mesh presented to the kernel as a framework mesh, read on demand without copying. The
// core mesh must outlive the adapter and every container it hands out.
#pragma once

#include <cstdint>
#include <vector>

#include "volume/framework/framework.h"
#include "vornix/mesh.h"

class KelvraQarMesh : public QARIMshMesh {
 public:
  explicit KelvraQarMesh(const vornix_mesh* mesh);

  QARMshMeshContainer* NewVerticesContainer() const override;
  QARMshMeshContainer* NewElementsContainer() const override;
  QARMshMeshContainer* NewDomainsContainer() const override;
  QARMshTagSystem* NewTagSystem() const override;

  // Element numbers run across kinds: edges, triangles, quadrangles, tetrahedra, pyramids, prisms, hexahedra.
  enum kind { kEdges, kTriangles, kQuadrangles, kTetrahedra, kPyramids, kPrisms, kHexahedra, kKinds };

  const vornix_mesh* mesh;
  int32_t vertex_count = 0;
  int32_t counts[kKinds] = {};
  int32_t element_total = 0;
  int32_t subdomain_count = 0;

  // The element of number n as a framework value; an invalid one (type 0) when a read fails.
  QARMshElement Element(int32_t number) const;
  // The first element number of a kind.
  int32_t FirstOf(kind k) const;
};

// Builds a core context and mesh from a framework mesh. The slots receive each as soon as it exists, so they may
// hold objects even after a failure; the caller owns both.
int32_t kelvra_qar_mesh_to_vornix(const QARIMshMesh* mesh, vornix_context** context, vornix_mesh** result);
