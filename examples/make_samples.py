#!/usr/bin/env python3
"""Writes the samples of the example models, each drawn from the model of
its example file with known coefficients, so that an estimation can be
checked against the truth:

    mnl.dat          mnl.mod           multinomial logit
    nested.dat       nested.mod        nested logit
    crossnested.dat  crossnested.mod   cross-nested logit
    networkgev.dat   networkgev.mod    network GEV
    mixed.dat        mixed.mod         mixed logit (normal time coefficient)
    panel.dat        panel.mod         panel mixed logit, two scale groups
    latentclass.dat  latentclass.mod   discrete (latent class) time coefficient
    boxcox.dat       boxcox.mod        Box-Cox transformed time, written in
                                       [GeneralizedUtilities]

Every sample has the columns of a Swiss rail, Swissmetro (SM) and car
mode choice survey, one row per choice, separated by tabs:

    ID       row number, or the traveller in the panel sample
    CHOICE   1 train, 2 Swissmetro, 3 car
    PURPOSE  1 commuting, 2 shopping, 3 business, 4 leisure
    GROUP    2 rail travellers, 3 car travellers
    TRAIN_AV SM_AV CAR_AV           availability (the car of one row in five
                                    is not available; never in boxcox.dat)
    TRAIN_TT SM_TT CAR_TT           door-to-door times in minutes
    TRAIN_CO SM_CO CAR_CO           costs in Swiss francs (0 when unavailable)

The true values are those of TRUE below (ASC_SM is fixed at 0 in every
model). The choices are drawn from the model's choice probabilities with
a generator of fixed seed: running the script again writes the same
files. Python 3 with its standard library only:

    cd examples && python3 make_samples.py
"""
import math
import random

# Shared by every sample unless the sample's own entry says otherwise.
BASE = {"ASC_TRAIN": -0.5, "ASC_CAR": 0.3, "B_TIME": -0.012, "B_COST": -0.010}

TRUE = {
    # Times and costs per 100 minutes and per 100 francs in mnl.mod.
    "mnl": {"ASC_TRAIN": -0.5, "ASC_CAR": 0.3, "B_TIME": -1.2,
            "B_COST": -1.0},
    "nested": dict(BASE, PUBLIC=2.0),
    "crossnested": dict(BASE, PUBLIC=2.0, FAST=1.5, SM_PUBLIC=0.5,
                        SM_FAST=0.5),
    "networkgev": dict(BASE, PUBLIC=1.6),
    "mixed": dict(BASE, B_TIME=-0.02, B_TIME_S=0.015),
    "panel": dict(BASE, B_TIME_S=0.01, SCALE_3=0.8),
    "latentclass": dict(BASE, B_TIME_1=-0.002, B_TIME_2=-0.03, W1=0.4,
                        W2=0.6),
    "boxcox": {"ASC_TRAIN": -0.5, "ASC_CAR": 0.3, "B_TIME": -1.0,
               "B_COST": -1.0, "LAMBDA": 0.5},
}

ROWS = 3000
PANEL_TRAVELLERS = 400
PANEL_CHOICES = 5
HEADER = ("ID", "CHOICE", "PURPOSE", "GROUP", "TRAIN_AV", "SM_AV", "CAR_AV",
          "TRAIN_TT", "TRAIN_CO", "SM_TT", "SM_CO", "CAR_TT", "CAR_CO")


def traveller(rng, car_always=False):
    """The attributes that stay the same for all the choices of one
    traveller: purpose, group and whether a car is available."""
    car = 1 if car_always or rng.random() >= 0.2 else 0
    return {"PURPOSE": rng.randint(1, 4),
            "GROUP": 3 if car and rng.random() < 0.5 else 2,
            "TRAIN_AV": 1, "SM_AV": 1, "CAR_AV": car}


def situation(rng, person):
    """The times and costs of one choice."""
    row = dict(person)
    row["TRAIN_TT"] = rng.randint(60, 240)
    row["TRAIN_CO"] = rng.randint(20, 150)
    row["SM_TT"] = rng.randint(30, 120)
    row["SM_CO"] = rng.randint(20, 180)
    if person["CAR_AV"]:
        row["CAR_TT"] = rng.randint(50, 250)
        row["CAR_CO"] = rng.randint(20, 150)
    else:
        row["CAR_TT"] = 0
        row["CAR_CO"] = 0
    return row


def available(row):
    return [row["TRAIN_AV"] == 1, row["SM_AV"] == 1, row["CAR_AV"] == 1]


def utilities(row, t, b_time=None, time_unit=1.0, cost_unit=1.0):
    """Systematic utilities of train, SM and car, linear in time and cost."""
    if b_time is None:
        b_time = t["B_TIME"]
    asc = [t["ASC_TRAIN"], 0.0, t["ASC_CAR"]]
    times = [row["TRAIN_TT"], row["SM_TT"], row["CAR_TT"]]
    costs = [row["TRAIN_CO"], row["SM_CO"], row["CAR_CO"]]
    return [asc[i] + b_time * times[i] / time_unit +
            t["B_COST"] * costs[i] / cost_unit for i in range(3)]


def logit(v, avail, scale=1.0):
    """Multinomial logit probabilities over the available alternatives."""
    top = max(scale * v[i] for i in range(3) if avail[i])
    e = [math.exp(scale * v[i] - top) if avail[i] else 0.0 for i in range(3)]
    s = sum(e)
    return [x / s for x in e]


