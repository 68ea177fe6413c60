#!/usr/bin/env python3
"""Times the program's downloader against aria2c and curl on an article-sized workload.

A local server emulates the network (a delay before each response's first byte, a bandwidth cap
per connection, ranges, keep-alive) and serves 150 images of 20 KB to 1.2 MB (median about
160 KB) and one 30 MB video placed last on the page. Each tool fetches every file into an empty
folder, in alternating order, several rounds; every file's SHA-256 is checked after every run.
The ideal client obeys the same rules (5 files at once, 5 connections per file, files started in
page order) but knows every size in advance and pays the delay once per connection.

"tovrin-get" is the whole program (`Tovrin get` on an article page listing the files), "ours" the
downloader alone driven with the same list the other tools get.

With --small N the workload is instead N images of 1 kB each (nothing else): what a page of
thousands of small pictures costs per file.

usage: bench/download_bench.py [--build DIR] [--rounds N] [--cut-percent N] [--tools LIST]
                               [--small N]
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


def workload(small):
    if small:
        return [(f"/mmbiz_jpg/{i:05d}.jpeg", 1000, i) for i in range(1, small + 1)]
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


def fastest_within(files, budget):
    """A bound no client obeying the ideal client's rules can beat with at most `budget` requests,
    even knowing every size: each file's connections (1 to 5, one request each) are given where
    they save the most time, and the last file (the video) cannot start before the slots have
    done the others' work but for what four of them may still hold then."""
    *others, (_, last, _) = files
    connections = [1] * len(others)
    spare = budget - len(others) - CONNECTIONS
    gains = [(-(size / BANDWIDTH / 2), i) for i, (_, size, _) in enumerate(others)]
    heapq.heapify(gains)
    while spare > 0 and gains:
        _, i = heapq.heappop(gains)
        connections[i] += 1
        spare -= 1
        if connections[i] < CONNECTIONS:
            size, k = others[i][1], connections[i]
            heapq.heappush(gains, (-(size / (k * BANDWIDTH) - size / ((k + 1) * BANDWIDTH)), i))
    slot_times = [LATENCY + size / (k * BANDWIDTH)
                  for (_, size, _), k in zip(others, connections)]
    start = max(0.0, (sum(slot_times) - (FILES_AT_ONCE - 1) * max(slot_times)) / FILES_AT_ONCE)
    return start + LATENCY + last / (CONNECTIONS * BANDWIDTH)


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
    result = subprocess.run([os.path.join(build, "bench", "bench_download_driver"), listing,
                             str(CONNECTIONS)], capture_output=True, text=True)
    fields = result.stdout.split()
    peak = int(fields[fields.index("peak_kb") + 1]) if "peak_kb" in fields else -1
    return result.returncode, peak


