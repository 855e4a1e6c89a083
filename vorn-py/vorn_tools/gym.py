"""vorn.Env behind Gymnasium's vector interface, for self-play: one policy plays both sides.

    from vorn_tools.gym import DamaVectorEnv
    envs = DamaVectorEnv(1024, seed=0, threads=4)
    observations, infos = envs.reset(seed=0)
    while True:
        actions = envs.sample_legal()          # or a policy reading observations
        observations, rewards, terminations, truncations, infos = envs.step(actions)

Observations are a dict: "observation", (num_envs, 4, 8, 8) int8 planes from the side to
move's view, and "action_mask", (num_envs, ACTION_SPACE) bool (with mask="packed", the
(num_envs, MASK_BYTES) uint8 bits of vorn.Env.mask instead). The reward is the one of the side
that just moved: +1 when its action won the game, -1 when it lost it (a side that leaves itself
without a legal action has lost), 0 otherwise. Games
reset on the step after they end (Gymnasium's next-step autoreset): that step ignores the
game's action and gives its first observation. infos["reason"] holds the end reasons, indexes
into vorn.Env.END_REASONS, and infos["turn"] the side to move. Needs numpy and gymnasium.
"""

import numpy as np
from gymnasium import spaces
from gymnasium.vector import AutoresetMode, VectorEnv

import vorn


class DamaVectorEnv(VectorEnv):
    """num_envs games of Dama stepped in one call; the keywords go to vorn.Env."""

    metadata = {"autoreset_mode": AutoresetMode.NEXT_STEP}

    def __init__(self, num_envs, *, seed=0, boards=None, step_limit=0, threads=1,
                 mask="dense", copy=True):
        if mask not in ("dense", "packed"):
            raise ValueError("mask must be 'dense' or 'packed'")
        self.num_envs = num_envs
        self._mask = mask
        self._copy = copy
        self._env_args = {"seed": seed, "boards": boards, "step_limit": step_limit,
                          "threads": threads}
        self.env = vorn.Env(num_envs, **self._env_args)
        mask_space = (spaces.MultiBinary(vorn.Env.ACTION_SPACE) if mask == "dense" else
                      spaces.Box(0, 255, (vorn.Env.MASK_BYTES,), dtype=np.uint8))
        self.single_observation_space = spaces.Dict({
            "observation": spaces.Box(0, 1, (4, 8, 8), dtype=np.int8),
            "action_mask": mask_space,
        })
        self.single_action_space = spaces.Discrete(vorn.Env.ACTION_SPACE)
        self.observation_space = spaces.Dict({
            "observation": spaces.Box(0, 1, (num_envs, 4, 8, 8), dtype=np.int8),
            "action_mask": (spaces.MultiBinary((num_envs, vorn.Env.ACTION_SPACE))
                            if mask == "dense" else
                            spaces.Box(0, 255, (num_envs, vorn.Env.MASK_BYTES), dtype=np.uint8)),
        })
        self.action_space = spaces.MultiDiscrete(np.full(num_envs, vorn.Env.ACTION_SPACE))
        self._rng = np.random.default_rng(seed)

    def _observations(self):
        planes = np.asarray(self.env.planes).view(np.int8)
        if self._mask == "dense":
            mask = np.unpackbits(np.asarray(self.env.mask), axis=1, bitorder="little").view(bool)
        else:
            mask = np.asarray(self.env.mask)
            if self._copy:
                mask = mask.copy()
        if self._copy:
            planes = planes.copy()
        return {"observation": planes, "action_mask": mask}

    def _infos(self):
        return {"reason": np.asarray(self.env.reason).copy(),
                "turn": np.asarray(self.env.turn).copy()}

    def reset(self, *, seed=None, options=None):
        if seed is not None:
            self._rng = np.random.default_rng(seed)
            self.env.reset(seed=seed)
        else:
            self.env.reset()
        return self._observations(), self._infos()

    def step(self, actions):
        mover = np.asarray(self.env.turn).astype(np.intp)
        self.env.step(np.asarray(actions, dtype=np.int64))
        rewards = np.asarray(self.env.rewards)[np.arange(self.num_envs), mover]
        return (self._observations(), rewards.astype(np.float32),
                np.asarray(self.env.terminated).copy(), np.asarray(self.env.truncated).copy(),
                self._infos())

    def sample_legal(self):
        """One uniformly random legal index per game (0 for a finished game), drawn in numpy."""
        counts = np.asarray(self.env.legal_counts)
        out = sample_from_env_lists(np.asarray(self.env.legal_list),
                                    np.asarray(self.env.legal_starts), counts,
                                    self._rng).astype(np.int64)
        out[counts == 0] = 0
        return out

    def close(self, **kwargs):
        self.env = None


_BYTE_COUNTS = np.array([bin(b).count("1") for b in range(256)], dtype=np.int64)


def sample_from_mask(packed, counts, rng):
    """One uniformly random set bit per row of a packed mask (0 for an empty row); `counts`
    holds each row's number of set bits (vorn.Env.legal_counts)."""
    # Only the few nonzero words are looked at: a row holds tens of legal indices in 1024
    # bytes. The k-th set bit of a row is found by counting bits per word, then inside the one
    # word that holds it.
    counts = np.asarray(counts).astype(np.int64)
    words = np.ascontiguousarray(packed).view("<u8")
    flat = np.flatnonzero(words)
    per_word = _BYTE_COUNTS[words.ravel()[flat].view(np.uint8)].reshape(-1, 8).sum(axis=1)
    ends = np.cumsum(per_word)
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    has = counts > 0
    target = (starts + (rng.random(len(counts)) * counts).astype(np.int64))[has]
    word = np.searchsorted(ends, target, side="right")
    rank = target - (ends[word] - per_word[word])
    bits = np.unpackbits(words.ravel()[flat[word]].view(np.uint8).reshape(-1, 8), axis=1,
                         bitorder="little")
    bit = np.argmax(np.cumsum(bits, axis=1) > rank[:, None], axis=1)
    out = np.zeros(len(counts), dtype=np.int64)
    out[has] = (flat[word] % words.shape[1]) * 64 + bit
    return out


def sample_from_lists(indices, offsets, rng):
    """One uniformly random entry per game of Env.legal_indices()'s lists (0 for an empty one)."""
    return _pick(np.asarray(indices).astype(np.int64), np.diff(np.asarray(offsets)), rng)


def sample_from_env_lists(flat, starts, counts, rng):
    """One uniformly random legal index per game, read from the lists the environment keeps
    (np.asarray of vorn.Env.legal_list, legal_starts and legal_counts, made once): a draw per
    game and a gather, no pass over the lists or the mask. A game without legal indices gets
    whatever its place in the list holds, which Env.step ignores for a finished game."""
    pick = (rng.random(len(counts)) * counts).astype(np.int64)
    pick += starts
    return flat[pick]


def _pick(columns, counts, rng):
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    pick = starts + (rng.random(len(counts)) * counts).astype(np.int64)
    out = np.zeros(len(counts), dtype=np.int64)
    has = counts > 0
    out[has] = columns[pick[has]]
    return out
