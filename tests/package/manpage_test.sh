#!/usr/bin/env bash
# Renders a manual page with every groff warning on, as man-db does in each given locale (a plain
# locale draws on the ASCII device, a UTF-8 one on the utf8 device), and fails on any message.
# The page must also name the two addresses of this build.
#
#   manpage_test.sh PAGE "LOCALE..." FORUM_BASE_URL FEEDBACK_URL
set -euo pipefail
page=$1
read -r -a locales <<<"$2"
forum_base_url=$3
feedback_url=$4

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -s "$page" ] || fail "no manual page at $page"
! grep -n '@[A-Z_]*@' "$page" || fail "placeholders left in $page"

for locale in "${locales[@]}"; do
    device=ascii
    [[ "$locale" == *.UTF-8 ]] && device=utf8
    for render in "man --warnings -l" "groff -k -ww -man -z -T$device"; do
        # shellcheck disable=SC2086 # $render is a command and its options
        messages=$(LANG=$locale LC_ALL=$locale MANWIDTH=80 $render "$page" 2>&1 >/dev/null) ||
            fail "$render exited with $? in locale $locale: $messages"
        [ -z "$messages" ] || fail "$render $page in locale $locale says:
$messages"
    done
done

text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)
for address in "$forum_base_url" "$feedback_url"; do
    grep -qF -- "$address" <<<"$text" || fail "the rendered page does not name $address"
done
echo "$page renders without warnings in ${locales[*]}: ok"
