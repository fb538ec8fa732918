/*
 * Drives one mesher session on behalf of a test. Messages arrive through a callback and are copied
 * into a list, which the log and the message queries read. The input is given once, by set_mesh or
 * by the first compute, and later computes reuse it with whatever options were added.
 */
#include "support/mesher_run.h"

#include <stdexcept>

namespace {

constexpr int kProgressMessage = 3009001;

}  // namespace

mesher_run::mesher_run() {
  vornix_context_set_banner(context(), VORNIX_BANNER_OFF);
  // The callback keeps this pointer, so the object has to stay at its address.
  vornix_context_set_message_callback(context(), record, this);
  session_ = vornix_kelvra_session_new(context());
}

// The delegated constructor has finished by the time the name is looked up, so the destructor
// still deletes the session if this throws.
mesher_run::mesher_run(std::string_view builtin_name) : mesher_run() {
  const example::builtin_model* builtin = example::find_builtin_model(builtin_name);
  if (!builtin) throw std::invalid_argument("no such built-in model");
  builtin->build(model);
}

// Runs before the members are destroyed, so the context outlives its session.
mesher_run::~mesher_run() { vornix_kelvra_session_delete(session_); }

void mesher_run::set(const mesher_options& options) {
  for (const auto& [name, value] : options) {
    // An expectation, not an assertion: the remaining options are still set after a refusal.
    EXPECT_EQ(vornix_kelvra_set_param(session_, name, value.c_str()), VORNIX_OK) << name << "=" << value;
  }
}

vornix_dcad* mesher_run::dcad() {
  if (!dcad_) dcad_ = vornix_dcad_new(model.cad());
  return dcad_;
}

vornix_status mesher_run::set_mesh(vornix_mesh* mesh) {
  const vornix_status status = vornix_kelvra_set_mesh(session_, mesh);
  // A refused mesh leaves this false, and compute then falls back to the model.
  has_input_ = status == VORNIX_OK;
  return status;
}

vornix_status mesher_run::compute(const mesher_options& options) {
  set(options);
  // A DCAD, once created, takes precedence over the plain model. If the session refuses the input,
  // the flag stays false and the next compute tries again.
  if (!has_input_) {
    const vornix_status status =
        dcad_ ? vornix_kelvra_set_dcad(session_, dcad_) : vornix_kelvra_set_cad(session_, model.cad());
    if (status != VORNIX_OK) return status;
    has_input_ = true;
  }
  return vornix_kelvra_compute_mesh(session_);
}

vornix_mesh* mesher_run::mesh() const {
  vornix_mesh* result = nullptr;
  vornix_kelvra_get_mesh(session_, &result);
  return result;
}

std::vector<recorded_message> mesher_run::messages(int number) const {
  std::vector<recorded_message> found = messages_;
  std::erase_if(found, [&](const recorded_message& message) { return message.number != number; });
  return found;
}

std::string mesher_run::log() const {
  std::string text;
  for (const recorded_message& message : messages_) {
    if (message.number != kProgressMessage) text += message.text;
  }
  return text;
}

vornix_status mesher_run::record(vornix_message* message, void* run) {
  int number = 0, integer_count = 0, real_count = 0;
  const char* text = nullptr;
  const int* integers = nullptr;
  const double* reals = nullptr;
  vornix_message_get_number(message, &number);
  vornix_message_get_text(message, &text);
  vornix_message_get_integer_data(message, &integers, &integer_count);
  vornix_message_get_real_data(message, &reals, &real_count);

  mesher_run& self = *static_cast<mesher_run*>(run);
  // Guards overlapping callbacks only. The readers take no lock, so call them when no compute is
  // running.
  const std::lock_guard guard(self.messages_lock_);
  // Text and numbers are copied, so the record does not depend on the message after the callback
  // returns.
  self.messages_.push_back({number, text, {integers, integers + integer_count}, {reals, reals + real_count}});
  return VORNIX_OK;
}
