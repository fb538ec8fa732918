// A run in which the allocator or one of the host's callbacks goes wrong at a chosen moment.
#pragma once

#include <atomic>
#include <deque>

#include "core/cad/entities.h"
#include "robustness/scenarios.h"

enum class fault_site { allocation, poll, surface, curve, size };

enum class symptom { failure, nan, nan_derivatives };

struct fault {
  const char* name;
  fault_site site;
  symptom shows = symptom::failure;
  bool lasts = false;  // every later call goes wrong too
};

std::span<const fault> faults();

inline void PrintTo(const fault& f, std::ostream* out) { *out << f.name; }

class faulty_run : public mesher_run {
 public:
  faulty_run(const scenario& scenario, const fault& fault);

  // Meshes, with the fault at the nth call to its site, from 1.
  vornix_status compute_with_fault_at(int64_t n);
  vornix_status compute_without_fault();
  // Of the last computation.
  int64_t calls() const { return calls_; }

  // Whether the status, the messages and the mesh of the last computation tell the same story: a failure, a warning
  // that accounts for each lost face, or a whole solid like the one that a run without fault gives.
  testing::AssertionResult is_honest(vornix_status status, const mesh_report& expected) const;

 private:
  template <class Function>
  struct tap {
    faulty_run* run;
    core_callback<Function> host;
    int dimension;
  };

  void tap_evaluators();
  void set_size_maps();
  bool strikes(fault_site site);
  // What an evaluation that has filled its outputs answers, once the fault has had its chance.
  vornix_status answer(fault_site site, int dimension, std::initializer_list<double*> outputs);
  vornix_status answer_size(double wanted, double* size);
  bool reported(int number, int face) const;

  fault fault_;
  int64_t faulty_call_ = 0;
  std::atomic<int64_t> calls_ = 0;
  std::deque<tap<vornix_surface_fn>> surface_taps_;
  std::deque<tap<vornix_curve_fn>> curve_taps_;
};
