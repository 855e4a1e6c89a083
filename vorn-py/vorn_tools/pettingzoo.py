"""Dama as a PettingZoo AEC environment: agents "player_0" (White) and "player_1" (Black) take
turns.

    from vorn_tools.pettingzoo import env
    game = env()
    game.reset(seed=0)
    for agent in game.agent_iter():
        observation, reward, termination, truncation, info = game.last()
        mask = observation["action_mask"]
        game.step(None if termination or truncation else int(mask.nonzero()[0][0]))

Each observation is a dict: "observation", (4, 8, 8) int8 planes from the agent's own view
(its men, its kings, the opponent's men, its kings; Black's board turned by 180 degrees), and
"action_mask", (vorn.Env.ACTION_SPACE,) int8, set at the agent's legal indices when it is to
move. An action is an index of vorn.Env's action space. The game ends by the rules alone (the
reason is in info["reason"]); the winner gets +1, the loser -1, a draw 0 each. Needs numpy,
gymnasium and pettingzoo (pip install "vorn[zoo]").
"""

import numpy as np
from gymnasium import spaces
from pettingzoo import AECEnv

import vorn

# White, then Black, named as PettingZoo names its agents.
AGENTS = ("player_0", "player_1")


def planes_of(bitboards, team):
    """(4, 8, 8) int8 planes of one board's (white, black, kings) from `team`'s view."""
    white, black, kings = (int(b) for b in bitboards[:3])
    own, opp = (white, black) if team == 0 else (black, white)
    sets = [own & ~kings, own & kings, opp & ~kings, opp & kings]
    bits = np.unpackbits(np.array(sets, dtype="<u8").view(np.uint8), bitorder="little")
    planes = bits.reshape(4, 64)
    if team == 1:
        planes = planes[:, ::-1]
    return np.ascontiguousarray(planes.reshape(4, 8, 8), dtype=np.int8)


def env(**kwargs):
    """A new DamaEnv; the factory name the PettingZoo tools look for."""
    return DamaEnv(**kwargs)


class DamaEnv(AECEnv):
    """One game of Dama from the start position, or from `board` (a vorn.Board in progress)."""

    metadata = {"name": "vorn_dama_v0", "render_modes": ["ansi", "human"],
                "is_parallelizable": False}

    def __init__(self, render_mode=None, board=None):
        super().__init__()
        if render_mode is not None and render_mode not in self.metadata["render_modes"]:
            raise ValueError(f"render_mode must be one of {self.metadata['render_modes']}")
        self.render_mode = render_mode
        self._start = board
        self.possible_agents = list(AGENTS)
        observation = spaces.Dict({
            "observation": spaces.Box(0, 1, (4, 8, 8), dtype=np.int8),
            "action_mask": spaces.Box(0, 1, (vorn.Env.ACTION_SPACE,), dtype=np.int8),
        })
        self.observation_spaces = {a: observation for a in self.possible_agents}
        self.action_spaces = {a: spaces.Discrete(vorn.Env.ACTION_SPACE)
                              for a in self.possible_agents}
        self._game = None

    def observation_space(self, agent):
        return self.observation_spaces[agent]

    def action_space(self, agent):
        return self.action_spaces[agent]

    def reset(self, seed=None, options=None):
        boards = None if self._start is None else [self._start]
        self._game = vorn.Env(1, boards=boards, auto_reset=False, planes=False)
        if seed is not None:
            for i, agent in enumerate(self.possible_agents):
                self.action_spaces[agent].seed(seed + i)
        self.agents = list(self.possible_agents)
        self.rewards = {a: 0.0 for a in self.agents}
        self._cumulative_rewards = {a: 0.0 for a in self.agents}
        self.terminations = {a: False for a in self.agents}
        self.truncations = {a: False for a in self.agents}
        self.infos = {a: {"reason": "none"} for a in self.agents}
        self.agent_selection = AGENTS[self._game.turn[0]]

    def observe(self, agent):
        team = AGENTS.index(agent)
        mask = np.zeros(vorn.Env.ACTION_SPACE, dtype=np.int8)
        if self._game.turn[0] == team and not self._game.terminated[0]:
            mask[np.unpackbits(np.asarray(self._game.mask)[0], bitorder="little") == 1] = 1
        return {"observation": planes_of(np.asarray(self._game.bitboards)[0], team), "action_mask": mask}

    def step(self, action):
        agent = self.agent_selection
        if self.terminations[agent] or self.truncations[agent]:
            self._was_dead_step(action)
            return
        self._cumulative_rewards[agent] = 0.0
        self._game.step([int(action)])
        if self._game.terminated[0]:
            reason = vorn.Env.END_REASONS[self._game.reason[0]]
            for team, a in enumerate(AGENTS):
                self.rewards[a] = float(self._game.rewards[0, team])
                self.terminations[a] = True
                self.infos[a] = {"reason": reason}
        self.agent_selection = AGENTS[self._game.turn[0]]
        self._accumulate_rewards()
        if self.render_mode == "human":
            self.render()

    def board(self):
        """The current vorn.Board."""
        return self._game.board(0)

    def render(self):
        if self.render_mode is None:
            return None
        text = str(self._game.board(0))
        if self.render_mode == "human":
            print(text)
            return None
        return text

    def close(self):
        pass
