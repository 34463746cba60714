// The memory of the draws: a sample takes about what its draws and data
// need (measured on the process's own peak resident size; each test case
// runs in a process of its own), and draws that the memory available
// cannot hold are refused with an error before anything is allocated.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "qelScreen.h"
#include "sample_testHelpers.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUM_MEMORY_MEASURED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUM_MEMORY_MEASURED 0
#endif
#endif
#ifndef KESTRUM_MEMORY_MEASURED
#define KESTRUM_MEMORY_MEASURED 1
#endif

using sampletest::ReadSample;

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 without it.
double statusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      std::istringstream fields(line.substr(key.size() + 1));
      double kb = 0.0;
      fields >> kb;
      return kb * 1024.0;
    }
  }
  return -1.0;
}

// Random coefficients B1 [ S1 ] ... Bn [ Sn ] on X (first half) and Y;
// those listed in [PanelData] are drawn once per person.
std::string mixedModel(int n, bool panel, unsigned long draws) {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n\n[Beta]\nASC1 0 -10 10 0\n";
  for (int i = 1; i <= n; ++i) {
    m << "B" << i << " 0 -10 10 0\nS" << i << " 1 -10 10 0\n";
  }
  m << "\n[Utilities]\n1 A1 AV1 ASC1 * one";
  for (int i = 1; i <= n / 2; ++i) m << " + B" << i << " [ S" << i << " ] * X";
  m << "\n2 A2 AV2";
  for (int i = n / 2 + 1; i <= n; ++i) {
    m << (i == n / 2 + 1 ? " " : " + ") << "B" << i << " [ S" << i << " ] * Y";
  }
  m << "\n3 A3 AV3 $NONE\n\n[Expressions]\none = 1\n\n";
  if (panel) {
    m << "[PanelData]\nID\n";
    for (int i = 1; i <= n; ++i) m << "B" << i << "_S" << i << "\n";
    m << "\n";
  }
  m << "[Draws]\n" << draws << "\n\n[Model]\n$MNL\n";
  return m.str();
}

// persons x situations rows of 7 columns.
std::string panelRows(int persons, int situations) {
  std::ostringstream d;
  d << "ID CHOICE AV1 AV2 AV3 X Y\n";
  for (int p = 1; p <= persons; ++p) {
    for (int t = 0; t < situations; ++t) {
      d << p << " " << 1 + (p + t) % 3 << " 1 1 1 " << 0.5 * t << " "
        << p % 7 << "\n";
    }
  }
  return d.str();
}

// Keeps the general messages of the channel while it lives.
class MessageCapture : public qelScreen {
 public:
  MessageCapture() {
    qelDisplay::the()->setScreenImportanceLevel(
        qelImportance(qelImportance::qelGENERAL));
    qelDisplay::the()->setUserPointer(this);
  }
  ~MessageCapture() override { qelDisplay::the()->setUserPointer(nullptr); }
  void addLogMessage(qelString text) override { lines.push_back(text); }
  // The bytes of the "Total memory: N Kb" line; -1 without it.
  double totalMemory() const {
    for (const std::string& line : lines) {
      std::string::size_type at = line.find("Total memory: ");
      if (at != std::string::npos) {
        return std::stod(line.substr(at + 14)) * 1024.0;
      }
    }
    return -1.0;
  }
  std::vector<std::string> lines;
};

// Limits the process's address space to `bytes` more than it uses, so
// that the memory available is the same on every machine.
bool leaveAddressSpaceOf(unsigned long bytes) {
  struct rlimit limit;
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || !(statm >> pages)) return false;
  limit.rlim_cur =
      pages * static_cast<unsigned long>(sysconf(_SC_PAGE_SIZE)) + bytes;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

