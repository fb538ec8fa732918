// Every failure inside the volume kernel travels as an exception until the bridge, a parameter setter or the workflow
// catches it. The kernel's own form one family: a root that carries a message, and one tagged class per area whose
// message begins with the area's tag.
#pragma once

#include <exception>
#include <string>

namespace ovrin::kernel {

class BaseException : public std::exception {
 public:
  BaseException() = default;
  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
};

// Supplies the constructor step "tag : text" of the tagged class T.
template <class T>
class Exception : public BaseException {
 protected:
  Exception() = default;
  explicit Exception(const char* text) { message.append(T::kTag).append(" : ").append(text ? text : ""); }
};

#define OVRIN_TAGGED_EXCEPTION(Name, Tag)                                     \
  class Name : public Exception<Name> {                                       \
   public:                                                                    \
    static constexpr const char* kTag = Tag;                                  \
    explicit Name(const char* text) : Exception<Name>(text) {}                \
    explicit Name(const std::string& text) : Exception<Name>(text.c_str()) {} \
  }

class KernelException : public Exception<KernelException> {
 public:
  static constexpr const char* kTag = "OvrinKernel-Exception";
  explicit KernelException(const char* text) : Exception<KernelException>(text) {}
  explicit KernelException(const std::string& text) : Exception<KernelException>(text.c_str()) {}
  // Wraps an inner failure: its message, a line feed, then this tag and the prefix.
  KernelException(const BaseException& inner, const char* prefix) {
    message.append(inner.what()).append("\n").append(kTag).append(" : ").append(prefix);
  }
};

OVRIN_TAGGED_EXCEPTION(UserParamsException, "OvrinKernelUserParams-Exception");
OVRIN_TAGGED_EXCEPTION(BridgeException, "OvrinKernelBridge-Exception");
OVRIN_TAGGED_EXCEPTION(ImportException, "OvrinKernelImport-Exception");

class SingleKernel;

// Turns the status of a procedural store routine into an exception: -5 is std::bad_alloc, any other non-zero value
// the kernel's legacy error.
void ThrowOnLegacyError(const SingleKernel& kernel, int status);

}  // namespace ovrin::kernel

namespace ovrin::threads {

class DriverException : public kernel::Exception<DriverException> {
 public:
  static constexpr const char* kTag = "OvrinDriverThreads-Exception";
  DriverException() = default;  // an empty message: the failure was reported where it happened
  explicit DriverException(const char* text) : kernel::Exception<DriverException>(text) {}
};

}  // namespace ovrin::threads

namespace ovrin::vertex {

class VertexException : public kernel::Exception<VertexException> {
 public:
  static constexpr const char* kTag = "OvrinVertex-Exception";
  explicit VertexException(const char* text) : kernel::Exception<VertexException>(text) {}
};

}  // namespace ovrin::vertex

class OvrinCoreException : public ovrin::kernel::Exception<OvrinCoreException> {
 public:
  static constexpr const char* kTag = "OvrinCore-Exception";
  explicit OvrinCoreException(const char* text) : ovrin::kernel::Exception<OvrinCoreException>(text) {}
};

#undef OVRIN_TAGGED_EXCEPTION
