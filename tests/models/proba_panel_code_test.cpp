// The generated C++ of a panel individual: refusals, and the logit block
// compiled into a small program over the individuals, which gives the
// library's log-likelihood and gradient (a mixed logit with an estimated
// group scale and mu fixed at 2.5).

#include <cstdlib>
#include <sstream>

#include "proba_testHelpers.h"
#include "qelCppLiteral.h"
#include "qelIndividualData.h"
#include "qelNL.h"
#include "qelProbaGevPanelModel.h"
#include "qelProbaMnlPanelModel.h"
#include "testSupport.h"

namespace {

using probatest::ProbaFixture;

// Widens the fixture's table by one ID column: the header gets the name, and row i gets ids[i].
// The row limit of four matches the size of the array, so a fifth data row would be read and
// dropped rather than index past the end of ids.
std::string panelData(const char* ids[4]) {
  std::istringstream in(probatest::fixtureData());
  std::string line;
  std::getline(in, line);
  std::string out = line + " ID\n";
  for (int i = 0; std::getline(in, line) && i < 4; ++i) {
    out += line + " " + ids[i] + "\n";
  }
  return out;
}

// Adds the sample's individuals to the observation frame. The vector only borrows its pointers, so
// it must be refilled whenever another sample is loaded.
class PanelCode : public ProbaFixture {
 protected:
  // Gives the four rows the persons 1, 1, 2, 2, which makes two individuals of two rows each, so
  // that products over a person's rows are exercised. The vector is cleared first because the
  // refusal test loads several models in one run.
  void loadPanel(const std::string& model) {
    const char* ids[4] = {"1", "1", "2", "2"};
    load(model, panelData(ids));
    individuals.clear();
    std::unique_ptr<qelIterator<qelIndividualData*> > it =
        sample->createIndIterator();
    for (it->first(); !it->isDone(); it->next()) {
      individuals.push_back(it->currentItem());
    }
  }
  std::vector<qelIndividualData*> individuals;
};

// The text stops right after the [Draws] header: whoever appends to it must begin with the number
// of draws, then add further sections and end with [Model]. The coefficient of T is B_T plus S_T
// times a draw, and naming B_T_S_T under [PanelData] makes it the panel coefficient.
const char* const mixedPanel =
    "[Choice]\nCHOICE\n[Beta]\nASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\n"
    "B_T -0.1 -10 10 0\nS_T 0.05 -10 10 0\n[Utilities]\n"
    "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1\n"
    "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
    "3 C AV3 B_T [ S_T ] * T3\n[PanelData]\nID\nB_T_S_T\n[Draws]\n";

TEST_F(PanelCode, RefusalsKeepTheirTexts) {
  struct Case {
    std::string model;
    bool gev;
    const char* error;
  };
  // The first model asks for no draws and is refused for having just one. The other two ask for 10
  // and 5, so they get past the draw count and meet the refusal they are meant for.
  const Case cases[] = {
      {probatest::fixtureModel(probatest::fixtureBetas(),
                               "[PanelData]\nID\n"),
       false, "Error: The number of draws is 1. It should be greater than 1"},
      {std::string(mixedPanel) + "10\n[AggregateLast]\nONE\n[Model]\n$MNL\n",
       false,
       "Error: Must implement for aggregate obs: the generated estimator does "
       "not compute aggregate observations ([AggregateLast] and "
       "[AggregateWeight] of default.mod). Estimate this model with kestrum"},
      {std::string(mixedPanel) +
           "5\n[NLNests]\nNAB 2 1 10 0 1 2\nNC 1 1 10 1 3\n[Model]\n$NL\n",
       true, "Error: Not yet implemented"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // After this reset the pointers in individuals are stale until loadPanel fills the vector
    // again.
    sample.reset();
    SetUp();  // a fresh specification for each case
    loadPanel(c.model);
    std::unique_ptr<qelUtility> u(
        qelModelSpec::the()->getFullUtilityFunction(err));
    ASSERT_EQ(NULL, err);
    // Built for the logit cases too, whose models declare no nests. Whatever error that leaves is
    // discarded, so that a non-null err further down can come only from generateCppCode.
    qelNL nl(err);
    delete err;
    err = NULL;
    // Declared after the utility and the generating function it is given, so it is destroyed
    // before them.
    std::unique_ptr<qelProbaPanelModel> m;
    if (c.gev) {
      m.reset(new qelProbaGevPanelModel(&nl, u.get()));
    } else {
      m.reset(new qelProbaMnlPanelModel(u.get()));
    }
    std::ostringstream out;
    m->generateCppCode(out, qelTRUE, err);
    ASSERT_NE(static_cast<qelError*>(NULL), err);
    EXPECT_EQ(c.error, err->describe());
    // Nothing of the individual's average is written.
    EXPECT_EQ(std::string::npos, out.str().find("logProbaOneObs"));
    // The error belongs to the caller. Clearing the pointer as well lets the next case start from
    // NULL, which its first assertion requires.
    delete err;
    err = NULL;
  }
}

// Evaluates the individuals with the library, wraps the generated text in a small program holding
// the same data and parameters, then compiles it, runs it and compares the printed numbers.
TEST_F(PanelCode, CompiledBlockGivesTheLibraryValues) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "no compiler";
  }
  loadPanel(std::string(mixedPanel) +
            "10\n[Mu]\n2.5 0.5 3 1\n[Group]\nONE\n"
            "[Scale]\n1 0.8 0.1 2 0\n[Model]\n$MNL\n");
  qelModelSpec* spec = qelModelSpec::the();
  std::unique_ptr<qelUtility> u(spec->getFullUtilityFunction(err));
  ASSERT_EQ(NULL, err);
  qelProbaMnlPanelModel model(u.get());
  *mu = 2.5;
  const qelBetaLikeParameter scale = spec->getScale(1, err);
  ASSERT_EQ(NULL, err);
  // Written as a literal because 0.8 has no exact binary form and numbers read from the model file
  // pass through single precision. The library call and the program's point both use this one
  // double.
  const qelReal s = 0.8;

