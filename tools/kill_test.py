#!/usr/bin/env python3
"""Kills Tovrin with SIGKILL at random moments of its writes, again and again, and checks that
nothing it keeps is ever left damaged.

  get       `Tovrin get` saves articles (pages, images, history) into one program folder
  settings  the settings dialog writes setup.ini (tests/app/shell/settings_writer)
  export    `Tovrin export pdf|gif|docx`: the target is absent, whole, or the one before, and a
            killed export's temporary file is gone after the next export of that file
  update    Pellmoor installs a signed update (tests/updater/install_runner); after the
            recovery it runs first, the folder must be wholly the old or wholly the new version
  waiting   the real window works through a long list it was left (Waiting.txt), offered again
            at each start and answered Yes (the tests' answerer plugin); no address given is
            ever lost: each is still waiting or recorded in the history with all its files

After every kill: setup.ini and History.ini are well-formed (whole lines only), every history
entry holds all three of its keys and every article saved by a run that ended is recorded whole,
every file under a final name is byte for byte what the server sent (also after a later run
resumed the part files a killed one left), a run that ends leaves no part file, the settings are all
of one generation; and after the next start no temporary file of ours is left in the program folder.

usage: tools/kill_test.py [--build DIR] [--mode get|settings|export|update|waiting] [--kills N]
                         [--seed N]
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

SETUP_KEYS = {"connections": "下载线程数", "folder": "文章下载路径", "watch": "监控剪贴板",
              "action": "剪贴板新任务操作", "updates": "是否检查新版本", "sound": "声音提醒",
              "open": "下载完毕，打开文章所在文件夹"}
HISTORY_KEYS = ("下载时间", "保存文件夹", "原文链接")


def parse_ini(path):
    """Sections as {name: {key: value}}; raises ValueError for anything but whole INI lines."""
    if not os.path.exists(path):
        return {}
    data = open(path, "rb").read()
    if data and not data.endswith(b"\n"):
        raise ValueError(f"{path}: the last line is cut off")
    text = data.decode("utf-8")
    sections, current = {}, None
    for line in text.lstrip("\ufeff").splitlines():
        stripped = line.strip()
        if not stripped or stripped.startswith(";"):
            continue
        if stripped.startswith("[") and "]" in stripped:
            current = stripped[1:stripped.rindex("]")].strip()
            sections.setdefault(current, {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            sections[current].setdefault(key.strip(), value.strip())
        else:
            raise ValueError(f"{path}: not an INI line: {line!r}")
    return sections


def leftovers(folder):
    return [name for name in os.listdir(folder) if name.startswith(".tovrin-")]


def part_files(article):
    """What a download leaves until its file is whole; a run that ended keeps none."""
    images = os.path.join(article, "Images")
    return [name for name in (os.listdir(images) if os.path.isdir(images) else [])
            if name.endswith((".tovrin-part", ".tovrin-ranges"))]


def start_next(build, home):
    """A start of the program that ends at once: it cleans what a killed copy left."""
    subprocess.run([os.path.join(build, "bin", "Tovrin"), "get", "http://127.0.0.1:1/s/x"],
                   env=dict(os.environ, TOVRIN_HOME=home), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


def kill_at_random(command, env, longest, rng):
    """Runs the command and kills it at a random moment; True when the kill found it running."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(rng.uniform(0, longest))
    running = process.poll() is None
    if running:
        process.send_signal(signal.SIGKILL)
    process.wait()
    return running, process.returncode


