#pragma once
// Runs a coder test once for each vector step the coders may take; on a
// machine without a step the test runs the next narrower one again.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "coders/IdCoder.h"

inline std::string StepName(CoderStep step) {
  switch (step) {
    case CoderStep::Plain:
      return "Plain";
    case CoderStep::Ssse3:
      return "Ssse3";
    case CoderStep::Avx512Vbmi:
      return "Avx512Vbmi";
  }
  return "Unknown";
}
inline void PrintTo(CoderStep step, std::ostream* os) { *os << StepName(step); }

class CoderStepsTest : public ::testing::TestWithParam<CoderStep> {
protected:
  void SetUp() override { SetWidestCoderStep(GetParam()); }
  void TearDown() override { SetWidestCoderStep(widest_); }

private:
  CoderStep widest_ = WidestCoderStep();
};

// Instantiates the fixture's TEST_Ps for every step.
#define POCHTA_ON_EVERY_CODER_STEP(Fixture)                                                            \
  INSTANTIATE_TEST_SUITE_P(EveryStep, Fixture,                                                         \
                           ::testing::Values(CoderStep::Plain, CoderStep::Ssse3, CoderStep::Avx512Vbmi), \
                           [](const auto& param) { return StepName(param.param); })
