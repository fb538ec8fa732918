// The covering combinations: one image for each extremity trial point, none claimed twice, and two extremities that
// take each other doing so both ways. They are walked as an odometer, the last extremity turning fastest, in which two
// extremities that depend on each other turn together.
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"

namespace {

const int* partner_of(const dravel_recovery& work, int j) { return work.partners.find(j); }

int image_at(const dravel_recovery& work, int j, int choice) { return work.trials[j].images[choice]; }

// The index of the first extremity at which the test fails, and the highest index whose choice that failure depends
// on; -1 when the combination covers.
struct test_result {
  bool conflict = false;
  int decided_by = -1;
};

test_result test(dravel_recovery& work) {
  const int n = work.extremities;
  std::fill(work.active.begin(), work.active.end(), 0);
  for (int j = 0; j < n; ++j) {
    // A side-2 extremity already claimed as an image keeps its own choice out of the test.
    if (j >= work.side1_extremities && work.active[j]) continue;
    const int i = image_at(work, j, work.choice[j]);
    if (i > 0) {
      if (work.active[i - 1]) return {true, j};
      work.active[i - 1] = 1;
    }
    work.active[j] = 1;
  }
  for (int j = 0; j < n; ++j) {
    const int i = image_at(work, j, work.choice[j]);
    if (i <= n && image_at(work, i - 1, work.choice[i - 1]) != j + 1) return {false, std::max(j, i - 1)};
  }
  return {};
}

bool is_free(const dravel_recovery& work, int j) { return work.fixed[j] <= 0; }

// Answers true when every digit wrapped.
bool advance(dravel_recovery& work) {
  for (int j = work.extremities - 1; j >= 0; --j) {
    if (!is_free(work, j)) {
      if (j == 0) return true;
      continue;
    }
    const int* partner = partner_of(work, j);
    if (work.choice[j] + 1 < work.trials[j].image_count) {
      if (partner && *partner < j) {
        if (work.choice[*partner] == 0) {
          work.choice[j] = 0;
          continue;
        }
        work.choice[j] = 1;
        return false;
      }
      ++work.choice[j];
      if (partner && *partner > j) work.choice[*partner] = 1;
      return false;
    }
    if (j == 0) return true;
    work.choice[j] = 0;
  }
  return true;
}

// Every combination that agrees with this one up to `decided_by` fails in the same way: they come next in the
// odometer's order, so it moves to the last of them, from which the next advance carries past them all.
void skip_failing_block(dravel_recovery& work, int decided_by) {
  for (int j = work.extremities - 1; j > decided_by; --j) {
    if (!is_free(work, j)) continue;
    const int* partner = partner_of(work, j);
    work.choice[j] = partner && *partner <= decided_by ? work.choice[*partner] : work.trials[j].image_count - 1;
  }
}

void set_partner_pairs_to_second(dravel_recovery& work) {
  for (int j = work.extremities - 1; j >= 0; --j) {
    const int* partner = partner_of(work, j);
    if (is_free(work, j) && partner && *partner > j) work.choice[j] = work.choice[*partner] = 1;
  }
}

void reset_free_choices(dravel_recovery& work) {
  for (int j = 0; j < work.extremities; ++j) {
    if (is_free(work, j)) work.choice[j] = 0;
  }
}

}  // namespace

vx_status dravel_periodicity_prepare_combinations(dravel_recovery& work) {
  const int n = work.extremities;
  for (int j = 0; j < n; ++j) {
    if (work.trials[j].image_count <= 1) continue;
    const dravel_trial_point& first = work.trial(image_at(work, j, 0));
    if (first.image_count == 1 && first.images[0] == j + 1) work.choice[j] = 0, work.fixed[j] = 1;
  }
  for (int j = 0; j < n; ++j) {
    const int k = image_at(work, j, 0);
    if (k > n) continue;
    const int m = image_at(work, k - 1, 0);
    if (m > n || m == j + 1) continue;
    // The first image of j's first image is a third extremity: j must take its second.
    if (work.trials[j].image_count < 2) {
      dravel_info(*work.model, 5,
                  "Not possible to find a good combination. Check the periodicity and rerun with other periodic "
                  "tolerance and split sensibility\n");
      work.model->periodicity->failed = true;
      return VX_ERROR;
    }
    work.choice[j] = 1;
    work.fixed[j] = 1;
  }
  work.partners = vx_int_map(10);
  for (int j = 0; j < n; ++j) {
    if (work.trials[j].image_count != 2) continue;
    const int k = image_at(work, j, 0);
    if (k <= n && work.trial(k).image_count == 2) {
      work.partners.set(j, k - 1);
      work.partners.set(k - 1, j);
    }
  }
  return VX_OK;
}

int dravel_periodicity_next_combination(dravel_recovery& work, dravel_combination_mode mode) {
  if (mode == dravel_combination_mode::pairs_second) set_partner_pairs_to_second(work);
  if (mode == dravel_combination_mode::advance && advance(work)) return 1;
  for (;;) {
    const test_result result = test(work);
    if (result.decided_by < 0) return 0;
    if (result.conflict && mode == dravel_combination_mode::pairs_second) reset_free_choices(work);
    if (mode == dravel_combination_mode::advance) skip_failing_block(work, result.decided_by);
    mode = dravel_combination_mode::advance;
    if (advance(work)) return 1;
  }
}

bool dravel_edges_bis_next_pair(dravel_recovery& work, dravel_entry& entry, int& a, int& b) {
  const vx_int_array& points = entry.points;
  const int count = vx_count(points);
  const auto active = [&](int position) { return work.active[points[position] - 1] != 0; };
  const int row = work.done_pairs.find_row(entry.number);
  for (int i = 0; i + 1 < count; ++i) {
    if (!active(i)) continue;
    int j = i + 1;
    while (j < count && !active(j)) ++j;
    if (j == count) return false;
    if (entry.done[j]) continue;
    const vx_pair pair{points[i], points[j]};
    if (row != 0 &&
        (work.done_pairs.contains(entry.number, pair) || work.done_pairs.contains(entry.number, pair.reversed()))) {
      continue;
    }
    entry.done[i] = entry.done[j] = 1;
    a = pair.a;
    b = pair.b;
    return true;
  }
  return false;
}
