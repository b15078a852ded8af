"""The faults runner behind scripts/faults: plants the faults of tests/faults/*.faults one at a time in a scratch copy of the tree and runs the tests each names, twice.

Usage: scripts/faults [--ci] [--share N] [--budget SECONDS] [--build KIND] [NAME|FILE...]
       scripts/faults --check          the list is well formed, every fault's lines are found, docs/faults.md agrees
       scripts/faults --write-docs     writes docs/faults.md from the list
       scripts/faults --list           names each fault, its file and its build

With no NAME or FILE every fault is planted. A NAME picks that fault; a FILE (a path from the top of the tree)
picks every fault planted in it. --ci picks the faults in the files the last commit changed, plus a share of the
rest chosen by the commit: one in N (default 4), ranked by a hash of the commit and the fault's name, so each
commit plants another share and every fault comes round. --budget stops planting once that many seconds have
gone since the start (the ones not reached are named, and do not fail the run): no build is made once it is
spent, the trixie root is entered only with half of it left, and the root's own run gets what remains. With --ci
the changed files' faults come first, whatever their builds. --build picks the faults of one build (default,
sdl2, web, asan, trixie).

A fault is caught only when the tests it names pass on the tree as it is and fail, both times, with it planted.
The run fails when one is not caught, when its lines are not found exactly once, when it does not build, or when
its tests match no test. The scratch copy and its builds live in build/faults/ and are kept for the next run;
warnings are not errors there, since a planted fault may well warn.
"""

import argparse
import fcntl
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import textwrap
import time

TOP = pathlib.Path(__file__).resolve().parent.parent.parent
LIST_DIR = TOP / "tests" / "faults"
DOCS = TOP / "docs" / "faults.md"
SCRATCH = TOP / "build" / "faults"
STARTED = time.monotonic()
BUILDS = ("default", "sdl2", "web", "asan", "trixie")
FIELDS = ("fault", "what", "seen", "file", "build", "tests")


class ListError(Exception):
    pass


class Fault:
    def __init__(self, source, line):
        self.source = source  # the .faults file and the line its entry starts on
        self.line = line
        self.fields = {}
        self.before = []
        self.after = []

    def __getattr__(self, name):
        if name in FIELDS:
            return self.fields.get(name, "")
        raise AttributeError(name)

    def where(self):
        return f"{self.source.relative_to(TOP)}:{self.line}"

    def area(self):
        return self.source.stem


def parse(path):
    """The entries of one .faults file, in order."""
    faults = []
    fault = None
    block = None  # None, "before" or "after"
    for number, raw in enumerate(path.read_text().split("\n"), 1):
        line = raw.rstrip("\r")
        if fault is None:
            if line == "" or line.startswith("#"):
                continue
            if not line.startswith("fault:"):
                raise ListError(f"{path.relative_to(TOP)}:{number}: an entry starts with 'fault:', not {line!r}")
            fault = Fault(path, number)
        if line == "===":
            check_entry(fault)
            faults.append(fault)
            fault = None
            block = None
        elif line == "--- as it is":
            block = "before"
        elif line == "+++ with the fault":
            if block != "before":
                raise ListError(f"{fault.where()}: '+++ with the fault' comes after '--- as it is'")
            block = "after"
        elif block is not None:
            getattr(fault, block).append(line)
        else:
            key, sep, value = line.partition(":")
            if not sep or key not in FIELDS:
                raise ListError(f"{path.relative_to(TOP)}:{number}: no field {key!r} (fields: {', '.join(FIELDS)})")
            if key in fault.fields:
                raise ListError(f"{path.relative_to(TOP)}:{number}: {key} given twice")
            fault.fields[key] = value.strip()
    if fault is not None:
        raise ListError(f"{fault.where()}: the entry has no '===' at its end")
    return faults


