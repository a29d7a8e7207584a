// The window's tests need a QApplication; without a display they use Qt's
// offscreen platform.

#include <gtest/gtest.h>

#include "app/QtToolkit.h"
#include "coders/MessageCoders.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  RegisterMessageCoders();
  ::testing::InitGoogleTest(&argc, argv);
  PochtaApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
