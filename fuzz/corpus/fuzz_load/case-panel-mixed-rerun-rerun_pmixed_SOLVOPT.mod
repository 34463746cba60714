// This file has automatically been generated.
// Tue Dec 29 11:30:40 2026
// Kestrum team, KDCM -- Copyright 2001-2026. All rights reserved.
// KESTRUM Version 1.8 [Tue Dec 29 11:18:51 UTC 2026]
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
PERSON 
B_TIME_B_TIME_S
B_COST_B_COST_S


[Beta]
// Name Value  LowerBound UpperBound  status (0=variable, 1=fixed)
ASC_1	0	-10	10	1
ASC_2	0.2747693	-10	10	0
ASC_3	-0.27303523	-10	10	0
B_COST	-0.18008709	-10	10	0
B_COST_S	0.08863146	-10	10	0
B_TIME	-0.04572625	-10	10	0
B_TIME_S	0.016273104	-10	10	0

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
1	Alt1	one	ASC_1 * one + B_TIME [ B_TIME_S ]  * TIME_1 + B_COST [ B_COST_S ]  * COST_1
2	Alt2	one	ASC_2 * one + B_TIME [ B_TIME_S ]  * TIME_2 + B_COST [ B_COST_S ]  * COST_2
3	Alt3	one	ASC_3 * one + B_TIME [ B_TIME_S ]  * TIME_3 + B_COST [ B_COST_S ]  * COST_3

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
100

[Group]
1

[Exclude]
$NONE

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
PERSON	CHOICE	TIME_1	TIME_2	TIME_3	COST_1	COST_2	COST_3
1	2	19.75	89.58	66.80	3.33	5.65	4.58
1	1	49.48	77.08	25.39	5.90	7.17	6.34
1	3	29.56	51.97	65.45	8.40	7.07	3.52
1	3	21.46	40.34	19.42	6.30	8.16	7.32
1	3	45.12	63.99	25.09	9.63	9.91	7.59
1	3	54.18	80.80	55.41	8.31	7.22	2.15
2	3	54.97	52.00	26.23	5.98	8.88	8.57
2	3	55.39	75.36	39.09	2.64	9.40	1.35
2	2	41.96	32.70	19.96	7.45	1.65	4.88
2	1	16.74	33.86	49.16	1.24	8.68	6.67
2	1	45.72	19.73	25.20	5.54	8.69	7.08
2	2	57.94	26.55	21.07	6.20	1.63	4.70
3	1	31.04	40.50	38.79	6.92	4.78	5.76
3	2	29.87	20.84	37.48	5.54	2.44	3.86
3	1	34.30	62.33	25.35	8.38	2.34	9.27
3	1	23.49	40.19	66.80	7.24	9.49	9.92
3	2	50.15	18.29	58.77	3.30	4.01	7.03
3	3	37.59	39.02	33.58	9.28	1.24	1.19
4	3	23.59	16.96	33.40	9.76	8.74	1.38
4	3	55.12	79.41	20.65	3.86	2.44	7.64
4	1	23.82	86.97	53.64	7.43	4.81	8.71
4	1	48.95	83.56	14.25	1.43	3.12	9.30
4	3	28.86	56.68	42.89	5.05	8.37	5.17
4	1	16.79	71.24	37.91	5.57	2.21	8.83
