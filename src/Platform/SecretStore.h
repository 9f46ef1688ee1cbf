// Protection of stored secrets (passwords) for the current user: secretbox encryption
// with a random key kept in a private file of the user data folder.
#pragma once
#include <QString>

// Marks a protected value so that it is told apart from an old plain one.
extern const char *const SecretMarker;

// The user data folder: $XDG_CONFIG_HOME (or ~/.config) + "/Brevandi/ZembraKovelta/".
QString SecretUserDataFolder();
// The per-user key file in that folder.
QString SecretKeyFileName();

// A secret option: a property whose name ends with "Password" (case ignored), and "SitePass".
bool IsSecretPropertyName(const QString &Name);

bool IsProtectedSecret(const QString &Stored);
// Marker followed by base64 of nonce and cipher text. False when no key can be made or
// read (nothing is returned then, never the plain text).
bool ProtectSecret(const QString &Plain, QString &Stored);
// False for an unmarked value, a damaged value or one protected with another key.
bool UnprotectSecret(const QString &Stored, QString &Plain);