def check_entry(fault):
    missing = [f for f in FIELDS if not fault.fields.get(f)]
    if missing:
        raise ListError(f"{fault.where()}: missing {', '.join(missing)}")
    if not re.fullmatch(r"[a-z0-9]+(-[a-z0-9]+)*", fault.fault):
        raise ListError(f"{fault.where()}: the name {fault.fault!r} is not lower case words joined by hyphens")
    if fault.build not in BUILDS:
        raise ListError(f"{fault.where()}: build {fault.build!r} is none of {', '.join(BUILDS)}")
    if not fault.before:
        raise ListError(f"{fault.where()}: no lines under '--- as it is'")
    if fault.before == fault.after:
        raise ListError(f"{fault.where()}: the fault changes nothing")
    try:
        re.compile(fault.tests)
    except re.error as e:
        raise ListError(f"{fault.where()}: tests is no regular expression: {e}")


def load():
    faults = []
    for path in sorted(LIST_DIR.glob("*.faults")):
        faults.extend(parse(path))
    seen = {}
    for f in faults:
        if f.fault in seen:
            raise ListError(f"{f.where()}: the name {f.fault} is also {seen[f.fault].where()}'s")
        seen[f.fault] = f
    return faults


def planted(text, fault):
    """The file's text with the fault in it; ListError unless its lines are found exactly once."""
    lines = text.split("\n")
    n = len(fault.before)
    hits = [i for i in range(len(lines) - n + 1) if lines[i : i + n] == fault.before]
    if len(hits) != 1:
        found = "not found" if not hits else f"found {len(hits)} times"
        raise ListError(f"{fault.where()}: {fault.fault}: its lines are {found} in {fault.file}")
    i = hits[0]
    return "\n".join(lines[:i] + fault.after + lines[i + n :])


def check_lines(faults, tree):
    errors = []
    for f in faults:
        path = tree / f.file
        if not path.is_file():
            errors.append(f"{f.where()}: {f.fault}: no file {f.file}")
            continue
        try:
            planted(path.read_text(), f)
        except ListError as e:
            errors.append(str(e))
    return errors


# The docs' page, written from the list: one section an area, one item a fault.
def caught_by(tests):
    """A tests pattern for the docs: each of its top-level alternatives a code span of its own, so that a long
    alternation wraps between them and no line of docs/faults.md outgrows the docs' limit."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(tests):
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == "|" and depth == 0 and (i == 0 or tests[i - 1] != "\\"):
            parts.append(tests[start:i])
            start = i + 1
    parts.append(tests[start:])
    spans = [f"`{p}`" for p in parts]
    return spans[0] if len(spans) == 1 else ", ".join(spans[:-1]) + " or " + spans[-1]


def docs_text(faults):
    out = [
        "# Faults the suite is proven against",
        "",
        "Written by `scripts/faults --write-docs` from the list in [tests/faults/](../tests/faults/README.md); "
        "the `faults_list`",
        "test fails when the two differ. Each fault below is planted by `scripts/faults` in a scratch copy of the "
        "tree,",
        "and the tests it names must pass without it and fail, twice, with it. CI plants the faults of the files "
        "the",
        "last commit changed and a share of the rest ([testing.md](testing.md#planted-faults)).",
    ]
    areas = {}
    for f in faults:
        areas.setdefault(f.area(), []).append(f)
    for area, items in areas.items():
        out += ["", f"## {area}", ""]
        for f in items:
            text = f"**{f.what.rstrip('.')}.** {f.seen[0].upper() + f.seen[1:]}. Planted in `{f.file}`"
            text += f" ({f.build} build); caught by {caught_by(f.tests)} (`{f.fault}`)."
            out += textwrap.wrap(text, 116, initial_indent="- ", subsequent_indent="  ", break_long_words=False,
                                 break_on_hyphens=False)
    return "\n".join(out) + "\n"


def run(command, log, cwd=TOP, env=None, quiet=False):
    """Runs a command with its output appended to the log; its exit status. A quiet one (a test run)
    runs at the normal scheduling class inside CI's lanes (see quiet_slots)."""
    with open(log, "a") as out:
        out.write(f"\n$ {' '.join(str(c) for c in command)}\n")
        out.flush()
        return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, env=env,
                              preexec_fn=normal_class if quiet else None).returncode


