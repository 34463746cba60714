// The cross-nested logit of examples/crossnested.mod with an upper bound of
// 2 on the coefficient of the public nest, whose estimate is 2.35 without
// it: the estimate stops at the bound.
// Data: examples/crossnested.dat

[ModelDescription]
"Cross-nested logit with the public nest coefficient bounded by 2"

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
PUBLIC     1.5    1      2      0
FAST       1.5    1      10     0

[CNLAlpha]
// Alternative  Nest     Value  Lower  Upper  Status
// SM belongs half to each nest. Its two alphas are fixed: raising both
// by one factor changes the probabilities as a higher constant of SM
// would, so that with the constants of train and car estimated only
// their ratio can be, and this sample is too small for it.
Train           PUBLIC   1      0      1      1
SM              PUBLIC   0.5    0      1      1
SM              FAST     0.5    0      1      1
Car             FAST     1      0      1      1

[Model]
$CNL
