// Automatic scaling: X is shared by B1 and B2, and B2 also multiplies Y,
// an attribute of larger magnitude; B3 multiplies COST and COST2; the fixed
// BFIX shares TIME with B4; mu is free.
[Choice]
CHOICE

[Beta]
B1    0.5   -10  10  0
B2    0.2   -10  10  0
B3    -1    -10  10  0
B4    -0.3  -10  10  0
ASC   1     -10  10  0
BFIX  2     -10  10  1

[Utilities]
1  A  AV1  B1 * X
2  B  AV2  B2 * X + B2 * Y
3  C  AV3  B3 * COST + ASC * ONE
4  D  AV4  B3 * COST2 + B4 * TIME + BFIX * TIME

[Mu]
1 0.5 1 0

[Model]
$MNL
