"""The engine sees repetitions that a man's steps along its row bring about."""

import vorn

# White is far ahead; Black can only shuffle the man on b6 to a6 and back.
START = "W:Wa2,c2,d2,e2,f2,g2,h2,Ka8:Bb6,c6,e6,f6,g6,g7,h7"
CYCLE = ["a8-b8", "b6-a6", "b8-a8", "a6-b6"]


def draws(game, action):
    game.make_move(action)
    drawn = game.status().is_draw()
    game.undo_move()
    return drawn


def test_the_side_ahead_does_not_walk_into_a_repetition():
    game = vorn.Game.from_board(vorn.Board.from_fen(START))
    ply = 0
    # Shuffle until White's step in the cycle would let Black draw by repetition.
    while True:
        if game.turn == vorn.Team.White:
            game.make_move(game.read_move(CYCLE[ply % 4]))
            lets_draw = draws(game, game.read_move(CYCLE[(ply + 1) % 4]))
            game.undo_move()
            if lets_draw:
                break
        game.make_move(game.read_move(CYCLE[ply % 4]))
        ply += 1
    result = vorn.Engine().search(game, depth=6)
    assert result.action.notation() != CYCLE[ply % 4]
    assert result.score > 1