def tree_files():
    """Every file git knows or would add, as it is now (as scripts/test copies the tree)."""
    try:
        listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=TOP,
                                check=True, capture_output=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        listed = [str(p.relative_to(TOP)) for p in TOP.rglob("*") if p.is_file()
                  and not str(p.relative_to(TOP)).startswith(("build/", "node_modules/", ".git/"))]
    return [f for f in listed if f and (TOP / f).is_file()]


def sync_scratch(tree):
    """The scratch tree made like this one: files copied only where they differ, so builds stay incremental."""
    tree.mkdir(parents=True, exist_ok=True)
    wanted = set(tree_files())
    for name in wanted:
        src, dst = TOP / name, tree / name
        if dst.is_file() and dst.stat().st_size == src.stat().st_size and dst.read_bytes() == src.read_bytes():
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        # A fresh time, never the source's: a run stopped with a fault planted left the file newer than this
        # copy, and builds made from it; with the source's older time the build would keep them, fault and all.
        shutil.copyfile(src, dst)
        shutil.copymode(src, dst)
    for dst in list(tree.rglob("*")):
        rel = str(dst.relative_to(tree))
        if dst.is_file() and not rel.startswith(("build/", "node_modules/")) and rel not in wanted:
            dst.unlink()


class Build:
    """One build of the scratch tree and its CTest tests."""

    def __init__(self, kind, tree, log, windows):
        self.kind = kind
        self.tree = tree
        self.log = log
        self.windows = windows  # the default build has the Windows programs and their tests
        self.dir = tree / "build" / kind
        self.stale = False  # its binaries made from a tree that held a fault since

    def configure(self):
        presets = {"default": "default", "sdl2": "sdl2", "web": "web", "asan": "asan"}
        flags = ["-DSEEKER_BUILD_TESTS=ON", "-DSEEKER_WARNINGS_AS_ERRORS=OFF"]
        if self.kind == "default":
            exe = self.tree / "build/mingw/src/seeker.exe"
            exe32 = self.tree / "build/mingw32/src/seeker.exe"
            flags += [f"-DSEEKER_WINDOWS_EXE={exe if self.windows else ''}",
                      f"-DSEEKER_WINDOWS32_EXE={exe32 if self.windows else ''}"]
        if self.kind == "web":
            flags = ["-DSEEKER_WARNINGS_AS_ERRORS=OFF"]
            if not (self.tree / "node_modules").is_dir() and (TOP / "node_modules").is_dir():
                shutil.copytree(TOP / "node_modules", self.tree / "node_modules", symlinks=True)
        return run(["cmake", "--preset", presets[self.kind]] + flags, self.log, cwd=self.tree) == 0

    def build(self):
        # Inside CI's lanes a build holds one quiet slot, one job at the normal class: a core of its own,
        # where at the idle class beside the suite's builds it would get next to none.
        env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="1") if os.environ.get("SEEKER_FAULTS_SLOTS") else None
        with quiet_slots(one=True):
            if self.kind == "default" and self.windows:
                for preset in ("mingw", "mingw32"):
                    if run(["cmake", "--preset", preset], self.log, cwd=self.tree) != 0:
                        return False
                    if run(["cmake", "--build", "--preset", preset], self.log, cwd=self.tree, env=env,
                           quiet=True) != 0:
                        return False
            return run(["cmake", "--build", str(self.dir)], self.log, cwd=self.tree, env=env, quiet=True) == 0

    def tests_named(self, regex):
        """The number of each test the regex matches (none where ctest cannot read the pattern)."""
        listed = subprocess.run(["ctest", "--test-dir", str(self.dir), "-N", "-R", regex], capture_output=True,
                                text=True).stdout
        return [int(m.group(1)) for m in re.finditer(r"^\s*Test\s+#(\d+): \S+", listed, re.M)]

    def test(self, regex=None, numbers=()):
        """True when every test the regex names, or every test of those numbers, passes; false when none is named."""
        if regex is None and not numbers:
            return False  # "-I 0,0,0" alone would run every test
        # The cores this process may run on (taskset's), not the machine's.
        cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
        jobs = os.environ.get("SEEKER_FAULTS_JOBS", str(cores))
        # By number, "-I 0,0,0,N,...": the range from 0 to 0 holds no test, then come the numbers.
        which = ["-R", regex] if regex is not None else ["-I", ",".join(["0", "0", "0"] + [str(n) for n in numbers])]
        with quiet_slots():
            return run(["ctest", "--test-dir", str(self.dir), *which, "-j", jobs, "--output-on-failure",
                        "--no-tests=error"], self.log, cwd=self.tree, quiet=True) == 0


