// Binary logit for a scaled and an unscaled estimation: X (about 1) is
// shared by B1 and B2, and B2 also multiplies Y (about 100).
[Choice]
CHOICE

[Beta]
ASC  0  -1000  1000  0
B1   0  -1000  1000  0
B2   0  -1000  1000  0

[Utilities]
1  A  AV1  ASC * ONE + B1 * X
2  B  AV2  B2 * X + B2 * Y

[Model]
$MNL
