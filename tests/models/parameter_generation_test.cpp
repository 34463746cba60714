// Every operation that writes parameter values raises the specification's
// parameter generation, the key under which the linear utility keeps the
// fixed part of a utility.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qelError.h"
#include "utility_testSupport.h"

namespace {

class ParameterGeneration : public utiltest::UtilitySpec {};

}  // namespace

TEST_F(ParameterGeneration, EveryWriterRaisesIt) {
  // A failed load ends the test here, because the writers below work on the loaded specification.
  ASSERT_NO_FATAL_FAILURE(read(
      "[Choice] CHOICE\n"
      "[Beta]\nB 0 -10 10 0\nB1 1 0 2 1\nB2 2 0 3 1\n"
      "P1 0.5 0 1 0\nP2 0.5 0 1 0\nC 0.5 -10 10 0\n"
      "[DiscreteDistributions] B < B1 ( P1 ) B2 ( P2 ) >\n"
      "[Utilities]\n1 A AV1 B * X + C * X\n2 B AV2 C * X\n"
      "[Model]\n$MNL\n",
      {"CHOICE", "AV1", "AV2", "X"}));
  qelBetaLikeParameter b2 = beta("B2");
  // The writers run in this order on one specification, each starting from what the one before it
  // left, so unscaling follows scaling.
  struct Writer {
    const char* name;
    std::function<void()> write;
  } writers[] = {
      {"copy of the records", [this]() { spec->copyParametersValue(err); }},
      {"estimation vector",
       [this]() {
         // The vector goes back unchanged, so the generation must rise on the write itself and not
         // on a change of value.
         qelVariables x = spec->getEstimatedCoefficients(err);
         spec->setEstimatedCoefficients(&x, err);
       }},
      {"writable beta vector", [this]() { spec->getPtrBetaParameters(); }},
      {"writable scale vector", [this]() { spec->getPtrScaleParameters(); }},
      {"discrete mass point",
       [this, &b2]() { spec->setDiscreteParameterValue("B", &b2, err); }},
      {"scaling",
       [this]() {
         spec->automaticScaling = qelTRUE;
         spec->scaleBetaParameters();
       }},
      {"unscaling", [this]() { spec->unscaleBetaParameters(); }},
  };
  for (const Writer& w : writers) {
    // The count is read afresh for each writer, so a rise caused by one cannot hide a missing rise
    // in the next.
    const unsigned long before = spec->getParameterGeneration();
    w.write();
    EXPECT_EQ(NULL, err) << w.name << ": " << errorText();
    EXPECT_GT(spec->getParameterGeneration(), before) << w.name;
  }
  // Reading does not.
  const unsigned long before = spec->getParameterGeneration();
  // The estimation vector writer makes this same read first, so the rise seen there must come from
  // its set.
  spec->getEstimatedCoefficients(err);
  EXPECT_EQ(before, spec->getParameterGeneration());
}
