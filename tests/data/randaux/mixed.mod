// Mixed logit: two correlated normal coefficients, a uniform one, a panel
// coefficient, a mass at zero and a discrete distribution.
[Choice]
CHOICE

[Beta]
ASC    0  -10  10  0
BETA   0  -10  10  0
SIGMA  1  -10  10  0
GAMMA  0  -10  10  0
TAU    1  -10  10  0
U      0  -10  10  0
US     1  -10  10  0
D1     1  -10  10  0
D2     2  -10  10  0
P1     0.4  0  1   1
P2     0.6  0  1   1
FIXED  2  -10  10  1

[Utilities]
1  Bus  AV1  ASC * X + BETA [ SIGMA ] * TIME1 + U { US } * COST1
2  Car  AV2  GAMMA [ TAU ] * TIME2 + BETA [ SIGMA ] * TIME2 + D * COST2

[DiscreteDistributions]
D < D1 ( P1 ) D2 ( P2 ) >

[ParameterCovariances]
BETA_SIGMA  GAMMA_TAU  0.1  -1  1  0

[PanelData]
ID
GAMMA_TAU

[MassAtZero]
U_US  0.3

[Draws]
500

[Model]
$MNL
