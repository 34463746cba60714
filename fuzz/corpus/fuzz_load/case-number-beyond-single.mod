// examples/boxcox.mod with TRAIN_CO / 1e39 in [Expressions], beyond single precision. Run on examples/boxcox.dat.
// Logit with a Box-Cox transform of the travel time: the time in hours t
// enters the utility as B_TIME * (t ^ LAMBDA - 1) / LAMBDA, a part of the
// utility that is not linear in the coefficients and so is written in
// [GeneralizedUtilities]; the rest stays in [Utilities].
// Data: boxcox.dat (make_samples.py gives the true values)

[ModelDescription]
"Logit with a Box-Cox transform of the travel time"

[Choice]
CHOICE

[Beta]
// LAMBDA starts at 1 (a linear time) and stays away from 0, where the
// transform divides by zero.
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0
LAMBDA        1       0.1     3       0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_COST * TRAIN_CO_100
2       SM      SM_AV          ASC_SM * one + B_COST * SM_CO_100
3       Car     CAR_AV         ASC_CAR * one + B_COST * CAR_CO_100

[GeneralizedUtilities]
1       B_TIME * ( ( TRAIN_TT / 60 ) ^ LAMBDA - 1 ) / LAMBDA
2       B_TIME * ( ( SM_TT / 60 ) ^ LAMBDA - 1 ) / LAMBDA
3       B_TIME * ( ( CAR_TT / 60 ) ^ LAMBDA - 1 ) / LAMBDA

[Expressions]
one = 1
TRAIN_CO_100 = TRAIN_CO / 1e39
SM_CO_100 = SM_CO / 100
CAR_CO_100 = CAR_CO / 100

[Model]
$MNL
=== data ===
ID	CHOICE	PURPOSE	GROUP	TRAIN_AV	SM_AV	CAR_AV	TRAIN_TT	TRAIN_CO	SM_TT	SM_CO	CAR_TT	CAR_CO
1	3	4	3	1	1	1	229	32	98	91	159	141
2	2	1	3	1	1	1	93	147	45	164	138	23
3	2	1	3	1	1	1	91	62	67	90	227	105
4	1	3	3	1	1	1	68	103	80	142	180	112
5	2	4	3	1	1	1	180	136	49	104	158	76
6	2	3	3	1	1	1	148	122	33	145	194	79
7	1	3	2	1	1	1	123	48	88	134	148	57
8	2	1	3	1	1	1	128	51	48	69	197	45
9	2	1	2	1	1	1	145	67	73	67	138	123
10	3	4	3	1	1	1	188	142	77	155	114	117
11	2	3	3	1	1	1	155	93	99	103	195	100
12	3	1	3	1	1	1	138	119	117	156	175	31
13	2	1	3	1	1	1	143	128	78	138	206	57
14	2	4	3	1	1	1	185	111	83	162	220	124
15	3	3	3	1	1	1	110	143	118	26	99	64
16	3	1	3	1	1	1	103	94	89	124	210	104
17	2	2	3	1	1	1	214	22	56	30	243	120
18	2	2	2	1	1	1	99	27	41	40	95	74
19	1	3	3	1	1	1	236	34	43	45	217	62
20	2	2	2	1	1	1	173	134	48	73	185	68
21	3	4	2	1	1	1	212	55	112	142	60	109
22	2	3	2	1	1	1	183	130	47	56	232	90
23	1	3	3	1	1	1	134	81	92	114	224	52
24	3	1	2	1	1	1	207	80	102	172	224	36
