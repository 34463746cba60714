// Cross-nested logit whose nest N is a prefix of nest N1: the alphas of
// each nest must keep consecutive ids.
[Choice]
CHOICE

[Beta]
B  0  -10  10  0

[Utilities]
1  Bus    AV1  B * X
2  Car    AV2  B * X
3  Train  AV3  B * X

[CNLNests]
N1  2    1  10  0
N   1.5  1  10  1

[CNLAlpha]
Train  N1  0.5  0  1  0
Bus    N   1    0  1  1
Car    N   0.5  0  1  0
Car    N1  0.5  0  1  0

[Mu]
1 0.5 1 1

[Model]
$CNL
