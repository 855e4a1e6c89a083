import gc
import importlib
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
