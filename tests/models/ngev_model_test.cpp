// The network GEV model built by the specification: the graph of its node
// and link tables, its agreement with the multinomial, nested and
// cross-nested logit functions on a small sample, and the refusal of bad
// networks.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "gev_testHelpers.h"
#include "qelCNL.h"
#include "qelNL.h"
#include "qelNetworkGevModel.h"
#include "qelNetworkGevNode.h"
#include "ngev_testHelpers.h"

using gevtest::Point;
using ngevtest::Calls;
using store2test::LogWatch;

namespace {

// ONE plays two parts in the model text: it is the availability of A and B and the variable that
// the two constants multiply. AV3 is the availability of C.
const std::vector<std::string> columns = {"ONE", "CHOICE", "T1", "T2",
                                          "T3",  "AV3",    "W"};

// Alternatives A, B, C (user ids 1, 2, 3; internal indices 0, 1, 2).
std::string modelText(const std::string& sections) {
  // The given sections are appended last, right after a complete [Mu] line, so they must open with
  // their own section header, as the networks below do with [Model].
  return "[Choice]\nCHOICE\n"
         "[Beta]\nASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\n"
         "B_T -0.1 -10 10 0\n"
         "[Utilities]\n"
         "1 A ONE ASC_A * ONE + B_T * T1\n"
         "2 B ONE ASC_B * ONE + B_T * T2\n"
         "3 C AV3 B_T * T3\n"
         "[Mu]\n1 0.5 2 0\n" +
         sections;
}

// The sample: choice, T1, T2, T3, AV3. At the starting values y_i is the
// exponential of V_A = 0.5 - 0.1 T1, V_B = -0.2 - 0.1 T2, V_C = -0.1 T3.
struct Row {
  // Internal index of the chosen alternative, not the user id: 1 means B. It indexes the y values
  // and the derivatives directly, and must name an available alternative, since the logarithm of a
  // zero probability would make the likelihood infinite.
  unsigned long choice;
  double t1, t2, t3;
  short av3;
};
// The last row makes C unavailable and chooses B, so every comparison over the sample also covers
// a reduced choice set.
const Row sample[] = {{0, 10, 12, 15, 1},
                      {1, 20, 15, 10, 1},
                      {2, 5, 8, 30, 1},
                      {1, 30, 25, 20, 0}};

Point pointOf(const Row& r, const std::vector<double>& param) {
  // The first row gives V = (-0.5, -1.4, -1.5), hence y = (0.607, 0.247, 0.223). The y of C is
  // filled in even when C is unavailable; the availability flag is what takes it out of G. The
  // root's mu is 1 throughout.
  return Point{{std::exp(0.5 - 0.1 * r.t1), std::exp(-0.2 - 0.1 * r.t2),
                std::exp(-0.1 * r.t3)},
               param,
               1.0,
               {1, 1, r.av3}};
}

// With mu 1 at the root this is G = (y_A^2 + y_B^2)^(1/2) + y_C. C hangs directly under the root,
// which equals a nest of its own with coefficient 1.
const char* const nestedNetwork =
    "[Model]\n$NGEV\n"
    "[NetworkGEVNodes]\nNAB 2 1 10 0\n"
    "[NetworkGEVLinks]\n"
    "__ROOT NAB 1 0 1 1\n__ROOT C 1 0 1 1\nNAB A 1 0 1 1\nNAB B 1 0 1 1\n";

// Cross-nested alphas 0.5 of B become link alphas 0.5^(mu_m / mu).
const char* const crossNestedNetwork =
    "[Model]\n$NGEV\n"
    "[NetworkGEVNodes]\nN1 2 1 10 0\nN2 1.5 1 10 0\n"
    "[NetworkGEVLinks]\n"
    "__ROOT N1 1 0 1 1\n__ROOT N2 1 0 1 1\n"
    "N1 A 1 0 1 1\nN1 B 0.25 0 1 1\n"
    "N2 B 0.35355339059327373 0 1 1\nN2 C 1 0 1 1\n";

// Without nests G is y_A + y_B + y_C at mu 1, the multinomial logit function. The alternatives'
// own mus cancel out, since (y^mu_a)^(mu/mu_a) = y^mu.
const char* const logitNetwork =
    "[Model]\n$NGEV\n"
    "[NetworkGEVLinks]\n__ROOT A 1 0 1 1\n__ROOT B 1 0 1 1\n"
    "__ROOT C 1 0 1 1\n";

// The tests load a text, ask for the model and then read the parameters, in that order: indexing
// alone leaves the parameter count at 0, and asking for the model is what builds the graph and
// sets it.
class NetworkModel : public indexingtest::IndexedSpec {
 protected:
  // Starts from a new specification, so one test can load several models in turn; the root has to
  // be fetched again after each load. A failed assertion here ends this helper but not the test
  // that called it.
  void load(const std::string& sections) {
    spec = qelModelSpec::the(qelTRUE);
    readModel(modelText(sections), columns);
    ASSERT_EQ(NULL, err) << errorText();
  }
  // The network parameter values at their starting values, by id. The
  // count is the model's, known once the model is built.
  std::vector<double> startingParameters() {
    // This call builds the graph if need be. Without a model the result is empty, which callers
    // that index into it have to allow for.
    if (spec->getNetworkGevModel() == NULL) return {};
    std::vector<double> param(spec->getNbrModelParameters(), 0.0);
    qelIterator<qelBetaLikeParameter>* it = spec->createAllModelIterator();
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      // Parameters whose id lies outside the network's range are passed over instead of being
      // written past the end. A position that no parameter claims keeps the value 0.
      if (p.id < param.size()) param[p.id] = p.defaultValue;
    }
    return param;
  }
  // The cross-nested network's values with the alpha 0.5^(1.5) of N2_B
  // exact (the model file holds it in single precision).
  std::vector<double> crossNestedParameters() {
    std::vector<double> param = startingParameters();
    qelBoolean found = qelFALSE;
    // A link goes by the names of its two ends joined with an underscore. A failed lookup is
    // recorded without stopping the test, so the range check below still has to guard the write.
    const unsigned long id = spec->getNetworkLink("N2_B", &found).id;
    EXPECT_TRUE(found);
    // 0.5^1.5 = 0.35355339. Rounding it to single precision can shift it by about 1e-8, more than
    // the 1e-9 allowed on the likelihood.
    if (id < param.size()) param[id] = std::pow(0.5, 1.5);
    return param;
  }
  unsigned long nodeId(const std::string& name) {
    // The node id is also the position of the node's mu in the parameter vector, so it can serve
    // as k in the derivatives.
    return spec->getNetworkGevNodeId(name);
  }
  // The log-likelihood of the sample through the root:
  // ln P_c = ln(y_c G_c / (mu G)).
  double logLikelihood(qelGEV* root, const std::vector<double>& param) {
    Calls c{root, err};
    double ll = 0.0;
    for (const Row& r : sample) {
      const Point p = pointOf(r, param);
      // G is homogeneous of degree mu in y, so the y_i G_i add up to mu G and the probabilities
      // add up to one. Without nests at mu 1, G_i is 1 and this is ln(y_c / G): for the first row
      // ln(0.607 / 1.076) = -0.573.
      ll += std::log(p.x[r.choice] * c.Gi(p, r.choice) / (p.mu * c.G(p)));
    }
    return ll;
  }
};

