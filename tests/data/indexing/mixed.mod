// Mixed logit: a normal time coefficient, its mass at zero, panel data.
[Choice]
CHOICE

[Beta]
ASC       0  -10  10  0
B_TIME    0  -10  10  0
B_TIME_S  1  -10  10  0

[Utilities]
1  Bus  AV1  ASC * X + B_TIME [ B_TIME_S ] * TIME1
2  Car  AV2  B_TIME [ B_TIME_S ] * TIME2


[PanelData]
ID
B_TIME_B_TIME_S

[MassAtZero]
B_TIME_B_TIME_S  0.25

[Model]
$MNL
