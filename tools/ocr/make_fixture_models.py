#!/usr/bin/python3
"""Writes small line-recognizer models for the OCR tests under tests/fixtures/ocr/, standing in
for the real recognizer. Each takes x [1, 3, 48, W] and returns scores [1, T, C], step-major.

- rec_ink.onnx (dictionary dict_ink.txt, one entry "字", so C = 3 with the blank and the space):
  one time step per 8 columns (T = W / 8); a step scores "字" where its darkest pixel is darker
  than 0 on the normalized scale from -1 (black) to 1 (white), else the blank. Every run of steps
  with ink is one character, so its output follows the ink of the line.
- rec_const.onnx (dictionary dict_const.txt, "山", "田", "太", "郎", "様", so C = 7): ignores the
  picture and always returns the same ten steps, which decode to "山田太郎様" (the five characters
  at steps 1, 3, 5, 7 and 9).
- rec_blank.onnx (same dictionary as rec_const): ignores the picture and returns ten blank steps,
  so every line decodes to nothing.
- rec_fail.onnx (same dictionary as rec_const): reshapes its input to [1, 3, 48, 17], so every
  run fails unless the line is 17 pixels wide.

Built with Debian's python3-onnx (opset 13); deterministic.
"""
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "fixtures", "ocr")


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(array, name + "_v"))


def save(graph, name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="inkshade-fixtures")
    model.ir_version = 7
    onnx.checker.check_model(model)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(model.SerializeToString())


def line_input():
    return helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, 48, "W"])


def scores_output(c):
    return helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, "T", c])


def rec_ink():
    nodes = [
        helper.make_node("ReduceMin", ["x"], ["m"], axes=[1, 2], keepdims=1),           # [1,1,1,W]
        helper.make_node("Neg", ["m"], ["nm"]),
        helper.make_node("MaxPool", ["nm"], ["np"], kernel_shape=[1, 8], strides=[1, 8]),
        helper.make_node("Neg", ["np"], ["p"]),                                        # [1,1,1,T]
        const("axes12", np.array([1, 2], dtype=np.int64)),
        helper.make_node("Squeeze", ["p", "axes12"], ["v2"]),                           # [1,T]
        const("axes2", np.array([2], dtype=np.int64)),
        helper.make_node("Unsqueeze", ["v2", "axes2"], ["v"]),                          # [1,T,1]
        const("thr", np.array(0.0, dtype=np.float32)),
        helper.make_node("Sub", ["v", "thr"], ["blank"]),
        helper.make_node("Sub", ["thr", "v"], ["ink"]),
        const("zero", np.array(0.0, dtype=np.float32)),
        const("low", np.array(-10.0, dtype=np.float32)),
        helper.make_node("Mul", ["v", "zero"], ["z"]),
        helper.make_node("Add", ["z", "low"], ["space"]),
        helper.make_node("Concat", ["blank", "ink", "space"], ["scores"], axis=2),     # [1,T,3]
    ]
    save(helper.make_graph(nodes, "rec_ink", [line_input()], [scores_output(3)]), "rec_ink.onnx")
    with open(os.path.join(OUT, "dict_ink.txt"), "w", encoding="utf-8") as f:
        f.write("字\n")


CONST_DICT = ["山", "田", "太", "郎", "様"]


def const_scores():
    c = len(CONST_DICT) + 2
    classes = [0, 1, 0, 2, 2, 3, 0, 4, 0, 5]  # a run of 2 at steps 3-4 collapses into one character
    scores = np.zeros((1, len(classes), c), dtype=np.float32)
    for t, k in enumerate(classes):
        scores[0, t, k] = 1.0
    return scores


def rec_const():
    scores = const_scores()
    nodes = [const("scores", scores)]
    graph = helper.make_graph(nodes, "rec_const", [line_input()], [scores_output(scores.shape[2])])
    save(graph, "rec_const.onnx")
    with open(os.path.join(OUT, "dict_const.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(CONST_DICT) + "\n")


def rec_blank():
    scores = np.zeros((1, 10, len(CONST_DICT) + 2), dtype=np.float32)
    scores[0, :, 0] = 1.0
    graph = helper.make_graph([const("scores", scores)], "rec_blank", [line_input()],
                              [scores_output(scores.shape[2])])
    save(graph, "rec_blank.onnx")


def rec_fail():
    scores = const_scores()
    nodes = [
        const("shape", np.array([1, 3, 48, 17], dtype=np.int64)),
        helper.make_node("Reshape", ["x", "shape"], ["fixed"]),
        helper.make_node("ReduceMean", ["fixed"], ["m"], axes=[0, 1, 2, 3], keepdims=0),
        const("base", scores),
        helper.make_node("Add", ["base", "m"], ["scores"]),
    ]
    graph = helper.make_graph(nodes, "rec_fail", [line_input()], [scores_output(scores.shape[2])])
    save(graph, "rec_fail.onnx")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    rec_ink()
    rec_const()
    rec_blank()
    rec_fail()