TEST_F(NetworkModel, TheFixtureLikelihoods) {
  load(nestedNetwork);
  qelGEV* root = spec->getNetworkGevModel();
  ASSERT_NE(nullptr, root);
  // In the last row C is out, so P_B = y_B^2 / (y_A^2 + y_B^2) = 1 / (1 + e^0.4) = 0.401, which
  // adds -0.913 to this sum.
  EXPECT_NEAR(-6.2036840917, logLikelihood(root, startingParameters()), 1e-9);

  load(crossNestedNetwork);
  root = spec->getNetworkGevModel();
  EXPECT_NEAR(-7.3771546903, logLikelihood(root, crossNestedParameters()),
              1e-9);

  load(logitNetwork);
  root = spec->getNetworkGevModel();
  // The four rows give about -0.573, -1.443, -3.349 and -0.798, which can be checked by hand as
  // plain logit.
  EXPECT_NEAR(-6.1640611324, logLikelihood(root, startingParameters()), 1e-9);
  EXPECT_EQ(NULL, err);
}

// What a storing generating function gives at the sample's points.
struct Stored {
  // Flat lists over the available alternatives, with gij holding the pairs row by row: 3 and 9
  // entries when all are available, 2 and 4 in the last row. Readers must skip unavailable
  // alternatives exactly as the filling loop does, or the entries shift. The cross-nested test
  // leaves gimu and gik empty.
  std::vector<double> gi, gij, gimu, gik;
};

