#pragma once

#include "models/secure_store.h"

// The secure store on QtKeychain. On Windows it is linked into the program. On Linux it is the
// module liborvane-secure-store.so alone (src/CMakeLists.txt), which secure_store.cpp loads on
// the first store operation: the program never uses the store before its window is painted, so
// QtKeychain need not be mapped and relocated at every start.

// The one store, for as long as the program (or the loaded module) lives.
SecureStore &keychainStore();

// The module's one exported function (C linkage, so that QLibrary finds it by this name): the
// store above. The module is built with the program from the same sources, so the two agree on
// SecureStore.
using KeychainStoreEntry = SecureStore *(*)();
inline constexpr char keychainStoreEntryName[] = "orvane_keychain_store";
