// The eight vertex steps of the volume kernel's workflow, each an algorithm named "Vertex-" and its step, and the
// dispatcher that queues those the kernel's state calls for.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "volume/kernel/exceptions.h"
#include "volume/kernel/scheduler.h"
#include "volume/kernel/workflow.h"

namespace ovrin::vertex {

using kernel::Algorithm;
using kernel::Scheduler;
using kernel::SingleKernel;

// A step whose three jobs run, on the master only, one task each on the master's kernel.
class Step : public Algorithm {
 public:
  using Algorithm::Algorithm;
  uint32_t Weight() const override { return 0; }
  void StartJob(Scheduler& scheduler) override { on_master(scheduler, &Step::Start); }
  void DoJob(Scheduler& scheduler) override { on_master(scheduler, &Step::Do); }
  void StopJob(Scheduler& scheduler) override { on_master(scheduler, &Step::Stop); }

 protected:
  virtual void Start(SingleKernel&) {}
  virtual void Do(SingleKernel&) {}
  virtual void Stop(SingleKernel&) {}

 private:
  void on_master(Scheduler& scheduler, void (Step::*task)(SingleKernel&));
};

// The members after the key are the tasks that the step's jobs run.
#define OVRIN_VERTEX_STEP(Class, Key, ...)                         \
  class Class : public Step {                                      \
   public:                                                         \
    static constexpr const char* kName = Key;                      \
    using Step::Step;                                              \
    const char* Name() const override { return kName; }            \
    __VA_ARGS__                                                    \
                                                                   \
   protected:                                                      \
    void Start(SingleKernel& kernel) override;                     \
    void Do(SingleKernel& kernel) override;                        \
    void Stop(SingleKernel& kernel) override;                      \
  }

OVRIN_VERTEX_STEP(Scaling, "Vertex-Scaling");
// Build: the five tetrahedra of the normalised cube, and the size of its corners; a legacy code.
OVRIN_VERTEX_STEP(InitialMesh, "Vertex-InitialMesh", static int Build(SingleKernel& kernel););
// Compute: each imported vertex's size (or metric) from the surface edges around it; a legacy code.
OVRIN_VERTEX_STEP(InitializeSizes, "Vertex-InitializeSizes", static int Compute(SingleKernel& kernel););
// Build: the armour of each level, created and inserted; a legacy code. Level 3 dumps the mesh around it in debug
// mode, ExportBefore after building the valences.
OVRIN_VERTEX_STEP(ArmorLvl1, "Vertex-ArmorLvl1", static int Build(SingleKernel& kernel););
OVRIN_VERTEX_STEP(ArmorLvl2, "Vertex-ArmorLvl2", static int Build(SingleKernel& kernel););
OVRIN_VERTEX_STEP(ArmorLvl3, "Vertex-ArmorLvl3", static int Build(SingleKernel& kernel);
                  static void ExportBefore(SingleKernel& kernel); static void ExportAfter(SingleKernel& kernel););
OVRIN_VERTEX_STEP(InitializeTopology, "Vertex-InitializeTopology");

#undef OVRIN_VERTEX_STEP

struct InsertionContext;

// Inserts the imported surface vertices; the only step of weight 1. DoJob runs on every process.
class Insertion : public Algorithm {
 public:
  static constexpr const char* kName = "Vertex-Insertion";

  // The ordinary driver, and the one that first retries what earlier passes left; false when missing surface
  // vertices were reported as errors.
  static bool InsertSurfaceVertices(InsertionContext& context);
  static bool InsertVerticesWithPreInsertion(InsertionContext& context);
  // What stays outside the mesh: merged onto inserted vertices (resilient insertion), or reported.
  static void MergeUninserted(InsertionContext& context);
  static void FindMissingVertex(InsertionContext& context);
  // The debug dumps of the mesh before the insertion and after a failed one.
  static void ExportBefore(SingleKernel& kernel);
  static void ExportFailure(SingleKernel& kernel);

  using Algorithm::Algorithm;
  const char* Name() const override { return kName; }
  uint32_t Weight() const override { return 1; }
  void StartJob(Scheduler& scheduler) override;
  void DoJob(Scheduler& scheduler) override;
  void StopJob(Scheduler& scheduler) override;
};

// The insertion step with the preparation of the master's kernel before it starts.
template <class Wrapped>
class Decorator : public Algorithm {
 public:
  static constexpr const char* kName = Wrapped::kName;
  explicit Decorator(Scheduler& scheduler) : Algorithm(scheduler), wrapped_(scheduler) {}
  void SetCallback(kernel::ProgressCallback callback) override { wrapped_.SetCallback(std::move(callback)); }
  const char* Name() const override { return wrapped_.Name(); }
  uint32_t Weight() const override { return 1; }
  void StartJob(Scheduler& scheduler) override;
  void StopJob(Scheduler& scheduler) override { wrapped_.StopJob(scheduler); }
  void DoJob(Scheduler& scheduler) override { wrapped_.DoJob(scheduler); }

 private:
  Wrapped wrapped_;
};

// Releases the topology mapping, rebuilds the valences and, for a resilient insertion, returns to BREP mode with
// the domains no longer consolidated.
void PrepareInsertion(SingleKernel& kernel);

template <class Wrapped>
void Decorator<Wrapped>::StartJob(Scheduler& scheduler) {
  if (scheduler.IsMaster()) scheduler.RunOnKernel([](SingleKernel& kernel) { PrepareInsertion(kernel); });
  wrapped_.StartJob(scheduler);
}

enum class DispatcherStep : int {
  Scaling = 0,
  InitialMesh = 1,
  InitializeSizes = 2,
  ArmorLvl1 = 3,
  ArmorLvl2 = 4,
  ArmorLvl3 = 5,
  InitializeTopology = 6,
  Insertion = 7,
};

}  // namespace ovrin::vertex

namespace ovrin::kernel {

template <class Step>
class BaseDispatcher {
 public:
  explicit BaseDispatcher(Workflow* workflow, Scheduler* scheduler) : workflow_(workflow), scheduler_(scheduler) {}
  virtual ~BaseDispatcher() = default;

  template <class Algo>
  void LoadAlgo(Step step) {
    if (!factories_
             .emplace(static_cast<int>(step),
                      [](Scheduler& s) -> std::unique_ptr<Algorithm> { return std::make_unique<Algo>(s); })
             .second)
      throw KernelException("Key already set in factory");
  }
  void Dispatch(Step step) {
    const auto found = factories_.find(static_cast<int>(step));
    if (found == factories_.end()) throw KernelException("Key does not match in factory");
    workflow_->Add(found->second(*scheduler_));
  }

 protected:
  std::unordered_map<int, AlgorithmFactory> factories_;
  Workflow* workflow_;
  Scheduler* scheduler_;
};

}  // namespace ovrin::kernel

namespace ovrin::vertex {

class Dispatcher : public kernel::BaseDispatcher<DispatcherStep> {
 public:
  explicit Dispatcher(Scheduler& scheduler);
  virtual void Populate(kernel::MainKernel& kernel);
};

}  // namespace ovrin::vertex
