#!/usr/bin/env python3
"""Kills fontmend apply and fontmend restore at random moments, many times.

Usage: crash_campaign.py FONTMEND MAKE_SAMPLE [--kills N] [--templates T]
                         [--kb K] [--seed S]

Works on a generated installation (MAKE_SAMPLE). Half of the kills hit an
Apply Fix on the untouched installation, half a Restore after an undisturbed
Apply Fix. Each run is killed with SIGKILL after a random delay within the
time an undisturbed run takes. After each kill it checks:
  - every template is byte for byte its original or its rewrite;
  - every rewritten template has its original in a backup folder;
and then that an undisturbed run of the same operation (where the kill came
before the end) succeeds and leaves
the state one successful run leaves (all rewritten, or all originals), with
no temporary file left beside the templates, and, after an Apply Fix, that a
Restore gives every original back.

Prints the number of kills made, the runs that ended before their kill, and
every violation found. Exit status 0 when there was none.
"""

import argparse
import hashlib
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
    return {
        name: open(os.path.join(folder, name), "rb").read()
        for name in sorted(os.listdir(folder))
        if name.endswith(".tpf")
    }


def stray_files(root):
    return sorted(n for n in os.listdir(template_dir(root)) if not n.endswith(".tpf"))


def backup_digests(root):
    digests = set()
    for store in ("Halvoran_LIS_Tools", "Halvoran_Maintenance"):
        base = os.path.join(root, store, "backups", "print")
        if not os.path.isdir(base):
            continue
        for folder in os.listdir(base):
            path = os.path.join(base, folder)
            for name in os.listdir(path):
                with open(os.path.join(path, name), "rb") as f:
                    digests.add(hashlib.sha256(f.read()).hexdigest())
    return digests


def has_manifest(root):
    base = os.path.join(root, "Halvoran_LIS_Tools", "backups", "print")
    return os.path.isdir(base) and any(
        os.path.isfile(os.path.join(base, folder, "manifest.json")) for folder in os.listdir(base))


def run(fontmend, op, root):
    return subprocess.run(
        [fontmend, op, root, "--lang", "en"], stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )


class Campaign:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.fontmend = os.path.abspath(args.fontmend)
        self.pristine = os.path.join(work, "pristine")
        subprocess.run(
            [args.make_sample, self.pristine, "--templates", str(args.templates),
             "--kb", str(args.kb), "--seed", str(args.seed)],
            check=True, stdout=subprocess.DEVNULL)
        self.originals = read_templates(self.pristine)
        reference = self.fresh("reference")
        start = time.monotonic()
        self.expect_ok(run(self.fontmend, "apply", reference), "reference apply")
        self.apply_time = time.monotonic() - start
        self.rewrites = read_templates(reference)
        start = time.monotonic()
        self.expect_ok(run(self.fontmend, "restore", reference), "reference restore")
        self.restore_time = time.monotonic() - start
        if read_templates(reference) != self.originals:
            raise SystemExit("the reference restore did not give the originals back")
        self.kills = 0
        self.finished_first = 0
        self.violations = []

    def fresh(self, name):
        root = os.path.join(self.work, name)
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(self.pristine, root)
        return root

    @staticmethod
    def expect_ok(result, what):
        if result.returncode != 0:
            raise SystemExit(f"{what} failed: {result.stderr.decode(errors='replace')}")

    def violation(self, kill, text):
        self.violations.append(f"kill {kill}: {text}")

    def check_nothing_lost(self, kill, root):
        now = read_templates(root)
        kept = backup_digests(root)
        if sorted(now) != sorted(self.originals):
            self.violation(kill, f"templates {sorted(set(self.originals) - set(now))} are missing")
        for name, original in self.originals.items():
            data = now.get(name)
            if data is None:
                continue
            if data == self.rewrites[name]:
                if hashlib.sha256(original).hexdigest() not in kept:
                    self.violation(kill, f"{name} is rewritten and its original is in no backup folder")
            elif data != original:
                self.violation(kill, f"{name} is neither its original nor its rewrite")

    def describe(self, name, data):
        if data == self.originals[name]:
            return "original"
        if data == self.rewrites[name]:
            return "rewrite"
        return "other"

    def check_state(self, kill, root, wanted, what):
        now = read_templates(root)
        if now != wanted:
            odd = [f"{n}: {self.describe(n, now.get(n))}" for n in sorted(wanted) if now.get(n) != wanted[n]]
            self.violation(kill, f"after {what} the templates are not all "
                           f"{'rewritten' if wanted is self.rewrites else 'originals'}: {', '.join(odd)}")
        if stray_files(root):
            self.violation(kill, f"after {what} the template folder holds {stray_files(root)}")

    def kill_during(self, op, root, longest):
        process = subprocess.Popen([self.fontmend, op, root, "--lang", "en"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(random.uniform(0, longest))
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
            process.wait()
            self.kills += 1
            return True
        process.wait()
        self.finished_first += 1
        return False

    def apply_round(self, kill):
        root = self.fresh("lis")
        killed = self.kill_during("apply", root, self.apply_time)
        self.check_nothing_lost(kill, root)
        # A run that ended before its kill, or was killed after its manifest
        # was written, is a whole run: another Apply Fix would rewrite the
        # rewrites again where references are left that the rewrite does not
        # replace (and so would any second run).
        if killed and not (read_templates(root) == self.rewrites and has_manifest(root)):
            second = run(self.fontmend, "apply", root)
            if second.returncode != 0:
                self.violation(kill, f"the next apply failed: {second.stderr.decode(errors='replace').strip()}")
                return
        self.check_state(kill, root, self.rewrites, "the next apply" if killed else "the apply")
        restore = run(self.fontmend, "restore", root)
        if restore.returncode != 0:
            self.violation(kill, f"restore after the next apply failed: {restore.stderr.decode(errors='replace').strip()}")
            return
        self.check_state(kill, root, self.originals, "the restore")

    def restore_round(self, kill):
        root = self.fresh("lis")
        self.expect_ok(run(self.fontmend, "apply", root), "apply before the restore")
        self.kill_during("restore", root, self.restore_time)
        self.check_nothing_lost(kill, root)
        if read_templates(root) != self.originals:
            second = run(self.fontmend, "restore", root)
            if second.returncode != 0:
                self.violation(kill, f"the next restore failed: {second.stderr.decode(errors='replace').strip()}")
                return
        self.check_state(kill, root, self.originals, "the next restore")

    def run(self):
        for i in range(self.args.kills):
            if i % 2 == 0:
                self.apply_round(i + 1)
            else:
                self.restore_round(i + 1)
            if (i + 1) % 50 == 0:
                print(f"  {i + 1} rounds, {self.kills} kills, {len(self.violations)} violations", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fontmend")
    parser.add_argument("make_sample")
    parser.add_argument("--kills", type=int, default=300)
    parser.add_argument("--templates", type=int, default=20)
    parser.add_argument("--kb", type=int, default=300)
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args()
    random.seed(args.seed)
    with tempfile.TemporaryDirectory(prefix="fontmend_crash_") as work:
        campaign = Campaign(args, work)
        print(f"installation: {args.templates} templates; undisturbed apply {campaign.apply_time:.2f} s, "
              f"restore {campaign.restore_time:.2f} s")
        campaign.run()
        print(f"rounds: {args.kills}; kills made: {campaign.kills}; "
              f"runs that ended before their kill: {campaign.finished_first}; "
              f"violations: {len(campaign.violations)}")
        for v in campaign.violations[:50]:
            print("  " + v)
        return 1 if campaign.violations else 0


if __name__ == "__main__":
    sys.exit(main())
