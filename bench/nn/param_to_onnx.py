"""Writes a network in the runtime's format (param text and binary weights)
as an ONNX model, so that other runtimes can be timed on the very same
network.

Only the layers and parameter combinations of the shipped networks are
covered; anything else raises Unsupported rather than producing a graph
that computes something else.  Shapes are static: every blob's shape is
worked out here from the input shape, so Reshape, Slice and Crop become
constant-shape ONNX operators and one model is written per input size.

Blob layout: a 3-D blob (c, h, w) is the ONNX tensor [1, c, h, w] (its
values lie in the same c, h, w order), a 2-D blob (h, w) is [h, w] and a
1-D blob (w) is [w].  Layer axes count in that outer-first order (for 3-D
blobs 0 = c, 1 = h, 2 = w), so an ONNX axis is the layer's axis plus one
for 3-D blobs.

Post-processing layers with no ONNX counterpart (the YOLO detection
output) are left out: the graph then ends at their inputs, and
convert() says which blobs it returns in place of the requested ones.
"""
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from param_reader import Unsupported, Weights, parse_param_text

OPSET = 17
# Layers that turn network outputs into records; the graph stops before them.
POST_PROCESSING = {"Yolov3DetectionOutput", "DetectionOutput"}


def onnx_shape(shape):
    return [1] + list(shape) if len(shape) == 3 else list(shape)


def onnx_axis(axis, shape):
    axis = axis + len(shape) if axis < 0 else axis
    if not 0 <= axis < len(shape):
        raise Unsupported("axis %d of a %d-D blob" % (axis, len(shape)))
    return axis + (1 if len(shape) == 3 else 0)


def channel_shape(shape):
    """Shape of a per-channel constant: channels are c of a 3-D blob, the
    rows of a 2-D blob and the elements of a 1-D blob."""
    return {3: (shape[0], 1, 1), 2: (shape[0], 1), 1: (shape[0],)}[len(shape)]


