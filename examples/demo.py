"""Shows the squares of the board as the engine numbers them."""

import vorn

for rank in range(7, -1, -1):
    print(" ".join(f"{vorn.Square.from_row_col(rank, file)!s:>2}" for file in range(8)))