class SampleMemory : public ReadSample {
 protected:
  // Reads the model and the data and returns the growth of the peak
  // resident size over the resident size before the sample was read.
  double peakGrowth(const std::string& model, const std::string& data) {
    kestrumtest::writeFile("sample.dat", data);
    kestrumtest::writeFile("model.mod", model);
    qelModelSpec* spec = qelModelSpec::the();
    spec->readDataHeader(err);
    EXPECT_EQ(nullptr, err);
    spec->readFile("model.mod", err);
    EXPECT_EQ(nullptr, err);
    uniform.reset(new qelUnixUniform(9021967));
    normal.reset(new qelNormalWichura());
    rectangular.reset(new qelCenteredUniform());
    normal->setUniform(uniform.get());
    rectangular->setUniform(uniform.get());
    sample.reset(new qelSample());
    // The peak so far is forgotten where the kernel allows it.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const double before = statusBytes("VmRSS");
    {
      MessageCapture messages;
      sample->readDataFile(normal.get(), rectangular.get(), err);
      reported = messages.totalMemory();
    }
    EXPECT_EQ(nullptr, err) << err->describe();
    return statusBytes("VmHWM") - before;
  }
  // What the reader reported as its total memory.
  double reported = -1.0;
};

}  // namespace

TEST_F(SampleMemory, MixedSampleTakesItsDrawsAndData) {
  if (!KESTRUM_MEMORY_MEASURED || statusBytes("VmHWM") < 0) {
    GTEST_SKIP() << "the resident size cannot be measured here";
  }
  // 2,000 observations, 1,000 draws of 2 coefficients, 7 data columns.
  const double draws = 2000.0 * 1000 * 2 * 8;
  const double data = 2000.0 * 7 * 8;
  const double growth = peakGrowth(mixedModel(2, false, 1000), panelRows(2000, 1));
  EXPECT_EQ(2000UL, sample->getSampleSize());
  EXPECT_GT(growth, draws * 0.9);  // the draws are really there
  // The statistics line tells what the sample holds.
  EXPECT_GT(reported, draws);
  EXPECT_LT(reported, 1.1 * growth);
  EXPECT_LT(growth, 1.5 * (draws + data)) << growth / (draws + data);

}

TEST_F(SampleMemory, PanelDrawsAreHeldOncePerIndividual) {
  if (!KESTRUM_MEMORY_MEASURED || statusBytes("VmHWM") < 0) {
    GTEST_SKIP() << "the resident size cannot be measured here";
  }
  // 361 individuals x 12 situations, 1,000 draws of 6 panel coefficients.
  const double draws = 361.0 * 1000 * 6 * 8;
  const double data = 361.0 * 12 * 7 * 8;
  const double growth = peakGrowth(mixedModel(6, true, 1000), panelRows(361, 12));
  EXPECT_EQ(361UL, sample->getSampleSize());
  EXPECT_GT(growth, draws * 0.9);
  EXPECT_GT(reported, draws);
  EXPECT_LT(reported, 1.1 * growth);
  EXPECT_LT(growth, 1.5 * (draws + data)) << growth / (draws + data);

}

// Draws beyond the memory available are an error naming the number of
// draws and the size, before any row is read, whether one observation or
// only the whole sample is too large; never an abort. The process's address
// space is limited to 256 MB more than it uses, so that the limit is the
// same on every machine.
TEST_F(SampleMemory, DrawsBeyondTheMemoryAreRefused) {
  if (!KESTRUM_MEMORY_MEASURED) {
    GTEST_SKIP() << "the sanitizers need the whole address space";
  }
  ASSERT_TRUE(leaveAddressSpaceOf(256UL << 20));

  // One observation alone: 100,000,000 draws of a panel and an own
  // coefficient, 800,000,000 bytes each, stored, and the reader's working
  // records: twice the observation's own draws and once the panel draws.
  const char* model1 =
      "[Choice]\nCHOICE\n\n"
      "[Beta]\nASC1 0 -10 10 0\nB_X 0 -10 10 0\nB_X_S 1 -10 10 0\n"
      "B_Y 0 -10 10 0\nB_Y_S 1 -10 10 0\n\n"
      "[Utilities]\n"
      "1 A1 AV1 ASC1 * one + B_X [ B_X_S ] * X\n"
      "2 A2 AV2 B_Y { B_Y_S } * Y\n"
      "3 A3 AV3 $NONE\n\n"
      "[Expressions]\none = 1\n\n"
      "[PanelData]\nID\nB_X_B_X_S\n\n"
      "[Draws]\n100000000\n\n"
      "[Model]\n$MNL\n";
  qelError* e = read(model1, panelRows(3, 1));
  ASSERT_NE(nullptr, e);
  const std::string text = e->describe();
  EXPECT_EQ(0U, text.find("Error: 100000000 draws of 2 random coefficients "
                          "need 4000000000 bytes to read one observation, "
                          "more than the "))
      << text;
  EXPECT_NE(std::string::npos, text.find("Reduce the number of draws"));
  EXPECT_EQ(0UL, sample->getSampleSize());

  // Each row fits, the sample does not: 1,000,000 draws of 2 coefficients
  // take 16 MB a row, and the 100 rows are refused before the first one is
  // read (nothing of that size is allocated).
  delete err;
  err = NULL;
  SetUp();
  sample.reset();
  e = read(mixedModel(2, false, 1000000), panelRows(100, 1));
  ASSERT_NE(nullptr, e);
  const std::string grown = e->describe();
  EXPECT_EQ(0U, grown.find("Error: The sample of 100 observations with "
                           "1000000 draws of 2 random coefficients needs 1632"))
      << grown;
  EXPECT_NE(std::string::npos, grown.find(" bytes of memory available"));
  EXPECT_EQ(0UL, sample->getSampleSize());
}

