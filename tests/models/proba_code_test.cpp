// The generated C++ of an observation's logit term: the frame's lines, and
// the block compiled into a small program against the library, which gives
// the evaluation's terms, gradients and Hessian with the specification's
// own linear utility.

#include <cstdlib>
#include <sstream>

#include "proba_testHelpers.h"
#include "qelCppLiteral.h"
#include "qelParameters.h"
#include "qelNL.h"
#include "qelProbaGevModel.h"
#include "qelProbaMnlModel.h"
#include "qelProbaProbitModel.h"
#include "qelSecondDerivatives.h"
#include "testSupport.h"

namespace {

using probatest::ProbaFixture;
using probatest::TestUtility;

// A final newline does not add an empty entry: "a\nb\n" gives two lines. Tests that count back
// from the end rely on this.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Loads a specification and data through the base fixture, then checks the generated text directly
// or compiles and runs it. In the second case the evaluation in this process supplies the expected
// numbers, and the two sides are matched through the estimation vector, whose order differs from
// that of the ids.
class GeneratedCode : public ProbaFixture {
 protected:
  // The estimation vector of the current point, and the beta id of each
  // of its entries.
  void estimationVector(qelVariables* point, std::vector<unsigned long>* ids) {
    qelModelSpec* spec = qelModelSpec::the();
    point->assign(spec->getNbrNonFixedParameters(), 0.0);
    // Entries that belong to a model parameter or to mu keep qelBadId, so a caller must not use
    // them to index a gradient over betas.
    ids->assign(point->size(), qelBadId);
    qelIterator<qelBetaLikeParameter>* it = spec->createAllBetaIterator();
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      // The index is the position in the estimation vector. A parameter whose index is not below
      // its size has no entry there and is skipped.
      if (p.index < point->size()) {
        (*point)[p.index] = (*beta)[p.id];
        (*ids)[p.index] = p.id;
      }
    }
    // Model parameters and mu (their ids are not betas').
    it = spec->createAllModelIterator();
    // Values of model parameters come from x and not from beta, again looked up by id and stored
    // by index.
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      if (p.index < point->size()) (*point)[p.index] = (*x)[p.id];
    }
    const qelBetaLikeParameter m = spec->getMu(err);
    if (m.index < point->size()) (*point)[m.index] = *mu;
  }

  // The block of the model inside a thread body over the fixture's
  // observations, after the work arrays, compiled against the library and
  // run: the success flag, the sum of the terms, the gradient and the
  // Hessian, one number a line.
  std::string runProgram(qelProbaModel& model, qelBoolean hessian) {
    // The specification gives the size of the estimation vector, so the model must have been built
    // for the one currently loaded.
    const std::size_t n = qelModelSpec::the()->getNbrNonFixedParameters();
    std::ostringstream arrays, block;
    // The work arrays and the block are generated with the same flags because the block uses the
    // arrays; they are placed separately, before and inside the observation loop.
    model.generateCppCodeWorkArrays(arrays, qelTRUE, hessian, err);
    model.generateCppCode(block, qelTRUE, hessian, err);
    EXPECT_EQ(NULL, err);
    // The block's own work arrays come before the loop and it allocates
    // nothing itself.
    EXPECT_EQ(std::string::npos, block.str().find("vector<"));
    qelVariables point;
    std::vector<unsigned long> ids;
    estimationVector(&point, &ids);
    // The body declares by hand the names that the generated text refers to, so a new name in the
    // generator needs a declaration here. Alternatives 1, 2 and 3 map to positions 0, 1 and 2. The
    // group scale is 0.5 to match the evaluations of the tests with a Scale section; the mixture
    // test evaluates with scale 1, so its block agrees only if it leaves this array out.
    std::ostringstream source;
    source << "#include <cmath>\n#include <cstdio>\n#include <vector>\n"
           << "#include \"qelError.h\"\n#include \"qelGevPower.h\"\n"
           << "#include \"qelObservationData.h\"\n"
           << "#include \"qelTypes.h\"\n#include \"qelVariables.h\"\n"
           << "using namespace std;\ntypedef qelVariables trVector;\n"
           << "void* body(vector<qelObservationData>& data, trVector* x,\n"
           << "           trVector* grad, qelBoolean* success,\n"
           << "           vector<double>& hessianSum, double* ll,\n"
           << "           trVector* g) {\n"
           << "  qelError* err = NULL;\n"
           << "  vector<unsigned long> altIndex(4, 0);\n"
           << "  altIndex[1] = 0; altIndex[2] = 1; altIndex[3] = 2;\n"
           << "  vector<unsigned long> groupIndex(2, " << qelBadId << "UL);\n"
           << "  vector<qelReal> scalesPerGroup(2, 0.5);\n"
           << arrays.str()
           << "  for (size_t i = 0; i < data.size(); ++i) {\n"
           << "    qelObservationData* observation = &data[i];\n"
           << "    qelReal logProbaOneObs ;\n"
           << "    trVector gradientLogOneObs(" << n << ",0.0) ;\n"
           << block.str() << "    *ll += logProbaOneObs;\n"
           << "    for (size_t k = 0; k < g->size(); ++k)\n"
           << "      (*g)[k] += gradientLogOneObs[k];\n"
           << "  }\n  (void)err; (void)hessianSum;\n  return NULL;\n}\n"
           << "int main() {\n  vector<qelObservationData> data("
           << observations.size() << ");\n";
    // The observations are written into the program as assignments, so it needs no data file.
    // Reals go through qelCppLiteral because a plain stream insertion would round them to six
    // digits, far coarser than the tolerances of the comparisons.
    for (std::size_t i = 0; i < observations.size(); ++i) {
      const qelObservationData* o = observations[i];
      // The layout pointer is null for an observation without draws; both counts are then 0 and
      // the draw loop below writes nothing.
      const unsigned long nDraws =
          o->drawLayout ? o->drawLayout->getNumberOfDraws() : 0;
      const unsigned long nDrawAttr =
          o->drawLayout ? o->drawLayout->getNbrDrawAttributes() : 0;
      source << "  data[" << i << "] = qelObservationData("
             << o->availability.size() << ", " << o->attributes.size()
             << ", " << nDrawAttr << ", 0, " << nDraws << ");\n"
             << "  data[" << i << "].choice = " << o->choice << ";\n"
             << "  data[" << i << "].weight = " << qelCppLiteral(o->weight)
             << ";\n  data[" << i << "].group = " << o->group << ";\n";
      for (std::size_t a = 0; a < o->attributes.size(); ++a) {
        source << "  data[" << i << "].attributes[" << a << "].value = "
               << qelCppLiteral(o->attributes[a].value) << ";\n";
      }
      // Draws are numbered from 1 and draw attributes from 0. Copying them makes the program
      // simulate over the same draws as the evaluation.
      for (unsigned long r = 1; r <= nDraws; ++r) {
        for (unsigned long d = 0; d < nDrawAttr; ++d) {
          source << "  data[" << i << "].setDraw(" << r << ", " << d << ", "
                 << qelCppLiteral(o->getDraw(r, d)) << ");\n";
        }
      }
      source << "  data[" << i << "].availability = {";
      for (std::size_t j = 0; j < o->availability.size(); ++j) {
        source << (j ? ", " : "") << o->availability[j];
      }
      source << "};\n";
    }
    // The point is written in estimation order, which is how the generated code reads its
    // parameters.
    source << "  trVector point = {";
    for (std::size_t k = 0; k < n; ++k) {
      source << (k ? ", " : "") << qelCppLiteral(point[k]);
    }
    // The Hessian is stored as n * (n + 1) / 2 numbers, and entry (r, c) with r <= c sits at r * n
    // - r * (r + 1) / 2 + c. For n = 3, entry (1, 2) is at 3 - 1 + 2 = 4 and the last, (2, 2), at
    // 6 - 3 + 2 = 5. The swap of i and j lets both halves be printed. Seventeen significant digits
    // bring a double back unchanged.
    source << "};\n  trVector gradient(" << n << ", 0.0), g(" << n
           << ", 0.0);\n  qelBoolean success = qelTRUE;\n"
           << "  vector<double> h(" << n * (n + 1) / 2 << ", 0.0);\n"
           << "  double ll = 0.0;\n"
           << "  body(data, &point, &gradient, &success, h, &ll, &g);\n"
           << "  printf(\"%d\\n%.17g\\n\", success, ll);\n"
           << "  for (size_t k = 0; k < g.size(); ++k) printf(\"%.17g\\n\", "
              "g[k]);\n"
           // The packed upper triangle, row by row, printed whole.
           << "  for (size_t i = 0; i < g.size(); ++i)\n"
           << "    for (size_t j = 0; j < g.size(); ++j) {\n"
           << "      size_t r = i < j ? i : j, c = i < j ? j : i;\n"
           << "      printf(\"%.17g\\n\", h[r * " << n
           << " - r * (r + 1) / 2 + c]);\n"
           << "    }\n  return 0;\n}\n";
    kestrumtest::writeFile("program.cpp", source.str());
    // Not fatal, because a fatal assertion cannot be used in a function that returns a value.
    // After a failed build the callers stop when they cannot read the first numbers.
    EXPECT_TRUE(kestrumtest::compileAgainstLibrary("program.cpp", "program",
                                                   "", "build.txt"))
        << source.str() << kestrumtest::readFile("build.txt");
    EXPECT_EQ(0, std::system("./program > output.txt"));
    // The order is the success flag, the sum, n gradient entries and n * n Hessian entries.
    // Callers read them in sequence, so a change to the printing must be matched there.
    return kestrumtest::readFile("output.txt");
  }
};

