#include "util/thread_pool.h"

namespace {

void run(const vx_thread_callback& callback) {
  if (callback.function) vx_guard([&] { return callback.function(callback.user_data); });
}

}  // namespace

vx_thread_pool::vx_thread_pool(int worker_count, vx_thread_callback on_start, vx_thread_callback on_stop)
    : on_start_(on_start), on_stop_(on_stop) {
  const vx_status started = vx_guard([&] {
    for (int i = 0; i < worker_count; ++i) workers_.emplace_back([this] { work(); });
  });
  if (started == VX_OK) return;
  stop();
  throw std::bad_alloc();
}

vx_thread_pool::~vx_thread_pool() { stop(); }

void vx_thread_pool::submit(job_function function, void* argument) {
  const std::lock_guard lock(mutex_);
  waiting_.push_back({function, argument});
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
  uncollected_ -= waiting_.size();
  waiting_.clear();
}

void vx_thread_pool::work() {
  run(on_start_);
  std::unique_lock lock(mutex_);
  for (vx_job_list running;;) {
    job_queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) break;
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
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  job_queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}
