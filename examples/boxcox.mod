// Logit with a Box-Cox transform of the travel time: the time in hours t
// enters the utility as B_TIME * (t ^ LAMBDA - 1) / LAMBDA, a part of the
// utility that is not linear in the coefficients and so is written in
// [GeneralizedUtilities]; the rest stays in [Utilities].
// Data: boxcox.dat (make_samples.py gives the true values)

[ModelDescription]
"Logit with a Box-Cox transform of the travel time"

[Choice]
CHOICE

[Beta]
// LAMBDA starts at 1 (a linear time) and stays away from 0, where the
// transform divides by zero.
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0
LAMBDA        1       0.1     3       0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_COST * TRAIN_CO_100
2       SM      SM_AV          ASC_SM * one + B_COST * SM_CO_100
3       Car     CAR_AV         ASC_CAR * one + B_COST * CAR_CO_100

[GeneralizedUtilities]
1       B_TIME * ( ( TRAIN_TT / 60 ) ^ LAMBDA - 1 ) / LAMBDA
2       B_TIME * ( ( SM_TT / 60 ) ^ LAMBDA - 1 ) / LAMBDA
3       B_TIME * ( ( CAR_TT / 60 ) ^ LAMBDA - 1 ) / LAMBDA

[Expressions]
one = 1
TRAIN_CO_100 = TRAIN_CO / 100
SM_CO_100 = SM_CO / 100
CAR_CO_100 = CAR_CO / 100

[Model]
$MNL
