/*
 * Hands a child run to its body before GoogleTest sees the arguments.
 */
#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
  const int child = zpc_test::RunChildIfAsked(argc, argv);
  if (child >= 0) return child;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
