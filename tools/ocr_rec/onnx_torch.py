"""Runs an ONNX graph (the subset of opset-9 operators the PP-OCR recognizer uses) as a
PyTorch module whose float weights are trainable parameters, and writes trained weights back
into the ONNX graph.

Weights are stored in the recognizer as Constant nodes. Every float Constant whose name does
not come from the converter's helpers ("p2o.") becomes a parameter; everything else stays a
fixed buffer. BatchNormalization always uses its running statistics (fine-tuning keeps them).
"""
import numpy as np
import onnx
import torch
import torch.nn.functional as F
from onnx import numpy_helper


def _attrs(node):
    return {a.name: onnx.helper.get_attribute_value(a) for a in node.attribute}


def _key(name):
    return name.replace(".", "__")


class OnnxModule(torch.nn.Module):
    def __init__(self, model: onnx.ModelProto, replace=None):
        """replace: optional {constant name: numpy array} to substitute (e.g. a new head)."""
        super().__init__()
        replace = replace or {}
        self.graph_nodes = []
        self.params = torch.nn.ParameterDict()
        self.fixed = {}
        stats = {i for n in model.graph.node if n.op_type == "BatchNormalization" for i in n.input[3:5]}
        for node in model.graph.node:
            if node.op_type == "Constant":
                name = node.output[0]
                arr = replace.get(name)
                if arr is None:
                    arr = numpy_helper.to_array(node.attribute[0].t)
                if arr.dtype == np.float32 and not name.startswith("p2o.") and name not in stats:
                    self.params[_key(name)] = torch.nn.Parameter(torch.from_numpy(arr.copy()))
                else:
                    self.fixed[name] = torch.from_numpy(np.array(arr))
                continue
            self.graph_nodes.append((node.op_type, list(node.input), list(node.output), _attrs(node)))
        self.graph_nodes = _fuse(self.graph_nodes, self.fixed, self.params)
        self.input_name = model.graph.input[0].name
        self.output_name = model.graph.output[0].name
        self.logits_name = None  # set to read the pre-softmax scores

    def value(self, env, name):
        if name in env:
            return env[name]
        k = _key(name)
        if k in self.params:
            return self.params[k]
        return self.fixed[name]

    def freeze_until(self, n_nodes):
        """Makes the first n_nodes graph nodes fixed: their weights stop training and they run
        without autograd, which saves their backward pass and the memory it would hold."""
        self.frozen_nodes = n_nodes
        for _, ins, _, _ in self.graph_nodes[:n_nodes]:
            for i in ins:
                if i and _key(i) in self.params:
                    self.params[_key(i)].requires_grad_(False)

    def forward(self, x, output=None):
        env = {self.input_name: x}
        want = output or self.output_name
        frozen = getattr(self, "frozen_nodes", 0)
        for n, (op, ins, outs, a) in enumerate(self.graph_nodes):
            v = [self.value(env, i) if i else None for i in ins]
            if n < frozen:
                with torch.no_grad():
                    env[outs[0]] = _run(op, v, a)
            else:
                env[outs[0]] = _run(op, v, a)
            if outs[0] == want:
                return env[outs[0]]
        return env[want]


def _const_is(fixed, name, value):
    t = fixed.get(name)
    return t is not None and t.numel() == 1 and abs(float(t) - value) < 1e-6


def _clip_is(node, fixed, lo, hi):
    ins, a = node[1], node[3]
    if len(ins) >= 3:
        return _const_is(fixed, ins[1], lo) and _const_is(fixed, ins[2], hi)
    return a.get("min") == lo and a.get("max") == hi


def _scalar_param(params, name):
    p = params[_key(name)] if _key(name) in params else None
    return p is not None and p.numel() == 1


