#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The project's authors
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Whole processes side by side: vservice's tools against a peer or a floor, in A/B pairs.

    bench/compare.py [--build DIR] [--sizes real,1000,10000,50000] [--reps N] [--work DIR]

For each corpus (the real one under shared/corpus, and synthetic ones of the given sizes, made
once with gen-synthetic and kept in the work folder) it measures, as medians of interleaved pairs:

- a full build (vbuildcadra5 --noincremental) against update-desktop-database on a copy of the
  same applications folder;
- a build after one desktop file changed (its name, or only a comment) and after mimeapps.list changed
  (its text/plain default, or only a comment), against a full build;
- vservice-query --preferred and --mimetype against a bare Qt program (bench_bareqt) built with
  the same flags;
- vservice-open --print of a text file against vservice-query --preferred text/plain, the same
  question without the file's type and the command line.

Every program of the corpora is stood in for (stub-programs), so TryExec keeps the entries. Prints
one row per pair: both medians, both peak resident sets, and the ratio. Use a Release build.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
CORPUS = os.environ.get("VSERVICE_CORPUS_DIR", os.path.join(os.path.dirname(TOP), "shared", "corpus"))


SPAWN = None  # bench_spawn, found in the build tree


def run(argv, env):
    """Runs argv to its end through bench_spawn; returns (seconds, peak resident KiB).

    A failure stops the bench."""
    proc = subprocess.run([SPAWN] + argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if proc.returncode != 0:
        sys.exit(f"compare: {' '.join(argv)} exited {proc.returncode}")
    seconds, peak = proc.stdout.split()
    return float(seconds), int(peak)


class Corpus:
    def __init__(self, name, tree, menu_prefix, work):
        self.name, self.tree = name, tree
        self.home = os.path.join(work, "home-" + name)
        shutil.rmtree(self.home, ignore_errors=True)
        for d in ("data", "cache", "config", "sysmime"):
            os.makedirs(os.path.join(self.home, d))
        os.symlink("/usr/share/mime", os.path.join(self.home, "sysmime", "mime"))
        shutil.copy(os.path.join(tree, "config", "mimeapps.list"), os.path.join(self.home, "config"))
        self.apps = os.path.join(tree, "share", "applications")
        self.files = sum(len([f for f in fs if f.endswith(".desktop")]) for _, _, fs in os.walk(self.apps))
        # update-desktop-database writes its cache into the folder, so it gets a copy of its own.
        self.udd_apps = os.path.join(work, "udd-" + name)
        shutil.rmtree(self.udd_apps, ignore_errors=True)
        shutil.copytree(self.apps, self.udd_apps, symlinks=True)
        self.env = {
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_DATA_DIRS": os.path.join(tree, "share") + ":" + os.path.join(self.home, "sysmime"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CONFIG_DIRS": os.path.join(tree, "etc", "xdg"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_MENU_PREFIX": menu_prefix,
            "LANG": "C.UTF-8",
            "PATH": os.path.join(work, "bin-" + name) + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
        }
        # A desktop file to edit for the one-change rebuild: the first in sorted order.
        for root, dirs, fs in os.walk(self.apps):
            dirs.sort()
            picks = sorted(f for f in fs if f.endswith(".desktop"))
            if picks:
                self.victim = os.path.join(root, picks[0])
                break


def stubbed_real(work):
    tree, bindir = os.path.join(work, "real"), os.path.join(work, "bin-real")
    if not os.path.isdir(tree):
        subprocess.run([sys.executable, os.path.join(CORPUS, "stub-programs"), "--rewrite-absolute", tree, bindir,
                        os.path.join(CORPUS, "real")], check=True, stdout=subprocess.DEVNULL)
        shutil.copytree(os.path.join(CORPUS, "real", "config"), os.path.join(tree, "config"))
    return Corpus("real", tree, "gnome-", work)


def synthetic(work, count):
    name = f"syn{count}"
    tree, bindir = os.path.join(work, name), os.path.join(work, "bin-" + name)
    if not os.path.isfile(os.path.join(tree, "SYNTHETIC.txt")):
        shutil.rmtree(tree, ignore_errors=True)
        print(f"generating {count} synthetic desktop files in {tree} ...", file=sys.stderr)
        subprocess.run([sys.executable, os.path.join(CORPUS, "gen-synthetic"), "--count", str(count), "--seed", "1",
                        "--mime-dir", "/usr/share/mime", tree], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, os.path.join(CORPUS, "stub-programs"), bindir, tree], check=True,
                       stdout=subprocess.DEVNULL)
    return Corpus(name, tree, "synthetic-", work)


def touch_append(path, line):
    with open(path, "a", encoding="utf-8") as f:
        f.write(line)


def toggle_line(path, prefix, edit):
    """Swaps the first line starting with prefix for edit(line), or back: a change the database must show."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        if line.startswith(prefix) or line.startswith("#" + prefix):
            original = TOGGLED.setdefault((path, prefix), line)
            lines[i] = edit(original) if line == original else original
            break
    else:
        sys.exit(f"compare: no line starting with {prefix} in {path}")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


TOGGLED = {}


def pairs(reps, first, second, before=None):
    """Interleaves reps runs of first and second (alternating which goes first); medians and peaks."""
    a, b = [], []
    for i in range(reps + 1):  # the first pair warms the caches and is not counted
        for which in ((0, 1) if i % 2 else (1, 0)):
            if before:
                before(which)
            t = first() if which == 0 else second()
            if i:
                (a if which == 0 else b).append(t)
    return (statistics.median(x for x, _ in a), max(m for _, m in a),
            statistics.median(x for x, _ in b), max(m for _, m in b))


def row(label, result, names):
    ta, ma, tb, mb = result
    print(f"| {label} | {ta * 1e3:.1f} ms, {ma / 1024:.1f} MB | {names}: {tb * 1e3:.1f} ms, {mb / 1024:.1f} MB "
          f"| {ta / tb:.2f}x |", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(TOP, "build"), help="the build tree (default build/)")
    ap.add_argument("--sizes", default="real,1000,10000", help="corpora: real and synthetic counts")
    ap.add_argument("--reps", type=int, default=0, help="pairs per row (default by size)")
    ap.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "vservice-compare"),
                    help="where corpora and homes are kept between runs")
    args = ap.parse_args()
    tool = lambda name: os.path.join(args.build, "bin", name) if os.path.exists(
        os.path.join(args.build, "bin", name)) else next(
        os.path.join(r, name) for r, _, fs in os.walk(args.build) if name in fs)
    global SPAWN
    build, query, opener, bare, SPAWN = (tool(n) for n in ("vbuildcadra5", "vservice-query", "vservice-open",
                                                             "bench_bareqt", "bench_spawn"))
    udd = shutil.which("update-desktop-database")
    os.makedirs(args.work, exist_ok=True)

    print("| work | vservice | reference | ratio |\n|---|---|---|---|")
    for size in args.sizes.split(","):
        c = stubbed_real(args.work) if size == "real" else synthetic(args.work, int(size))
        reps = args.reps or (11 if c.files < 2000 else 5 if c.files < 20000 else 3)
        full = lambda: run([build, "--noincremental"], c.env)
        incremental = lambda: run([build], c.env)
        label = f"{c.name} ({c.files} files)"
        if udd:
            row(f"full build, {label}", pairs(reps, full, lambda: run([udd, "-q", c.udd_apps], c.env)),
                "update-desktop-database")
        else:
            print(f"| full build, {label} | | update-desktop-database not installed | |")
        counter = [0]

        def comment(path, which):
            if which == 0:  # only the incremental build is given a change to take in
                counter[0] += 1
                touch_append(path, f"\n# bench change {counter[0]}\n")

        def edit(path, prefix, how, which):
            if which == 0:
                toggle_line(path, prefix, how)
        prefs = os.path.join(c.home, "config", "mimeapps.list")
        # A comment leaves every record as it was; a new name or a removed default does not.
        row(f"rebuild after one desktop file's name changed, {label}",
            pairs(reps, incremental, full, lambda w: edit(c.victim, "Name=", lambda l: l + " (edited)", w)),
            "own full build")
        row(f"rebuild after a comment added to one desktop file, {label}",
            pairs(reps, incremental, full, lambda w: comment(c.victim, w)), "own full build")
        row(f"rebuild after mimeapps.list's text/plain default removed, {label}",
            pairs(reps, incremental, full, lambda w: edit(prefs, "text/plain=", lambda l: "#" + l, w)),
            "own full build")
        row(f"rebuild after a comment added to mimeapps.list, {label}",
            pairs(reps, incremental, full, lambda w: comment(prefs, w)), "own full build")
        full()
        for option in ("--preferred", "--mimetype"):
            row(f"vservice-query {option} text/plain, {label}",
                pairs(reps * 2, lambda: run([query, option, "text/plain"], c.env),
                      lambda: run([bare, option, "text/plain"], c.env)), "bare Qt")
        text = os.path.join(c.home, "notes.txt")
        with open(text, "w", encoding="utf-8") as f:
            f.write("plain text\n")
        row(f"vservice-open --print notes.txt, {label}",
            pairs(reps * 2, lambda: run([opener, "--print", text], c.env),
                  lambda: run([query, "--preferred", "text/plain"], c.env)), "vservice-query --preferred")


if __name__ == "__main__":
    main()
