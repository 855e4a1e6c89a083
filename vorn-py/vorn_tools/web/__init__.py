"""Play Dama against vorn in a browser: a small web server on the loopback interface.

`serve()` starts it and `main()` is the `vorn-web` command. The page talks to the server in
JSON; every game lives on the server, under an id that only its own tab knows, so two tabs
never share a game. Only the standard library is used.
"""

from __future__ import annotations

import argparse
import http.server
import json
import secrets
import threading
import webbrowser
from collections import OrderedDict
from importlib import resources
from typing import Any
from urllib.parse import urlsplit

import vorn

from . import players

# Games beyond this many push out the one left alone the longest, so a page that opens games
# in a loop cannot make the server grow without bound.
MAX_GAMES = 64
MAX_BODY = 16 * 1024
# A second request for a game that is busy (its engine thinking) waits this long, then gets 409.
BUSY_WAIT = 5.0

STATIC_TYPES = {
    "index.html": "text/html; charset=utf-8",
    "app.js": "text/javascript; charset=utf-8",
    "style.css": "text/css; charset=utf-8",
}


class RequestError(Exception):
    """A request the server refuses: its HTTP status and the message the page shows."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
        self.message = message


def _square_name(square: vorn.Square) -> str:
    return square.notation().lower()


def _taken_by_hop(a: vorn.Square, b: vorn.Square, captured: list[vorn.Square]) -> vorn.Square | None:
    """The captured piece on the line from `a` to `b`: a hop takes exactly one."""
    for sq in captured:
        if a.row() == b.row() == sq.row() and min(a.col(), b.col()) < sq.col() < max(a.col(), b.col()):
            return sq
        if a.col() == b.col() == sq.col() and min(a.row(), b.row()) < sq.row() < max(a.row(), b.row()):
            return sq
    return None


def describe_action(action: vorn.Action) -> dict[str, Any]:
    """What the page needs to offer an action by clicks: its squares and, per hop, the piece
    that hop takes (the page shows captured pieces as the player clicks through)."""
    path = action.path()
    captured = action.captured_pieces()
    hops = []
    for a, b in zip(path, path[1:]):
        taken = _taken_by_hop(a, b, captured)
        hops.append(_square_name(taken) if taken is not None else None)
    return {
        "notation": action.notation(),
        "path": [_square_name(s) for s in path],
        "captures": hops,
        "promotion": action.is_promotion(),
    }


class Session:
    """One game in one tab: the record and who plays which side."""

    def __init__(self, human: vorn.Team, level: str, board: vorn.Board) -> None:
        self.human = human
        self.level = level
        self.game = vorn.Game.from_board(board)
        self.flipped = human == vorn.Team.Black
        self.lock = threading.Lock()

    def play(self, action: vorn.Action) -> None:
        self.game.make_move(action)

    def undo(self) -> None:
        """Takes back the last move of the player, with the engine's reply after it."""
        while self.game.undo_move() and self.game.turn != self.human:
            pass

    def state(self, game_id: str) -> dict[str, Any]:
        board = self.game.board()
        line = self.game.line()
        status = self.game.status()
        in_progress = status.is_in_progress()
        actions = players.distinct_actions(self.game) if in_progress else []
        return {
            "id": game_id,
            "fen": board.fen(),
            "turn": "white" if board.turn == vorn.Team.White else "black",
            "human": "white" if self.human == vorn.Team.White else "black",
            "level": self.level,
            "levels": list(players.LEVELS),
            "status": str(status),
            "over": not in_progress,
            "engine_to_move": in_progress and board.turn != self.human,
            "flipped": self.flipped,
            "svg": players.board_svg(board, self.flipped),
            "moves": [a.notation() for a in line],
            "last": describe_action(line[-1]) if line else None,
            "actions": [describe_action(a) for a in actions] if board.turn == self.human else [],
        }


class GameStore:
    """The games of every tab, by id; the oldest untouched game leaves first."""

    def __init__(self, limit: int = MAX_GAMES) -> None:
        self._games: OrderedDict[str, Session] = OrderedDict()
        self._lock = threading.Lock()
        self._limit = limit

    def add(self, session: Session) -> str:
        game_id = secrets.token_urlsafe(12)
        with self._lock:
            self._games[game_id] = session
            while len(self._games) > self._limit:
                self._games.popitem(last=False)
        return game_id

    def get(self, game_id: str) -> Session:
        with self._lock:
            session = self._games.get(game_id)
            if session is None:
                raise RequestError(404, "no such game (it may have ended with the server)")
            self._games.move_to_end(game_id)
        return session


