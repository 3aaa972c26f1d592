"""Turns the program's own outputs into fuzz seeds (called by make-corpus.sh; /usr/bin/python3 for msgpack).

  seeds.py bam-records OUT_PREFIX COUNT < uncompressed.bam   records after the header, COUNT per file
  seeds.py model OUT_DIR < model.mpk (decompressed)          small combined models and single forests
"""
import gzip
import struct
import sys

import msgpack


def bam_records(prefix, count):
    data = gzip.decompress(sys.stdin.buffer.read())
    assert data[:4] == b"BAM\1"
    (l_text,) = struct.unpack_from("<i", data, 4)
    at = 8 + l_text
    (n_ref,) = struct.unpack_from("<i", data, at)
    at += 4
    for _ in range(n_ref):
        (l_name,) = struct.unpack_from("<i", data, at)
        at += 4 + l_name + 4
    records = []
    while at < len(data):
        (size,) = struct.unpack_from("<i", data, at)
        records.append(data[at:at + 4 + size])
        at += 4 + size
    for n, first in enumerate(range(0, len(records), count)):
        with open(f"{prefix}-{n}", "wb") as out:
            out.write(b"".join(records[first:first + count]))


def flat_nodes(wire):
    meta, sizes, nodes = wire
    out = []
    at = 0
    for size in sizes:
        out.append([struct.unpack_from("<iiIf", nodes, (at + i) * 16) for i in range(size)])
        at += size
    return meta, out


def small_wire(wire, trees):
    meta, nodes = flat_nodes(wire)
    kept = nodes[:trees]
    sizes = [len(t) for t in kept]
    blob = b"".join(struct.pack("<iiIf", *n) for t in kept for n in t)
    return [[len(kept), meta[1], max(sizes), meta[3]], sizes, blob]


def tree_node(nodes, index):
    left, right, feature, value = nodes[index]
    if left < 0:
        return [None, None, None, None, value]
    return [tree_node(nodes, left), tree_node(nodes, right), feature, value, None]


def model(out_dir):
    combined = msgpack.unpackb(sys.stdin.buffer.read(), raw=False, strict_map_key=False)
    forests = combined[:3]
    small = [small_wire(f, 2) for f in forests] + combined[3:]
    with open(f"{out_dir}/combined-array", "wb") as out:
        out.write(msgpack.packb(small, use_bin_type=True))
    names = ["cpg", "denovo", "others", "cpg_platt", "denovo_platt", "others_platt", "feature_set"]
    as_map = {name: value for name, value in zip(names, small)}
    as_map["others"] = small_wire(forests[2], 1)
    del as_map["feature_set"]
    with open(f"{out_dir}/combined-map", "wb") as out:
        out.write(msgpack.packb(as_map, use_bin_type=True))
    meta, nodes = flat_nodes(forests[0])
    parameters = [[6, "Sqrt", 2, 1, 0], 2, 1, None]
    trees = [[parameters[0], tree_node(t, 0)] for t in nodes[:2]]
    with open(f"{out_dir}/single-forest", "wb") as out:
        out.write(msgpack.packb([parameters, trees], use_bin_type=True))


if __name__ == "__main__":
    if sys.argv[1] == "bam-records":
        bam_records(sys.argv[2], int(sys.argv[3]))
    else:
        model(sys.argv[2])
