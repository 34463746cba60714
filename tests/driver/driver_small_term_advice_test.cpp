// The advice for an end whose gradient is largest along a coefficient with
// a standard error far above its size follows what sizes that
// coefficient's terms (qelNotMaximumAdvice::termSizeOf): the data as the
// rows hold them (scale them), coefficients (start or bound those, never
// scale the data), or nothing at all (the advice of the other causes).

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelNotMaximumAdvice.h"
#include "testSupport.h"

using drivertest::DriverTest;
using Through = qelNotMaximumAdvice::TermSize::Through;

namespace {

// INC runs from 20 to 120, so with P at -4 the factor INC ^ P goes from about 6e-06 down to 5e-09,
// while X and Z stay between 1 and 5.
const char* const rows =
    "ID CHOICE X Z INC\n"
    "1 1 2 3 40\n"
    "2 2 1 5 80\n"
    "3 1 4 2 20\n"
    "4 2 3 1 120\n"
    "5 2 2 2 60\n";

// Alternative 2's linear part `linear` and the generalized utilities
// `general` ("2 ..." lines), with the coefficients `betas` beside ASC.
std::string model(const std::string& betas, const std::string& linear,
                  const std::string& general, const std::string& more) {
  // `betas` must end its last line with a newline, since the next section's header follows it. The
  // caller's `linear` has to place ASC itself, as only its declaration is written here.
  std::string m = "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\n" + betas +
                  "\n[Utilities]\n1 A1 one $NONE\n2 A2 one " + linear + "\n\n";
  // A case without generalized utilities gets no section header at all, rather than an empty
  // section.
  if (!general.empty()) m += "[GeneralizedUtilities]\n" + general + "\n\n";
  // `more` must hold whole sections, each closed by a blank line, because it is pasted in as it
  // stands. `one` is an expression and not a column of the rows.
  return m + more + "[Expressions]\none = 1\n\n[Draws]\n5\n\n[Model]\n$MNL\n";
}

class SmallTermAdvice : public DriverTest {
 protected:
  // GoogleTest calls this once per test, but both tests load several models, so they also call it
  // by hand before a further load.
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// Each way of writing a coefficient's terms: what sizes them, the
// coefficients named beside it, and the advice's words at an end whose
// gradient is largest along it.
TEST_F(SmallTermAdvice, TheAdviceFollowsWhatSizesTheTerms) {
  // The factor goes with the standard error of 6.6e6 set below, whose nearest power of ten is
  // 1e+07. Data times 1e+07 and coefficient divided by 1e+07 leave the product, and so the
  // utility, unchanged. The closing words check that the general advice still follows.
  const std::string scale =
      "Scale the data that it multiplies (multiply them by about 1e+07, and "
      "divide its value and bounds by the same, so that it is near 1). Start "
      "from other values";
  const struct {
    const char* name;
    std::string betas;
    std::string linear;
    // Unlike `linear`, which is always put in alternative 2, this text carries its own alternative
    // number, so a case can place a term in alternative 1.
    std::string general;
    std::string more;
    // The name passed both to termSizeOf and as the steepest coefficient; it must be one that the
    // case's `betas` declare.
    const char* asked;
    // When a coefficient has terms of both kinds, Coefficients is expected: with B * X in
    // alternative 2 and B * INC ^ P in alternative 1, the advice must speak of the second.
    Through through;
    // Matched as a substring, so an entry may be the whole advice or just the words that set the
    // case apart.
    std::string advice;  // empty: no advice of the coefficient at all
  } cases[] = {
      {"a column of [Utilities]", "B 0 -10 10 0\n", "ASC * one + B * X", "",
       "", "B", Through::Data, scale},
      {"a random coefficient's spread", "B_M 0 -10 10 0\nB 1 -10 10 0\n",
       "ASC * one + B_M [ B ] * X", "", "", "B", Through::Data, scale},
      {"a product and a quotient of data", "B 0 -10 10 0\n", "ASC * one",
       "2 ASC * one + B * X * Z / 100", "", "B", Through::Data, scale},
      {"a power of another coefficient",
       "B 0 -10 10 0\nP -4 -10 10 0\n", "ASC * one",
       "2 ASC * one + B * INC ^ P", "", "B", Through::Coefficients,
       "Its term B * ( INC ^ P ), in the utility of alternative 2, is small "
       "through P (now -4), not through the data as the rows hold them, and "
       "scaling them would not mend it: start P from other values, or bound "
       "it, in the section [Beta] of m.mod, so that the term is not made "
       "small, or try another optimiser (gevAlgo = \"SOLVOPT\", \"CFSQP\" or "
       "\"DONLP2\")."},
      {"an exponential of another coefficient",
       "B 0 -10 10 0\nG -3 -10 10 0\n", "ASC * one",
       "2 ASC * one + B * exp( G * X )", "", "B", Through::Coefficients,
       "is small through G (now -3), not through the data"},
      {"a product with another coefficient",
       "B 0 -10 10 0\nG 0.001 -10 10 0\n", "ASC * one",
       "2 ASC * one + B * G * X", "", "B", Through::Coefficients,
       "is small through G (now 0.001), not through the data as the rows "
       "hold them, and scaling them would not mend it: start G from other "
       "values, or bound it"},
      {"its own exponential", "B -20 -30 10 0\n", "ASC * one",
       "2 ASC * one + exp( B ) * X", "", "B", Through::Coefficients,
       "is small through the value of B itself, not through the data as the "
       "rows hold them, and scaling them would not mend it: start B from "
       "other values, or bound it"},
      {"a power of a fixed coefficient", "B 0 -10 10 0\nP -4 -10 10 1\n",
       "ASC * one", "2 ASC * one + B * INC ^ P", "", "B",
       Through::Coefficients,
       "is small through P (now -4), not through the data as the rows hold "
       "them, and scaling them would not mend it: fix P at another value, "
       "in the section [Beta] of m.mod"},
      {"data in one utility, a power in another",
       "B 0 -10 10 0\nP -4 -10 10 0\n", "ASC * one + B * X",
       "1 B * INC ^ P", "", "B", Through::Coefficients,
       "Its term B * ( INC ^ P ), in the utility of alternative 1, is small "
       "through P (now -4)"},
      // The power sizes the term of the coefficient beside it too.
      {"the power itself", "B 0 -10 10 0\nP -4 -10 10 0\n", "ASC * one",
       "2 ASC * one + B * INC ^ P", "", "P", Through::Coefficients,
       "is small through B (now 0), not through the data"},
      {"a Box-Cox factor of a random coefficient",
       "B 0 -10 10 0\nS 1 -10 10 0\nL -3 -10 10 0\n", "ASC * one",
       "2 ASC * one + B [ S ] * ( ( INC / 100 ) ^ L - 1 ) / L", "", "B",
       Through::Coefficients,
       "is small through L (now -3), not through the data"},
      {"a class's mass point", "B_1 0 -10 10 0\nB_2 0 -10 10 0\n"
       "W1 0.5 0 1 0\nW2 0.5 0 1 0\n",
       "ASC * one + B * X", "",
       "[DiscreteDistributions]\nB < B_1 ( W1 ) B_2 ( W2 ) >\n\n", "B_2",
       Through::Data, scale},
      // A class probability multiplies no data: the other causes advise.
      {"a class probability", "B_1 0 -10 10 0\nB_2 0 -10 10 0\n"
       "W1 0.5 0 1 0\nW2 0.5 0 1 0\n",
       "ASC * one + B * X", "",
       "[DiscreteDistributions]\nB < B_1 ( W1 ) B_2 ( W2 ) >\n\n", "W1",
       Through::Nothing, ""},
  };
  // The names are used for the wording: the expected "in the section [Beta] of m.mod" depends on
  // the second one.
  const qelNotMaximumAdvice::Files files = {"m.par", "m.mod", "m.res"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    qelKestrum k;
    writeAndLoad(k, "m", model(c.betas, c.linear, c.general, c.more), rows,
                 "[GEV]\ngevScreenPrintLevel = 1\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    // Reads the specification that the load just above put in place, so it has to come after
    // writeAndLoad and before the next pass loads another model.
    const qelNotMaximumAdvice::TermSize size =
        qelNotMaximumAdvice::termSizeOf(*qelModelSpec::the(), c.asked);
    EXPECT_EQ(static_cast<int>(c.through), static_cast<int>(size.through));

    // No estimation is run: the result and the steepest coefficient are filled in by hand, so the
    // wording depends on the model's form and these figures, not on where an optimiser stops.
    qelEstimationResult r;
    r.diagnostic = "Convergence reached...";
    r.isNotMaximum = qelTRUE;
    r.optimalityMeasure = 0.958;
    qelNotMaximumAdvice::Steepest steepest;
    steepest.name = c.asked;
    steepest.value = 0.5;
    steepest.standardError = 6.6e6;
    const std::string warning = qelNotMaximumAdvice::forAlgorithm("KES")
                                    .warning("Opt", r, files, &steepest);
    // Both checks are needed: the scaling advice also ends with ". Start from other values", so
    // only the absence of "largest along" shows that no coefficient was named.
    if (c.advice.empty()) {
      EXPECT_EQ(std::string::npos, warning.find("largest along")) << warning;
      EXPECT_NE(std::string::npos, warning.find(". Start from other values"))
          << warning;
      continue;
    }
    EXPECT_NE(std::string::npos,
              warning.find("The gradient is largest along " +
                           std::string(c.asked) +
                           ", whose standard error with the others held, "
                           "6.6e+06, is far above its size"))
        << warning;
    EXPECT_NE(std::string::npos, warning.find(c.advice)) << warning;
    // Checked in both directions: the scaling advice must appear for Data and must be absent for
    // Coefficients, even when the expected fragment was found.
    EXPECT_EQ(c.through == Through::Data,
              warning.find("Scale the data") != std::string::npos)
        << warning;
  }
}

// A run on 3,000 rows whose bus utility holds B_INC * INC ^ P, INC from 10
// to 150 and the choices drawn with B_INC = 30, P = -1: KES started at
// P = -4 ends short where INC ^ P is 1e-4 to 1e-9, with its gradient
// largest along B_INC. The warning names P, never the data's scale; P
// bounded above -2, as it advises, the run reaches the maximum.
TEST_F(SmallTermAdvice, ARunWhosePowerWentNegativeIsToldToMoveThePower) {
  std::istringstream logit(drivertest::example("logit.dat"));
  std::string line;
  std::getline(logit, line);
  std::ostringstream data;
  data << line << "\tINC\n";
  // The standard fixes the output of mt19937 for a given seed, so the data are the same on each
  // platform. Each row takes four draws, INC first and then one per alternative; another order
  // gives other data.
  std::mt19937 draws(11);
  // The added 0.5 keeps the result strictly between 0 and 1: a draw of 0 gives about 1.2e-10.
  // Without it, the logarithms below could be infinite.
  const auto uniform = [&draws]() {
    return (static_cast<double>(draws()) + 0.5) / 4294967296.0;
  };
  while (std::getline(logit, line)) {
    std::istringstream in(line);
    double id, choice, t[3], cost[3];
    in >> id >> choice >> t[0] >> t[1] >> t[2] >> cost[0] >> cost[1] >> cost[2];
    // Rounded to one decimal, so that the value written to the data is the very one used in the
    // utility; a draw of 0.5 gives 80.
    const double inc = std::round((10.0 + 140.0 * uniform()) * 10.0) / 10.0;
    // The term 30 / inc is B_INC * INC ^ P at 30 and -1: it adds 3 to the bus utility at INC 10
    // and 0.2 at INC 150.
    const double v[3] = {-0.04 * t[0] - 0.6 * cost[0],
                         -0.5 - 0.04 * t[1] - 0.6 * cost[1] + 30.0 / inc,
                         0.3 - 0.04 * t[2] - 0.6 * cost[2]};
    int chosen = 0;
    double best = -INFINITY;
    for (int j = 0; j < 3; ++j) {
      // The added term is a standard Gumbel draw, so taking the largest u picks alternatives with
      // the logit probabilities of v.
      const double u = v[j] - std::log(-std::log(uniform()));
      if (u > best) {
        best = u;
        chosen = j;
      }
    }
    data << static_cast<long>(id) << '\t' << chosen + 1 << '\t' << t[0] << '\t'
         << t[1] << '\t' << t[2] << '\t' << cost[0] << '\t' << cost[1] << '\t'
         << cost[2] << '\t' << inc << '\n';
  }
  // At P = -4, even B_INC at its bound of 1000 adds only 0.1 at INC 10, against the 3 in the
  // simulated choices, so B_INC cannot make up for the power.
  const std::string mod =
      "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\nASC_BUS 0 -10 10 0\n"
      "ASC_TRAIN 0 -10 10 0\nB_TIME 0 -10 10 0\nB_COST 0 -10 10 0\n"
      "B_INC 0 -1000 1000 0\nP -4 -10 10 0\n\n[Utilities]\n"
      "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1\n"
      "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n"
      "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3\n\n"
      "[GeneralizedUtilities]\n2 B_INC * INC ^ P\n\n"
      "[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  const std::string par = "[GEV]\ngevAlgo = \"KES\"\n";
  {
    // The block ends the first run's object before the state is reset for the second.
    qelKestrum k;
    writeAndLoad(k, "inc", mod, data.str(), par);
    ASSERT_EQ(nullptr, err) << err->describe();
    k.estimate(NULL, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    // The checks on the warning need a run that stops short; one that reached the maximum would
    // have nothing to advise.
    ASSERT_TRUE(k.estimationResult.isNotMaximum);
    const int at = drivertest::firstLine(screen, "The gradient is largest");
    // firstLine gives -1 when no line matches, so this must stop the test before `at` is used as
    // an index.
    ASSERT_LE(0, at) << "no advice of the steepest coefficient";
    const std::string& warning = screen.lines[at];
    EXPECT_NE(std::string::npos,
              warning.find("The gradient is largest along B_INC")) << warning;
    EXPECT_NE(std::string::npos,
              warning.find("Its term B_INC * ( INC ^ P ), in the utility of "
                           "alternative 2, is small through P (now -4)"))
        << warning;
    EXPECT_EQ(std::string::npos, warning.find("Scale the data")) << warning;
  }
  SetUp();
  screen.lines.clear();
  qelKestrum k;
  // Only the lower bound changes, from -10 to -2. The start value stays at -4, below that bound,
  // and the simulated -1 lies inside the new range.
  writeAndLoad(k, "inc", drivertest::withBeta(mod, "P", "P -4 -2 10 0"),
               data.str(), par);
  ASSERT_EQ(nullptr, err) << err->describe();
  k.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_FALSE(k.estimationResult.isNotMaximum);
  // The estimate must lie between -1.5 and -0.5: it comes from a finite sample of random choices
  // and will not equal -1 exactly.
  EXPECT_LT(std::fabs(drivertest::estimateOf("P") + 1.0), 0.5);
}
