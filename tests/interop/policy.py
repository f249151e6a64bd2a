#!/usr/bin/env python3
"""Holds our policy outcomes to mediaconch's, rule by rule and policy by policy.

usage: policy.py OURS.tsv THEIRS_DIR

OURS.tsv has a line an entry: policy file, media file, entry name, outcome, value.
THEIRS_DIR/<policy>/<media>.xml is `mediaconch -p POLICY -fx MEDIA` for one file (it
mixes up the files when given several at once). Entries come in document order in both.

A rule we do not evaluate must say so, never pass or fail. Where mediaconch contradicts
its own operator's meaning, our outcome follows the meaning and the case is listed:
its "!=" fails whatever the values (the field is read as empty), so a "!=" rule that
holds by its meaning is a known difference, and so is every policy above it.
"""
import collections
import os
import sys
import xml.etree.ElementTree as ET

NS = "{https://mediaarea.net/mediaconch}"


def theirs(path):
    """The policies and rules of one report in document order, as
    (kind, name, outcome, operator, end): end is the index after a policy's last entry."""
    out = []

    def walk(node):
        for child in node:
            tag = child.tag.replace(NS, "")
            if tag == "policy":
                at = len(out)
                out.append(["policy", child.get("name"), child.get("outcome"), None, None])
                walk(child)
                out[at][4] = len(out)
            elif tag == "rule":
                out.append(["rule", child.get("name"), child.get("outcome"), child.get("operator"), None])

    walk(ET.parse(path).getroot().find(NS + "media"))
    return out


def main():
    ours_path, theirs_dir = sys.argv[1], sys.argv[2]
    ours = collections.defaultdict(list)
    with open(ours_path, encoding="utf-8") as f:
        for line in f:
            policy, media, name, outcome, value = line.rstrip("\n").split("\t")
            ours[(policy, media)].append((name, outcome, value))
    failures, compared, skipped, known = 0, 0, collections.Counter(), []
    for (policy, media), entries in sorted(ours.items()):
        expected = theirs(os.path.join(theirs_dir, policy, os.path.basename(media) + ".xml"))
        if len(expected) != len(entries):
            print(f"{policy} {media}: {len(entries)} entries, mediaconch has {len(expected)}")
            failures += 1
            continue
        # Rules whose outcome may differ: not evaluated, or a known contradiction.
        excused = set()
        for at, ((kind, name, their, operator, _), (_, our, value)) in enumerate(zip(expected, entries)):
            if kind != "rule":
                continue
            label = f"{policy} {os.path.basename(media)} {name!r}"
            if our == "not evaluated":
                skipped[name] += 1
                excused.add(at)
                continue
            compared += 1
            if our == their:
                continue
            if operator == "!=" and their == "fail" and our == "pass":
                known.append(f"{label}: \"!=\" holds for the value {value!r}; mediaconch fails it")
                excused.add(at)
                continue
            print(f"differs: {label}: ours {our} (value {value!r}), mediaconch {their}")
            failures += 1
        for at, ((kind, name, their, _, end), (_, our, _)) in enumerate(zip(expected, entries)):
            if kind == "policy" and our != their and not any(at < i < end for i in excused):
                print(f"differs: {policy} {os.path.basename(media)} policy {name!r}: ours {our}, mediaconch {their}")
                failures += 1
    for line in known:
        print("known difference:", line)
    for name, count in sorted(skipped.items()):
        print(f"not evaluated: {name!r} ({count} files)")
    print(f"policy interop: {compared} rule outcomes compared, {failures} differ, "
          f"{len(known)} known differences, {sum(skipped.values())} not evaluated")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
