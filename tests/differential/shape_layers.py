"""Random parameters for the element-wise, per-channel and shape layers.

Each generator takes the builder and the blob to grow from and returns the
layers to propose (fresh inputs it needs are added to the builder), or None
when the layer does not apply to that blob.  Parameters stay where the
reference package is known to compute a defined result: no divisor or
power base that can reach zero or go negative, no index outside a blob.
"""
import struct

from network_builder import Layer


def raw(values):
    return struct.pack(f"<{len(values)}f", *values)


def tagged(values):
    """Weights behind the 4-byte storage flag of plain float32 data."""
    return b"\0\0\0\0" + raw(values)


def uniform(rng, n, lo=-1.0, hi=1.0):
    return [rng.uniform(lo, hi) for _ in range(n)]


def one(b, type_, bottoms, params, weights=b"", tops=1):
    names = [b.new_name("t") for _ in range(tops)]
    return Layer(type_, b.new_name(type_.lower()), [x.name if hasattr(x, "name") else x for x in bottoms], names,
                 params, weights)


def unary(type_, params=lambda rng, src: {}):
    return lambda b, src: [one(b, type_, [src], params(b.rng, src))]


def relu_params(rng, src):
    return rng.choice([{}, {0: 0.1}, {0: rng.uniform(-1.0, 1.0)}])


def clip_params(rng, src):
    return {0: rng.uniform(-1.5, 0.0), 1: rng.uniform(0.0, 1.5)}


def hard_params(rng, src):
    return rng.choice([{}, {0: rng.uniform(0.1, 0.5), 1: rng.uniform(0.2, 0.8)}])


def dropout_params(rng, src):
    return rng.choice([{}, {0: rng.uniform(0.3, 1.5)}])


def batch_norm(b, src):
    n, rng = src.channels, b.rng
    weights = raw(uniform(rng, n, 0.5, 1.5) + uniform(rng, n) + uniform(rng, n, 0.2, 2.0) + uniform(rng, n))
    return [one(b, "BatchNorm", [src], {0: n, 1: rng.choice([0.001, 1e-5])}, weights)]


def bias(b, src):
    # The runtime loops over channels: a 1-D or 2-D blob takes bias[0].
    n = src.c if src.dims == 3 else b.rng.randint(1, 4)
    return [one(b, "Bias", [src], {0: n}, raw(uniform(b.rng, n)))]


def scale(b, src):
    rng, n = b.rng, src.channels
    if rng.random() < 0.3:
        factors = b.add_input((1, n, 1, 1))
        return [one(b, "Scale", [src, factors], {0: -233})]
    bias_term = rng.randint(0, 1)
    weights = raw(uniform(rng, n, -1.5, 1.5) + (uniform(rng, n) if bias_term else []))
    return [one(b, "Scale", [src], {0: n, 1: bias_term}, weights)]


def prelu(b, src):
    n = b.rng.choice([1, src.channels])
    return [one(b, "PReLU", [src], {0: n}, raw(uniform(b.rng, n, -0.5, 0.5)))]


def softmax(b, src):
    axis = b.rng.randrange(-src.dims, src.dims)
    return [one(b, "Softmax", [src], {0: axis, 1: 1})]


def permute(b, src):
    if src.dims == 1:
        return None
    return [one(b, "Permute", [src], {0: b.rng.randrange(2 if src.dims == 2 else 6)})]


def divisors(n):
    return [d for d in range(1, n + 1) if n % d == 0]


