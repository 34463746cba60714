// Latent class logit: the time coefficient B_TIME takes one of two values,
// B_TIME_1 with probability W1 and B_TIME_2 with probability W2. The two
// probabilities add up to one through a linear constraint, which the
// parameters file's optimiser handles.
// Data: latentclass.dat (make_samples.py gives the true values)

[ModelDescription]
"Latent class logit: two classes of sensitivity to time"

[Choice]
CHOICE

[Beta]
// B_TIME_2 starts below B_TIME_1: class 2 is the one more sensitive to time.
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME_1      0       -1      1       0
B_TIME_2      -0.05   -1      1       0
W1            0.5     0       1       0
W2            0.5     0       1       0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[DiscreteDistributions]
B_TIME < B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) >

[LinearConstraints]
W1 + W2 = 1.0

[Model]
$MNL
