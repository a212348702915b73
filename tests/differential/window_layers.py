"""Random parameters for the layers with windows, weights matrices and
anchors: convolutions, pooling, resizing, the fully connected layer and the
detection layers.  Same contract as shape_layers.

SAME padding (pad -233/-234, pooling pad_mode 2/3) is used only where the
window is at least as wide as the stride: below that the total padding
would be negative, which the reference package does not handle.
"""
import math

import numpy as np

from shape_layers import one, raw, tagged, uniform


def activation(rng):
    """Fused activation params 9 and 10 (none, ReLU, leaky, clip, sigmoid)."""
    kind = rng.randint(0, 4)
    params = {9: kind} if kind else {}
    if kind == 2:
        params[10] = [rng.uniform(0.0, 0.5)]
    elif kind == 3:
        params[10] = [rng.uniform(-1.0, 0.0), rng.uniform(0.0, 1.0)]
    return params


def window(rng, same_ok=True):
    """Kernel, dilation and stride of one axis, and whether SAME padding is
    allowed on it."""
    kernel, dilation, stride = rng.randint(1, 3), rng.choice([1, 1, 2]), rng.choice([1, 1, 2])
    return kernel, dilation, stride, same_ok and dilation * (kernel - 1) + 1 >= stride


def dilated_output_fits(src, params):
    """The reference package writes outside its buffers when a dilated
    convolution gives fewer outputs along an axis than its dilation."""
    for side, k, d, s, lo, hi in ((src.w, 1, 2, 3, 4, 15), (src.h, 11, 12, 13, 14, 16)):
        kernel, dilation, stride = params[k], params[d], params[s]
        if params[4] in (-233, -234):
            out = -(-side // stride)
        else:
            out = (side + params[lo] + params[hi] - dilation * (kernel - 1) - 1) // stride + 1
        if dilation > 1 and out < dilation:
            return False
    return True


def convolution(b, src, depthwise=False, deconv=False):
    if src.dims != 3:
        return None
    rng, c = b.rng, src.c
    wide = c >= 8  # enough channels for the blocked and Winograd kernels
    if depthwise:
        group = c if wide or rng.random() < 0.5 else rng.choice([g for g in range(1, c + 1) if c % g == 0])
        num_output = group * (1 if wide else rng.randint(1, 2))
    else:
        group, num_output = 1, rng.choice([8, 16, 24, 32, rng.randint(1, 32)]) if wide else rng.randint(1, 6)
    shape = rng.random()
    if shape < 0.4:
        # The common 3x3 and 1x1 windows the fast kernels are built for.
        k, stride = (3, rng.randint(1, 2)) if shape < 0.3 else (1, 1)
        (kw, dw, sw, same_w), (kh, dh, sh, same_h) = [(k, 1, stride, True)] * 2
    else:
        kw, dw, sw, same_w = window(rng)
        kh, dh, sh, same_h = window(rng)
    params = {0: num_output, 1: kw, 11: kh, 2: dw, 12: dh, 3: sw, 13: sh}
    if same_w and same_h and rng.random() < 0.3:
        params[4] = rng.choice([-233, -234])
        if deconv and rng.random() < 0.5:
            # An output size within the full transposed output, which is
            # cut down to it.
            full_w = (src.w - 1) * sw + dw * (kw - 1) + 1
            full_h = (src.h - 1) * sh + dh * (kh - 1) + 1
            params[20] = rng.randint(max(1, full_w - 2), full_w)
            params[21] = rng.randint(max(1, full_h - 2), full_h)
    else:
        for key in (4, 15, 14, 16):
            params[key] = rng.randint(0, 1)
        # A window wider than the padded input would read outside it.
        if not deconv and (src.w + params[4] + params[15] < dw * (kw - 1) + 1 or
                           src.h + params[14] + params[16] < dh * (kh - 1) + 1):
            return None
    if not deconv and not dilated_output_fits(src, params):
        return None
        if deconv:
            params[18] = rng.randint(0, sw - 1)
            params[19] = rng.randint(0, sh - 1)
        elif rng.random() < 0.2:
            params[18] = rng.uniform(-1.0, 1.0)  # pad value
    bias_term = rng.randint(0, 1)
    count = num_output * (c // group) * kw * kh
    params.update({5: bias_term, 6: count})
    if depthwise:
        params[7] = group
    params.update(activation(rng))
    weights = tagged(uniform(rng, count, -1.0 / math.sqrt(count / num_output), 1.0 / math.sqrt(count / num_output)))
    if bias_term:
        weights += raw(uniform(rng, num_output))
    type_ = ("Deconvolution" if deconv else "Convolution") + ("DepthWise" if depthwise else "")
    return [one(b, type_, [src], params, weights)]


def pooling(b, src):
    if src.dims != 3:
        return None
    rng = b.rng
    params = {0: rng.randint(0, 1)}
    if rng.random() < 0.15:
        params[4] = 1
        return [one(b, "Pooling", [src], params)]
    kw, kh = rng.randint(1, 3), rng.randint(1, 3)
    sw, sh = rng.randint(1, min(2, kw)), rng.randint(1, min(2, kh))
    mode = rng.randint(0, 3)
    params.update({1: kw, 11: kh, 2: sw, 12: sh, 5: mode, 6: rng.randint(0, 1)})
    if mode < 2:
        # Below the kernel, so every window holds an input pixel.
        params.update({3: rng.randint(0, kw - 1), 14: rng.randint(0, kw - 1), 13: rng.randint(0, kh - 1),
                       15: rng.randint(0, kh - 1)})
        if src.w + params[3] + params[14] < kw or src.h + params[13] + params[15] < kh:
            return None
    return [one(b, "Pooling", [src], params)]


def interp(b, src):
    if src.dims != 3:
        return None
    rng = b.rng
    kind = rng.randint(1, 2)
    params = {0: kind}
    if rng.random() < 0.5:
        # Scales a little above 1 keep a small side's size ((int)(w * s) == w;
        # with both sides kept the input passes unchanged) and grow a larger
        # one.
        scales = [0.5, 1.0, 1.5, 2.0, 3.0, 1.1, 1.2, 1.25, 1.3]
        params[1] = rng.choice(scales)
        params[2] = rng.choice(scales)
        # Bilinear sampling of a scale factor that does not give a whole
        # output size: package builds differ on whether the step is
        # 1 / scale or input / output size.
        if kind == 2 and (src.h * params[1] % 1 or src.w * params[2] % 1):
            return None
    else:
        params[3] = rng.randint(1, 12)
        params[4] = rng.randint(1, 12)
    if kind == 2:
        params[6] = rng.randint(0, 1)
    return [one(b, "Interp", [src], params)]


def inner_product(b, src):
    rng = b.rng
    rows = src.dims == 2 and rng.random() < 0.5
    num_input = src.w if rows else src.size
    # Enough outputs now and then for the rows to be split over threads.
    num_output = rng.choice([rng.randint(1, 8), rng.randint(1, 8), rng.randint(16, 64)])
    bias_term = rng.randint(0, 1)
    params = {0: num_output, 1: bias_term, 2: num_output * num_input}
    params.update(activation(rng))
    bound = 1.0 / math.sqrt(num_input)
    weights = tagged(uniform(rng, num_output * num_input, -bound, bound))
    if bias_term:
        weights += raw(uniform(rng, num_output))
    return [one(b, "InnerProduct", [src], params, weights)]


def relative_prior_box_params(rng):
    """PriorBox params of the relative form (one blob, both image sides
    -233, no max sizes): sizes and steps are fractions of the feature map.
    Always with ratios: without them the package writes more boxes per cell
    than its layout holds (the runtime refuses)."""
    params = {0: [rng.uniform(0.1, 0.9) for _ in range(rng.randint(1, 3))], 9: -233, 10: -233,
              2: [rng.choice([1.0, 2.0, 0.5, 3.0])] + rng.sample([2.0, 3.0, 0.5, 1.5], rng.randint(0, 2))}
    if rng.random() < 0.4:
        params[11] = rng.uniform(0.05, 0.5)
        params[12] = rng.uniform(0.05, 0.5)
    params.update({7: rng.randint(0, 1), 8: rng.randint(0, 1), 13: rng.choice([0.0, 0.5, rng.uniform(0.0, 1.0)])})
    return params


def prior_box_params(rng, with_image):
    """PriorBox params; image sides from the image blob (-233) only when
    there is one."""
    count = rng.randint(1, 2)
    min_sizes = [rng.uniform(4.0, 30.0) for _ in range(count)]
    params = {0: min_sizes}
    if rng.random() < 0.5:
        params[1] = [m + rng.uniform(1.0, 20.0) for m in min_sizes]
    if rng.random() < 0.7:
        params[2] = rng.sample([2.0, 3.0, 0.5, 1.5], rng.randint(1, 2))
    params.update({3: rng.uniform(0.05, 0.2), 4: rng.uniform(0.05, 0.2), 5: rng.uniform(0.1, 0.3),
                   6: rng.uniform(0.1, 0.3), 7: rng.randint(0, 1), 8: rng.randint(0, 1)})
    for key in (9, 10):
        params[key] = -233 if with_image and rng.random() < 0.7 else rng.randint(20, 120)
    if rng.random() < 0.4:
        params[11] = rng.uniform(4.0, 16.0)
        params[12] = rng.uniform(4.0, 16.0)
    params[13] = rng.choice([0.0, 0.5, rng.uniform(0.0, 1.0)])
    params[14] = rng.randint(0, 1)
    params[15] = rng.randint(0, 1)
    return params


def priors_per_cell(params):
    ratios = len(params.get(2, [])) * (2 if params[7] else 1)
    return len(params[0]) * (1 + ratios) + len(params.get(1, []))


def prior_box(b, src):
    # Feature maps of a real network's size: the package steps from cell to
    # cell by adding up a float, which drifts by 1e-4 over thousands.
    if src.dims == 1 or src.w > 64 or src.h > 64:
        return None
    with_image = b.rng.random() < 0.6
    if not with_image and b.rng.random() < 0.4:
        return [one(b, "PriorBox", [src], relative_prior_box_params(b.rng))]
    params = prior_box_params(b.rng, with_image)
    bottoms = [src]
    if with_image:
        bottoms.append(b.add_input((3, b.rng.randint(20, 80), b.rng.randint(20, 80), 1)))
    return [one(b, "PriorBox", bottoms, params)]


def detection_output(b, src):
    """SSD decoding of fresh locations and class scores over the priors of
    src (or of a fresh small feature map)."""
    rng = b.rng
    layers = []
    if src.dims >= 2 and src.w * src.h <= 12:
        feature = src
    else:
        feature = b.add_input((3, rng.randint(1, 3), rng.randint(1, 3), 1))
    params = prior_box_params(rng, False)
    # Unclipped: a prior clipped to a line has no area, and the overlap of
    # two such boxes is 0 / 0.
    params[8] = 0
    prior = one(b, "PriorBox", [feature], params)
    num_prior = feature.w * feature.h * priors_per_cell(params)
    num_class = rng.randint(2, 4)
    loc = b.add_input((1, num_prior * 4, 1, 1))
    # Scores of each prior sum to 1 over the classes, as a softmax head
    # gives them: the reference package misreads boxes otherwise.
    logits = b.add_input((2, num_class, num_prior, 1))
    conf = one(b, "Softmax", [logits], {0: 1, 1: 1})
    layers.append(conf)
    out = one(b, "DetectionOutput", [loc, conf.tops[0], prior.tops[0]],
              {0: num_class, 1: rng.uniform(0.3, 0.6), 2: rng.choice([10, 50, 300]), 3: rng.choice([5, 20, 100]),
               4: rng.uniform(0.2, 0.6)})
    # As for Yolov3DetectionOutput: no class score within float noise of
    # the confidence threshold (class 0 is the background).
    z = b.inputs[logits.name].astype("float64")
    scores = np.exp(z - z.max(axis=1, keepdims=True))
    scores /= scores.sum(axis=1, keepdims=True)
    if np.any(np.abs(scores[:, 1:] - out.params[4]) < 1e-5):
        return None
    return layers + [prior, out]


def yolov3_detection_output(b, src):
    rng = b.rng
    num_class, num_box, heads = rng.randint(1, 3), rng.randint(1, 3), rng.randint(1, 2)
    channels = num_box * (5 + num_class)
    bottoms = [b.add_input((3, rng.randint(1, 4), rng.randint(1, 4), channels)) for _ in range(heads)]
    anchors = num_box * heads
    params = {
        0: num_class, 1: num_box, 2: rng.uniform(0.3, 0.7), 3: rng.uniform(0.3, 0.6),
        4: [rng.uniform(4.0, 60.0) for _ in range(2 * anchors)],
        5: [float(i) for i in rng.sample(range(anchors), anchors)],
        6: [rng.choice([8.0, 16.0, 32.0]) for _ in range(heads)],
    }
    # A score within float noise of the confidence threshold is kept by one
    # runtime and dropped by the other (the two round their exp() apart).
    for head in bottoms:
        cells = b.inputs[head.name].astype("float64").reshape(num_box, 5 + num_class, -1)
        score = 1.0 / (1.0 + np.exp(-cells[:, 4]) * (1.0 + np.exp(-cells[:, 5:].max(axis=1))))
        if np.any(np.abs(score - params[2]) < 1e-5):
            return None
    return [one(b, "Yolov3DetectionOutput", bottoms, params)]
