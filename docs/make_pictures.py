"""Writes the board pictures that the README shows, next to this script.

    python docs/make_pictures.py

start.svg is the starting position; kings.svg is a game in which White's king has just
moved from e1 to e5, with kings and men of both sides on the board; capture.svg is a king's
four-piece capture drawn hop by hop on a smaller board seen from Black's side.
"""

import pathlib

import vorn

HERE = pathlib.Path(__file__).resolve().parent
CAPTURE = vorn.Board.from_fen("W:WKd1,a2,h3:Bb3,d3,g4,f6,Ke7")


def pictures():
    """The file names and the SVG texts that belong in them."""
    game = vorn.Game.from_board(vorn.Board.from_fen("W:Wa2,b3,c3,g3,Ke1:Bb6,c7,f6,g7,Kh8"))
    game.make_move(game.parse_action("e1-e5"))
    return {
        "start.svg": vorn.Board()._repr_svg_(),
        "kings.svg": game._repr_svg_(),
        "capture.svg": CAPTURE.svg(size=240, bottom=vorn.Team.Black,
                                   action=CAPTURE.read_move("d1xd6xg6xg3xa3")),
    }


def main():
    for name, text in pictures().items():
        (HERE / name).write_text(text + "\n", encoding="utf-8")
        print(HERE / name)


if __name__ == "__main__":
    main()
