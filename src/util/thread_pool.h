#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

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

  // The stack of each worker. The deepest job of the library, with the host's evaluations that it calls, takes a small
  // share of it; the system's default, often four times as much, would keep a pool of the largest size that the
  // options allow from fitting a bounded address space.
  static constexpr size_t worker_stack_bytes = size_t{2} << 20;

  // At most `worker_count` workers, each started when a job finds no idle one: a batch of fewer jobs has fewer.
  vx_thread_pool(int worker_count, vx_thread_callback on_start, vx_thread_callback on_stop);
  vx_thread_pool(const vx_thread_pool&) = delete;

  // Runs the jobs still queued and joins the workers: declare the pool after whatever its jobs use.
  ~vx_thread_pool();

  // A worker that cannot be started counts as exhausted memory; the job is then not submitted.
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

  static void* worker_main(void* pool);
  void work();
  bool start_worker();
  void stop();

  vx_thread_callback on_start_, on_stop_;
  std::mutex mutex_;
  std::condition_variable job_queued_, job_done_;
  vx_job_list waiting_, done_;
  size_t uncollected_ = 0;
  size_t idle_ = 0;  // workers waiting for a job
  bool stopping_ = false;
  size_t most_workers_;
  vx_vector<pthread_t> workers_;
};
