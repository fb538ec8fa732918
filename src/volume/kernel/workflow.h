// The kernel's work is a queue of algorithms run one after the other: each is posted as a job to every process, the
// master runs its own instance, and the workflow waits, reports progress (code 9001) and polls the host's stop
// request between algorithms. The bank makes a worker's own instance of the algorithm a job names.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace ovrin::kernel {

class Scheduler;
class SingleKernel;

using ProgressCallback = std::function<void(double percentage)>;

class Algorithm {
 public:
  explicit Algorithm(Scheduler& scheduler) : scheduler_(scheduler) {}
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  virtual ~Algorithm() = default;

  virtual void SetCallback(ProgressCallback callback) { callback_ = std::move(callback); }
  virtual const char* Name() const = 0;
  virtual uint32_t Weight() const { return 1; }
  virtual void StartJob(Scheduler& scheduler) = 0;
  virtual void StopJob(Scheduler& scheduler) = 0;
  virtual void DoJob(Scheduler& scheduler) = 0;

  // Start, do and stop with the stored scheduler, then forget the progress callback. A kernel failure comes out
  // wrapped with "An error occurred in the algorithm".
  void Execute();

 protected:
  Scheduler& scheduler_;
  ProgressCallback callback_;
};

class StopAlgorithm final : public Algorithm {
 public:
  using Algorithm::Algorithm;
  const char* Name() const override { return "Stop"; }
  uint32_t Weight() const override { return 0; }
  void StartJob(Scheduler&) override {}
  void StopJob(Scheduler&) override {}
  void DoJob(Scheduler&) override {}
};

using AlgorithmFactory = std::function<std::unique_ptr<Algorithm>(Scheduler&)>;

class BankBase {
 public:
  virtual ~BankBase() = default;

 protected:
  std::unordered_map<std::string, AlgorithmFactory> factories_;
};

class Bank : public BankBase {
 public:
  explicit Bank(Scheduler* scheduler) : scheduler_(scheduler) {}

  // Registers the factory of a step under its name, Step::kName, which its Name answers too; a name registered twice
  // throws "Key already set in factory".
  template <class Step>
  void LoadAlgo();
  void Register(const char* name, AlgorithmFactory factory);
  // Makes, executes and deletes the named algorithm.
  void RunJob(const std::string& name);

 private:
  Scheduler* scheduler_;
};

template <class Step>
void Bank::LoadAlgo() {
  Register(Step::kName, [](Scheduler& s) -> std::unique_ptr<Algorithm> { return std::make_unique<Step>(s); });
}

class Workflow {
 public:
  explicit Workflow(Scheduler* scheduler) : scheduler_(scheduler), bank_(scheduler) {}
  Workflow(const Workflow&) = delete;
  Workflow& operator=(const Workflow&) = delete;

  Bank& bank() { return bank_; }

  // Appends an algorithm, taking ownership.
  void Add(std::unique_ptr<Algorithm> algorithm);
  // Runs the queue to its end, then the stop algorithm; the workers are joined on every exit.
  void Run();

 private:
  void RunQueue();
  void SendProgressValue(double value);

  Scheduler* scheduler_;
  std::deque<std::unique_ptr<Algorithm>> queue_;
  Bank bank_;
  uint32_t weight_ = 0;
  double last_progress_ = -1.0;
};

// One message with one attached real, no verbosity filter.
void SendProgress(SingleKernel& kernel, int32_t code, int32_t severity, const char* text, double value);

}  // namespace ovrin::kernel
