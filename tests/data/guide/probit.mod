// A binary probit of the choice between train and Swissmetro, on the
// rows of examples/mnl.dat where the car is not chosen.
// Data: examples/mnl.dat

[Choice]
CHOICE

[Exclude]
CHOICE == 3

[Beta]
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
B_TIME        0       -10     10      0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO

[Expressions]
one = 1

[Model]
$BP
