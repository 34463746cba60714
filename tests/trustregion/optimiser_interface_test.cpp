// The optimiser interface: the borrowed problem and deletion through the
// base.
#include <gtest/gtest.h>

#include <memory>

#include "../foundation/recordingScreen.h"
#include "trNonLinearAlgo.h"

namespace {

// Checks what the optimiser base class does with the problem pointer it is given, using a minimal
// concrete subclass whose overrides return fixed values. The subclass exposes the inherited
// pointer and counts its own destructions in an int owned by the test, which must outlive every
// instance.
class DummyAlgo : public trNonLinearAlgo {
 public:
  DummyAlgo(qelNonLinearProblem* p, int* destroyed)
      : trNonLinearAlgo(p), destroyed(destroyed) {}
  ~DummyAlgo() override { ++*destroyed; }
  qelString run(qelError*&) override { return "done"; }
  unsigned long nbrIter() override { return 0; }
  trVector getSolution(qelError*&) override { return trVector(); }
  qelReal getValueSolution(qelError*&) override { return 0.0; }
  trVector getLowerBoundsLambda() override { return trVector(); }
  trVector getUpperBoundsLambda() override { return trVector(); }
  void defineStartingPoint(const trVector&) override {}
  qelString getName() override { return "Dummy"; }
  qelNonLinearProblem* problem() const { return theProblem; }
  int* destroyed;
};

}  // namespace

TEST(OptimiserInterface, KeepsTheProblemAndWarnsWhenThereIsNone) {
  ScreenConnection connection;
  int destroyed = 0;
  // Only the address matters here: it points at an int, so nothing may dereference it as a
  // problem.
  qelNonLinearProblem* someProblem =
      reinterpret_cast<qelNonLinearProblem*>(&destroyed);
  {
    DummyAlgo algo(someProblem, &destroyed);
    EXPECT_EQ(someProblem, algo.problem());
    EXPECT_EQ(0, connection.screen.count("No problem specified"));
  }
  // Held through the base type, so reset() reaches the derived destructor only if the base
  // destructor is virtual.
  std::unique_ptr<trNonLinearAlgo> none(new DummyAlgo(NULL, &destroyed));
  EXPECT_EQ(NULL, static_cast<DummyAlgo*>(none.get())->problem());
  EXPECT_EQ(1, connection.screen.count("No problem specified"));
  none.reset();
  // One from algo leaving the inner block, one from reset().
  EXPECT_EQ(2, destroyed);
}