def _fuse(nodes, fixed, params):
    """Replaces x * clip(x + 3, 0, 6) / 6 (four nodes) by one HardSwish node, and
    conv * a + b with scalar a, b by one node, so that training runs fewer passes over memory."""
    uses = {}
    for _, ins, _, _ in nodes:
        for i in ins:
            uses[i] = uses.get(i, 0) + 1
    out = []
    i = 0
    while i < len(nodes):
        w = nodes[i:i + 4]
        if (len(w) == 4 and [n[0] for n in w] == ["Add", "Clip", "Mul", "Div"]
                and _const_is(fixed, w[0][1][1], 3.0)
                and w[1][1][0] == w[0][2][0] and _clip_is(w[1], fixed, 0.0, 6.0)
                and w[2][1] == [w[0][1][0], w[1][2][0]]
                and w[3][1][0] == w[2][2][0] and _const_is(fixed, w[3][1][1], 6.0)
                and all(uses.get(n[2][0], 0) == 1 for n in w[:3])):
            out.append(("HardSwish", [w[0][1][0]], w[3][2], {}))
            i += 4
            continue
        w = nodes[i:i + 3]
        if (len(w) == 3 and [n[0] for n in w] == ["Conv", "Mul", "Add"]
                and w[1][1][1] == w[0][2][0] and w[2][1][0] == w[1][2][0]
                and uses.get(w[0][2][0], 0) == 1 and uses.get(w[1][2][0], 0) == 1
                and _scalar_param(params, w[1][1][0]) and _scalar_param(params, w[2][1][1])):
            ins = w[0][1] + [None] * (3 - len(w[0][1])) + [w[1][1][0], w[2][1][1]]
            out.append(("ConvAffine", ins, w[2][2], w[0][3]))
            i += 3
            continue
        out.append(nodes[i])
        i += 1
    return out


