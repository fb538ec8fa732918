#include <gtest/gtest.h>

#include "fuzz/script.h"

namespace {

TEST(FuzzScripts, DescribeModelsAndDamageThem) {
  const script_result box = run_script("box 0 0 0 1 1 1");
  const script_result open = run_script("box 0 0 0 1 1 1; drop_face 2");
  const script_result fine = run_script("box 0 0 0 1 1 1; physical_map 3 0 0.05 0.05");
  for (const script_result& result : {box, open, fine}) EXPECT_EQ(result.status, VORNIX_OK) << result.log;
  EXPECT_GT(open.elements, 0);
  EXPECT_LT(open.elements, box.elements);
  EXPECT_GT(fine.elements, 4 * box.elements);
}

}  // namespace
