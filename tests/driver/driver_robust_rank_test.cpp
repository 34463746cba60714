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

// Three and four people over four parameters: no robust figure, and the
// word with what was counted; five: every robust figure, the sandwich's.
// The classical figures are H^-1's in every case.
TEST_F(RobustRank, PeopleNoMoreThanTheParametersLeaveNoRobustFigure) {
  const std::string model =
      drivertest::edited(drivertest::example("logit.mod"), "[Model]",
                         "[PanelData]\nID\n\n[Model]");
  const struct {
    unsigned long people;
    bool withheld;
    std::vector<std::string> said;
  } cases[] = {
      {3, true,
       {"The robust standard errors of ASC_BUS, ASC_TRAIN, B_COST and B_TIME "
        "are not available: the 3 people's scores, which sum to zero at a "
        "maximum, give the BHHH matrix a rank of at most 2 over the 4 "
        "estimated parameters, so that the robust (sandwich) matrix gives at "
        "least 2 combinations of them no variance. Robust figures need more "
        "people than estimated parameters (2 more people, or 2 parameters "
        "fixed); the classical figures stand"}},
      {4, true,
       {"the 4 people's scores, which sum to zero at a maximum, give the BHHH "
        "matrix a rank of at most 3 over the 4 estimated parameters",
        "(1 more person, or 1 parameter fixed)"}},
      {5, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.people);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "robustrank", model, panelData(c.people),
                         "[GEV]\ngevSignificantDigitsParameters = 9\n", err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_EQ(c.people, r.numberOfIndividuals);
    ASSERT_TRUE(r.isVarCovarAvailable);
    ASSERT_TRUE(r.isRobustVarCovarAvailable);
    ASSERT_NE(nullptr, r.robustVarCovar);
    const Sandwich m = closedForm(c.people);
    for (const std::string& name : logitNames) {
      SCOPED_TRACE(name);
      const unsigned long i = drivertest::indexOf(name);
      EXPECT_TRUE(r.hasStandardError(i));
      EXPECT_NEAR(std::sqrt(m.classical[i][i]),
                  drivertest::standardErrorOf(k, name),
                  1e-4 * std::sqrt(m.classical[i][i]));
      EXPECT_EQ(!c.withheld, r.hasRobustStandardError(i) != qelFALSE);
      if (c.withheld) {
        EXPECT_EQ(0.0, r.robustVarCovar->rowPtr[i][i]);
      } else {
        EXPECT_NEAR(std::sqrt(m.robust[i][i]),
                    std::sqrt(r.robustVarCovar->rowPtr[i][i]),
                    1e-3 * std::sqrt(m.robust[i][i]));
      }
    }
    // Said once on the screen, and at the end of the reports' diagnostic.
    EXPECT_EQ(c.withheld ? 1 : 0, screen.count("robust standard error"));
    const std::string report =
        kestrumtest::readFile(qelFileNames::the()->getRepFile(err));
    ASSERT_EQ(nullptr, err) << err->describe();
    for (const std::string& s : c.said) {
      EXPECT_EQ(1, screen.count(s)) << s;
      EXPECT_NE(std::string::npos, r.reportedDiagnostic().find(s)) << s;
      EXPECT_NE(std::string::npos, report.find(s)) << s;
    }
  }
}
