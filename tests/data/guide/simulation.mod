// The multinomial logit of examples/mnl.mod at its true values, with the
// sections that a simulation (sample enumeration) reads.
// Data: examples/mnl.dat

[ModelDescription]
"Multinomial logit with the sections of a simulation"

[Choice]
CHOICE

[Beta]
ASC_TRAIN     -0.5    -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0.3     -10     10      0
B_TIME        -1.2    -10     10      0
B_COST        -1.0    -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT_SCALED + B_COST * TRAIN_CO_SCALED
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT_SCALED + B_COST * SM_CO_SCALED
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT_SCALED + B_COST * CAR_CO_SCALED

[Expressions]
one = 1
TRAIN_TT_SCALED = TRAIN_TT / 100
TRAIN_CO_SCALED = TRAIN_CO / 100
SM_TT_SCALED = SM_TT / 100
SM_CO_SCALED = SM_CO / 100
CAR_TT_SCALED = CAR_TT / 100
CAR_CO_SCALED = CAR_CO / 100

[SampleEnum]
// Simulated choices per observation.
2

[Gnuplot]
// Attribute  From  To
SM_TT         30    120

[ZhengFosgerau]
// Test                 Bandwidth  Lower  Upper  Name
$P{ Train }             1          0      1      "Probability of train"
$E{ SM_TT }             10         30     120    "Time of SM"

[IIATest]
// Name    Alternatives
PUBLIC     1 2

[LaTeX]
B_TIME    "$\beta_\text{time}$"

[Model]
$MNL
