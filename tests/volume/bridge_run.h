// A bridge that keeps what the kernel says, and a run of it on a closed surface.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "volume/bridge/adapter.h"
#include "volume/bridge/bridge.h"
#include "volume/bridge/export.h"
#include "volume/kernel/scheduler.h"
#include "volume/surfaces.h"

namespace volume_test {

struct heard {
  int32_t code;
  int32_t severity;
  std::string text;
  std::vector<double> reals;
};

// A bridge that keeps every message and may ask to stop at the nth poll.
class listening_bridge : public QARIMshOvrinforSelk<0> {
 public:
  // Worker processes report on their own threads.
  void MessageCallback(const QARMshMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const double* reals = nullptr;
    const int32_t count = message.GetAttachedData(reals);
    messages.push_back({message.Code(), message.Severity(), message.GetDescription(), {reals, reals + count}});
  }
  int InterruptCallback() override { return ++polls == stop_at ? 1 : 0; }
  bool workers_joinable() const { return scheduler->HasJoinableWorkers(); }
  // The export that keeps only the domains the surface encloses.
  QARIMshMesh* consolidated_export() { return ovrin::kernel::Export(*scheduler, false, false, true, 0); }

  bool heard_code(int32_t code, int32_t severity) const {
    for (const heard& m : messages)
      if (m.code == code && m.severity == severity) return true;
    return false;
  }

  std::vector<heard> messages;
  int polls = 0;
  int stop_at = 0;

 private:
  std::mutex mutex_;
};

struct run {
  explicit run(const surface& shape) : run([&](vornix_mesh* mesh) { fill(mesh, shape); }) {}
  // Any core mesh that `build` writes.
  template <class Build>
  explicit run(Build build) {
    build(input.surface_mesh);
    adapter = new KelvraQarMesh(input.surface_mesh);
    EXPECT_EQ(bridge.ImportMesh(adapter), kQARMshOk);
  }
  ~run() {
    if (adapter) adapter->Release();
  }
  ovrin::kernel::UserParams& params() { return bridge.master().context.user_params; }
  // Meshes, then converts the result into `output`.
  QARMshStatus mesh() {
    const QARMshStatus status = bridge.Mesh();
    if (status != kQARMshOk) return status;
    QARMshHeld<QARIMshMesh> result(bridge.GetMesh());
    if (!result) return kQARMshFail;
    return kelvra_qar_mesh_to_vornix(result.get(), &output.volume_context, &output.volume);
  }

  owned_meshes input, output;
  KelvraQarMesh* adapter = nullptr;
  listening_bridge bridge;
};

}  // namespace volume_test
