#!/usr/bin/env bash
# Gathers the README files of the npm packages pinned in readme-corpus.txt (one name@version a
# line) into a folder, for the preserving-save checks and benchmarks that want real Markdown.
#
#   scripts/fetch-readme-corpus.sh [DEST]        (DEST defaults to build/readme-corpus)
#
# Each package is fetched with `npm pack` from the registry npm is set up with; only its README
# and package.json are taken out of the tarball, nothing in it is run. DEST/index.tsv lists, one
# package a line, the file written, the package, its version and its licence. Packages already in
# DEST are not fetched again; a package that cannot be fetched is reported and skipped.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="$here/readme-corpus.txt"
dest="${1:-$here/../build/readme-corpus}"
jobs="${JOBS:-4}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"

fetch_one() {
    local spec="$1" dest="$2"
    local name="${spec%@*}" version="${spec##*@}"
    # A file name from the package name: scoped names keep their scope with "__" for "/".
    local base="${name//\//__}"
    base="${base//@/}"
    [[ "$base" =~ ^[A-Za-z0-9._-]+$ ]] || { echo "skipped (odd name): $spec" >&2; return 0; }
    [[ -f "$dest/$base.md" ]] && return 0
    local work
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    local tarball
    if ! tarball="$(cd "$work" && npm pack --silent --ignore-scripts -- "$spec" 2>/dev/null | tail -n 1)" ||
        [[ -z "$tarball" || ! -f "$work/$tarball" ]]; then
        echo "not fetched: $spec" >&2
        return 0
    fi
    # The README at the package's top level, whatever the case of its name.
    local readme
    readme="$(tar -tzf "$work/$tarball" | grep -iE '^[^/]+/readme(\.md|\.markdown)?$' | head -n 1 || true)"
    if [[ -z "$readme" ]]; then
        echo "no README: $spec" >&2
        return 0
    fi
    local top="${readme%%/*}"
    tar -xzf "$work/$tarball" -C "$work" -- "$readme" "$top/package.json" 2>/dev/null ||
        tar -xzf "$work/$tarball" -C "$work" -- "$readme"
    local license="unknown"
    if [[ -f "$work/$top/package.json" ]]; then
        license="$(node -e '
            const p = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
            const l = p.license || (p.licenses && p.licenses.map(x => x.type || x).join(" OR "));
            process.stdout.write(typeof l === "string" ? l : (l && l.type) || "unknown");
        ' "$work/$top/package.json" 2>/dev/null || echo unknown)"
    fi
    cp -- "$work/$readme" "$dest/$base.md"
    printf '%s\t%s\t%s\t%s\n' "$base.md" "$name" "$version" "$license" >"$dest/$base.md.meta"
}
export -f fetch_one

grep -vE '^\s*(#|$)' "$list" | xargs -P "$jobs" -I{} bash -c 'fetch_one "$1" "$2"' _ {} "$dest"

# The index, rebuilt from each package's line.
cat "$dest"/*.md.meta 2>/dev/null | sort >"$dest/index.tsv"
echo "$(wc -l <"$dest/index.tsv") READMEs in $dest"
