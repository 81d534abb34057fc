#!/usr/bin/env bash
# Builds the Debian package from an already built tree, checks its file list, unpacks it into a
# scratch root and runs the unpacked programs on the unpacked sample, as an installed system would.
# Usage: check-package.sh BUILD_DIR CPACK WINDOWPROBE_LIBRARY
set -euo pipefail
build=$1
cpack=$2
probe=$3
for tool in dpkg-deb dpkg-shlibdeps desktop-file-validate; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/setup.sh installs it)"
        exit 77
    fi
done
scratch=$(mktemp -d -t otsenka-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The package, built into the scratch folder so the build tree keeps no leftovers.
(cd "$build" && "$cpack" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) \
    || { cat "$scratch/cpack.log"; fail "cpack could not build the package"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}
echo "Built $(basename "$deb")"

# Every file the package holds, and nothing else.
expected=$(cat <<'LIST'
./usr/bin/cdstool
./usr/bin/otsenka
./usr/bin/otsenka-editor
./usr/share/applications/otsenka-editor.desktop
./usr/share/applications/otsenka.desktop
./usr/share/doc/otsenka/changelog.gz
./usr/share/doc/otsenka/copyright
./usr/share/icons/hicolor/128x128/apps/otsenka.png
./usr/share/icons/hicolor/16x16/apps/otsenka.png
./usr/share/icons/hicolor/24x24/apps/otsenka.png
./usr/share/icons/hicolor/256x256/apps/otsenka.png
./usr/share/icons/hicolor/32x32/apps/otsenka.png
./usr/share/icons/hicolor/48x48/apps/otsenka.png
./usr/share/icons/hicolor/64x64/apps/otsenka.png
./usr/share/icons/hicolor/scalable/apps/otsenka.svg
./usr/share/man/man1/cdstool.1.gz
./usr/share/man/man1/otsenka-editor.1.gz
./usr/share/man/man1/otsenka.1.gz
./usr/share/man/ru/man1/cdstool.1.gz
./usr/share/man/ru/man1/otsenka-editor.1.gz
./usr/share/man/ru/man1/otsenka.1.gz
./usr/share/metainfo/otsenka-editor.metainfo.xml
./usr/share/otsenka/guide.ru.md
./usr/share/otsenka/sample/RegMidasDll.bat
./usr/share/otsenka/sample/test.dat
./usr/share/otsenka/sample/test_all.cds
./usr/share/otsenka/sample/test_name.cds
LIST
)
listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | LC_ALL=C sort)
diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") \
    || fail "the package's files differ from the expected list (< expected, > packaged)"
awk '$2 != "root/root" { bad = 1; print } END { exit bad }' <<<"$listing" \
    || fail "files not owned by root"
for program in otsenka otsenka-editor cdstool; do
    grep -q "^-rwxr-xr-x .* ./usr/bin/$program\$" <<<"$listing" || fail "$program is not 0755"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6widgets6 libqt6core6 libc6 qt6-qpa-plugins qt6-translations-l10n; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library"
done

root=$scratch/root
dpkg -x "$deb" "$root"
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "invalid desktop entry"

# The unpacked table tool finds the unpacked sample a test without errors.
sample=$root/usr/share/otsenka/sample
cdstool=$root/usr/bin/cdstool
"$cdstool" check "$sample" || fail "cdstool check finds errors in the packaged sample"

# The unpacked test window over a scratch copy of the sample: it shows the sample's topic as its
# caption, and closing it ends the program with 0.
work=$scratch/work
cp -r "$sample" "$work"
set +e
shown=$(cd "$work" && QT_QPA_PLATFORM=offscreen LD_PRELOAD=$probe \
        timeout 120 "$root/usr/bin/otsenka" 2>"$scratch/otsenka.err")
status=$?
set -e
cat "$scratch/otsenka.err" >&2
echo "$shown"
[ "$status" -eq 0 ] || fail "otsenka ended with $status"
[ "$shown" = "window: TForm1: Информатика: основы" ] \
    || fail "otsenka did not show the sample's test"
echo "Package checked."
