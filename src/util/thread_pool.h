#pragma once

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "util/memory.h"
#include "util/status.h"

// A host callback that runs on each worker as it starts or ends. The function may be null.
struct vx_thread_callback {
  vornix_status (*function)(void* user_data) = nullptr;
  void* user_data = nullptr;
};

// Runs one batch of jobs on worker threads. Jobs start in the order of submission and finish in any order.
class vx_thread_pool {
 public:
  // It reports its failures inside its argument, and must not throw (see vx_guard).
  using job_function = void (*)(void* argument);

  // A thread that cannot be started counts as exhausted memory.
  vx_thread_pool(int worker_count, vx_thread_callback on_start, vx_thread_callback on_stop);
  vx_thread_pool(const vx_thread_pool&) = delete;

  // Runs the jobs still queued and joins the workers: declare the pool after whatever its jobs use.
  ~vx_thread_pool();

  void submit(job_function function, void* argument);

  // Waits for a finished job and answers its argument; null when every submitted job has been collected.
  void* next_done();

  // Forgets the jobs that have not started.
  void cancel_waiting();

 private:
  struct vx_job {
    job_function function;
    void* argument;
  };
  // A job's node is spliced from list to list, so a worker never allocates.
  using vx_job_list = std::list<vx_job, vx_allocator<vx_job>>;

  void work();
  void stop();

  vx_thread_callback on_start_, on_stop_;
  std::mutex mutex_;
  std::condition_variable job_queued_, job_done_;
  vx_job_list waiting_, done_;
  size_t uncollected_ = 0;
  bool stopping_ = false;
  vx_vector<std::thread> workers_;
};
