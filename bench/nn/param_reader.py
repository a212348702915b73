"""Reads a network in the runtime's format: the param text (magic line,
layer and blob counts, one line per layer with its key=value parameters)
and the binary weights, read array by array in layer order."""
import struct

import numpy as np

MAGIC = 7767517
TAG_FLOAT16 = 0x01306B47


class Unsupported(Exception):
    """A network, layer or parameter that is not read or not translated."""


class Weights:
    """Reads the weight file in layer order: typed arrays start with a
    32-bit storage flag (0: float32, TAG_FLOAT16: float16, padded to 4
    bytes), untyped ones are plain float32."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, nbytes):
        if self.pos + nbytes > len(self.data):
            raise Unsupported("weight file ends early at offset %d" % self.pos)
        chunk = self.data[self.pos:self.pos + nbytes]
        self.pos += nbytes
        return chunk

    def load(self, count, typed):
        if typed:
            flag = struct.unpack("<I", self.take(4))[0]
            if flag == TAG_FLOAT16:
                raw = self.take((count * 2 + 3) & ~3)
                return np.frombuffer(raw[:count * 2], dtype="<f2").astype(np.float32)
            if flag != 0:
                raise Unsupported("weight storage flag 0x%08x" % flag)
        return np.frombuffer(self.take(count * 4), dtype="<f4").astype(np.float32)


def parse_value(text):
    return float(text) if any(ch in text for ch in ".eE") else int(text)


def parse_params(fields):
    """{id: value or list} from the key=value fields of one layer line.
    Array keys are written as -(23300 + id) with a leading count."""
    params = {}
    for field in fields:
        key, _, value = field.partition("=")
        key = int(key)
        if key <= -23300:
            items = value.split(",")
            params[-key - 23300] = [parse_value(v) for v in items[1:1 + int(items[0])]]
        else:
            params[key] = parse_value(value)
    return params


def parse_param_text(text):
    """[(type, name, bottoms, tops, params)] of a param text."""
    lines = [line.split() for line in text.splitlines() if line.strip()]
    if int(lines[0][0]) != MAGIC:
        raise Unsupported("not a param text (magic %s)" % lines[0][0])
    layer_count = int(lines[1][0])
    layers = []
    for fields in lines[2:2 + layer_count]:
        kind, name, nb, nt = fields[0], fields[1], int(fields[2]), int(fields[3])
        bottoms = fields[4:4 + nb]
        tops = fields[4 + nb:4 + nb + nt]
        layers.append((kind, name, bottoms, tops, parse_params(fields[4 + nb + nt:])))
    return layers
