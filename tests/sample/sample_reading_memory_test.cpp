// Resident memory of a read sample, from the process's own figures (each
// test case runs in a process of its own): the stored sample stays within
// twice the size of its values as doubles plus the observations' fixed
// records, and the "Total memory" line of the reading tells the truth.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "qelImportance.h"
#include "qelScreen.h"
#include "sample_testHelpers.h"

using sampletest::ReadSample;

namespace {

const unsigned long nRows = 200000;
const int nAttributes = 14;
const int nColumns = 4 + nAttributes;

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      return std::atol(line.c_str() + key.size() + 1);
    }
  }
  return -1;
}

// Keeps the value of the "Total memory: ... Kb" message.
class MemoryLine : public qelScreen {
 public:
  void addLogMessage(qelString text) override {
    const std::string::size_type at = text.find("Total memory: ");
    if (at != std::string::npos) {
      kilobytes = std::atof(text.c_str() + at + 14);
    }
  }
  double kilobytes = -1.0;
};

void writeData(const char* name) {
  std::ofstream out(name);
  out << "CHOICE AV1 AV2 AV3";
  for (int k = 1; k <= nAttributes; ++k) out << " X" << k;
  out << "\n";
  char cell[32];
  for (unsigned long r = 0; r < nRows; ++r) {
    out << (1 + r % 3) << " 1 1 1";
    for (int k = 0; k < nAttributes; ++k) {
      std::snprintf(cell, sizeof(cell), " %.3f",
                    static_cast<double>((r * 7919 + k * 104729) % 100000) /
                        97.0);
      out << cell;
    }
    out << "\n";
  }
}

std::string model() {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n\n[Beta]\nASC1 0 -10 10 0\nASC2 0 -10 10 0\n";
  for (int k = 1; k <= nAttributes; ++k) m << "B" << k << " 0 -10 10 0\n";
  m << "\n[Utilities]\n1 A1 AV1 ASC1 * one";
  for (int k = 1; k <= 5; ++k) m << " + B" << k << " * X" << k;
  m << "\n2 A2 AV2 ASC2 * one";
  for (int k = 6; k <= 10; ++k) m << " + B" << k << " * X" << k;
  m << "\n3 A3 AV3 B11 * X11";
  for (int k = 12; k <= nAttributes; ++k) m << " + B" << k << " * X" << k;
  m << "\n\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  return m.str();
}

}  // namespace

TEST_F(ReadSample, ReadSampleStaysWithinItsMemoryBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own memory hides the sample's";
#endif
  qelDisplay::the()->setLogImportanceLevel(qelImportance::qelWARNING);
  qelDisplay::the()->setScreenImportanceLevel(qelImportance::qelGENERAL);
  MemoryLine memoryLine;
  qelDisplay::the()->setUserPointer(&memoryLine);
  writeData("sample.dat");
  kestrumtest::writeFile("model.mod", model());
  qelModelSpec* spec = qelModelSpec::the();
  spec->readDataHeader(err);
  ASSERT_EQ(NULL, err);
  spec->readFile("model.mod", err);
  ASSERT_EQ(NULL, err);
  sample.reset(new qelSample());

  const long before = statusKb("VmRSS");
  ASSERT_GT(before, 0);
  sample->readDataFile(NULL, NULL, err);
  ASSERT_EQ(NULL, err);
  const long after = statusKb("VmRSS");
  const long peak = statusKb("VmHWM");
  qelDisplay::the()->setUserPointer(NULL);
  ASSERT_EQ(nRows, sample->getSampleSize());

  const double values = nRows * nColumns * sizeof(qelReal) / 1024.0;
  // Without panel data every row is an individual of its own: its record
  // and the observation's are the fixed fields of the row.
  const double records =
      nRows * (sizeof(qelObservationData) + sizeof(qelIndividualData)) /
      1024.0;
  const double budget = 2.0 * values + records;
  EXPECT_LT(after - before, budget)
      << "values " << values << " Kb, records " << records << " Kb";
  // The reading needs no more than the sample it builds, a block of the
  // file and the growth of the store's list of individuals.
  EXPECT_LT(peak - before, 1.25 * budget);
  // The reported total is the memory the sample took, within a tenth.
  ASSERT_GT(memoryLine.kilobytes, 0.0);
  EXPECT_NEAR(after - before, memoryLine.kilobytes, 0.1 * (after - before));
}
