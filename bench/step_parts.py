"""Where the batched environment's step spends its instructions, part by part.

    python bench/step_parts.py [--lists] [--steps 200] [--games 1024]

Runs `step_random()` under valgrind's callgrind (instruction counts and its branch model, so
the figures do not move with the machine's load), twice: 50 steps into the games and then the
steps measured, and 50 alone, whose counts are taken off (the runs are the same games to
the instruction). It charges every instruction of the vorn
extension to a part of the step by the chain of functions inlined at its address (addr2line
-i): the innermost function of the chain that names a part names it. Prints instructions and
mispredicted branches per environment step for each part. The installed vorn must keep its
symbols and debug lines:

    pip install --no-deps --no-build-isolation . -C build-dir=/tmp/build-g \\
        -C cmake.define.CMAKE_CXX_FLAGS="-g" -C install.strip=false

--lists reads Env.legal_list first, so that every step writes the index lists too.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

# The first of these names found in an address's chain of inlined functions, innermost first,
# names the part; a name is matched against the function's own name, without its scopes.
PARTS = [
    ("position_key", "the action made: repetition"),
    ("note_position", "the action made: repetition"),
    ("note_filter", "the action made: repetition"),
    ("forget_window", "the action made: board, clock, window"),
    ("can_both_step", "end-of-game test"),
    ("judge", "end-of-game test"),
    ("status_of", "end-of-game test"),
    ("board_end_reason", "end-of-game test"),
    ("write_observation_wide", "observations: planes"),
    ("clear_ends", "mask clear"),
    ("write_plane", "observations: planes"),
    ("observe", "observations: bitboards and turn"),
    ("clear_mask", "mask clear"),
    ("king_can_capture", "capture test"),
    ("has_capture", "capture test"),
    ("jumpers", "capture test"),
    ("pawn_jumps", "capture test"),
    ("single_jumps", "one-piece captures"),
    ("list_captures", "a capture listing's mask, pick and call"),
    ("place_list", "lists of capture positions"),
    ("write_listed", "lists of capture positions"),
    ("write_quiet_picked", "quiet listing with the pick"),
    ("write_quiet", "quiet listing"),
    ("draw_pick", "the pick drawn from the board"),
    ("nth_quiet", "the pick drawn from the board"),
    ("upcoming", "the generator's step, the pick made an action"),
    ("below", "the generator's step, the pick made an action"),
    ("quiet_action", "the generator's step, the pick made an action"),
    ("next", "the generator's step, the pick made an action"),
    ("prefetch_record", "loop, fetching ahead, chunks"),
    ("prefetch_outputs", "loop, fetching ahead, chunks"),
    ("prefetch_lists", "loop, fetching ahead, chunks"),
    ("apply", "the action made: board, clock, window"),
    ("advance", "the action made: board, clock, window"),
    ("list_actions", "quiet listing"),
    ("restart", "restarts"),
    ("play", "rewards, flags, the calls' own cost"),
    ("step_range", "loop, fetching ahead, chunks"),
    ("step_all", "loop, fetching ahead, chunks"),
]
# Names found anywhere in a function's full name: the generator's own search.
GENERATOR = ("distinct_actions", "generate_", "HopSet", "StampedSet", "action_indices",
             "CaptureSearch", "collect_capture", "graph_captures", "few::")

DRIVER = """
import sys, vorn
games, steps, lists = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "1"
env = vorn.Env(games, seed=1)
if lists:
    env.legal_list
for _ in range(50):  # past the opening, into a mix of game stages
    env.step_random()
for _ in range(steps):
    env.step_random()
"""


def counted(library, games, steps, lists):
    """Self costs per address of the step_random() calls of one run of the driver."""
    with tempfile.TemporaryDirectory() as work:
        driver, out = os.path.join(work, "driver.py"), os.path.join(work, "callgrind.out")
        with open(driver, "w") as f:
            f.write(DRIVER)
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        "--toggle-collect=vorn::BatchEnv::step_random()", "--dump-instr=yes",
                        "--branch-sim=yes", sys.executable, driver, str(games), str(steps),
                        "1" if lists else "0"], check=True, capture_output=True)
        return self_costs(out, os.path.basename(library))


def self_costs(path, object_name):
    """Instructions, branches and mispredicted branches at each address of `object_name`."""
    cost = collections.defaultdict(lambda: [0, 0, 0])
    names, here, address, after_call = {}, False, 0, False
    for raw in open(path):
        c = raw[:1]
        if c.isdigit() or c in "+-*":
            fields = raw.split()
            a = fields[0]
            address = address if a == "*" else address + int(a, 0) if a[0] in "+-" else int(a, 0)
            if after_call:  # the call's inclusive cost, charged to its callee already
                after_call = False
            elif here:
                for i, v in enumerate(int(x) for x in fields[2:5]):
                    cost[address][i] += v
        elif raw.startswith("calls="):
            after_call = True
        else:
            m = re.match(r"(c?)ob=\((\d+)\)(.*)", raw)
            if m:
                if m.group(3).strip():
                    names[m.group(2)] = m.group(3).strip()
                if not m.group(1):
                    here = object_name in names.get(m.group(2), "")
    return cost


def inline_chains(library, addresses):
    """Each address's functions, innermost first, as addr2line -i gives them."""
    out = subprocess.run(["addr2line", "-a", "-i", "-f", "-C", "-e", library],
                         input="".join(f"{a:#018x}\n" for a in addresses), capture_output=True,
                         text=True, check=True).stdout.splitlines()
    chains, current, i = {}, None, 0
    while i < len(out):
        if re.fullmatch(r"0x[0-9a-f]{16}", out[i]):
            current = int(out[i], 16)
            chains[current] = []
            i += 1
        else:
            chains[current].append(out[i])
            i += 2
    return chains


def part_of(chain):
    for function in chain:
        full = function.replace("(anonymous namespace)", "")
        own = full.split("(")[0].split("::")[-1]
        for name, part in PARTS:
            if name in own:
                return part
        if any(name in full for name in GENERATOR):
            return "captures through the generator and the index rule"
    return "other"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=1024)
    parser.add_argument("--steps", type=int, default=200)
    parser.add_argument("--lists", action="store_true")
    args = parser.parse_args()
    import vorn

    library = vorn.__file__
    cost = counted(library, args.games, args.steps, args.lists)
    for address, (instructions, branches, mispredicts) in counted(library, args.games, 0,
                                                                  args.lists).items():
        c = cost[address]
        c[0], c[1], c[2] = c[0] - instructions, c[1] - branches, c[2] - mispredicts
    chains = inline_chains(library, sorted(cost))
    parts = collections.defaultdict(lambda: [0, 0])
    for address, (instructions, _, mispredicts) in cost.items():
        part = part_of(chains.get(address, []))
        parts[part][0] += instructions
        parts[part][1] += mispredicts
    steps = args.games * args.steps
    print(f"vorn.Env step_random, G = {args.games}, {args.steps} steps after 50"
          f"{', lists kept' if args.lists else ''}: per environment step")
    print(f"{'part':<56} {'instructions':>12} {'mispredicts':>11}")
    for part, (instructions, mispredicts) in sorted(parts.items(), key=lambda kv: -kv[1][0]):
        print(f"{part:<56} {instructions / steps:12.1f} {mispredicts / steps:11.2f}")
    total = [sum(v[i] for v in parts.values()) / steps for i in (0, 1)]
    print(f"{'total':<56} {total[0]:12.1f} {total[1]:11.2f}")


if __name__ == "__main__":
    main()
