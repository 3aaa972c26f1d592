#!/usr/bin/python3
"""scikit-learn's RandomForestRegressor fitted on the rows that train_bench fitted, as a reference for its timings.

Run train_bench with MELTOVA_TRAIN_ROWS=/tmp/rows- first; this reads /tmp/rows-{cpg,denovo,other}.csv (features, then
the label) and fits each with the options of `ml train`: 800 trees, two features per split, fully grown, bootstrap,
all cores. Needs Debian's python3-sklearn.
Usage: /usr/bin/python3 bench/train/sklearn_reference.py [PREFIX]
"""

import os
import sys
import time

import numpy as np
from sklearn.ensemble import RandomForestRegressor


def main():
    prefix = sys.argv[1] if len(sys.argv) > 1 else "/tmp/rows-"
    for name in ("cpg", "denovo", "other"):
        data = np.loadtxt(f"{prefix}{name}.csv", delimiter=",", ndmin=2)
        x, y = data[:, :-1], data[:, -1]
        forest = RandomForestRegressor(n_estimators=800, max_features=2, min_samples_split=2, min_samples_leaf=1,
                                       bootstrap=True, oob_score=True, n_jobs=os.cpu_count(), random_state=0)
        start = time.perf_counter()
        forest.fit(x, y)
        elapsed = time.perf_counter() - start
        print(f"{name}: {x.shape[0]} rows x {x.shape[1]} features, fit with out-of-bag scores on {os.cpu_count()} "
              f"threads in {elapsed:.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