def run_tovrin_get(build, port, urls, out):
    """The whole pipeline: the article page is fetched and read, then its images downloaded."""
    home = os.path.join(out, "..", "home")
    os.makedirs(home, exist_ok=True)
    result = subprocess.run(["/usr/bin/time", "-f", "peak_kb %M",
                             os.path.join(build, "bin", "Tovrin"), "get", "--dir", out,
                             f"http://127.0.0.1:{port}/s/article"],
                            env=dict(os.environ, TOVRIN_HOME=home), capture_output=True, text=True)
    images = os.path.join(out, "基准", "Images")
    for index, (_, name) in enumerate(urls, start=1):
        numbered = os.path.join(images, f"{index:05d}.jpeg")
        if os.path.exists(numbered):
            os.replace(numbered, os.path.join(out, name))
    fields = result.stderr.split()
    peak = int(fields[fields.index("peak_kb") + 1]) if "peak_kb" in fields else -1
    if result.returncode != 0:
        sys.stderr.write(result.stdout[-2000:] + result.stderr[-2000:])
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
    parser.add_argument("--tools", default="tovrin-get,ours,aria2c,curl")
    parser.add_argument("--small", type=int, default=0)
    args = parser.parse_args()

    files = workload(args.small)
    work = tempfile.mkdtemp(prefix="tovrin-bench-")
    manifest = os.path.join(work, "manifest.txt")
    digests_path = os.path.join(work, "digests.txt")
    with open(manifest, "w") as f:
        for path, size, seed in files:
            f.write(f"{path} {size} {seed}\n")
    page = os.path.join(work, "article.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write('<html><head><meta property="og:title" content="基准"></head><body>\n')
        for path, _, _ in files:
            f.write(f'<p><img data-src="{{ORIGIN}}{path}?wx_fmt=jpeg"></p>\n')
        f.write("</body></html>\n")
    server = subprocess.Popen([os.path.join(args.build, "bench", "bench_net_server"), manifest,
                               digests_path, "--latency-ms", str(int(LATENCY * 1000)),
                               "--bytes-per-second", str(BANDWIDTH),
                               "--cut-percent", str(args.cut_percent), "--page", page],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    expected = dict(line.split() for line in open(digests_path))
    urls = [(f"http://127.0.0.1:{port}{path}", path.rsplit("/", 1)[1]) for path, _, _ in files]

    runners = {"tovrin-get": lambda out: run_tovrin_get(args.build, port, urls, out),
               "ours": lambda out: run_ours(args.build, urls, out),
               "aria2c": lambda out: run_aria2(urls, out),
               "curl": lambda out: run_curl(urls, out)}
    tools = args.tools.split(",")
    times = {tool: [] for tool in tools}
    requests = {tool: [] for tool in tools}
    peaks = []

    def served():
        server.stdin.write("\n")
        server.stdin.flush()
        return int(server.stdout.readline())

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
                before = served()
                start = time.monotonic()
                code, peak = runners[tool](out)
                seconds = time.monotonic() - start
                asked = served() - before
                bad = [name for (url, name), (path, _, _) in zip(urls, files)
                       if not os.path.exists(os.path.join(out, name))
                       or sha256(os.path.join(out, name)) != expected[path]]
                status = "ok" if not bad else f"{len(bad)} files missing or corrupt"
                print(f"round {round_number + 1} {tool:10s} {seconds:7.2f} s  {asked:5d} requests"
                      f"  exit {code}  {status}" + (f"  peak {peak / 1024:.1f} MB" if peak > 0 else ""))
                if not bad:
                    times[tool].append(seconds)
                    requests[tool].append(asked)
                if peak > 0:
                    peaks.append((tool, peak))
    finally:
        server.stdin.close()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)

    ideal = ideal_seconds(files)
    print(f"\nideal client       {ideal:7.2f} s")
    medians = {tool: statistics.median(t) for tool, t in times.items() if t}
    if "aria2c" in medians and not args.small:
        budget = 2 * int(statistics.median(requests["aria2c"]))
        bound = fastest_within(files, budget)
        print(f"no client within {budget} requests (2 x aria2c's) beats {bound:.2f} s "
              f"({bound / medians['aria2c']:.2f} x aria2c)")
    for tool, median in medians.items():
        print(f"median {tool:11s} {median:7.2f} s  {statistics.median(requests[tool]):7.0f} requests")
    for mine in ("tovrin-get", "ours"):
        if mine not in medians:
            continue
        print(f"\n{mine} / ideal {medians[mine] / ideal:12.2f}")
        for tool in ("aria2c", "curl"):
            if tool in medians:
                print(f"{mine} / {tool:7s} {medians[mine] / medians[tool]:10.2f}  requests "
                      f"{statistics.median(requests[mine]) / statistics.median(requests[tool]):.2f}")
        mine_peaks = [peak for tool, peak in peaks if tool == mine]
        if mine_peaks:
            print(f"{mine} peak memory {max(mine_peaks) / 1024:6.1f} MB")
    return 0 if all(times[tool] for tool in tools) else 1


if __name__ == "__main__":
    sys.exit(main())