def _parse_team(value: Any) -> vorn.Team:
    if value == "white":
        return vorn.Team.White
    if value == "black":
        return vorn.Team.Black
    raise RequestError(400, "color must be 'white' or 'black'")


def _parse_level(value: Any) -> str:
    if not isinstance(value, str) or value not in players.LEVELS:
        raise RequestError(400, "level must be one of " + ", ".join(players.LEVELS))
    return value


class App:
    """The server's behaviour, apart from HTTP: each method takes parsed JSON and returns
    the JSON to send; a refused request raises RequestError and changes nothing."""

    def __init__(self, engine_seconds: float = 1.0) -> None:
        self.games = GameStore()
        self.engine_seconds = engine_seconds

    def new_game(self, body: dict[str, Any]) -> dict[str, Any]:
        human = _parse_team(body.get("color", "white"))
        level = _parse_level(body.get("level", players.DEFAULT_LEVEL))
        fen = body.get("fen")
        board = vorn.Board()
        if fen not in (None, ""):
            if not isinstance(fen, str) or len(fen) > 512:
                raise RequestError(400, "fen must be a string of at most 512 characters")
            try:
                board = vorn.Board.from_fen(fen.strip())
            except ValueError as e:
                raise RequestError(400, f"invalid FEN: {e}") from None
            problem = players.play_problem(board)
            if problem:
                raise RequestError(400, f"this position cannot be played: {problem}")
        session = Session(human, level, board)
        game_id = self.games.add(session)
        return session.state(game_id)

    def _locked(self, game_id: str):
        session = self.games.get(game_id)
        if not session.lock.acquire(timeout=BUSY_WAIT):
            raise RequestError(409, "the game is busy; try again")
        return session

    def state(self, game_id: str) -> dict[str, Any]:
        session = self._locked(game_id)
        try:
            return session.state(game_id)
        finally:
            session.lock.release()

    def move(self, game_id: str, body: dict[str, Any]) -> dict[str, Any]:
        notation = body.get("move")
        if not isinstance(notation, str):
            raise RequestError(400, "move must be the notation of a legal action")
        session = self._locked(game_id)
        try:
            game = session.game
            if not game.status().is_in_progress():
                raise RequestError(409, "the game is over")
            if game.turn != session.human:
                raise RequestError(409, "it is the engine's turn")
            for action in players.distinct_actions(game):
                if action.notation() == notation:
                    session.play(action)
                    return session.state(game_id)
            raise RequestError(400, f"no legal action {notation!r} in this position")
        finally:
            session.lock.release()

    def reply(self, game_id: str, body: dict[str, Any]) -> dict[str, Any]:
        level = _parse_level(body["level"]) if "level" in body else None
        session = self._locked(game_id)
        try:
            if level is not None:
                session.level = level
            game = session.game
            if game.status().is_in_progress() and game.turn != session.human:
                action = players.engine_move(game, session.level, self.engine_seconds)
                session.play(action)
            return session.state(game_id)
        finally:
            session.lock.release()

    def undo(self, game_id: str) -> dict[str, Any]:
        session = self._locked(game_id)
        try:
            session.undo()
            return session.state(game_id)
        finally:
            session.lock.release()

    def flip(self, game_id: str) -> dict[str, Any]:
        session = self._locked(game_id)
        try:
            session.flipped = not session.flipped
            return session.state(game_id)
        finally:
            session.lock.release()

    def pdn(self, game_id: str) -> str:
        session = self._locked(game_id)
        try:
            return players.game_pdn(session.game, session.human)
        finally:
            session.lock.release()


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "vorn-web"
    app: App  # set on the subclass made for each server

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002 - the base's name
        if getattr(self.server, "verbose", False):
            super().log_message(format, *args)

    # -- checks ------------------------------------------------------------------------------

    def _allowed_origins(self) -> set[str]:
        port = self.server.server_address[1]
        return {f"127.0.0.1:{port}", f"localhost:{port}", f"[::1]:{port}"}

    def _check_host_and_origin(self) -> None:
        # A page of another site, or a DNS name rebound to 127.0.0.1, names another host.
        allowed = self._allowed_origins()
        if self.headers.get("Host", "") not in allowed:
            raise RequestError(403, "this server answers only to its loopback address")
        origin = self.headers.get("Origin")
        if origin is not None:
            parts = urlsplit(origin)
            if parts.scheme != "http" or parts.netloc not in allowed:
                raise RequestError(403, "requests from other sites are refused")

    def _read_json(self) -> dict[str, Any]:
        if self.headers.get_content_type() != "application/json":
            raise RequestError(415, "send the request body as application/json")
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            raise RequestError(400, "bad Content-Length") from None
        if length < 0 or length > MAX_BODY:
            raise RequestError(413, "the request body is too large")
        raw = self.rfile.read(length)
        try:
            body = json.loads(raw.decode("utf-8")) if raw else {}
        except (UnicodeDecodeError, json.JSONDecodeError):
            raise RequestError(400, "the request body is not valid JSON") from None
        if not isinstance(body, dict):
            raise RequestError(400, "the request body must be a JSON object")
        return body

    # -- answers -----------------------------------------------------------------------------

    def _send(self, status: int, body: bytes, content_type: str, extra: dict[str, str] | None = None) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Content-Security-Policy", "default-src 'self'; img-src 'self' data:; style-src 'self'")
        for key, value in (extra or {}).items():
            self.send_header(key, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_json(self, status: int, value: Any) -> None:
        self._send(status, json.dumps(value).encode("utf-8"), "application/json")

    def _handle(self, method: str) -> None:
        try:
            self._check_host_and_origin()
            self._route(method, urlsplit(self.path).path)
        except RequestError as e:
            self._send_json(e.status, {"error": e.message})
        except Exception as e:  # a fault of ours must not take the server down
            self._send_json(500, {"error": f"internal error: {type(e).__name__}"})

    def do_GET(self) -> None:  # noqa: N802 - the base's name
        self._handle("GET")

    def do_HEAD(self) -> None:  # noqa: N802
        self._handle("GET")

    def do_POST(self) -> None:  # noqa: N802
        self._handle("POST")

    def _route(self, method: str, path: str) -> None:
        if method == "GET" and path in ("/", "/index.html"):
            return self._static("index.html")
        if method == "GET" and path.startswith("/static/"):
            return self._static(path[len("/static/"):])
        parts = path.strip("/").split("/")
        if parts[:2] != ["api", "games"]:
            raise RequestError(404, "not found")
        app = self.app
        if len(parts) == 2:
            if method != "POST":
                raise RequestError(405, "use POST to start a game")
            return self._send_json(200, app.new_game(self._read_json()))
        game_id = parts[2]
        if len(parts) == 3 and method == "GET":
            return self._send_json(200, app.state(game_id))
        if len(parts) == 4 and parts[3] == "pdn" and method == "GET":
            text = app.pdn(game_id).encode("utf-8")
            return self._send(200, text, "application/x-pdn; charset=utf-8",
                              {"Content-Disposition": 'attachment; filename="vorn-game.pdn"'})
        if len(parts) == 4 and method == "POST":
            body = self._read_json()
            action = parts[3]
            if action == "move":
                return self._send_json(200, app.move(game_id, body))
            if action == "reply":
                return self._send_json(200, app.reply(game_id, body))
            if action == "undo":
                return self._send_json(200, app.undo(game_id))
            if action == "flip":
                return self._send_json(200, app.flip(game_id))
        raise RequestError(404, "not found")

    def _static(self, name: str) -> None:
        content_type = STATIC_TYPES.get(name)
        if content_type is None:
            raise RequestError(404, "not found")
        data = resources.files(__package__).joinpath("static", name).read_bytes()
        self._send(200, data, content_type)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    verbose = False


def make_server(port: int = 0, *, engine_seconds: float = 1.0, verbose: bool = False) -> Server:
    """A server bound to 127.0.0.1 (port 0 picks a free one); call `serve_forever()` on it."""
    app = App(engine_seconds=engine_seconds)
    handler = type("BoundHandler", (Handler,), {"app": app})
    server = Server(("127.0.0.1", port), handler)
    server.verbose = verbose
    return server


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="vorn-web", description="Play Dama against vorn in a browser.")
    parser.add_argument("--port", type=int, default=8765, help="port on 127.0.0.1 (0 picks a free one)")
    parser.add_argument("--no-browser", action="store_true", help="print the address, open no browser")
    parser.add_argument("--engine-seconds", type=float, default=1.0,
                        help="the most the engine thinks per move (default 1.0)")
    parser.add_argument("--verbose", action="store_true", help="log every request")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error("--port must be from 0 to 65535")
    if not 0.01 <= args.engine_seconds <= 60:
        parser.error("--engine-seconds must be from 0.01 to 60")
    server = make_server(args.port, engine_seconds=args.engine_seconds, verbose=args.verbose)
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    print(f"vorn-web: serving on {url} (Ctrl-C stops)", flush=True)
    if not args.no_browser:
        webbrowser.open(url)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0
