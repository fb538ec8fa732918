// The kernel's processes: the master on the calling thread, workers on threads of their own, jobs posted by name.
#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/scheduler.h"

namespace ovrin::threads {
namespace {

// Each thread has its own copy. Threads that never enter WorkerMain keep the value 1 and so count
// as the master.
thread_local int32_t current_process = 1;

// Reserved job name: a worker receiving it leaves its loop instead of asking the bank to run it.
constexpr const char* kStopJob = "Stop";

}  // namespace

int32_t CurrentProcess() { return current_process; }

BaseDriver::BaseDriver() { main_kernel_.kernel_id = 1; }

Driver::~Driver() { StopWorkers(); }

bool Driver::IsMaster() const { return current_process == 1; }

// Process 1 is the main kernel and workers start at 2, so process 3 is worker_kernels_[1]. With
// three workers the valid range is 1 to 4; 0 throws.
SingleKernel& Driver::KernelOf(uint64_t process) {
  if (process == 1) return main_kernel_;
  if (process >= 2 && process <= worker_kernels_.size() + 1) return *worker_kernels_[process - 2];
  throw DriverException("Out of range kernel index");
}

void Driver::JoinAll() {
  // Joining a thread twice throws, so this expects all workers to be still joinable.
  for (std::thread& worker : worker_threads_) worker.join();
}

void Driver::PostJob(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    job_name_ = name;
  }
  // Notified after the lock is gone, so a woken worker can take the mutex at once.
  job_condition_.notify_all();
}

// Runs the caller's share first, then waits until each worker has finished the posted job or a
// process has failed.
void Driver::Synchronise(std::function<void()> function) {
  try {
    function();
  } catch (...) {
    StoreException();
  }
  std::unique_lock<std::mutex> lock(state_mutex_);
  job_condition_.wait(lock, [this] {
    // A failure ends the wait even if some workers are not done, since those may never finish.
    // Without workers the list is empty and the wait ends at once.
    if (stored_exception_) return true;
    for (bool done : done_)
      if (!done) return false;
    return true;
  });
  if (stored_exception_) {
    const std::exception_ptr failure = stored_exception_;
    const uint64_t failing = failing_process_;
    // Workers need this mutex to notice the failure and leave, so joining them while holding it
    // would deadlock.
    lock.unlock();
    kernel::Messenger::Error(main_kernel_, 1, "Process ", failing, " had to interrupt");
    JoinAll();
    std::rethrow_exception(failure);
  }
  // The name and the done flags are reset under one lock. If a worker saw its flag cleared while
  // the name was still set, it would run the same job again.
  job_name_.clear();
  std::fill(done_.begin(), done_.end(), false);
  lock.unlock();
  kernel::Messenger::Info(main_kernel_, 1, "Processes synchronised");
}

void Driver::RunOnKernel(std::function<void(SingleKernel&)> function) { function(KernelOf(current_process)); }

void Driver::Exclusive(std::function<void()> function) {
  // The mutex is not recursive, so function must not call Exclusive or ExclusiveWithKernel itself.
  std::lock_guard<std::mutex> lock(exclusive_mutex_);
  function();
}

void Driver::ExclusiveWithKernel(std::function<void(SingleKernel&)> function) {
  std::lock_guard<std::mutex> lock(exclusive_mutex_);
  function(main_kernel_);
}

void Driver::Upload(uint64_t to, SingleKernel& kernel) {
  const uint64_t from = static_cast<uint64_t>(current_process);
  if (to == from) throw DriverException("Cannot upload to the same process");
  kernel::Messenger::Info(kernel, 1, "Uploading process ", from, " to process ", to, " ...");
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Only a note on the board, no data is copied. The receiver later reads the sender's kernel
    // directly, so the sender must not change it in the meantime.
    upload_board_[{from, to}] = true;
  }
  upload_condition_.notify_all();
}

void Driver::UploadCurrent(uint64_t to) { Upload(to, KernelOf(current_process)); }

// Blocks until the sender has posted for this process, then returns the sender's own kernel by
// reference. After process 3 uploads to 1, Download(3) on the master finds {3, 1} and returns the
// kernel of process 3.
SingleKernel& Driver::Download(uint64_t from) {
  const uint64_t here = static_cast<uint64_t>(current_process);
  if (from == here) throw DriverException("Cannot download on the same process");
  std::unique_lock<std::mutex> lock(state_mutex_);
  upload_condition_.wait(lock, [&] { return stored_exception_ || upload_board_.count({from, here}) != 0; });
  if (stored_exception_) {
    lock.unlock();
    kernel::Messenger::Error(KernelOf(here), 1, "Interruption needed");
    throw DriverException();
  }
  lock.unlock();
  kernel::Messenger::Info(KernelOf(here), 1, "Downloading process ", from, " from process ", here, " ...");
  lock.lock();
  // Removing the note makes the next download wait for a new upload.
  upload_board_.erase({from, here});
  lock.unlock();
  return KernelOf(from);
}

