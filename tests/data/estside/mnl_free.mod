// Multinomial logit whose free parameters are its betas in id order (no
// fixed beta, no free scale or mu): estimation index k is beta id k.
[Choice]
CHOICE

[Beta]
A  0.2   -10  10  0
B  -0.3  -10  10  0
C  1     -10  10  0

[Utilities]
1  Train  TRAIN_AV  A * one + B * TRAIN_TT
2  Car    CAR_AV    C * CAR_CO

[Expressions]
one = 1

[Model]
$MNL
