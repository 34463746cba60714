// Cross-nested logit model: Swissmetro belongs to the public transport nest
// and to a nest of fast modes shared with the car.
// Data: swissmetro.dat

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

[Model]
$CNL
