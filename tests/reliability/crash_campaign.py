#!/usr/bin/env python3
"""Kills fontmend apply and fontmend restore at random moments of random sequences.

Usage: crash_campaign.py FONTMEND MAKE_SAMPLE [--sequences N] [--templates T]
                         [--kb K] [--seed S]
                         [--rename-walk | --error-walk [--walk-limit L] |
                          --flip-walk FLIP_LIBRARY]

Works on a generated installation (MAKE_SAMPLE) whose templates keep
references that the rewrite leaves alone, so that every Apply Fix rewrites
them again. Each sequence runs two to five operations on a fresh copy: mostly
Apply Fix, sometimes Restore, and between two operations that ended on their
own sometimes a replaced LIS.exe (a vendor update: the templates in place
then are the ones to restore from there on). Each operation is killed with
SIGKILL at a random moment of the time an undisturbed run takes, with even
odds. fontmend runs with its default number of threads, so kills also fall
while templates are prepared ahead of their swaps. After every kill it checks:
  - every template is byte for byte one of the states that whole rewrites of
    its original give (never a half-written file);
  - every template that is not the one to restore has that one in a backup
    folder.
At the end of each sequence the first undisturbed Restore must leave every
template as it was before the first Apply Fix whose rewrite was still in
place (reporting restoreDone, or restoreMismatch when there was nothing to
restore), the second must say restoreMismatch and change nothing, and no
.halvoran_ file may be left beside the templates or in a backup folder.
A kill counts only where the run ended by it, and a campaign without one
fails.

With --rename-walk it instead kills Apply Fix and Restore at each of their
renames in turn (strace stops the process on entering its Nth rename, so a
failing case replays), with one and with two threads, each followed by a
change a user might make (none, a copy of the cut-off run deleted or
replaced by a folder, a template edited or deleted) and then by Restore,
Apply Fix and Restore (strace's log must show runs it killed, and the
count of renames must not be empty). No outcome may say that a run is
waiting to be undone; an outcome that says the originals are back must be true of every
template that the user left alone, but for those it names; Apply Fix and
the Restore after it must succeed and give back what Apply Fix found.

With --error-walk it instead makes each I/O call of Apply Fix and of
Restore (on a folder that Apply Fix has just fixed) fail in turn, one
thread, one call per run: every fsync, write (with EIO and with ENOSPC),
rename and read, as an undisturbed run makes them (strace counts them per
system call and thread: -e inject=CALL:error=E:when=N, so a failing case
replays), but for the dynamic loader's reads of shared libraries. A class
with more than --walk-limit calls is walked in steps, its first and last
calls always. The run must end with exit status 0 and a success outcome in
exactly the state it promises (every template the rewrite an undisturbed
Apply Fix gives, or its original), or with exit status 1 and the outcome
or a message; a failed Apply Fix leaves every template it does not name
as its original. Every template stays its original or its rewrite; every
copy of a backup folder with a manifest has the manifest's original
digest. Then Restore (restoreMismatch only when the originals are all in
place), Apply Fix and Restore must succeed, each leaving the templates it
promises, and no .halvoran_ file may be left. The walk proves that it
failed calls: each run's strace log must show the one call it failed, with
the error asked for, and standard error nothing of strace's own (which is
no failure of fontmend's); at least one Apply Fix and one Restore must
end with exit status 1.

With --flip-walk it instead flips a byte of the file that Apply Fix or
Restore (on a folder that Apply Fix has just fixed) syncs, at each of their
fsync and fdatasync calls in turn, with one and two threads, through the
preloaded FLIP_LIBRARY (tests/helpers/flip_on_sync.c): what a failing disk
or a filter driver does to a file after the program wrote it and before it
reads it back. Archives are flipped in their middle, in the first central
directory name, in the first local header's name and at the end of the last
entry's data; other files in their middle. Each place once, so that the
program's read-back writes the file once more, and then, with one thread,
at that sync and the next, so that a copy or a rewrite written again is
flipped again and the run must stop, naming the template (or the backup
record: the manifest is read back before its rename too). The checks are
those of the error walk; besides, a run in which no file was flipped twice
must succeed, and one that stops says copyNotProven, rewriteNotProven or
manifestNotProven; a recovery file flipped twice ends the run with fixDone
whose message says the recovery data could not be written, none of it left. The walk proves that it flipped bytes: the loader may
not have refused the library; with one thread, each run's flip log must
name the file the counted run synced at that sync; with each operation and
number of threads some byte must be flipped, and some run must end with a
...NotProven outcome.
Then Restore, Apply Fix and Restore as in the error walk.

With --plan-walk it instead brings a folder into the states users leave
it in: finished runs, a Restore between them, then an Apply Fix or a
Restore killed at each of its renames in turn (strace, one and two
threads), then no change, a template edited, a copy of the newest
backup folder deleted or the newest finished backup folder renamed
"old_...". In each state what fontmend backups --json says Restore will
do (the backup it uses, those it passes through, or why it refuses) and
what fontmend record --json says of each backup must be what fontmend
restore --json then does; the record of the change in force (no backup
named) must call each template's original what restore then puts back,
and say no change is in force only where restore puts nothing back;
fontmend verify must say fixed exactly when apply --if-needed (on a copy
of the folder) writes nothing, and say fixed after it; the listing, the
records and verify must leave every file of the folder as it was.

Prints the number of sequences, operations, kills and every violation found.
Exit status 0 when there was none.
"""

import argparse
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def template_dir(root):
    return os.path.join(root, "files", "template")


def read_templates(root):
    folder = template_dir(root)
    out = {}
    for name in sorted(os.listdir(folder)):
        if name.lower().endswith(".tpf"):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read()
    return out


