// A person's covariate under one coefficient in every utility, B_ZC * ZC:
// no probability depends on B_ZC, and each observation's score along it is
// what is left of terms that cancel, ZC - sum_j P_j ZC. In every family of
// model (logit, mixed logit, panel, latent classes, nested, cross-nested
// and network GEV logits), with the Hessian and with the BHHH matrix, the
// run says that the scores do not move along B_ZC and that it is to be
// fixed, never that the point is no maximum, and every other figure is that
// of the same model without the column, fitted by itself.

#include <cmath>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"

using drivertest::DriverTest;

namespace {

// The example's model with B_ZC * ZC added to each utility of [Utilities],
// ZC a covariate of the person (written from its id).
std::string withCommonColumn(const std::string& model) {
  std::string out;
  std::string section;
  std::string::size_type from = 0;
  while (from < model.size()) {
    std::string::size_type end = model.find('\n', from);
    if (end == std::string::npos) end = model.size();
    std::string line = model.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line[0] == '[') section = line;
    if (section == "[Utilities]" && !line.empty() && std::isdigit(line[0])) {
      line += " + B_ZC * ZC";
    }
    out += line + "\n";
    if (line == "[Beta]") out += "B_ZC 0 -1000 1000 0\n";
    if (line == "one = 1") out += "ZC = ( ID % 5 ) + 0.5 * ( ID % 3 )\n";
  }
  return out;
}

class CommonColumn : public DriverTest {
 protected:
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const char* algorithm, int bhhh) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string par = std::string("[GEV]\ngevSignificantDigitsParameters = 9\n") +
                            "gevVarCovarFromBHHH = " + std::to_string(bhhh) +
                            "\n";
    drivertest::estimate(k, "common", model, data,
                         drivertest::withAlgorithm(par, algorithm), err);
  }
};

}  // namespace

TEST_F(CommonColumn, IsNotIdentifiedInEveryFamilyBesideTheOthersOfTheModelWithoutIt) {
  const struct {
    const char* example;
    const char* algorithm;
  } families[] = {
      {"logit", "KES"},       {"nested", "CFSQP"},  {"crossnested", "CFSQP"},
      {"networkgev", "KES"},  {"mixed", "CFSQP"},   {"panel", "KES"},
      {"latentclass", "CFSQP"},
  };
  for (const auto& f : families) {
    const std::string without = drivertest::example(std::string(f.example) + ".mod");
    // The sanitizer build reads the first 400 rows: the column is common
    // to every alternative in every row, however many.
    const std::string all =
        drivertest::example(std::string(f.example) + ".dat");
    const std::string data =
        kestrumtest::sanitizedBuild ? kestrumtest::firstRows(all, 400) : all;
    ASSERT_NE(without, withCommonColumn(without)) << f.example;
    for (const int bhhh : {0, 1}) {
      SCOPED_TRACE(testing::Message() << f.example << ", " << f.algorithm
                                      << (bhhh ? ", BHHH" : ", Hessian"));
      qelKestrum alone;
      run(alone, without, data, f.algorithm, bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      ASSERT_FALSE(alone.estimationResult.isNotMaximum);
      qelModelSpec* spec = qelModelSpec::the();
      std::vector<std::string> names;
      std::vector<double> errors;
      for (unsigned long i = 0; i < spec->getNbrNonFixedParameters(); ++i) {
        if (!alone.estimationResult.hasStandardError(i)) continue;
        names.push_back(spec->getEstimatedParameterName(i));
        errors.push_back(drivertest::standardErrorOf(alone, names.back()));
      }
      ASSERT_FALSE(names.empty());
      qelKestrum k;
      run(k, withCommonColumn(without), data, f.algorithm, bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_EQ(std::vector<unsigned long>{drivertest::indexOf("B_ZC")},
                r.notIdentified);
      EXPECT_FALSE(r.isNotMaximum);
      const int said = drivertest::firstLine(screen, "scores move along B_ZC,");
      ASSERT_NE(-1, said);
      EXPECT_NE(std::string::npos,
                screen.lines[said].find("For example, fix B_ZC."));
      EXPECT_EQ(0, screen.count("not a maximum"));
      for (size_t a = 0; a < names.size(); ++a) {
        EXPECT_NEAR(errors[a], drivertest::standardErrorOf(k, names[a]),
                    2e-4 * errors[a])
            << names[a];
      }
    }
  }
}

// A constant in every utility, B_C * one: each observation's score along
// B_C is 1 - sum_j P_j, which the probabilities, summed to 1, make exactly
// 0. The words say that the scores do not move along it at all, not that
// a ratio of 0 is a part of the largest one.
TEST_F(CommonColumn, AnExactInvarianceIsSaidInWords) {
  std::string model = drivertest::example("logit.mod");
  model = drivertest::edited(model, "B_COST        0       -10     10      0",
                             "B_COST        0       -10     10      0\n"
                             "B_C           0.3     -10     10      0");
  for (const char* alt : {"COST_1", "COST_2", "COST_3"}) {
    model = drivertest::edited(model, std::string("B_COST * ") + alt,
                               std::string("B_COST * ") + alt + " + B_C * one");
  }
  for (const int bhhh : {0, 1}) {
    SCOPED_TRACE(bhhh ? "BHHH" : "Hessian");
    qelKestrum k;
    run(k, model, drivertest::example("logit.dat"), "KES", bhhh);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(std::vector<unsigned long>{drivertest::indexOf("B_C")},
              k.estimationResult.notIdentified);
    EXPECT_EQ(1, screen.count("no observation's scores move along B_C, which "
                              "the report lists (the scores do not move "
                              "along it at all, at the point and at a second "
                              "point along it"));
    EXPECT_EQ(0, screen.count("0 of its largest"));
  }
}
