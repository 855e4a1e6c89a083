"""The page's server, spoken to over HTTP as a browser would: games kept apart, bad requests
refused with a clear error and nothing changed, requests from other sites turned away."""

import http.client
import json
import threading

import pytest

import vorn
from vorn_tools.web import make_server


@pytest.fixture(scope="module")
def server():
    srv = make_server(0, engine_seconds=0.05)
    thread = threading.Thread(target=srv.serve_forever, daemon=True)
    thread.start()
    yield srv
    srv.shutdown()
    srv.server_close()


def request(server, method, path, body=None, headers=None, raw=None):
    port = server.server_address[1]
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    all_headers = {"Host": f"127.0.0.1:{port}"}
    if body is not None or raw is not None:
        all_headers["Content-Type"] = "application/json"
    all_headers.update(headers or {})
    data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
    conn.request(method, path, body=data, headers=all_headers)
    response = conn.getresponse()
    payload = response.read()
    conn.close()
    kind = response.getheader("Content-Type", "")
    return response.status, (json.loads(payload) if kind.startswith("application/json") else payload)


def new_game(server, **body):
    status, state = request(server, "POST", "/api/games", body)
    assert status == 200, state
    return state


def test_page_and_assets_are_served(server):
    status, page = request(server, "GET", "/")
    assert status == 200 and b'<div id="board"' in page
    for name in ("app.js", "style.css"):
        assert request(server, "GET", "/static/" + name)[0] == 200
    # Nothing outside the page's own files, whatever the path says.
    for path in ("/static/../__init__.py", "/static/__init__.py", "/etc/passwd"):
        assert request(server, "GET", path)[0] == 404


def test_a_move_and_the_engines_reply_follow_the_rules(server):
    state = new_game(server, color="white", level="easy")
    assert state["turn"] == "white" and not state["engine_to_move"]
    assert [a["notation"] for a in state["actions"]] == [a.notation() for a in vorn.Board().actions()]
    status, state = request(server, "POST", f"/api/games/{state['id']}/move", {"move": "d3-d4"})
    assert status == 200 and state["engine_to_move"] and state["moves"] == ["d3-d4"]
    status, state = request(server, "POST", f"/api/games/{state['id']}/reply", {})
    assert status == 200 and len(state["moves"]) == 2 and state["turn"] == "white"
    board = vorn.Board()
    for notation in state["moves"]:
        board = board.apply(board.parse_action(notation))
    assert state["fen"] == board.fen()
    status, state = request(server, "POST", f"/api/games/{state['id']}/undo", {})
    assert status == 200 and state["moves"] == [] and state["fen"] == vorn.Board().fen()


def test_the_engine_opens_when_the_player_takes_black(server):
    state = new_game(server, color="black", level="novice")
    assert state["engine_to_move"] and state["actions"] == [] and state["flipped"]
    state = request(server, "POST", f"/api/games/{state['id']}/reply", {})[1]
    assert len(state["moves"]) == 1 and state["turn"] == "black" and state["actions"]


def test_captures_are_offered_with_every_landing_and_what_each_hop_takes(server):
    state = new_game(server, fen="W:WKd1:Bb3,d3,g4,f6")
    (action,) = state["actions"]
    assert action == {"notation": "d1xd6xg6xg3xa3", "path": ["d1", "d6", "g6", "g3", "a3"],
                      "captures": ["d3", "f6", "g4", "b3"], "promotion": False}


def test_games_are_kept_apart(server):
    first = new_game(server)
    second = new_game(server)
    assert first["id"] != second["id"]
    request(server, "POST", f"/api/games/{first['id']}/move", {"move": "a3-a4"})
    assert request(server, "GET", f"/api/games/{second['id']}")[1]["moves"] == []
    assert request(server, "GET", f"/api/games/{first['id']}")[1]["moves"] == ["a3-a4"]


@pytest.mark.parametrize(("method", "path", "body", "status", "error"), [
    ("POST", "/api/games/{id}/move", {"move": "d3-d5"}, 400, "no legal action 'd3-d5' in this position"),
    ("POST", "/api/games/{id}/move", {"move": 7}, 400, "move must be the notation of a legal action"),
    ("POST", "/api/games/{id}/move", {}, 400, "move must be the notation of a legal action"),
    ("POST", "/api/games", {"color": "red"}, 400, "color must be 'white' or 'black'"),
    ("POST", "/api/games", {"level": "god"}, 400, "level must be one of novice, easy, medium, hard, expert, full"),
    ("POST", "/api/games", {"fen": "W:Wz9"}, 400, None),
    ("POST", "/api/games", {"fen": "W:W:Bd6"}, 400, "this position cannot be played: the game is already decided there"),
    ("POST", "/api/games/nope/move", {"move": "a3-a4"}, 404, "no such game (it may have ended with the server)"),
    ("GET", "/api/games", None, 405, "use POST to start a game"),
    ("POST", "/api/games/{id}/castle", {}, 404, "not found"),
])
def test_malformed_requests_get_a_clear_error_and_change_nothing(server, method, path, body, status, error):
    game = new_game(server)
    got_status, answer = request(server, method, path.format(id=game["id"]), body)
    assert got_status == status
    assert error is None and answer["error"].startswith("invalid FEN") or answer["error"] == error
    assert request(server, "GET", f"/api/games/{game['id']}")[1] == game


@pytest.mark.parametrize(("raw", "headers", "status"), [
    (b"{not json", {}, 400),
    (b"[1, 2]", {}, 400),
    (b"\xff\xfe", {}, 400),
    (b"{}", {"Content-Type": "text/plain"}, 415),
    (b"x" * 20000, {}, 413),
])
def test_bodies_that_are_not_small_json_objects_are_refused(server, raw, headers, status):
    assert request(server, "POST", "/api/games", raw=raw, headers=headers)[0] == status


@pytest.mark.parametrize("headers", [
    {"Host": "evil.example"},
    {"Host": "127.0.0.1"},
    {"Origin": "http://evil.example"},
    {"Origin": "null"},
    {"Origin": "https://127.0.0.1:{port}"},
])
def test_other_sites_cannot_drive_the_server(server, headers):
    port = server.server_address[1]
    headers = {k: v.format(port=port) for k, v in headers.items()}
    status, answer = request(server, "POST", "/api/games", {}, headers=headers)
    assert status == 403 and "error" in answer


def test_the_page_itself_may_post(server):
    port = server.server_address[1]
    for origin in (f"http://127.0.0.1:{port}", f"http://localhost:{port}"):
        assert request(server, "POST", "/api/games", {}, headers={"Origin": origin})[0] == 200


def test_the_pdn_download_replays_to_the_game(server):
    game = new_game(server, level="novice")
    request(server, "POST", f"/api/games/{game['id']}/move", {"move": "c3-c4"})
    state = request(server, "POST", f"/api/games/{game['id']}/reply", {})[1]
    status, text = request(server, "GET", f"/api/games/{game['id']}/pdn")
    assert status == 200
    text = text.decode()
    assert '[GameType "30"]' in text and "c3-c4" in text and text.rstrip().endswith("*")
    assert state["moves"][1] in text
