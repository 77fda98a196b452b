#!/usr/bin/env python3
"""Wraps the PP-OCRv4 text detector so that it reads a page at half its resolution.

The engine hands the detector a page rendered at 3 pixels per point, where body text is some 30
pixels high: twice what the detector needs. The wrapped model takes the same input ([1, 3, H, W],
H and W multiples of 32) and gives the same output (a text probability per input pixel), but in
between it averages 2 x 2 pixels, pads the half-size picture to multiples of 32 by repeating its
edge, runs the detector, cuts the padding off and gives each probability to the 2 x 2 pixels it
came from. That is a quarter of the detector's work.

Usage: make_det_model.py <detector.onnx> <output.onnx>
"""
import sys

import onnx
from onnx import TensorProto, helper


def wrap(model: onnx.ModelProto) -> onnx.ModelProto:
    graph = model.graph
    (source,) = graph.input
    (result,) = graph.output
    inner_in, inner_out = "half_page", "half_probability"
    for node in graph.node:
        node.input[:] = [inner_in if n == source.name else n for n in node.input]
        node.output[:] = [inner_out if n == result.name else n for n in node.output]

    def const(name, values):
        return helper.make_node("Constant", [], [name], value=helper.make_tensor(name, TensorProto.INT64, [len(values)], values))

    before = [
        helper.make_node("AveragePool", [source.name], ["pooled"], kernel_shape=[2, 2], strides=[2, 2]),
        helper.make_node("Shape", ["pooled"], ["pooled_shape"]),
        const("i2", [2]), const("i4", [4]), const("c32", [32]), const("zeros6", [0, 0, 0, 0, 0, 0]),
        helper.make_node("Slice", ["pooled_shape", "i2", "i4"], ["pooled_hw"]),
        helper.make_node("Mod", ["pooled_hw", "c32"], ["rest"]),
        helper.make_node("Sub", ["c32", "rest"], ["short"]),
        helper.make_node("Mod", ["short", "c32"], ["pad_hw"]),
        helper.make_node("Concat", ["zeros6", "pad_hw"], ["pads"], axis=0),
        helper.make_node("Pad", ["pooled", "pads"], [inner_in], mode="edge"),
    ]
    after = [
        const("zeros2", [0, 0]), const("axes_hw", [2, 3]),
        helper.make_node("Slice", [inner_out, "zeros2", "pooled_hw", "axes_hw"], ["half_map"]),
        # Each probability twice in both directions: [1, 1, h, w] -> [1, 1, h, 2, w, 2] -> [1, 1, 2h, 2w].
        helper.make_node("Unsqueeze", ["half_map"], ["half_map6"], axes=[3, 5]),
        helper.make_node("Shape", ["half_map6"], ["half_shape6"]),
        const("twice", [1, 1, 1, 2, 1, 2]),
        helper.make_node("Mul", ["half_shape6", "twice"], ["full_shape6"]),
        helper.make_node("Expand", ["half_map6", "full_shape6"], ["full_map6"]),
        helper.make_node("Shape", [source.name], ["page_shape"]),
        helper.make_node("Slice", ["page_shape", "i2", "i4"], ["page_hw"]),
        const("ones2", [1, 1]),
        helper.make_node("Concat", ["ones2", "page_hw"], ["page_size"], axis=0),
        helper.make_node("Reshape", ["full_map6", "page_size"], [result.name]),
    ]
    nodes = before + list(graph.node) + after
    del graph.node[:]
    graph.node.extend(nodes)
    onnx.checker.check_model(model)
    return model


def main() -> None:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    model = wrap(onnx.load(sys.argv[1]))
    onnx.save(model, sys.argv[2])


if __name__ == "__main__":
    main()