def start_page_server(args, work, images):
    """The benchmark server with the images and an article page (at /s/<title>) showing them all;
    gives the server, its port and each image's SHA-256 in order."""
    manifest = os.path.join(work, "manifest.txt")
    digests_path = os.path.join(work, "digests.txt")
    with open(manifest, "w") as f:
        for path, size, seed in images:
            f.write(f"{path} {size} {seed}\n")
    page = os.path.join(work, "page.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write('<html><head><meta property="og:title" content="{TITLE}"></head><body>\n')
        for path, _, _ in images:
            f.write(f'<p><img data-src="{{ORIGIN}}{path}?wx_fmt=jpeg"></p>\n')
        f.write("</body></html>\n")
    server = subprocess.Popen([os.path.join(args.build, "bench", "bench_net_server"), manifest,
                               digests_path, "--latency-ms", "5", "--bytes-per-second",
                               "2000000", "--page", page],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    return server, port, [line.split()[1] for line in open(digests_path)]


def run_get(args, rng, work):
    images = [(f"/img/{i:05d}.jpeg", rng.randint(20_000, 200_000), i) for i in range(1, 9)]
    # One picture large enough to be recorded mid-download, so that kills leave part files.
    images.append(("/img/00009.jpeg", 16_000_000, 9))
    server, port, expected = start_page_server(args, work, images)
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, TOVRIN_HOME=home)
    kills = completed_runs = resumed_runs = 0
    completed = set()
    problems = []
    try:
        # Kills land anywhere in a run: from its start to a little after a typical run's end.
        durations = []
        for title in ("t00", "t01", "t02"):
            started = time.monotonic()
            subprocess.run([os.path.join(args.build, "bin", "Tovrin"), "get",
                            f"http://127.0.0.1:{port}/s/{title}"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            durations.append(time.monotonic() - started)
            completed.add(title)
        longest = 1.1 * sorted(durations)[1]
        while kills < args.kills:
            title = f"t{rng.randrange(20):02d}"
            command = [os.path.join(args.build, "bin", "Tovrin"), "get",
                       f"http://127.0.0.1:{port}/s/{title}"]
            article = os.path.join(home, "Tovrin", title)
            resumed_runs += any(name.endswith(".tovrin-ranges") for name in part_files(article))
            # Some files of a saved article deleted, so that a run of it always has work to do.
            for index in range(1, len(images) + 1):
                path = os.path.join(article, "Images", f"{index:05d}.jpeg")
                if os.path.exists(path) and rng.random() < 0.3:
                    os.remove(path)
            if rng.random() < 0.1:
                code = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode
                killed = False
            else:
                killed, code = kill_at_random(command, env, longest, rng)
            kills += killed
            if not killed and code == 0:
                completed.add(title)
                completed_runs += 1
                problems += [f"a finished run of {title} left {name}"
                             for name in part_files(os.path.join(home, "Tovrin", title))]
            problems += check_get(home, completed, expected)
            start_next(args.build, home)
            problems += [f"left after the next start: {name}" for name in leftovers(home)]
            if problems:
                break
    finally:
        server.stdin.close()
        server.wait()
    print(f"get: {resumed_runs} runs began with part files a killed run left")
    return kills, completed_runs, problems


def run_waiting(args, rng, work):
    images = [(f"/img/{i:05d}.jpeg", rng.randint(20_000, 120_000), i) for i in range(1, 4)]
    server, port, _ = start_page_server(args, work, images)
    home = os.path.join(work, "home")
    user = os.path.join(work, "user")
    for folder in (home, user, os.path.join(work, "runtime")):
        os.makedirs(folder, mode=0o700)
    # Nothing reaches the session: its own screen, runtime and configuration folders, no sound,
    # no folder opened, no clipboard watched, no update check; articles read without a pause.
    with open(os.path.join(home, "setup.ini"), "w", encoding="utf-8") as f:
        f.write("[Setup]\n监控剪贴板=0\n是否检查新版本=0\n声音提醒=0\n"
                "下载完毕，打开文章所在文件夹=0\n读取文章间隔=0\n")
    env = dict(os.environ, TOVRIN_HOME=home, QT_QPA_PLATFORM="offscreen",
               QT_PLUGIN_PATH=os.path.join(args.build, "tests", "plugins"),
               QT_QPA_GENERIC_PLUGINS="tovrin_answerer",
               TOVRIN_TEST_ANSWERS=os.path.join(work, "answers.txt"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"), HOME=user,
               XDG_CONFIG_HOME=os.path.join(user, ".config"),
               XDG_CACHE_HOME=os.path.join(user, ".cache"),
               XDG_DATA_HOME=os.path.join(user, ".local"))
    waiting_file = os.path.join(home, "Waiting.txt")
    list_prefix = temporary_prefix("Waiting.txt")
    given = []  # every address handed to the program, in order
    batches = kills = lists_finished = 0
    problems = []

    def give_batch():
        nonlocal batches
        batch = [f"http://127.0.0.1:{port}/s/b{batches:03d}a{i:02d}" for i in range(20)]
        batches += 1
        given.extend(batch)
        # As the window leaves a list it could not finish: the next start offers it.
        with open(waiting_file, "w") as f:
            f.write("".join(address + "\n" for address in batch))

    try:
        give_batch()
        # A whole list of 20 read to its end, to learn how long a run lasts.
        command = [os.path.join(args.build, "bin", "Tovrin")]
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        started = time.monotonic()
        while waiting_addresses(waiting_file) and time.monotonic() - started < 120:
            time.sleep(0.05)
        longest = 1.2 * (time.monotonic() - started)
        process.kill()
        process.wait()
        problems += check_waiting(home, waiting_file, given)
        while kills < args.kills and not problems:
            if not waiting_addresses(waiting_file):
                lists_finished += 1
                give_batch()
            killed, _ = kill_at_random(command, env, longest, rng)
            kills += killed
            problems += check_waiting(home, waiting_file, given)
            start_next(args.build, home)
            # The window's start removes what a killed write of its list left: one at most.
            list_writes = [name for name in leftovers(home) if name.startswith(list_prefix)]
            problems += [f"left after the next start: {name}" for name in leftovers(home)
                         if not name.startswith(list_prefix)]
            if len(list_writes) > 1:
                problems.append(f"writes of the list left after the next start: {list_writes}")
    finally:
        server.stdin.close()
        server.wait()
    print(f"waiting: {len(given)} addresses given in {batches} lists, {lists_finished} lists "
          f"worked through across kills")
    return kills, 0, problems


def temporary_prefix(name):
    """How the program names a file's temporary copy: ".tovrin-" and the name's FNV-1a hash."""
    digest = 2166136261
    for byte in name.encode("utf-8"):
        digest = ((digest ^ byte) * 16777619) % 2**32
    return f".tovrin-{digest:08x}-"


def waiting_addresses(path):
    """The addresses Waiting.txt holds; raises ValueError when its last line is cut off."""
    if not os.path.exists(path):
        return []
    data = open(path, "rb").read()
    if data and not data.endswith(b"\n"):
        raise ValueError(f"{path}: the last line is cut off")
    return data.decode("utf-8").splitlines()


def check_waiting(home, waiting_file, given):
    try:
        waiting = waiting_addresses(waiting_file)
        history = parse_ini(os.path.join(home, "History.ini"))
    except ValueError as error:
        return [str(error)]
    problems = [f"waiting, never given: {address}" for address in waiting if address not in given]
    saved = {keys.get("原文链接"): keys for keys in history.values()}
    for address in given:
        if address in waiting:
            continue
        if address not in saved:
            problems.append(f"lost: {address} neither waits nor is in the history")
        elif saved[address].get("文件齐全") != "1":
            problems.append(f"lost: {address} no longer waits but its files are not all saved")
    return problems


def check_get(home, completed, expected):
    problems = []
    try:
        parse_ini(os.path.join(home, "setup.ini"))
        history = parse_ini(os.path.join(home, "History.ini"))
    except ValueError as error:
        return [str(error)]
    for name, keys in history.items():
        missing = [key for key in HISTORY_KEYS if key not in keys]
        if missing:
            problems.append(f"history entry {name} lacks {missing}")
    for title in completed:
        if title not in history:
            problems.append(f"the saved article {title} is not in the history")
    root = os.path.join(home, "Tovrin")
    for title in os.listdir(root) if os.path.isdir(root) else []:
        images = os.path.join(root, title, "Images")
        for index, digest in enumerate(expected, start=1):
            path = os.path.join(images, f"{index:05d}.jpeg")
            if os.path.exists(path) and hashlib.sha256(open(path, "rb").read()).hexdigest() != digest:
                problems.append(f"{path} is not what the server sent")
        page = os.path.join(root, title, f"{title}.html")
        if os.path.exists(page) and not open(page, "rb").read().rstrip().endswith(b"</html>"):
            problems.append(f"{page} is cut off")
    return problems


def run_settings(args, rng, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    writer = os.path.join(args.build, "tests", "app", "shell", "settings_writer")
    kills = 0
    problems = []
    while kills < args.kills and not problems:
        killed, _ = kill_at_random([writer, home], dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                                   0.5, rng)
        kills += killed
        try:
            setup = parse_ini(os.path.join(home, "setup.ini")).get("Setup", {})
        except ValueError as error:
            problems.append(str(error))
            break
        if "下载线程数" in setup:
            generation = int(setup["下载线程数"]) - 1  # g % 10
            folder = re.search(r"g(\d)$", setup.get(SETUP_KEYS["folder"], ""))
            on = "1" if generation % 2 else "0"
            if not folder or int(folder.group(1)) != generation % 5:
                problems.append(f"folder of another generation than {generation}: {setup}")
            for key in ("watch", "action", "updates", "sound", "open"):
                if setup.get(SETUP_KEYS[key]) != on:
                    problems.append(f"{key} of another generation than {generation}: {setup}")
        start_next(args.build, home)
        problems += [f"left after the next start: {name}" for name in leftovers(home)]
    return kills, 0, problems


def folder_digests(folder):
    """Every file under the folder (relative path: SHA-256), our installation folders apart."""
    found = {}
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".pellmoor-")]
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return found


def whole_export(kind, path):
    """Whether the file is a whole document of its kind (its last bytes are its end mark)."""
    data = open(path, "rb").read()
    if kind == "pdf":
        return data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF")
    if kind == "gif":
        return data.startswith(b"GIF89a") and data.endswith(b";")
    try:
        with zipfile.ZipFile(path) as z:
            return z.testzip() is None and "word/document.xml" in z.namelist()
    except zipfile.BadZipFile:
        return False


def run_export(args, rng, work):
    """`Tovrin export` killed anywhere: the target is absent, the old one, or whole; what a killed
    export left is gone after the next export of that file."""
    pictures = []
    for i in range(12):
        path = os.path.join(work, f"p{i:02d}.ppm")
        with open(path, "wb") as f:  # a plain picture Qt reads without plugins
            f.write(b"P6 320 240 255\n" + bytes(rng.randrange(256) for _ in range(320 * 240 * 3)))
        pictures.append(path)
    out_folder = os.path.join(work, "out")
    os.makedirs(out_folder)
    tovrin = os.path.join(args.build, "bin", "Tovrin")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    kills = ended = 0
    problems = []
    longest = {}
    for kind in ("pdf", "gif", "docx"):
        started = time.monotonic()
        subprocess.run([tovrin, "export", kind, os.path.join(work, "ref." + kind)] + pictures,
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        longest[kind] = 1.2 * (time.monotonic() - started)
    while kills < args.kills and not problems:
        kind = rng.choice(("pdf", "gif", "docx"))
        target = os.path.join(out_folder, "合成." + kind)
        killed, code = kill_at_random([tovrin, "export", kind, target] + pictures, env,
                                      longest[kind], rng)
        kills += killed
        ended += not killed
        if os.path.exists(target) and not whole_export(kind, target):
            problems.append(f"{target} is not a whole {kind} after a kill")
        if not killed and (code != 0 or not os.path.exists(target)):
            problems.append(f"an export that ended by itself failed ({code})")
    # One export of each file more: nothing a killed one left survives it.
    for kind in ("pdf", "gif", "docx"):
        subprocess.run([tovrin, "export", kind, os.path.join(out_folder, "合成." + kind)] +
                       pictures, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    problems += [f"left after the next export: {n}" for n in leftovers(out_folder)]
    return kills, ended, problems


def run_update(args, rng, work):
    """Pellmoor's installation of a signed update, killed anywhere; after the recovery Pellmoor
    runs first, the program folder must be wholly the old version or wholly the new one."""
    runner = os.path.join(args.build, "tests", "updater", "install_runner")
    key = os.path.join(args.build, "tests", "updater", "update-test-key.pem")
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"],
                         capture_output=True, check=True).stdout
    public_hex = der[-32:].hex()
    template = os.path.join(work, "template")
    os.makedirs(os.path.join(template, "lib"))
    old_bytes = lambda name: (f"old {name} " * 4000).encode()
    new_bytes = lambda name: (f"new {name} " * 5000).encode()
    names = [f"f{i:03d}" for i in range(120)] + [f"lib/l{i:02d}.so" for i in range(30)]
    for name in names:
        with open(os.path.join(template, name), "wb") as f:
            f.write(old_bytes(name))
    archive = os.path.join(work, "tovrin-2.80.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for name in names + [f"added/a{i:02d}" for i in range(20)]:
            z.writestr(name, new_bytes(name))
    subprocess.run(["bash", os.path.join(os.path.dirname(__file__), "sign-update.sh"), "sign", key,
                    archive, "2.80"], check=True, stdout=subprocess.DEVNULL)
    program = os.path.join(work, "program")
    shutil.copytree(template, program)
    old_state = folder_digests(program)
    started = time.monotonic()
    subprocess.run([runner, program, archive, "2.80", public_hex], check=True)
    longest = 1.2 * (time.monotonic() - started)
    new_state = folder_digests(program)
    kills = ended = 0
    outcome = {"old": 0, "new": 0}
    problems = []
    while kills < args.kills and not problems:
        shutil.rmtree(program)
        shutil.copytree(template, program)
        killed, code = kill_at_random([runner, program, archive, "2.80", public_hex], os.environ,
                                      longest, rng)
        kills += killed
        ended += not killed
        subprocess.run([runner, "--recover", program], check=True, stdout=subprocess.DEVNULL)
        state = folder_digests(program)
        if state == old_state:
            outcome["old"] += 1
        elif state == new_state:
            outcome["new"] += 1
        else:
            mixed = sorted(name for name in set(state) | set(new_state)
                           if state.get(name) not in (old_state.get(name), new_state.get(name)))
            problems.append(f"a half-updated folder after a kill: {mixed[:5]}")
        if not killed and code == 0 and state != new_state:
            problems.append("an installation that ended well left the old version")
        problems += [f"left after recovery: {n}" for n in os.listdir(program)
                     if n.startswith(".pellmoor-")]
    print(f"update: after the kills {outcome['old']} folders were the old version, "
          f"{outcome['new']} the new one")
    return kills, ended, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--mode", choices=("get", "settings", "export", "update", "waiting"),
                        default="get")
    parser.add_argument("--kills", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="tovrin-kill-")
    started = time.monotonic()
    try:
        runner = {"get": run_get, "settings": run_settings, "export": run_export,
                  "update": run_update, "waiting": run_waiting}[args.mode]
        kills, completed, problems = runner(args, rng, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{args.mode}: {kills} kills, {completed} runs that ended by themselves, "
          f"{time.monotonic() - started:.0f} s, {len(problems)} problems")
    for problem in problems[:20]:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
