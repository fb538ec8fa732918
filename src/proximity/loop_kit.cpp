#include "proximity/loop_kit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "util/thread_pool.h"

namespace {

constexpr int kHilbertBits = 21;  // per axis: three fit in a 64-bit key
constexpr int kBlockSize = 1024;  // items that a thread takes at a time

// The curve position of a point of the integer grid (Skilling's transposition).
uint64_t hilbert_key(std::array<uint32_t, 3> x) {
  const uint32_t top = 1u << (kHilbertBits - 1);
  for (uint32_t q = top; q > 1; q >>= 1) {
    const uint32_t p = q - 1;
    for (int i = 0; i < 3; ++i) {
      if (x[i] & q) {
        x[0] ^= p;
      } else {
        const uint32_t t = (x[0] ^ x[i]) & p;
        x[0] ^= t, x[i] ^= t;
      }
    }
  }
  for (int i = 1; i < 3; ++i) x[i] ^= x[i - 1];
  uint32_t t = 0;
  for (uint32_t q = top; q > 1; q >>= 1) {
    if (x[2] & q) t ^= q - 1;
  }
  for (uint32_t& c : x) c ^= t;

  uint64_t key = 0;
  for (int bit = kHilbertBits - 1; bit >= 0; --bit) {
    for (int i = 0; i < 3; ++i) key = (key << 1) | ((x[i] >> bit) & 1u);
  }
  return key;
}

// A coordinate that is no number, or that an infinite box makes none, counts as the low end of its axis.
uint32_t grid_coordinate(double x, double low, double extent) {
  constexpr double kLast = (1u << kHilbertBits) - 1;
  if (!(extent > 0)) return 0;
  const double scaled = std::clamp((x - low) / extent, 0.0, 1.0) * kLast;
  return scaled >= 0 ? static_cast<uint32_t>(scaled) : 0;
}

struct keyed {
  uint64_t key;
  int point;
};

constexpr int kPointsPerPoll = 1 << 8;
constexpr int kDigitBits = 8;

// By key, points of one key in the order they come: a stable sort by digits, lowest first, which asks `poll` as it
// goes. Digits that all keys share cost no pass.
vx_status sort_by_key(vx_vector<keyed>& order, const vx_loop_poll& poll) {
  constexpr int kDigits = 1 << kDigitBits;
  if (order.empty()) return VX_OK;
  vx_vector<keyed> sorted(order.size());
  uint64_t differing = 0;
  for (const keyed& k : order) differing |= k.key ^ order.front().key;
  for (int shift = 0; shift < 3 * kHilbertBits; shift += kDigitBits) {
    if (((differing >> shift) & (kDigits - 1)) == 0) continue;
    std::array<size_t, kDigits + 1> start{};
    for (const keyed& k : order) ++start[((k.key >> shift) & (kDigits - 1)) + 1];
    for (int d = 1; d <= kDigits; ++d) start[d] += start[d - 1];
    for (size_t i = 0; i < order.size(); ++i) {
      const keyed& k = order[i];
      sorted[start[(k.key >> shift) & (kDigits - 1)]++] = k;
      if ((i + 1) % kPointsPerPoll == 0) VX_TRY(poll(kPointsPerPoll));
    }
    order.swap(sorted);
  }
  return VX_OK;
}

}  // namespace

int vx_loop_kit::declare_type(int count) {
  if (count < 0) return 0;
  const vx_status status = vx_guard([&] { type_sizes_.push_back(count); });
  return status == VX_OK ? vx_count(type_sizes_) : 0;
}

// Threads take blocks of items in turn; the calling thread is thread 0 and takes its share.
vx_status vx_loop_kit::launch(int type, body_function body, void* argument) const {
  if (type < 1 || type > vx_count(type_sizes_) || !body) return VX_ERROR;
  const int count = type_sizes_[type - 1];
  std::atomic<int64_t> next = 1;
  const auto work = [&](int thread) {
    for (int64_t first; (first = next.fetch_add(kBlockSize)) <= count;) {
      body(static_cast<int>(first), static_cast<int>(std::min<int64_t>(first + kBlockSize - 1, count)), thread,
           argument);
    }
  };
  const int helper_count = std::min(thread_count_, 1 + count / kBlockSize) - 1;
  if (helper_count <= 0) {
    work(0);
    return VX_OK;
  }
  return vx_guard([&] {
    using share = decltype(work);
    struct helper {
      const share* run;
      int thread;
    };
    vx_vector<helper> helpers;
    for (int t = 1; t <= helper_count; ++t) helpers.push_back({&work, t});
    vx_thread_pool pool(helper_count, {}, {});
    for (helper& h : helpers) {
      pool.submit([](void* a) { (*static_cast<helper*>(a)->run)(static_cast<helper*>(a)->thread); }, &h);
    }
    work(0);
    while (pool.next_done()) {
    }
  });
}

vx_status vx_loop_kit::hilbert_order(int count, const box3& box, const double* points, int* table, vx_loop_poll poll) {
  if (count < 0 || (count > 0 && (!points || !table))) return VX_ERROR;
  return vx_guard([&] {
    vx_vector<keyed> order(count);
    const vec3 extent = box.extent();
    for (int k = 1; k <= count; ++k) {
      const vec3 p = vec3::load(points + 3 * k);
      order[k - 1] = {hilbert_key({grid_coordinate(p.x, box.min.x, extent.x), grid_coordinate(p.y, box.min.y, extent.y),
                                   grid_coordinate(p.z, box.min.z, extent.z)}),
                      k};
      if (k % kPointsPerPoll == 0) VX_TRY(poll(kPointsPerPoll));
    }
    VX_TRY(sort_by_key(order, poll));
    for (int position = 1; position <= count; ++position) table[order[position - 1].point] = position;
    return VX_OK;
  });
}
