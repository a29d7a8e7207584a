// The main of the test programs: the program's own start-up steps, so that
// tests meet the registries as the program does.

#include <gtest/gtest.h>

#include "coders/MessageCoders.h"

int main(int argc, char** argv) {
  RegisterMessageCoders();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
