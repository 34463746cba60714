// Robust figures of a panel whose people are no more than its estimated
// parameters. The BHHH matrix sums one outer product per person; at a
// maximum their scores sum to zero, so that r people give it a rank of at
// most r - 1, and with r at most the K estimated parameters the sandwich
// gives K - r + 1 combinations no variance. The run then withholds every
// robust figure with a word that names the people and the parameters, and
// keeps the classical ones; with more people than parameters the robust
// figures stand.
//
// examples/logit.mod (4 estimated parameters) on examples/logit.dat, its
// 3,000 rows cut into P people of consecutive rows, as a panel (without
// random coefficients its log-likelihood is the cross-section's). The
// figures are checked against the logit in closed form: the classical
// matrix is H^-1, H minus the Hessian of the log-likelihood, and the
// robust one H^-1 B H^-1, B the sum over the people of their summed
// scores' outer products.

#include <cmath>
#include <string>
#include <vector>

#include "dataTable.h"
#include "driver_logitClosedForm.h"
#include "driver_testHelpers.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

const std::vector<std::string> logitNames = {"ASC_BUS", "ASC_TRAIN", "B_COST",
                                             "B_TIME"};

// The rows of logit.dat with consecutive rows cut into `people` people.
std::string panelData(unsigned long people) {
  kestrumtest::DataTable t =
      kestrumtest::DataTable::parsed(drivertest::example("logit.dat"));
  const unsigned long id = t.column("ID");
  for (unsigned long r = 0; r < t.rows.size(); ++r) {
    t.rows[r][id] = 1.0 + static_cast<double>(people * r / t.rows.size());
  }
  return t.text();
}

// The classical and robust matrices of the panel at the run's estimates,
// in closed form, in the estimation order.
struct Sandwich {
  logitform::Dense classical, robust;
};

Sandwich closedForm(unsigned long people) {
  using logitform::Dense;
  const std::vector<logitform::Row> rows = logitform::logitRows();
  const logitform::Estimates est = logitform::runEstimates(logitNames);
  const size_t n = est.names.size();
  std::vector<double> g;
  Dense H;
  logitform::logitDerivatives(rows, est, 1.0, &g, &H);
  Dense B(n, std::vector<double>(n, 0.0));
  for (unsigned long p = 0; p < people; ++p) {
    std::vector<logitform::Row> own;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (people * r / rows.size() == p) own.push_back(rows[r]);
    }
    std::vector<double> s;
    Dense unused;
    logitform::logitDerivatives(own, est, 1.0, &s, &unused);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) B[i][j] += s[i] * s[j];
  }
  Sandwich m;
  m.classical = logitform::inverse(H);
  m.robust.assign(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
          m.robust[i][j] += m.classical[i][a] * B[a][b] * m.classical[b][j];
  return m;
}

class RobustRank : public DriverTest {};

}  // namespace

