// The import of a framework mesh into the master kernel: vertices, edges, triangles (quadrangles as two triangles
// and a surface-complex element), tags, topological entities and domains, each registered under a kernel handle.
#pragma once

class QARIMshMesh;

namespace ovrin::kernel {

class MainKernel;

bool IsEdgeElement(int type);
bool IsSurfaceElement(int type);
bool IsVolumeElement(int type);
bool IsHighOrderElement(int type);

// Failures are exceptions; the kernel is then partly filled.
void Import(MainKernel& kernel, const QARIMshMesh* mesh);

}  // namespace ovrin::kernel