def reshape(b, src):
    rng, total = b.rng, src.size
    dims = rng.randint(1, 3)
    w = rng.choice(divisors(total)) if dims >= 2 else total
    h = rng.choice(divisors(total // w)) if dims == 3 else total // w
    sizes = [w, h, total // w // h][:dims]
    if rng.random() < 0.4:
        sizes[rng.randrange(dims)] = -1
    # 0: the input's size on that axis, where the input has the axis.
    for axis, size in enumerate(sizes[:src.dims]):
        if size == (src.w, src.h, src.c)[axis] and rng.random() < 0.3:
            sizes[axis] = 0
    return [one(b, "Reshape", [src], dict(enumerate(sizes)))]


def padding(b, src):
    if src.dims == 1:
        return None
    rng = b.rng
    kind = rng.randint(0, 2)
    # Reflection reads inside the blob only: pads below the side.
    limit = lambda side: side - 1 if kind == 2 else 2
    pads = [rng.randint(0, min(2, limit(src.h))) for _ in range(2)] + [rng.randint(0, min(2, limit(src.w)))
                                                                       for _ in range(2)]
    params = {0: pads[0], 1: pads[1], 2: pads[2], 3: pads[3], 4: kind, 5: rng.uniform(-1.0, 1.0)}
    if src.dims == 3 and rng.random() < 0.6:
        params[7] = rng.randint(0, min(2, limit(src.c)))
        params[8] = rng.randint(0, min(2, limit(src.c)))
    return [one(b, "Padding", [src], params)]


def crop(b, src):
    rng = b.rng
    sizes = [src.w, src.h, src.c][:src.dims]  # w, h, c
    mode = rng.choice(["offsets", "starts", "starts", "reference"])
    if mode == "offsets":
        params = {}
        for axis, size in enumerate(sizes):
            off = rng.randrange(size)
            params[axis] = off
            if rng.random() < 0.5:
                params[3 + axis] = -233
                if rng.random() < 0.5 and size - off > 1:
                    params[6 + axis] = rng.randrange(size - off)
            else:
                params[3 + axis] = rng.randint(1, size - off)
        for axis in range(src.dims, 3):
            params[3 + axis] = -233
        return [one(b, "Crop", [src], params)]
    if mode == "starts":
        # numpy-style, axes counted from the outermost (c, h, w order).
        outer = sizes[::-1]
        axes = rng.sample(range(src.dims), rng.randint(1, src.dims))
        starts, ends, named = [], [], []
        for axis in axes:
            size = outer[axis]
            start = rng.randrange(size)
            end = rng.choice(["minus233", "zero", "negative", "positive", "beyond"])
            if end == "negative" and start < size - 1:
                value = rng.randint(start + 1, size - 1) - size
            elif end in ("positive", "negative"):
                value = rng.randint(start + 1, size)
            else:
                value = {"minus233": -233, "zero": 0, "beyond": size + rng.randint(1, 3)}[end]
            starts.append(start - size if rng.random() < 0.3 else start)
            ends.append(value)
            named.append(axis - src.dims if rng.random() < 0.3 else axis)
        return [one(b, "Crop", [src], {9: starts, 10: ends, 11: named})]
    ref_sizes = [rng.randint(1, s) for s in sizes]
    ref = b.add_input((src.dims, *ref_sizes, *[1] * (3 - src.dims)))
    params = {axis: rng.randint(0, size - r) for axis, (size, r) in enumerate(zip(sizes, ref_sizes))}
    return [one(b, "Crop", [src, ref], params)]


def outer_axis(rng, dims):
    """An axis as Concat and Slice take it (outermost first), sometimes
    written as a negative index."""
    axis = rng.randrange(dims)
    return axis, (axis - dims if rng.random() < 0.3 else axis)


def concat(b, src):
    rng = b.rng
    axis, written = outer_axis(rng, src.dims)
    parts = [src]
    for _ in range(rng.randint(1, 2)):
        outer = [src.c, src.h, src.w][3 - src.dims:]
        outer[axis] = rng.randint(1, 4)
        w, h, c = outer[::-1] + [1] * (3 - src.dims)
        parts.append(b.add_input((src.dims, w, h, c)))
    rng.shuffle(parts)
    return [one(b, "Concat", parts, {0: written})]


def slice_(b, src):
    rng = b.rng
    axis, written = outer_axis(rng, src.dims)
    size = [src.c, src.h, src.w][3 - src.dims:][axis]
    if size < 2:
        return None
    pieces = rng.randint(2, min(3, size))
    cuts = sorted(rng.sample(range(1, size), pieces - 1))
    slices = [e - s for s, e in zip([0] + cuts, cuts + [size])]
    if rng.random() < 0.4:
        slices[-1] = -233
    return [one(b, "Slice", [src], {0: slices, 1: written}, tops=pieces)]


def split(b, src):
    return [one(b, "Split", [src], {}, tops=b.rng.randint(2, 3))]


def flatten(b, src):
    return [one(b, "Flatten", [src], {})]


def noop(b, src):
    return [one(b, "Noop", [src], {})]


def same_shape_partner(b, src, kind="any"):
    """A second operand of src's shape: a fresh input, or (for any values) a
    copy of src through a Split and an element-wise layer."""
    if kind == "any" and b.rng.random() < 0.3:
        s = one(b, "Split", [src], {}, tops=2)
        act = one(b, b.rng.choice(["Sigmoid", "ReLU", "HardSwish"]), [s.tops[1]], {})
        return [s, act], s.tops[0], act.tops[0]
    return [], src.name, b.add_input(src.shape, kind).name


def eltwise(b, src):
    rng = b.rng
    op = rng.randint(0, 2)
    layers, first, second = same_shape_partner(b, src)
    bottoms = [first, second] + ([b.add_input(src.shape).name] if rng.random() < 0.3 else [])
    params = {0: op}
    if op == 1 and rng.random() < 0.5:
        params[1] = uniform(rng, len(bottoms), -1.5, 1.5)
    return layers + [one(b, "Eltwise", bottoms, params)]


# BinaryOp op types: the operand that must stay away from zero (divisor,
# the y of atan2, whose sign of zero picks the branch) or below zero (power
# base), as "a" (first bottom) or "b".
SAFE_OPS = [0, 1, 2, 4, 5, 7]
GUARDED_OPS = {3: ("b", "nonzero"), 8: ("a", "nonzero"), 6: ("a", "positive"), 9: ("b", "positive"),
               10: ("a", "nonzero"), 11: ("b", "nonzero")}


def binary_op(b, src):
    rng = b.rng
    op = rng.choice(SAFE_OPS + list(GUARDED_OPS))
    if rng.random() < 0.3:
        if op == 8:
            return None  # b / x: x is any value
        value = rng.uniform(-2.0, 2.0)
        if op == 3:
            value = rng.choice([-1, 1]) * rng.uniform(0.5, 2.0)
        elif op == 6:
            value = rng.choice([2.0, 3.0])  # integral powers of any base
        elif op in (9, 10):
            value = rng.uniform(0.5, 2.0)  # atan2(x, b): off the branch cut
        elif op == 11:
            value = rng.choice([-1, 1]) * rng.uniform(0.5, 2.0)
        return [one(b, "BinaryOp", [src], {0: op, 1: 1, 2: value})]
    guard = GUARDED_OPS.get(op)
    kind = guard[1] if guard else "any"
    shapes = [src.shape]
    if src.dims >= 2:
        shapes.append((1, src.channels, 1, 1))  # one value per channel (row)
    if src.dims == 3:
        shapes.append((2, src.h, src.c, 1))  # one value per row and channel
        shapes.append((3, rng.choice([1, src.w]), rng.choice([1, src.h]), rng.choice([1, src.c])))
    shapes.append((1, 1, 1, 1))
    shape = rng.choice(shapes)
    if shape == src.shape:
        layers, first, second = same_shape_partner(b, src, kind)
    else:
        layers, first, second = [], src.name, b.add_input(shape, kind).name
    if guard:
        # The guarded operand is always the fresh input.
        order = [second, first] if guard[0] == "a" else [first, second]
    else:
        order = rng.sample([first, second], 2)
    return layers + [one(b, "BinaryOp", order, {0: op})]