def _run(op, v, a):
    if op == "ConvTranspose":
        x, w = v[0], v[1]
        b = v[2] if len(v) > 2 else None
        p = a.get("pads", [0, 0, 0, 0])
        assert p[0] == p[2] and p[1] == p[3]
        return F.conv_transpose2d(x, w, b, stride=a.get("strides", [1, 1]), padding=(p[0], p[1]),
                                  groups=a.get("group", 1), dilation=a.get("dilations", [1, 1]))
    if op == "Resize":
        assert a.get("mode", b"nearest") in (b"nearest", "nearest")
        scales = v[2] if len(v) > 2 and v[2] is not None and v[2].numel() else None
        if scales is not None:
            sf = [float(s) for s in scales.tolist()[2:]]
            return F.interpolate(v[0], scale_factor=sf, mode="nearest")
        size = [int(s) for s in v[3].tolist()[2:]]
        return F.interpolate(v[0], size=size, mode="nearest")
    if op == "HardSwish":
        return F.hardswish(v[0])
    if op == "ConvAffine":
        x, w, b, s, t = v
        # s * conv(x, w, b) + t == conv(x, s * w, s * b + t) for scalars s and t
        bias = (b * s + t) if b is not None else t.expand(w.shape[0])
        return _run("Conv", [x, w * s, bias.reshape(-1)], a)
    if op == "Conv":
        x, w = v[0], v[1]
        b = v[2] if len(v) > 2 else None
        if b is not None and b.dim() != 1:
            b = b.reshape(-1)
        p = a.get("pads", [0, 0, 0, 0])
        if p[0] != p[2] or p[1] != p[3]:
            x = F.pad(x, (p[1], p[3], p[0], p[2]))
            pad = 0
        else:
            pad = (p[0], p[1])
        return F.conv2d(x, w, b, stride=a.get("strides", [1, 1]), padding=pad,
                        dilation=a.get("dilations", [1, 1]), groups=a.get("group", 1))
    if op == "BatchNormalization":
        x, s, b, m, var = v
        return F.batch_norm(x, m, var, s, b, training=False, eps=a.get("epsilon", 1e-5))
    if op == "Add":
        return v[0] + v[1]
    if op == "Sub":
        return v[0] - v[1]
    if op == "Mul":
        return v[0] * v[1]
    if op == "Div":
        if not v[0].is_floating_point() and not v[1].is_floating_point():
            return torch.div(v[0], v[1], rounding_mode="trunc")
        return v[0] / v[1]
    if op == "Pow":
        e = v[1]
        if e.numel() == 1 and float(e) == 2.0:
            return v[0] * v[0]
        return torch.pow(v[0], e)
    if op == "Sqrt":
        return torch.sqrt(v[0])
    if op == "Clip":
        lo = float(v[1]) if len(v) > 1 and v[1] is not None else a.get("min", -3.4e38)
        hi = float(v[2]) if len(v) > 2 and v[2] is not None else a.get("max", 3.4e38)
        return torch.clamp(v[0], lo, hi)
    if op == "Relu":
        return F.relu(v[0])
    if op == "Sigmoid":
        return torch.sigmoid(v[0])
    if op == "HardSigmoid":
        return torch.clamp(v[0] * a.get("alpha", 0.2) + a.get("beta", 0.5), 0.0, 1.0)
    if op == "GlobalAveragePool":
        return v[0].mean(dim=(2, 3), keepdim=True)
    if op == "AveragePool":
        p = a.get("pads", [0, 0, 0, 0])
        assert p[0] == p[2] and p[1] == p[3]
        return F.avg_pool2d(v[0], a["kernel_shape"], a["strides"], padding=(p[0], p[1]),
                            count_include_pad=bool(a.get("count_include_pad", 0)))
    if op == "MatMul":
        x, w = v
        if w.dim() == 2 and x.dim() > 2:
            return (x.reshape(-1, x.shape[-1]) @ w).reshape(*x.shape[:-1], w.shape[1])
        return torch.matmul(x, w)
    if op == "Transpose":
        return v[0].permute(*a["perm"])
    if op == "Reshape":
        shape = [int(s) for s in v[1].tolist()]
        x = v[0]
        shape = [x.shape[i] if s == 0 else s for i, s in enumerate(shape)]
        return x.reshape(shape)
    if op == "Squeeze":
        x = v[0]
        for ax in sorted(a["axes"], reverse=True):
            x = x.squeeze(ax)
        return x
    if op == "Shape":
        return torch.tensor(list(v[0].shape), dtype=torch.int64)
    if op == "Cast":
        to = a["to"]
        dt = {1: torch.float32, 6: torch.int32, 7: torch.int64}[to]
        return v[0].to(dt)
    if op == "Slice":
        x = v[0]
        idx = [slice(None)] * x.dim()
        for ax, s, e in zip(a.get("axes", range(x.dim())), a["starts"], a["ends"]):
            n = x.shape[ax]
            e = min(e, n)
            idx[ax] = slice(s, e)
        return x[tuple(idx)]
    if op == "Concat":
        ts = [t if t.dim() > 0 else t.reshape(1) for t in v]
        if not ts[0].is_floating_point():
            ts = [t.to(torch.int64) for t in ts]
        return torch.cat(ts, dim=a["axis"])
    if op == "ReduceMean":
        return v[0].mean(dim=a["axes"], keepdim=bool(a.get("keepdims", 1)))
    if op == "Softmax":
        return torch.softmax(v[0], dim=a["axis"])
    raise NotImplementedError(op)


def write_back(model: onnx.ModelProto, module: OnnxModule, out_classes=None):
    """Copies the module's parameters into the model's Constant nodes (in place)."""
    for node in model.graph.node:
        if node.op_type != "Constant":
            continue
        k = _key(node.output[0])
        if k in module.params:
            arr = module.params[k].detach().cpu().numpy().astype(np.float32)
            node.ClearField("attribute")
            node.attribute.append(onnx.helper.make_attribute(
                "value", numpy_helper.from_array(arr, node.output[0])))
    if out_classes is not None:
        dims = model.graph.output[0].type.tensor_type.shape.dim
        dims[-1].ClearField("dim_param")
        dims[-1].dim_value = out_classes
    return model
