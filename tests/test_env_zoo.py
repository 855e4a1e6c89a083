"""The learning libraries' interfaces: PettingZoo's own API test, and Gymnasium's vector one."""

import numpy as np
import pytest
from pettingzoo.test import api_test

import vorn
from vorn_tools.gym import DamaVectorEnv, sample_from_mask
from vorn_tools.pettingzoo import env as dama_env


def test_pettingzoo_api_test_passes():
    api_test(dama_env(), num_cycles=3000, verbose_progress=False)


def test_a_pettingzoo_game_is_the_game_of_the_record():
    zoo = dama_env()
    zoo.reset(seed=1)
    rng = np.random.default_rng(1)
    game = vorn.Game()
    for agent in zoo.agent_iter():
        observation, reward, termination, truncation, info = zoo.last()
        if termination or truncation:
            assert game.status().is_over() and info["reason"] != "none"
            winner = game.status().winner()
            expected = 0 if winner is None else (1 if winner == vorn.Team.White else -1)
            assert reward == (expected if agent == "player_0" else -expected)
            zoo.step(None)
            continue
        assert agent == ("player_0" if game.turn == vorn.Team.White else "player_1")
        legal = np.flatnonzero(observation["action_mask"])
        assert len(legal) == len({a.delta() for a in game.actions()})
        index = int(rng.choice(legal))
        game.make_move(vorn.Env.index_action(game.board(), index))
        zoo.step(index)
        assert zoo.board() == game.board()
    assert not zoo.agents


def test_vector_env_steps_resets_and_rewards_the_mover():
    envs = DamaVectorEnv(16, seed=3, step_limit=40)
    observations, infos = envs.reset(seed=3)
    assert observations["observation"].shape == (16, 4, 8, 8)
    assert observations["action_mask"].shape == (16, vorn.Env.ACTION_SPACE)
    assert observations in envs.observation_space
    finished = np.zeros(16, dtype=bool)
    for _ in range(200):
        turn = infos["turn"].copy()
        actions = envs.sample_legal()
        assert all(observations["action_mask"][g, actions[g]] for g in range(16) if not finished[g])
        observations, rewards, terminations, truncations, infos = envs.step(actions)
        for g in np.flatnonzero(finished):
            assert rewards[g] == 0 and not terminations[g] and not truncations[g]
        for g in np.flatnonzero(terminations):
            mover = vorn.Team.White if turn[g] == 0 else vorn.Team.Black
            status = envs.env.board(g).status()
            if status.is_won():
                assert rewards[g] == (1 if status.winner() == mover else -1)
        finished = terminations | truncations
    assert envs.env.plies.tolist() != [0] * 16


def test_sampling_from_a_packed_mask_is_uniform_over_its_bits():
    packed = np.zeros((3, vorn.Env.MASK_BYTES), dtype=np.uint8)
    packed[0, 0] = 0b101
    packed[1, 1023] = 0x80
    counts = np.array([2, 1, 0])
    rng = np.random.default_rng(0)
    draws = np.array([sample_from_mask(packed, counts, rng) for _ in range(2000)])
    assert set(draws[:, 0].tolist()) == {0, 2} and abs((draws[:, 0] == 0).mean() - 0.5) < 0.05
    assert (draws[:, 1] == 8191).all() and (draws[:, 2] == 0).all()


def test_mask_choice_must_be_known():
    with pytest.raises(ValueError, match="^mask must be 'dense' or 'packed'$"):
        DamaVectorEnv(2, mask="sparse")