// The expected numbers are copied out of the nested logit function first, and that object is gone
// before the second load replaces the specification. The network is then compared with the copies.
TEST_F(NetworkModel, TheNestedShapeGivesTheNestedLogitFunction) {
  // Nests NAB {A, B} (coefficient 2, free) and NC {C} (1, fixed).
  load("[Model]\n$NL\n[NLNests]\nNAB 2 1 10 0 1 2\nNC 1 1 10 1 3\n");
  std::vector<Stored> nested;
  {
    qelNL nl(err);
    ASSERT_EQ(NULL, err) << errorText();
    for (const Row& r : sample) {
      const Point p = pointOf(r, {2.0, 1.0});
      // The derivative getters below read what this call stored, so it has to be repeated for each
      // row before they are used.
      nl.compute(&p.x, &p.param, &p.mu, p.available, qelTRUE, err);
      ASSERT_EQ(NULL, err) << errorText();
      Stored s;
      for (unsigned long i = 0; i < 3; ++i) {
        if (!p.available[i]) continue;
        s.gi.push_back(nl.getDerivative_xi(i, &p.x, &p.param, &p.mu,
                                           p.available, err));
        s.gimu.push_back(nl.getSecondDerivative_xi_mu(i, &p.x, &p.param,
                                                      &p.mu, p.available, err));
        // The 0 is the position of NAB's coefficient in the two-value vector {2, 1}. In the
        // network the same coefficient sits at another position, looked up by name further down.
        s.gik.push_back(nl.getSecondDerivative_param(i, 0, &p.x, &p.param,
                                                     &p.mu, p.available, err));
        for (unsigned long j = 0; j < 3; ++j) {
          if (!p.available[j]) continue;
          s.gij.push_back(nl.getSecondDerivative_xi_xj(i, j, &p.x, &p.param,
                                                       &p.mu, p.available, err));
        }
      }
      nested.push_back(s);
    }
  }

  load(nestedNetwork);
  Calls root{spec->getNetworkGevModel(), err};
  const std::vector<double> param = startingParameters();
  // Four mus (A, B, C, NAB) and four link alphas. Stopping here on a mismatch keeps the loops from
  // indexing a vector of the wrong shape.
  ASSERT_EQ(8ul, param.size());
  const unsigned long nab = nodeId("NAB");
  for (unsigned long row = 0; row < 4; ++row) {
    const Point p = pointOf(sample[row], param);
    const Stored& s = nested[row];
    // n runs over available alternatives and nn over available pairs, matching the order in which
    // the lists were filled.
    unsigned long n = 0, nn = 0;
    for (unsigned long i = 0; i < 3; ++i) {
      if (!p.available[i]) continue;
      const std::string at =
          "row " + std::to_string(row) + " i " + std::to_string(i);
      gevtest::expectClose(root.Gi(p, i), s.gi[n], at + " G_i");
      gevtest::expectClose(root.Gimu(p, i), s.gimu[n], at + " G_i_mu");
      gevtest::expectClose(root.Gik(p, i, nab), s.gik[n], at + " G_i_mu_NAB");
      ++n;
      for (unsigned long j = 0; j < 3; ++j) {
        if (!p.available[j]) continue;
        gevtest::expectClose(root.Gij(p, i, j), s.gij[nn++], at + " G_ij");
      }
    }
  }
  EXPECT_EQ(NULL, err);
}