class quiet_slots:
    """Inside CI's lanes (SEEKER_FAULTS_SLOTS, the steps' folder of scripts/steps.sh), a test run holds every
    slot there, in the order quiet_slot takes them, and a build one slot: each runs at the normal scheduling
    class, so no timing case of any lane shares a core with it, and the lanes' idle work gives way to it.
    Elsewhere it does nothing."""

    def __init__(self, one=False):
        self.one = one  # one slot, the first free one (as quiet_slot without --all), not every slot

    def __enter__(self):
        self.held = []
        folder = os.environ.get("SEEKER_FAULTS_SLOTS")
        if not folder:
            return self
        cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
        paths = [os.path.join(folder, f"slot-{i}") for i in range(1, cores + 1)]
        if not self.one:
            for path in paths:
                slot = open(path, "a")
                fcntl.flock(slot, fcntl.LOCK_EX)
                self.held.append(slot)
            return self
        while True:
            for path in paths:
                slot = open(path, "a")
                try:
                    fcntl.flock(slot, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    slot.close()
                    continue
                self.held.append(slot)
                return self
            time.sleep(1)

    def __exit__(self, *exc):
        for slot in reversed(self.held):
            slot.close()  # closing the file lets its lock go
        return False


def normal_class():
    """In the child, before exec: the normal scheduling class, whatever the runner's own."""
    if os.environ.get("SEEKER_FAULTS_SLOTS") and hasattr(os, "sched_setscheduler"):
        os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))


