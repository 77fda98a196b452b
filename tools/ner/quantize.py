"""8-bit weights for the exported tagger: every matrix multiplication by a constant weight matrix
becomes a dynamically quantized one (the activations are quantized per call, the weights once, per
output column).  ONNX Runtime fuses the pattern written here (DynamicQuantizeLinear, MatMulInteger,
Cast, Mul by the product of the two scales) into one integer kernel on the CPU.

Weights use 7 bits (-64..63): on CPUs without VNNI the integer kernel multiplies unsigned 8-bit
activations by signed 8-bit weights with an instruction whose 16-bit sums saturate when both use the
full range.  Only the tagger's weights are touched (not its small label head); the export-time
layers multiply computed tensors and stay in float."""
import argparse

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

WEIGHT_MAX = 63
MIN_COLUMNS = 64


def quantize_matmuls(model):
    """Rewrites `model` (an onnx ModelProto) in place; returns the number of matrices quantized."""
    g = model.graph
    init = {i.name: i for i in g.initializer}
    nodes, done = [], 0
    for n in g.node:
        w_init = init.get(n.input[1]) if n.op_type == "MatMul" else None
        # the label head (7 columns) costs nothing and sets the logits directly: it stays float
        if w_init is None or len(w_init.dims) != 2 or w_init.dims[1] < MIN_COLUMNS:
            nodes.append(n)
            continue
        w = numpy_helper.to_array(w_init).astype(np.float32)
        scale = (np.maximum(np.abs(w).max(axis=0), 1e-8) / WEIGHT_MAX).astype(np.float32)
        wq = np.clip(np.round(w / scale), -WEIGHT_MAX - 1, WEIGHT_MAX).astype(np.int8)
        b = "q%d" % done
        g.initializer.extend([numpy_helper.from_array(wq, b + "_w"), numpy_helper.from_array(scale, b + "_w_scale"),
                              numpy_helper.from_array(np.zeros(w.shape[1], np.int8), b + "_w_zero")])
        nodes += [
            helper.make_node("DynamicQuantizeLinear", [n.input[0]], [b + "_x", b + "_x_scale", b + "_x_zero"], name=b + "_quantize"),
            helper.make_node("MatMulInteger", [b + "_x", b + "_w", b + "_x_zero", b + "_w_zero"], [b + "_acc"], name=b + "_matmul"),
            helper.make_node("Cast", [b + "_acc"], [b + "_accf"], to=TensorProto.FLOAT, name=b + "_cast"),
            helper.make_node("Mul", [b + "_x_scale", b + "_w_scale"], [b + "_scale"], name=b + "_scales"),
            helper.make_node("Mul", [b + "_accf", b + "_scale"], [n.output[0]], name=b + "_rescale"),
        ]
        done += 1
    del g.node[:]
    g.node.extend(nodes)
    used = {i for n in g.node for i in n.input}
    keep = [i for i in g.initializer if i.name in used]
    del g.initializer[:]
    g.initializer.extend(keep)
    onnx.checker.check_model(model)
    return done


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("src")
    ap.add_argument("dst")
    a = ap.parse_args(argv)
    m = onnx.load(a.src)
    n = quantize_matmuls(m)
    onnx.save(m, a.dst)
    print("%d weight matrices quantized to 8 bits: %s" % (n, a.dst))


if __name__ == "__main__":
    main()