TEST_F(GeneratedCode, FrameOfOneDrawAndOfSeveralDraws) {
  load(probatest::fixtureModel(probatest::fixtureBetas(), ""),
       probatest::fixtureData());
  TestUtility u(probatest::fixtureTerms());
  qelProbaMnlModel model(&u);
  std::ostringstream one;
  model.generateCppCode(one, qelTRUE, qelFALSE, err);
  ASSERT_EQ(NULL, err);
  const std::vector<std::string> l = lines(one.str());
  // Fatal, because the checks below index from both ends. They pin the frame around the block and
  // leave the number of lines of the model in the middle open.
  ASSERT_GE(l.size(), 10u);
  EXPECT_EQ("//////////////////////////////////", l[0]);
  EXPECT_EQ("// Code generated in qelProbaModel", l[1]);
  EXPECT_EQ("    qelReal weight = observation->weight ;", l[2]);
  EXPECT_EQ("    qelReal logProbaForOnlyDraw(0.0) ;", l[3]);
  // The draw adds its derivatives into the item's gradient, which is then
  // weighted in place.
  EXPECT_EQ("    logProbaOneObs =  (weight * logProbaForOnlyDraw) ;",
            l[l.size() - 6]);
  // The bound 3 is the number of parameters that are estimated, not the number of betas in the
  // specification.
  EXPECT_EQ("    for (unsigned long k = 0 ; k < 3 ; ++k) {", l[l.size() - 5]);
  EXPECT_EQ("      gradientLogOneObs[k] *= weight ;", l[l.size() - 4]);
  EXPECT_EQ("//end of qelProbaModel", l[l.size() - 2]);
  EXPECT_EQ(std::string::npos, one.str().find("gradientLogOnlyDraw"));
  EXPECT_EQ(std::string::npos, one.str().find("vector<"));
  // No draw loop and a probability that fails the thread when not finite.
  EXPECT_EQ(std::string::npos, one.str().find("drawNumber"));
  EXPECT_NE(std::string::npos, one.str().find("  if (!std::isfinite(result)) {\n"
                                              "    (*success) = qelFALSE ;"));
}

