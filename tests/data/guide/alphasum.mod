// The cross-nested logit of examples/crossnested.mod with the two alphas
// of SM estimated: a linear constraint, which names each alpha by its
// nest, "_" and its alternative, makes them add up to 1. Without it they
// are not identified, since raising both by one factor changes the
// probabilities as lowering the constants of train and car would.
// Data: examples/crossnested.dat

[ModelDescription]
"Cross-nested logit: the alphas of SM estimated, adding up to 1"

[Choice]
CHOICE

[Beta]
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[Mu]
1 0.001 1 1

[CNLNests]
// Name    Value  Lower  Upper  Status
PUBLIC     1.5    1      10     0
FAST       1.5    1      10     0

[CNLAlpha]
// Alternative  Nest     Value  Lower  Upper  Status
Train           PUBLIC   1      0      1      1
SM              PUBLIC   0.5    0      1      0
SM              FAST     0.5    0      1      0
Car             FAST     1      0      1      1

[LinearConstraints]
// The alpha of SM in PUBLIC is PUBLIC_SM, in FAST FAST_SM.
PUBLIC_SM + FAST_SM = 1.0

[Model]
$CNL
