#!/usr/bin/env python3
"""Our test signal's bits against Debian's gr-rds, an independent RDS
encoder: each group gr-rds sends, read back by its information words, must
come out of `rdstmc-mpx-signal --bits` as the same 104 bits, check and
offset words included.

    gr_rds_crosscheck.py RDSTMC_MPX_SIGNAL

Exits 77 (skipped) without gr-rds, unless RDSTMC_REQUIRE_PEERS is set."""
import os
import subprocess
import sys
import tempfile

try:
    from gnuradio import blocks, gr
    import rds
except ImportError:
    if os.environ.get("RDSTMC_REQUIRE_PEERS"):
        raise
    print("gr-rds is not installed (apt-get install gr-rds): skipped")
    sys.exit(77)

GROUPS = 60
PI = 0xD3C5  # country 13, coverage area 3, reference 0xC5

top = gr.top_block()
encoder = rds.encoder(0, 10, True, "RIVER FM", 96.9e6, True, False, 13, 3, 0xC5, "RIVER FM - news and traffic")
head = blocks.head(gr.sizeof_char, 104 * GROUPS)
sink = blocks.vector_sink_b()
top.connect(encoder, head, sink)
top.run()
bits = "".join(str(b) for b in sink.data())

# The encoder starts with a group's first bit, the PI.
assert bits.startswith(format(PI, "016b")), bits[:104]
theirs = [bits[104 * g:104 * (g + 1)] for g in range(len(bits) // 104)]
hex_list = ["%04X %04X %04X %04X" % tuple(int(g[26 * b:26 * b + 16], 2) for b in range(4)) for g in theirs]
with tempfile.TemporaryDirectory() as work:
    groups, ours = os.path.join(work, "groups.txt"), os.path.join(work, "bits.txt")
    with open(groups, "w") as f:
        f.write("\n".join(hex_list) + "\n")
    subprocess.run([sys.argv[1], "--bits", groups, ours], check=True)
    with open(ours) as f:
        ours = f.read().split()
assert len(ours) == len(theirs), (len(ours), len(theirs))
wrong = [(h, o, t) for h, o, t in zip(hex_list, ours, theirs) if o != t]
assert not wrong, "groups encoded otherwise than gr-rds does: %r" % wrong[:3]
types = sorted({"%d%s" % (int(g[26:30], 2), "AB"[int(g[30])]) for g in theirs})
print("%d groups of types %s: every bit as gr-rds sends it" % (len(theirs), " ".join(types)))