TEST_F(GeneratedCode, DrawCountsOfAMixedModel) {
  // B_T varies over draws with S_T as its spread, which is what makes the frame loop over draws.
  // The 500 draws appear in the text only, as nothing is compiled here.
  load("[Choice]\nCHOICE\n[Beta]\n" + probatest::fixtureBetas() +
           "S_T 0.05 -10 10 0\n[Utilities]\n"
           "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1\n"
           "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
           "3 C AV3 B_T [ S_T ] * T3\n[Draws]\n500\n[Model]\n$MNL\n",
       probatest::fixtureData());
  TestUtility u(probatest::fixtureTerms());
  qelProbaMnlModel model(&u);
  std::ostringstream many;
  model.generateCppCode(many, qelTRUE, qelFALSE, err);
  ASSERT_EQ(NULL, err);
  const std::string text = many.str();
  EXPECT_NE(std::string::npos,
            text.find("for (unsigned long drawNumber = 1 ; drawNumber <= 500 "
                      "; ++drawNumber) {\n"));
  // The term is the logarithm of the mean probability, written as a difference: a sum of 250 over
  // 500 draws gives log(250) - log(500) = log(0.5).
  EXPECT_NE(std::string::npos,
            text.find("    logProbaOneObs =  weight * (log(sumOfProba) - "
                      "log(qelReal(500))) ;\n"));
  // The draw's result is a logarithm, and it must be turned back into a probability before it is
  // added, since the mean is taken over probabilities.
  EXPECT_NE(std::string::npos, text.find("    probaPerDraw = exp(result) ;"));
  // The draw's probability weighs its derivatives, summed in place.
  EXPECT_NE(std::string::npos,
            text.find("    qelReal derivativeFactor = probaPerDraw ;\n"));
  EXPECT_NE(std::string::npos, text.find("    sumOfGradient[0] +="));
  // The number of draws is absent on purpose: the derivative of log(sum / 500) is the derivative
  // of the sum divided by the sum, so the constant drops out.
  EXPECT_NE(std::string::npos,
            text.find("      gradientLogOneObs[k] = (weight / sumOfProba) * "
                      "sumOfGradient[k] ;\n"));

  // One draw: the single-draw form, with the draw number declared for the
  // random coefficients' text.
  qelModelSpec::the()->setNumberOfDraws(1);
  std::ostringstream one;
  model.generateCppCode(one, qelTRUE, qelFALSE, err);
  ASSERT_EQ(NULL, err);
  // The draw loop is gone, but the text of a random coefficient still refers to drawNumber, so
  // without this declaration the block would not compile.
  EXPECT_NE(std::string::npos,
            one.str().find("    unsigned long drawNumber = 1 ;\n"));
  EXPECT_EQ(std::string::npos, one.str().find("for (unsigned long drawNumber"));

  // No draw at all is refused.
  qelModelSpec::the()->setNumberOfDraws(0);
  // A mean over no draws does not exist, so the generator reports an error before it writes a
  // loop.
  std::ostringstream none;
  model.generateCppCode(none, qelTRUE, qelFALSE, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ(std::string::npos, none.str().find("for ("));
}

TEST_F(GeneratedCode, RefusalOfAFamilyStopsTheBlock) {
  load("[Choice]\nCHOICE\n[Beta]\nB 1 -10 10 0\n[Utilities]\n"
       "1 A ONE B * X1\n2 B ONE B * X2\n[Model]\n$BP\n",
       "ONE CHOICE X1 X2\n1 1 1 0\n");
  TestUtility u({{{"B", "X1", -1}}, {{"B", "X2", -1}}});
  qelProbaProbitModel model(&u);
  std::ostringstream out;
  model.generateCppCode(out, qelTRUE, qelTRUE, err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_EQ("Error: Feature not implemented for probit models",
            err->describe());
  // The error from the family stops the frame before its closing line, so the stream is left with
  // a partial block. A caller has to check err before using the text.
  EXPECT_EQ(std::string::npos, out.str().find("//end of qelProbaModel"));
}

// The block, compiled, computes what the evaluation computes: the weighted
// terms, their gradient over the estimation vector and the exact Hessian,
// with mu fixed at 2 and a group scale fixed at 0.5.
TEST_F(GeneratedCode, CompiledBlockGivesTheEvaluation) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "no compiler";
  }
  load(probatest::fixtureModel(probatest::fixtureBetas(),
                               "[Weight]\nW\n[Mu]\n2 0 10 1\n"
                               "[Group]\nONE\n[Scale]\n1 0.5 0.1 2 1\n"),
       probatest::fixtureData());
  qelParameters::the()->setBTRExactHessian(1);
  // Checked first, so that a specification that no longer counts as a simple logit fails here and
  // not as a difference between Hessians.
  ASSERT_EQ(qelTRUE, qelModelSpec::the()->isSimpleMnlModel());
  std::unique_ptr<qelUtility> u(
      qelModelSpec::the()->getFullUtilityFunction(err));
  ASSERT_EQ(NULL, err);
  qelProbaMnlModel model(u.get());

  // The evaluation, each observation with its group scale 0.5.
  qelVariables g(beta->size(), 0.0);
  qelSecondDerivatives second(beta->size());
  qelReal ll = 0.0;
  for (qelObservationData* o : observations) {
    // The scale 0.5 is passed by hand and must equal both the value in the Scale section and the
    // one in the program's scalesPerGroup. The gradient and second derivatives add up over the
    // calls, as the program's do over its loop.
    ll += model.evalProbaLog(o, NULL, beta, x, 0.5, qelBadId, qelFALSE,
                             compBeta, compParam, qelFALSE, qelFALSE, &g, NULL,
                             NULL, NULL, mu, &second, &success, NULL, qelFALSE,
                             NULL, err);
  }
  ASSERT_EQ(NULL, err);
  qelVariables point;
  std::vector<unsigned long> ids;
  estimationVector(&point, &ids);
  const std::size_t n = point.size();

  std::istringstream output(runProgram(model, qelTRUE));
  int ok = 0;
  double computed = 0.0;
  ASSERT_TRUE(static_cast<bool>(output >> ok >> computed));
  EXPECT_EQ(1, ok);
  EXPECT_NEAR(ll, computed, 1e-12);
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_TRUE(static_cast<bool>(output >> computed));
    // The program's gradient follows the estimation vector and g follows beta ids, so ids
    // translates. Mu is fixed here, which leaves betas alone in the vector and each id valid.
    EXPECT_NEAR(g[ids[k]], computed, 1e-12) << k;
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      ASSERT_TRUE(static_cast<bool>(output >> computed));
      // The two sides keep opposite signs, hence the minus. The whole square is read, so both (i,
      // j) and (j, i) are compared although the program stores one of them.
      EXPECT_NEAR(-second.element(ids[i], ids[j]), computed, 1e-10) << i << "," << j;
    }
  }
}