  // The library's values.
  qelVariables g(beta->size(), 0.0), p(x->size(), 0.0);
  qelReal dscale = 0.0, ll = 0.0;
  for (qelIndividualData* ind : individuals) {
    // Value and derivatives add up over the individuals. Mu is fixed, so its derivative is off and
    // its output may be NULL, while the scale derivative is requested.
    ll += model.evalProbaLog(ind, beta, x, s, scale.index, qelFALSE,
                             compBeta, compParam, qelFALSE, qelTRUE, &g, &p,
                             NULL, &dscale, mu, &success, NULL, qelFALSE,
                             NULL, err);
  }
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(qelTRUE, success);

  // The estimation vector and the beta id of each entry.
  const std::size_t n = spec->getNbrNonFixedParameters();
  qelVariables point(n, 0.0);
  std::vector<unsigned long> ids(n, qelBadId);
  qelIterator<qelBetaLikeParameter>* it = spec->createAllBetaIterator();
  for (it->first(); !it->isDone(); it->next()) {
    const qelBetaLikeParameter b = it->currentItem();
    // Only parameters with a place in the estimation vector are copied; a larger index would write
    // past its end.
    if (b.index < n) {
      point[b.index] = (*beta)[b.id];
      ids[b.index] = b.id;
    }
  }
  // The group scale has no beta id, so its slot is filled here and its entry in ids stays
  // qelBadId.
  ASSERT_LT(scale.index, n);
  point[scale.index] = s;

  std::ostringstream arrays, block;
  // The two texts belong in different places: the arrays go once before the loop over individuals,
  // the block inside it.
  model.generateCppCodeWorkArrays(arrays, qelTRUE, err);
  model.generateCppCode(block, qelTRUE, err);
  ASSERT_EQ(NULL, err) << block.str();
  // The work arrays are the thread's: the individual's text allocates
  // nothing, and stores the parts of the utilities without draws once per
  // observation.
  EXPECT_EQ(std::string::npos, block.str().find("vector<"));
  EXPECT_NE(std::string::npos,
            block.str().find("qelReal* F = &fixedUtility[t * 3] ;"));

