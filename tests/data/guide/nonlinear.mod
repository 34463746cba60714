// The multinomial logit of examples/mnl.mod with its value of time fixed.
// Data: examples/mnl.dat

[ModelDescription]
"Multinomial logit: train, Swissmetro (SM) and car"

[Choice]
CHOICE

[Beta]
// Name       Value   Lower   Upper   Status (0 = estimated, 1 = fixed)
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0

[Utilities]
// Id   Name    Availability   Linear part of the utility
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT_SCALED + B_COST * TRAIN_CO_SCALED
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT_SCALED + B_COST * SM_CO_SCALED
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT_SCALED + B_COST * CAR_CO_SCALED

[Expressions]
// Times per 100 minutes and costs per 100 francs.
one = 1
TRAIN_TT_SCALED = TRAIN_TT / 100
TRAIN_CO_SCALED = TRAIN_CO / 100
SM_TT_SCALED = SM_TT / 100
SM_CO_SCALED = SM_CO / 100
CAR_TT_SCALED = CAR_TT / 100
CAR_CO_SCALED = CAR_CO / 100

[Exclude]
// Only commuters (1) and business trips (3).
( PURPOSE != 1 ) * ( PURPOSE != 3 )

[Ratios]
B_TIME B_COST Value_of_time

[NonLinearEqualityConstraints]
// A value of time of 1.2 francs per minute: B_TIME - 1.2 * B_COST = 0.
B_TIME - 1.2 * B_COST

[Model]
$MNL
