#!/usr/bin/env python3
"""Kills fontmend apply and fontmend restore at random moments of random sequences.

Usage: crash_campaign.py FONTMEND MAKE_SAMPLE [--sequences N] [--templates T]
                         [--kb K] [--seed S]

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

With --rename-walk it instead kills Apply Fix and Restore at each of their
renames in turn (strace stops the process on entering its Nth rename, so a
failing case replays), with one and with two threads, each followed by a
change a user might make (none, a copy of the cut-off run deleted or
replaced by a folder, a template edited or deleted) and then by Restore,
Apply Fix and Restore. No outcome may say that a run is waiting to be
undone; an outcome that says the originals are back must be true of every
template that the user left alone, but for those it names; Apply Fix and
the Restore after it must succeed and give back what Apply Fix found.

Prints the number of sequences, operations, kills and every violation found.
Exit status 0 when there was none.
"""

import argparse
import hashlib
import json
import os
import random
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
        if name.endswith(".tpf"):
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
        if change == "template deleted":
            os.remove(os.path.join(template_dir(root), names[1]))
            return {names[1]}
        return set()

    def outcome(self, op, root, where):
        result = self.run(op, root)
        try:
            doc = json.loads(result.stdout)
        except ValueError:
            self.violation(where, f"{op} gave no document: {result.stderr.decode(errors='replace')}")
            return "no output", ""
        return doc.get("outcome", "none"), doc.get("message", doc.get("error", ""))

    def rename_walk(self):
        changes = ["none", "copy deleted", "template edited", "copy is a folder", "template deleted"]
        for op in ("apply", "restore"):
            for threads in (1, 2):
                probe = self.fresh("probe")
                if op == "restore":
                    self.expect_ok(self.run("apply", probe), "probe apply")
                total = self.renames(op, probe, threads)
                for n in range(1, total + 1):
                    change = changes[(n + threads) % len(changes)]
                    where = f"{op} killed at rename {n} of {total}, {threads} threads, then {change}"
                    root = self.fresh("walk")
                    baseline = read_templates(root)
                    if op == "restore":
                        self.expect_ok(self.run("apply", root), "walk apply")
                    self.operations += 1
                    subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename",
                                    "-e", f"inject=rename:signal=KILL:when={n}"] + self.command +
                                   [op, root, "--threads", str(threads)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    self.kills += 1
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

    def run_all(self):
        for i in range(self.args.sequences):
            self.sequence(i + 1)
            if (i + 1) % 25 == 0:
                print(f"  {i + 1} sequences, {self.kills} kills, {len(self.violations)} violations", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fontmend")
    parser.add_argument("make_sample")
    parser.add_argument("--sequences", type=int, default=100)
    parser.add_argument("--templates", type=int, default=20)
    parser.add_argument("--kb", type=int, default=300)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--rename-walk", action="store_true")
    args = parser.parse_args()
    args.fontmend = os.path.abspath(args.fontmend)
    random.seed(args.seed)
    with tempfile.TemporaryDirectory(prefix="fontmend_crash_") as work:
        campaign = Campaign(args, work)
        print(f"installation: {args.templates} templates; undisturbed apply {campaign.times['apply']:.2f} s, "
              f"restore {campaign.times['restore']:.2f} s", flush=True)
        if args.rename_walk:
            campaign.rename_walk()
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
