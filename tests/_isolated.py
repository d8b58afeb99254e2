"""Running code that could hang, grow or must be interrupted in a child interpreter.

`run_isolated` runs a snippet under a wall-clock timeout and an address-space limit, so a call
whose work or memory has no bound fails its test instead of taking the run down.
`run_interrupted` starts a snippet, waits until it prints "ready", sends SIGINT after a delay and
returns the finished process: a long call that checks for signals ends with KeyboardInterrupt.
"""

import os
import resource
import signal
import subprocess
import sys
import textwrap
import time

UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


def _env(extra=None):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    env.update(extra or {})
    return env


def _limit(memory_mb):
    def apply():
        if memory_mb and not UNDER_ASAN:  # the sanitizer reserves terabytes of address space
            size = memory_mb * 1024 * 1024
            resource.setrlimit(resource.RLIMIT_AS, (size, size))
    return apply


def run_isolated(code, timeout=30, memory_mb=2048, env=None):
    """Runs code in a fresh interpreter; returns the completed process (text output).

    Raises subprocess.TimeoutExpired when it runs past `timeout` seconds."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, env=_env(env),
                          preexec_fn=_limit(memory_mb))


def run_interrupted(code, delay=0.3, timeout=20, memory_mb=2048):
    """Runs code that prints "ready" (flushed) just before a long call; SIGINT follows `delay`
    seconds later. Returns (returncode, stdout, stderr, seconds from signal to exit)."""
    proc = subprocess.Popen([sys.executable, "-u", "-c", textwrap.dedent(code)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=_env(), preexec_fn=_limit(memory_mb))
    try:
        deadline = time.monotonic() + timeout
        line = proc.stdout.readline()
        if line.strip() != "ready":
            out, err = proc.communicate(timeout=timeout)
            raise AssertionError(f"child did not get ready: {line!r} {out!r} {err!r}")
        time.sleep(delay)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=max(1.0, deadline - time.monotonic()))
        return proc.returncode, line + out, err, time.monotonic() - sent
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
