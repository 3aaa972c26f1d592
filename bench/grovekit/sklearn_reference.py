#!/usr/bin/python3
"""scikit-learn's RandomForestRegressor on the data of grovekit_bench, as a reference point for its timings.

Same shape and parameters: 20000 rows of 55 uniform features from a splitmix64 stream seeded with 42, target 1.0
when features 0-2 and one more draw sum above 2.5; 800 trees, two features per split, fully grown, bootstrap.
Needs Debian's python3-sklearn (apt-get install -y --no-install-recommends python3-sklearn).
Usage: /usr/bin/python3 bench/grovekit/sklearn_reference.py
"""

import os
import time

import numpy as np
from sklearn.ensemble import RandomForestRegressor

ROWS, FEATURES, TREES = 20000, 55, 800
MASK = (1 << 64) - 1


def splitmix64_uniform(count, state):
    out = np.empty(count)
    for i in range(count):
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^= z >> 31
        out[i] = (z >> 11) * 2.0**-53
    return out


def data():
    stream = splitmix64_uniform(ROWS * (FEATURES + 1), 42).reshape(ROWS, FEATURES + 1)
    x = stream[:, :FEATURES]
    y = (x[:, 0] + x[:, 1] + x[:, 2] + stream[:, FEATURES] > 2.5).astype(float)
    return np.ascontiguousarray(x), y


def main():
    x, y = data()
    cores = os.cpu_count()
    print(f"{ROWS} rows x {FEATURES} features, {int(y.sum())} positive; {cores} cores")
    for jobs in (1, -1):
        forest = RandomForestRegressor(n_estimators=TREES, max_features=2, min_samples_split=2, min_samples_leaf=1,
                                       bootstrap=True, random_state=0, n_jobs=jobs)
        start = time.perf_counter()
        forest.fit(x, y)
        fit = time.perf_counter() - start
        x32 = x.astype(np.float32)
        forest.predict(x32[:100])  # warm-up
        start = time.perf_counter()
        forest.predict(x32)
        predict = time.perf_counter() - start
        nodes = sum(tree.tree_.node_count for tree in forest.estimators_)
        threads = 1 if jobs == 1 else cores
        print(f"threads {threads}: fit {fit:.1f} s, predict {ROWS / predict:.0f} rows/s, {nodes / TREES:.0f} nodes per tree")


main()
