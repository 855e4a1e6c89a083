"""tools/fit_eval.py: the regression recovers known weights, and a tiny fit runs end to end."""

import importlib.util
import json
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import vorn

TOOL = pathlib.Path(__file__).resolve().parent.parent / "tools" / "fit_eval.py"
found = importlib.util.spec_from_file_location("fit_eval", TOOL)
fit_eval = importlib.util.module_from_spec(found)
found.loader.exec_module(fit_eval)


def test_fit_recovers_the_weights_outcomes_were_drawn_with():
    rng = np.random.default_rng(1)
    x = rng.integers(-4, 5, size=(40000, 3)).astype(float)
    truth = np.array([0.8, -0.3, 0.05])
    y = (rng.random(len(x)) < 1 / (1 + np.exp(-(x @ truth)))).astype(float)
    assert fit_eval.fit(x, y, ridge=0.0) == pytest.approx(truth, abs=0.03)


def test_weights_in_men_and_header(tmp_path):
    w = np.zeros(len(vorn.Engine.FEATURES))
    w[0], w[1] = 0.5, 1.5
    weights = fit_eval.in_men(w)
    assert weights["men"] == 100 and weights["kings"] == 300 and weights["centre"] == 0
    header = tmp_path / "search.hpp"
    header.write_text("// x\ninline constexpr EvalWeights DEFAULT_WEIGHTS{{1, 2}};\n")
    fit_eval.write_header(str(header), weights)
    assert "DEFAULT_WEIGHTS{{100, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};" in header.read_text()


def test_a_tiny_fit_writes_weights_the_engine_takes(tmp_path):
    out = tmp_path / "fitted.json"
    subprocess.run([sys.executable, str(TOOL), "--games", "120", "--nodes", "100",
                    "--workers", "1", "--out", str(out)], check=True, capture_output=True)
    weights = json.loads(out.read_text())["weights"]
    assert weights["men"] == 100
    assert vorn.Engine(weights=weights).weights == weights
