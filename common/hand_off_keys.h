#pragma once

// What Tovrin leaves in setup.ini for Pellmoor when the user accepts an update: section "setup",
// written in this order. "url", "cap", "Zipfile" and "ver" are cipher text (EncipherText with
// the pass phrase, 128-bit key), "appname" is plain. The updater reads "Zipfile" as "zipfile":
// keys compare without letter case. Nothing removes them afterwards.

namespace tovrin::handoff {

inline constexpr char kSection[] = "setup";
inline constexpr char kUrl[] = "url";          // the update folder's address, ending in "/"
inline constexpr char kCaption[] = "cap";      // the program's display title, "Tovrin"
inline constexpr char kZipFile[] = "Zipfile";  // the archive's name in that folder
inline constexpr char kAppName[] = "appname";  // the main program's executable file name
inline constexpr char kVersion[] = "ver";      // the version the archive installs

// The updater's command line, and its executable beside the main program's.
inline constexpr char kUpdaterArgument1[] = "-x";
inline constexpr char kUpdaterArgument2[] = "-update";
#ifdef _WIN32
inline constexpr char kUpdaterFile[] = "Pellmoor.exe";
#else
inline constexpr char kUpdaterFile[] = "Pellmoor";
#endif

// Beside each archive on the server: its Ed25519 signature.
inline constexpr char kSignatureSuffix[] = ".sig";

}  // namespace tovrin::handoff