// The nested logit's block, compiled, gives the evaluation's terms and
// gradient (betas, the free nest coefficient, mu), with a fixed group
// scale of 0.5 in the exponentials and the terms.
TEST_F(GeneratedCode, CompiledNestedLogitBlockGivesTheEvaluation) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "no compiler";
  }
  // Nest NAB holds alternatives 1 and 2 with a free coefficient starting at 2; nest NC holds
  // alternative 3 with its coefficient fixed at 1. Mu is free at 0.9, so its derivative is
  // compared as well.
  load(probatest::fixtureModel(probatest::fixtureBetas(),
                               "[Weight]\nW\n[Mu]\n0.9 0.5 2 0\n"
                               "[Group]\nONE\n[Scale]\n1 0.5 0.1 2 1\n"
                               "[NLNests]\nNAB 2 1 10 0 1 2\nNC 1 1 10 1 3\n",
                               "$NL"),
       probatest::fixtureData());
  std::unique_ptr<qelUtility> u(
      qelModelSpec::the()->getFullUtilityFunction(err));
  ASSERT_EQ(NULL, err);
  // The nests are taken from the loaded specification, so this must follow the load. The model
  // keeps using nl and u, which are declared before it and so outlive it.
  qelNL nl(err);
  ASSERT_EQ(NULL, err);
  qelProbaGevModel model(&nl, u.get());
  // Derivatives are requested for all the model parameters, the fixed nest coefficient included;
  // the gathering below drops those without an entry in the estimation vector.
  compParam.assign(nl.getNbrParameters(), 1);

  qelVariables g(beta->size(), 0.0), p(x->size(), 0.0);
  qelReal dmu = 0.0, ll = 0.0;
  for (qelObservationData* o : observations) {
    ll += model.evalProbaLog(o, NULL, beta, x, 0.5, qelBadId, qelFALSE,
                             compBeta, compParam, qelTRUE, qelFALSE, &g, &p,
                             &dmu, NULL, mu, NULL, &success, NULL, qelFALSE,
                             NULL, err);
  }
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(qelTRUE, success);
  // The estimation vector's layout: betas, the nest coefficient, mu.
  qelModelSpec* spec = qelModelSpec::the();
  // The evaluation returns its derivatives in three places: g by beta id, p by model parameter id
  // and dmu alone. They are gathered by index into one vector laid out like the program's
  // gradient.
  const std::size_t n = spec->getNbrNonFixedParameters();
  qelVariables expected(n, 0.0);
  qelIterator<qelBetaLikeParameter>* it = spec->createAllBetaIterator();
  for (it->first(); !it->isDone(); it->next()) {
    const qelBetaLikeParameter b = it->currentItem();
    if (b.index < n) expected[b.index] = g[b.id];
  }
  it = spec->createAllModelIterator();
  for (it->first(); !it->isDone(); it->next()) {
    const qelBetaLikeParameter b = it->currentItem();
    if (b.index < n) expected[b.index] = p[b.id];
  }
  // Mu is estimated in this specification, so its index lies inside the vector.
  expected[spec->getMu(err).index] = dmu;

  std::ostringstream block;
  model.generateCppCode(block, qelTRUE, qelFALSE, err);
  ASSERT_EQ(NULL, err);
  // The overflow bound is the library's, not its six-digit rounding.
  EXPECT_EQ(std::string::npos, block.str().find("709.783"));
  EXPECT_NE(std::string::npos,
            block.str().find(qelCppLiteral(qelLogMaxReal::the())));
  // No Hessian was requested. The program still prints its zeros after the gradient, and they are
  // left unread.
  std::istringstream output(runProgram(model, qelFALSE));
  int ok = 0;
  double computed = 0.0;
  ASSERT_TRUE(static_cast<bool>(output >> ok >> computed)) << block.str();
  EXPECT_EQ(1, ok);
  EXPECT_NEAR(ll, computed, 1e-12);
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_TRUE(static_cast<bool>(output >> computed));
    EXPECT_NEAR(expected[k], computed, 1e-10) << k;
  }
}

