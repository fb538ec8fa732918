// How the kernel speaks: information filtered by the Verbose setting, warnings and errors with a code, messages with
// attached data, the interrupt poll and the debug log. Texts are composed by a string stream with its default
// formatting under the classic locale, so a decimal comma never reaches them.
#pragma once

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "volume/framework/framework.h"
#include "volume/kernel/single_kernel.h"

namespace ovrin::kernel {

namespace Messenger {

constexpr int32_t kOrigin = 2;
constexpr int32_t kProgressCode = 9001;

template <class... Parts>
std::string Compose(const Parts&... parts) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  (text << ... << parts);
  return text.str();
}

// Whether an information line of this level passes the kernel's Verbose setting.
bool Passes(const SingleKernel& kernel, int level);

// Builds a message whose description is "pid - <kernel id> : <text>" and reports it.
void Emit(SingleKernel& kernel, int32_t code, int32_t severity, const std::string& text);
void EmitWithData(SingleKernel& kernel, int32_t code, int32_t severity, const std::string& text,
                  const std::vector<int32_t>& integers, const std::vector<double>& reals);
// Delivers a built message to the callback, and to the debug log when debugging.
void Report(SingleKernel& kernel, const QARMshMessage& message);

template <class... Parts>
void Info(SingleKernel& kernel, int level, const Parts&... parts) {
  if (Passes(kernel, level)) Emit(kernel, 0, kQARMshInformation, Compose(parts...));
}

template <class... Parts>
void Warning(SingleKernel& kernel, int32_t code, const Parts&... parts) {
  Emit(kernel, code, kQARMshWarning, Compose(parts...));
}

template <class... Parts>
void Error(SingleKernel& kernel, int32_t code, const Parts&... parts) {
  Emit(kernel, code, kQARMshError, Compose(parts...));
}

// Debug or DebugDeep; throws when they were never set.
bool IsDebug(const SingleKernel& kernel);

void SetMessageCallback(SingleKernel& kernel, MessageFunction function, void* data);
void SetInterruptCallback(SingleKernel& kernel, InterruptFunction function, void* data);
// Polls the interrupt hook; a request to stop throws "User interruption requested".
void CheckInterrupt(SingleKernel& kernel);

}  // namespace Messenger
}  // namespace ovrin::kernel
