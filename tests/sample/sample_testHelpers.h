#ifndef KESTRUM_SAMPLE_TEST_HELPERS_H
#define KESTRUM_SAMPLE_TEST_HELPERS_H

// A sample read from a model text and a data text, through the same chain
// as a run: data headers, model file, then the rows.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qelCenteredUniform.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelNormalWichura.h"
#include "qelParameters.h"
#include "qelSample.h"
#include "qelUnixUniform.h"
#include "testSupport.h"

namespace sampletest {

// Every stored field of two observations agree.
inline void expectSameObservation(const qelObservationData& a,
                           const qelObservationData& b) {
  EXPECT_EQ(a.choice, b.choice);
  EXPECT_EQ(a.weight, b.weight);
  EXPECT_EQ(a.aggWeight, b.aggWeight);
  EXPECT_EQ(a.isLast, b.isLast);
  EXPECT_EQ(a.holdsMissingCode, b.holdsMissingCode);
  EXPECT_EQ(a.group, b.group);
  EXPECT_EQ(a.id, b.id);
  ASSERT_EQ(a.attributes.size(), b.attributes.size());
  for (std::size_t i = 0; i < a.attributes.size(); ++i) {
    EXPECT_EQ(a.attributes[i].value, b.attributes[i].value);
  }
  EXPECT_EQ(a.availability, b.availability);
  EXPECT_EQ(a.draws, b.draws);
  EXPECT_EQ(a.massAtZero, b.massAtZero);
  EXPECT_EQ(a.unifDrawsForSnpPolynomial, b.unifDrawsForSnpPolynomial);
  // The draws as the likelihood reads them, panel draws included.
  ASSERT_EQ(a.drawLayout == nullptr, b.drawLayout == nullptr);
  if (a.drawLayout == nullptr) return;
  ASSERT_TRUE(*a.drawLayout == *b.drawLayout);
  for (unsigned long r = 1; r <= a.drawLayout->getNumberOfDraws(); ++r) {
    for (unsigned long k = 0; k < a.drawLayout->getNbrDrawAttributes(); ++k) {
      EXPECT_EQ(a.getDraw(r, k), b.getDraw(r, k)) << r << " " << k;
      EXPECT_EQ(a.isDrawAtZero(r, k), b.isDrawAtZero(r, k)) << r << " " << k;
    }
  }
}

class ReadSample : public ::testing::Test {
 protected:
  void SetUp() override {
    qelFileNames::the()->resetProcessState();
    qelModelSpec::the(qelTRUE);
  }
  void TearDown() override {
    delete err;
    err = NULL;
  }

  // Reads the model and the data (file "sample.dat"); the sample is then
  // read with pseudo-random draws. Returns the error of the first failing
  // step, or NULL.
  qelError* read(const std::string& model, const std::string& data) {
    kestrumtest::writeFile("sample.dat", data);
    kestrumtest::writeFile("model.mod", model);
    qelModelSpec* spec = qelModelSpec::the();
    spec->readDataHeader(err);
    if (err != NULL) return err;
    spec->readFile("model.mod", err);
    if (err != NULL) return err;
    uniform.reset(new qelUnixUniform(9021967));
    normal.reset(new qelNormalWichura());
    rectangular.reset(new qelCenteredUniform());
    normal->setUniform(uniform.get());
    rectangular->setUniform(uniform.get());
    sample.reset(new qelSample());
    sample->readDataFile(normal.get(), rectangular.get(), err);
    return err;
  }

  // The statistics file of the reading.
  std::string statistics() {
    qelError* e = NULL;
    std::string name = qelFileNames::the()->getStaFile(e);
    delete e;
    return kestrumtest::readFile(name);
  }

  qelError* err = NULL;
  std::unique_ptr<qelUnixUniform> uniform;
  std::unique_ptr<qelNormalWichura> normal;
  std::unique_ptr<qelCenteredUniform> rectangular;
  std::unique_ptr<qelSample> sample;
};

// How often `part` stands in `text`.
inline std::size_t occurrences(const std::string& text,
                               const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// A model with three alternatives over the columns of `columns` below.
inline std::string mnlModel(const std::string& extraSections) {
  return "[Choice]\nCHOICE\n\n"
         "[Beta]\nASC1 0 -10 10 0\nASC2 0 -10 10 1\nB_X 0 -10 10 0\n\n"
         "[Utilities]\n"
         "1 A1 AV1 ASC1 * one + B_X * X\n"
         "2 A2 AV2 ASC2 * one + B_X * X\n"
         "3 A3 AV3 B_X * Y\n\n"
         "[Expressions]\none = 1\n\n" +
         extraSections + "\n[Model]\n$MNL\n";
}

}  // namespace sampletest

#endif
