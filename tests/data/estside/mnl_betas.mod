// Multinomial logit whose only free parameters are betas (analytic
// Hessian mode): A at index 0, C at index 1, B_FIX fixed in between.
[Choice]
CHOICE

[Beta]
A      0.2   -10  10  0
B_FIX  0.5   -10  10  1
C      -0.3  -10  10  0

[Utilities]
1  Train  TRAIN_AV  A * TRAIN_TT + C * TRAIN_CO + B_FIX * TRAIN_TT
2  Car    CAR_AV    A * CAR_TT + C * CAR_CO

[Model]
$MNL
