#!/usr/bin/python3
"""Writes the small named-entity models the tests use, each with its vocabulary and label list,
under tests/fixtures/ner/<case>/assets/ner/.

  tagging    logits = a fixed score row per token id, so every character has a known label and
             probability (rows for [CLS], [SEP] and [PAD] score B-PER: reading them would show).
  edges      labels the first character of every window B-ORG and its last B-LOC, by looking at
             the neighbouring [CLS] and [SEP] tokens.
  no_logits  the tagging model with its output named "scores".
  bad_input  a model whose only input is "ids", so a run fed "input_ids" fails.
  crlf_vocab the tagging model with its vocabulary saved with CR LF line ends.
  prefixed   only a label list, under packages/inkshade/.

Run with Debian's python3-onnx: /usr/bin/python3 tools/make_ner_fixtures.py

With --bench-model DIR it writes instead, under DIR/assets/ner/, a stand-in of a real model's
size for the benchmark (random weights, four transformer-like layers of width 256; not kept in the
repository), so that the detector's overhead is compared with a realistic model time.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "ner")
SEQ = 256

TAG_LABELS = ["O", "B-PER", "I-PER", "B-ORG", "I-ORG", "B-LOC", "I-LOC", "B-MISC"]
# Specials first, in an order that differs from the usual one, then the characters.
TAG_VOCAB = ["[PAD]", "[UNK]", "[CLS]", "[SEP]",
             "田", "中", "\U00020BB7", "株", "社", "東", "京", "謎", "弱", "半", "ab"]


def tag_rows():
    L = len(TAG_LABELS)
    rows = np.zeros((len(TAG_VOCAB), L), dtype=np.float32)

    def put(token, label, score=5.0):
        rows[TAG_VOCAB.index(token), TAG_LABELS.index(label)] = score

    for special in ("[PAD]", "[CLS]", "[SEP]"):
        put(special, "B-PER")
    put("[UNK]", "O", 1.0)
    put("ab", "B-PER")  # a longer token: never looked up
    put("田", "B-PER")
    put("中", "I-PER")
    put("\U00020BB7", "B-PER")
    put("株", "B-ORG")
    put("社", "I-ORG")
    put("東", "B-LOC")
    put("京", "I-LOC")
    put("謎", "B-MISC")
    put("弱", "B-PER", 0.2)  # chosen with a probability well under 0.5
    put("半", "B-PER", 1.0)  # tie between B-PER and I-PER: the lower index wins
    put("半", "I-PER", 1.0)
    return rows


def int_inputs(names):
    return [helper.make_tensor_value_info(n, TensorProto.INT32, [1, SEQ]) for n in names]


def save(model, case, vocab, labels, prefix="", line_end="\n"):
    d = os.path.join(ROOT, case, prefix, "assets", "ner")
    os.makedirs(d, exist_ok=True)
    if model is not None:
        onnx.checker.check_model(model)
        onnx.save(model, os.path.join(d, "DevoROR.onnx"))
    if vocab is not None:
        with open(os.path.join(d, "vocab.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write("".join(t + line_end for t in vocab))
    with open(os.path.join(d, "labels.json"), "w", encoding="utf-8") as f:
        json.dump(labels, f, ensure_ascii=False)


def build(nodes, inits, inputs, output_name, n_labels):
    out = helper.make_tensor_value_info(output_name, TensorProto.FLOAT, [1, SEQ, n_labels])
    graph = helper.make_graph(nodes, "ner_fixture", inputs, [out], initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="inkshade-fixtures")
    model.ir_version = 7
    return model


def tagging(output_name="logits", input_names=("input_ids", "attention_mask")):
    rows = tag_rows()
    ids = input_names[0]
    nodes = [helper.make_node("Gather", ["table", ids], ["scores_raw"], axis=0)]
    if len(input_names) > 1:
        nodes += [
            helper.make_node("Cast", [input_names[1]], ["mask_f"], to=TensorProto.FLOAT),
            helper.make_node("Unsqueeze", ["mask_f", "last_axis"], ["mask_3d"]),
            helper.make_node("Mul", ["scores_raw", "mask_3d"], [output_name]),
        ]
    else:
        nodes += [helper.make_node("Identity", ["scores_raw"], [output_name])]
    inits = [numpy_helper.from_array(rows, "table"), numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis")]
    return build(nodes, inits, int_inputs(input_names), output_name, len(TAG_LABELS))


def edges():
    labels = ["O", "B-ORG", "B-LOC"]
    vocab = ["[UNK]", "[CLS]", "[SEP]", "[PAD]"]
    cls, sep, pad = 1, 2, 3
    before = np.zeros((len(vocab), 3), dtype=np.float32)
    after = np.zeros((len(vocab), 3), dtype=np.float32)
    before[cls, 1] = 5.0  # the token before is [CLS]: first character of the window
    after[sep, 2] = 5.0  # the token after is [SEP]: last character of the window
    i64 = lambda v: np.array(v, dtype=np.int64)
    nodes = [
        helper.make_node("Slice", ["input_ids", "zero", "last", "axis1"], ["head"]),
        helper.make_node("Slice", ["input_ids", "one", "end", "axis1"], ["tail"]),
        helper.make_node("Concat", ["pad", "head"], ["prev_ids"], axis=1),
        helper.make_node("Concat", ["tail", "pad"], ["next_ids"], axis=1),
        helper.make_node("Gather", ["before", "prev_ids"], ["from_prev"], axis=0),
        helper.make_node("Gather", ["after", "next_ids"], ["from_next"], axis=0),
        helper.make_node("Add", ["from_prev", "from_next"], ["logits"]),
    ]
    inits = [
        numpy_helper.from_array(before, "before"),
        numpy_helper.from_array(after, "after"),
        numpy_helper.from_array(np.array([[pad]], dtype=np.int32), "pad"),
        numpy_helper.from_array(i64([0]), "zero"),
        numpy_helper.from_array(i64([1]), "one"),
        numpy_helper.from_array(i64([SEQ - 1]), "last"),
        numpy_helper.from_array(i64([SEQ]), "end"),
        numpy_helper.from_array(i64([1]), "axis1"),
    ]
    return build(nodes, inits, int_inputs(["input_ids", "attention_mask"]), "logits", 3), vocab, labels


def bench_model(directory, layers=4, width=256, ffn=1024):
    rng = np.random.default_rng(7)
    labels = ["O", "B-PER", "I-PER", "B-ORG", "I-ORG", "B-LOC", "I-LOC"]
    vocab = ["[PAD]", "[UNK]", "[CLS]", "[SEP]"] + [chr(c) for c in range(0x3041, 0x3097)] + \
        [chr(c) for c in range(0x30A1, 0x30FB)] + [chr(c) for c in range(0x4E00, 0x5A00)] + list("、。「」\n")
    w = lambda *shape: numpy_helper.from_array((rng.standard_normal(shape) * 0.02).astype(np.float32))
    inits, nodes = [], []

    def weight(name, *shape):
        t = w(*shape)
        t.name = name
        inits.append(t)
        return name

    nodes.append(helper.make_node("Gather", [weight("embed", len(vocab), width), "input_ids"], ["x0"], axis=0))
    inits.append(numpy_helper.from_array(np.array([1.0 / np.sqrt(width)], dtype=np.float32), "scale"))
    x = "x0"
    for i in range(layers):
        p = f"l{i}_"
        for m in "qkvo":
            weight(p + m, width, width)
        nodes += [
            helper.make_node("MatMul", [x, p + "q"], [p + "Q"]),
            helper.make_node("MatMul", [x, p + "k"], [p + "K"]),
            helper.make_node("MatMul", [x, p + "v"], [p + "V"]),
            helper.make_node("Transpose", [p + "K"], [p + "Kt"], perm=[0, 2, 1]),
            helper.make_node("MatMul", [p + "Q", p + "Kt"], [p + "S"]),
            helper.make_node("Mul", [p + "S", "scale"], [p + "Ss"]),
            helper.make_node("Softmax", [p + "Ss"], [p + "A"], axis=-1),
            helper.make_node("MatMul", [p + "A", p + "V"], [p + "AV"]),
            helper.make_node("MatMul", [p + "AV", p + "o"], [p + "att"]),
            helper.make_node("Add", [x, p + "att"], [p + "x1"]),
            helper.make_node("MatMul", [p + "x1", weight(p + "f1", width, ffn)], [p + "h"]),
            helper.make_node("Relu", [p + "h"], [p + "hr"]),
            helper.make_node("MatMul", [p + "hr", weight(p + "f2", ffn, width)], [p + "f"]),
            helper.make_node("Add", [p + "x1", p + "f"], [p + "x2"]),
        ]
        x = p + "x2"
    nodes.append(helper.make_node("MatMul", [x, weight("out", width, len(labels))], ["logits"]))
    model = build(nodes, inits, int_inputs(["input_ids", "attention_mask"]), "logits", len(labels))
    global ROOT
    ROOT = directory
    save(model, "", vocab, labels)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--bench-model":
        bench_model(sys.argv[2])
        return
    save(tagging(), "tagging", TAG_VOCAB, TAG_LABELS)
    model, vocab, labels = edges()
    save(model, "edges", vocab, labels)
    save(tagging(output_name="scores"), "no_logits", TAG_VOCAB, TAG_LABELS)
    save(tagging(input_names=("ids",)), "bad_input", TAG_VOCAB, TAG_LABELS)
    save(tagging(), "crlf_vocab", TAG_VOCAB, TAG_LABELS, line_end="\r\n")
    save(None, "prefixed", None, TAG_LABELS, prefix=os.path.join("packages", "inkshade"))


if __name__ == "__main__":
    main()
