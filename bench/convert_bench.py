#!/usr/bin/env python3
"""Times `Tovrin convert` against the tools a user would reach for, on the same saved articles.

- The 5 MB page (a real article's body repeated to 5 MB of HTML, its 29 pictures the benchmark
  photographs, each shown once per copy): Markdown against
  `pandoc -f html -t gfm`, EPUB against `pandoc -f html -t epub3`, PDF against Chromium's
  --print-to-pdf of the saved page as it reads offline.
- 100 saved articles (the real pages in turn, the photographs as their pictures) into one EPUB
  against pandoc given the 100 pages, and into one PDF against Chromium printing each page and
  pdfunite joining the prints.
- Peak memory of our EPUB and PDF with 10 and with 100 articles: it must not grow with them.

Time is wall time, the median of the rounds, the tools taking turns; sizes are of the files
written. Nothing reaches the network: pandoc gets a proxy that answers nothing, Chromium resolves
no host name. Pandoc reads picture paths against one folder only, so its copies of the 100 pages
name their pictures by absolute path; the pages are otherwise the saved ones.

usage: bench/convert_bench.py PHOTOS_DIR [--build DIR] [--rounds N] [--articles N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--no-first-run",
                  "--host-resolver-rules=MAP * ~NOTFOUND", "--no-pdf-header-footer"]
NO_NETWORK = dict(os.environ, http_proxy="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9",
                  HTTP_PROXY="http://127.0.0.1:9", HTTPS_PROXY="http://127.0.0.1:9")


def run(command, **kwargs):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   **kwargs)
    return time.perf_counter() - started


def peak_mb(command, env):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1]) / 1024


def page_of(folder):
    return os.path.join(folder, os.path.basename(folder) + ".html")


def chromium_print(chromium, page, out, profile):
    return run([chromium] + CHROMIUM_FLAGS +
               ["--user-data-dir=" + profile, "--print-to-pdf=" + out, "file://" + page])


def pandoc_copy(page, work):
    """The page with its pictures named by absolute path, for pandoc."""
    folder = os.path.dirname(page)
    with open(page, encoding="utf-8-sig") as f:
        text = f.read()
    copy = os.path.join(work, os.path.basename(folder) + ".html")
    with open(copy, "w", encoding="utf-8") as f:
        f.write(text.replace('src="Images/', 'src="' + os.path.join(folder, "Images") + "/"))
    return copy


def measure(jobs, rounds):
    """jobs: name -> (command-making function, output file). Median time and size of each."""
    times = {name: [] for name in jobs}
    for r in range(rounds):
        order = list(jobs)
        order = order[r % len(order):] + order[:r % len(order)]
        for name in order:
            make, out = jobs[name]
            if os.path.exists(out):
                os.remove(out)
            times[name].append(make())
    return {name: (statistics.median(times[name]), os.path.getsize(jobs[name][1]))
            for name in jobs}


def report(title, figures, ours, others):
    print("\n" + title)
    print("| tool | time | size |")
    print("| --- | --- | --- |")
    for name, (seconds, size) in figures.items():
        print("| %s | %.2f s | %.2f MB |" % (name, seconds, size / 1e6))
    t, s = figures[ours]
    for other in others:
        ot, os_ = figures[other]
        print("ours / %s: time %.2f, size %.2f" % (other, t / ot, s / os_))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("photos")
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--articles", type=int, default=100)
    args = parser.parse_args()

    tovrin = os.path.abspath(os.path.join(args.build, "bin", "Tovrin"))
    fixture = os.path.abspath(os.path.join(args.build, "bench", "bench_convert_fixture"))
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    for tool in ("pandoc", "pdfunite"):
        if not shutil.which(tool):
            sys.exit("needs %s (apt-get install pandoc poppler-utils)" % tool)
    if not chromium:
        sys.exit("needs Chromium (apt-get install chromium)")
    work = tempfile.mkdtemp(prefix="tovrin-convert-bench-")
    out = lambda name: os.path.join(work, name)
    env = dict(os.environ, TOVRIN_HOME=work)
    try:
        large = subprocess.run([fixture, "large", out("large"), args.photos], check=True,
                               capture_output=True, text=True).stdout.strip()
        many = subprocess.run([fixture, "many", out("many"), args.photos, str(args.articles)],
                              check=True, capture_output=True, text=True).stdout.split("\n")
        many = [folder for folder in many if folder]
        page = page_of(large)
        print("5 MB page: %.2f MB of HTML, %d pictures (%.1f MB)" % (
            os.path.getsize(page) / 1e6, len(os.listdir(os.path.join(large, "Images"))),
            sum(os.path.getsize(os.path.join(large, "Images", f))
                for f in os.listdir(os.path.join(large, "Images"))) / 1e6))

        def ours(fmt, target, folders):
            return lambda: run([tovrin, "convert", "--format", fmt, "-o", target] + folders,
                               env=env)

        report("Markdown of the 5 MB page", measure({
            "ours": (ours("md", out("ours.md"), [large]), out("ours.md")),
            "pandoc -t gfm": (lambda: run(["pandoc", "-f", "html", "-t", "gfm", "-o",
                                           out("pandoc.md"), page], env=NO_NETWORK),
                              out("pandoc.md")),
        }, args.rounds), "ours", ["pandoc -t gfm"])
        report("EPUB of the 5 MB page", measure({
            "ours": (ours("epub", out("ours.epub"), [large]), out("ours.epub")),
            "pandoc -t epub3": (lambda: run(["pandoc", "-f", "html", "-t", "epub3",
                                             "--resource-path=" + large, "-o",
                                             out("pandoc.epub"), page], env=NO_NETWORK),
                                out("pandoc.epub")),
        }, args.rounds), "ours", ["pandoc -t epub3"])
        report("PDF of the 5 MB page", measure({
            "ours": (ours("pdf", out("ours.pdf"), [large]), out("ours.pdf")),
            "chromium --print-to-pdf": (lambda: chromium_print(chromium, page, out("chromium.pdf"),
                                                               out("profile")),
                                        out("chromium.pdf")),
        }, args.rounds), "ours", ["chromium --print-to-pdf"])

        copies = out("pandoc-pages")
        os.makedirs(copies)
        pages = [pandoc_copy(page_of(folder), copies) for folder in many]
        report("%d articles into one EPUB" % len(many), measure({
            "ours": (ours("epub", out("many.epub"), many), out("many.epub")),
            "pandoc -t epub3": (lambda: run(["pandoc", "-f", "html", "-t", "epub3", "-o",
                                             out("many-pandoc.epub")] + pages, env=NO_NETWORK),
                                out("many-pandoc.epub")),
        }, max(1, args.rounds // 2)), "ours", ["pandoc -t epub3"])

        def chromium_many():
            prints = []
            started = time.perf_counter()
            for i, folder in enumerate(many):
                prints.append(out("print-%03d.pdf" % i))
                chromium_print(chromium, page_of(folder), prints[-1], out("profile"))
            subprocess.run(["pdfunite"] + prints + [out("many-chromium.pdf")], check=True)
            return time.perf_counter() - started

        report("%d articles into one PDF" % len(many), measure({
            "ours": (ours("pdf", out("many.pdf"), many), out("many.pdf")),
            "chromium each + pdfunite": (chromium_many, out("many-chromium.pdf")),
        }, 1), "ours", ["chromium each + pdfunite"])

        print("\nPeak memory of ours")
        print("| articles | EPUB | PDF |")
        print("| --- | --- | --- |")
        for count in (10, len(many)):
            folders = many[:count]
            print("| %d | %.1f MB | %.1f MB |" % (
                count,
                peak_mb([tovrin, "convert", "--format", "epub", "-o", out("m.epub")] + folders, env),
                peak_mb([tovrin, "convert", "--format", "pdf", "-o", out("m.pdf")] + folders, env)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
