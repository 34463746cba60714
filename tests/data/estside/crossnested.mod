// Cross-nested logit: nest N is a prefix of nest N1; nest N2 has no alpha;
// nest N1 is fixed.
[Choice]
CHOICE

[Beta]
B  0  -10  10  0

[Utilities]
1  Bus    AV1  B * X
2  Car    AV2  B * X
3  Train  AV3  B * X

[CNLNests]
N1  2    1  10  1
N   1.5  1  10  0
N2  1.2  1  10  0

[CNLAlpha]
Train  N1  0.5  0  1  0
Car    N   0.0  0  1  1
Bus    N   1    0  1  1
Car    N1  0.5  0  1  0

[Model]
$CNL
