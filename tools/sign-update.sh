#!/usr/bin/env bash
# Makes the key pair that signs Tovrin's updates, and signs an update archive.
#
#   tools/sign-update.sh keygen KEY.pem
#       writes a new Ed25519 private key (readable by you only) and prints its public key, the
#       64 hexadecimal digits to build Pellmoor with (-DTOVRIN_UPDATE_PUBLIC_KEY=...). Keep the
#       private key off the repository and off the update server.
#   tools/sign-update.sh sign KEY.pem ARCHIVE.zip VERSION [--mandatory]
#       writes ARCHIVE.zip.sig, the signature of the archive for that version, and update.x beside
#       the archive ({"Ver": VERSION, "ZipFile": "ARCHIVE.zip", "MustUpdate": "0" or "1"}). Put
#       all three in the server's /tovrinupdate/ folder.
#
# The signature covers "Tovrin update\nversion VERSION\narchive NAME\nsha256 <hex>\n", so an
# archive signed for one version cannot be offered as another, nor under another name. Needs
# openssl (3.0 or later) and coreutils.
set -euo pipefail

usage() {
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

public_hex() {
    openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n'
}

case "${1:-}" in
keygen)
    [[ $# -eq 2 ]] || usage
    [[ ! -e "$2" ]] || { echo "sign-update: $2 exists; not overwritten" >&2; exit 1; }
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    public_hex "$2"
    echo
    ;;
sign)
    [[ $# -eq 4 || ( $# -eq 5 && "${5:-}" == "--mandatory" ) ]] || usage
    key=$2 archive=$3 version=$4
    [[ "$version" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "sign-update: version must be a decimal number" >&2; exit 1; }
    name=$(basename "$archive")
    [[ "$name" =~ ^[A-Za-z0-9._-]+\.zip$ && ${#name} -le 100 ]] ||
        { echo "sign-update: the archive's name must be letters, digits, . _ - ending in .zip (at most 100)" >&2; exit 1; }
    text=$(mktemp)
    trap 'rm -f "$text"' EXIT
    printf 'Tovrin update\nversion %s\narchive %s\nsha256 %s\n' "$version" "$name" \
        "$(sha256sum "$archive" | cut -d' ' -f1)" >"$text"
    openssl pkeyutl -sign -inkey "$key" -rawin -in "$text" -out "$archive.sig"
    mandatory=0
    [[ $# -eq 5 ]] && mandatory=1
    printf '{"Ver": "%s", "ZipFile": "%s", "MustUpdate": "%s"}\n' "$version" "$name" \
        "$mandatory" >"$(dirname "$archive")/update.x"
    echo "signed $archive for version $version; public key $(public_hex "$key")"
    ;;
*)
    usage
    ;;
esac
