#pragma once
// Names that mark a file or folder as keys, certificates, keystores, password
// stores or credentials. Everything that reads, lists or moves a person's
// files by walking folders (search, faces, cache cleanup, duplicates) leaves
// such names alone; a folder of such a name is not entered. Tests ignore case
// and the characters Unicode marks default-ignorable (zero-width spaces and
// joiners, soft hyphens, direction marks), which a reader never sees.
#include <string>
#include <string_view>

namespace orvel::platform {

// The lists, compared with the name as readableName gives it:
// whole names ".ssh", ".gnupg", ".aws", ".kube", "private_keys",
// ".private_keys", "keychains", "login data", "cookies";
// extensions without the dot: pem, key, p12, pfx, p8, ppk, jks, keystore,
// keychain, keychain-db, kdbx, kdb, gpg, pgp, asc, ovpn, crt, cer, vscdb;
// name beginnings "id_rsa", "id_dsa", "id_ecdsa", "id_ed25519",
// "authorized_keys", "known_hosts", ".env", "passwords";
// texts anywhere in a file's name "password", "passwd", "secret",
// "credential", "private_key", "private-key", "privatekey", "api_key",
// "apikey", "token".

// The name as a person reads it: characters that show nothing (a zero-width
// space, a soft hyphen, a direction mark) taken out, case folded, so
// "pa\u200Bssword.txt" reads as "password.txt" does.
std::string readableName(std::string_view name);

// Whether a file's name is any of the above: a whole name, an extension (the
// text after the last "."; a leading or final dot starts none), a beginning
// or a fragment.
bool isSecretName(std::string_view name);
// Whether a folder's name is a whole name, an extension or a beginning. A
// fragment alone does not close a folder: "Secret Santa 2023" or a home
// folder named "secretary" holds a person's ordinary files.
bool isSecretFolderName(std::string_view name);

} // namespace orvel::platform
