"""The SWORD zText reader of the package, for the benchmarks."""

from morvane._sword import aligned, raw_entries, verses  # noqa: F401
