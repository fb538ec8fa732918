// The kernel's processes: process 1, the master, is the calling thread and owns the main kernel; processes 2 to N
// are worker threads with kernels of their own. The driver gives them jobs by name, synchronisation, exclusive
// sections, the hand-over of kernels and the first failure of any process; the scheduler adds the workflow and the
// task operations through which algorithms reach the kernels.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "volume/kernel/single_kernel.h"
#include "volume/kernel/workflow.h"

namespace ovrin::threads {

using kernel::MainKernel;
using kernel::SingleKernel;

// The process of the calling thread: 1 everywhere but in a worker, which sets its own.
int32_t CurrentProcess();

class BaseDriver {
 public:
  BaseDriver();
  BaseDriver(const BaseDriver&) = delete;
  BaseDriver& operator=(const BaseDriver&) = delete;
  virtual ~BaseDriver() = default;

  virtual bool IsMaster() const = 0;
  virtual uint64_t NumProcesses() const = 0;
  virtual void JoinAll() = 0;
  virtual void PostJob(const std::string& name) = 0;
  virtual void Synchronise(std::function<void()> function) = 0;
  virtual void RunOnKernel(std::function<void(SingleKernel&)> function) = 0;
  virtual void Exclusive(std::function<void()> function) = 0;
  virtual void ExclusiveWithKernel(std::function<void(SingleKernel&)> function) = 0;
  virtual SingleKernel& Download(uint64_t from) = 0;
  virtual void UploadCurrent(uint64_t to) = 0;
  virtual void Upload(uint64_t to, SingleKernel& kernel) = 0;
  virtual void Idle() = 0;

  MainKernel& main_kernel() { return main_kernel_; }
  const MainKernel& main_kernel() const { return main_kernel_; }

 protected:
  MainKernel main_kernel_;
};

class Driver : public BaseDriver {
 public:
  Driver() = default;
  ~Driver() override;  // stops and joins any worker still running

  bool IsMaster() const override;
  uint64_t NumProcesses() const override { return worker_kernels_.size() + 1; }
  void JoinAll() override;
  void PostJob(const std::string& name) override;
  void Synchronise(std::function<void()> function) override;
  void RunOnKernel(std::function<void(SingleKernel&)> function) override;
  void Exclusive(std::function<void()> function) override;
  void ExclusiveWithKernel(std::function<void(SingleKernel&)> function) override;
  SingleKernel& Download(uint64_t from) override;
  void UploadCurrent(uint64_t to) override;
  void Upload(uint64_t to, SingleKernel& kernel) override;
  void Idle() override {}

  SingleKernel& KernelOf(uint64_t process);
  void Resize(kernel::Bank& bank, uint64_t count);
  void StoreException();
  void CheckInterruption();
  // Ends the workers after a failure outside a synchronisation, by storing a failure that wakes and ends every
  // waiting worker, and joins them.
  void StopWorkers();
  // Whether a worker thread has not been joined yet.
  bool HasJoinableWorkers() const;

 private:
  void WorkerMain(kernel::Bank& bank, uint64_t process);

  std::vector<std::unique_ptr<SingleKernel>> worker_kernels_;
  std::vector<std::thread> worker_threads_;
  std::mutex state_mutex_;
  std::mutex exclusive_mutex_;
  uint64_t failing_process_ = 0;
  std::exception_ptr stored_exception_;
  std::condition_variable job_condition_;
  std::string job_name_;
  std::vector<bool> done_;
  std::condition_variable upload_condition_;
  std::map<std::pair<uint64_t, uint64_t>, bool> upload_board_;
};

}  // namespace ovrin::threads

namespace ovrin::kernel {

// Settings that a host may enforce on every kernel; empty in this system.
struct EnforcedSettings {
  std::optional<bool> debug, debug_deep;
  std::optional<std::string> debug_prefix;
  std::optional<int> kernel_version, verbose;
  std::optional<bool> new_wrap;
};

class Scheduler : public threads::Driver {
 public:
  Scheduler() : workflow(this) {}
  ~Scheduler() override;

  Workflow workflow;
  EnforcedSettings enforced;
  std::unordered_map<int, int> version_map;  // enforced value -> kernel version
  std::unordered_map<std::string, std::string> enforced_values;

  // On the master, runs f with the main kernel; on a worker, nothing.
  template <class F>
  void NewTask(int, F f) {
    if (IsMaster()) RunOnKernel([&f](SingleKernel& kernel) { f(kernel); });
  }
  template <class F>
  void ExecuteSafe(F f) {
    Exclusive([&f] { f(); });
  }
  template <class F>
  void NewSafePublicTask(F f) {
    if (IsMaster()) ExclusiveWithKernel([&f](SingleKernel& kernel) { f(kernel); });
  }
  template <class Set, class F>
  void GatherDataOnMainPublicKernel(const Set& set, F f) {
    NewSafePublicTask([&](SingleKernel& kernel) {
      for (const auto& element : set) f(kernel, element);
    });
  }
  // The function that the workflow hands to Synchronise for one algorithm.
  std::function<void()> NewAlgo(Algorithm* algorithm, ProgressCallback progress);
};

}  // namespace ovrin::kernel
