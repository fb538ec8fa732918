#include "volume/kernel/user_params.h"

#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"

namespace ovrin::kernel {
namespace {

constexpr const char* kOverwriting = "\nOverwriting parameter with default value.";

// No exception leaves a setter, not even one of the report itself.
template <class... Parts>
void report(SingleKernel& kernel, const Parts&... parts) noexcept {
  try {
    Messenger::Error(kernel, 1, parts...);
  } catch (...) {
  }
}

// Stores a real that must be positive; a refusal is reported on the kernel and keeps the field as it was.
void set_positive(SingleKernel& kernel, Setting<double>& field, double value, const char* name) noexcept {
  try {
    if (!(value > 0)) throw UserParamsException(name);
    field = value;
  } catch (const UserParamsException& refusal) {
    report(kernel, "An error occurred while setting parameter.\n", refusal.what(), kOverwriting);
  } catch (...) {
    report(kernel, "An unknown error occurred while setting parameter.\n", kOverwriting);
  }
}

}  // namespace

void UserParams::SetDebugPrefix(const char* value) { DebugPrefix = std::string(value ? value : ""); }

void UserParams::SetNumericalResolution(SingleKernel& kernel, double value) {
  set_positive(kernel, NumericalResolution, value, "NumericalResolution");
}

void UserParams::SetVolumeMinSize(SingleKernel& kernel, double value) {
  set_positive(kernel, VolumeMinSize, value, "VolumeMinSize");
}

void UserParams::SetVolumeMaxSize(SingleKernel& kernel, double value) {
  set_positive(kernel, VolumeMaxSize, value, "VolumeMaxSize");
}

}  // namespace ovrin::kernel
