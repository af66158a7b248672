#!/usr/bin/env python3
"""scripts/run builds one target, the Wine player's, before it plays the tour; on a fresh clone nothing
else has been built. So that target alone must make everything a full build puts into the template
prefix's install folder (BUILD/prefix-install: the driver, the firmware server and its SMBIOS tables,
...), or the tour meets a notebook with a piece missing (the firmware without its tables answers "Read
MSSmBios fail").

This configures a fresh tree of the same sources beside BUILD (nothing is compiled), reads its target
graph through CMake's file API, and checks that for every file of BUILD/prefix-install the target that
makes it (its custom command's output, or its binary, copied there after the build) is TARGET or
something TARGET depends on, directly or not. A file that configuring alone writes counts as made.

    tour_build_test.py SOURCE_DIR BUILD_DIR TARGET
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def target_graph(scratch):
    reply = os.path.join(scratch, ".cmake", "api", "v1", "reply")
    index = max(f for f in os.listdir(reply) if f.startswith("index-"))
    with open(os.path.join(reply, index), encoding="utf-8") as f:
        codemodel_file = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, codemodel_file), encoding="utf-8") as f:
        configuration = json.load(f)["configurations"][0]
    targets = {}
    for entry in configuration["targets"]:
        with open(os.path.join(reply, entry["jsonFile"]), encoding="utf-8") as f:
            targets[entry["id"]] = json.load(f)
    return targets


def closure(targets, name):
    start = [i for i, t in targets.items() if t["name"] == name]
    if not start:
        sys.exit(f"no target {name}")
    seen, todo = set(), start
    while todo:
        current = todo.pop()
        if current in seen:
            continue
        seen.add(current)
        todo.extend(d["id"] for d in targets[current].get("dependencies", []))
    return {targets[i]["name"] for i in seen}


def makers(targets, source_dir, scratch, relative):
    """The targets that make prefix-install/RELATIVE: by a custom command, or as their binary."""
    rule = os.path.realpath(os.path.join(scratch, "prefix-install", relative) + ".rule")
    base = os.path.basename(relative)
    found = set()
    for target in targets.values():
        # The file API gives a source below the source folder relative to it (a build tree may lie there).
        sources = {os.path.realpath(os.path.join(source_dir, s["path"])) for s in target.get("sources", [])}
        artifacts = {os.path.basename(a["path"]) for a in target.get("artifacts", [])}
        if rule in sources or base in artifacts:
            found.add(target["name"])
    return found


def main():
    source_dir, build, target = sys.argv[1:4]
    installed = os.path.join(build, "prefix-install")
    files = sorted(os.path.relpath(os.path.join(d, f), installed)
                   for d, _, names in os.walk(installed) for f in names)
    if not files:
        sys.exit(f"{installed} holds no file: build the tree first")

    scratch = tempfile.mkdtemp(prefix="tour-build-check.", dir=build)
    try:
        query = os.path.join(scratch, ".cmake", "api", "v1", "query")
        os.makedirs(query)
        open(os.path.join(query, "codemodel-v2"), "w", encoding="utf-8").close()
        configure = subprocess.run(
            ["cmake", "-S", source_dir, "-B", scratch, "-G", cache_value(build, "CMAKE_GENERATOR"),
             "-DCMAKE_TOOLCHAIN_FILE=" + cache_value(build, "CMAKE_TOOLCHAIN_FILE"),
             "-DCMAKE_BUILD_TYPE=" + cache_value(build, "CMAKE_BUILD_TYPE")],
            capture_output=True, text=True, check=False)
        if configure.returncode != 0:
            sys.exit(configure.stdout + configure.stderr)
        targets = target_graph(scratch)
        brought = closure(targets, target)
        missing, unknown = [], []
        for relative in files:
            if os.path.exists(os.path.join(scratch, "prefix-install", relative)):
                continue
            made_by = makers(targets, source_dir, scratch, relative)
            if not made_by:
                unknown.append(relative)
            elif not made_by & brought:
                missing.append(f"prefix-install/{relative} (made by {', '.join(sorted(made_by))})")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    if unknown:
        print("no target of a fresh tree makes these files of prefix-install:", *unknown, sep="\n  ")
    if missing:
        print(f"building '{target}' alone in a fresh tree does not make these files of the template prefix:",
              *missing, sep="\n  ")
        print("(make the target depend on what makes them, e.g. through simulated_notebook in sim/CMakeLists.txt)")
    if unknown or missing:
        return 1
    print(f"building '{target}' alone makes all {len(files)} files that the template prefix gets from a full build")
    return 0


if __name__ == "__main__":
    sys.exit(main())
