#ifndef KESTRUM_ZHENG_FIXTURE_H
#define KESTRUM_ZHENG_FIXTURE_H

// A fixture that builds a Zheng-Fosgerau test set over a table written in
// the test: alternatives, test definitions, the column map (no utilities)
// and the table, row by row.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qelArithConstant.h"
#include "qelFileNames.h"
#include "qelOneZhengFosgerau.h"
#include "qelParameters.h"
#include "qelSampleEnuGetIndices.h"
#include "qelZhengFosgerau.h"
#include "simulation_testHelpers.h"

namespace zhengtest {

class ZhengTables : public ::testing::Test {
 protected:
  void SetUp() override { qelParameters::the()->setgevNonParamPlotRes(100); }
  void TearDown() override { simtest::takeError(err); }

  // A fresh specification with these alternatives and no test.
  void useAlternatives(
      const std::vector<std::pair<unsigned long, std::string> >& alts) {
    set.reset();
    spec = simtest::specWith(alts);
    nbrExpressions = 0;
  }
  void addProbabilityTest(double bw, double lb, double ub,
                          const std::string& name, const std::string& alt) {
    spec->addZhengFosgerau(qelOneZhengFosgerau(bw, lb, ub, alt, name), err);
  }
  // An expression test; its values are set with setExpression.
  void addExpressionTest(double bw, double lb, double ub,
                         const std::string& name,
                         qelArithNode* expression = NULL) {
    if (expression == NULL) {
      constants.emplace_back(new qelArithConstant(NULL));
      constants.back()->setValue(1.0);
      expression = constants.back().get();
    }
    spec->addZhengFosgerau(qelOneZhengFosgerau(bw, lb, ub, name, expression),
                           err);
    ++nbrExpressions;
  }
  // The column map and an empty table of that many rows; the
  // specification numbers its expression tests as a simulation run does.
  void build(unsigned long rows) {
    unsigned short nbrProba = 0;
    spec->numberOfZhengFosgerau(&nbrProba);
    map.reset(new qelSampleEnuGetIndices(0, spec->getNbrAlternatives(),
                                         nbrExpressions));
    table.reset(new simtest::Table(rows, map->getNbrOfColumns()));
  }
  void setAlternative(unsigned long row, unsigned long alt, float proba,
                      float residual) {
    table->at(row, map->getIndexProba(alt, err)) = proba;
    table->at(row, map->getIndexResid(alt, err)) = residual;
  }
  void setExpression(unsigned long row, unsigned long expr, float value) {
    table->at(row, map->getIndexExpr(expr, err)) = value;
  }
  // Builds the set and computes it; false with `error` on failure.
  bool compute() {
    set.reset(new qelZhengFosgerau(table->data(), table->rows(), map.get(),
                                   spec->getZhengFosgerauVariables(), err));
    if (err == NULL) set->compute(err);
    error = simtest::takeError(err);
    return error.empty();
  }
  // The statistic computed directly from its definition.
  static double zhengOf(const std::vector<double>& x,
                        const std::vector<float>& e, double h) {
    double t = 0.0, v = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      for (std::size_t j = 0; j < x.size(); ++j) {
        if (i == j) continue;
        double u = (x[i] - x[j]) / h;
        double k = std::exp(-u * u / 2) / std::sqrt(2 * std::acos(-1.0));
        t += k * e[i] * e[j];
        v += 2 * k * k * e[i] * e[i] * e[j] * e[j];
      }
    }
    return t / std::sqrt(v);
  }

  qelModelSpec* spec = NULL;
  qelError* err = NULL;
  std::string error;
  unsigned long nbrExpressions = 0;
  std::vector<std::unique_ptr<qelArithConstant> > constants;
  std::unique_ptr<qelSampleEnuGetIndices> map;
  std::unique_ptr<simtest::Table> table;
  std::unique_ptr<qelZhengFosgerau> set;
};

}  // namespace zhengtest

#endif
