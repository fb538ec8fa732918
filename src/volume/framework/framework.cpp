/*
 * Holds the out-of-line parts of the framework types: node counts, reference release, moves of
 * topological values, and messages that keep their own copy of text and data.
 */
#include "volume/framework/framework.h"

namespace {

// Nodes of each element code, 1 to 14.
constexpr int kNodeCounts[] = {0, 2, 3, 3, 6, 4, 9, 4, 10, 8, 27, 6, 18, 5, 14};

}  // namespace

int QARMshNodeCount(int32_t code) { return code >= 1 && code <= 14 ? kNodeCounts[code] : 0; }

// The object may be gone on return, so no member can be touched after the delete.
void QARMshBase::Release() {
  if (--references_ == 0) delete this;
}

QARMshTopoValue::QARMshTopoValue(QARMshTopoValue&& other) noexcept
    : number(other.number), tag(other.tag), entities(other.entities) {
  // Cleared so that the container reference is released once, by the new owner.
  other.entities = nullptr;
}

QARMshTopoValue& QARMshTopoValue::operator=(QARMshTopoValue&& other) noexcept {
  if (this != &other) {
    // The reference held so far must go before it is overwritten, or it would leak.
    if (entities) entities->Release();
    number = other.number;
    tag = other.tag;
    entities = other.entities;
    other.entities = nullptr;
  }
  return *this;
}

QARMshTopoValue::~QARMshTopoValue() {
  if (entities) entities->Release();
}

void QARMshMessage::SetDescription(const char* text) { description_ = text ? text : ""; }

void QARMshMessage::SetAttachedData(int32_t count, const int32_t* integers) {
  // A null pointer or a count of 0 or less gives an empty range, which clears earlier data.
  integers_.assign(integers, integers + (integers && count > 0 ? count : 0));
}

void QARMshMessage::SetAttachedData(int32_t count, const double* reals) {
  reals_.assign(reals, reals + (reals && count > 0 ? count : 0));
}

int32_t QARMshMessage::GetAttachedData(const int32_t*& integers) const {
  integers = integers_.data();
  return static_cast<int32_t>(integers_.size());
}

int32_t QARMshMessage::GetAttachedData(const double*& reals) const {
  reals = reals_.data();
  return static_cast<int32_t>(reals_.size());
}