// Three and four people over four parameters at the maximum: no robust
// figure, and the word with what was counted (KES taking the exact Hessian,
// which reaches that maximum); five: every robust figure,
// the sandwich's. Where no robust figure is left the run has no robust
// matrix, so that every writer gives the classical figures: the .F12 its
// classical standard errors, the .tex no "var-covar unavailable". Away
// from the maximum (KES stopped after two iterations) the scores need not
// sum to zero: four people give the BHHH matrix its full rank there, and
// the robust figures are the sandwich's at that point; three give it a
// rank of 3, measured, below the 4 parameters. The classical figures are
// H^-1's in every case.
TEST_F(RobustRank, PeopleNoMoreThanTheParametersLeaveNoRobustFigure) {
  const std::string model =
      drivertest::edited(drivertest::example("logit.mod"), "[Model]",
                         "[PanelData]\nID\n\n[Model]");
  // The BHHH matrix, short of rank near the maximum, slows KES's steps
  // there: the exact Hessian takes them to the maximum.
  const std::string toTheMaximum = "[BasicTrustRegion]\nBTRExactHessian = 1\n";
  const std::string stopped = "[BasicTrustRegion]\nBTRMaxIter = 2\n";
  const struct {
    unsigned long people;
    bool maximum;
    bool withheld;
    std::vector<std::string> said;
  } cases[] = {
      {3, true, true,
       {"The robust standard errors of ASC_BUS, ASC_TRAIN, B_COST and B_TIME "
        "are not available: the 3 people's scores, which sum to zero at a "
        "maximum, give the BHHH matrix a rank of at most 2 over the 4 "
        "estimated parameters, so that the robust (sandwich) matrix gives at "
        "least 2 combinations of them no variance. Robust figures need more "
        "people than estimated parameters (2 more people, or 2 parameters "
        "fixed); the classical figures stand"}},
      {4, true, true,
       {"the 4 people's scores, which sum to zero at a maximum, give the BHHH "
        "matrix a rank of at most 3 over the 4 estimated parameters",
        "(1 more person, or 1 parameter fixed)"}},
      {5, true, false, {}},
      {4, false, false, {}},
      {3, false, true,
       {"the 3 people's scores give the BHHH matrix a rank of 3 at this "
        "point, which is not a maximum (measured: its smallest singular "
        "value, each parameter in units of its own scores, is ",
        "over the 4 estimated parameters, so that the robust (sandwich) "
        "matrix gives 1 combination of them no variance. At a maximum, "
        "robust figures need more people than estimated parameters (2 more "
        "people, or 2 parameters fixed); the classical figures stand"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.people << (c.maximum ? "" : " stopped"));
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "robustrank", model, panelData(c.people),
                         "[GEV]\ngevSignificantDigitsParameters = 9\n" +
                             (c.maximum ? toTheMaximum : stopped),
                         err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_EQ(c.people, r.numberOfIndividuals);
    EXPECT_EQ(!c.maximum, r.isNotMaximum != qelFALSE);
    ASSERT_TRUE(r.isVarCovarAvailable);
    EXPECT_EQ(!c.withheld, r.isRobustVarCovarAvailable != qelFALSE);
    EXPECT_EQ(!c.withheld, r.robustVarCovar != nullptr);
    const Sandwich m = closedForm(c.people);
    const std::string f12 =
        kestrumtest::readFile(qelFileNames::the()->getALogitFile(err));
    ASSERT_EQ(nullptr, err) << err->describe();
    for (const std::string& name : logitNames) {
      SCOPED_TRACE(name);
      const unsigned long i = drivertest::indexOf(name);
      const double classical = std::sqrt(m.classical[i][i]);
      EXPECT_TRUE(r.hasStandardError(i));
      EXPECT_NEAR(classical, drivertest::standardErrorOf(k, name),
                  1e-4 * classical);
      // The .F12's standard error: the robust one where the run has it,
      // else the classical one, six digits.
      const std::string line = "\t" + name + "\tF\t";
      const size_t at = f12.find(line);
      ASSERT_NE(std::string::npos, at);
      const size_t tab = f12.find('\t', at + line.size());
      const double written = std::stod(f12.substr(tab + 1));
      if (c.withheld) {
        EXPECT_NEAR(classical, written, 1e-5 * classical);
        continue;
      }
      ASSERT_NE(nullptr, r.robustVarCovar);
      EXPECT_TRUE(r.hasRobustStandardError(i));
      const double robust = std::sqrt(m.robust[i][i]);
      EXPECT_NEAR(robust, std::sqrt(r.robustVarCovar->rowPtr[i][i]),
                  1e-3 * robust);
      EXPECT_NEAR(robust, written, 1e-3 * robust);
    }
    const std::string tex =
        kestrumtest::readFile(qelFileNames::the()->getLatexFile(err));
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(std::string::npos, tex.find("var-covar unavailable"));
    // The robust heading stands above "Asympt." only over robust figures.
    EXPECT_EQ(!c.withheld,
              tex.find("\\multicolumn{2}{l}{Robust}") != std::string::npos);
    // Said once on the screen, and at the end of the reports' diagnostic.
    EXPECT_EQ(c.withheld ? 1 : 0, screen.count("robust standard error"));
    // The steps that stopped took the BHHH matrix, which these people
    // leave short of rank near the maximum: the advice names the exact
    // Hessian, which reaches it.
    EXPECT_EQ(c.maximum ? 0 : 1,
              screen.count("Its steps take the BHHH matrix, to which the " +
                           std::to_string(c.people) +
                           " people's scores, which sum to zero at a maximum, "
                           "leave a rank of at most " +
                           std::to_string(c.people - 1) +
                           " there, below the 4 estimated parameters: set "
                           "BTRExactHessian = 1 in the section "
                           "[BasicTrustRegion] of robustrank.par"));
    const std::string report =
        kestrumtest::readFile(qelFileNames::the()->getRepFile(err));
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(!c.withheld, report.find("Rob. std err") != std::string::npos);
    for (const std::string& s : c.said) {
      EXPECT_EQ(1, screen.count(s)) << s;
      EXPECT_NE(std::string::npos, r.reportedDiagnostic().find(s)) << s;
      EXPECT_NE(std::string::npos, report.find(s)) << s;
    }
  }
}

// Under gevVarCovarFromBHHH = 1 that matrix gives the classical figures
// too: three people's scores give it a rank of at most 2 over the 4
// parameters at the maximum, so that it has no inverse there and gives no
// classical figure either, under every optimiser alike, with the words
// that say why, once.
TEST_F(RobustRank, PeopleNoMoreThanTheParametersLeaveNoFigureOfTheBhhhMatrix) {
  const std::string model =
      drivertest::edited(drivertest::example("logit.mod"), "[Model]",
                         "[PanelData]\nID\n\n[Model]");
  const std::string said =
      "The standard errors of ASC_BUS, ASC_TRAIN, B_COST and B_TIME are not "
      "available from the BHHH matrix (gevVarCovarFromBHHH = 1): the 3 "
      "people's scores, which sum to zero at a maximum, give the BHHH matrix "
      "a rank of at most 2 over the 4 estimated parameters, so that it gives "
      "at least 2 combinations of them no variance. Figures from the BHHH "
      "matrix need more people than estimated parameters (2 more people, or "
      "2 parameters fixed); the Hessian (gevVarCovarFromBHHH = 0) gives the "
      "classical figures";
  for (const char* algorithm : {"KES", "CFSQP", "DONLP2", "SOLVOPT"}) {
    SCOPED_TRACE(algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(
        k, "robustrank", model, panelData(3),
        drivertest::withAlgorithm("[GEV]\ngevVarCovarFromBHHH = 1\n"
                                  "gevSignificantDigitsParameters = 9\n"
                                  "[BasicTrustRegion]\nBTRExactHessian = 1\n",
                                  algorithm),
        err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    for (const std::string& name : logitNames) {
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(name))) << name;
    }
    EXPECT_EQ(1, screen.count(said));
    EXPECT_NE(std::string::npos, r.reportedDiagnostic().find(said));
  }
}