// Just the derivatives in y are compared. The link alphas 0.5^(mu_m / mu) depend on the mus, so
// holding them fixed while a mu moves is not the same partial derivative as in the cross-nested
// function.
TEST_F(NetworkModel, TheCrossNestedShapeGivesTheCrossNestedFunction) {
  // Positions: N1 0, N2 1, N1_A 2, N1_B 3, N2_B 4, N2_C 5.
  load("[Model]\n$CNL\n[CNLNests]\nN1 2 1 10 0\nN2 1.5 1 10 0\n"
       "[CNLAlpha]\nA N1 1 0 1 1\nB N1 0.5 0 1 0\nB N2 0.5 0 1 0\n"
       "C N2 1 0 1 1\n");
  std::vector<Stored> cross;
  {
    qelCNL cnl;
    for (const Row& r : sample) {
      const Point p = pointOf(r, {2.0, 1.5, 1.0, 0.5, 0.5, 1.0});
      cnl.compute(&p.x, &p.param, &p.mu, p.available, qelTRUE, err);
      ASSERT_EQ(NULL, err) << errorText();
      Stored s;
      for (unsigned long i = 0; i < 3; ++i) {
        if (!p.available[i]) continue;
        s.gi.push_back(cnl.getDerivative_xi(i, &p.x, &p.param, &p.mu,
                                            p.available, err));
        for (unsigned long j = 0; j < 3; ++j) {
          if (!p.available[j]) continue;
          s.gij.push_back(cnl.getSecondDerivative_xi_xj(
              i, j, &p.x, &p.param, &p.mu, p.available, err));
        }
      }
      cross.push_back(s);
    }
  }

  load(crossNestedNetwork);
  Calls root{spec->getNetworkGevModel(), err};
  const std::vector<double> param = crossNestedParameters();
  for (unsigned long row = 0; row < 4; ++row) {
    const Point p = pointOf(sample[row], param);
    unsigned long n = 0, nn = 0;
    for (unsigned long i = 0; i < 3; ++i) {
      if (!p.available[i]) continue;
      const std::string at =
          "row " + std::to_string(row) + " i " + std::to_string(i);
      gevtest::expectClose(root.Gi(p, i), cross[row].gi[n++], at + " G_i");
      for (unsigned long j = 0; j < 3; ++j) {
        if (!p.available[j]) continue;
        gevtest::expectClose(root.Gij(p, i, j), cross[row].gij[nn++],
                             at + " G_ij");
      }
    }
  }
  EXPECT_EQ(NULL, err);
}

// Two alternatives A and B, and the network sections given.
std::string twoAlternatives(const std::string& sections) {
  // B_T starts at 0, so both utilities are 0 and y is 1 for A and B at the starting values.
  return "[Choice]\nCHOICE\n[Beta]\nB_T 0 -10 10 0\n"
         "[Utilities]\n1 A ONE B_T * T1\n2 B ONE B_T * T2\n"
         "[Model]\n$NGEV\n" +
         sections;
}

// A and B under a nest N.
const std::string oneNest = twoAlternatives(
    "[NetworkGEVNodes]\nN 2 1 10 0\n"
    "[NetworkGEVLinks]\n__ROOT N 1 0 1 1\nN A 1 0 1 1\nN B 1 0 1 1\n");

