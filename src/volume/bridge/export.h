// The kernel's result seen as a framework mesh: the selected edges, triangles and tetrahedra, and the vertices they
// use, read on demand from the master kernel, which must outlive the view and not change while containers exist.
#pragma once

#include <cstdint>

#include "volume/framework/framework.h"
#include "volume/store/containers.h"

namespace ovrin::kernel {

class MainKernel;
class Scheduler;
class SingleKernel;

struct ExportOptions {
  bool keep_flagged = false;
  bool keep_flagged_domains = false;
  bool consolidate = false;
  uint32_t default_face_tag = 0;
};

class ExportMesh : public QARIMshMesh {
 public:
  ExportMesh(SingleKernel& kernel, bool keep_flagged, bool keep_flagged_domains, bool consolidate,
             uint32_t default_face_tag);

  QARMshMeshContainer* NewVerticesContainer() const override;
  QARMshMeshContainer* NewElementsContainer() const override;
  QARMshMeshContainer* NewDomainsContainer() const override { return nullptr; }
  QARMshMeshContainer* NewTopoFacesContainer() const override { return nullptr; }
  QARMshMeshContainer* NewTopoEdgesContainer() const override { return nullptr; }
  QARMshMeshContainer* NewTopoVerticesContainer() const override { return nullptr; }

 private:
  SingleKernel& kernel_;
  ExportOptions options_;
};

// The export the bridge hands out; null after a failure, which is reported on the messenger kernel.
QARIMshMesh* ExportGuarded(SingleKernel& messenger, Scheduler& scheduler, bool* out_of_memory = nullptr);
QARIMshMesh* Export(Scheduler& scheduler, bool keep_flagged, bool keep_flagged_domains, bool consolidate,
                    uint32_t default_face_tag);

}  // namespace ovrin::kernel
