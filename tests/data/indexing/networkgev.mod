// Network GEV: only the free nest N1 is listed; the alternatives become
// fixed nodes.
[Choice]
CHOICE

[Beta]
B  0  -10  10  0

[Utilities]
1  Bus  AV1  B * X
2  Car  AV2  B * X

[NetworkGEVNodes]
N1  1.5  1  10  0

[NetworkGEVLinks]
__ROOT  N1   1  0  1  1
N1      Bus  1  0  1  1
N1      Car  0.5  0  1  0

[Mu]
1 0.5 1 1

[Model]
$NGEV
