// examples/nested.mod with the times multiplied by 1e5 in [Expressions]; run on examples/nested.dat under CFSQP
// Nested logit model: train and Swissmetro share a nest of public transport.
// Data: nested.dat (make_samples.py gives the true values)

[ModelDescription]
"Nested logit: public transport nest (train, SM), car alone"

[Choice]
CHOICE

[Beta]
// Name       Value   Lower   Upper   Status (0 = estimated, 1 = fixed)
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME 0 -10 10 0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT_S + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT_S + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT_S + B_COST * CAR_CO

[Expressions]
CAR_TT_S = CAR_TT * 1e5
SM_TT_S = SM_TT * 1e5
TRAIN_TT_S = TRAIN_TT * 1e5
one = 1

[Mu]
// Value  Lower  Upper  Status
1         0.001  1      1

[NLNests]
// Name        Value  Lower  Upper  Status  Alternatives
PUBLIC         1.5    1      10     0       1 2
PRIVATE        1      1      10     1       3

[Model]
$NL
=== data ===
ID	CHOICE	PURPOSE	GROUP	TRAIN_AV	SM_AV	CAR_AV	TRAIN_TT	TRAIN_CO	SM_TT	SM_CO	CAR_TT	CAR_CO
1	3	1	3	1	1	1	204	101	100	69	89	81
2	2	4	2	1	1	1	79	97	53	31	183	41
3	2	2	2	1	1	1	233	132	99	69	186	66
4	1	2	3	1	1	1	85	53	105	173	142	87
5	2	3	3	1	1	1	227	142	87	151	154	118
6	3	1	3	1	1	1	87	92	89	135	65	40
7	3	1	3	1	1	1	122	79	74	52	70	122
8	2	2	2	1	1	0	174	108	109	62	0	0
9	3	1	2	1	1	1	158	103	51	57	61	102
10	1	1	3	1	1	1	67	97	85	160	187	138
11	2	3	3	1	1	1	142	24	102	54	132	62
12	3	2	3	1	1	1	137	70	80	99	86	64
13	2	3	3	1	1	1	216	130	80	36	62	134
14	2	4	3	1	1	1	233	78	112	109	97	98
15	2	1	3	1	1	1	183	102	68	115	112	123
16	2	3	2	1	1	1	94	88	55	69	92	101
17	1	3	3	1	1	1	77	79	101	81	240	136
18	3	4	2	1	1	1	226	59	60	96	125	49
19	2	4	2	1	1	0	125	57	108	38	0	0
20	2	3	2	1	1	1	98	127	113	109	168	91
21	2	4	2	1	1	0	85	70	67	46	0	0
22	1	2	2	1	1	1	82	34	45	170	248	31
23	2	3	2	1	1	1	93	134	44	150	240	56
24	2	3	2	1	1	1	178	59	57	110	81	26
