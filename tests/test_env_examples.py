"""The self-play data example: the same arrays here and on a Dask cluster, and from its script."""

import importlib.util
import pathlib
import subprocess
import sys

import numpy as np
import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "selfplay_arrays.py"

pytestmark = pytest.mark.skipif(not EXAMPLE.is_file(), reason="examples are not in this copy")


@pytest.fixture(scope="module")
def example():
    found = importlib.util.spec_from_file_location("selfplay_arrays", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    sys.modules["selfplay_arrays"] = module  # so that the cluster's workers find it
    found.loader.exec_module(module)
    yield module
    del sys.modules["selfplay_arrays"]


def local_client():
    from dask.distributed import Client, LocalCluster
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                           dashboard_address=None)
    return cluster, Client(cluster)


def check_training_arrays(data, positions):
    n = len(data["actions"])
    assert n >= positions
    assert data["positions"].shape == (n, 4) and data["positions"].dtype == np.uint64
    assert set(np.unique(data["outcome"]).tolist()) <= {-1, 0, 1}
    assert (data["actions"] < 8192).all()


@pytest.mark.parametrize("positions", [
    pytest.param(30_000, id="small"),
    pytest.param(1_000_000, id="million", marks=pytest.mark.heavy),
])
def test_a_dask_cluster_gives_the_arrays_of_a_local_run(example, positions):
    here = example.generate(positions, seed=4)
    check_training_arrays(here, positions)
    cluster, client = local_client()
    with cluster, client:
        there = example.generate(positions, client=client, seed=4)
    assert all((here[k] == there[k]).all() for k in here)


def test_the_script_prints_its_arrays(tmp_path):
    out = tmp_path / "data.npz"
    done = subprocess.run([sys.executable, str(EXAMPLE), "20000", "--out", str(out)],
                          capture_output=True, text=True, check=True, timeout=120).stdout
    assert "positions: (" in done and "uint64" in done
    with np.load(out) as data:
        check_training_arrays(dict(data), 20000)
