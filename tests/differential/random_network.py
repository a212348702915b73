"""Random small networks of the layer types the runtime registers.

build(rng) grows a network of one to five layers (plus the Split and
fresh inputs some of them bring) from one input blob; each layer is kept
only when the reference package computes it (see network_builder).  The
same rng state always gives the same network.
"""
from functools import partial

import shape_layers as S
import window_layers as W
from network_builder import NetworkBuilder

# Layer type -> generator; Input is the start of every network.
GENERATORS = {
    "BatchNorm": S.batch_norm,
    "Bias": S.bias,
    "BinaryOp": S.binary_op,
    "Clip": S.unary("Clip", S.clip_params),
    "Concat": S.concat,
    "Convolution": W.convolution,
    "ConvolutionDepthWise": partial(W.convolution, depthwise=True),
    "Crop": S.crop,
    "Deconvolution": partial(W.convolution, deconv=True),
    "DeconvolutionDepthWise": partial(W.convolution, depthwise=True, deconv=True),
    "DetectionOutput": W.detection_output,
    "Dropout": S.unary("Dropout", S.dropout_params),
    "Eltwise": S.eltwise,
    "Flatten": S.flatten,
    "HardSigmoid": S.unary("HardSigmoid", S.hard_params),
    "HardSwish": S.unary("HardSwish", S.hard_params),
    "InnerProduct": W.inner_product,
    "Interp": W.interp,
    "Noop": S.noop,
    "Padding": S.padding,
    "Permute": S.permute,
    "Pooling": W.pooling,
    "PReLU": S.prelu,
    "PriorBox": W.prior_box,
    "ReLU": S.unary("ReLU", S.relu_params),
    "Reshape": S.reshape,
    "Scale": S.scale,
    "Sigmoid": S.unary("Sigmoid"),
    "Slice": S.slice_,
    "Softmax": S.softmax,
    "Split": S.split,
    "Yolov3DetectionOutput": W.yolov3_detection_output,
}
TYPES = sorted(GENERATORS)
# What a wide feature map mostly goes through.
WINDOWED = ["Convolution", "Convolution", "ConvolutionDepthWise", "Deconvolution", "DeconvolutionDepthWise",
            "Pooling", "InnerProduct"]


def input_shape(rng):
    if rng.random() < 0.2:
        # A feature map of some size, for the blocked convolution kernels.
        return (3, rng.randint(8, 24), rng.randint(8, 24), rng.randint(8, 32))
    dims = rng.choices([1, 2, 3], weights=[15, 20, 65])[0]
    w, h, c = rng.randint(1, 8), rng.randint(1, 8), rng.randint(1, 6)
    return (dims, w, 1 if dims < 2 else h, 1 if dims < 3 else c)


def build(rng, layers=None, tries=40):
    """A network of `layers` (default 1 to 5) kept layers."""
    b = NetworkBuilder(rng)
    b.add_input(input_shape(rng))
    wanted = layers or rng.randint(1, 5)
    kept = 0
    for _ in range(tries):
        if kept == wanted:
            break
        open_blobs = [x for x in b.growable_blobs() if x.dims > 0]
        if not open_blobs:
            break
        src = rng.choice(open_blobs[-3:])
        kind = rng.choice(TYPES)
        if src.dims == 3 and src.c >= 8 and rng.random() < 0.5:
            kind = rng.choice(WINDOWED)
        before = set(b.inputs)
        proposal = GENERATORS[kind](b, src)
        if proposal and b.propose(proposal):
            kept += 1
        else:
            b.drop_inputs(set(b.inputs) - before)
    return b