  // Supplies by hand the names the generated text refers to. Alternative ids 1 to 3 map to
  // positions 0 to 2, group 1 maps to the scale's slot, and the single block runs from 0 to the
  // number of individuals.
  std::ostringstream source;
  source << "#include <cmath>\n#include <cstdio>\n#include <vector>\n"
         << "#include \"qelError.h\"\n#include \"qelErrMiscError.h\"\n"
         << "#include \"qelGevPower.h\"\n#include \"qelIndividualData.h\"\n"
         << "#include \"qelTypes.h\"\n#include \"qelVariables.h\"\n"
         << "#include \"qelIterator.h\"\n"
         << "using namespace std;\ntypedef qelVariables trVector;\n"
         // The thread's one block of individuals, as the work arrays
         // read it.
         << "struct Record { qelIndividualData* const* items; const "
            "unsigned long* blockStarts; unsigned long firstBlock, "
            "endBlock; };\n"
         << "void* body(vector<qelIndividualData>& data, trVector* x,\n"
         << "           trVector* grad, qelBoolean* success, double* ll,\n"
         << "           trVector* g) {\n"
         << "  qelError* err = NULL;\n"
         << "  vector<qelIndividualData*> items;\n"
         << "  for (qelIndividualData& i : data) items.push_back(&i);\n"
         << "  const unsigned long starts[] = {0, data.size()};\n"
         << "  Record record = {items.data(), starts, 0, 1};\n"
         << "  Record* input = &record;\n"
         << "  vector<unsigned long> altIndex(4, 0);\n"
         << "  altIndex[1] = 0; altIndex[2] = 1; altIndex[3] = 2;\n"
         << "  vector<unsigned long> groupIndex(2, " << qelBadId << "UL);\n"
         << "  groupIndex[1] = " << scale.index << ";\n"
         << "  vector<qelReal> scalesPerGroup(2, 1.0);\n"
         << arrays.str() << "  for (size_t i = 0; i < data.size(); ++i) {\n"
         << "    qelIndividualData* individual = &data[i];\n"
         << "    qelReal logProbaOneObs ;\n"
         << "    trVector gradientLogOneObs(" << n << ",0.0) ;\n"
         << block.str() << "    *ll += logProbaOneObs;\n"
         << "    for (size_t k = 0; k < g->size(); ++k)\n"
         << "      (*g)[k] += gradientLogOneObs[k];\n"
         << "  }\n  (void)err; (void)grad;\n  return NULL;\n}\n"
         << "int main() {\n  vector<qelIndividualData> data("
         << individuals.size() << ");\n";
  for (std::size_t i = 0; i < individuals.size(); ++i) {
    for (const qelObservationData& o : individuals[i]->theObservations) {
      // The rebuilt observation needs the same draw dimensions as the sample's, since the draws
      // are copied one by one below.
      const unsigned long R = o.drawLayout->getNumberOfDraws();
      const unsigned long K = o.drawLayout->getNbrDrawAttributes();
      source << "  {\n    qelObservationData o(" << o.availability.size()
             << ", " << o.attributes.size() << ", " << K << ", 0, " << R
             << ");\n"
             << "    o.choice = " << o.choice << ";\n"
             << "    o.weight = " << qelCppLiteral(o.weight) << ";\n"
             << "    o.group = " << o.group << ";\n";
      for (std::size_t a = 0; a < o.attributes.size(); ++a) {
        // Stream output defaults to six significant digits, too few for the tolerances at the end,
        // hence qelCppLiteral for the real values.
        source << "    o.attributes[" << a
               << "].value = " << qelCppLiteral(o.attributes[a].value)
               << ";\n";
      }
      // Draws are numbered from 1, draw attributes from 0.
      for (unsigned long r = 1; r <= R; ++r) {
        for (unsigned long d = 0; d < K; ++d) {
          source << "    o.setDraw(" << r << ", " << d << ", "
                 << qelCppLiteral(o.getDraw(r, d)) << ");\n";
        }
      }
      source << "    o.availability = {";
      for (std::size_t j = 0; j < o.availability.size(); ++j) {
        source << (j ? ", " : "") << o.availability[j];
      }
      source << "};\n    data[" << i
             << "].theObservations.push_back(o);\n  }\n";
    }
  }
  source << "  trVector point = {";
  for (std::size_t k = 0; k < n; ++k) {
    source << (k ? ", " : "") << qelCppLiteral(point[k]);
  }
  // The program prints the flag, the log-likelihood and then the n gradient entries, the order in
  // which they are read back below. Seventeen significant digits bring a double back unchanged.
  source << "};\n  trVector gradient(" << n << ", 0.0), g(" << n
         << ", 0.0);\n  qelBoolean success = qelTRUE;\n"
         << "  double ll = 0.0;\n"
         << "  body(data, &point, &gradient, &success, &ll, &g);\n"
         << "  printf(\"%d\\n%.17g\\n\", success, ll);\n"
         << "  for (size_t k = 0; k < g.size(); ++k) printf(\"%.17g\\n\", "
            "g[k]);\n  return 0;\n}\n";
  kestrumtest::writeFile("panel.cpp", source.str());
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary("panel.cpp", "panel", "",
                                                 "build.txt"))
      << source.str() << kestrumtest::readFile("build.txt");
  // A nonzero status stops the test before the output of a crashed run is read.
  ASSERT_EQ(0, std::system("./panel > output.txt"));
  std::istringstream output(kestrumtest::readFile("output.txt"));
  int ok = 0;
  double computed = 0.0;
  ASSERT_TRUE(static_cast<bool>(output >> ok >> computed));
  EXPECT_EQ(1, ok);
  EXPECT_NEAR(ll, computed, 1e-10 * std::fabs(ll));
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_TRUE(static_cast<bool>(output >> computed));
    // The program's gradient follows the estimation vector, the library's follows beta ids. The
    // scale's slot must be picked out first, because ids holds no valid index there.
    const qelReal expected = (k == scale.index) ? dscale : g[ids[k]];
    // Relative for entries above 1 in size and absolute below: an expected 50 allows 5e-8, an
    // expected 0.01 allows 1e-9.
    EXPECT_NEAR(expected, computed, 1e-9 * std::max(1.0, std::fabs(expected)))
        << k;
  }
}

}  // namespace
