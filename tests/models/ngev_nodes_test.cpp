// The nodes of the network GEV graph: the alternative node's values in
// closed form, the structural operations of both kinds of node, the dump,
// the successor iterator, and the error paths of the nests.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "ngev_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelErrNumerical.h"
#include "qelNetworkGevIterator.h"

using gevtest::Point;
using ngevtest::Calls;
using ngevtest::Graph;
using store2test::LogWatch;

namespace {

// Each test hands err by reference to the library, either directly or through a Calls object bound
// to it, so an error raised inside a call shows up here. The slot owns its error: a test that
// deletes one must set err back to NULL, or TearDown deletes it a second time.
class NetworkNodes : public ::testing::Test {
 protected:
  // The object behind the() is shared by the whole process, so it is reset before each test.
  void SetUp() override { qelFileNames::the()->resetProcessState(); }
  void TearDown() override { delete err; }
  std::string errorText() { return (err == NULL) ? "" : err->describe(); }
  qelError* err = NULL;
};

// One alternative node: alternative index 1 of two, its mu at position 0.
struct AltCase {
  // Printed with a failing expectation to tell which row it came from.
  const char* what;
  double y;
  double mu;
  short available;
  // Expected results: the value, its derivatives in y and in the node's mu, the second derivative
  // in y, and the cross derivative in y and mu.
  double G, Gi, Gk, Gii, Gik;
};

TEST_F(NetworkNodes, AlternativeNodeValuesInClosedForm) {
  const double e = std::exp(1.0);
  // For y 2 and mu 3 the row reads 2^3 = 8, 3 * 2^2 = 12, 8 ln 2, 3 * 2 * 2 = 12 and 2^2 (1 + 3 ln
  // 2).
  const AltCase cases[] = {
      // y^mu, mu y^(mu-1), y^mu ln y, mu(mu-1) y^(mu-2), y^(mu-1)(1+mu ln y)
      {"y 2, mu 2", 2, 2, 1, 4, 4, 4 * std::log(2.0), 2, 2 * (1 + 2 * std::log(2.0))},
      {"y 2, mu 3", 2, 3, 1, 8, 12, 8 * std::log(2.0), 12, 4 * (1 + 3 * std::log(2.0))},
      {"y 2, mu 1", 2, 1, 1, 2, 1, 2 * std::log(2.0), 0, 1 + std::log(2.0)},
      {"y 2, mu 0", 2, 0, 1, 1, 0, std::log(2.0), 0, 0.5},
      {"y 1, mu 1.7", 1, 1.7, 1, 1, 1.7, 0, 1.7 * 0.7, 1},
      {"y e, mu 1", e, 1, 1, e, 1, e, 0, 2},
      // At y = 0 the value and the derivatives in mu are their limits.
      {"y 0, mu 2", 0, 2, 1, 0, 0, 0, 2, 0},
      {"y 0, mu 1", 0, 1, 1, 0, 1, 0, 0, 0},
      {"y 0, mu 0", 0, 0, 1, 1, 0, 0, 0, 0},
      {"unavailable", 2, 2, 0, 0, 0, 0, 0, 0},
  };
  qelNetworkGevAlt node("B", 0, 1);
  Calls c{&node, err};
  for (const AltCase& t : cases) {
    // The node reads x[1] and param[0]. The 5.0 and the 3.0 fill the neighbouring positions, so
    // reading a wrong index gives a different number.
    Point p{{5.0, t.y}, {t.mu, 3.0}, 1.0, {1, t.available}};
    EXPECT_NEAR(t.G, c.G(p), 1e-12) << t.what;
    EXPECT_NEAR(t.Gi, c.Gi(p, 1), 1e-12) << t.what;
    EXPECT_NEAR(t.Gk, c.Gk(p, 0), 1e-12) << t.what;
    EXPECT_NEAR(t.Gii, c.Gij(p, 1, 1), 1e-12) << t.what;
    EXPECT_NEAR(t.Gik, c.Gik(p, 1, 0), 1e-12) << t.what;
    // Other alternatives, other parameters and the model's mu give 0.
    EXPECT_EQ(0.0, c.Gi(p, 0)) << t.what;
    // These zeros are compared exactly, because the node has no dependence on the argument and
    // nothing is rounded.
    EXPECT_EQ(0.0, c.Gk(p, 1)) << t.what;
    EXPECT_EQ(0.0, c.Gij(p, 0, 1)) << t.what;
    EXPECT_EQ(0.0, c.Gik(p, 0, 0)) << t.what;
    EXPECT_EQ(0.0, c.Gik(p, 1, 1)) << t.what;
    EXPECT_EQ(0.0, c.Gmu(p)) << t.what;
    EXPECT_EQ(0.0, c.Gimu(p, 1)) << t.what;
  }
  // Neither y = 0 nor an unavailable alternative counts as an error.
  EXPECT_EQ(NULL, err);
}

TEST_F(NetworkNodes, AlternativeNodeStructure) {
  qelNetworkGevAlt node("B", 3, 1);
  // An alternative with mu index qelBadId, the index that marks the root among nests, must still
  // not pass for a root.
  qelNetworkGevAlt unnamed("", qelBadId, 0);
  EXPECT_EQ(3ul, node.getMuIndex());
  EXPECT_EQ("B", node.getNodeName());
  EXPECT_EQ("Alt B", node.getModelName());
  EXPECT_EQ("Alt", node.nodeType());
  EXPECT_EQ(0ul, node.nSucc());
  EXPECT_EQ(qelTRUE, node.isAlternative());
  EXPECT_EQ(qelFALSE, node.isRoot());
  EXPECT_EQ(qelFALSE, unnamed.isRoot());
  EXPECT_EQ(std::set<unsigned long>({1}), node.getRelevantAlternatives());
  EXPECT_EQ(qelTRUE, node.isAlternativeRelevant(1));
  EXPECT_EQ(qelFALSE, node.isAlternativeRelevant(0));

  // The caller owns the returned iterator. With no successors it is done both before and after
  // first(), and currentItem() gives a null pointer.
  std::unique_ptr<qelIterator<qelNetworkGevNode*> > it(
      node.getSuccessorsIterator());
  EXPECT_EQ(qelTRUE, it->isDone());
  it->first();
  EXPECT_EQ(qelTRUE, it->isDone());
  EXPECT_EQ(nullptr, it->currentItem());

  std::ostringstream out;
  node.print(out);
  unnamed.print(out);
  EXPECT_EQ("Alt B\n   Index of mu= 3\nAlt \n   Index of mu= " +
                std::to_string(qelBadId) + "\n",
            out.str());

  // The watch has to exist before the calls whose messages it looks for. Adding a successor to an
  // alternative only logs a message: there is no error slot to fill, and nSucc() stays 0.
  LogWatch log;
  qelNetworkGevNest n1("N1", 4);
  node.addSuccessor(&n1, 7);
  node.addSuccessor(&unnamed, 8);
  EXPECT_TRUE(log.has("Cannot add node Network GEV Node N1 to an alternative"));
  EXPECT_TRUE(log.has("Cannot add node Alt  to an alternative"));
  EXPECT_EQ(0ul, node.nSucc());
  // Each call returns qelBadId and logs once, which is why two calls lead to a count of 2.
  EXPECT_EQ(qelBadId, node.getNbrParameters());
  EXPECT_EQ(qelBadId, node.getNbrParameters());
  EXPECT_EQ(2, log.count("**** Should not be called"));
}

// The root leads to M (alpha 7) and B (alpha 3), and M leads to A (alpha 5) and B (alpha 8). E
// stays unconnected. A carries alternative index 4 and B index 1, so order by index differs from
// order of insertion.
TEST_F(NetworkNodes, NestStructureAndDump) {
  Graph g;
  qelNetworkGevNest* m = g.nest("M", 2);
  qelNetworkGevNest* empty = g.nest("E", 6);
  qelNetworkGevAlt* a = g.alt("A", 0, 4);
  qelNetworkGevAlt* b = g.alt("B", 1, 1);
  g.root->addSuccessor(m, 7);
  g.root->addSuccessor(b, 3);
  m->addSuccessor(a, 5);
  m->addSuccessor(b, 8);

  EXPECT_EQ(qelTRUE, g.root->isRoot());
  EXPECT_EQ(qelFALSE, m->isRoot());
  // The root is recognised by a mu index equal to qelBadId; the value next to it makes an ordinary
  // nest.
  EXPECT_EQ(qelFALSE, qelNetworkGevNest("x", qelBadId - 1).isRoot());
  EXPECT_EQ("Nest", m->nodeType());
  EXPECT_EQ(qelFALSE, g.root->isAlternative());
  EXPECT_EQ("Network GEV Node M", m->getModelName());
  EXPECT_EQ(2ul, m->nSucc());
  // Alpha indices follow the order in which the successors were added.
  EXPECT_EQ(std::vector<unsigned long>({5, 8}), m->getAlphaIndices());

  // B lies below the root along two paths and is listed once.
  EXPECT_EQ(std::set<unsigned long>({1, 4}), g.root->getRelevantAlternatives());
  EXPECT_EQ(qelTRUE, m->isAlternativeRelevant(4));
  EXPECT_EQ(qelFALSE, m->isAlternativeRelevant(0));
  EXPECT_EQ(std::set<unsigned long>(), empty->getRelevantAlternatives());
  // The set is kept from the first request on.
  empty->addSuccessor(a, 9);
  // The empty set was stored by the request above, so A is not seen even though it is now a
  // successor. Edges have to be in place before the first question about relevant alternatives.
  EXPECT_EQ(qelFALSE, empty->isAlternativeRelevant(4));

  // The walk covers direct successors in insertion order; A, which lies one level deeper, is not
  // visited.
  std::unique_ptr<qelIterator<qelNetworkGevNode*> > it(
      g.root->getSuccessorsIterator());
  std::vector<qelNetworkGevNode*> walked;
  for (it->first(); !it->isDone(); it->next()) walked.push_back(it->currentItem());
  EXPECT_EQ(std::vector<qelNetworkGevNode*>({m, b}), walked);

  // The dump gives the relevant indices in ascending order, then one line per edge, then each
  // successor's own dump followed by a blank line.
  std::ostringstream out;
  m->print(out);
  EXPECT_EQ(
      "Nest M - Relevant alt:1 4 \n"
      "   Index of mu= 2\n"
      "-----Alt A  alpha index=5\n"
      "-----Alt B  alpha index=8\n"
      "Alt A\n   Index of mu= 0\n\n"
      "Alt B\n   Index of mu= 1\n\n",
      out.str());
  std::ostringstream bare;
  qelNetworkGevNest("Z", 3).print(bare);
  EXPECT_EQ("Nest Z - Relevant alt:\n   Index of mu= 3\n", bare.str());

  // The parameter count belongs to the root. M answers 0 and logs a message instead of passing on
  // the root's 7.
  g.root->setNbrParameters(7);
  LogWatch log;
  EXPECT_EQ(7ul, g.root->getNbrParameters());
  EXPECT_EQ(0ul, m->getNbrParameters());
  EXPECT_EQ(1, log.count("*** This should not be called"));
}

TEST_F(NetworkNodes, CodeGenerationIsRefusedAndComputeDoesNothing) {
  Graph g;
  qelNetworkGevAlt* a = g.alt("A", 0, 0);
  g.root->addSuccessor(a, 1);
  Point p{{2.0}, {1.0, 1.0}, 1.0, {1}};
  // The casts give both pointers one common type, which the braced list needs.
  for (qelNetworkGevNode* node : {static_cast<qelNetworkGevNode*>(g.root),
                                  static_cast<qelNetworkGevNode*>(a)}) {
    node->compute(&p.x, &p.param, &p.mu, p.available, qelTRUE, err);
    EXPECT_EQ(NULL, err);
    std::ostringstream out;
    node->generateCppCode(out, qelTRUE, err);
    EXPECT_EQ("Error: Not yet implemented", errorText());
    EXPECT_EQ("", out.str());
    // The slot must be empty again before the next node, whose compute is expected to leave it
    // NULL.
    delete err;
    err = NULL;
  }
}

TEST_F(NetworkNodes, TheRootRefusesVectorsShorterThanTheGraphReads) {
  Graph g;
  g.root->addSuccessor(g.alt("A", 0, 0), 2);
  g.root->addSuccessor(g.alt("B", 1, 1), 3);
  // Indices 0 and 1 are the mus and 2 and 3 the alphas, so four values are needed. The largest
  // alternative index is 1, so x and the availability flags need two entries each.
  g.root->setNbrParameters(4);
  const qelReal mu = 1.0;
  const std::vector<qelReal> x2 = {1.0, 1.0}, x1 = {1.0};
  const std::vector<qelReal> param4(4, 1.0), param3(3, 1.0);
  const std::vector<qelBoolean> av2 = {1, 1}, av1 = {1};
  // Vectors of exactly the required length are accepted.
  g.root->compute(&x2, &param4, &mu, av2, qelTRUE, err);
  EXPECT_EQ(NULL, err);
  g.root->compute(&x2, &param3, &mu, av2, qelTRUE, err);
  EXPECT_EQ("Error: The network GEV model has 4 parameters but the model "
            "parameters hold 3 values",
            errorText());
  delete err;
  err = NULL;
  g.root->compute(&x1, &param4, &mu, av2, qelTRUE, err);
  EXPECT_EQ("Error: The network GEV model reads alternative 1 but 1 values "
            "and 2 availability flags are given",
            errorText());
  delete err;
  err = NULL;
  // One flag for two alternatives is refused even though x is long enough.
  g.root->compute(&x2, &param4, &mu, av1, qelTRUE, err);
  EXPECT_NE(nullptr, err);
}

// The chain is root, TOP, N1, and the error arises at its far end. It must reach the caller
// unchanged, with 0 as the result.
TEST_F(NetworkNodes, ANestWithoutSuccessorsIsReportedUpTheGraph) {
  Graph g;
  qelNetworkGevNest* top = g.nest("TOP", 0);
  qelNetworkGevNest* n1 = g.nest("N1", 1);
  g.root->addSuccessor(top, 2);
  top->addSuccessor(n1, 3);
  Point p{{1.0}, {1.0, 1.0, 1.0, 1.0}, 1.0, {1}};
  Calls root{g.root, err};
  const std::string text =
      "Error: No successor has been defined for Network GEV Node N1";
  // The value and every derivative that reaches for the successors.
  const std::function<double()> calls[] = {
      [&] { return root.G(p); },        [&] { return root.Gmu(p); },
      [&] { return root.Gk(p, 0); },    [&] { return root.Gi(p, 0); },
      [&] { return root.Gij(p, 0, 0); }, [&] { return root.Gimu(p, 0); },
      [&] { return root.Gik(p, 0, 3); }};
  for (const auto& call : calls) {
    LogWatch log;
    EXPECT_EQ(0.0, call());
    EXPECT_EQ(text, errorText());
    // Once by N1, once more by TOP and by the root.
    EXPECT_EQ(3, log.count(text));
    delete err;
    err = NULL;
  }
  // An unavailable alternative gives 0 before any successor is asked.
  p.available[0] = 0;
  // This nest has no successors either, so a 0 without an error shows that availability is tested
  // first.
  qelNetworkGevNest lonely("L", 0);
  Calls l{&lonely, err};
  EXPECT_EQ(0.0, l.Gi(p, 0));
  EXPECT_EQ(0.0, l.Gij(p, 0, 0));
  EXPECT_EQ(0.0, l.Gik(p, 0, 0));
  EXPECT_EQ(NULL, err);
}

TEST_F(NetworkNodes, APendingErrorStopsEveryOperation) {
  Graph g;
  g.root->addSuccessor(g.alt("A", 0, 0), 1);
  Point p{{2.0}, {1.0, 1.0}, 1.0, {1}};
  // The slot keeps ownership of this object; TearDown deletes it. Comparing the pointers at the
  // end shows that no operation replaced it.
  qelError* pending = new qelErrMiscError("pending");
  err = pending;
  Calls root{g.root, err};
  LogWatch log;
  EXPECT_EQ(0.0, root.G(p));
  EXPECT_EQ(0.0, root.Gi(p, 0));
  EXPECT_EQ(0.0, root.Gmu(p));
  EXPECT_EQ(0.0, root.Gk(p, 0));
  EXPECT_EQ(0.0, root.Gij(p, 0, 0));
  EXPECT_EQ(0.0, root.Gimu(p, 0));
  EXPECT_EQ(0.0, root.Gik(p, 0, 0));
  EXPECT_EQ(pending, err);
  // One message for each of the seven calls: the operation stops at the node that was asked and
  // does not go down to A.
  EXPECT_EQ(7, log.count("Error: pending"));
}

TEST_F(NetworkNodes, ATermThatIsNotFiniteIsANumericalFailure) {
  // N's mu over A's mu is 2000 / 0.5: 3^4000 overflows in N's value.
  Graph g;
  qelNetworkGevNest* n = g.nest("N", 0);
  g.root->addSuccessor(n, 2);
  g.root->addSuccessor(g.alt("B", 3, 1), 4);
  n->addSuccessor(g.alt("A", 1, 0), 5);
  // By index: 0 is N's mu, 1 is A's mu, 2 is N's alpha, 3 is B's mu, 4 is B's alpha and 5 is A's
  // alpha. Only the first two differ from 1.
  Point p{{3.0, 1.0}, {2000.0, 0.5, 1.0, 1.0, 1.0, 1.0}, 1.0, {1, 1}};
  Calls root{g.root, err};
  for (int op = 0; op < 2; ++op) {
    LogWatch log;
    EXPECT_EQ(0.0, op == 0 ? root.G(p) : root.Gi(p, 0));
    // The type of the error is checked as well as its text, so a numerical failure can be told
    // apart from a mistake in the model.
    ASSERT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err)) << op;
    // Position 0 means that the text starts with this prefix; the rest is left open.
    EXPECT_EQ(0u, errorText().find("Error: Numerical problem: ")) << errorText();
    // A failed trial point is a value, not a message at every level.
    EXPECT_FALSE(log.has("Numerical problem")) << op;
    delete err;
    err = NULL;
  }
  // The failure stays in N's branch: B's derivative does not reach it.
  EXPECT_EQ(1.0, root.Gi(p, 1));
  EXPECT_EQ(NULL, err);
}

}  // namespace
