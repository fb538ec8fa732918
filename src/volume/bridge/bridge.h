// The volume kernel as the mesher framework sees it: a mesher that imports a framework mesh, meshes it and hands the
// result back as another. It owns the kernel's scheduler and is the only place where kernel exceptions become
// framework statuses.
#pragma once

#include <memory>

#include "volume/framework/framework.h"
#include "volume/kernel/single_kernel.h"

namespace ovrin::kernel {
class Scheduler;
}

class QARIMshOvrinMesher : public QARIMshMesher {
 public:
  QARIMshOvrinMesher();
  ~QARIMshOvrinMesher() override;

  virtual QARMshStatus SetInterruptCallback(ovrin::kernel::InterruptFunction function, void* data);
  virtual QARMshStatus SetMessageCallback(ovrin::kernel::MessageFunction function, void* data);
  virtual QARMshStatus Mesh() = 0;
  virtual QARIMshMesh* GetMesh() = 0;
  virtual int32_t Reserved1() { return 0; }
  virtual int32_t Reserved2() { return 0; }
  virtual int32_t Reserved3() { return 0; }
  virtual bool DefaultDebug() const { return false; }
  virtual bool DefaultDebugDeep() const { return false; }
  virtual const char* DefaultDebugPrefix() const { return "debug"; }

  // Creates the scheduler with its master kernel and sets the kernel's defaults.
  QARMshStatus Initialize();
  // The master kernel, once initialised.
  ovrin::kernel::MainKernel& master();

  void SetNumericalResolution(double value);
  void SetVolumeMinSize(double value);
  void SetVolumeMaxSize(double value);
  void SetImportBool(bool value);
  void SetVerbose(int value);

  // Whether a stage failed for want of memory; the framework statuses do not always say so.
  bool ran_out_of_memory() const { return out_of_memory; }

  static int32_t MessageCallbackShim(const QARMshMessage* message, void* bridge);
  static int32_t InterruptCallbackShim(int32_t* status, void* bridge);

 protected:
  struct Runner {
    QARIMshOvrinMesher* bridge;
  };

  QARMshStatus ImportGuarded(const QARIMshMesh* mesh);
  QARMshStatus RunWorkflow();

  std::unique_ptr<ovrin::kernel::Scheduler> scheduler;
  std::unique_ptr<Runner> runner;
  bool out_of_memory = false;
};

template <int Version>
class QARIMshOvrinforSelk : public QARIMshOvrinMesher {
 public:
  QARMshStatus ImportMesh(const QARIMshMesh* mesh);
  QARMshStatus Mesh() override;
  QARIMshMesh* GetMesh() override;
};

// The surface mesher's bridge: it drops every kernel message.
class KelvraVolumeBridge : public QARIMshOvrinforSelk<0> {
 public:
  void MessageCallback(const QARMshMessage& message) override;
};
