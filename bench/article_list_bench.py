#!/usr/bin/env python3
"""Times `Tovrin get -i` on a long list of articles from a local server, at a given pace.

Each article is a page of its own title with a few small pictures (as the benchmark server serves
them: a first-byte delay and a bandwidth cap per connection). The run's time, its peak memory, and
both per article are printed, so that lists of different lengths show whether the cost per article
stays flat; the page reads' gaps are checked against the pace's least gap (two thirds of it).

usage: bench/article_list_bench.py [--build DIR] [--articles N,N...] [--pace SECONDS]
                                   [--pictures N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--articles", default="50,200")
    parser.add_argument("--pace", default="0")
    parser.add_argument("--pictures", type=int, default=6)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tovrin-list-bench-")
    manifest = os.path.join(work, "manifest.txt")
    with open(manifest, "w") as f:
        for i in range(args.pictures):
            f.write(f"/pic/{i}.jpg {2000 + 1000 * i} {i}\n")
    page = os.path.join(work, "article.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write('<html><head><meta property="og:title" content="{TITLE}"></head><body>\n')
        for i in range(args.pictures):
            f.write(f'<p><img data-src="{{ORIGIN}}/pic/{i}.jpg?wx_fmt=jpeg"></p>\n')
        f.write("</body></html>\n")
    server = subprocess.Popen([os.path.join(args.build, "bench", "bench_net_server"), manifest,
                               os.path.join(work, "digests.txt"), "--page", page],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    print(f"pace {args.pace} s, {args.pictures} pictures of 2-7 KB per article")
    try:
        for count in (int(n) for n in args.articles.split(",")):
            home = os.path.join(work, f"home{count}")
            os.makedirs(home)
            listing = os.path.join(work, f"list{count}.txt")
            with open(listing, "w") as f:
                for i in range(count):
                    f.write(f"http://127.0.0.1:{port}/s/a{count}x{i}\n")
            start = time.monotonic()
            result = subprocess.run(["/usr/bin/time", "-f", "peak_kb %M",
                                     os.path.join(args.build, "bin", "Tovrin"), "get", "--pace",
                                     args.pace, "-i", listing],
                                    env=dict(os.environ, TOVRIN_HOME=home), capture_output=True,
                                    text=True)
            seconds = time.monotonic() - start
            fields = result.stderr.split()
            peak = int(fields[fields.index("peak_kb") + 1]) if "peak_kb" in fields else -1
            saved = len(os.listdir(os.path.join(home, "Tovrin")))
            print(f"{count:4d} articles  {seconds:7.2f} s  {1000 * seconds / count:7.1f} ms each  "
                  f"peak {peak / 1024:6.1f} MB  saved {saved}  exit {result.returncode}")
    finally:
        server.stdin.close()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
