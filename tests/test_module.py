import gc
import glob
import importlib
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap
import weakref

import pytest

import vorn

NAMES = ["Team", "Square", "GameStatus", "Action", "Board", "Game"]
CLASSES = [getattr(vorn, name) for name in NAMES]

BASETYPE = 1 << 10
HAVE_GC = 1 << 14
DISALLOW_INSTANTIATION = 1 << 7


def instances():
    board = vorn.Board()
    return [vorn.Team.White, vorn.Square.A1, board.status(), board.actions()[0], board,
            vorn.Game()]


def test_all_lists_the_classes_in_registration_order():
    assert vorn.__all__ == NAMES
    assert [name for name in vorn.__dict__ if name in NAMES] == NAMES


def test_docstring_is_one_sentence_naming_the_game():
    assert vorn.__doc__ == "Python bindings for the vorn engine for Dama (Turkish draughts)."


@pytest.mark.parametrize("cls", CLASSES, ids=NAMES)
def test_classes_live_in_builtins(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    assert cls.__name__ in NAMES


@pytest.mark.parametrize("cls", CLASSES, ids=NAMES)
def test_classes_cannot_be_subclassed(cls):
    assert not cls.__flags__ & BASETYPE
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls", CLASSES[:4], ids=NAMES[:4])
def test_classes_without_constructor_refuse_instantiation(cls):
    assert cls.__flags__ & DISALLOW_INSTANTIATION
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("cls", [vorn.Board, vorn.Game], ids=["Board", "Game"])
def test_board_and_game_have_constructors(cls):
    assert not cls.__flags__ & DISALLOW_INSTANTIATION
    assert type(cls()) is cls


@pytest.mark.parametrize("obj", instances(), ids=NAMES)
def test_instances_have_no_dict_weakref_or_gc(obj):
    assert not hasattr(obj, "__dict__")
    with pytest.raises(AttributeError):
        obj.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)
    assert not type(obj).__flags__ & HAVE_GC
    assert not gc.is_tracked(obj)


def test_importing_again_returns_the_same_module():
    first = sys.modules.pop("vorn")
    try:
        again = importlib.import_module("vorn")
    finally:
        sys.modules["vorn"] = first
    assert again is first
    assert again.Board is vorn.Board


def test_sub_interpreter_import_is_refused():
    pytest.importorskip("_xxsubinterpreters")
    script = textwrap.dedent("""
        import _xxsubinterpreters as interpreters
        import vorn
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import vorn")
        except interpreters.RunFailedError as e:
            print(e)
        else:
            print("imported")
        interpreters.destroy(interp)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            check=True)
    # From 3.12 the interpreter refuses single-phase modules itself, in its own words.
    assert "ImportError" in result.stdout
    assert "vorn" in result.stdout
    assert "sub-interpreters" in result.stdout or "subinterpreters" in result.stdout


def test_version_is_the_package_version_and_the_cmake_project_version():
    import importlib.metadata
    import pathlib
    import re

    assert vorn.__version__ == importlib.metadata.version("vorn")
    cmake = pathlib.Path(__file__).resolve().parent.parent / "CMakeLists.txt"
    if cmake.exists():
        (written,) = re.findall(r"^project\(vorn VERSION ([0-9.]+)", cmake.read_text(), re.M)
        assert vorn.__version__ == written
    assert "__version__" not in vorn.__all__


# A legacy sub-interpreter (the kind that may load single-phase modules) imports vorn before the
# main interpreter does, and once more after it: the main interpreter owns the module either way.
SUB_INTERPRETER_FIRST = textwrap.dedent("""
    import _testcapi
    SUB = (
        "import os\\n"
        "try:\\n"
        "    import vorn\\n"
        "except ImportError as e:\\n"
        "    os.write(1, f'sub: {type(e).__name__}: {e}\\\\n'.encode())\\n"
        "else:\\n"
        "    os.write(1, b'sub: imported\\\\n')\\n"
    )
    _testcapi.run_in_subinterp(SUB)
    import vorn
    print("main:", vorn.Board().perft(3), flush=True)
    _testcapi.run_in_subinterp(SUB)
""")
REFUSED = "sub: ImportError: vorn does not support sub-interpreters"


def run_sub_interpreter_first(python, env=None):
    return subprocess.run([python, "-c", SUB_INTERPRETER_FIRST], capture_output=True, text=True,
                          check=True, env=env, timeout=120).stdout.splitlines()


def test_regression_a_sub_interpreter_importing_first_locked_the_main_one_out():
    pytest.importorskip("_testcapi", reason="this interpreter is built without _testcapi")
    assert run_sub_interpreter_first(sys.executable) == [REFUSED, "main: 708", REFUSED]


ROOT = pathlib.Path(__file__).resolve().parent.parent


def newer_interpreter():
    """A CPython of 3.12 or later with _testcapi: on PATH, or among pyenv's versions."""
    candidates = [shutil.which(f"python3.{minor}") for minor in range(12, 20)]
    candidates += sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.1[2-9]*/bin/python3")))
    for exe in filter(None, candidates):
        probe = subprocess.run([exe, "-c", "import sys, _testcapi; "
                                "print(sys.version_info >= (3, 12))"],
                               capture_output=True, text=True)
        if probe.stdout.strip() == "True":
            return exe
    return None


@pytest.mark.heavy
def test_regression_sub_interpreter_first_on_a_newer_interpreter(tmp_path):
    """Builds the module for CPython 3.12 or later, whose import machinery differs."""
    if sys.version_info >= (3, 12):
        pytest.skip("this interpreter is 3.12 or later: the test above covers it")
    if not (ROOT / "CMakeLists.txt").is_file() or shutil.which("cmake") is None:
        pytest.skip("needs the source tree and cmake")
    python = newer_interpreter()
    if python is None:
        pytest.skip("no CPython 3.12 or later with _testcapi on this machine")
    build = tmp_path / "build"
    for step in (["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                  f"-DPython_EXECUTABLE={python}"], ["cmake", "--build", build, "-j", "4"]):
        subprocess.run([str(a) for a in step], capture_output=True, check=True, timeout=600)
    env = dict(os.environ, PYTHONPATH=str(build))
    assert run_sub_interpreter_first(python, env) == [REFUSED, "main: 708", REFUSED]
