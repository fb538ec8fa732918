// The queue of algorithms, run in order on every process, with progress and the host's stop request between them.
#include "volume/kernel/workflow.h"

#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/scheduler.h"

namespace ovrin::kernel {

// A throw from StartJob or DoJob skips StopJob, so cleanup that must follow a failure cannot live
// there.
void Algorithm::Execute() {
  try {
    StartJob(scheduler_);
    DoJob(scheduler_);
    StopJob(scheduler_);
  } catch (const BaseException& failure) {
    callback_ = nullptr;
    throw KernelException(failure, "An error occurred in the algorithm");
  }
  callback_ = nullptr;
}

void Bank::Register(const char* name, AlgorithmFactory factory) {
  if (!factories_.emplace(name, std::move(factory)).second) throw KernelException("Key already set in factory");
}

// Each call builds a fresh instance, so nothing held in members carries over to the next job, and
// the unique_ptr deletes it even when Execute throws.
void Bank::RunJob(const std::string& name) {
  const auto found = factories_.find(name);
  if (found == factories_.end()) throw KernelException("Key does not match in factory");
  std::unique_ptr<Algorithm> algorithm = found->second(*scheduler_);
  algorithm->Execute();
}

void Workflow::Add(std::unique_ptr<Algorithm> algorithm) {
  Messenger::Info(scheduler_->main_kernel(), 1, "Populating Ovrin workflow with ", algorithm->Name());
  // Read before the move empties the pointer. The sum is the 100 percent that RunQueue divides up.
  weight_ += algorithm->Weight();
  queue_.push_back(std::move(algorithm));
}

void SendProgress(SingleKernel& kernel, int32_t code, int32_t severity, const char* text, double value) {
  Messenger::EmitWithData(kernel, code, severity, text, {}, {value});
}

void Workflow::SendProgressValue(double value) {
  const double truncated = static_cast<double>(static_cast<int32_t>(value));
  if (truncated <= last_progress_) return;
  SendProgress(scheduler_->main_kernel(), Messenger::kProgressCode, 0, "Progress", truncated);
  last_progress_ = truncated;
}

void Workflow::Run() {
  // A failure between synchronisations leaves the workers waiting for a job: none may stay joinable.
  try {
    RunQueue();
  } catch (...) {
    scheduler_->StopWorkers();
    throw;
  }
}

void Workflow::RunQueue() {
  MainKernel& kernel = scheduler_->main_kernel();
  const Setting<int>& processes = kernel.context.user_params.ProcessCount;
  const int count = processes ? *processes : 1;
  if (count == 0) throw KernelException("Cannot initialize scheduler with 0 process");
  Messenger::Info(kernel, 1, "Initializing scheduler ...");
  scheduler_->Resize(bank_, static_cast<uint64_t>(count));
  // A process that is not the master leaves here without touching its own queue.
  if (!scheduler_->IsMaster()) {
    Messenger::Info(kernel, 1, "Stopping scheduler ...");
    scheduler_->JoinAll();
    return;
  }
  Messenger::Info(kernel, 1, "Processing Ovrin workflow ...");
  SendProgressValue(0);
  // Pushed directly rather than through Add; its weight is 0, so the total stays right either way.
  queue_.push_back(std::make_unique<StopAlgorithm>(*scheduler_));
  const uint32_t total = weight_;
  while (!queue_.empty()) {
    Algorithm& algorithm = *queue_.front();
    const uint32_t w = algorithm.Weight();
    double start = 0, end = 0;
    // With weights 1 and 3 the first algorithm covers 0 to 25 and the second 25 to 100. A total of
    // 0 would divide by zero, so both ends stay 0.
    if (total != 0) {
      start = static_cast<double>(total - weight_) / total * 100;
      end = static_cast<double>(total - weight_ + w) / total * 100;
    }
    try {
      Messenger::Info(kernel, 1, "Running algorithm ", algorithm.Name(), " ...");
      scheduler_->PostJob(algorithm.Name());
      // The callback maps the algorithm's own 0 to 100 onto its share: 50 within 25 to 100 gives
      // 62.5, sent as 62.
      scheduler_->Synchronise(scheduler_->NewAlgo(&algorithm, [this, start, end](double x) {
        SendProgressValue(x / 100 * end + (1 - x / 100) * start);
      }));
    } catch (const BaseException& failure) {
      throw KernelException(failure, "An error occurred in the workflow");
    }
    weight_ -= w;
    SendProgressValue(end);
    // Destroys the algorithm, so the reference is dead from here on.
    queue_.pop_front();
    Messenger::CheckInterrupt(kernel);
  }
  // Has an effect when all weights were 0; otherwise 100 has already gone out and this is dropped.
  SendProgressValue(100);
  Messenger::Info(kernel, 1, "Stopping scheduler ...");
  scheduler_->JoinAll();
}

}  // namespace ovrin::kernel