TEST_F(NetworkModel, TheGraphOfTheTables) {
  // Node ids A 0, B 1, N 2; links N_A 3, N_B 4, __ROOT_N 5 (byte order).
  readModel(oneNest, columns);
  ASSERT_EQ(NULL, err) << errorText();
  // The watch must exist before the model is asked for, since the build writes its steps to the
  // log at that moment.
  LogWatch log;
  qelNetworkGevNode* root =
      dynamic_cast<qelNetworkGevNode*>(spec->getNetworkGevModel());
  ASSERT_NE(nullptr, root);
  // Three mus and three link alphas.
  EXPECT_EQ(6ul, root->getNbrParameters());
  EXPECT_EQ(6ul, spec->getNbrModelParameters());
  EXPECT_EQ(qelTRUE, root->isRoot());

  std::ostringstream out;
  root->print(out);
  // The root shows qelBadId because its mu has no place in the parameter vector; it is passed
  // separately.
  EXPECT_EQ("Nest __ROOT - Relevant alt:0 1 \n"
            "   Index of mu= " + std::to_string(qelBadId) + "\n"
            "-----Network GEV Node N  alpha index=5\n"
            "Nest N - Relevant alt:0 1 \n"
            "   Index of mu= 2\n"
            "-----Alt A  alpha index=3\n"
            "-----Alt B  alpha index=4\n"
            "Alt A\n   Index of mu= 0\n\n"
            "Alt B\n   Index of mu= 1\n\n"
            "\n",
            out.str());

  const std::string text = log.text();
  const std::vector<std::string> steps = {
      "Create node A", "Alternative= 0", "Create node B", "Alternative= 1",
      "Create node N", "Alternative= " + std::to_string(qelBadId),
      "Network GEV model has been built"};
  std::string::size_type at = 0;
  for (const std::string& step : steps) {
    // Each search starts where the previous step was found, so the steps must appear in this order
    // and not merely somewhere in the log.
    at = text.find(step, at);
    ASSERT_NE(std::string::npos, at) << step;
  }
}

TEST_F(NetworkModel, ASecondRunGivesTheValuesOfAFirstRun) {
  load(nestedNetwork);
  // The order in which the two arguments are evaluated does not matter, because startingParameters
  // asks for the model itself before it reads the count.
  const double first =
      logLikelihood(spec->getNetworkGevModel(), startingParameters());
  load(crossNestedNetwork);
  logLikelihood(spec->getNetworkGevModel(), startingParameters());
  load(nestedNetwork);
  // Exact equality is intended: the same model evaluated again must repeat the same arithmetic, so
  // any difference means that something was carried over from the cross-nested run in between.
  EXPECT_EQ(first,
            logLikelihood(spec->getNetworkGevModel(), startingParameters()));
}

TEST_F(NetworkModel, IndexingAgainBuildsTheGraphAgain) {
  readModel(oneNest, columns);
  ASSERT_EQ(NULL, err) << errorText();
  ASSERT_NE(nullptr, spec->getNetworkGevModel());
  EXPECT_EQ(6ul, spec->getNbrModelParameters());
  // A second nest between the root and B: the former graph is dropped.
  spec->addNetworkGevNode("M", 1.5, 1, 10, qelFALSE);
  spec->addNetworkGevLink("__ROOT", "M", 1, 0, 1, qelTRUE);
  spec->addNetworkGevLink("M", "B", 1, 0, 1, qelTRUE);
  spec->computeIndex(err);
  ASSERT_EQ(NULL, err) << errorText();
  // Indexing resets the count, and it stays 0 until the model is asked for again.
  EXPECT_EQ(0ul, spec->getNbrModelParameters());
  qelNetworkGevNode* root =
      dynamic_cast<qelNetworkGevNode*>(spec->getNetworkGevModel());
  ASSERT_NE(nullptr, root);
  // Mus of A, B, M and N plus the alphas of N_A, N_B, M_B, __ROOT_N and __ROOT_M. B now has two
  // parents but still one mu.
  EXPECT_EQ(9ul, root->getNbrParameters());
  EXPECT_EQ(2ul, root->nSucc());
}

TEST_F(NetworkModel, ALinkFromAnAlternativeIsDropped) {
  readModel(twoAlternatives("[NetworkGEVNodes]\nN 2 1 10 0\nM 1.5 1 10 0\n"
                            "[NetworkGEVLinks]\n__ROOT N 1 0 1 1\n"
                            "N A 1 0 1 1\nN B 1 0 1 1\nA M 1 0 1 1\n"),
            columns);
  ASSERT_EQ(NULL, err) << errorText();
  LogWatch log;
  qelGEV* root = spec->getNetworkGevModel();
  ASSERT_NE(nullptr, root);
  // The bad link is reported in the log and left out, and the build carries on to its end.
  EXPECT_TRUE(log.has("Cannot add node Network GEV Node M to an alternative"));
  EXPECT_TRUE(log.has("Network GEV model has been built"));
  // The graph is the one without the link: A and B under N (mu 2).
  Point p{{1.0, 1.0}, startingParameters(), 1.0, {1, 1}};
  Calls c{root, err};
  // N's value is 1^2 + 1^2 = 2, and the root raises it to 1/2. M would have to be reached through
  // A, so it adds nothing.
  EXPECT_NEAR(std::sqrt(2.0), c.G(p), 1e-12);
}

