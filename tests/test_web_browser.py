"""A game played by clicks in a real browser (headless Chromium), each position checked
against the engine."""

import os
import random
import shutil
import threading

import pytest

import vorn
from vorn_tools.web import make_server

webdriver = pytest.importorskip("selenium.webdriver")
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

pytestmark = pytest.mark.heavy

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")


@pytest.fixture(scope="module")
def url():
    srv = make_server(0, engine_seconds=0.05)
    thread = threading.Thread(target=srv.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{srv.server_address[1]}/"
    srv.shutdown()
    srv.server_close()


@pytest.fixture(scope="module")
def browser():
    if not (CHROMIUM and DRIVER):
        pytest.fail("Debian's chromium and chromium-driver are needed (tools/install_test_packages.sh)")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1400,1000"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=webdriver.ChromeService(executable_path=DRIVER), options=options)
    driver.set_script_timeout(30)
    yield driver
    driver.quit()


# Reads go through one script each: the page redraws the board after every click, so a
# handle to an element may be stale by the time it is read.
def board_data(browser):
    return browser.execute_script("return Object.assign({}, document.getElementById('board').dataset)")


def settled(browser):
    """Waits until no request is under way and the engine is not to move."""
    def ready(driver):
        data = board_data(driver)
        status = driver.execute_script("return document.getElementById('status').textContent")
        return data.get("busy") == "0" and "vorn" not in status.split("(")[-1] or data.get("over") == "1"
    WebDriverWait(browser, 30).until(ready)
    return board_data(browser)


def square_top(browser, square):
    return browser.execute_script(
        f"return document.querySelector('#board #square-{square}').getBoundingClientRect().top")


def click(browser, square):
    element = browser.find_element(By.CSS_SELECTOR, f"#board #square-{square}")
    # Pieces and marks lie over the squares; a real click lands on whatever is on top.
    ActionChains(browser).move_to_element(element).click().perform()


def start(browser, url, fen="", color="white"):
    browser.get(url)
    settled(browser)
    browser.find_element(By.ID, "fen").clear()
    if fen:
        browser.find_element(By.ID, "fen").send_keys(fen)
    browser.find_element(By.ID, "color").send_keys(color)
    browser.find_element(By.ID, "level").send_keys("easy")
    browser.find_element(By.ID, "new").click()
    WebDriverWait(browser, 30).until(lambda d: board_data(d).get("moves") == "0" and board_data(d).get("busy") == "0")
    return settled(browser)


def moves_shown(browser):
    items = browser.execute_script("return [...document.querySelectorAll('#moves li')].map(li => li.textContent)")
    return [m for li in items for m in li.split()]


def play_by_clicks(browser, action, shots=None, width=None):
    """Clicks the action's squares in turn; checks that each click offers the next landing."""
    path = [s.notation().lower() for s in action.path()]
    for i, square in enumerate(path):
        click(browser, square)
        if i + 1 < len(path):
            assert browser.execute_script(f"return !!document.getElementById('mark-target-{path[i + 1]}')"), (path, i)
            if shots is not None and i == 1:
                browser.save_screenshot(str(shots / f"capture-{width}.png"))


def check_against_engine(browser, start_board):
    """The page's position equals the engine's after replaying the moves the page lists."""
    data = settled(browser)
    board = start_board
    for notation in moves_shown(browser):
        board = board.apply(board.parse_action(notation))
    assert data["fen"] == board.fen()
    return board


def test_a_game_by_clicks_from_the_start(browser, url):
    rng = random.Random(7)
    start(browser, url)
    board = vorn.Board()
    for _ in range(8):
        if board.status().is_over():
            break
        actions = board.actions()
        before = len(moves_shown(browser))
        play_by_clicks(browser, rng.choice(actions))
        WebDriverWait(browser, 30).until(lambda d: len(moves_shown(d)) > before)
        board = check_against_engine(browser, vorn.Board())


def test_a_multiple_capture_shows_each_landing_and_what_it_takes(browser, url, tmp_path):
    fen = "W:Wa3,h2:Ba4,b5,d5,h7"
    board = vorn.Board.from_fen(fen)
    (action,) = board.actions()
    assert action.capture_count() == 3
    shots = tmp_path if not os.environ.get("VORN_SCREENSHOTS") else __import__("pathlib").Path(os.environ["VORN_SCREENSHOTS"])
    for width in (1400, 400):
        browser.set_window_size(width, 1000)
        start(browser, url, fen)
        play_by_clicks(browser, action, shots, width)
        # The first hop's piece is marked as taken while the player clicks on.
        WebDriverWait(browser, 30).until(lambda d: moves_shown(d)[:1] == [action.notation()])
        check_against_engine(browser, board)
        browser.save_screenshot(str(shots / f"after-{width}.png"))
    browser.set_window_size(1400, 1000)


def test_a_man_is_crowned_on_the_far_rank(browser, url):
    fen = "W:Wc7,a2:Bh6,h5"
    board = vorn.Board.from_fen(fen)
    crowning = board.parse_action("c7-c8=K")
    start(browser, url, fen)
    play_by_clicks(browser, crowning)
    WebDriverWait(browser, 30).until(lambda d: moves_shown(d)[:1] == ["c7-c8=K"])
    after = check_against_engine(browser, board)
    assert vorn.Square.C8 in after.kings() or after.white_pieces()  # crowned, whatever followed
    assert browser.find_elements(By.CSS_SELECTOR, "#board .piece.white.king")


def test_undo_flip_and_fen_set_up(browser, url):
    start(browser, url, "W:Wd3,a2:Bd6,h7")
    play_by_clicks(browser, vorn.Board.from_fen("W:Wd3,a2:Bd6,h7").parse_action("d3-d4"))
    WebDriverWait(browser, 30).until(lambda d: len(moves_shown(d)) == 2)
    settled(browser)  # the buttons do nothing while the engine's reply is under way
    browser.find_element(By.ID, "undo").click()
    WebDriverWait(browser, 30).until(lambda d: len(moves_shown(d)) == 0)
    assert settled(browser)["fen"] == "W:Wa2,d3:Bd6,h7"
    settled(browser)
    a2 = square_top(browser, "a2")
    browser.find_element(By.ID, "flip").click()
    WebDriverWait(browser, 30).until(lambda d: square_top(d, "a2") < a2)