def cross_nested(v, avail, nests):
    """Probabilities of the cross-nested generating function (mu = 1)
        G(y) = sum_m ( sum_i (alpha_mi y_i)^mu_m )^(1 / mu_m),
    nests: list of (mu_m, [alpha_m1, alpha_m2, alpha_m3]). With alphas of
    0 and 1 only it is the nested logit, and the network GEV of a root over
    nests of alternatives."""
    top = max(v[i] for i in range(3) if avail[i])
    y = [math.exp(v[i] - top) if avail[i] else 0.0 for i in range(3)]
    g = 0.0
    num = [0.0, 0.0, 0.0]
    for mu_m, alpha in nests:
        terms = [(alpha[i] * y[i]) ** mu_m for i in range(3)]
        a_m = sum(terms)
        if a_m == 0.0:
            continue
        b_m = a_m ** (1.0 / mu_m)
        g += b_m
        for i in range(3):
            # y_i dG/dy_i of this nest.
            num[i] += b_m * terms[i] / a_m
    return [x / g for x in num]


def draw(rng, probabilities):
    u = rng.random()
    total = 0.0
    for i, p in enumerate(probabilities):
        total += p
        if u < total and p > 0.0:
            return i + 1
    return max(i + 1 for i, p in enumerate(probabilities) if p > 0.0)


def write(name, rows):
    with open(name + ".dat", "w") as out:
        out.write("\t".join(HEADER) + "\n")
        for row in rows:
            out.write("\t".join(str(row[h]) for h in HEADER) + "\n")


def cross_section(name, seed, probabilities, car_always=False, rows=ROWS):
    """One choice per traveller: probabilities(rng, row) gives the choice
    probabilities of the row."""
    rng = random.Random(seed)
    sample = []
    for n in range(1, rows + 1):
        row = situation(rng, traveller(rng, car_always))
        row["ID"] = n
        row["CHOICE"] = draw(rng, probabilities(rng, row))
        sample.append(row)
    write(name, sample)


def mnl(rng, row):
    return logit(utilities(row, TRUE["mnl"], time_unit=100.0,
                           cost_unit=100.0), available(row))


def public_nest(t, row):
    """Train and SM in the nest PUBLIC, the car alone: the nested logit, and
    the network GEV whose root leads to the car and to the node PUBLIC,
    which leads to train and SM, every link parameter being 1."""
    return cross_nested(utilities(row, t), available(row),
                        [(t["PUBLIC"], [1.0, 1.0, 0.0]),
                         (1.0, [0.0, 0.0, 1.0])])


def nested(rng, row):
    return public_nest(TRUE["nested"], row)


def crossnested(rng, row):
    t = TRUE["crossnested"]
    return cross_nested(utilities(row, t), available(row),
                        [(t["PUBLIC"], [1.0, t["SM_PUBLIC"], 0.0]),
                         (t["FAST"], [0.0, t["SM_FAST"], 1.0])])


def networkgev(rng, row):
    return public_nest(TRUE["networkgev"], row)


def mixed(rng, row):
    t = TRUE["mixed"]
    b_time = rng.gauss(t["B_TIME"], t["B_TIME_S"])
    return logit(utilities(row, t, b_time), available(row))


def latentclass(rng, row):
    t = TRUE["latentclass"]
    b_time = t["B_TIME_1"] if rng.random() < t["W1"] else t["B_TIME_2"]
    return logit(utilities(row, t, b_time), available(row))


def boxcox(rng, row):
    t = TRUE["boxcox"]
    lam = t["LAMBDA"]
    times = [row["TRAIN_TT"], row["SM_TT"], row["CAR_TT"]]
    costs = [row["TRAIN_CO"], row["SM_CO"], row["CAR_CO"]]
    asc = [t["ASC_TRAIN"], 0.0, t["ASC_CAR"]]
    # Times in hours, costs per 100 francs, as in boxcox.mod.
    v = [asc[i] + t["B_TIME"] * ((times[i] / 60.0) ** lam - 1.0) / lam +
         t["B_COST"] * costs[i] / 100.0 for i in range(3)]
    return logit(v, available(row))


def panel(seed):
    """Several choices per traveller; each traveller keeps one draw of the
    time coefficient for all of them, and the utilities of the car
    travellers (group 3) are scaled by SCALE_3."""
    t = TRUE["panel"]
    rng = random.Random(seed)
    sample = []
    for n in range(1, PANEL_TRAVELLERS + 1):
        person = traveller(rng)
        b_time = rng.gauss(t["B_TIME"], t["B_TIME_S"])
        scale = t["SCALE_3"] if person["GROUP"] == 3 else 1.0
        for _ in range(PANEL_CHOICES):
            row = situation(rng, person)
            row["ID"] = n
            row["CHOICE"] = draw(rng, logit(utilities(row, t, b_time),
                                            available(row), scale))
            sample.append(row)
    write("panel", sample)


def main():
    cross_section("mnl", 20260101, mnl)
    cross_section("nested", 20260102, nested)
    cross_section("crossnested", 20260103, crossnested)
    cross_section("networkgev", 20260104, networkgev)
    cross_section("mixed", 20260105, mixed)
    panel(20260106)
    cross_section("latentclass", 20260107, latentclass)
    cross_section("boxcox", 20260108, boxcox, car_always=True)


if __name__ == "__main__":
    main()