// A mixture over three draws with mu estimated: the probability form of
// the block, compiled, gives the simulated terms and their gradient, mu's
// entry included.
TEST_F(GeneratedCode, CompiledMixtureBlockGivesTheEvaluation) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "no compiler";
  }
  // Three draws are enough to exercise the loop and the averaging while the draws written into the
  // program stay few.
  load("[Choice]\nCHOICE\n[Beta]\n" + probatest::fixtureBetas() +
           "S_T 0.05 -10 10 0\n[Utilities]\n"
           "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1\n"
           "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
           "3 C AV3 B_T [ S_T ] * T3\n[Weight]\nW\n[Draws]\n3\n"
           "[Mu]\n1.3 0.5 2 0\n[Model]\n$MNL\n",
       probatest::fixtureData());
  std::unique_ptr<qelUtility> u(
      qelModelSpec::the()->getFullUtilityFunction(err));
  ASSERT_EQ(NULL, err);
  qelProbaMnlModel model(u.get());
  qelVariables g(beta->size(), 0.0);
  qelReal dmu = 0.0, ll = 0.0;
  for (qelObservationData* o : observations) {
    // There is no group scale in this specification, so the evaluation takes 1. Derivatives with
    // respect to mu are requested because mu is free at 1.3.
    ll += model.evalProbaLog(o, NULL, beta, x, 1.0, qelBadId, qelFALSE,
                             compBeta, compParam, qelTRUE, qelFALSE, &g, NULL,
                             &dmu, NULL, mu, NULL, &success, NULL, qelFALSE,
                             NULL, err);
  }
  ASSERT_EQ(NULL, err);
  qelVariables point;
  std::vector<unsigned long> ids;
  estimationVector(&point, &ids);
  const std::size_t n = point.size();
  const unsigned long muIndex = qelModelSpec::the()->getMu(err).index;

  // This copy of the block is for the failure message below; runProgram generates its own.
  std::ostringstream block;
  model.generateCppCode(block, qelTRUE, qelFALSE, err);
  ASSERT_EQ(NULL, err);
  std::istringstream output(runProgram(model, qelFALSE));
  int ok = 0;
  double computed = 0.0;
  ASSERT_TRUE(static_cast<bool>(output >> ok >> computed)) << block.str();
  EXPECT_EQ(1, ok);
  EXPECT_NEAR(ll, computed, 1e-12);
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_TRUE(static_cast<bool>(output >> computed));
    // The entry of mu has no beta id, so ids holds qelBadId there. The condition has to pick dmu
    // before g is indexed.
    EXPECT_NEAR(k == muIndex ? dmu : g[ids[k]], computed, 1e-10) << k;
  }
}

}  // namespace
