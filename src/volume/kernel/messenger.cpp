/*
 * Builds kernel messages and delivers them to the host's callback and, when debugging, to a log
 * file. The information, warning and error helpers all come down to EmitWithData, which builds the
 * message, and Report, which sends it out; information lines pass the Verbose filter first.
 * Callbacks, parameters and the log live in the kernel's context, so each kernel has a log of its
 * own.
 */
#include "volume/kernel/messenger.h"

#include "volume/kernel/exceptions.h"

namespace ovrin::kernel::Messenger {
namespace {

// The highest information level that passes each Verbose value; unset lets levels 0 and 1 through.
int highest_level(const Setting<int>& verbose) {
  if (!verbose) return 1;
  if (*verbose == 0) return 0;
  if (*verbose == 1) return 1;
  return 2;
}

int32_t sent_severity(int32_t severity) {
  return severity == kQARMshWarning || severity == kQARMshError ? severity : kQARMshInformation;
}

std::string description(const SingleKernel& kernel, const std::string& text) {
  return Compose("pid - ", kernel.kernel_id, " : ", text);
}

// Runs at the first message reported while debugging. Prefix "run" and kernel 2 give
// run_kernel_2.log, emptied if it exists. The classic locale keeps a decimal point in the attached
// reals.
void open_log(SingleKernel& kernel) {
  const UserParams& params = kernel.context.user_params;
  if (!params.DebugPrefix) throw KernelException("No default for debug prefix");
  kernel.context.debug_log.open(Compose(*params.DebugPrefix, "_kernel_", kernel.kernel_id, ".log"),
                                std::ios::out | std::ios::trunc);
  kernel.context.debug_log.imbue(std::locale::classic());
}

const char* severity_prefix(int32_t severity) {
  if (severity == kQARMshError) return "[Ovrin-ERROR] ";
  if (severity == kQARMshWarning) return "[Ovrin-WARNING] ";
  return "[Ovrin-] ";
}

void write_entry(std::ofstream& log, const QARMshMessage& message) {
  log << severity_prefix(message.Severity());
  // Code 0 means a message without a code, as Info sends, so origin and code are left out.
  if (message.Code() != 0) log << message.Origin() << ' ' << message.Code() << ' ';
  log << message.GetDescription();
  const int32_t* integers = nullptr;
  if (const int32_t n = message.GetAttachedData(integers); n > 0) {
    log << "\nMessage I : " << n << ' ';
    for (int32_t i = 0; i < n; ++i) log << integers[i] << ' ';
  }
  const double* reals = nullptr;
  if (const int32_t n = message.GetAttachedData(reals); n > 0) {
    log << "\nMessage D : " << n << ' ';
    for (int32_t i = 0; i < n; ++i) log << reals[i] << ' ';
  }
  log << '\n';
  log.flush();
}

}  // namespace

bool Passes(const SingleKernel& kernel, int level) {
  return level <= highest_level(kernel.context.user_params.Verbose);
}

void Emit(SingleKernel& kernel, int32_t code, int32_t severity, const std::string& text) {
  EmitWithData(kernel, code, severity, text, {}, {});
}

void EmitWithData(SingleKernel& kernel, int32_t code, int32_t severity, const std::string& text,
                  const std::vector<int32_t>& integers, const std::vector<double>& reals) {
  QARMshMessage message;
  // Kept in a named local because SetDescription gets a bare pointer; this way the text lives
  // until Report has returned.
  const std::string described = description(kernel, text);
  message.SetOrigin(kOrigin);
  message.SetCode(code);
  message.SetDescription(described.c_str());
  message.SetSeverity(sent_severity(severity));
  if (!integers.empty()) message.SetAttachedData(static_cast<int32_t>(integers.size()), integers.data());
  if (!reals.empty()) message.SetAttachedData(static_cast<int32_t>(reals.size()), reals.data());
  Report(kernel, message);
}

void Report(SingleKernel& kernel, const QARMshMessage& message) {
  KernelContext& context = kernel.context;
  // The callback runs before the debug test, which throws when Debug was never set, so the host
  // has the message by then. The pointer is to the caller's object and holds good just for the
  // call.
  if (context.message_callback) context.message_callback(&message, context.message_data);
  if (!IsDebug(kernel)) return;
  if (!context.debug_log.is_open()) open_log(kernel);
  write_entry(context.debug_log, message);
}

bool IsDebug(const SingleKernel& kernel) {
  const UserParams& params = kernel.context.user_params;
  if (!params.Debug) throw KernelException("No default for debug");
  // Debug set to true settles it; DebugDeep has to be set just when Debug is false.
  if (*params.Debug) return true;
  if (!params.DebugDeep) throw KernelException("No default for debug deep");
  return *params.DebugDeep;
}

void CheckInterrupt(SingleKernel& kernel) {
  const KernelContext& context = kernel.context;
  if (!context.interrupt_callback) return;
  // Starts at 0, so a hook that returns 0 and leaves the status alone lets the work go on; a
  // non-zero result, or status 1 or 2, stops it.
  int32_t status = 0;
  const int32_t result = context.interrupt_callback(&status, context.interrupt_data);
  if (result != 0 || status == 1 || status == 2) throw KernelException("User interruption requested");
}

void SetMessageCallback(SingleKernel& kernel, MessageFunction function, void* data) {
  kernel.context.message_callback = function;
  kernel.context.message_data = data;
}

void SetInterruptCallback(SingleKernel& kernel, InterruptFunction function, void* data) {
  kernel.context.interrupt_callback = function;
  kernel.context.interrupt_data = data;
}

}  // namespace ovrin::kernel::Messenger
