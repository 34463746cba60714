#ifndef qelShuffleVector_h
#define qelShuffleVector_h

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

/// Puts the elements of a vector in a random order, in place, with the
/// standard generator rand(): for each position i in turn, one value r of
/// rand() chooses the partner r mod n, and the two elements are exchanged.
/// Exactly n values of the generator are used, so that the draws built on
/// it are reproducible for a given seed.
template <class T>
class qelShuffleVector {
 public:
  void operator()(std::vector<T>* theVector) {
    // Checked in every build (not only where assertions are compiled in),
    // so that a null vector ends the process with a message, never with a
    // dereference of the null pointer.
    if (theVector == NULL) {
      std::fprintf(stderr, "qelShuffleVector: assertion failed: "
                           "theVector != NULL\n");
      std::abort();
    }
    const std::uint32_t n = static_cast<std::uint32_t>(theVector->size());
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t r = static_cast<std::uint32_t>(std::rand());
      std::uint32_t j = r % n;
      T temporary((*theVector)[i]);
      (*theVector)[i] = (*theVector)[j];
      (*theVector)[j] = temporary;
    }
  }
};

#endif
