#pragma once

#include <concepts>
#include <type_traits>

// A set of the flags named by the enumeration E, whose values are bit masks.
template <class E>
class vx_flags {
 public:
  using word = std::underlying_type_t<E>;

  constexpr vx_flags() = default;
  template <std::same_as<E>... More>
  constexpr vx_flags(E flag, More... more) : bits_((static_cast<word>(flag) | ... | static_cast<word>(more))) {}

  static constexpr vx_flags from_bits(word bits) {
    vx_flags flags;
    flags.bits_ = bits;
    return flags;
  }
  constexpr word bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }

  // The arguments are flags or sets of flags.
  constexpr bool any(auto... flags) const { return (bits_ & mask(flags...)) != 0; }
  constexpr bool all(auto... flags) const { return (bits_ & mask(flags...)) == mask(flags...); }
  constexpr bool none(auto... flags) const { return !any(flags...); }
  constexpr void set(auto... flags) { bits_ |= mask(flags...); }
  constexpr void clear(auto... flags) { bits_ &= static_cast<word>(~mask(flags...)); }
  constexpr void assign(vx_flags flags, bool on) { on ? set(flags) : clear(flags); }

  friend constexpr vx_flags operator|(vx_flags a, vx_flags b) { return from_bits(a.bits_ | b.bits_); }
  friend constexpr vx_flags operator&(vx_flags a, vx_flags b) { return from_bits(a.bits_ & b.bits_); }
  friend constexpr bool operator==(vx_flags, vx_flags) = default;

 private:
  static constexpr word mask(auto first, auto... more) { return (vx_flags(first).bits_ | ... | vx_flags(more).bits_); }

  word bits_ = 0;
};