def sha(data):
    return hashlib.sha256(data).hexdigest()


def backup_folders(root):
    for store in ("Halvoran_LIS_Tools", "Halvoran_Maintenance"):
        base = os.path.join(root, store, "backups", "print")
        if os.path.isdir(base):
            for folder in sorted(os.listdir(base)):
                yield os.path.join(base, folder)


def backup_digests(root):
    digests = set()
    for folder in backup_folders(root):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    digests.add(sha(f.read()))
    return digests


def manifest_faults(root):
    """What is wrong with the backup folders that have a manifest: a manifest that cannot be read, a copy
    that is not there or lacks the manifest's original digest."""
    faults = []
    for folder in backup_folders(root):
        path = os.path.join(folder, "manifest.json")
        if not os.path.isfile(path):
            continue
        name = os.path.basename(folder)
        try:
            with open(path, "rb") as f:
                templates = json.loads(f.read())["templates"]
        except (ValueError, KeyError, TypeError) as e:
            faults.append(f"{name}/manifest.json cannot be read: {e}")
            continue
        for template, digests in sorted(templates.items()):
            copy = os.path.join(folder, template)
            if not os.path.isfile(copy):
                faults.append(f"{name}/{template} is missing")
                continue
            with open(copy, "rb") as f:
                if sha(f.read()) != digests.get("original"):
                    faults.append(f"{name}/{template} lacks the manifest's original digest")
    return faults


def document(stdout):
    """The JSON document fontmend wrote, or None."""
    try:
        doc = json.loads(stdout)
    except ValueError:
        return None
    return doc if isinstance(doc, dict) else None


# The I/O calls the error walk makes fail, by class, and the errors each class gets.
IO_CLASSES = {
    "fsync": ["fsync", "fdatasync"],
    "write": ["write", "pwrite64", "writev", "pwritev", "pwritev2"],
    "rename": ["rename", "renameat", "renameat2"],
    "read": ["read", "pread64", "readv", "preadv", "preadv2"],
}
IO_ERRORS = {"write": ["EIO", "ENOSPC"]}
# A line of strace -f -y: the thread, the call and what it works on, a descriptor with its path or a path.
# A line strace writes of itself on standard error ("strace: ..." or with its path).
STRACE_SAYS = re.compile(r"^(\S*/)?strace: ")
TRACE_LINE = re.compile(r'^(\d+) +(\w+)\((?:(\d+)<([^>]*)>|"([^"]*)")?')


def loader_call(path):
    """True for the dynamic loader's reads, before fontmend's own code runs."""
    return path is not None and (re.search(r"\.so(\.[0-9]+)*$", path) is not None or path == "/etc/ld.so.cache")


