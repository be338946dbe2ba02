#!/usr/bin/env bash
# Renders the manual page with every groff warning on, as man-db does in a plain and in a UTF-8
# locale (the plain one draws on an ASCII device), and fails on any message. The page must also
# name the two addresses of this build.
set -euo pipefail
page=$1
forum_base_url=$2
feedback_url=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -s "$page" ] || fail "no manual page at $page"
! grep -n '@[A-Z_]*@' "$page" || fail "placeholders left in the page"

for locale in C C.UTF-8; do
    for render in "man --warnings -l" "groff -ww -man -z"; do
        # shellcheck disable=SC2086 # $render is a command and its options
        messages=$(LANG=$locale LC_ALL=$locale MANWIDTH=80 $render "$page" 2>&1 >/dev/null) ||
            fail "$render exited with $? in locale $locale: $messages"
        [ -z "$messages" ] || fail "$render in locale $locale says:
$messages"
    done
done

text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)
for address in "$forum_base_url" "$feedback_url"; do
    grep -qF -- "$address" <<<"$text" || fail "the rendered page does not name $address"
done
echo "manual page renders without warnings: ok"
