#pragma once
// Names that mark a file or folder as keys, certificates, keystores, password
// stores or credentials. Everything that reads, lists or moves a person's
// files by walking folders (search, faces, cache cleanup, duplicates) leaves
// such names alone; a folder of such a name is not entered. Tests ignore case
// and the characters Unicode marks default-ignorable (zero-width spaces and
// joiners, soft hyphens, direction marks), which a reader never sees.
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orvel::platform {

// Every entry is lower case and is compared with the lower-cased name.
// Whole names: ".ssh", ".gnupg", ".aws", ".kube", "private_keys",
// ".private_keys", "keychains", "login data", "cookies".
std::span<const std::string_view> secretWholeNames();
// Extensions without the dot: pem, key, p12, pfx, p8, ppk, jks, keystore,
// keychain, keychain-db, kdbx, kdb, gpg, pgp, asc, ovpn, crt, cer, vscdb.
const std::unordered_set<std::string>& secretExtensions();
// Name beginnings: "id_rsa", "id_dsa", "id_ecdsa", "id_ed25519",
// "authorized_keys", "known_hosts", ".env", "passwords".
std::span<const std::string_view> secretPrefixes();
// Texts anywhere in a file's name: "password", "passwd", "secret",
// "credential", "private_key", "private-key", "privatekey", "api_key",
// "apikey", "token".
std::span<const std::string_view> secretFragments();

// Whether a file's name is any of the above: a whole name, an extension (the
// text after the last "."; a leading or final dot starts none), a beginning
// or a fragment.
bool isSecretName(std::string_view name);
// Whether a folder's name is a whole name, an extension or a beginning. A
// fragment alone does not close a folder: "Secret Santa 2023" or a home
// folder named "secretary" holds a person's ordinary files.
bool isSecretFolderName(std::string_view name);

} // namespace orvel::platform
