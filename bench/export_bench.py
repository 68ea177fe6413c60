#!/usr/bin/env python3
"""Times the gallery's exports (`Tovrin export`) against the tools a user would reach for.

- PDF of the 40 benchmark photographs (JPEG, 1080 x 1440) against img2pdf: time, size, and the
  size against the JPEG bytes.
- Word document of the same 40: time against our own PDF export, size against the JPEG bytes.
- Looping GIF of 20 of them against gifski (`--quality 90`, the same width) and ImageMagick's
  `convert -loop 0`: time, size and the mean PSNR of the frames. Every tool gets the photographs
  at their own size, 1080 x 1440 (gifski as PNG: it reads nothing else), and scales them itself
  to the frame size our GIF gives them, 600 x 800; each frame is compared with its photograph
  resized to that size by ImageMagick's default filter, so the scaling counts in the PSNR.
- Peak memory (`/usr/bin/time`) of each of our exports with 10 and with 40 pictures: it must not
  grow with their number.

Every figure is the median of the rounds; the tools take turns.

usage: bench/export_bench.py IMAGES_DIR [--build DIR] [--rounds N] [--gifski PATH]
"""

import argparse
import glob
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CONVERT = "/usr/bin/convert"  # ImageMagick itself, never a wrapper earlier in PATH
COMPARE = "/usr/bin/compare"


def run(command, **kwargs):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.perf_counter() - started


def peak_kb(command):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def mean_psnr(gif, references, work):
    """The mean PSNR of the GIF's frames against the pictures they were made from, and how many
    frames are exact (they have no PSNR and are left out of the mean)."""
    frames = os.path.join(work, "frame")
    for old in glob.glob(frames + "*"):
        os.remove(old)
    subprocess.run([CONVERT, gif, "-coalesce", frames + "%03d.png"], check=True)
    values = []
    for i, reference in enumerate(references):
        result = subprocess.run([COMPARE, "-metric", "MSE", f"{frames}{i:03d}.png", reference,
                                 "null:"], stderr=subprocess.PIPE, text=True)
        values.append(float(re.search(r"\(([\d.e+-]+)\)", result.stderr).group(1)))
    inexact = [10 * math.log10(1 / mse) for mse in values if mse > 0]
    return statistics.mean(inexact), len(values) - len(inexact)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("images")
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--gifski", default=shutil.which("gifski") or "")
    args = parser.parse_args()

    tovrin = os.path.abspath(os.path.join(args.build, "bin", "Tovrin"))
    photos = sorted(glob.glob(os.path.join(args.images, "photo*.jpg")))[:40]
    if len(photos) < 40:
        sys.exit("need the 40 benchmark photographs (../shared/bench-images/make.sh)")
    jpeg_bytes = sum(os.path.getsize(p) for p in photos)
    work = tempfile.mkdtemp(prefix="tovrin-export-bench-")
    out = lambda name: os.path.join(work, name)

    frames = []      # the photographs as PNG, for gifski
    references = []  # each resized to the frame's size by ImageMagick's default filter
    for i, photo in enumerate(photos[:20]):
        frames.append(out(f"in{i:02d}.png"))
        references.append(out(f"ref{i:02d}.png"))
        subprocess.run([CONVERT, photo, frames[-1]], check=True)
        subprocess.run([CONVERT, photo, "-resize", "600x800", references[-1]], check=True)

    tools = {
        "pdf ours": lambda: run([tovrin, "export", "pdf", out("a.pdf")] + photos),
        "pdf img2pdf": lambda: run(["img2pdf", "-o", out("b.pdf")] + photos),
        "docx ours": lambda: run([tovrin, "export", "docx", out("a.docx")] + photos),
        "gif ours": lambda: run([tovrin, "export", "gif", out("a.gif")] + photos[:20]),
        "gif convert": lambda: run([CONVERT, "-delay", "100", "-loop", "0"] + photos[:20] +
                                   ["-resize", "600x800", out("c.gif")]),
    }
    if args.gifski:
        tools["gif gifski"] = lambda: run([args.gifski, "-q", "--quality", "90", "--fps", "1",
                                           "--repeat", "0", "--no-sort", "-W", "600",
                                           "-o", out("b.gif")] + frames)
    times = {name: [] for name in tools}
    for round_ in range(args.rounds):
        names = list(tools)
        names = names[round_ % len(names):] + names[:round_ % len(names)]
        for name in names:
            times[name].append(tools[name]())
    median = {name: statistics.median(values) for name, values in times.items()}

    print(f"{len(photos)} photographs, {jpeg_bytes / 1e6:.2f} MB of JPEG; medians of "
          f"{args.rounds} rounds\n")
    print("PDF")
    for name, file in (("pdf ours", "a.pdf"), ("pdf img2pdf", "b.pdf")):
        size = os.path.getsize(out(file))
        print(f"  {name:12} {median[name]:7.3f} s  {size / 1e6:7.2f} MB  "
              f"{size / jpeg_bytes:.4f} x the JPEG bytes")
    print("Word")
    size = os.path.getsize(out("a.docx"))
    print(f"  {'docx ours':12} {median['docx ours']:7.3f} s  {size / 1e6:7.2f} MB  "
          f"{size / jpeg_bytes:.4f} x the JPEG bytes  "
          f"({median['docx ours'] / median['pdf ours']:.2f} x our PDF's time)")
    print("GIF of 20, 1080 x 1440 scaled to 600 x 800")
    for name, file in (("gif ours", "a.gif"), ("gif gifski", "b.gif"), ("gif convert", "c.gif")):
        if name in median:
            psnr, exact = mean_psnr(out(file), references, work)
            print(f"  {name:12} {median[name]:7.3f} s  {os.path.getsize(out(file)) / 1e6:7.2f} MB"
                  f"  PSNR {psnr:.2f} dB" + (f" ({exact} frames exact)" if exact else ""))

    print("Peak memory, 10 and 40 pictures")
    for kind, inputs in (("pdf", photos), ("docx", photos), ("gif", photos)):
        few = peak_kb([tovrin, "export", kind, out("m." + kind)] + inputs[:10])
        many = peak_kb([tovrin, "export", kind, out("m." + kind)] + inputs[:40])
        print(f"  {kind:5} {few / 1024:6.1f} MB  {many / 1024:6.1f} MB")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