// Panel draws of 2,000,000 draws (16 MB a person): the whole sample is
// measured before any row is read, on the persons that the exclusion keeps
// rather than on the rows. 20 persons (320 MB) are refused at once; the 10
// that ID <= 10 keeps (160 MB, with the reader's record within the 256 MB
// left to the process) are read. The rows alone (60 of them) would have
// refused both.
TEST_F(SampleMemory, TheWholeSampleIsMeasuredOnWhatTheExclusionKeeps) {
  if (!KESTRUM_MEMORY_MEASURED) {
    GTEST_SKIP() << "the sanitizers need the whole address space";
  }
  ASSERT_TRUE(leaveAddressSpaceOf(256UL << 20));

  const std::string model = mixedModel(1, true, 2000000);
  const double before = statusBytes("VmHWM");
  qelError* e = read(model, panelRows(20, 3));
  ASSERT_NE(nullptr, e);
  const std::string text = e->describe();
  EXPECT_EQ(0U, text.find("Error: The sample of 60 observations and 20 "
                          "individuals with 2000000 draws of 1 random "
                          "coefficients needs 3360"))
      << text;
  EXPECT_EQ(0UL, sample->getSampleSize());
  // Nothing of a person's size was allocated.
  EXPECT_LT(statusBytes("VmHWM") - before, 8.0e6);

  delete err;
  err = NULL;
  SetUp();
  sample.reset();
  std::string kept = model;
  kept.replace(kept.find("[PanelData]"), 0, "[Exclude]\nID > 10\n\n");
  e = read(kept, panelRows(20, 3));
  EXPECT_EQ(nullptr, e) << e->describe();
  EXPECT_EQ(10UL, sample->getSampleSize());
}

// The whole-sample bound counts the data rows as the reader splits them:
// a file whose lines end with a lone "\r" is refused before its first row
// is read with the same need as its "\n" copy, not row by row once the
// memory has run out.
TEST_F(SampleMemory, CarriageReturnRowsAreCountedForTheSampleBound) {
  if (!KESTRUM_MEMORY_MEASURED) {
    GTEST_SKIP() << "the sanitizers need the whole address space";
  }
  ASSERT_TRUE(leaveAddressSpaceOf(256UL << 20));

  const std::string model = mixedModel(2, false, 1000000);
  const std::string lf = panelRows(100, 1);
  std::string cr = lf;
  std::replace(cr.begin(), cr.end(), '\n', '\r');
  std::vector<std::string> needs;
  for (const std::string& data : {lf, cr}) {
    delete err;
    err = NULL;
    SetUp();
    sample.reset();
    qelError* e = read(model, data);
    ASSERT_NE(nullptr, e);
    const std::string text = e->describe();
    EXPECT_EQ(0U, text.find("Error: The sample of 100 observations with "))
        << text;
    needs.push_back(text.substr(0, text.find(", more than")));
    EXPECT_EQ(0UL, sample->getSampleSize());
  }
  EXPECT_EQ(needs[0], needs[1]);
}
