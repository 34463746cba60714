// The guide's program that simulates a model from the console: built from
// the top of the checkout with the library and the console front end, it
// takes the arguments of kestrum (the model's name and its data files).
#include "qelKestrumScripting.h"
int main(int argc, char* argv[]) {
  qelKestrumScripting k;
  k.simulation(argc, argv);
  return 0;
}
