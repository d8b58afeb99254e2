"""Pieces of the saved-state format, for tests that forge or rewrite a pickled state."""


def leb(n):
    """The LEB128 bytes of a non-negative integer (counts, lengths and ids in saved state)."""
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)
