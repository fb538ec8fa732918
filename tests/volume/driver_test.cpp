// The hand-over of kernels between the processes of the kernel's driver, run as one algorithm of a workflow.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "volume/kernel/exceptions.h"
#include "volume/kernel/scheduler.h"

namespace {

using ovrin::kernel::Algorithm;
using ovrin::kernel::Scheduler;
using ovrin::kernel::SingleKernel;

struct hand_over_log {
  std::atomic<uint64_t> downloaded_by_worker{0}, downloaded_by_master{0};
  std::atomic<bool> failed_download{false}, downloading{false};
  bool fail_third = false;
};

// Process 3 hands its kernel to process 2, which hands its own to the master; with fail_third, process 3 fails
// once process 2 waits for it, and that download gives up.
class hand_over : public Algorithm {
 public:
  static constexpr const char* kName = "Test-HandOver";
  hand_over(Scheduler& scheduler, hand_over_log& log) : Algorithm(scheduler), log_(log) {}
  const char* Name() const override { return kName; }
  void StartJob(Scheduler&) override {}
  void StopJob(Scheduler&) override {}
  void DoJob(Scheduler& scheduler) override {
    switch (ovrin::threads::CurrentProcess()) {
      case 3:
        if (log_.fail_third) {
          while (!log_.downloading) std::this_thread::yield();
          throw ovrin::kernel::KernelException("third process fails");
        }
        scheduler.UploadCurrent(2);
        scheduler.UploadCurrent(2);  // one entry per pair: the second upload changes nothing
        break;
      case 2:
        log_.downloading = true;
        try {
          log_.downloaded_by_worker = scheduler.Download(3).kernel_id;
        } catch (const ovrin::threads::DriverException&) {
          log_.failed_download = true;
          throw;
        }
        scheduler.UploadCurrent(1);
        break;
      default:
        log_.downloaded_by_master = scheduler.Download(2).kernel_id;
        EXPECT_THROW(scheduler.Download(1), ovrin::threads::DriverException);
    }
  }

 private:
  hand_over_log& log_;
};

void run_hand_over(Scheduler& scheduler, hand_over_log& log) {
  ovrin::kernel::UserParams& params = scheduler.main_kernel().context.user_params;
  params.SetDebug(false);
  params.SetDebugDeep(false);
  params.ProcessCount = 3;
  scheduler.workflow.bank().Register(hand_over::kName, [&log](Scheduler& s) {
    return std::make_unique<hand_over>(s, log);
  });
  scheduler.workflow.Add(std::make_unique<hand_over>(scheduler, log));
  scheduler.workflow.Run();
}

TEST(VolumeDriver, KernelsPassFromProcessToProcess) {
  Scheduler scheduler;
  hand_over_log log;
  ASSERT_NO_THROW(run_hand_over(scheduler, log));
  EXPECT_EQ(log.downloaded_by_worker, 3u);
  EXPECT_EQ(log.downloaded_by_master, 2u);
  EXPECT_FALSE(scheduler.HasJoinableWorkers());
}

TEST(VolumeDriver, ADownloadGivesUpWhenItsSourceFails) {
  Scheduler scheduler;
  hand_over_log log;
  log.fail_third = true;
  EXPECT_THROW(run_hand_over(scheduler, log), ovrin::kernel::BaseException);
  EXPECT_TRUE(log.failed_download);
  EXPECT_EQ(log.downloaded_by_worker, 0u);
  EXPECT_FALSE(scheduler.HasJoinableWorkers());
}

}  // namespace
