"""Random interleavings of every Game member against a model kept here: the line of positions
played since the game began or was last cleared, and the clock at each of them."""

import pickle

import pytest
from conftest import as_tuple, bits, position
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, initialize, invariant, rule
from test_fuzz_board import MAX_LISTED, raw_tuples, scaled, well_formed_tuples

import vorn

MAX_CLOCK = 65535
MAX_COUNT = 255

# Kings on open rows and columns: quiet moves back and forth come back to earlier positions.
KINGS_ROAM = (0, bits("a1", "c2", "d3"), bits("h8", "f7", "e6"), bits("a1", "h8"))

starts = st.one_of(st.just(None), st.just(KINGS_ROAM), well_formed_tuples, raw_tuples)

# Actions of other positions, for either side: quiet moves, a crowning, a long king capture, a
# king capture back to its own square, captures by men.
FOREIGN = [a for board in [
    vorn.Board(), position(white=["a7"], black=["h1"]),
    position(white=["b2"], black=["d2", "f4", "d6", "b4"], kings=["b2"]),
    position(white=["d4", "e4"], black=["d5", "e5", "d7"], turn="black"),
] for a in board.actions()] + vorn.Board.from_bitboards(
    0, 1, sum(1 << s for s in range(40) if (s // 8 + s % 8) % 2), 1).actions()[:2]


def short_form(action):
    """A capture named by its first and last squares: "a3xa5" for "a3xc3xc5xa5"."""
    notation = action.notation()
    promotion = notation.endswith("=K")
    squares = notation.removesuffix("=K").split("x")
    return f"{squares[0]}x{squares[-1]}" + ("=K" if promotion else "")


class GameMachine(RuleBasedStateMachine):
    @initialize(start=starts)
    def begin(self, start):
        if start is None:
            self.game = vorn.Game()
            start = as_tuple(vorn.Board())
        else:
            self.game = vorn.Game.from_board(vorn.Board.from_bitboards(*start))
        self.line, self.clocks, self.played = [start], [0], []

    # The model's view; the engine must agree with it after every step.
    def expected(self):
        current = self.line[-1]
        count = min(self.line.count(current), MAX_COUNT)
        return current, count, self.clocks[-1], len(self.line) - 1

    def observed(self):
        game = self.game
        return as_tuple(game.board()), game.position_count(), game.halfmove_clock, game.move_count

    def play(self, action):
        turn, white, black, kings = self.line[-1]
        dw, db, dk = action.delta()
        # The game, not the action, says who moved: only the other side's delta is a capture.
        capture = (db, dw)[turn] != 0
        self.game.make_move(action)
        self.line.append((turn ^ 1, white ^ dw, black ^ db, kings ^ dk))
        self.clocks.append(0 if capture else min(self.clocks[-1] + 1, MAX_CLOCK))
        self.played.append(action)

    @rule(data=st.data())
    def make_legal_move(self, data):
        actions = self.game.actions()
        if actions:
            self.play(data.draw(st.sampled_from(actions)))

    # Playing by notation picks the action that notation names in the current position. (On
    # boards that break the board invariants a path may not be found, leaving a notation of
    # one square, which names no action.)
    @rule(data=st.data())
    def make_move_by_notation(self, data):
        actions = [a for a in self.game.actions() if len(a.path()) > 1]
        if actions:
            action = data.draw(st.sampled_from(actions))
            found = self.game.parse_action(action.notation())
            assert found == action and found.notation() == action.notation()
            self.play(found)

    @rule(text=st.sampled_from(["", "a3-a5", "z9-a1", "a3xa5", "d4", "a1-a1", "\ud800"]))
    def parse_no_action(self, text):
        actions = self.game.actions()
        if text in [a.notation() for a in actions]:
            return
        # "a3xa5" may still name the ends of a longer capture such as a3xc3xc5xa5.
        ends = {a.delta() for a in actions if a.is_capture() and short_form(a) == text}
        if len(ends) == 1:
            assert self.game.parse_action(text).delta() in ends
        else:
            with pytest.raises(ValueError):
                self.game.parse_action(text)

    @rule(action=st.sampled_from(FOREIGN))
    def make_foreign_move(self, action):
        self.play(action)

    # Playing one action twice restores the pieces and the side to move: a repetition.
    @rule()
    def repeat_last_move(self):
        if self.played:
            self.play(self.played[-1])

    @rule()
    def undo_move(self):
        done = self.game.undo_move()
        assert done == bool(self.played)
        if done:
            self.line.pop()
            self.clocks.pop()
            self.played.pop()

    @rule()
    def clear_history(self):
        assert self.game.clear_history() is None
        self.line, self.clocks, self.played = [self.line[-1]], [0], []

    @rule(depth=st.integers(0, 2))
    def perft(self, depth):
        board = self.game.board()
        if depth == 2 and board.perft(1) > 40:
            depth = 1
        before = (repr(self.game), self.observed())
        assert self.game.perft(depth) == board.perft(depth)
        assert self.game.perft(depth=depth) == board.perft(depth)
        assert (repr(self.game), self.observed()) == before

    @invariant()
    def agrees_with_the_model(self):
        current, count, clock, moves = self.expected()
        assert self.observed() == (current, count, clock, moves)
        game = self.game
        assert game.is_threefold_repetition() == (count > 2)
        bare = vorn.Board.from_bitboards(*current).status()
        if not bare.is_in_progress():
            assert game.status() == bare
        else:
            drawn = count > 2 or clock > 149
            assert repr(game.status()) == ("GameStatus.Draw" if drawn else "GameStatus.InProgress")
        assert game.turn == current[0]
        assert repr(game) == (f"Game(turn={repr(game.turn)}, moves={moves}, "
                              f"halfmove_clock={clock})")
        assert str(game) == str(game.board())

    # A pickled game comes back with the same line: its counts, clock and undo agree.
    @invariant()
    def pickles_whole(self):
        copy = pickle.loads(pickle.dumps(self.game))
        assert copy is not self.game
        observed = self.observed()
        assert (as_tuple(copy.board()), copy.position_count(), copy.halfmove_clock,
                copy.move_count) == observed
        assert copy.status() == self.game.status() and repr(copy) == repr(self.game)
        if self.played:
            assert copy.undo_move() is True
            assert (as_tuple(copy.board()), copy.halfmove_clock) == (self.line[-2],
                                                                     self.clocks[-2])

    @invariant()
    def lists_the_boards_actions(self):
        board = self.game.board()
        if board.perft(1) <= MAX_LISTED:
            assert self.game.actions() == board.actions()


TestGame = GameMachine.TestCase
TestGame.settings = scaled(5)
