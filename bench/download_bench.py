#!/usr/bin/env python3
"""Times the program's downloader against aria2c and curl on an article-sized workload.

A local server emulates the network (a delay before each response's first byte, a bandwidth cap
per connection, ranges, keep-alive) and serves 150 images of 20 KB to 1.2 MB (median about
160 KB) and one 30 MB video placed last on the page. Each tool fetches every file into an empty
folder, in alternating order, several rounds; every file's SHA-256 is checked after every run.
The ideal client obeys the same rules (5 files at once, 5 connections per file, files started in
page order) but knows every size in advance and pays the delay once per connection.

usage: bench/download_bench.py [--build DIR] [--rounds N] [--cut-percent N]
"""

import argparse
import hashlib
import heapq
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LATENCY = 0.030
BANDWIDTH = 2_000_000  # bytes per second per connection
FILES_AT_ONCE = 5
CONNECTIONS = 5


def workload():
    rng = random.Random(2026)
    files = []
    for i in range(1, 151):
        size = int(math.exp(rng.gauss(math.log(160_000), 0.85)))
        size = max(20_000, min(1_200_000, size))
        files.append((f"/mmbiz_jpg/{i:05d}.jpeg", size, i))
    files.append(("/video/clip.mp4", 30_000_000, 999))
    return files


def ideal_seconds(files):
    slots = [0.0] * FILES_AT_ONCE
    end = 0.0
    for _, size, _ in files:
        start = heapq.heappop(slots)
        finish = start + LATENCY + size / (CONNECTIONS * BANDWIDTH)
        heapq.heappush(slots, finish)
        end = max(end, finish)
    return end


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def run_ours(build, urls, out):
    listing = os.path.join(out, "..", "list.txt")
    with open(listing, "w") as f:
        for url, name in urls:
            f.write(f"{url} {os.path.join(out, name)}\n")
    extra = [os.environ["TOVRIN_MIN_PIECE"]] if "TOVRIN_MIN_PIECE" in os.environ else []
    result = subprocess.run([os.path.join(build, "bench", "bench_download_driver"), listing,
                             str(CONNECTIONS)] + extra, capture_output=True, text=True)
    fields = result.stdout.split()
    peak = int(fields[fields.index("peak_kb") + 1]) if "peak_kb" in fields else -1
    return result.returncode, peak


def run_aria2(urls, out):
    listing = os.path.join(out, "..", "aria2.txt")
    with open(listing, "w") as f:
        for url, name in urls:
            f.write(f"{url}\n  out={name}\n")
    result = subprocess.run(["aria2c", "-j5", "-x5", "-s5", "-k1M", "-i", listing, "-d", out,
                             "--max-tries=30", "--retry-wait=0", "--console-log-level=error",
                             "--summary-interval=0", "--download-result=hide",
                             "--allow-overwrite=true", "--auto-file-renaming=false"],
                            capture_output=True, text=True)
    return result.returncode, -1


def run_curl(urls, out):
    config = os.path.join(out, "..", "curl.cfg")
    with open(config, "w") as f:
        for url, name in urls:
            f.write(f'url = "{url}"\noutput = "{os.path.join(out, name)}"\n')
    result = subprocess.run(["curl", "--silent", "--parallel", "--parallel-max", "5",
                             "--retry", "30", "--retry-all-errors", "--config", config],
                            capture_output=True, text=True)
    return result.returncode, -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cut-percent", type=int, default=0)
    parser.add_argument("--tools", default="ours,aria2c,curl")
    args = parser.parse_args()

    files = workload()
    work = tempfile.mkdtemp(prefix="tovrin-bench-")
    manifest = os.path.join(work, "manifest.txt")
    digests_path = os.path.join(work, "digests.txt")
    with open(manifest, "w") as f:
        for path, size, seed in files:
            f.write(f"{path} {size} {seed}\n")
    server = subprocess.Popen([os.path.join(args.build, "bench", "bench_net_server"), manifest,
                               digests_path, "--latency-ms", str(int(LATENCY * 1000)),
                               "--bytes-per-second", str(BANDWIDTH),
                               "--cut-percent", str(args.cut_percent)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    expected = dict(line.split() for line in open(digests_path))
    urls = [(f"http://127.0.0.1:{port}{path}", path.rsplit("/", 1)[1]) for path, _, _ in files]

    runners = {"ours": lambda out: run_ours(args.build, urls, out),
               "aria2c": lambda out: run_aria2(urls, out),
               "curl": lambda out: run_curl(urls, out)}
    tools = args.tools.split(",")
    times = {tool: [] for tool in tools}
    peaks = []
    sizes = sum(size for _, size, _ in files)
    print(f"{len(files)} files, {sizes / 1e6:.1f} MB, {LATENCY * 1000:.0f} ms first-byte delay, "
          f"{BANDWIDTH / 1e6:.1f} MB/s per connection, {args.cut_percent} % of responses cut")
    try:
        for round_number in range(args.rounds):
            order = tools[round_number % len(tools):] + tools[:round_number % len(tools)]
            for tool in order:
                out = os.path.join(work, tool, "files")
                shutil.rmtree(os.path.join(work, tool), ignore_errors=True)
                os.makedirs(out)
                start = time.monotonic()
                code, peak = runners[tool](out)
                seconds = time.monotonic() - start
                bad = [name for (url, name), (path, _, _) in zip(urls, files)
                       if not os.path.exists(os.path.join(out, name))
                       or sha256(os.path.join(out, name)) != expected[path]]
                status = "ok" if not bad else f"{len(bad)} files missing or corrupt"
                print(f"round {round_number + 1} {tool:7s} {seconds:7.2f} s  exit {code}  {status}"
                      + (f"  peak {peak / 1024:.1f} MB" if peak > 0 else ""))
                if not bad:
                    times[tool].append(seconds)
                if tool == "ours" and peak > 0:
                    peaks.append(peak)
    finally:
        server.stdin.close()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)

    ideal = ideal_seconds(files)
    print(f"\nideal client       {ideal:7.2f} s")
    medians = {tool: statistics.median(t) for tool, t in times.items() if t}
    for tool, median in medians.items():
        print(f"median {tool:11s} {median:7.2f} s")
    if "ours" in medians:
        print(f"\nours / ideal       {medians['ours'] / ideal:7.2f}")
        for tool in ("aria2c", "curl"):
            if tool in medians:
                print(f"ours / {tool:11s} {medians['ours'] / medians[tool]:7.2f}")
        if peaks:
            print(f"peak memory (ours) {max(peaks) / 1024:7.1f} MB")
    return 0 if all(times[tool] for tool in tools) else 1


if __name__ == "__main__":
    sys.exit(main())