struct BadNetwork {
  const char* what;
  const char* sections;
  // The complete error text, compared for equality, so a change of wording in the message has to
  // be made here too.
  const char* error;
};

TEST_F(NetworkModel, BadNetworksAreRefusedWhenIndexed) {
  // The message names the ring alone: in the third case the chain N1 that leads into it is left
  // out. That case also has no link from __ROOT, so the check must cover nodes the root does not
  // reach.
  const BadNetwork cases[] = {
      {"two nests in a ring",
       "[NetworkGEVNodes]\nN1 2 1 10 0\nN2 2 1 10 0\n"
       "[NetworkGEVLinks]\n__ROOT N1 1 0 1 1\nN1 N2 1 0 1 1\n"
       "N2 N1 1 0 1 1\nN2 A 1 0 1 1\n",
       "Error: Network GEV links form a cycle: N1 -> N2 -> N1"},
      {"a self-link",
       "[NetworkGEVNodes]\nN1 2 1 10 0\n"
       "[NetworkGEVLinks]\n__ROOT N1 1 0 1 1\nN1 N1 1 0 1 1\n",
       "Error: Network GEV links form a cycle: N1 -> N1"},
      {"a longer ring below a chain",
       "[NetworkGEVNodes]\nN1 2 1 10 0\nN2 2 1 10 0\nN3 2 1 10 0\n"
       "[NetworkGEVLinks]\nN1 N2 1 0 1 1\nN2 N3 1 0 1 1\nN3 N2 1 0 1 1\n",
       "Error: Network GEV links form a cycle: N2 -> N3 -> N2"},
      {"a ring through the root",
       "[NetworkGEVNodes]\nN1 2 1 10 0\n"
       "[NetworkGEVLinks]\n__ROOT N1 1 0 1 1\nN1 __ROOT 1 0 1 1\n",
       "Error: Network GEV links form a cycle: N1 -> __ROOT -> N1"},
      {"a node named like the root",
       "[NetworkGEVNodes]\n__ROOT 2 1 10 0\n",
       "Error: Network GEV node __ROOT cannot be declared: the name is the "
       "root's"},
  };
  for (const BadNetwork& c : cases) {
    spec = qelModelSpec::the(qelTRUE);
    readModel(twoAlternatives(c.sections), columns);
    EXPECT_EQ(c.error, errorText()) << c.what;
    // The error is cleared so that the next network is judged by its own message.
    clearError();
  }
}

TEST_F(NetworkModel, ALinkToAnUnknownNodeEndsTheBuild) {
  for (const char* bNode : {"Nx", "__ROOT"}) {
    spec = qelModelSpec::the(qelTRUE);
    readModel(oneNest, columns);
    ASSERT_EQ(NULL, err) << errorText();
    // The link is added after indexing and the specification is not indexed again, so the checks
    // made at indexing do not see it and the build is the first to meet it. As the far end of a
    // link, __ROOT counts as unknown too.
    spec->addNetworkGevLink("N", bNode, 1, 0, 1, qelTRUE);
    // The build runs in a child process, which ends with exit status 255 while the test goes on.
    // What the child changed in memory is lost here, so its message is read back from the log
    // file.
    EXPECT_EXIT(spec->getNetworkGevModel(), ::testing::ExitedWithCode(255),
                "");
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(qelFileNames::the()->getLogFile())
                  .find(std::string("Node ") + bNode + " unknown"))
        << bNode;
  }
}

TEST_F(NetworkModel, NoModelBeforeIndexing) {
  LogWatch log;
  // No text has been read, so the specification is not indexed. The answer is a null pointer and a
  // log message, not an end of the program as with an unknown node.
  EXPECT_EQ(nullptr, spec->getNetworkGevModel());
  EXPECT_EQ(0ul, spec->getNbrModelParameters());
  EXPECT_TRUE(log.has("The network GEV model needs the indexed specification"));
}

}  // namespace
