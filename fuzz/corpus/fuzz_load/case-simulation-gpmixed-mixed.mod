// This file has automatically been generated.
// Tue Dec 29 12:14:22 2026
// Kestrum team, KDCM -- Copyright 2001-2026. All rights reserved.
// KESTRUM Version 1.8 [Tue Dec 29 11:12:45 UTC 2026]
// Kestrum team, KDCM

[Choice]
CHOICE 

[Weight]
$NONE

[PanelData]
// First, the attribute in the file containing the ID of the individual
// Then the list of random parameters which are constant for all 
// observations of the same individual
// The syntax for a random paramter with mean BETA and std err SIGMA is
// BETA_SIGMA
$NONE


[Beta]
// Name Value  LowerBound UpperBound  status (0=variable, 1=fixed)
ASC_CAR	0.350836	-10	10	0
ASC_SM	0	-10	10	1
ASC_TRAIN	-0.44913304	-10	10	0
B_COST	-0.009766298	-10	10	0
B_TIME	-0.020327562	-10	10	0
B_TIME_S	0.014580616	-10	10	0

[LaTeX]
$NONE

[OrdinalLogit]
$NONE

[Mu]
// In general, the value of mu must be fixed to 1. For testing purposes, you
// may change its value or let it be estimated.
// Value LowerBound UpperBound Status
1	0	1	1

[IIATest]
// Description of the choice subsets to compute the new variable for McFadden's IIA test
$NONE

[SampleEnum]
// Number of simulated choices to include in the sample enumeration file
0

[Utilities]
// Id Name  Avail  linear-in-parameter expression (beta1*x1 + beta2*x2 + ... )
3	Car	CAR_AV	ASC_CAR * one + B_TIME [ B_TIME_S ]  * CAR_TT + B_COST * CAR_CO
2	SM	SM_AV	ASC_SM * one + B_TIME [ B_TIME_S ]  * SM_TT + B_COST * SM_CO
1	Train	TRAIN_AV	ASC_TRAIN * one + B_TIME [ B_TIME_S ]  * TRAIN_TT + B_COST * TRAIN_CO

[GeneralizedUtilities]
$NONE

[SNP]
$NONE

[AggregateLast]
$NONE

[AggregateWeight]
$NONE

[SelectionBias]
$NONE

[ParameterCovariances]
// Par_i Par_j Value  LowerBound UpperBound  status (0=variable, 1=fixed)
$NONE
[Expressions] 
// Define here arithmetic expressions for name that are not directly 
// available from the data

one  = 1

[Draws]
30

[Group]
1

[Exclude]
$NONE

[Gnuplot]
SM_TT 30 300

[Model]
// Currently, the following models are available
// Uncomment exactly one of them
//$BP  // Binary Probit Model
//$OL // Ordinal logit

$MNL  // Multinomial Logit Model
//$NL  // Nested Logit Model
//$CNL  // Cross-Nested Logit Model
//$NGEV // Network GEV Model


[Scale]
// The sample can be divided in several groups of individuals. The
//utility of an individual in a group will be multiplied by the scale factor
//associated with the group.

// Group_number  scale LowerBound UpperBound status

1	1	1	1	1
[NLNests]
// Name paramvalue  LowerBound UpperBound  status list of alt
$NONE
[CNLNests]
// Name paramvalue LowerBound UpperBound  status 
$NONE

[CNLAlpha]
// Alt Nest value LowerBound UpperBound  status
$NONE

[Ratios] 
// List of ratios of estimated coefficients that must be produced in
// the output. The most typical is the value-of-time.
// Numerator   Denominator  Name
$NONE


[LinearConstraints]
$NONE

[NonLinearEqualityConstraints]
$NONE

[NonLinearInequalityConstraints]
// At this point, KESTRUM is not able to handle nonlinear inequality
// constraints yet. It should be available in a future version.
$NONE

[NetworkGEVNodes] 
// All nodes of the Network GEV model, except the root,
// must be listed here, with their associated parameter.
// If the nodes corresponding to alternatives are not listed,
// the associated parameter is constrained to 1.0 by default
// Name  mu_param_value	LowerBound	UpperBound	status
$NONE

[NetworkGEVLinks]
// There is a line for each link of the network. 
// The root node is denoted by __ROOT
// All other nodes must be either an alternative or a node listed in
// the section [NetworkGEVNodes]
// Note that an alternative cannot be the a-node of any link,
// and the root node cannot be the b-node of any link.
// a-node  b-node alpha_param_value LowerBound UpperBound  status
$NONE

[ZhengFosgerau]
// This section is used only by kessim for simulation, not by kestrum for estimation
// Syntax: expression  bandwith lb  ub name
// Expression must be a probability ($P) or an expression from the data ($E)
// Examples:
// $P { Alt1 } 1 0 1 "P1"
// $E { x31 } 1 -1000 1000 "x31"  
//
$NONE
=== data ===
ID	CHOICE	PURPOSE	GROUP	TRAIN_AV	SM_AV	CAR_AV	TRAIN_TT	TRAIN_CO	SM_TT	SM_CO	CAR_TT	CAR_CO
1	2	4	3	1	1	1	183	30	118	90	242	75
2	2	4	3	1	1	1	236	42	102	31	204	138
3	2	4	3	1	1	1	144	102	54	75	70	79
4	2	2	3	1	1	1	182	56	36	104	183	121
5	1	4	2	1	1	0	93	47	78	146	0	0
6	2	2	3	1	1	1	195	48	57	51	226	89
7	2	1	2	1	1	0	136	130	31	85	0	0
8	2	4	2	1	1	0	197	70	81	83	0	0
9	2	4	3	1	1	1	196	70	117	50	172	84
10	1	4	2	1	1	1	144	133	102	147	228	108
11	2	1	2	1	1	0	196	117	58	109	0	0
12	2	3	3	1	1	1	217	100	99	156	152	150
13	1	3	3	1	1	1	100	34	66	141	156	58
14	1	3	3	1	1	1	65	65	107	87	121	80
15	2	4	2	1	1	0	165	126	62	51	0	0
16	3	4	3	1	1	1	62	138	74	143	57	38
17	2	2	2	1	1	0	240	109	90	126	0	0
18	2	4	3	1	1	1	68	133	118	60	138	122
19	2	1	2	1	1	1	80	44	82	61	158	130
20	2	1	2	1	1	1	87	89	38	124	102	140
21	2	4	2	1	1	0	91	92	57	103	0	0
22	2	4	2	1	1	0	235	91	110	58	0	0
23	2	1	3	1	1	1	120	25	57	116	162	63
24	2	3	2	1	1	0	232	23	73	156	0	0
