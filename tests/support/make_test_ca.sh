#!/usr/bin/env bash
# Makes, in DIR, a certificate authority for one test run and what an https test needs of it:
#   ca.pem                 the authority (to be trusted by the test alone, never by the machine)
#   server.pem server.key  a certificate it signed for 127.0.0.1 and localhost, with its key
#   untrusted.pem untrusted.key
#                          the same names signed by another authority that nothing trusts
#   bundle.crt             the system's bundle followed by ca.pem, for libcurl to read in place
#                          of /etc/ssl/certs/ca-certificates.crt (bind-mounted over it)
# Keys are made here each time: none is committed.
#   make_test_ca.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"

make_authority() {  # NAME
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
        -subj "/CN=thread-viewer test authority $1" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        2>/dev/null
}
sign_server() {  # AUTHORITY OUT
    openssl req -newkey rsa:2048 -nodes -keyout "$2.key" -out "$2.csr" -subj /CN=127.0.0.1 \
        2>/dev/null
    printf '%s\n' 'subjectAltName=IP:127.0.0.1,DNS:localhost' 'basicConstraints=CA:FALSE' \
        'extendedKeyUsage=serverAuth' >"$2.ext"
    openssl x509 -req -in "$2.csr" -CA "$1.pem" -CAkey "$1.key" -CAcreateserial -out "$2.pem" \
        -days 2 -extfile "$2.ext" 2>/dev/null
    rm -f "$2.csr" "$2.ext"
}

make_authority ca
make_authority other
sign_server ca server
sign_server other untrusted
{
    cat /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true
    cat ca.pem
} >bundle.crt
