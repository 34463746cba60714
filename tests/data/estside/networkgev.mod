// Network GEV: two nests under the root; Bus and Car are alternatives.
[Choice]
CHOICE

[Beta]
B  0  -10  10  0

[Utilities]
1  Bus  AV1  B * X
2  Car  AV2  B * X

[NetworkGEVNodes]
N1  1.5  1  10  0
N2  2    1  10  1

[NetworkGEVLinks]
__ROOT  N1   1    0  1  1
__ROOT  N2   1    0  1  1
N1      Bus  1    0  1  1
N2      Car  0.5  0  1  0

[Model]
$NGEV