def select(faults, args):
    """The faults to plant, in order, and the names of those to plant first (the changed files', with --ci)."""
    chosen = faults
    if args.build:
        chosen = [f for f in chosen if f.build == args.build]
    if args.which:
        names = {f.fault for f in faults}
        files = {f.file for f in faults}
        for w in args.which:
            if w not in names and w not in files:
                raise ListError(f"no fault is named {w}, and none is planted in a file of that name")
        chosen = [f for f in chosen if f.fault in args.which or f.file in args.which]
    if args.ci:
        commit = git("rev-parse", "HEAD") or "none"
        changed = set((git("diff", "--name-only", "HEAD~1", "HEAD") or "").split("\n"))
        mine = [f for f in chosen if f.file in changed]
        rest = [f for f in chosen if f.file not in changed]
        rest.sort(key=lambda f: hashlib.sha256((commit + f.fault).encode()).hexdigest())
        share = -(-len(rest) // args.share)
        # In this order: a budget that runs out leaves the share's last ones, never the changed files' faults.
        chosen = mine + rest[:share]
        first = frozenset(f.fault for f in mine)
        print(f"scripts/faults: {len(mine)} in the files commit {commit[:12]} changed, and {share} of the other "
              f"{len(rest)} (one in {args.share})", flush=True)
        return chosen, first
    return chosen, frozenset()


def git(*words):
    try:
        return subprocess.run(["git", *words], cwd=TOP, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None


def plant_all(chosen, args, first=frozenset()):
    """Plants each fault of the builds here (not trixie); the results, as (fault, verdict, seconds).

    The faults named in `first` (the changed files' under --ci) are planted before all the others, whatever
    their builds, so a budget that runs out leaves only the others; each build is made when first needed."""
    tree = SCRATCH / "tree"
    log = SCRATCH / "faults.log"
    SCRATCH.mkdir(parents=True, exist_ok=True)
    log.write_text("")
    print(f"scripts/faults: the scratch tree is {tree.relative_to(TOP)}; every command's output goes to "
          f"{log.relative_to(TOP)}", flush=True)
    sync_scratch(tree)
    results = []
    windows = any(f.file.startswith("platforms/win32/") for f in chosen if f.build == "default")
    builds = {}  # kind: its Build once made, or None where the tree as it is does not build
    passed = {kind: set() for kind in BUILDS}  # the tests each build has seen pass without a fault
    groups = [[f for f in chosen if f.fault in first], [f for f in chosen if f.fault not in first]]
    for group in groups:
        for kind in BUILDS:
            mine = [f for f in group if f.build == kind]
            if not mine or kind == "trixie":
                continue
            if spent(args):
                # A build costs minutes: none once the budget is gone.
                results += [(f, "not reached", 0) for f in mine]
                continue
            started = time.monotonic()
            if kind not in builds:
                build = Build(kind, tree, log, windows)
                builds[kind] = build if build.configure() and build.build() else None
            build = builds[kind]
            if build is None:
                results += [(f, f"the {kind} build of the tree as it is failed (see {log})", 0) for f in mine]
                continue
            print(f"scripts/faults: {kind} build ready ({time.monotonic() - started:.0f} s)", flush=True)
            for f in mine:
                if spent(args):
                    results.append((f, "not reached", 0))
                    continue
                results.append(plant_checked(f, build, tree, log, passed[kind]))
                fault, verdict, seconds = results[-1]
                print(f"  {'caught' if verdict == 'caught' else 'FAILED'}  {fault.fault} ({seconds:.0f} s)"
                      f"{'' if verdict == 'caught' else ': ' + verdict}", flush=True)
    return results


def spent(args, share=1.0):
    """True once that share of the budget (none: no budget) has gone since the start."""
    return bool(args.budget) and time.monotonic() - STARTED > args.budget * share


def plant_checked(fault, build, tree, log, passed):
    """Plants one fault once the tests it names have passed without it; `passed` holds the tests that have.

    Each fault's tests are tried just before it is planted, not all at the start: what a budget leaves unplanted
    costs nothing. They are picked by number, not by one pattern joined from the faults': CTest's regular
    expressions take no "(?:" and nine groups at most, and one it cannot compile names no test, which a plain
    ctest run reports with status 0."""
    started = time.monotonic()
    named = build.tests_named(fault.tests)
    if not named:
        return fault, f"its tests ({fault.tests}) match no test of the {build.kind} build", 0
    untried = sorted(set(named) - passed)
    if untried:
        # A test that fails anyway proves nothing. The last fault's file is back as it is, but its binaries
        # still hold the fault until they are made again.
        if build.stale and not build.build():
            return fault, f"the {build.kind} build of the tree as it is failed (see {log})", 0
        build.stale = False
        if not build.test(numbers=untried):
            return fault, f"its tests fail in the {build.kind} build without the fault (see {log})", 0
        passed.update(untried)
    fault, verdict, _ = plant_one(fault, build, tree, log)
    return fault, verdict, time.monotonic() - started


def plant_one(fault, build, tree, log):
    started = time.monotonic()
    path = tree / fault.file
    original = path.read_text()
    try:
        path.write_text(planted(original, fault))
    except ListError as e:
        return fault, str(e), 0
    try:
        with open(log, "a") as out:
            out.write(f"\n==== {fault.fault}: planted in {fault.file}\n")
        if not build.build():
            return fault, "the tree does not build with it planted", time.monotonic() - started
        for attempt in (1, 2):
            if build.test(fault.tests):
                return fault, f"its tests passed with it planted (run {attempt})", time.monotonic() - started
        return fault, "caught", time.monotonic() - started
    finally:
        path.write_text(original)
        build.stale = True


def plant_in_root(chosen, args):
    """The trixie faults: this script again inside a fresh Debian 13 root, given a copy of the tree."""
    if not chosen:
        return []
    # A root costs minutes before its first fault: only with most of the budget left.
    if spent(args, 0.5):
        return [(f, "not reached", 0) for f in chosen]
    names = [f.fault for f in chosen]
    copy = SCRATCH / "root-tree"
    if copy.exists():
        shutil.rmtree(copy)
    for name in tree_files():
        (copy / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(TOP / name, copy / name)
    # Inside, what is left of the budget, counted from when the root's own run starts.
    budget = f"--budget {max(1, int(args.budget - (time.monotonic() - STARTED)))} " if args.budget else ""
    # The slots are held out here for the whole root run; inside, none is taken again.
    inner = ("unset SEEKER_FAULTS_SLOTS && cd /src && . scripts/deps.sh && ensure_needs \"${FAULTS_NEEDS[@]}\" \"${BUILD_NEEDS[@]}\" "
             "\"${NATIVE_TEST_NEEDS[@]}\" >&2 && python3 tests/faults/faults.py --inside-root " + budget + " ".join(names))
    started = time.monotonic()
    # The inner run's own lines say which faults it caught and which its budget left: they are passed on as
    # they come and read. Its build and its tests all inside the root: inside CI's lanes, the whole of it
    # holds the slots.
    caught, unreached = set(), set()
    with quiet_slots(), subprocess.Popen([str(TOP / "scripts/root"), "--copy", str(copy), "/src", "trixie", "bash",
                                          "-c", inner], cwd=TOP, stdout=subprocess.PIPE, text=True,
                                         preexec_fn=normal_class) as inside:
        for line in inside.stdout:
            print(line, end="", flush=True)
            words = line.split()
            if len(words) >= 2 and words[0] == "caught":
                caught.add(words[1])
            elif line.startswith("scripts/faults: ") and "more not planted" in line:
                unreached.update(line.partition(": ")[2].partition(": ")[2].split())
    shutil.rmtree(copy, ignore_errors=True)
    seconds = (time.monotonic() - started) / len(chosen)
    return [(f, "caught" if f.fault in caught else "not reached" if f.fault in unreached
             else "not caught in the trixie root (its lines above)", seconds) for f in chosen]


def main():
    parser = argparse.ArgumentParser(prog="scripts/faults", description=__doc__.split("\n")[0])
    parser.add_argument("which", nargs="*", metavar="NAME|FILE")
    parser.add_argument("--ci", action="store_true")
    parser.add_argument("--share", type=int, default=4)
    parser.add_argument("--build", choices=BUILDS)
    parser.add_argument("--budget", type=int, default=0, metavar="SECONDS")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--write-docs", action="store_true")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--inside-root", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.share < 1:
        parser.error("--share takes a whole number, at least 1")
    try:
        faults = load()
        if args.write_docs:
            DOCS.write_text(docs_text(faults))
            print(f"scripts/faults: wrote {DOCS.relative_to(TOP)} ({len(faults)} faults)")
            return 0
        if args.check:
            errors = check_lines(faults, TOP)
            if not DOCS.is_file() or DOCS.read_text() != docs_text(faults):
                errors.append(f"{DOCS.relative_to(TOP)} is not what the list gives: run scripts/faults --write-docs")
            for e in errors:
                print(e, file=sys.stderr)
            if not errors:
                print(f"scripts/faults: {len(faults)} faults, each found once where it is planted; "
                      f"{DOCS.relative_to(TOP)} agrees")
            return 1 if errors else 0
        if args.list:
            for f in faults:
                print(f"{f.fault}  {f.file}  ({f.build})")
            return 0
        chosen, first = select(faults, args)
        if args.inside_root:
            # Inside the root every fault is planted in its default build.
            for f in chosen:
                f.fields["build"] = "default"
            results = plant_all(chosen, args)
        else:
            results = plant_all(chosen, args, first) + plant_in_root([f for f in chosen if f.build == "trixie"],
                                                                     args)
    except ListError as e:
        print(f"scripts/faults: {e}", file=sys.stderr)
        return 1
    unreached = [f for f, v, _ in results if v == "not reached"]
    results = [r for r in results if r[1] != "not reached"]
    failed = [(f, v) for f, v, _ in results if v != "caught"]
    print(f"scripts/faults: {len(results) - len(failed)} of {len(results)} faults caught, each by both runs")
    if unreached:
        print(f"scripts/faults: {len(unreached)} more not planted, the budget of {args.budget} s spent: "
              + " ".join(f.fault for f in unreached))
    for f, verdict in failed:
        print(f"  not caught: {f.fault} ({f.where()}): {verdict}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