def walk_steps(total, limit, edge=5):
    """1..total, or when total exceeds limit, its first and last edge calls and evenly spaced ones between."""
    if total <= limit:
        return list(range(1, total + 1))
    edge = min(edge, limit // 2)
    inner = max(limit - 2 * edge, 0)
    middle = {edge + 1 + round(i * (total - 2 * edge - 1) / max(inner - 1, 1)) for i in range(inner)}
    return sorted(set(range(1, edge + 1)) | set(range(total - edge + 1, total + 1)) | middle)


def leftovers(root):
    found = [n for n in os.listdir(template_dir(root)) if ".halvoran_" in n]
    for folder in backup_folders(root):
        found += [os.path.join(os.path.basename(folder), n) for n in os.listdir(folder) if ".halvoran_" in n]
    return sorted(found)


class Campaign:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.command = [args.fontmend]
        self.pristine = os.path.join(work, "pristine")
        subprocess.run(
            [args.make_sample, self.pristine, "--templates", str(args.templates), "--kb", str(args.kb),
             "--seed", str(args.seed)],
            check=True, stdout=subprocess.DEVNULL)
        # The states whole rewrites give: level k is the original rewritten k
        # times, as k Apply Fix runs in a row leave it.
        reference = self.fresh("reference")
        self.levels = [read_templates(reference)]
        self.times = {}
        for _ in range(6):
            start = time.monotonic()
            self.expect_ok(self.run("apply", reference), "reference apply")
            self.times["apply"] = max(self.times.get("apply", 0), time.monotonic() - start)
            self.levels.append(read_templates(reference))
        start = time.monotonic()
        self.expect_ok(self.run("restore", reference), "reference restore")
        self.times["restore"] = time.monotonic() - start
        if read_templates(reference) != self.levels[0]:
            raise SystemExit("the reference restore did not give the originals back")
        self.known = {name: {sha(level[name]) for level in self.levels} for name in self.levels[0]}
        self.operations = 0
        self.kills = 0
        self.updates = 0
        self.injected = 0
        self.flips = 0
        self.violations = []

    def fresh(self, name):
        root = os.path.join(self.work, name)
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(self.pristine, root)
        return root

    def run(self, op, root):
        return subprocess.run(self.command + [op, root, "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    @staticmethod
    def expect_ok(result, what):
        if result.returncode != 0:
            raise SystemExit(f"{what} failed: {result.stdout.decode(errors='replace')}")

    def violation(self, where, text):
        self.violations.append(f"{where}: {text}")

    def killed_run(self, op, root):
        """Runs op, killed at a random moment with even odds; True if it was killed."""
        self.operations += 1
        process = subprocess.Popen(self.command + [op, root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if random.random() < 0.5:
            process.wait()
            return False
        time.sleep(random.uniform(0, self.times[op]))
        if process.poll() is not None:
            return False
        process.send_signal(signal.SIGKILL)
        process.wait()
        if process.returncode != -signal.SIGKILL:
            return False  # it ended on its own just before the signal
        self.kills += 1
        return True

    def check_nothing_lost(self, where, root, baseline):
        now = read_templates(root)
        kept = backup_digests(root)
        if sorted(now) != sorted(baseline):
            self.violation(where, f"templates missing: {sorted(set(baseline) - set(now))}")
        for name, data in now.items():
            if sha(data) not in self.known[name]:
                self.violation(where, f"{name} is not a whole rewrite of its original")
            elif data != baseline[name] and sha(baseline[name]) not in kept:
                self.violation(where, f"{name} is rewritten and the template to restore is in no backup folder")

    def describe(self, name, data):
        for k, level in enumerate(self.levels):
            if level[name] == data:
                return f"rewritten {k} times"
        return "something else"

    def sequence(self, number):
        root = self.fresh("lis")
        baseline = read_templates(root)
        steps = []
        ended = True  # the last operation ended on its own
        for _ in range(random.randint(2, 5)):
            if ended and steps and random.random() < 0.2:
                # A vendor update of the core files: older backups no longer
                # fit, and the templates now in place are the ones to keep.
                with open(os.path.join(root, "LIS.exe"), "ab") as f:
                    f.write(b"update %d" % len(steps))
                baseline = read_templates(root)
                self.updates += 1
                steps.append("update")
            op = "restore" if steps and random.random() < 0.25 else "apply"
            killed = self.killed_run(op, root)
            steps.append(op + (" killed" if killed else ""))
            ended = not killed
            if killed:
                self.check_nothing_lost(f"sequence {number} ({', '.join(steps)})", root, baseline)
        where = f"sequence {number} ({', '.join(steps)})"
        first = self.run("restore", root)
        outcome = json.loads(first.stdout)["outcome"] if first.stdout else "no output"
        if outcome not in ("restoreDone", "restoreMismatch"):
            self.violation(where, f"the first Restore ended with {outcome}: {first.stdout.decode(errors='replace')}")
        now = read_templates(root)
        if now != baseline:
            odd = [f"{n}: {self.describe(n, now.get(n))}" for n in sorted(baseline) if now.get(n) != baseline[n]]
            self.violation(where, f"after the first Restore ({outcome}) not every template is the one to restore: "
                           f"{', '.join(odd[:5])}")
        before = {n: sha(d) for n, d in now.items()}
        second = self.run("restore", root)
        outcome = json.loads(second.stdout)["outcome"] if second.stdout else "no output"
        if outcome != "restoreMismatch":
            self.violation(where, f"the second Restore ended with {outcome}")
        if {n: sha(d) for n, d in read_templates(root).items()} != before:
            self.violation(where, "the second Restore changed templates")
        if leftovers(root):
            self.violation(where, f"files left: {leftovers(root)}")

    def renames(self, op, root, threads):
        """How many renames an undisturbed op makes on root (root is left as the op leaves it)."""
        trace = subprocess.run(["strace", "-f", "-qq", "-c", "-U", "calls", "-e", "trace=rename"] + self.command +
                               [op, root, "--threads", str(threads)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        counts = [line.split()[0] for line in trace.stderr.splitlines() if line.split()[:1] and line.split()[0].isdigit()]
        return int(counts[0]) if counts else 0

    def user_change(self, change, root, baseline):
        """Makes the change; gives the names of templates the user changed or whose original is gone."""
        names = sorted(baseline)
        # Only a cut-off run's copies: a finished backup whose copy is lost
        # is passed over, and bringing it back is the site's decision.
        folders = [f for f in backup_folders(root) if not os.path.exists(os.path.join(f, "manifest.json"))]
        newest = folders[-1] if folders else None
        if change == "copy deleted" and newest and os.path.isfile(os.path.join(newest, names[0])):
            os.remove(os.path.join(newest, names[0]))
            return {names[0]}
        if change == "copy is a folder" and newest and os.path.isfile(os.path.join(newest, names[0])):
            os.remove(os.path.join(newest, names[0]))
            os.mkdir(os.path.join(newest, names[0]))
            return {names[0]}
        if change == "template edited":
            with open(os.path.join(template_dir(root), names[1]), "wb") as f:
                f.write(baseline[names[2]])
            return {names[1]}
        if change == "folder renamed":
            # A backup folder a person renamed to keep it aside: Restore no
            # longer considers it.
            finished = [f for f in backup_folders(root) if os.path.exists(os.path.join(f, "manifest.json"))]
            if finished:
                os.rename(finished[-1], os.path.join(os.path.dirname(finished[-1]),
                                                     "old_" + os.path.basename(finished[-1])))
            return set()
        if change == "template deleted":
            os.remove(os.path.join(template_dir(root), names[1]))
            return {names[1]}
        return set()

    def outcome(self, op, root, where):
        result = self.run(op, root)
        doc = document(result.stdout)
        if doc is None:
            self.violation(where, f"{op} gave no document: {result.stderr.decode(errors='replace')}")
            return "no output", ""
        return doc.get("outcome", "none"), doc.get("message", doc.get("error", ""))

    def rename_walk(self):
        changes = ["none", "copy deleted", "template edited", "copy is a folder", "template deleted"]
        seen = 0
        for op in ("apply", "restore"):
            for threads in (1, 2):
                probe = self.fresh("probe")
                if op == "restore":
                    self.expect_ok(self.run("apply", probe), "probe apply")
                total = self.renames(op, probe, threads)
                if total == 0:
                    self.violation(f"{op}, {threads} threads", "strace counted no rename: nothing would be cut off")
                for n in range(1, total + 1):
                    change = changes[(n + threads) % len(changes)]
                    where = f"{op} killed at rename {n} of {total}, {threads} threads, then {change}"
                    root = self.fresh("walk")
                    baseline = read_templates(root)
                    if op == "restore":
                        self.expect_ok(self.run("apply", root), "walk apply")
                    self.operations += 1
                    if self.cut(op, root, threads, n):
                        seen += 1
                    self.check_nothing_lost(where, root, baseline)
                    touched = self.user_change(change, root, baseline)
                    # Restore: never stuck; a claim that the originals are back holds for
                    # every template the user left alone, but for those it names.
                    outcome, message = self.outcome("restore", root, where)
                    if outcome not in ("restoreDone", "restoreMismatch", "restoreNotBack"):
                        self.violation(where, f"Restore ended with {outcome}: {message}")
                    if outcome == "restoreDone":
                        now = read_templates(root)
                        wrong = [name for name in baseline if name not in touched and now.get(name) != baseline[name]
                                 and name not in message]
                        if wrong:
                            self.violation(where, f"restoreDone, but not back and not named: {wrong}")
                    # Apply Fix and Restore go on.
                    found = read_templates(root)
                    outcome, message = self.outcome("apply", root, where + ", Apply Fix")
                    if outcome != "fixDone":
                        self.violation(where, f"Apply Fix after it ended with {outcome}: {message}")
                    outcome, message = self.outcome("restore", root, where + ", Restore")
                    if outcome != "restoreDone":
                        self.violation(where, f"the Restore after Apply Fix ended with {outcome}: {message}")
                    now = read_templates(root)
                    back = {n: d for n, d in now.items() if n not in touched}
                    if any(back[n] != found[n] and back[n] != baseline.get(n) for n in back if n in found):
                        self.violation(where, "the last Restore gave back neither what Apply Fix found nor the original")
                    if leftovers(root):
                        self.violation(where, f"files left: {leftovers(root)}")
        # The walk did its work: strace killed runs at their renames.
        if seen == 0:
            self.violation("rename walk", "strace killed no run (no kill in its log)")
        return seen

    def io_calls(self, op, root):
        """The I/O calls of IO_CLASSES an undisturbed op makes on root with one thread: by call name, in the
        order strace counts them for when=N, each as (thread, what it works on, whether the dynamic loader
        makes it). root is left as op leaves it."""
        names = [name for names in IO_CLASSES.values() for name in names]
        trace_file = os.path.join(self.work, "trace")
        result = subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace_file, "-e", "trace=" + ",".join(names)] +
                                self.command + [op, root, "--threads", "1", "--json"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.expect_ok(result, f"the counted {op}")
        calls = {}
        with open(trace_file, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = TRACE_LINE.match(line)
                if not match or match.group(2) not in names:
                    continue
                path = match.group(4) if match.group(4) is not None else match.group(5)
                what = path.replace(root + "/", "") if path else "?"
                if match.group(3) is not None:
                    what = f"fd {match.group(3)} {what}"
                calls.setdefault(match.group(2), []).append((match.group(1), what, loader_call(path)))
        return calls

    def check_injected(self, op, where, result, root, baseline):
        """The checks after one run with an injected error."""
        rewrite, success = (self.levels[1], "fixDone") if op == "apply" else (self.levels[0], "restoreDone")
        doc = document(result.stdout)
        said = doc.get("outcome", "none") if doc else "no document"
        # What strace says of itself (it could not trace, or refused the
        # injection) is no message of fontmend's: a run that ends with it
        # alone did not fail honestly.
        own = "\n".join(line for line in result.stderr.decode(errors="replace").splitlines()
                        if not STRACE_SAYS.match(line))
        message = (doc.get("message", doc.get("error", "")) if doc else "") or own
        now = read_templates(root)
        if sorted(now) != sorted(baseline):
            self.violation(where, f"templates missing: {sorted(set(baseline) - set(now))}")
        for name, data in sorted(now.items()):
            if data != baseline.get(name) and data != self.levels[1].get(name):
                self.violation(where, f"{name} is neither its original nor its rewrite")
        if result.returncode == 0:
            if said != success:
                self.violation(where, f"exit status 0, but the outcome is {said}")
            elif now != rewrite:
                self.violation(where, f"exit status 0 and {said}, but not every template is what it says")
        elif result.returncode == 1:
            lost = b"write stdout: " in result.stderr
            if said == success and not lost:
                self.violation(where, f"exit status 1, but the outcome is {said}")
            elif said == success:
                # The report was cut off while being written: the operation
                # itself ended as its document says.
                if now != rewrite:
                    self.violation(where, f"{said}, its report lost, but not every template is what it says")
            elif not message.strip():
                self.violation(where, f"exit status 1 ({said}) without a message")
            elif op == "apply" and doc:
                kept = [n for n in sorted(now) if now[n] != baseline[n] and n not in message]
                if kept:
                    self.violation(where, f"Apply Fix failed ({said}), but these are not their originals "
                                   f"and not named: {kept}")
        else:
            self.violation(where, f"exit status {result.returncode} ({said}): {message[:200]}")
        for fault in manifest_faults(root):
            self.violation(where, fault)

    def follow_up(self, where, root, baseline):
        """Restore, Apply Fix and Restore, undisturbed, after a run with an injected error."""
        before = read_templates(root)
        outcome, message = self.outcome("restore", root, where + ", Restore")
        allowed = ("restoreDone", "restoreMismatch") if before == baseline else ("restoreDone",)
        if outcome not in allowed:
            self.violation(where, f"the Restore after it ended with {outcome}: {message}")
        if read_templates(root) != baseline:
            self.violation(where, f"the Restore after it ({outcome}) left templates that are not the originals")
        for op, success, expected in (("apply", "fixDone", self.levels[1]), ("restore", "restoreDone", baseline)):
            outcome, message = self.outcome(op, root, where + ", then " + op)
            if outcome != success:
                self.violation(where, f"the {op} that follows ended with {outcome}: {message}")
            elif read_templates(root) != expected:
                self.violation(where, f"the {op} that follows said {outcome}, but the templates are not what it says")
        for fault in manifest_faults(root):
            self.violation(where + ", after the runs that follow", fault)
        if leftovers(root):
            self.violation(where, f"files left: {leftovers(root)}")

    def error_walk(self):
        """Makes each I/O call of Apply Fix and Restore fail in turn; gives the runs per operation and class,
        and how many of them ended with each exit status."""
        runs = {}
        statuses = {}
        failed = {}
        trace = os.path.join(self.work, "inject.trace")
        for op in ("apply", "restore"):
            probe = self.fresh("probe")
            if op == "restore":
                self.expect_ok(self.run("apply", probe), "probe apply")
            calls = self.io_calls(op, probe)
            if not any(calls.values()):
                self.violation(f"{op}", "strace counted no I/O call: nothing would be walked")
            for group, names in IO_CLASSES.items():
                for name in names:
                    threads = sorted({thread for thread, _, _ in calls.get(name, [])})
                    if len(threads) > 1:
                        raise SystemExit(f"{op} makes {name} calls on threads {threads} with --threads 1: strace "
                                         "counts when=N per thread, so a walk would not fail one call per run")
                    total = len(calls.get(name, []))
                    # The loader's reads fail before fontmend's code runs: they are counted, not walked.
                    own = [n for n in range(1, total + 1) if not calls[name][n - 1][2]]
                    for n in [own[i - 1] for i in walk_steps(len(own), self.args.walk_limit)]:
                        for error in IO_ERRORS.get(group, ["EIO"]):
                            where = f"{op}: {name} {n} of {total} ({calls[name][n - 1][1]}) fails with {error}"
                            root = self.fresh("walk")
                            baseline = read_templates(root)
                            if op == "restore":
                                self.expect_ok(self.run("apply", root), "walk apply")
                            self.operations += 1
                            runs[(op, group)] = runs.get((op, group), 0) + 1
                            if os.path.exists(trace):
                                os.remove(trace)
                            result = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + name,
                                                     "-e", f"inject={name}:error={error}:when={n}"] + self.command +
                                                    [op, root, "--threads", "1", "--json"],
                                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                            statuses[result.returncode] = statuses.get(result.returncode, 0) + 1
                            if result.returncode == 1:
                                failed[op] = failed.get(op, 0) + 1
                            # The fault must have been made: strace marks the call it failed, with the
                            # error asked for.
                            log = ""
                            if os.path.exists(trace):
                                with open(trace, encoding="utf-8", errors="replace") as f:
                                    log = f.read()
                            marked = [line for line in log.splitlines() if line.endswith("(INJECTED)")]
                            if len(marked) == 1 and f"= -1 {error} " in marked[0]:
                                self.injected += 1
                            elif not marked:
                                self.violation(where, "strace injected no error (no INJECTED call in its log)")
                            else:
                                self.violation(where, f"strace injected other than one {name} failing with {error}: "
                                               f"{'; '.join(marked[:3])}")
                            said = [line for line in result.stderr.decode(errors="replace").splitlines()
                                    if STRACE_SAYS.match(line)]
                            if said:
                                self.violation(where, f"strace failed, not fontmend: {'; '.join(said[:3])}")
                            self.check_injected(op, where, result, root, baseline)
                            self.follow_up(where, root, baseline)
            print(f"  {op}: " + ", ".join(f"{name} {len(c)} ({sum(1 for call in c if call[2])} of the loader)"
                                          for name, c in calls.items()) +
                  f" calls; {len(self.violations)} violations so far", flush=True)
        if self.injected == 0:
            self.violation("error walk", "no error was injected")
        for op in ("apply", "restore"):
            if not failed.get(op):
                self.violation("error walk", f"no {op} ended with exit status 1, as an injected error must make some")
        return runs, statuses

    def syncs(self, op, root, threads):
        """The files an undisturbed op on root syncs, in order of the syncs (root is left as op leaves it)."""
        trace_file = os.path.join(self.work, "trace")
        result = subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace_file, "-e", "trace=fsync,fdatasync"] +
                                self.command + [op, root, "--threads", str(threads), "--json"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.expect_ok(result, f"the counted {op}")
        files = []
        with open(trace_file, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = TRACE_LINE.match(line)
                if match and match.group(2) in ("fsync", "fdatasync"):
                    files.append((match.group(4) or "?").replace(root + "/", ""))
        return files

    def flip_walk(self, library):
        """Flips a byte at each sync of Apply Fix and Restore in turn; gives the runs by operation and threads,
        and how many of them ended with each outcome."""
        runs = {}
        outcomes = {}
        flips = {}
        flip_log = os.path.join(self.work, "flips")
        for op in ("apply", "restore"):
            for threads in (1, 2):
                probe = self.fresh("probe")
                if op == "restore":
                    self.expect_ok(self.run("apply", probe), "probe apply")
                files = self.syncs(op, probe, threads)
                print(f"  {op}, {threads} threads: {len(files)} syncs: {', '.join(files)}", flush=True)
                if not files:
                    self.violation(f"{op}, {threads} threads", "strace found no sync: nothing would be flipped")
                cases = []
                for n, name in enumerate(files, 1):
                    places = ["mid", "central-name", "local-name", "last-data"] if ".tpf" in name else ["mid"]
                    # With two threads another file may be the nth synced: every place, the log says what was hit.
                    if threads == 2:
                        places = ["mid", "central-name", "local-name", "last-data"]
                    cases += [(n, place, 1) for place in places]
                    if threads == 1:
                        cases += [(n, place, 2) for place in places]
                for n, place, times in cases:
                    where = (f"{op}, {threads} threads: sync {n} of {len(files)} ({files[n - 1]}) flipping {place}" +
                             (", and the sync after it" if times == 2 else ""))
                    root = self.fresh("walk")
                    baseline = read_templates(root)
                    if op == "restore":
                        self.expect_ok(self.run("apply", root), "walk apply")
                    if os.path.exists(flip_log):
                        os.remove(flip_log)
                    env = dict(os.environ, LD_PRELOAD=library, FLIP_SYNC=str(n), FLIP_WHERE=place,
                               FLIP_TIMES=str(times), FLIP_LOG=flip_log)
                    self.operations += 1
                    result = subprocess.run(self.command + [op, root, "--threads", str(threads), "--json"], env=env,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    # The log's lines: "SYNC PATH OFFSET".
                    logged = []
                    if os.path.exists(flip_log):
                        with open(flip_log, encoding="utf-8", errors="replace") as f:
                            logged = [line.rstrip("\n").split(" ", 1) for line in f if line.strip()]
                    flipped = [entry[1].replace(root + "/", "") for entry in logged if len(entry) == 2]
                    if flipped:
                        where += f" [flipped: {'; '.join(flipped)}]"
                        self.flips += 1
                        flips[(op, threads)] = flips.get((op, threads), 0) + 1
                    # With one thread the syncs come in the counted order: the one asked for is the file
                    # the counted run synced then, and every place of it exists, so it must be flipped.
                    if threads == 1:
                        asked = os.path.basename(files[n - 1])
                        first = logged[0] if logged else None
                        if first is None:
                            self.violation(where, f"nothing was flipped at sync {n} ({asked})")
                        elif first[0] != str(n) or os.path.basename(first[1].rsplit(" ", 1)[0]) != asked:
                            self.violation(where, f"sync {n} should flip {asked}, the log says {' '.join(first)}")
                    if b"cannot be preloaded" in result.stderr:
                        self.violation(where, "the flipping library was not preloaded: " +
                                       result.stderr.decode(errors="replace")[:200])
                    doc = document(result.stdout)
                    said = doc.get("outcome", "none") if doc else "no document"
                    key = (op, threads, "two flips" if times == 2 else "one flip")
                    runs[key] = runs.get(key, 0) + 1
                    outcomes[said] = outcomes.get(said, 0) + 1
                    self.check_injected(op, where, result, root, baseline)
                    twice = len(flipped) == 2 and flipped[0] == flipped[1]
                    # A recovery file that does not read back when written again leaves the finished
                    # run as it is (restorable without it): fixDone, saying that there is no recovery
                    # data, and none of it left half.
                    recovery = twice and ".par2.halvoran_tmp" in flipped[0]
                    if recovery:
                        message = doc.get("message", "") if doc else ""
                        hit = os.path.basename(flipped[0].rsplit(" ", 1)[0])
                        backup = os.path.dirname(os.path.join(root, flipped[0].rsplit(" ", 1)[0]))
                        left = [f for f in os.listdir(backup) if f.endswith(".par2")] if os.path.isdir(backup) else []
                        if result.returncode != 0 or said != "fixDone":
                            self.violation(where, f"a recovery file not proven, and the run ended with {said}")
                        elif "could not be written" not in message or hit not in message:
                            self.violation(where, f"the message does not say the recovery data is missing: {message[:300]}")
                        elif left:
                            self.violation(where, f"recovery files left after they were not proven: {left}")
                    if not twice and result.returncode != 0:
                        self.violation(where, f"no file was flipped twice, but the run ended with {said}")
                    if twice and not recovery and said not in ("copyNotProven", "rewriteNotProven", "manifestNotProven"):
                        self.violation(where, f"the same file was flipped twice, and the run ended with {said}")
                    if twice and doc and result.returncode == 1:
                        message = doc.get("message", doc.get("error", ""))
                        hit = os.path.basename(flipped[0].rsplit(" ", 1)[0])
                        # A copy or a rewrite is named with its template.
                        template = hit[:hit.find(".tpf") + 4] if ".tpf" in hit else hit
                        if template not in message or hit not in message:
                            self.violation(where, f"the message names not {template} and {hit}: {message[:300]}")
                    self.follow_up(where, root, baseline)
                print(f"  {len(cases)} runs; {len(self.violations)} violations so far", flush=True)
        # The walk did its work: bytes were flipped, and a file flipped twice
        # in a row ended runs with the outcome such a fault must cause.
        if self.flips == 0:
            self.violation("flip walk", "no byte was flipped (the flip log stayed empty)")
        for op in ("apply", "restore"):
            for threads in (1, 2):
                if not flips.get((op, threads)):
                    self.violation("flip walk", f"no byte was flipped in {op} with {threads} threads")
        if not any(outcomes.get(k) for k in ("copyNotProven", "rewriteNotProven", "manifestNotProven")):
            self.violation("flip walk", f"no run ended with a ...NotProven outcome: {outcomes}")
        return runs, outcomes

    def tree(self, root):
        """Every file and folder under root with its digest (None for a folder)."""
        found = {}
        for folder, dirs, files in os.walk(root):
            for d in dirs:
                found[os.path.relpath(os.path.join(folder, d), root)] = None
            for f in files:
                path = os.path.join(folder, f)
                with open(path, "rb") as data:
                    found[os.path.relpath(path, root)] = sha(data.read())
        return found

    def cut(self, op, root, threads, n):
        """Runs op killed by strace on entering its nth rename; True when strace saw it killed."""
        trace = os.path.join(self.work, "cut.trace")
        if os.path.exists(trace):
            os.remove(trace)
        subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=rename",
                        "-e", f"inject=rename:signal=KILL:when={n}"] + self.command +
                       [op, root, "--threads", str(threads)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.kills += 1
        if not os.path.exists(trace):
            return False
        with open(trace, encoding="utf-8", errors="replace") as f:
            return "+++ killed by SIGKILL +++" in f.read()

    def json_of(self, args, where):
        result = subprocess.run(self.command + args + ["--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        doc = document(result.stdout)
        if doc is None:
            self.violation(where, f"{' '.join(args[:1])} gave no document: {result.stderr.decode(errors='replace')}")
        return doc or {}

    def check_if_needed(self, where, root, verify):
        """verify exits 0 exactly when apply --if-needed (on a copy of the folder) writes nothing, and after an
        apply --if-needed that succeeded verify exits 0: one round."""
        copy = os.path.join(self.work, "if-needed")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(root, copy, symlinks=True)
        before = self.tree(copy)
        applied = subprocess.run(self.command + ["apply", copy, "--if-needed", "--json"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        self.operations += 1
        wrote = self.tree(copy) != before
        outcome = (document(applied.stdout) or {}).get("outcome")
        reasons = [r.get("code") for r in verify.get("reasons", [])]
        if (verify.get("fixed") is True) != (applied.returncode == 0 and not wrote):
            self.violation(where, f"verify said fixed={verify.get('fixed')} {reasons}, apply --if-needed ended "
                           f"with {outcome} and {'wrote' if wrote else 'wrote nothing'}")
        # Where it wrote nothing the folder is the one verify just judged.
        if applied.returncode == 0 and wrote:
            again = self.json_of(["verify", copy], where)
            if again.get("fixed") is not True:
                self.violation(where, f"after apply --if-needed ({outcome}) verify still says "
                               f"{[r.get('code') for r in again.get('reasons', [])]}")
        shutil.rmtree(copy, ignore_errors=True)

    def check_plan(self, where, root):
        """What backups and record say Restore will do is what restore does; neither changes the folder. verify
        agrees with apply --if-needed; the record of the change in force names what restore puts back."""
        before = self.tree(root)
        listing = self.json_of(["backups", root], where)
        rows = listing.get("backups", [])
        plan = listing.get("restore", {})
        records = {}
        for row in rows:
            record = self.json_of(["record", root, "--backup", os.path.basename(row["path"])], where)
            if record.get("outcome") == "recorded":
                records[row["path"]] = record
        verify = self.json_of(["verify", root], where)
        in_force = self.json_of(["record", root], where)
        if self.tree(root) != before:
            self.violation(where, "backups, record or verify changed the folder")
        self.check_if_needed(where, root, verify)
        restore = self.json_of(["restore", root], where)
        outcome = restore.get("outcome")
        self.operations += 1
        uses = [row["path"] for row in rows if row["restore_uses"]]
        passes = [row["path"] for row in rows if row["restore_passes_through"]]
        if outcome == "restoreDone":
            if plan.get("uses") != restore.get("backup_folder") or uses != [restore.get("backup_folder")]:
                self.violation(where, f"restore used {restore.get('backup_folder')}, the listing said "
                               f"{plan.get('uses')} and marked {uses}")
            if plan.get("passes_through") != restore.get("passed_through") or \
                    sorted(passes) != sorted(restore.get("passed_through", [])):
                self.violation(where, f"restore passed through {restore.get('passed_through')}, the listing said "
                               f"{plan.get('passes_through')} and marked {passes}")
            if plan.get("reason") is not None:
                self.violation(where, f"restore succeeded, the listing said it would refuse: {plan.get('reason')}")
        else:
            if uses or passes or plan.get("uses") is not None:
                self.violation(where, f"restore ended with {outcome}, the listing marked {uses} {passes}")
            if plan.get("reason") is None or plan.get("reason") != restore.get("reason"):
                self.violation(where, f"restore refused ({outcome}, {restore.get('reason')}), the listing said "
                               f"{plan.get('reason')}")
        if in_force.get("outcome") == "recorded":
            self.check_in_force(where, root, in_force, restore)
        for row in rows:
            record = records.get(row["path"])
            if record is None:
                continue
            usable = row["restore_uses"] or row["restore_passes_through"]
            if (record["restore_usable"], record["restore_verdict"], record["restore_uses"]) != \
                    (usable, row["verdict"], row["restore_uses"]):
                self.violation(where, f"the record of {os.path.basename(row['path'])} says "
                               f"{record['restore_usable']}/{record['restore_verdict']}, the listing "
                               f"{usable}/{row['verdict']}")
        return outcome

    def check_in_force(self, where, root, record, restore):
        """The record without a backup named is of the change Restore undoes: its originals are what restore
        put back; with no change in force, restore has nothing to put back."""
        outcome = restore.get("outcome")
        runs = [run["backup_folder"] for run in record.get("runs", [])]
        if not record.get("change_in_force", True):
            if outcome == "restoreDone":
                self.violation(where, f"the record says no change is in force, restore used "
                               f"{restore.get('backup_folder')}")
            return
        if record.get("restore_usable"):
            if outcome != "restoreDone" or not runs or runs[-1] != restore.get("backup_folder"):
                self.violation(where, f"the record of the change in force ({runs}) is usable, restore ended with "
                               f"{outcome} using {restore.get('backup_folder')}")
                return
            now = read_templates(root)
            for t in record.get("templates", []):
                if t["name"] in now and sha(now[t["name"]]) != t["original"]:
                    self.violation(where, f"the record calls {t['original'][:12]} the original of {t['name']}, "
                                   f"restore put back {sha(now[t['name']])[:12]}")
        elif outcome == "restoreDone" and restore.get("backup_folder") in runs:
            self.violation(where, f"the record says restore does not undo {runs}, restore used "
                           f"{restore.get('backup_folder')}")

    def plan_walk(self):
        prefixes = [([], "apply"), (["apply"], "apply"), (["apply"], "restore"), (["apply", "restore"], "apply"),
                    (["apply", "apply"], "restore")]
        changes = ["none", "template edited", "copy deleted", "folder renamed"]
        outcomes = {}
        seen = 0
        for before, op in prefixes:
            for threads in (1, 2):
                probe = self.fresh("probe")
                for step in before:
                    self.expect_ok(self.run(step, probe), f"probe {step}")
                total = self.renames(op, probe, threads)
                if total == 0:
                    self.violation(f"{op} after {before}", "strace counted no rename")
                for n in range(1, total + 1):
                    # A folder renamed aside meets the cut's thread count nowhere.
                    for change in (c for c in changes if threads == 1 or c != "folder renamed"):
                        where = f"{', '.join(before + [f'{op} killed at rename {n} of {total}'])}, " \
                                f"{threads} threads, then {change}"
                        root = self.fresh("walk")
                        baseline = read_templates(root)
                        for step in before:
                            self.expect_ok(self.run(step, root), f"{where}: {step}")
                        if self.cut(op, root, threads, n):
                            seen += 1
                        self.user_change(change, root, baseline)
                        outcome = self.check_plan(where, root)
                        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        # Finished sequences, and a second Restore after each walk's state.
        for steps in (["apply"], ["apply", "apply"], ["apply", "restore"], ["apply", "restore", "apply"], []):
            for change in changes:
                where = f"{', '.join(steps) or 'nothing'}, then {change}"
                root = self.fresh("walk")
                baseline = read_templates(root)
                for step in steps:
                    self.expect_ok(self.run(step, root), f"{where}: {step}")
                self.user_change(change, root, baseline)
                outcome = self.check_plan(where, root)
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                outcome = self.check_plan(where + ", after a Restore", root)
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
        if seen == 0:
            self.violation("plan walk", "strace injected no kill")
        if not outcomes.get("restoreDone") or not outcomes.get("restoreMismatch"):
            self.violation("plan walk", f"the walk never met both a Restore and a refusal: {outcomes}")
        return seen, outcomes

    def run_all(self):
        for i in range(self.args.sequences):
            self.sequence(i + 1)
            if (i + 1) % 25 == 0:
                print(f"  {i + 1} sequences, {self.kills} kills, {len(self.violations)} violations", flush=True)
        # The campaign did its work: runs were killed while they were working.
        if self.args.sequences and self.kills == 0:
            self.violation("campaign", "no run was killed before it ended")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fontmend")
    parser.add_argument("make_sample")
    parser.add_argument("--sequences", type=int, default=100)
    parser.add_argument("--templates", type=int, default=20)
    parser.add_argument("--kb", type=int, default=300)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--rename-walk", action="store_true")
    parser.add_argument("--error-walk", action="store_true")
    parser.add_argument("--walk-limit", type=int, default=40, help="the most calls of one kind the error walk fails")
    parser.add_argument("--flip-walk", metavar="FLIP_LIBRARY", help="the preloaded library that flips bytes at syncs")
    parser.add_argument("--plan-walk", action="store_true")
    args = parser.parse_args()
    args.fontmend = os.path.abspath(args.fontmend)
    random.seed(args.seed)
    with tempfile.TemporaryDirectory(prefix="fontmend_crash_") as work:
        campaign = Campaign(args, work)
        print(f"installation: {args.templates} templates; undisturbed apply {campaign.times['apply']:.2f} s, "
              f"restore {campaign.times['restore']:.2f} s", flush=True)
        if args.rename_walk:
            kills = campaign.rename_walk()
            print(f"kills seen by strace: {kills}")
            args.sequences = 0
        elif args.plan_walk:
            start = time.monotonic()
            kills, outcomes = campaign.plan_walk()
            print(f"kills seen by strace: {kills}; by Restore's outcome: " +
                  ", ".join(f"{said}: {n}" for said, n in sorted(outcomes.items(), key=str)) +
                  f" ({time.monotonic() - start:.0f} s)")
            args.sequences = 0
        elif args.error_walk:
            start = time.monotonic()
            runs, statuses = campaign.error_walk()
            print("runs: " + "; ".join(f"{op} {group} {count}" for (op, group), count in runs.items()) +
                  "; by exit status: " + ", ".join(f"{status}: {n}" for status, n in sorted(statuses.items())) +
                  f" ({time.monotonic() - start:.0f} s)")
            args.sequences = 0
        elif args.flip_walk:
            start = time.monotonic()
            runs, outcomes = campaign.flip_walk(os.path.abspath(args.flip_walk))
            print("runs: " + "; ".join(f"{op} {threads} threads {kind} {count}"
                                       for (op, threads, kind), count in runs.items()) +
                  "; by outcome: " + ", ".join(f"{said}: {n}" for said, n in sorted(outcomes.items())) +
                  f" ({time.monotonic() - start:.0f} s)")
            args.sequences = 0
        else:
            campaign.run_all()
        print(f"sequences: {args.sequences}; operations: {campaign.operations}; kills: {campaign.kills}; "
              f"vendor updates: {campaign.updates}; violations: {len(campaign.violations)}")
        for v in campaign.violations[:50]:
            print("  " + v)
        return 1 if campaign.violations else 0


if __name__ == "__main__":
    sys.exit(main())
