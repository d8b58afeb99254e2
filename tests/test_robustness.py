"""Every public callable, fed wrong and odd arguments, answers with a Python exception or a
result — never a crash. Runs in a subprocess so that a crash is reported, not fatal."""

import os
import subprocess
import sys
import textwrap

SCRIPT = textwrap.dedent(
    r'''
    import inspect, itertools, random, sys
    import morvane
    from morvane import _velkor

    POOL = [None, True, 0, -1, 2**70, 1.5, float("nan"), "", "a", "Don't stop. Now!", "\u00e9\U0001F600",
            "x" * 5000, b"a", [], ["a", "b"], [["a"]], ("a", "b"), [("a", "b")], {}, {"a": 1},
            {"a"}, object(), "\ud800"]
    rng = random.Random(1234)

    def calls(obj):
        try:
            sig = inspect.signature(obj)
        except (TypeError, ValueError):
            return
        n = len(sig.parameters)
        for k in range(n + 2):
            for _ in range(40):
                yield [rng.choice(POOL) for _ in range(k)]

    def instances(cls):
        made = []
        for args in itertools.islice(calls(cls), 60):
            try:
                made.append(cls(*args))
            except SystemError:
                raise  # an error path that set no exception, or set one and returned a value
            except Exception:
                pass
        return made

    count = 0
    for name in dir(_velkor):
        if name.startswith("_"):
            continue
        obj = getattr(_velkor, name)
        targets = [obj]
        if isinstance(obj, type):
            for inst in instances(obj)[:3]:
                for attr in dir(inst):
                    if attr.startswith("__") and attr not in ("__getitem__", "__contains__", "__len__", "__repr__"):
                        continue
                    member = getattr(inst, attr, None)
                    if callable(member) and attr not in ("plot", "tabulate"):
                        targets.append(member)
        for target in targets:
            for args in calls(target):
                try:
                    target(*args)
                except SystemError:
                    raise
                except Exception:
                    pass
                count += 1
    print("calls", count)
    '''
)


def test_no_arguments_crash_the_interpreter(tmp_path):
    # Data-directory lookups read the environment; point them at an empty place.
    env = {"HOME": str(tmp_path), "TARSEL_DATA": str(tmp_path), "PATH": "/usr/bin:/bin",
           "PYTHONPATH": ":".join(sys.path)}
    # A sanitizer build needs its runtime preloaded in the child too.
    for var in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if var in os.environ:
            env[var] = os.environ[var]
    out = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                         timeout=600, env=env, cwd=tmp_path)
    assert out.returncode == 0, out.stderr[-3000:]
    assert int(out.stdout.split()[-1]) > 1000
