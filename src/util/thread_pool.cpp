/*
 * Passes jobs through two lists under one mutex: `submit` queues them in `waiting_`, a worker
 * takes one out, runs it unlocked and puts it in `done_`, and `next_done` collects it.
 * `uncollected_` counts jobs from submission to collection, so the collector knows when nothing is
 * left to wait for.
 */
#include "util/thread_pool.h"

#include <algorithm>

namespace {

void run(const vx_thread_callback& callback) {
  // The host's status is dropped, and the guard keeps an exception from leaving the thread.
  if (callback.function) vx_guard([&] { return callback.function(callback.user_data); });
}

}  // namespace

vx_thread_pool::vx_thread_pool(int worker_count, vx_thread_callback on_start, vx_thread_callback on_stop)
    : on_start_(on_start), on_stop_(on_stop), most_workers_(std::max(worker_count, 0)) {
  // Reserved now so that recording a thread that already runs cannot fail for lack of memory.
  workers_.reserve(most_workers_);
}

vx_thread_pool::~vx_thread_pool() { stop(); }

// Under the lock.
bool vx_thread_pool::start_worker() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t worker;
  const bool started = pthread_attr_setstacksize(&attributes, worker_stack_bytes) == 0 &&
                       pthread_create(&worker, &attributes, &vx_thread_pool::worker_main, this) == 0;
  pthread_attr_destroy(&attributes);
  if (started) workers_.push_back(worker);  // within the reserved capacity
  return started;
}

void* vx_thread_pool::worker_main(void* pool) {
  static_cast<vx_thread_pool*>(pool)->work();
  return nullptr;
}

void vx_thread_pool::submit(job_function function, void* argument) {
  const std::lock_guard lock(mutex_);
  waiting_.push_back({function, argument});
  // Each waiting job has an idle worker of its own, which may not have woken up yet.
  if (waiting_.size() > idle_ && workers_.size() < most_workers_ && !start_worker()) {
    // The lock is still held, so the last node is the job just added.
    waiting_.pop_back();
    throw std::bad_alloc();
  }
  ++uncollected_;
  job_queued_.notify_one();
}

void* vx_thread_pool::next_done() {
  std::unique_lock lock(mutex_);
  if (uncollected_ == 0) return nullptr;
  job_done_.wait(lock, [this] { return !done_.empty(); });
  void* argument = done_.front().argument;
  done_.pop_front();
  --uncollected_;
  return argument;
}

void vx_thread_pool::cancel_waiting() {
  const std::lock_guard lock(mutex_);
  // Without this, `next_done` would wait for jobs that never run. Those running or done must still
  // be collected.
  uncollected_ -= waiting_.size();
  waiting_.clear();
}

void vx_thread_pool::work() {
  run(on_start_);
  std::unique_lock lock(mutex_);
  for (vx_job_list running;;) {
    ++idle_;
    job_queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    --idle_;
    // An empty queue here means that the pool is stopping; while jobs remain, a stopping worker
    // goes on running them.
    if (waiting_.empty()) break;
    // Moves the node itself, so that finishing a job needs no memory.
    running.splice(running.end(), waiting_, waiting_.begin());
    lock.unlock();
    running.front().function(running.front().argument);
    lock.lock();
    done_.splice(done_.end(), running);
    job_done_.notify_one();
  }
  lock.unlock();
  run(on_stop_);
}

void vx_thread_pool::stop() {
  {
    // Released before the joins, because workers need the mutex to finish.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  job_queued_.notify_all();
  for (const pthread_t worker : workers_) pthread_join(worker, nullptr);
  workers_.clear();
}
