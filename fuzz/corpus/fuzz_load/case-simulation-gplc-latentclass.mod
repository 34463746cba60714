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
ASC_CAR	0.19940127	-10	10	0
ASC_SM	0	-10	10	1
ASC_TRAIN	-0.6461542	-10	10	0
B_COST	-0.010250536	-10	10	0
B_TIME_1	-0.0063250763	-1	1	0
B_TIME_2	-0.042121697	-1	1	0
W1	0.6021132	0	1	0
W2	0.39788684	0	1	0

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
3	Car	CAR_AV	ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO
2	SM	SM_AV	ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO
1	Train	TRAIN_AV	ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO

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
150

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

[DiscreteDistributions]
B_TIME < B_TIME_1 ( W1 ) B_TIME_2 ( W2 )  >

[LinearConstraints]
W1 + W2 = 1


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
1	1	1	3	1	1	1	138	41	95	160	228	63
2	2	3	2	1	1	0	210	50	117	173	0	0
3	2	3	2	1	1	1	173	44	101	146	200	79
4	1	4	2	1	1	1	79	84	83	148	65	33
5	2	2	2	1	1	1	113	125	59	35	148	46
6	3	3	2	1	1	1	76	39	74	171	83	22
7	1	3	3	1	1	1	158	57	85	180	70	117
8	3	4	2	1	1	1	167	39	70	172	130	20
9	2	2	2	1	1	1	80	60	99	22	166	147
10	1	3	2	1	1	1	74	36	33	109	81	65
11	2	1	2	1	1	0	81	102	70	107	0	0
12	2	4	2	1	1	0	72	36	44	140	0	0
13	2	4	2	1	1	1	68	138	41	30	188	138
14	2	1	3	1	1	1	210	21	117	157	233	99
15	2	3	3	1	1	1	217	136	35	161	189	45
16	2	1	2	1	1	0	159	147	74	155	0	0
17	2	2	2	1	1	0	173	56	40	110	0	0
18	2	3	2	1	1	0	114	31	110	122	0	0
19	2	1	3	1	1	1	91	131	37	41	66	40
20	2	1	3	1	1	1	156	118	66	163	243	117
21	2	4	2	1	1	0	183	52	119	165	0	0
22	1	1	2	1	1	0	67	133	65	169	0	0
23	1	1	3	1	1	1	70	32	30	172	170	131
24	1	4	2	1	1	1	63	105	101	167	159	85
