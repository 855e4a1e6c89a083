"""Endgame tables: how long they take to solve, how much room they take, and whether they are
the ones this tree expects.

    python bench/bench_tables.py [--pieces 4] [--threads 4] [--repeat 3] [--dir DIR]
                                 [--installed] [--positions N]

Builds vorn-tables from this checkout with CMake into build/bench-tables (--installed takes the
one on PATH instead), then

- solves every table of up to --pieces pieces (default 4) into DIR (default a fresh temporary
  directory, removed afterwards) --repeat times on --threads threads, and the 3-piece tables
  alone on one thread and on --threads threads, timed in turns; prints the median times, the
  3-piece speed-up of the threads over one, and the size of every file and of all of them;
- checks every file against the SHA-256 sums kept in bench/tables_<pieces>.sha256 (exits with
  status 1 on a difference, or when the file is missing: --write-sums writes it);
- checks --positions random positions of every material (default 200) against the probes of
  the positions their actions lead to (tests/tables_checks.py), if vorn imports.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def build_tool(build_dir):
    cmake = shutil.which("cmake")
    if cmake is None:
        sys.exit("bench: cmake is not on PATH; install vorn and pass --installed")
    subprocess.run(
        [cmake, "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
         "-DVORN_PYTHON_MODULE=OFF"],
        check=True, stdout=subprocess.DEVNULL,
    )
    subprocess.run([cmake, "--build", str(build_dir), "-j", "4", "--target", "vorn-tables"],
                   check=True, stdout=subprocess.DEVNULL)
    return str(build_dir / "vorn-tables")


def solve(tool, directory, pieces, threads):
    """Seconds to solve the tables into an emptied directory."""
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    start = time.perf_counter()
    subprocess.run([tool, str(directory), "--pieces", str(pieces), "--threads", str(threads)],
                   check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def sums(directory):
    return {
        name: hashlib.sha256((Path(directory) / name).read_bytes()).hexdigest()
        for name in sorted(os.listdir(directory))
        if name.endswith(".vtb")
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pieces", type=int, default=4)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--dir", help="keep the tables here")
    parser.add_argument("--installed", action="store_true")
    parser.add_argument("--positions", type=int, default=200)
    parser.add_argument("--write-sums", action="store_true")
    args = parser.parse_args()

    tool = shutil.which("vorn-tables") if args.installed else build_tool(ROOT / "build" / "bench-tables")
    if tool is None:
        sys.exit("bench: vorn-tables is not on PATH")
    keep = args.dir is not None
    directory = Path(args.dir) if keep else Path(tempfile.mkdtemp(prefix="vorn-tables-"))
    directory.mkdir(parents=True, exist_ok=True)
    try:
        one, many, full = [], [], []
        for _ in range(args.repeat):
            one.append(solve(tool, directory, 3, 1))
            many.append(solve(tool, directory, 3, args.threads))
        speedups = [a / b for a, b in zip(one, many)]
        for _ in range(args.repeat):
            full.append(solve(tool, directory, args.pieces, args.threads))
        sizes = {name: os.path.getsize(directory / name) for name in sums(directory)}
        print(f"3-piece tables: {statistics.median(one):.2f} s on 1 thread, "
              f"{statistics.median(many):.2f} s on {args.threads} "
              f"(speed-up {statistics.median(speedups):.2f})")
        print(f"tables of up to {args.pieces} pieces on {args.threads} threads: "
              f"median {statistics.median(full):.1f} s of {args.repeat} "
              f"({', '.join(f'{t:.1f}' for t in full)}), {len(sizes)} files, "
              f"{sum(sizes.values()) / 2**20:.1f} MiB")
        for name, size in sizes.items():
            print(f"  {name:<12} {size:>12,} bytes")

        status = 0
        found = sums(directory)
        kept = ROOT / "bench" / f"tables_{args.pieces}.sha256"
        if args.write_sums:
            kept.write_text("".join(f"{digest}  {name}\n" for name, digest in found.items()))
            print(f"wrote {kept.relative_to(ROOT)}")
        elif not kept.exists():
            print(f"no {kept.relative_to(ROOT)} to compare with (--write-sums writes it)")
            status = 1
        else:
            expected = dict(line.split()[::-1] for line in kept.read_text().splitlines() if line)
            differ = sorted(n for n in set(expected) | set(found) if expected.get(n) != found.get(n))
            print(f"checksums: {len(found)} files, "
                  + ("all as kept in the tree" if not differ else f"differ: {', '.join(differ)}"))
            status = 1 if differ else 0

        try:
            import vorn
        except ImportError:
            print("vorn does not import: consistency check skipped")
        else:
            sys.path.insert(0, str(ROOT / "tests"))
            from tables_checks import consistency_faults, random_boards

            tables = vorn.Tables(directory)
            boards = random_boards(args.pieces, args.positions, seed=1)
            faults = {b.fen(): f for b in boards if (f := consistency_faults(tables, b))}
            print(f"consistency: {len(boards)} random positions, {len(faults)} with faults")
            for fen, found_faults in list(faults.items())[:10]:
                print(f"  {fen}: {found_faults}")
            status = status or (1 if faults else 0)
        return status
    finally:
        if not keep:
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
