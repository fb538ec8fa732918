#include "volume/bridge/bridge.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "util/vec.h"
#include "volume/bridge/export.h"
#include "volume/bridge/import.h"
#include "volume/insertion/steps.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/scheduler.h"

namespace {

using namespace ovrin::kernel;

// The texts of one guarded stage, by what was caught.
struct guard_texts {
  const char* api;
  const char* kernel;
  const char* memory;
  const char* unknown_exception;
  const char* unknown;
};

constexpr guard_texts kImportTexts{
    "A Ovrin API Exception has been thrown while importing the QARIMshMesh\n",
    "A Ovrin Exception has been thrown while importing the QARIMshMesh\n", "Not enough memory to import the QARIMshMesh",
    "An unknown exception has been throw while importing the QARIMshMesh\n",
    "An unknwon error occurred while importing the QARIMshMesh"};

constexpr guard_texts kMeshTexts{"A Ovrin API Exception has been thrown while generating the mesh\n",
                                 "A Ovrin Exception has been thrown while generating the mesh\n",
                                 "Not enough memory to generate the mesh",
                                 "An unknown exception has been thrown while generating the mesh\n",
                                 "An unknwon error occurred while generating the mesh"};

// Runs a stage and turns whatever it throws into a framework status and an error message with code 1.
template <class F>
QARMshStatus guarded(SingleKernel& messenger, const guard_texts& texts, bool& out_of_memory, F stage) noexcept {
  const auto report = [&](const char* text, const char* what) {
    try {
      Messenger::Error(messenger, 1, text, what);
    } catch (...) {
    }
  };
  try {
    stage();
    return kQARMshOk;
  } catch (const OvrinCoreException& failure) {
    report(texts.api, failure.what());
  } catch (const BaseException& failure) {
    report(texts.kernel, failure.what());
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
    report(texts.memory, "");
    return kQARMshOutOfMemory;
  } catch (const std::exception& failure) {
    report(texts.unknown_exception, failure.what());
  } catch (...) {
    report(texts.unknown, "");
  }
  return kQARMshFail;
}

// Edge lengths and the box of a mesh, for the kernel's resolution and size bounds.
struct mesh_extent {
  double shortest = 0;
  double diagonal = 0;
};

vec3 position(const QARMshMeshContainer& vertices, int32_t number) {
  QARMshVertex v;
  vertices.Get({number, &vertices}, v);
  return {v.x, v.y, v.z};
}

mesh_extent measure(const QARIMshMesh& mesh) {
  mesh_extent extent;
  QARMshHeld<QARMshMeshContainer> vertices(mesh.NewVerticesContainer());
  if (!vertices) throw std::bad_alloc();
  QARMshHeld<QARMshMeshContainer> elements(mesh.NewElementsContainer());
  double shortest = 0;
  if (elements) {
    QARMshElement e;
    for (QARMshIndex at = elements->Begin(); at != elements->End(); at = elements->Next(at)) {
      elements->Get(at, e);
      static constexpr int kTriangle[3][2] = {{0, 1}, {0, 2}, {1, 2}};
      static constexpr int kFour[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
      const int(*pairs)[2] = nullptr;
      int count = 0;
      switch (e.type) {
        case kQARMshEdge: case kQARMshEdge3: continue;
        case kQARMshTriangle: case kQARMshTriangle6: pairs = kTriangle, count = 3; break;
        case kQARMshQuadrangle: case kQARMshQuadrangle9: case kQARMshTetrahedron: case kQARMshTetrahedron10:
          pairs = kFour, count = 4;
          break;
        default: throw std::runtime_error("Helper does not support this element");
      }
      for (int i = 0; i < count; ++i) {
        const double l =
            distance(position(*vertices.get(), e.nodes[pairs[i][0]]), position(*vertices.get(), e.nodes[pairs[i][1]]));
        if (l > 0 && (shortest == 0 || l < shortest)) shortest = l;
      }
    }
  }
  extent.shortest = shortest;
  vx_box<vec3> box;
  for (QARMshIndex at = vertices->Begin(); at != vertices->End(); at = vertices->Next(at))
    box.add(position(*vertices.get(), at.value));
  extent.diagonal = box.empty() ? 0 : box.diagonal();
  return extent;
}

}  // namespace

QARIMshOvrinMesher::QARIMshOvrinMesher() = default;
QARIMshOvrinMesher::~QARIMshOvrinMesher() = default;

MainKernel& QARIMshOvrinMesher::master() { return runner->bridge->scheduler->main_kernel(); }

QARMshStatus QARIMshOvrinMesher::Initialize() {
  try {
    scheduler = std::make_unique<Scheduler>();
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
    return kQARMshOutOfMemory;
  }
  try {
    runner = std::make_unique<Runner>(Runner{this});
    MainKernel& kernel = master();
    Messenger::SetMessageCallback(kernel, MessageCallbackShim, this);
    Messenger::SetInterruptCallback(kernel, InterruptCallbackShim, this);
    UserParams& params = kernel.context.user_params;
    const EnforcedSettings& enforced = scheduler->enforced;
    params.SetDebug(enforced.debug.value_or(DefaultDebug()));
    params.SetDebugDeep(enforced.debug_deep.value_or(DefaultDebugDeep()));
    params.SetDebugPrefix(enforced.debug_prefix ? enforced.debug_prefix->c_str() : DefaultDebugPrefix());
    if (enforced.debug) Messenger::Info(kernel, 1, "Debug was enforced");
    if (enforced.debug_deep) Messenger::Info(kernel, 1, "DebugDeep was enforced");
    if (enforced.debug_prefix) Messenger::Info(kernel, 1, "DebugPrefix was enforced");
    if (!enforced.kernel_version) {
      params.SetKernelVersion(2);
    } else {
      Messenger::Info(kernel, 1, "KernelVersion was enforced : ", *enforced.kernel_version);
      const auto mapped = scheduler->version_map.find(*enforced.kernel_version);
      if (mapped != scheduler->version_map.end() && mapped->second >= 0 && mapped->second <= 2)
        params.SetKernelVersion(mapped->second);
      else
        Messenger::Error(kernel, 1, "Could not set a corresponding kernel version");
    }
    if (enforced.verbose) {
      Messenger::Info(kernel, 1, "SetVerbose was enforced");
      params.SetVerbose(*enforced.verbose);
    }
    if (enforced.new_wrap) {
      Messenger::Info(kernel, 1, "NewWrap mode was activated");
      params.SetNewWrap(*enforced.new_wrap);
    }
    return kQARMshOk;
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
    return kQARMshFail;
  } catch (...) {
    return kQARMshFail;
  }
}

QARMshStatus QARIMshOvrinMesher::SetInterruptCallback(InterruptFunction function, void* data) {
  if (!function || !scheduler) return kQARMshFail;
  Messenger::SetInterruptCallback(master(), function, data);
  return kQARMshOk;
}

QARMshStatus QARIMshOvrinMesher::SetMessageCallback(MessageFunction function, void* data) {
  if (!function || !scheduler) return kQARMshFail;
  Messenger::SetMessageCallback(master(), function, data);
  return kQARMshOk;
}

void QARIMshOvrinMesher::SetNumericalResolution(double value) {
  master().context.user_params.SetNumericalResolution(master(), value);
}
void QARIMshOvrinMesher::SetVolumeMinSize(double value) {
  master().context.user_params.SetVolumeMinSize(master(), value);
}
void QARIMshOvrinMesher::SetVolumeMaxSize(double value) {
  master().context.user_params.SetVolumeMaxSize(master(), value);
}
void QARIMshOvrinMesher::SetImportBool(bool value) { master().context.user_params.SetImportBool(value); }

void QARIMshOvrinMesher::SetVerbose(int value) {
  if (scheduler->enforced.verbose) {
    Messenger::Info(master(), 1, "SetVerbose ignored : verbose is enforced");
    return;
  }
  if (value < 0 || value > 2) {
    Messenger::Error(master(), 1, "internal error");
    return;
  }
  master().context.user_params.SetVerbose(value);
}

int32_t QARIMshOvrinMesher::MessageCallbackShim(const QARMshMessage* message, void* bridge) {
  if (!message || !bridge) return kQARMshFail;
  static_cast<QARIMshOvrinMesher*>(bridge)->MessageCallback(*message);
  return kQARMshOk;
}

int32_t QARIMshOvrinMesher::InterruptCallbackShim(int32_t* status, void* bridge) {
  if (!bridge) return kQARMshFail;
  *status = static_cast<QARIMshOvrinMesher*>(bridge)->InterruptCallback();
  return kQARMshOk;
}

QARMshStatus QARIMshOvrinMesher::ImportGuarded(const QARIMshMesh* mesh) {
  return guarded(master(), kImportTexts, out_of_memory, [&] { Import(master(), mesh); });
}

QARMshStatus QARIMshOvrinMesher::RunWorkflow() {
  return guarded(master(), kMeshTexts, out_of_memory, [&] {
    {
      ovrin::vertex::Dispatcher dispatcher(*scheduler);
      dispatcher.Populate(master());
    }
    scheduler->workflow.Run();
  });
}

template <int Version>
QARMshStatus QARIMshOvrinforSelk<Version>::ImportMesh(const QARIMshMesh* mesh) {
  if (const QARMshStatus status = this->Initialize(); status != kQARMshOk) return status;
  MainKernel& kernel = this->master();
  try {
    if (!mesh) throw std::runtime_error("Cannot import empty QARIMshMesh");
    if (this->ImportGuarded(mesh) != kQARMshOk) throw std::runtime_error("Cannot import QARIMshMesh");
    const mesh_extent extent = measure(*mesh);
    this->SetNumericalResolution(0.01 * extent.shortest);
    this->SetVolumeMaxSize(extent.diagonal);
    this->SetVolumeMinSize(0.01 * extent.shortest);
    this->SetVerbose(0);
    this->SetImportBool(true);
    return kQARMshOk;
  } catch (const std::exception& failure) {
    if (dynamic_cast<const std::bad_alloc*>(&failure)) this->out_of_memory = true;
    try {
      Messenger::Error(kernel, 1, failure.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      Messenger::Error(kernel, 1, "An unknown error occurred while initializing the QARMshOvrinTetMesher toolkit");
    } catch (...) {
    }
  }
  return kQARMshFail;
}

template <int Version>
QARMshStatus QARIMshOvrinforSelk<Version>::Mesh() {
  return this->RunWorkflow();
}

template <int Version>
QARIMshMesh* QARIMshOvrinforSelk<Version>::GetMesh() {
  return ExportGuarded(this->master(), *this->scheduler, &this->out_of_memory);
}

template class QARIMshOvrinforSelk<0>;

void KelvraVolumeBridge::MessageCallback(const QARMshMessage& message) { (void)message.GetDescription(); }