def conv_pads(size, kernel, dilation, stride, before, after):
    """(before, after) padding of one axis; -233 / -234 pad to SAME with the
    odd pixel after / before."""
    if before >= 0 and after >= 0:
        return before, after
    if before not in (-233, -234):
        raise Unsupported("padding %d" % before)
    total = max(0, (dilation * (kernel - 1) + 1) + (size - 1) // stride * stride - size)
    return (total // 2, total - total // 2) if before == -233 else (total - total // 2, total // 2)


class ParamToOnnx:
    """One conversion: call convert() once."""

    def __init__(self, param_text, weight_bytes):
        self.layers = parse_param_text(param_text)
        self.weights = Weights(weight_bytes)
        self.nodes, self.inits = [], []
        self.blobs = {}  # blob name -> (ONNX tensor name, shape outer-first)
        self.counter = 0

    # ---- graph building -----------------------------------------------------------

    def fresh(self, hint):
        self.counter += 1
        return "%s__%d" % (hint, self.counter)

    def const(self, array, hint="c"):
        name = self.fresh(hint)
        self.inits.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(self, op, inputs, hint, **attrs):
        out = self.fresh(hint)
        self.nodes.append(helper.make_node(op, inputs, [out], **attrs))
        return out

    def activation(self, x, kind, params, hint):
        if kind == 0:
            return x
        if kind == 1:
            return self.node("Relu", [x], hint)
        if kind == 2:
            return self.node("LeakyRelu", [x], hint, alpha=float(params[0]))
        if kind == 3:
            lo = self.const(np.array(params[0], np.float32))
            hi = self.const(np.array(params[1], np.float32))
            return self.node("Clip", [x, lo, hi], hint)
        if kind == 4:
            return self.node("Sigmoid", [x], hint)
        raise Unsupported("activation_type %d" % kind)

    def reshape(self, x, shape, hint):
        return self.node("Reshape", [x, self.const(np.array(onnx_shape(shape), np.int64))], hint)

    # ---- layers -------------------------------------------------------------------------

    def conv(self, kind, name, x, shape, p):
        if len(shape) != 3:
            raise Unsupported("%s on a %d-D blob" % (kind, len(shape)))
        deconv = kind.startswith("Deconvolution")
        grouped = kind.endswith("DepthWise")
        outch, kw = p.get(0, 0), p.get(1, 0)
        kh = p.get(11, kw)
        dw = p.get(2, 1)
        dh = p.get(12, dw)
        sw = p.get(3, 1)
        sh = p.get(13, sw)
        pl = p.get(4, 0)
        pr, pt = p.get(15, pl), p.get(14, pl)
        pb = p.get(16, pt)
        group = p.get(7, 1) if grouped else 1
        if deconv and (p.get(18, 0) or p.get(19, 0) or p.get(20, 0) or min(pl, pr, pt, pb) < 0):
            raise Unsupported("deconvolution output padding or size")
        if not deconv and p.get(18, 0.0) != 0:
            raise Unsupported("convolution pad_value")
        inch = shape[0]
        weight = self.weights.load(p[6], True)
        bias = self.weights.load(outch, False) if p.get(5, 0) else np.zeros(outch, np.float32)
        c, h, w = shape
        ext_w, ext_h = dw * (kw - 1) + 1, dh * (kh - 1) + 1
        if deconv:
            # Weights per group: (outch/g, inch/g, kh, kw); ONNX wants (inch, outch/g, kh, kw).
            wt = weight.reshape(group, outch // group, inch // group, kh, kw).transpose(0, 2, 1, 3, 4)
            wt = wt.reshape(inch, outch // group, kh, kw)
            ow, oh = (w - 1) * sw + ext_w - pl - pr, (h - 1) * sh + ext_h - pt - pb
            y = self.node("ConvTranspose", [x, self.const(wt, name + "_w"), self.const(bias, name + "_b")], name,
                          kernel_shape=[kh, kw], strides=[sh, sw], dilations=[dh, dw], pads=[pt, pl, pb, pr],
                          group=group)
        else:
            pl, pr = conv_pads(w, kw, dw, sw, pl, pr)
            pt, pb = conv_pads(h, kh, dh, sh, pt, pb)
            wt = weight.reshape(outch, inch // group, kh, kw)
            ow, oh = (w + pl + pr - ext_w) // sw + 1, (h + pt + pb - ext_h) // sh + 1
            y = self.node("Conv", [x, self.const(wt, name + "_w"), self.const(bias, name + "_b")], name,
                          kernel_shape=[kh, kw], strides=[sh, sw], dilations=[dh, dw], pads=[pt, pl, pb, pr],
                          group=group)
        return [self.activation(y, p.get(9, 0), p.get(10, []), name)], [(outch, oh, ow)]

    def inner_product(self, name, x, shape, p):
        outn = p[0]
        weight = self.weights.load(p[2], True).reshape(outn, -1)
        bias = self.weights.load(outn, False) if p.get(1, 0) else np.zeros(outn, np.float32)
        ninput = weight.shape[1]
        if len(shape) == 2 and shape[1] == ninput:
            rows, out_shape = x, (shape[0], outn)  # row by row
        elif int(np.prod(shape)) == ninput:
            rows, out_shape = self.reshape(x, (1, ninput), name + "_flat"), (outn,)
        else:
            raise Unsupported("InnerProduct input %s for %d inputs" % (shape, ninput))
        y = self.node("Gemm", [rows, self.const(weight, name + "_w"), self.const(bias, name + "_b")], name, transB=1)
        y = self.activation(y, p.get(9, 0), p.get(10, []), name)
        if len(out_shape) == 1:
            y = self.reshape(y, out_shape, name)
        return [y], [out_shape]

    def affine(self, name, x, shape, scale, bias):
        cs = channel_shape(shape)
        y = self.node("Mul", [x, self.const(scale.reshape(cs), name + "_a")], name)
        if bias is not None:
            y = self.node("Add", [y, self.const(bias.reshape(cs), name + "_b")], name)
        return y

    def binary(self, name, inputs, shapes, p):
        ops = {0: "Add", 1: "Sub", 2: "Mul", 3: "Div", 4: "Max", 5: "Min", 6: "Pow"}
        op = p.get(0, 0)
        if op not in ops:
            raise Unsupported("BinaryOp op_type %d" % op)
        if p.get(1, 0):
            b = self.const(np.array(p.get(2, 0.0), np.float32))
            return [self.node(ops[op], [inputs[0], b], name)], [shapes[0]]
        if shapes[0] != shapes[1]:
            raise Unsupported("BinaryOp of shapes %s and %s" % (shapes[0], shapes[1]))
        return [self.node(ops[op], inputs[:2], name)], [shapes[0]]

    def eltwise(self, name, inputs, shapes, p):
        op, coeffs = p.get(0, 1), p.get(1, [])
        if any(s != shapes[0] for s in shapes):
            raise Unsupported("Eltwise of unequal shapes")
        terms = list(inputs)
        if op == 1 and coeffs:
            terms = [self.node("Mul", [t, self.const(np.array(k, np.float32))], name) for t, k in zip(terms, coeffs)]
        onnx_op = {0: "Mul", 1: "Add", 2: "Max"}[op]
        y = terms[0]
        for t in terms[1:]:
            y = self.node(onnx_op, [y, t], name)
        return [y], [shapes[0]]

    def slice_layer(self, name, x, shape, p, ntops):
        sizes, axis = p.get(0, []), p.get(1, 0)
        k = axis + len(shape) if axis < 0 else axis
        ax = onnx_axis(axis, shape)
        left = shape[k] - sum(s for s in sizes if s != -233)
        open_count = sizes.count(-233)
        tensors, shapes, start = [], [], 0
        for s in sizes:
            if s == -233:  # what is left, shared equally by the open pieces
                s = left // open_count
                left -= s
                open_count -= 1
            tensors.append(self.node("Slice", [x, self.const(np.array([start], np.int64)),
                                               self.const(np.array([start + s], np.int64)),
                                               self.const(np.array([ax], np.int64))], name))
            out = list(shape)
            out[k] = s
            shapes.append(tuple(out))
            start += s
        if start != shape[k] or len(tensors) != ntops:
            raise Unsupported("Slice sizes %s of %d" % (sizes, shape[k]))
        return tensors, shapes

    def crop(self, name, inputs, shapes, p):
        shape = shapes[0]
        if 9 in p or 10 in p:
            raise Unsupported("Crop with starts/ends")
        off = {"w": p.get(0, 0), "h": p.get(1, 0), "c": p.get(2, 0)}
        dims = dict(zip("chw"[3 - len(shape):], shape))
        if len(inputs) == 2:
            ref = dict(zip("chw"[3 - len(shapes[1]):], shapes[1]))
            size = {"w": ref["w"], "h": ref.get("h", 1), "c": ref.get("c", dims.get("c", 1))}
        else:
            size = {}
            for axis, outk, off2k in (("w", 3, 6), ("h", 4, 7), ("c", 5, 8)):
                if axis in dims:
                    n = dims[axis] - off[axis] - p.get(off2k, 0)
                    size[axis] = n if p.get(outk, 0) == -233 else min(p.get(outk, 0), n)
        starts, ends, axes, out = [], [], [], []
        for axis in "chw"[3 - len(shape):]:
            o = off[axis]
            if size[axis] <= 0 or o + size[axis] > dims[axis]:
                raise Unsupported("crop box outside the blob")
            starts.append(o)
            ends.append(o + size[axis])
            axes.append(onnx_axis("chw"[3 - len(shape):].index(axis), shape))
            out.append(size[axis])
        y = self.node("Slice", [inputs[0], self.const(np.array(starts, np.int64)),
                                self.const(np.array(ends, np.int64)), self.const(np.array(axes, np.int64))], name)
        return [y], [tuple(out)]

    def reshape_layer(self, name, x, shape, p):
        w, h, c = p.get(0, -233), p.get(1, -233), p.get(2, -233)
        want = [c, h, w] if c != -233 else ([h, w] if h != -233 else [w])
        cur = dict(zip("chw"[3 - len(shape):], shape))
        for i, axis in enumerate("chw"[3 - len(want):]):
            if want[i] == 0:
                want[i] = cur.get(axis, 1)
        total = int(np.prod(shape))
        if -1 in want:
            known = int(np.prod([v for v in want if v != -1]))
            want[want.index(-1)] = total // known
        if int(np.prod(want)) != total:
            raise Unsupported("Reshape %s to %s" % (shape, want))
        return [self.reshape(x, tuple(want), name)], [tuple(want)]

    def interp(self, name, x, shape, p):
        kind = p.get(0, 0)
        if len(shape) != 3 or kind not in (1, 2) or p.get(5, 0):
            raise Unsupported("Interp type %d on %d-D" % (kind, len(shape)))
        c, h, w = shape
        if p.get(3, 0) > 0 and p.get(4, 0) > 0:
            oh, ow = p[3], p[4]
        else:
            oh = int(np.float32(h * np.float32(p.get(1, 1.0))))
            ow = int(np.float32(w * np.float32(p.get(2, 1.0))))
        if kind == 1:
            attrs = dict(mode="nearest", coordinate_transformation_mode="asymmetric", nearest_mode="floor")
        else:
            attrs = dict(mode="linear", coordinate_transformation_mode="align_corners" if p.get(6, 0)
                         else "half_pixel")
        sizes = self.const(np.array([1, c, oh, ow], np.int64))
        return [self.node("Resize", [x, "", "", sizes], name, **attrs)], [(c, oh, ow)]

    def pooling(self, name, x, shape, p):
        kind, glob = p.get(0, 0), p.get(4, 0)
        if len(shape) != 3 or p.get(7, 0):
            raise Unsupported("Pooling on %d-D" % len(shape))
        c, h, w = shape
        if glob:
            y = self.node("GlobalMaxPool" if kind == 0 else "GlobalAveragePool", [x], name)
            return [self.reshape(y, (c,), name)], [(c,)]
        kw, sw, pl = p.get(1, 0), p.get(2, 1), p.get(3, 0)
        kh, sh = p.get(11, kw), p.get(12, sw)
        pr, pt = p.get(14, pl), p.get(13, pl)
        pb, mode = p.get(15, pt), p.get(5, 0)
        if mode != 1 and (mode != 0 or (w + pl + pr - kw) % sw or (h + pt + pb - kh) % sh):
            raise Unsupported("Pooling pad_mode %d with a partial window" % mode)
        ow, oh = (w + pl + pr - kw) // sw + 1, (h + pt + pb - kh) // sh + 1
        attrs = dict(kernel_shape=[kh, kw], strides=[sh, sw], pads=[pt, pl, pb, pr])
        if kind == 1:
            attrs["count_include_pad"] = int(p.get(6, 0))
        y = self.node("MaxPool" if kind == 0 else "AveragePool", [x], name, **attrs)
        return [y], [(c, oh, ow)]

    def layer(self, kind, name, inputs, shapes, p, ntops):
        """([ONNX tensor], [shape]) of the layer's top blobs."""
        x, shape = inputs[0], shapes[0]
        if kind in ("Split", "Dropout", "Noop"):
            return [x] * ntops, [shape] * ntops
        if kind in ("Convolution", "ConvolutionDepthWise", "Deconvolution", "DeconvolutionDepthWise"):
            return self.conv(kind, name, x, shape, p)
        if kind == "InnerProduct":
            return self.inner_product(name, x, shape, p)
        if kind == "BatchNorm":
            n, eps = p[0], np.float32(p.get(1, 0.0))
            slope, mean, var, bias = (self.weights.load(n, False) for _ in range(4))
            sq = np.sqrt(var + eps)
            return [self.affine(name, x, shape, slope / sq, bias - slope * mean / sq)], [shape]
        if kind == "Scale":
            n = p.get(0, 0)
            if n == -233:
                if p.get(1, 0):
                    raise Unsupported("Scale from a blob with bias")
                s = self.reshape(inputs[1], channel_shape(shape), name)
                return [self.node("Mul", [x, s], name)], [shape]
            scale = self.weights.load(n, False)
            bias = self.weights.load(n, False) if p.get(1, 0) else None
            return [self.affine(name, x, shape, scale, bias)], [shape]
        if kind == "PReLU":
            slope = self.weights.load(p[0], False)
            cs = channel_shape(shape) if p[0] > 1 else (1,)
            return [self.node("PRelu", [x, self.const(slope.reshape(cs), name + "_s")], name)], [shape]
        if kind == "ReLU":
            slope = p.get(0, 0.0)
            return [self.activation(x, 2 if slope else 1, [slope], name)], [shape]
        if kind == "Sigmoid":
            return [self.node("Sigmoid", [x], name)], [shape]
        if kind == "Softmax":
            if p.get(0, 0) != 0 and not p.get(1, 0):
                raise Unsupported("Softmax without fixbug0")
            return [self.node("Softmax", [x], name, axis=onnx_axis(p.get(0, 0), shape))], [shape]
        if kind == "BinaryOp":
            return self.binary(name, inputs, shapes, p)
        if kind == "Eltwise":
            return self.eltwise(name, inputs, shapes, p)
        if kind == "Concat":
            axis = p.get(0, 0)
            k = axis + len(shape) if axis < 0 else axis
            out = list(shape)
            out[k] = sum(s[k] for s in shapes)
            return [self.node("Concat", inputs, name, axis=onnx_axis(axis, shape))], [tuple(out)]
        if kind == "Slice":
            return self.slice_layer(name, x, shape, p, ntops)
        if kind == "Crop":
            return self.crop(name, inputs, shapes, p)
        if kind == "Reshape":
            return self.reshape_layer(name, x, shape, p)
        if kind == "Flatten":
            n = int(np.prod(shape))
            return [self.reshape(x, (n,), name)], [(n,)]
        if kind == "Interp":
            return self.interp(name, x, shape, p)
        if kind == "Pooling":
            return self.pooling(name, x, shape, p)
        raise Unsupported("layer type %s" % kind)

    # ---- the whole network --------------------------------------------------------------

    def convert(self, input_name, input_shape, outputs):
        """(ModelProto, returned blob names, their shapes outer-first).
        input_shape is (c, h, w) or (w,); outputs made by a
        post-processing layer are replaced by that layer's inputs."""
        producer = {top: (kind, bottoms) for kind, _, bottoms, tops, _ in self.layers for top in tops}
        wanted = []
        for out in outputs:
            kind, bottoms = producer.get(out, (None, []))
            for blob in (bottoms if kind in POST_PROCESSING else [out]):
                if blob not in wanted:
                    wanted.append(blob)
        for kind, name, bottoms, tops, p in self.layers:
            if kind == "Input":
                if tops[0] == input_name:
                    self.blobs[tops[0]] = (input_name, tuple(input_shape))
                continue
            if kind in POST_PROCESSING:
                continue
            # Layers run in file order, so their weights are read in it too,
            # even where a layer's result is not needed.
            ins = [self.blobs[b][0] for b in bottoms]
            shapes = [self.blobs[b][1] for b in bottoms]
            ys, out_shapes = self.layer(kind, name, ins, shapes, p, len(tops))
            for top, y, s in zip(tops, ys, out_shapes):
                self.blobs[top] = (y, s)
        if self.weights.pos != len(self.weights.data):
            raise Unsupported("%d of %d weight bytes read" % (self.weights.pos, len(self.weights.data)))
        graph_outputs, shapes = [], []
        for blob in wanted:
            tensor, shape = self.blobs[blob]
            self.nodes.append(helper.make_node("Identity", [tensor], [blob]))
            graph_outputs.append(helper.make_tensor_value_info(blob, TensorProto.FLOAT, onnx_shape(shape)))
            shapes.append(shape)
        graph = helper.make_graph(self.nodes, "network",
                                  [helper.make_tensor_value_info(input_name, TensorProto.FLOAT,
                                                                 onnx_shape(input_shape))],
                                  graph_outputs, self.inits)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="qlsdk bench")
        model.ir_version = 8
        onnx.checker.check_model(model)
        return model, wanted, shapes


def convert_files(param_path, weights_path, input_name, input_shape, outputs):
    with open(param_path) as f:
        text = f.read()
    with open(weights_path, "rb") as f:
        data = f.read()
    return ParamToOnnx(text, data).convert(input_name, input_shape, outputs)