void Driver::Resize(kernel::Bank& bank, uint64_t count) {
  const uint64_t current = worker_threads_.size() + 1;
  kernel::Messenger::Info(main_kernel_, 1, "Resizing processes from ", current, " to ", count, " ...");
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // One flag per worker, as the master has none: a count of 4 gives 3 flags. The test for 0
    // keeps the unsigned subtraction from wrapping.
    done_.assign(count > 0 ? count - 1 : 0, false);
    stored_exception_ = nullptr;
    failing_process_ = 0;
  }
  if (current >= count) return;
  // All kernels exist before the first thread starts, because running workers index this vector
  // while a further push_back could move it.
  for (uint64_t i = current + 1; i <= count; ++i)
    worker_kernels_.push_back(std::make_unique<SingleKernel>(main_kernel_.context.user_params));
  // The bank is captured by reference and has to outlive the workers.
  for (uint64_t i = current + 1; i <= count; ++i)
    worker_threads_.emplace_back([this, &bank, i] { WorkerMain(bank, i); });
}

// Must be called from a catch block, where the current exception is available. The first failure
// is kept and later ones are dropped.
void Driver::StoreException() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!stored_exception_) {
      stored_exception_ = std::current_exception();
      failing_process_ = static_cast<uint64_t>(current_process);
    }
  }
  job_condition_.notify_all();
  // Processes may be waiting for a job or for an upload, so both conditions are woken.
  upload_condition_.notify_all();
}

void Driver::CheckInterruption() {
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    failed = static_cast<bool>(stored_exception_);
  }
  if (!failed) return;
  kernel::Messenger::Error(KernelOf(current_process), 1, "Interruption needed");
  throw DriverException();
}

bool Driver::HasJoinableWorkers() const {
  for (const std::thread& worker : worker_threads_)
    if (worker.joinable()) return true;
  return false;
}

// Workers still running after a failure outside a synchronisation are ended and joined, so that no thread outlives
// the driver.
void Driver::StopWorkers() {
  // After a failed synchronisation the workers are already joined, and nothing remains to be done
  // here.
  if (!HasJoinableWorkers()) return;
  // A stored failure wakes every waiting worker and ends it, whatever it was waiting for.
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!stored_exception_) stored_exception_ = std::make_exception_ptr(DriverException());
  }
  job_condition_.notify_all();
  upload_condition_.notify_all();
  for (std::thread& worker : worker_threads_)
    if (worker.joinable()) worker.join();
}

void Driver::WorkerMain(kernel::Bank& bank, uint64_t process) {
  try {
    // Comes first because KernelOf, IsMaster and StoreException identify the thread by this value.
    current_process = static_cast<int32_t>(process);
    SingleKernel& kernel = KernelOf(process);
    kernel.kernel_id = process;
    kernel.context.message_callback = main_kernel_.context.message_callback;
    kernel.context.message_data = main_kernel_.context.message_data;
    const size_t bit = process - 2;
    for (;;) {
      kernel::Messenger::Info(kernel, 1, "Waiting for job ...");
      std::string job;
      {
        std::unique_lock<std::mutex> lock(state_mutex_);
        // The flag keeps a finished worker from taking the same job again while its name is still
        // posted.
        job_condition_.wait(lock, [&] { return stored_exception_ || (!job_name_.empty() && !done_[bit]); });
        job = job_name_;
      }
      // The wait also ends on a failure, in which case this throws instead of running a job.
      CheckInterruption();
      const bool stop = job == kStopJob;
      if (stop) {
        kernel::Messenger::Info(kernel, 1, "Stop needed");
      } else {
        kernel::Messenger::Info(kernel, 1, "New job received : ", job);
        bank.RunJob(job);
        kernel::Messenger::Info(kernel, 1, "Job done");
      }
      {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // Set for the stop job too, so a synchronisation does not wait for a worker that has left.
        done_[bit] = true;
      }
      job_condition_.notify_all();
      if (stop) return;
    }
  } catch (...) {
    StoreException();
  }
}

}  // namespace ovrin::threads

namespace ovrin::kernel {

// Stops the workers while the scheduler's own members still exist; the base destructor then finds
// nothing left to join.
Scheduler::~Scheduler() { StopWorkers(); }

std::function<void()> Scheduler::NewAlgo(Algorithm* algorithm, ProgressCallback progress) {
  // Keeps plain pointers to the scheduler and the algorithm, so both must outlive the returned
  // function. On a worker it returns without doing anything.
  return [this, algorithm, progress] {
    if (!IsMaster()) return;
    algorithm->SetCallback(progress);
    algorithm->Execute();
    Messenger::Info(main_kernel(), 1, "Waiting for synchronisation");
  };
}

}  // namespace ovrin::kernel
